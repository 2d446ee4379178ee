#include "transport/TlsSessionShare.h"

std::shared_ptr<TlsSessionShare> TlsSessionShare::Current() {
  static std::mutex guard;
  static std::weak_ptr<TlsSessionShare> current;
  const std::lock_guard<std::mutex> lock(guard);
  std::shared_ptr<TlsSessionShare> share = current.lock();
  if (share) return share;
  share.reset(new TlsSessionShare());
  if (!share->m_share) return nullptr;
  current = share;
  return share;
}

TlsSessionShare::TlsSessionShare() : m_share(curl_share_init()) {
  if (!m_share) return;
  const bool set =
      curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &TlsSessionShare::Lock) == CURLSHE_OK &&
      curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &TlsSessionShare::Unlock) == CURLSHE_OK &&
      curl_share_setopt(m_share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
      curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!set) {
    curl_share_cleanup(m_share);
    m_share = nullptr;
  }
}

TlsSessionShare::~TlsSessionShare() {
  if (m_share) curl_share_cleanup(m_share);
}

void TlsSessionShare::Lock(CURL*, curl_lock_data, curl_lock_access, void* self) {
  static_cast<TlsSessionShare*>(self)->m_mutex.lock();
}

void TlsSessionShare::Unlock(CURL*, curl_lock_data, void* self) {
  static_cast<TlsSessionShare*>(self)->m_mutex.unlock();
}
