#include "transport/BridgeDiscovery.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "transport/CurlLibrary.h"
#include "transport/LocalInterface.h"
#include "transport/MdnsBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A config answer is a few hundred bytes; past this the rest is not read.
constexpr size_t kConfigLimitBytes = 64 * 1024;
// How many places are asked at most: a bound on a crowded or hostile network.
constexpr size_t kHostLimit = 32;
// SSDP runs over UDP: the search is sent again in case one is lost.
constexpr milliseconds kSearchRepeat{1000};
constexpr int kSearchCount = 3;
// What the HTTPS port is given to accept, at most.
constexpr milliseconds kHttpsTryTime{300};

std::string Dotted(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

size_t KeepBody(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  size_t bytes = size * count;
  if (body->size() + bytes > kConfigLimitBytes) return 0;  // ends the transfer
  body->append(data, bytes);
  return bytes;
}

// GET http://host:port/api/config; the body only for a 200 answer.
bool FetchConfig(const DiscoveryAnswer& answer, Clock::time_point deadline, std::string* body) {
  int leftMs = RemainingMs(deadline);
  if (leftMs <= 0) return false;
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  std::string url = "http://" + answer.host + ":" + std::to_string(answer.port) + "/api/config";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(leftMs));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK || status != 200) body->clear();
  return result == CURLE_OK && status == 200;
}

// Whether host:port accepts a TCP connection within the time.
bool Accepts(const std::string& host, int port, Clock::time_point deadline) {
  int waitMs = std::min(RemainingMs(deadline), static_cast<int>(kHttpsTryTime.count()));
  if (waitMs <= 0) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &peer.sin_addr);
  bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
  if (!accepted && errno == EINPROGRESS) {
    pollfd ready{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    accepted = poll(&ready, 1, waitMs) == 1 &&
               getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  close(fd);
  return accepted;
}

// What both searches found, asked as it comes in, each on a thread of its own.
class Confirmations {
 public:
  Confirmations(const DiscoveryOptions& options, const LocalInterface& interface,
                Clock::time_point start, Clock::time_point deadline)
      : m_options(options), m_interface(interface), m_start(start), m_deadline(deadline) {}
  ~Confirmations() { Join(); }

  void Add(DiscoveryAnswer answer, const std::string& via) {
    in_addr host{};
    if (inet_pton(AF_INET, answer.host.c_str(), &host) != 1 || !m_interface.OnLink(host)) {
      m_options.log("discovery: ignored " + answer.host + " by " + via + ": not on " +
                    m_interface.name + "'s network");
      return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return;
    for (DiscoveredHost& known : m_hosts) {
      if (known.answer.host != answer.host || known.answer.port != answer.port) continue;
      if (known.via != via) known.via = "mDNS+SSDP";  // the one order, however they came
      return;
    }
    if (m_hosts.size() >= kHostLimit) return;
    DiscoveredHost found;
    found.answer = std::move(answer);
    found.via = via;
    found.answeredAfter = std::chrono::duration_cast<milliseconds>(Clock::now() - m_start);
    m_hosts.push_back(found);
    size_t index = m_hosts.size() - 1;
    m_threads.emplace_back([this, index, found] { Confirm(index, found.answer); });
  }

  // Takes no more answers, waits for the confirmations (each bounded by the
  // deadline) and hands over what was found.
  std::vector<DiscoveredHost> Finish() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_closed = true;
    }
    Join();
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hosts;
  }

 private:
  void Confirm(size_t index, const DiscoveryAnswer& answer) {
    std::string body;
    bool answered = FetchConfig(answer, m_deadline, &body);
    bool https = Accepts(answer.host, m_options.httpsPort, m_deadline);
    std::lock_guard<std::mutex> guard(m_lock);
    m_hosts[index].configAnswered = answered;
    m_hosts[index].config = std::move(body);
    m_hosts[index].httpsPortOpen = https;
  }

  void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      threads.swap(m_threads);
    }
    for (std::thread& thread : threads) thread.join();
  }

  const DiscoveryOptions& m_options;
  const LocalInterface m_interface;
  const Clock::time_point m_start;
  const Clock::time_point m_deadline;
  std::mutex m_lock;
  bool m_closed = false;
  std::vector<DiscoveredHost> m_hosts;
  std::vector<std::thread> m_threads;
};

// Sends the search now and again, and hands every answer's text, with the
// address it came from, to `answered` until `until`.
void SearchSsdp(int fd, const DiscoveryOptions& options, Clock::time_point until,
                const std::function<void(const std::string&, in_addr)>& answered) {
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(static_cast<uint16_t>(options.ssdpPort));
  inet_pton(AF_INET, options.ssdpGroup.c_str(), &group.sin_addr);
  Clock::time_point nextSearch = Clock::now();
  int searches = 0;
  // As large as a datagram gets: an oversized answer arrives whole and is
  // refused by the reader for its length, not cut down to a readable one.
  std::string buffer(65536, '\0');
  while (Clock::now() < until) {
    if (searches < kSearchCount && Clock::now() >= nextSearch) {
      ssize_t sent = sendto(fd, options.ssdpSearch.data(), options.ssdpSearch.size(), 0,
                            reinterpret_cast<sockaddr*>(&group), sizeof group);
      if (sent < 0)
        options.log(std::string("discovery: SSDP search not sent: ") + std::strerror(errno));
      ++searches;
      nextSearch += kSearchRepeat;
    }
    Clock::time_point wake = searches < kSearchCount ? std::min(nextSearch, until) : until;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, std::max(1, RemainingMs(wake))) <= 0) continue;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &size);
    if (got <= 0) continue;
    size_t length = std::min(static_cast<size_t>(got), buffer.size());
    answered(buffer.substr(0, length), from.sin_addr);
  }
}

}  // namespace

bool DiscoverHosts(const DiscoveryOptions& options, std::vector<DiscoveredHost>* hosts,
                   std::string* error) {
  hosts->clear();
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + options.within;
  const Clock::time_point answersUntil =
      options.within > options.confirmTime ? deadline - options.confirmTime : start;
  LocalInterface interface;
  if (!FindLocalInterface(options.interfaceName, &interface, error)) return false;
  int ssdp = -1;
  if (!options.ssdpSearch.empty()) {
    ssdp = OpenMulticastSender(interface, error);
    if (ssdp < 0) return false;
  }
  CurlLibrary curl;
  Confirmations confirmations(options, interface, start, deadline);
  MdnsBrowser mdns;
  if (!options.mdnsType.empty()) {
    auto found = [&confirmations](const MdnsService& service) {
      DiscoveryAnswer answer;
      answer.host = Dotted(service.address);
      answer.port = service.port;
      auto id = service.txt.find("bridgeid");
      if (id != service.txt.end()) answer.bridgeId = id->second;
      auto model = service.txt.find("modelid");
      if (model != service.txt.end()) answer.modelId = model->second;
      confirmations.Add(std::move(answer), "mDNS");
    };
    if (!mdns.Start(interface, options.mdnsType, found, error)) {
      if (ssdp >= 0) close(ssdp);
      return false;
    }
  }
  if (ssdp >= 0) {
    SearchSsdp(ssdp, options, answersUntil, [&](const std::string& text, in_addr from) {
      std::optional<DiscoveryAnswer> answer =
          options.readSsdpAnswer ? options.readSsdpAnswer(text) : std::nullopt;
      if (!answer) {
        options.log("discovery: ignored an SSDP answer from " + Dotted(from) + " (" +
                    std::to_string(text.size()) + " bytes) that names no bridge");
        return;
      }
      // A device that names another as the bridge is not believed.
      if (answer->host != Dotted(from)) {
        options.log("discovery: ignored an SSDP answer from " + Dotted(from) +
                    " that points elsewhere");
        return;
      }
      confirmations.Add(std::move(*answer), "SSDP");
    });
    close(ssdp);
  } else {
    std::this_thread::sleep_until(answersUntil);
  }
  mdns.Stop();
  *hosts = confirmations.Finish();
  return true;
}
