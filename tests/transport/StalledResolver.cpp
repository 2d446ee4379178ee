#include "StalledResolver.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;
std::condition_variable g_released;
bool g_isReleased = false;

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

// Exported: the project builds with hidden visibility, and a hidden
// definition stays out of the dynamic symbol table, where libcurl's look-up
// (and a sanitizer's interceptor) would never find it.
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node,
                                                                  const char* service,
                                                                  const addrinfo* hints,
                                                                  addrinfo** result) {
  if (node != nullptr && std::strcmp(node, stalled_resolver::kStalledName) == 0) {
    // Far longer than any deadline of the exchange, short of hanging the
    // suite if the release were forgotten.
    std::unique_lock<std::mutex> guard(g_lock);
    g_released.wait_for(guard, std::chrono::seconds(60), [] { return g_isReleased; });
    return EAI_NONAME;
  }
  static const auto next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(node, service, hints, result);
}

namespace stalled_resolver {

bool Interposed() {
  return reinterpret_cast<void*>(dlsym(RTLD_DEFAULT, "getaddrinfo")) ==
         reinterpret_cast<void*>(&getaddrinfo);
}

void Release() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_isReleased = true;
  }
  g_released.notify_all();
}

}  // namespace stalled_resolver
