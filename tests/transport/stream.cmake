# The entertainment stream: the DTLS client and the frame streamer against the
# stream double on 127.0.0.1.
glowtide_test(transport_dtls_stream_test ${CMAKE_CURRENT_LIST_DIR}/DtlsStreamTest.cpp
  LIBS glowtide_stream glowtide_stream_double)
# The stream's watch against the emulated bridge.
glowtide_test(transport_stream_watch_test ${CMAKE_CURRENT_LIST_DIR}/StreamWatchTest.cpp
  LIBS glowtide_stream glowtide_bridge_double)
