#include "transport/HttpExchange.h"

#include <curl/curl.h>

namespace {

// Called by libcurl about once a second while it waits, often while data
// flows: the worker's transfers end soon after `running` is cleared instead
// of holding ADDON_Stop for the whole time-out.
int AbortWhenCancelled(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* keepGoing = static_cast<const std::atomic<bool>*>(clientp);
  return keepGoing->load() ? 0 : 1;
}

// The bridge is not there at all, as opposed to having answered badly: no
// point in sending it the rest of a queue.
bool BridgeUnreachable(CURLcode result, CURL* handle, const std::string& reply) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return true;
    case CURLE_OPERATION_TIMEDOUT: {
      long headerBytes = 0;
      curl_easy_getinfo(handle, CURLINFO_HEADER_SIZE, &headerBytes);
      return headerBytes == 0 && reply.empty();
    }
    default:
      return false;
  }
}

}  // namespace

size_t AppendToReply(char* data, size_t size, size_t count, void* userp) {
  size_t bytes = size * count;
  static_cast<std::string*>(userp)->append(data, bytes);
  return bytes;
}

HttpExchange PerformExchange(const SocketData& request, const std::atomic<bool>* cancel) {
  HttpExchange exchange;
  const std::string url = "http://" + request.host + request.path;
  CURL* handle = curl_easy_init();
  if (!handle) return exchange;

  curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendToReply);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange.reply);
  // Always given, also when empty, so every request carries a length.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // We run inside the host process: no alarm signals for name look-ups.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // The bridge is on the local network; a proxy named in the host's
  // environment must never see the requests, whose paths hold the user name.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  if (cancel) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &AbortWhenCancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }

  // Failures, time-outs and the bridge's status are not retried; only an
  // absent bridge is told apart, so that callers can stop sending to it.
  CURLcode result = curl_easy_perform(handle);
  exchange.sent = true;
  exchange.unreachable = BridgeUnreachable(result, handle, exchange.reply);
  curl_easy_cleanup(handle);
  return exchange;
}
