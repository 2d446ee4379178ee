// One HTTP exchange with the bridge through libcurl, and the host-side sends.
#include <curl/curl.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "transport/BridgeUrl.h"
#include "transport/GlowtideThread.h"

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
    case CURLE_COULDNT_CONNECT: return true;
    case CURLE_OPERATION_TIMEDOUT: {
      long headerBytes = 0;
      curl_easy_getinfo(handle, CURLINFO_HEADER_SIZE, &headerBytes);
      return headerBytes == 0 && reply.empty();
    }
    default: return false;
  }
}

}  // namespace

size_t Glowtide_Thread::WriteCallback(char* data, size_t size, size_t count, void* userp) {
  size_t bytes = size * count;
  static_cast<std::string*>(userp)->append(data, bytes);
  return bytes;
}

HttpExchange Glowtide_Thread::HTTPRequest(SocketData request, const std::atomic<bool>* cancel) {
  HttpExchange exchange;
  if (!IsValidBridgeAddress(request.host)) {
    // Neither the address nor anything else of the record is logged: a
    // mistyped setting may well hold the user name.
    glowtide.SendDebug("Bridge address is invalid: request not sent.");
    exchange.unreachable = true;
    return exchange;
  }

  glowtide.SendDebug("Initializing cURL.");
  std::string url = "http://" + request.host + request.path;
  glowtide.SendDebug(
      MaskUserInText("http://" + request.host + MaskUserInPath(request.path), request.path));
  glowtide.SendDebug(MaskUserInText(request.body, request.path));

  CURL* handle = curl_easy_init();
  if (handle) {
    curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Glowtide_Thread::WriteCallback);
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
  }

  glowtide.SendDebug("cURL cleaned up.");
  glowtide.SendDebug(MaskUserInText(exchange.reply, request.path));
  return exchange;
}

bool Glowtide_Thread::TransferQueueToMain(bool bridgeDown) {
  std::deque<SocketData> pending;
  {
    std::lock_guard<std::mutex> guard(glowtide.modelLock);
    pending.swap(glowtide.mainQueue);
  }

  size_t skipped = 0;
  for (SocketData& record : pending) {
    // Each unreachable exchange holds the host's thread for up to the whole
    // time-out; a stop scene of a dozen requests must not take half a minute.
    if (bridgeDown) {
      ++skipped;
      continue;
    }
    if (HTTPRequest(std::move(record)).unreachable) bridgeDown = true;
  }
  if (skipped > 0) {
    glowtide.SendDebug("Bridge unreachable: skipped " + std::to_string(skipped) +
                       (skipped == 1 ? " request." : " requests."));
  }
  return bridgeDown;
}

bool Glowtide_Thread::GetPriorState() {
  glowtide.SendDebug("Setting up GET packet.");
  SocketData request;
  {
    std::lock_guard<std::mutex> guard(glowtide.modelLock);
    request.host = glowtide.hueBridgeIP;
    request.path = LightListPath(glowtide.hueBridgeUser);
  }
  request.method = "GET";
  request.body.clear();
  glowtide.SendDebug("Sending HTTPRequest.");
  HttpExchange exchange = HTTPRequest(std::move(request));
  glowtide.SendDebug("Saving the response.");
  glowtide.SaveState(std::move(exchange.reply));
  return exchange.unreachable;
}

void Glowtide_Thread::PutPriorState() { glowtide.RestoreState(); }
