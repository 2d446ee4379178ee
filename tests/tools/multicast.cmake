# glowtide_multicast_test(NAME SOURCES... LIBS ...): a test binary whose tests
# multicast on lo. They share its groups and ports (5353, 1900), and one
# test's bridges would answer another's search, so they run one at a time.
function(glowtide_multicast_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE glowtide_core GTest::gtest GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES LABELS ${name} RESOURCE_LOCK lo_multicast)
endfunction()
