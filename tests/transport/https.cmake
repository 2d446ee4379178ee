# The bridge's identity, and the exchange over HTTPS against the emulated
# bridge with certificates made at test time, the newer API's requests too.
glowtide_test(transport_https_test
  ${CMAKE_CURRENT_LIST_DIR}/BridgeIdentityTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClipRequestTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpsExchangeTest.cpp
  LIBS glowtide_bridge_emulator glowtide_misbehaving_bridge)
# Pairing, over HTTPS and plain HTTP, against the emulated bridge.
glowtide_test(transport_pairing_test ${CMAKE_CURRENT_LIST_DIR}/PairingTest.cpp
  LIBS glowtide_bridge_emulator)
