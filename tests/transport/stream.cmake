# The entertainment stream: message bytes, and the DTLS client and frame clock
# against the stream double on 127.0.0.1.
glowtide_test(transport_stream_message_test ${CMAKE_CURRENT_LIST_DIR}/StreamMessageTest.cpp
  LIBS glowtide_stream)
glowtide_test(transport_dtls_stream_test ${CMAKE_CURRENT_LIST_DIR}/DtlsStreamTest.cpp
  LIBS glowtide_stream glowtide_stream_double)
