// What one PUT to /lights/<id>/state asks of a light, and its body.
#pragma once

#include <string>

struct LightState {
  int bri = 0;
  int sat = 0;  // 0 or less leaves "sat" out of the body
  int hue = 0;
  int transitionTime = 0;  // tenths of a second
  bool on = false;
  bool off = false;
  // How the colour is given. The scenes and effects give a hue (with "sat"
  // when above 0); a prior state gives back the light's own mode, "sat" 0
  // included. A light that takes no hue and saturation gets "bri" alone.
  enum class Colour { Hue, HueAndSat, Ct, Xy, BrightnessOnly };
  Colour colour = Colour::Hue;
  int ct = 0;  // mired
  double x = 0.0, y = 0.0;
};

// The JSON body: a switch alone, or the brightness, the colour in its mode
// and the transition. A light that takes no hue and saturation (a dimmable or
// a colour temperature light) would refuse them; it still follows the
// brightness.
std::string LightStateBody(const LightState& state, bool takesHueAndSat);
