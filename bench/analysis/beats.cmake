# bench_beats: by default the beat corpus (songs written by others, rendered by
# tests/analysis/corpus/render-corpus.py) replayed offline in every beat
# analysis beside aubiotrack, with callgrind's instructions per second of
# audio; with --played, generated tracks played through the module in real
# time against the loopback bridge. Not a test: it prints tables.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(bench_beats ${CMAKE_CURRENT_LIST_DIR}/BeatsBench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/BeatCorpusBench.cpp)
target_link_libraries(bench_beats PRIVATE glowtide_host_support glowtide_gl_support
                      glowtide_bridge_double glowtide_loopback_only glowtide_beat_corpus
                      glowtide_flash_replay
                      PkgConfig::SNDFILE Threads::Threads)
add_dependencies(bench_beats glowtide_module)
