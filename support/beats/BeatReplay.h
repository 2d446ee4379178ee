// The analysis of one "beatAnalysis" mode replayed over a whole track, as the
// media centre would hand it over: blocks of `blockFrames`, each handed over
// when it starts to play, video frames 60 times a second of the music in
// between. Returns when each flash lights, in seconds of the track: the
// block's hand-over plus the hold its analysis gave the flash.
#pragma once

#include <vector>

std::vector<double> ReplayFlashes(const std::vector<float>& samples, int blockFrames, int mode);
