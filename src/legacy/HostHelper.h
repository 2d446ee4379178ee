// Binding to the host's helper library, which carries the host log.
#pragma once

#include <string>

class HostHelper {
 public:
  // Entry points of the helper library that are called; the other 26 of the bind
  // list must exist but are never called.
  using RegisterFn = void* (*)(void* handle);
  using UnregisterFn = void (*)(void* handle, void* registration);
  using LogFn = void (*)(void* handle, void* registration, int level, const char* text);

  // The longest text the host log takes in one call.
  static constexpr size_t kMaxLogLength = 16383;
  static constexpr int kLogDebug = 0;

  HostHelper() = default;
  // Bound to a log of the caller's, with no library to load: a process that
  // carries the host's log in itself.
  HostHelper(LogFn log, void* registration) : m_registration(registration), m_log(log) {}
  ~HostHelper();
  HostHelper(const HostHelper&) = delete;
  HostHelper& operator=(const HostHelper&) = delete;

  // Loads the library below the handle's base directory, resolves the whole
  // bind list and registers. Reasons for failure go to standard error.
  bool RegisterMe(void* hostHandle);
  // Unregisters (if registered) and closes the library (if open).
  void UnregisterMe();
  // Hands text to the host log verbatim (never as a format), cut to 16383 characters.
  void LogText(int level, const std::string& text) const;
  // Whether the helper library is open.
  bool LibraryOpen() const { return m_libraryHandle != nullptr; }

 private:
  void* m_libraryHandle = nullptr;
  void* m_hostHandle = nullptr;
  void* m_registration = nullptr;
  RegisterFn m_registerMe = nullptr;
  UnregisterFn m_unregisterMe = nullptr;
  LogFn m_log = nullptr;
};

// The bound helper, or null while none is bound. Set and released by
// ADDON_Create and ADDON_Destroy on the host's GUI thread.
extern HostHelper* gHostHelper;

// Logs through gHostHelper when it is bound; otherwise the text is dropped.
void HostLog(const std::string& text);
