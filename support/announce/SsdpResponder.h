// Answers SSDP searches on one interface as a bridge does: every M-SEARCH
// multicast to 239.255.255.250:1900 there is answered, by unicast to its
// sender, with the given answer datagrams. Only senders on the interface's own
// network are answered, so that it stays silent towards any other.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class SsdpResponder {
 public:
  SsdpResponder() = default;
  ~SsdpResponder();
  SsdpResponder(const SsdpResponder&) = delete;
  SsdpResponder& operator=(const SsdpResponder&) = delete;

  // `answers`: sent in order, one datagram each, whatever they hold (a test
  // hands in malformed ones too).
  bool Start(const std::string& interfaceName, std::vector<std::string> answers,
             std::string* error);
  void Stop();
  size_t SearchesAnswered() const { return m_answered.load(); }

 private:
  void Serve();

  std::vector<std::string> m_answers;
  int m_listener = -1;
  int m_sender = -1;
  int m_stopPipe[2] = {-1, -1};
  unsigned m_network = 0;  // the interface's network and mask, network order
  unsigned m_netmask = 0;
  std::atomic<size_t> m_answered{0};
  std::thread m_thread;
};

// The answer a bridge gives: its id, and where its description lies.
std::string SsdpBridgeAnswer(const std::string& bridgeId, const std::string& address);
