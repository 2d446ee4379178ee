// bench_beats over the beat corpus: songs written by others, replayed through
// the analysis offline in every mode and block length, scored against their
// beats beside aubiotrack, with the analysis' instructions per second of
// audio under callgrind.
#pragma once

int CorpusBenchMain(int argc, char** argv);
