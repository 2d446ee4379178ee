// Where the lower layers' log lines go: the front-end hands one in, so that
// nothing below it knows the host's log.
#pragma once

#include <functional>
#include <string>

using LogFn = std::function<void(const std::string& text)>;
