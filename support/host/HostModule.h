// Loading the built module as the media centre does: dlopen, resolve the entry
// points by name, pass a host handle whose base directory holds the helper
// library stand-in, and pass settings with the host's value types.
#pragma once

#include <cstdint>
#include <string>

#include "legacy/HostInterface.h"

class HostModule {
 public:
  using CreateFn = ADDON_STATUS (*)(void*, void*);
  using VoidFn = void (*)();
  using StatusFn = ADDON_STATUS (*)();
  using BoolFn = bool (*)();
  using GetSettingsFn = unsigned int (*)(ADDON_StructSetting***);
  using SetSettingFn = ADDON_STATUS (*)(const char*, const void*);
  using AnnounceFn = void (*)(const char*, const char*, const char*, const void*);
  using GetAddonFn = void (*)(Visualisation*);

  // Loads `modulePath` and resolves all 19 entry points; `error` says why not.
  bool Load(const std::string& modulePath, std::string* error = nullptr);
  // dlclose; afterwards the module's statics are gone.
  void Unload();
  ~HostModule() { Unload(); }

  bool Loaded() const { return m_handle != nullptr; }

  // ADDON_Create with a handle whose base directory is `baseDir`.
  ADDON_STATUS Create(const std::string& baseDir);

  ADDON_STATUS SetBool(const char* key, bool value);
  ADDON_STATUS SetInt(const char* key, int32_t value);
  ADDON_STATUS SetFloat(const char* key, float value);
  ADDON_STATUS SetText(const char* key, const std::string& value);

  void* m_handle = nullptr;
  std::string m_baseDir;
  AddonHostHandle m_hostHandle{nullptr};
  char m_props = 0;  // the properties are tested for null only

  CreateFn ADDON_Create = nullptr;
  VoidFn ADDON_Stop = nullptr;
  VoidFn ADDON_Destroy = nullptr;
  StatusFn ADDON_GetStatus = nullptr;
  BoolFn ADDON_HasSettings = nullptr;
  GetSettingsFn ADDON_GetSettings = nullptr;
  VoidFn ADDON_FreeSettings = nullptr;
  SetSettingFn ADDON_SetSetting = nullptr;
  AnnounceFn ADDON_Announce = nullptr;
  GetAddonFn get_addon = nullptr;
  Visualisation vis{};  // filled by get_addon after Load
};

// The helper stand-in as the module binds it: the same loaded copy, so the
// tests read what the module logged.
class HelperStub {
 public:
  bool Load(const std::string& baseDir);
  ~HelperStub();

  int LogCount() const { return m_logCount(); }
  std::string LogText(int i) const;
  int LogLevel(int i) const { return m_logLevel(i); }
  int RegisterCount() const { return m_registerCount(); }
  int UnregisterCount() const { return m_unregisterCount(); }
  void RefuseRegistration(bool refuse) const { m_refuse(refuse ? 1 : 0); }
  void Echo(bool echo) const { m_echo(echo ? 1 : 0); }
  void LogFile(const char* path) const { m_logFile(path); }
  void Reset() const { m_reset(); }
  // True when some logged line contains `needle`.
  bool Logged(const std::string& needle) const;

  void* m_handle = nullptr;
  int (*m_logCount)() = nullptr;
  int (*m_logLevel)(int) = nullptr;
  const char* (*m_logText)(int) = nullptr;
  int (*m_registerCount)() = nullptr;
  int (*m_unregisterCount)() = nullptr;
  void (*m_refuse)(int) = nullptr;
  void (*m_echo)(int) = nullptr;
  void (*m_logFile)(const char*) = nullptr;
  void (*m_reset)() = nullptr;
};

// Paths of the build, for tests, benchmarks and tools.
std::string BuiltModulePath();
std::string HostBaseDir();            // holds the complete helper stand-in
std::string HostBaseDirIncomplete();  // its helper lacks one function
std::string HostBaseDirEmpty();       // no helper library at all
