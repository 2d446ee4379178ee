// The scales the bridge's REST interface gives a light's colour in.
#pragma once

// The largest hue: red again, one step short of the full turn.
constexpr float kHueScale = 65535.0f;
// The full turn of the colour circle.
constexpr float kHueTurn = 65536.0f;
// Brightness and saturation run from 0 to this.
constexpr int kFullLevel = 255;
