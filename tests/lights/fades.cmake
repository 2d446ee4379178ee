# The streaming mode's light fades; they are compared with the waveform's
# colour conversion, which the subsystem archive brings.
glowtide_test(lights_stream_fades_test ${CMAKE_CURRENT_LIST_DIR}/StreamFadesTest.cpp
)
