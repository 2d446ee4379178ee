#include "legacy/HostHelper.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "legacy/HostInterface.h"

HostHelper* gHostHelper = nullptr;

namespace {

const char* const kHelperLibrary = "/library.xbmc.addon/libXBMC_addon-arm.so";

// The bind list, in the order the host's helper declares it. All must resolve,
// although only the first three are ever called.
const char* const kBindList[] = {
    "XBMC_register_me",
    "XBMC_unregister_me",
    "XBMC_log",
    "XBMC_get_setting",
    "XBMC_queue_notification",
    "XBMC_wake_on_lan",
    "XBMC_unknown_to_utf8",
    "XBMC_get_localized_string",
    "XBMC_free_string",
    "XBMC_get_dvd_menu_language",
    "XBMC_open_file",
    "XBMC_open_file_for_write",
    "XBMC_read_file",
    "XBMC_read_file_string",
    "XBMC_write_file",
    "XBMC_flush_file",
    "XBMC_seek_file",
    "XBMC_truncate_file",
    "XBMC_get_file_position",
    "XBMC_get_file_length",
    "XBMC_close_file",
    "XBMC_get_file_chunk_size",
    "XBMC_file_exists",
    "XBMC_stat_file",
    "XBMC_delete_file",
    "XBMC_can_open_directory",
    "XBMC_create_directory",
    "XBMC_directory_exists",
    "XBMC_remove_directory",
};

}  // namespace

HostHelper::~HostHelper() { UnregisterMe(); }

bool HostHelper::RegisterMe(void* hostHandle) {
  m_hostHandle = hostHandle;
  const char* base = static_cast<AddonHostHandle*>(hostHandle)->libBasePath;
  std::string path = std::string(base ? base : "") + kHelperLibrary;

  m_libraryHandle = dlopen(path.c_str(), RTLD_LAZY);
  if (!m_libraryHandle) {
    fprintf(stderr, "Unable to load %s\n", dlerror());
    return false;
  }

  void* resolved[sizeof kBindList / sizeof kBindList[0]] = {};
  for (size_t i = 0; i < sizeof kBindList / sizeof kBindList[0]; ++i) {
    dlerror();
    resolved[i] = dlsym(m_libraryHandle, kBindList[i]);
    if (!resolved[i]) {
      const char* reason = dlerror();
      fprintf(stderr, "Unable to assign function %s\n", reason ? reason : kBindList[i]);
      return false;
    }
  }
  m_registerMe = reinterpret_cast<RegisterFn>(resolved[0]);
  m_unregisterMe = reinterpret_cast<UnregisterFn>(resolved[1]);
  m_log = reinterpret_cast<LogFn>(resolved[2]);

  m_registration = m_registerMe(m_hostHandle);
  return m_registration != nullptr;
}

void HostHelper::UnregisterMe() {
  if (m_registration && m_unregisterMe) m_unregisterMe(m_hostHandle, m_registration);
  m_registration = nullptr;
  if (m_libraryHandle) dlclose(m_libraryHandle);
  m_libraryHandle = nullptr;
  m_registerMe = nullptr;
  m_unregisterMe = nullptr;
  m_log = nullptr;
}

void HostHelper::LogText(int level, const std::string& text) const {
  if (!m_log || !m_registration) return;
  // The host's log takes at most 16383 characters and a NUL per call.
  if (text.size() <= kMaxLogLength) {
    m_log(m_hostHandle, m_registration, level, text.c_str());
  } else {
    std::string cut(text, 0, kMaxLogLength);
    m_log(m_hostHandle, m_registration, level, cut.c_str());
  }
}

void HostLog(const std::string& text) {
  if (gHostHelper) gHostHelper->LogText(HostHelper::kLogDebug, text);
}
