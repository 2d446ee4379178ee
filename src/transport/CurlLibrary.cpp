#include "transport/CurlLibrary.h"

#include <curl/curl.h>
#include <dlfcn.h>

namespace {

void PinLibcurl() {
  // Never closed: the pin is what is wanted. Failing is harmless, it only
  // leaves the library to the module's own reference.
  static void* const pinned = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NODELETE);
  (void)pinned;
}

}  // namespace

CurlLibrary::CurlLibrary() {
  PinLibcurl();
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlLibrary::~CurlLibrary() { curl_global_cleanup(); }
