/*
 * Stands in front of libcurl's own functions to record each transfer made through the multi
 * interface while recording is enabled. Options are noted per handle as they are set; adding a
 * handle snapshots them and slips a copying write callback in, reading the multi's messages notes
 * the result, and removing the handle puts the caller's callback back and files the finished
 * exchange. The maps and the exchange list are shared between threads under g_lock, while the two
 * flags are atomics read without it. The real function is called in every case, and outside the
 * lock.
 */
#include "WireTap.h"

// The wrappers are real functions with libcurl's names, so libcurl's type
// checking macros must not stand in for them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// C linkage and default visibility keep the plain libcurl name in the dynamic symbol table, where
// another module's calls can bind to it.
#define TAP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using SetoptFn = CURLcode (*)(CURL*, CURLoption, ...);
using CleanupFn = void (*)(CURL*);
using MultiAddFn = CURLMcode (*)(CURLM*, CURL*);
using MultiRemoveFn = CURLMcode (*)(CURLM*, CURL*);
using MultiInfoFn = CURLMsg* (*)(CURLM*, int*);
using WriteFn = size_t (*)(char*, size_t, size_t, void*);
using AnyFn = void (*)();

struct HandleState {
  std::string method;
  std::string url;
  // Kept as a bare pointer because libcurl does not copy CURLOPT_POSTFIELDS either; the caller's
  // buffer has to live until the transfer is over. The URL and method are strings libcurl copies,
  // so they are copied here too.
  const char* body = nullptr;
  WriteFn write = nullptr;
  void* writeData = nullptr;
};

struct Tee {
  WriteFn write;
  void* writeData;
  std::string reply;
};

// A transfer of the multi interface between its add and its remove.
struct InFlight {
  HandleState state;
  Exchange exchange;
  Tee tee{nullptr, nullptr, {}};
  std::chrono::steady_clock::time_point begin;
  int result = -1;  // libcurl's result once it finished; -1 while it has not
};
// Held by pointer so that an entry's Tee keeps its address while libcurl has it as callback data,
// even when ownership moves.
std::map<CURL*, std::unique_ptr<InFlight>> g_inFlight;

std::mutex g_lock;
std::map<CURL*, HandleState> g_handles;
std::vector<Exchange> g_exchanges;
std::atomic<bool> g_enabled{false};
std::atomic<bool> g_seen{false};
std::chrono::steady_clock::time_point g_origin;

template <typename Fn>
Fn Next(const char* name) {
  // RTLD_NEXT looks past this object for the next definition of the name; a direct call by name
  // would come back to the wrapper.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The tap changes options through this and not through curl_easy_setopt, so its own TeeWrite is
// never noted in g_handles as if it were the caller's callback.
SetoptFn RealSetopt() {
  static SetoptFn fn = Next<SetoptFn>("curl_easy_setopt");
  return fn;
}

size_t TeeWrite(char* data, size_t size, size_t count, void* user) {
  Tee* tee = static_cast<Tee*>(user);
  size_t taken = tee->write(data, size, count, tee->writeData);
  // Keeps what the caller's callback accepted and returns its count unchanged, so a short count
  // still makes libcurl abort. The minimum bounds the copy to this chunk, as a callback may return
  // special values larger than it.
  tee->reply.append(data, std::min(taken, size * count));
  return taken;
}

double Since(std::chrono::steady_clock::time_point origin,
             std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t - origin).count();
}

}  // namespace

TAP_EXPORT CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode result;
  // libcurl numbers its options in ranges by argument type, and a variadic argument must be read
  // with the type it was passed as. CURLOPT_URL, for one, is 10002 and falls in the object pointer
  // range, from 10000 to below 20000.
  const int kind = static_cast<int>(option);
  if (kind < CURLOPTTYPE_OBJECTPOINT) {
    long value = va_arg(args, long);
    result = RealSetopt()(handle, option, value);
  } else if (kind < CURLOPTTYPE_FUNCTIONPOINT) {
    void* value = va_arg(args, void*);
    {
      std::lock_guard<std::mutex> guard(g_lock);
      // Creates the entry on the handle's first pointer option; later calls overwrite single
      // fields, so a reused handle keeps the rest, as it does in libcurl.
      HandleState& state = g_handles[handle];
      if (option == CURLOPT_URL) state.url = value ? static_cast<const char*>(value) : "";
      if (option == CURLOPT_CUSTOMREQUEST)
        state.method = value ? static_cast<const char*>(value) : "";
      if (option == CURLOPT_POSTFIELDS) state.body = static_cast<const char*>(value);
      if (option == CURLOPT_WRITEDATA) state.writeData = value;
    }
    result = RealSetopt()(handle, option, value);
  } else if (kind < CURLOPTTYPE_OFF_T) {
    AnyFn value = va_arg(args, AnyFn);
    if (option == CURLOPT_WRITEFUNCTION) {
      std::lock_guard<std::mutex> guard(g_lock);
      g_handles[handle].write = reinterpret_cast<WriteFn>(value);
    }
    result = RealSetopt()(handle, option, value);
  } else if (kind < CURLOPTTYPE_BLOB) {
    curl_off_t value = va_arg(args, curl_off_t);
    result = RealSetopt()(handle, option, value);
  } else {
    void* value = va_arg(args, void*);
    result = RealSetopt()(handle, option, value);
  }
  va_end(args);
  return result;
}

// The module drives its exchanges through the multi interface: a transfer
// begins when its handle is added and ends when it is removed.
TAP_EXPORT CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  static MultiAddFn real = Next<MultiAddFn>("curl_multi_add_handle");
  g_seen = true;
  if (g_enabled) {
    auto flight = std::make_unique<InFlight>();
    {
      std::lock_guard<std::mutex> guard(g_lock);
      // A copy, so options set on the handle later do not change the record of this transfer.
      flight->state = g_handles[handle];
    }
    const HandleState& state = flight->state;
    // An explicit CURLOPT_CUSTOMREQUEST wins; otherwise a body means POST and no body GET.
    flight->exchange.method = state.method.empty() ? (state.body ? "POST" : "GET") : state.method;
    flight->exchange.url = state.url;
    flight->exchange.path = PathOfUrl(state.url);
    flight->exchange.body = state.body ? state.body : "";
    flight->tee = Tee{state.write, state.writeData, {}};
    // Without a callback of the caller's there is nothing to pass data on to, so libcurl's default
    // stays and the recorded reply is empty.
    if (state.write) {
      RealSetopt()(handle, CURLOPT_WRITEFUNCTION, &TeeWrite);
      RealSetopt()(handle, CURLOPT_WRITEDATA, &flight->tee);
    }
    flight->begin = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(g_lock);
    // Must be in the map before the real add, after which the transfer can make progress; the
    // Tee's address survives the move.
    g_inFlight[handle] = std::move(flight);
  }
  return real(multi, handle);
}

TAP_EXPORT CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  static MultiInfoFn real = Next<MultiInfoFn>("curl_multi_info_read");
  CURLMsg* message = real(multi, queued);
  if (message && message->msg == CURLMSG_DONE) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = g_inFlight.find(message->easy_handle);
    // The result is only told in this message, so it is noted in passing for the removal to pick
    // up; the caller still gets the message.
    if (found != g_inFlight.end()) found->second->result = static_cast<int>(message->data.result);
  }
  return message;
}

TAP_EXPORT CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  static MultiRemoveFn real = Next<MultiRemoveFn>("curl_multi_remove_handle");
  std::unique_ptr<InFlight> flight;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = g_inFlight.find(handle);
    // Looked up whether or not recording is still enabled, so a transfer begun before Disable is
    // completed and its callback restored.
    if (found != g_inFlight.end()) {
      flight = std::move(found->second);
      g_inFlight.erase(found);
    }
  }
  // The local flight keeps the Tee alive through this call, in case libcurl still touches its
  // callback data.
  const CURLMcode code = real(multi, handle);
  if (!flight) return code;
  const auto end = std::chrono::steady_clock::now();
  // The Tee dies with the flight on return; a handle added again with TeeWrite left in place would
  // write through a dangling pointer.
  if (flight->state.write) {
    RealSetopt()(handle, CURLOPT_WRITEFUNCTION, flight->state.write);
    RealSetopt()(handle, CURLOPT_WRITEDATA, flight->state.writeData);
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  std::lock_guard<std::mutex> guard(g_lock);
  Exchange& exchange = flight->exchange;
  exchange.start = Since(g_origin, flight->begin);
  exchange.end = Since(g_origin, end);
  exchange.reply = flight->tee.reply;
  // Removed before it finished: abandoned at a deadline or a stop.
  exchange.transferCode =
      flight->result < 0 ? static_cast<int>(CURLE_OPERATION_TIMEDOUT) : flight->result;
  exchange.status = status;
  // Appended in the order transfers end, which is why Exchanges sorts by start.
  g_exchanges.push_back(exchange);
  return code;
}

TAP_EXPORT void curl_easy_cleanup(CURL* handle) {
  static CleanupFn real = Next<CleanupFn>("curl_easy_cleanup");
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Forgotten before the real cleanup: once freed, the address may be given to a new handle,
    // whose fresh options would then be erased.
    g_handles.erase(handle);
  }
  real(handle);
}

namespace wiretap {

void Enable(std::chrono::steady_clock::time_point origin) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_origin = origin;
  g_exchanges.clear();
  // Set last, after the origin and the cleared list are in place for the new run.
  g_enabled = true;
}

void Disable() { g_enabled = false; }

std::vector<Exchange> Exchanges() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<Exchange> copy = g_exchanges;
  // BeatTimes needs the order of beginning; the stable sort leaves equal starts in the order they
  // were filed.
  std::stable_sort(copy.begin(), copy.end(),
                   [](const Exchange& a, const Exchange& b) { return a.start < b.start; });
  return copy;
}

bool Seen() { return g_seen; }

}  // namespace wiretap
