// What the helper library stand-in offers the tests and tools besides the bind
// list: the log it recorded, the registration counts, and switches for the
// failure cases. Resolved with dlsym from the same loaded copy the module binds.
#pragma once

extern "C" {
int stub_log_count(void);
int stub_log_level(int index);
// The recorded text; valid until the next stub_reset.
const char* stub_log_text(int index);
int stub_register_count(void);
int stub_unregister_count(void);
// Non-zero: XBMC_register_me answers null, as a host that refuses the add-on.
void stub_refuse_registration(int refuse);
// Non-zero: every log line is also printed to standard error with a time stamp.
void stub_echo(int echo);
// Every log line is also appended to this file (null to stop).
void stub_log_file(const char* path);
void stub_reset(void);
}
