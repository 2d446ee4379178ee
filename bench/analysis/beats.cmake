# bench_beats: rendered music through the built module in both beat analyses,
# scored against the known beats beside aubioonset. Not a test: it plays in
# real time and prints a table. Needs fluidsynth, fluid-soundfont-gm and
# aubio-tools at run time, and libsndfile to read what fluidsynth writes.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(bench_beats ${CMAKE_CURRENT_LIST_DIR}/BeatsBench.cpp)
target_link_libraries(bench_beats PRIVATE glowtide_host_support glowtide_gl_support
                      glowtide_bridge_double glowtide_loopback_only PkgConfig::SNDFILE
                      Threads::Threads)
add_dependencies(bench_beats glowtide_module)
