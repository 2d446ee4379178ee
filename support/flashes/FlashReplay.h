// The active light over a whole track, away from any host: the light model
// plays its start scene, then hears the music as a media centre hands it
// over (blocks of `blockFrames`, each when it starts to play, video frames
// 60 times a second between them), and every request it makes lands on the
// emulated bridge's light model when it is due, at once, as an unpaced bridge
// that keeps up would take it. What comes back is every flash as the light
// showed it.
#pragma once

#include <functional>
#include <vector>

#include "BrightnessHistory.h"

class LightModel;

// `configure` gives the model its settings (the active light is "1").
std::vector<hue::FlashLook> ReplayFlashLooks(const std::vector<float>& samples, int blockFrames,
                                             int mode,
                                             const std::function<void(LightModel&)>& configure);
