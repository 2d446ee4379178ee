// A stand-in of the host's helper library: the 29 entry points of the bind list,
// of which only registration, unregistration and logging do anything. It records
// every log line so tests can read what the plug-in logged.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "HelperControl.h"

// C linkage keeps the plain names that dlsym is asked for, and default visibility exports them
// even when the library is built with hidden symbols.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct LogLine {
  int level;
  std::string text;
};

// The worker thread logs too, so the record is locked.
std::mutex g_lock;
// This and the variables below down to g_file are touched only with g_lock held.
std::vector<LogLine> g_lines;
int g_registered = 0;
int g_unregistered = 0;
int g_refuse = 0;
int g_echo = 0;
std::FILE* g_file = nullptr;
// Only its address matters, as a registration that is not null; its value is not read.
int g_registrationToken = 0;

// Local time of day with milliseconds, such as "09:05:07.042".
std::string TimeStamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  // The remainder is the part below a second: 1700000000042 ms gives 42, printed as "042".
  long millis =
      static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm parts{};
  // The _r form fills the caller's struct, where localtime would share one static buffer between
  // threads.
  localtime_r(&secs, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", parts.tm_hour, parts.tm_min,
                parts.tm_sec, millis);
  return text;
}

}  // namespace

// Counts attempts, so a refused registration raises the count too.
STUB_EXPORT void* XBMC_register_me(void* /*handle*/) {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_registered;
  return g_refuse ? nullptr : &g_registrationToken;
}

// Counted without being matched to a registration, so tests can compare the two counts.
STUB_EXPORT void XBMC_unregister_me(void* /*handle*/, void* /*registration*/) {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_unregistered;
}

STUB_EXPORT void XBMC_log(void* /*handle*/, void* /*registration*/, int level, const char* text) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Null is stored as an empty line, so the count still grows by one.
  g_lines.push_back({level, text ? text : ""});
  if (g_echo || g_file) {
    // The time stamp goes to the echo and the file only; the recorded text stays as it was logged.
    // Writing under the lock keeps both outputs in the order of the record.
    std::string line = TimeStamp() + " " + g_lines.back().text + "\n";
    if (g_echo) std::fputs(line.c_str(), stderr);
    if (g_file) {
      std::fputs(line.c_str(), g_file);
      // Flushed per line, so the file is complete up to the last line even if the process crashes.
      std::fflush(g_file);
    }
  }
}

// The rest of the bind list: they must exist, the plug-in never calls them.
#define UNUSED_ENTRY(name) \
  STUB_EXPORT void name(void) {}
#ifndef STUB_OMIT_GET_SETTING
// Defining STUB_OMIT_GET_SETTING builds a library without this one symbol, for testing a bind that
// fails part way. The empty signature does not matter to dlsym, which looks up by name alone.
UNUSED_ENTRY(XBMC_get_setting)
#endif
UNUSED_ENTRY(XBMC_queue_notification)
UNUSED_ENTRY(XBMC_wake_on_lan)
UNUSED_ENTRY(XBMC_unknown_to_utf8)
UNUSED_ENTRY(XBMC_get_localized_string)
UNUSED_ENTRY(XBMC_free_string)
UNUSED_ENTRY(XBMC_get_dvd_menu_language)
UNUSED_ENTRY(XBMC_open_file)
UNUSED_ENTRY(XBMC_open_file_for_write)
UNUSED_ENTRY(XBMC_read_file)
UNUSED_ENTRY(XBMC_read_file_string)
UNUSED_ENTRY(XBMC_write_file)
UNUSED_ENTRY(XBMC_flush_file)
UNUSED_ENTRY(XBMC_seek_file)
UNUSED_ENTRY(XBMC_truncate_file)
UNUSED_ENTRY(XBMC_get_file_position)
UNUSED_ENTRY(XBMC_get_file_length)
UNUSED_ENTRY(XBMC_close_file)
UNUSED_ENTRY(XBMC_get_file_chunk_size)
UNUSED_ENTRY(XBMC_file_exists)
UNUSED_ENTRY(XBMC_stat_file)
UNUSED_ENTRY(XBMC_delete_file)
UNUSED_ENTRY(XBMC_can_open_directory)
UNUSED_ENTRY(XBMC_create_directory)
UNUSED_ENTRY(XBMC_directory_exists)
UNUSED_ENTRY(XBMC_remove_directory)

STUB_EXPORT int stub_log_count(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<int>(g_lines.size());
}

STUB_EXPORT int stub_log_level(int index) {
  std::lock_guard<std::mutex> guard(g_lock);
  // An index outside the record gives -1.
  return index >= 0 && index < static_cast<int>(g_lines.size()) ? g_lines[index].level : -1;
}

STUB_EXPORT const char* stub_log_text(int index) {
  std::lock_guard<std::mutex> guard(g_lock);
  // An index outside the record gives null, which HelperStub::LogText turns into an empty string.
  return index >= 0 && index < static_cast<int>(g_lines.size()) ? g_lines[index].text.c_str()
                                                                : nullptr;
}

STUB_EXPORT int stub_register_count(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_registered;
}

STUB_EXPORT int stub_unregister_count(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_unregistered;
}

STUB_EXPORT void stub_refuse_registration(int refuse) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Stays in force until it is set back or stub_reset clears it.
  g_refuse = refuse;
}

STUB_EXPORT void stub_echo(int echo) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_echo = echo;
}

STUB_EXPORT void stub_log_file(const char* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The earlier file is closed first, so switching paths leaks nothing. Append mode keeps what a
  // file already holds, and a path that cannot be opened leaves file logging off, just as null
  // does.
  if (g_file) std::fclose(g_file);
  g_file = path ? std::fopen(path, "a") : nullptr;
}

// Clears the record, both counts and the refusal; echo and the log file stay as they were set.
STUB_EXPORT void stub_reset(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.clear();
  g_registered = g_unregistered = 0;
  g_refuse = 0;
}
