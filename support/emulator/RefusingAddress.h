// A loopback port that is bound but not listening: every connection is refused
// at once. The port stays reserved for as long as the object lives, so no other
// server can take it meanwhile.
#pragma once

#include <string>

class RefusingAddress {
 public:
  RefusingAddress();
  ~RefusingAddress();
  RefusingAddress(const RefusingAddress&) = delete;
  RefusingAddress& operator=(const RefusingAddress&) = delete;

  int Port() const { return m_port; }
  // "127.0.0.1:PORT".
  std::string Address() const;

 private:
  int m_fd = -1;
  int m_port = -1;
};
