/*
 * Replaces libc's connect with one that counts each call, forwards local destinations to the next
 * definition in search order, and fails the rest with ENETUNREACH after recording their text. The
 * decision rests on the address alone, before a socket is touched. Refused() and Seen() read back
 * what the calls left behind.
 */
#include "LoopbackOnly.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// Guards both the g_refused pointer and the vector behind it; g_seen is atomic and stays outside.
std::mutex g_lock;
std::atomic<size_t> g_seen{0};
std::vector<std::string>* g_refused = nullptr;  // never freed: connect may run at exit

// Null, an unlisted family or a length too short for its family counts as not local.
bool IsLocal(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return false;
  switch (address->sa_family) {
    case AF_UNIX: return true;
    case AF_INET: {
      if (length < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
      const auto* in = reinterpret_cast<const sockaddr_in*>(address);
      return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    case AF_INET6: {
      if (length < static_cast<socklen_t>(sizeof(sockaddr_in6))) return false;
      const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
      if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
      return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    default: return false;
  }
}

// A null address gives "?:0"; a family other than the two IP ones gives its number only.
std::string Describe(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (address && address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (address && address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  } else if (address) {
    return "family " + std::to_string(address->sa_family);
  }
  return std::string(text) + ":" + std::to_string(port);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int connect(int fd, const sockaddr* address,
                                                              socklen_t length) {
  using ConnectFn = int (*)(int, const sockaddr*, socklen_t);
  // RTLD_NEXT skips this definition; a plain lookup could find it again and recurse.
  static const ConnectFn next = reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "connect"));
  g_seen.fetch_add(1);
  if (!IsLocal(address, length)) {
    {
      std::lock_guard<std::mutex> guard(g_lock);
      if (!g_refused) g_refused = new std::vector<std::string>;
      g_refused->push_back(Describe(address));
    }
    // Set last, since the recording above may change errno.
    errno = ENETUNREACH;
    return -1;
  }
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, address, length);
}

namespace loopback_only {

std::vector<std::string> Refused() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_refused ? *g_refused : std::vector<std::string>();
}

size_t Seen() { return g_seen.load(); }

}  // namespace loopback_only
