// Where the add-on's code meets code that cannot take an exception: every call
// the host makes into the add-on (an exception that reached the host would end
// the whole media centre) and the body of every thread of the add-on's own
// (one that left it would end the process just as well). The failure is
// handed on as one line, and the caller goes on without what failed.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace failure_boundary {

template <typename Lost>
void Report(Lost& lost, const char* what, const char* why) noexcept {
  try {
    lost(std::string("Glowtide: ") + what + " failed (" + why + ")");
  } catch (...) {
    // Nothing is left to say it with.
  }
}

}  // namespace failure_boundary

// Runs `body()`; when it throws, calls `lost` with one line that names `what`
// and the failure ("Glowtide: Render failed (std::bad_alloc)"), and returns
// false. A `lost` that throws is ignored.
template <typename Body, typename Lost>
bool Contain(const char* what, Body&& body, Lost&& lost) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const std::exception& failure) {
    failure_boundary::Report(lost, what, failure.what());
  } catch (...) {
    failure_boundary::Report(lost, what, "an unknown exception");
  }
  return false;
}
