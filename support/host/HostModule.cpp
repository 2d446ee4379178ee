/*
 * Opens the module and the helper library with dlopen and turns their exported names into typed
 * function pointers. HostModule must be loaded before its setters or Create are called, since
 * these go straight through the resolved pointers. HelperStub does the same for the log and the
 * counters of the helper. The last functions return the paths that the build passes in as macros.
 */
#include "HostModule.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// The pointer type is deduced from `out`, so each call casts to the field it fills; nothing checks
// that it matches the real function.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* out, std::string* error) {
  *out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!*out && error) *error = std::string("missing entry point ") + name;
  return *out != nullptr;
}

}  // namespace

bool HostModule::Load(const std::string& modulePath, std::string* error) {
  // A repeated Load releases the previous module first, so one object holds at most one handle.
  Unload();
  // RTLD_NOW makes an unresolved symbol fail here, with a message, and not at the first call.
  // RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries.
  m_handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    if (error) *error = dlerror();
    return false;
  }
  // The chain stops at the first missing name, so `error` names that one.
  bool ok = Resolve(m_handle, "ADDON_Create", &ADDON_Create, error) &&
            Resolve(m_handle, "ADDON_Stop", &ADDON_Stop, error) &&
            Resolve(m_handle, "ADDON_Destroy", &ADDON_Destroy, error) &&
            Resolve(m_handle, "ADDON_GetStatus", &ADDON_GetStatus, error) &&
            Resolve(m_handle, "ADDON_HasSettings", &ADDON_HasSettings, error) &&
            Resolve(m_handle, "ADDON_GetSettings", &ADDON_GetSettings, error) &&
            Resolve(m_handle, "ADDON_FreeSettings", &ADDON_FreeSettings, error) &&
            Resolve(m_handle, "ADDON_SetSetting", &ADDON_SetSetting, error) &&
            Resolve(m_handle, "ADDON_Announce", &ADDON_Announce, error) &&
            Resolve(m_handle, "get_addon", &get_addon, error);
  if (!ok) {
    Unload();
    return false;
  }
  // Zeroed first, so an entry that get_addon does not set reads as null.
  std::memset(&vis, 0, sizeof vis);
  get_addon(&vis);
  return true;
}

void HostModule::Unload() {
  if (m_handle) dlclose(m_handle);
  // Nulling the handle makes a second call harmless, such as the destructor's after an explicit
  // Unload.
  m_handle = nullptr;
}

ADDON_STATUS HostModule::Create(const std::string& baseDir) {
  // The handle stores only a character pointer, so the text is kept in a member that outlives this
  // call.
  m_baseDir = baseDir;
  m_hostHandle.libBasePath = m_baseDir.c_str();
  return ADDON_Create(&m_hostHandle, &m_props);
}

ADDON_STATUS HostModule::SetBool(const char* key, bool value) {
  // Passed as a single byte of 0 or 1. The setting arrives as an untyped pointer, so the caller
  // must pick the setter that fits the key.
  unsigned char byte = value ? 1 : 0;
  return ADDON_SetSetting(key, &byte);
}

ADDON_STATUS HostModule::SetInt(const char* key, int32_t value) {
  return ADDON_SetSetting(key, &value);
}

ADDON_STATUS HostModule::SetFloat(const char* key, float value) {
  return ADDON_SetSetting(key, &value);
}

ADDON_STATUS HostModule::SetText(const char* key, const std::string& value) {
  return ADDON_SetSetting(key, value.c_str());
}

bool HelperStub::Load(const std::string& baseDir) {
  std::string path = baseDir + "/library.xbmc.addon/libXBMC_addon-arm.so";
  // For a library that is already loaded, dlopen returns the same copy with one more reference, so
  // its globals are shared.
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) return false;
  // After a false result some pointers may still be null, and the accessors call them without a
  // test.
  return Resolve(m_handle, "stub_log_count", &m_logCount, nullptr) &&
         Resolve(m_handle, "stub_log_level", &m_logLevel, nullptr) &&
         Resolve(m_handle, "stub_log_text", &m_logText, nullptr) &&
         Resolve(m_handle, "stub_register_count", &m_registerCount, nullptr) &&
         Resolve(m_handle, "stub_unregister_count", &m_unregisterCount, nullptr) &&
         Resolve(m_handle, "stub_refuse_registration", &m_refuse, nullptr) &&
         Resolve(m_handle, "stub_echo", &m_echo, nullptr) &&
         Resolve(m_handle, "stub_log_file", &m_logFile, nullptr) &&
         Resolve(m_handle, "stub_reset", &m_reset, nullptr);
}

HelperStub::~HelperStub() {
  if (m_handle) dlclose(m_handle);
}

std::string HelperStub::LogText(int i) const {
  const char* text = m_logText(i);
  return text ? text : "";
}

bool HelperStub::Logged(const std::string& needle) const {
  // The count is read anew each round, so lines logged meanwhile are searched too.
  for (int i = 0; i < LogCount(); ++i) {
    if (LogText(i).find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string BuiltModulePath() { return GLOWTIDE_MODULE_PATH; }
std::string HostBaseDir() { return GLOWTIDE_HOST_BASE; }
std::string HostBaseDirIncomplete() { return GLOWTIDE_HOST_BASE_INCOMPLETE; }
std::string HostBaseDirEmpty() { return GLOWTIDE_HOST_BASE_EMPTY; }
