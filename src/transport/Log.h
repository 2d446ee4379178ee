// Where the lower layers' log lines go: the front-end hands one in, so that
// nothing below it knows the host's log.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

using LogFn = std::function<void(const std::string& text)>;

// A log that may have nowhere to go: every part holds one and says its lines
// through it, and a part made without a log stays silent.
class Logger {
 public:
  Logger() = default;
  // Implicit, so that a part takes a LogFn or a lambda where it takes a Logger.
  template <typename Sink,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<Sink>, Logger> &&
                                        std::is_constructible_v<LogFn, Sink&&>>>
  Logger(Sink&& sink) : m_sink(std::forward<Sink>(sink)) {}  // NOLINT(google-explicit-constructor)

  void operator()(const std::string& text) const {
    if (m_sink) m_sink(text);
  }
  explicit operator bool() const { return static_cast<bool>(m_sink); }
  const LogFn& Sink() const { return m_sink; }

 private:
  LogFn m_sink;
};
