# The send scheduler (on a simulated clock), the median of the exchanges'
# times that effects leave ahead by, and the interruptible exchange
# (against loopback servers).
glowtide_test(transport_scheduler_test ${CMAKE_CURRENT_LIST_DIR}/SchedulerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunningMedianTest.cpp)
glowtide_test(transport_curl_exchange_test
  ${CMAKE_CURRENT_LIST_DIR}/CurlExchangeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptedBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StalledResolver.cpp
  LIBS glowtide_bridge_double glowtide_misbehaving_bridge)
target_include_directories(transport_curl_exchange_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# The program's getaddrinfo() must be the one libcurl finds.
target_link_options(transport_curl_exchange_test PRIVATE -Wl,--export-dynamic-symbol=getaddrinfo)
# The lights' turns under the budget, judged by the emulated bridge's lights.
glowtide_test(transport_scheduler_turns_test ${CMAKE_CURRENT_LIST_DIR}/SchedulerTurnsTest.cpp
  LIBS glowtide_bridge_emulator)
