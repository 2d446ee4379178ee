// Bytes of heap in use by the whole process, module and helper included: the
// allocator's own count under the sanitizers, glibc's otherwise.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GLOWTIDE_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GLOWTIDE_SANITIZED_HEAP 1
#endif

#ifdef GLOWTIDE_SANITIZED_HEAP
// Declared here: GCC ships the runtime but not its headers.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
inline size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
#include <malloc.h>
inline size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
#endif
