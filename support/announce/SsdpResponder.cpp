#include "SsdpResponder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "transport/LocalInterface.h"

namespace {

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string SsdpBridgeAnswer(const std::string& bridgeId, const std::string& address) {
  std::string host = address.substr(0, address.find(':'));
  return "HTTP/1.1 200 OK\r\n"
         "HOST: 239.255.255.250:1900\r\n"
         "EXT:\r\n"
         "CACHE-CONTROL: max-age=100\r\n"
         "LOCATION: http://" +
         address +
         "/description.xml\r\n"
         "SERVER: Hue/1.0 UPnP/1.0 IpBridge/1.65.0\r\n"
         "hue-bridgeid: " +
         bridgeId +
         "\r\n"
         "ST: upnp:rootdevice\r\n"
         "USN: uuid:2f402f80-da50-11e1-9b23-" +
         Lower(bridgeId.substr(0, 6) + bridgeId.substr(10)) + "::upnp:rootdevice\r\n\r\n";
}

SsdpResponder::~SsdpResponder() { Stop(); }

bool SsdpResponder::Start(const std::string& interfaceName, std::vector<std::string> answers,
                          std::string* error) {
  Stop();
  LocalInterface interface;
  if (!FindLocalInterface(interfaceName, &interface, error)) return false;
  m_answers = std::move(answers);
  m_network = interface.address.s_addr & interface.netmask.s_addr;
  m_netmask = interface.netmask.s_addr;
  m_sender = OpenMulticastSender(interface, error);
  if (m_sender < 0) return false;

  m_listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int reuse = 1;
  int all = 0;  // only the membership below, not every group any socket joined
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(1900);
  inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
  ip_mreqn membership{};
  membership.imr_multiaddr = group.sin_addr;
  membership.imr_address = interface.address;
  membership.imr_ifindex = static_cast<int>(interface.index);
  if (m_listener < 0 ||
      setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      bind(m_listener, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0 ||
      setsockopt(m_listener, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all) != 0 ||
      setsockopt(m_listener, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0 ||
      pipe2(m_stopPipe, O_CLOEXEC) != 0) {
    *error =
        std::string("cannot listen for SSDP on ") + interfaceName + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  m_thread = std::thread([this] { Serve(); });
  return true;
}

void SsdpResponder::Stop() {
  if (m_thread.joinable()) {
    char byte = 1;
    ssize_t ignored = write(m_stopPipe[1], &byte, 1);
    (void)ignored;
    m_thread.join();
  }
  CloseFd(&m_listener);
  CloseFd(&m_sender);
  CloseFd(&m_stopPipe[0]);
  CloseFd(&m_stopPipe[1]);
}

void SsdpResponder::Serve() {
  std::string buffer(2048, '\0');
  while (true) {
    pollfd ready[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0 && errno != EINTR) return;
    if (ready[1].revents) return;
    if (!(ready[0].revents & POLLIN)) continue;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t got = recvfrom(m_listener, buffer.data(), buffer.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), &size);
    if (got <= 0) continue;
    if ((from.sin_addr.s_addr & m_netmask) != m_network) continue;
    if (std::string(buffer.data(), static_cast<size_t>(got)).rfind("M-SEARCH * HTTP/1.1\r\n", 0) !=
        0)
      continue;
    for (const std::string& answer : m_answers) {
      ssize_t ignored = sendto(m_sender, answer.data(), answer.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), sizeof from);
      (void)ignored;
    }
    ++m_answered;
  }
}
