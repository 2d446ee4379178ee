// The TLS sessions the bridge gave us, shared by every exchange alive at the
// same time (those of one playback: the worker's, the host's, the stream's
// watch), so that a new connection resumes a session instead of making the
// bridge, whose CPU is small, sign a full handshake for each. A resumed
// connection still carries the bridge's certificate, and each exchange checks
// it before its request as on a full one.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>

class TlsSessionShare {
 public:
  // The one in use, or a new one when none is: it lives while an exchange
  // holds it, so a later playback starts afresh. Null when libcurl could not
  // make one; the exchanges then keep their own sessions as before.
  static std::shared_ptr<TlsSessionShare> Current();

  ~TlsSessionShare();
  TlsSessionShare(const TlsSessionShare&) = delete;
  TlsSessionShare& operator=(const TlsSessionShare&) = delete;

  // What CURLOPT_SHARE takes; every easy handle given it must be cleaned up
  // before this object goes.
  CURLSH* Handle() const { return m_share; }

 private:
  TlsSessionShare();
  static void Lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
  static void Unlock(CURL* easy, curl_lock_data data, void* self);

  CURLSH* m_share = nullptr;
  // libcurl locks one kind of data at a time; one mutex serves, since only
  // the session cache (and the share's own bookkeeping) is shared.
  std::mutex m_mutex;
};
