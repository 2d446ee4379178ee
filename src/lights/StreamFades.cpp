#include "lights/StreamFades.h"

#include <algorithm>
#include <utility>

#include "protocol/LightScales.h"

namespace {

constexpr auto kTransitionUnit = std::chrono::milliseconds(100);

float Lerp(float from, float to, float fraction) { return from + (to - from) * fraction; }

}  // namespace

StreamFades::StreamFades(std::vector<StreamedLight> streamed, StreamColourSpace colourSpace,
                         std::chrono::milliseconds delay)
    : m_space(colourSpace), m_lightDelay(delay) {
  m_lights.resize(streamed.size());
  for (size_t i = 0; i < streamed.size(); ++i) m_lights[i].id = std::move(streamed[i]);
}

size_t StreamFades::TakeStreamed(LightCommand& data, Clock::time_point now) {
  const size_t count = data.AddressedCount();
  LightTarget target;
  target.bri = data.bri;
  target.hue = data.hue;
  target.sat = data.sat;
  target.transitionTime = data.transitionTime;
  size_t taken = 0;
  std::lock_guard<std::mutex> guard(m_mutex);
  for (size_t i = 0; i < count; ++i) {
    Light* light = Find(data.lights[i]);
    if (light == nullptr) {
      // Kept for REST, moved down over the ids taken so far.
      if (taken > 0) data.lights[i - taken].swap(data.lights[i]);
      continue;
    }
    // A light with several channels (a gradient strip's segments) shows the
    // command on every one.
    for (; light != nullptr; light = Find(data.lights[i], light)) {
      QueueCommand(light, target, now);
    }
    ++taken;
  }
  if (taken > 0) {
    // The taken ids now sit just before the untouched tail: dropped from the
    // addressed ones by moving the tail over them.
    std::rotate(data.lights.begin() + static_cast<std::ptrdiff_t>(count - taken),
                data.lights.begin() + static_cast<std::ptrdiff_t>(count), data.lights.end());
    data.lights.resize(data.lights.size() - taken);
    data.numLights = static_cast<int>(count - taken);
  }
  return taken;
}

void StreamFades::QueueCommand(Light* light, const LightTarget& target, Clock::time_point now) {
  Pending command;
  command.target = target;
  command.due = now + m_lightDelay;
  Queue(light, command);
}

size_t StreamFades::Render(Clock::time_point frameTime, StreamChannel* out, size_t capacity) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const size_t count = std::min(capacity, m_lights.size());
  for (size_t i = 0; i < count; ++i) {
    CatchUp(&m_lights[i], frameTime);
    out[i].id = m_lights[i].id.streamId;
    ShadeToStreamValues(ShadeOf(m_lights[i].fade, frameTime), m_space, out[i].values);
  }
  return count;
}

size_t StreamFades::DropPendingAfter(Clock::time_point time) {
  std::lock_guard<std::mutex> guard(m_mutex);
  size_t dropped = 0;
  for (Light& light : m_lights) {
    // Kept in their order, from the front of the ring.
    size_t kept = 0;
    for (size_t i = 0; i < light.pendingCount; ++i) {
      const Pending& command = light.pending[(light.firstPending + i) % kPendingPerLight];
      if (command.due > time) continue;
      light.pending[(light.firstPending + kept) % kPendingPerLight] = command;
      ++kept;
    }
    dropped += light.pendingCount - kept;
    light.pendingCount = kept;
  }
  return dropped;
}

StreamFades::Light* StreamFades::Find(const std::string& lightId, const Light* after) {
  auto light = m_lights.begin();
  if (after != nullptr) light += after - m_lights.data() + 1;
  for (; light != m_lights.end(); ++light) {
    if (light->id.lightId == lightId) return &*light;
  }
  return nullptr;
}

void StreamFades::Queue(Light* light, const Pending& command) {
  if (light->pendingCount == kPendingPerLight) {
    Begin(light, light->pending[light->firstPending]);
    light->firstPending = (light->firstPending + 1) % kPendingPerLight;
    --light->pendingCount;
  }
  light->pending[(light->firstPending + light->pendingCount) % kPendingPerLight] = command;
  ++light->pendingCount;
}

// A new command fades from wherever the light is at that instant, as the
// bridge does when a command interrupts a transition.
void StreamFades::Begin(Light* light, const Pending& command) {
  const LightShade now = ShadeOf(light->fade, command.due);
  Fade fade;
  fade.from = now;
  fade.from.hue = WrapHue(now.hue);
  fade.start = command.due;
  fade.to = fade.from;
  const LightTarget& target = command.target;
  fade.to.bri = static_cast<float>(target.bri);
  if (target.sat > 0) fade.to.sat = static_cast<float>(target.sat);
  // A dark light comes up in its new colour instead of sweeping into it.
  if (fade.from.bri <= 0.0f) {
    fade.from.hue = WrapHue(static_cast<float>(target.hue));
    fade.from.sat = fade.to.sat;
  }
  // The short way round the colour circle.
  float step = WrapHue(static_cast<float>(target.hue)) - fade.from.hue;
  if (step > kHueTurn / 2.0f) step -= kHueTurn;
  if (step < -kHueTurn / 2.0f) step += kHueTurn;
  fade.to.hue = fade.from.hue + step;
  fade.length = std::max(0, target.transitionTime) * kTransitionUnit;
  light->fade = fade;
}

void StreamFades::CatchUp(Light* light, Clock::time_point time) {
  while (light->pendingCount > 0 && light->pending[light->firstPending].due <= time) {
    Begin(light, light->pending[light->firstPending]);
    light->firstPending = (light->firstPending + 1) % kPendingPerLight;
    --light->pendingCount;
  }
}

LightShade StreamFades::ShadeOf(const Fade& fade, Clock::time_point time) {
  // A jump has reached its target at its own instant.
  if (fade.length <= Clock::duration::zero()) return time >= fade.start ? fade.to : fade.from;
  if (time <= fade.start) return fade.from;
  if (time >= fade.start + fade.length) return fade.to;
  const float fraction = std::chrono::duration<float>(time - fade.start).count() /
                         std::chrono::duration<float>(fade.length).count();
  LightShade shade;
  shade.bri = Lerp(fade.from.bri, fade.to.bri, fraction);
  shade.hue = Lerp(fade.from.hue, fade.to.hue, fraction);
  shade.sat = Lerp(fade.from.sat, fade.to.sat, fraction);
  return shade;
}
