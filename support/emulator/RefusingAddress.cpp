/*
 * Gets a loopback port from the kernel by binding a TCP socket to port 0, and keeps the descriptor
 * open until destruction.
 */
#include "RefusingAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

RefusingAddress::RefusingAddress() {
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (m_fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  // getsockname overwrites the 0 with the port the kernel chose; on failure m_port stays -1.
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  m_port = ntohs(address.sin_port);
}

RefusingAddress::~RefusingAddress() {
  if (m_fd >= 0) close(m_fd);
}

std::string RefusingAddress::Address() const { return "127.0.0.1:" + std::to_string(m_port); }
