/*
 * Runs a small HTTP server on one background thread, driven by poll. The constructor binds a
 * loopback port and starts Serve, which accepts connections, collects each one's bytes in its own
 * buffer and hands that buffer to AnswerRequests. The two counters are shared with the test's
 * thread and so sit behind m_lock; the open connections belong to the serving thread alone. The
 * destructor wakes the thread through a pipe and joins it before closing the descriptors it polls.
 */
#include "ScriptedBridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace {

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The declared body length of a request's header block, 0 when none.
size_t ContentLength(const std::string& head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The leading line break ties the match to the start of a header line; the request line comes
  // first, so even the first header has one before it.
  const std::string name = "\r\ncontent-length:";
  const size_t at = lower.find(name);
  if (at == std::string::npos) return 0;
  return std::stoul(lower.substr(at + name.size()));
}

}  // namespace

ScriptedBridge::ScriptedBridge(Mode mode, std::string reply)
    : m_mode(mode), m_reply(std::move(reply)) {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(m_listener, 16) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe(m_stopPipe) != 0) {
    // m_port is still -1 here, so Listening() reports false and no thread runs.
    return;
  }
  m_port = ntohs(address.sin_port);
  m_server = std::thread(&ScriptedBridge::Serve, this);
}

ScriptedBridge::~ScriptedBridge() {
  if (m_server.joinable()) {
    const char stop = 's';
    (void)!write(m_stopPipe[1], &stop, 1);
    m_server.join();
  }
  for (int fd : {m_listener, m_stopPipe[0], m_stopPipe[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::size_t ScriptedBridge::Connections() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connections;
}

std::size_t ScriptedBridge::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

bool ScriptedBridge::AnswerRequests(int fd, std::string* buffer) {
  for (;;) {
    const size_t headEnd = buffer->find("\r\n\r\n");
    if (headEnd == std::string::npos) return true;
    // With the blank line at offset 60 and a declared body of 12, the request takes 60 + 4 + 12 =
    // 76 bytes.
    const size_t total = headEnd + 4 + ContentLength(buffer->substr(0, headEnd));
    if (buffer->size() < total) return true;
    buffer->erase(0, total);
    {
      // Counted before the answer goes out, so a client holding its reply finds its request in
      // Requests().
      std::lock_guard<std::mutex> guard(m_lock);
      ++m_requests;
    }
    if (m_mode == Mode::StallAfterStatusLine) return SendAll(fd, "HTTP/1.1 200 OK\r\n");
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(m_reply.size()) + "\r\n\r\n" + m_reply;
    if (!SendAll(fd, answer)) return false;
  }
}

void ScriptedBridge::Serve() {
  std::map<int, std::string> open;  // connection and what it sent so far
  for (;;) {
    std::vector<pollfd> watched = {{m_stopPipe[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
    for (const auto& connection : open) watched.push_back({connection.first, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents != 0) break;
    if (watched[1].revents & POLLIN) {
      const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Creates the empty buffer; the new connection is first polled in the next round.
        open[fd];
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_connections;
      }
    }
    for (size_t i = 2; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      const int fd = watched[i].fd;
      char chunk[4096];
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      std::string& buffer = open[fd];
      if (n > 0) buffer.append(chunk, static_cast<size_t>(n));
      if (n <= 0 || !AnswerRequests(fd, &buffer)) {
        close(fd);
        open.erase(fd);
      }
    }
  }
  for (const auto& connection : open) close(connection.first);
}
