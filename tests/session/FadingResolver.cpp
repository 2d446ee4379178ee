#include "FadingResolver.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;
std::condition_variable g_released;
std::string g_address;
int g_answersLeft = 0;
int g_lookUps = 0;
bool g_isReleased = false;

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo Next() {
  static const auto next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next;
}

}  // namespace

// Exported: the project builds with hidden visibility, and a hidden
// definition stays out of the dynamic symbol table, where libcurl's look-up
// (and a sanitizer's interceptor) would never find it.
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node,
                                                                  const char* service,
                                                                  const addrinfo* hints,
                                                                  addrinfo** result) {
  if (node == nullptr || std::strcmp(node, fading_resolver::kFadingName) != 0) {
    return Next()(node, service, hints, result);
  }
  std::string address;
  {
    std::unique_lock<std::mutex> guard(g_lock);
    ++g_lookUps;
    if (g_answersLeft == 0) {
      // Far longer than any deadline of the module, short of hanging the
      // suite if the release were forgotten.
      g_released.wait_for(guard, std::chrono::seconds(60), [] { return g_isReleased; });
      return EAI_AGAIN;
    }
    --g_answersLeft;
    address = g_address;
  }
  addrinfo numeric = hints != nullptr ? *hints : addrinfo{};
  numeric.ai_flags |= AI_NUMERICHOST;
  return Next()(address.c_str(), service, &numeric, result);
}

namespace fading_resolver {

bool Interposed() {
  return reinterpret_cast<void*>(dlsym(RTLD_DEFAULT, "getaddrinfo")) ==
         reinterpret_cast<void*>(&getaddrinfo);
}

void AnswerWith(const std::string& address, int answers) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_address = address;
  g_answersLeft = answers;
  g_lookUps = 0;
  g_isReleased = false;
}

int LookUps() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_lookUps;
}

void Release() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_isReleased = true;
  }
  g_released.notify_all();
}

}  // namespace fading_resolver
