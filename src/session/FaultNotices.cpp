#include "session/FaultNotices.h"

#include <utility>

void FaultNotices::SetSink(NoticeFn sink) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sink = std::move(sink);
}

void FaultNotices::NewPlayback() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_told.fill(false);
}

bool FaultNotices::Report(BridgeFault fault) {
  NoticeFn sink;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    bool& told = m_told[static_cast<std::size_t>(fault)];
    if (told || !m_sink) return false;
    told = true;
    sink = m_sink;
  }
  sink(FaultNotice{fault, FaultText(fault)});
  return true;
}

std::string FaultText(BridgeFault fault) {
  switch (fault) {
    case BridgeFault::Unreachable:
      return "The Hue bridge does not answer: check its address and network.";
    case BridgeFault::UnknownUser:
      return "The Hue bridge does not know Glowtide's user: the lights are off until it is "
             "paired again.";
    case BridgeFault::CertificateChanged:
      return "The Hue bridge's certificate changed, or this is another bridge: nothing was sent. "
             "Pair again.";
    case BridgeFault::StreamingRefused:
      return "The Hue bridge's entertainment area did not stream: the lights follow over REST.";
  }
  return "The Hue bridge failed.";
}
