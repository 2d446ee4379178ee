# The streaming mode's light renderer; it is compared with the waveform's
# colour conversion, which the subsystem archive brings.
glowtide_test(lights_renderer_test ${CMAKE_CURRENT_LIST_DIR}/LightRendererTest.cpp
)
