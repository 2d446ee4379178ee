// The frame clock's one reading. Tests replace it to run frames at exact times.
#pragma once

#include <ctime>

using FrameClockFn = void (*)(timespec* reading);

// Reads CLOCK_MONOTONIC by default.
extern FrameClockFn g_frameClock;
void ReadMonotonicClock(timespec* reading);
