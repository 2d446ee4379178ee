#include "kodi20/GlowtideVisualization.h"

#include <GLES2/gl2.h>

#include "display/WaveformShader.h"
#include "kodi20/FailureBoundary.h"
#include "kodi20/GlowtideAddon.h"

namespace {

// The renderer hands GL client-side arrays, which a bound buffer object would
// turn into offsets; the host's own bindings are put back after the frame.
class ClientArraysScope {
 public:
  ClientArraysScope() {
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_array);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &m_elements);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  ~ClientArraysScope() {
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(m_array));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(m_elements));
  }
  ClientArraysScope(const ClientArraysScope&) = delete;
  ClientArraysScope& operator=(const ClientArraysScope&) = delete;

 private:
  GLint m_array = 0;
  GLint m_elements = 0;
};

}  // namespace

GlowtideVisualization::GlowtideVisualization(const kodi::addon::IInstanceInfo& instance,
                                             GlowtideAddon& addon)
    : CInstanceVisualization(instance),
      m_addon(addon),
      m_drawing(DrawingWatch::kPauseLimit, FollowTheDrawing()) {}

DrawingWatch::Actions GlowtideVisualization::FollowTheDrawing() {
  DrawingWatch::Actions actions;
  // On the audio thread, which only feeds while this instance is the one
  // the playback follows.
  actions.pause = [this] {
    Contain(
        "pausing the lights",
        [this] {
          kodi::Log(ADDON_LOG_INFO,
                    "Glowtide: the visualisation is not drawn; the lights stop until it is");
          m_addon.Playback().InstanceStoppedDrawing(this);
        },
        Lose());
  };
  // On the GUI thread, which also runs Start and Stop.
  actions.resume = [this] {
    Contain(
        "resuming the lights",
        [this] {
          if (!m_started) return;
          kodi::Log(ADDON_LOG_INFO,
                    "Glowtide: the visualisation is drawn again; so are the lights");
          m_addon.Playback().InstanceStarted(this);
        },
        Lose());
  };
  return actions;
}

GlowtideVisualization::~GlowtideVisualization() {
  HostCallTimer timer(GlowtideAddon::Times(), HostCallTimes::Call::DestroyInstance);
  Contain(
      "ending the instance",
      [this] {
        if (m_started && m_addon.HasLights()) m_addon.Playback().InstanceStopped(this);
      },
      Lose());
  Contain(
      "ending the instance", [this] { ReleaseShader(); }, Lose());
}

std::function<void(const std::string&)> GlowtideVisualization::Lose() {
  return [this](const std::string& why) { m_addon.LosePlayback(why); };
}

// The host makes a new instance, and so a new program, for every window that
// shows the visualisation, all in one long-lived context: a program left behind
// would stay for as long as the host runs. The host destroys instances on the
// thread that renders them, where its context is current; without a current
// context there is nothing that could delete them, so they are left.
void GlowtideVisualization::ReleaseShader() {
  if (!m_shader) return;
  if (glGetString(GL_VERSION) == nullptr) {
    kodi::Log(ADDON_LOG_WARNING,
              "Glowtide: no GL context at the end of the instance; "
              "its shader program is left to the host");
    return;
  }
  m_shader->Release();
  m_shader.reset();
  kodi::Log(ADDON_LOG_INFO, "Glowtide: released the waveform's shader program");
}

// The host goes on drawing whatever comes of it: a start that failed is not
// the host's to handle, only the lights go without this playback.
bool GlowtideVisualization::Start(int channels, int samplesPerSec, int /*bitsPerSample*/,
                                  const std::string& /*songName*/) {
  HostCallTimer timer(GlowtideAddon::Times(), HostCallTimes::Call::Start);
  Contain(
      "Start",
      [&] {
        if (!m_addon.HasLights()) return;
        {
          std::lock_guard<std::mutex> guard(m_audioLock);
          m_shaper = std::make_unique<AudioShaper>(channels, samplesPerSec);
        }
        m_started = true;
        m_drawing.Started(std::chrono::steady_clock::now());
        // Not drawn: the lights wait for the drawing to come back.
        if (!m_drawing.Paused()) m_addon.Playback().InstanceStarted(this);
      },
      Lose());
  return true;
}

void GlowtideVisualization::Stop() {
  HostCallTimer timer(GlowtideAddon::Times(), HostCallTimes::Call::Stop);
  Contain(
      "Stop",
      [this] {
        if (!m_started) return;
        m_started = false;
        // The host stops the instance it feeds once the playback ends or is
        // stopped. A sink that drops what it has not played yet would leave
        // the effects held for it lighting up in silence; a sink that plays
        // it out (PulseAudio does) loses at most the flashes of its last
        // tenths of a second, which are hardly missed.
        const bool feeding = m_addon.Playback().IsFeeding(this);
        m_addon.Playback().InstanceStopped(this);
        if (feeding) m_addon.LightsSession().DropUnheardEffects();
      },
      Lose());
}

void GlowtideVisualization::AudioData(const float* audioData, size_t audioDataLength) {
  HostCallTimer timer(GlowtideAddon::Times(), HostCallTimes::Call::AudioData);
  Contain(
      "AudioData", [&] { ShapeAndFeed(audioData, audioDataLength); }, Lose());
}

void GlowtideVisualization::ShapeAndFeed(const float* audioData, size_t audioDataLength) {
  if (audioData == nullptr || !m_addon.HasLights() || !m_addon.Playback().IsFeeding(this)) return;
  m_drawing.Heard(std::chrono::steady_clock::now());
  if (m_drawing.Paused()) return;
  std::lock_guard<std::mutex> guard(m_audioLock);
  if (!m_shaper) return;
  const std::vector<float>& stereo = m_shaper->Shape(audioData, audioDataLength);
  if (!stereo.empty())
    m_addon.LightsSession().AudioData(stereo.data(), static_cast<int>(stereo.size()));
}

WaveformShader* GlowtideVisualization::Shader() {
  if (m_shader || m_shaderFailed) return m_shader.get();
  const GlFlavour flavour = CurrentGlFlavour();
  auto shader = std::make_unique<WaveformShader>();
  if (!shader->Build(WaveformSources(flavour))) {
    m_shaderFailed = true;
    kodi::Log(ADDON_LOG_ERROR, "Glowtide: the waveform's shader did not build for %s",
              flavour == GlFlavour::DesktopGl ? "desktop GL" : "GLES 2");
    return nullptr;
  }
  kodi::Log(ADDON_LOG_INFO, "Glowtide: drawing with the %s shaders",
            flavour == GlFlavour::DesktopGl ? "desktop GL" : "GLES 2");
  m_shader = std::move(shader);
  return m_shader.get();
}

void GlowtideVisualization::Render() {
  HostCallTimer timer(GlowtideAddon::Times(), HostCallTimes::Call::Render);
  Contain(
      "Render", [this] { DrawFrame(); }, Lose());
}

void GlowtideVisualization::DrawFrame() {
  if (!m_addon.HasLights()) return;
  m_drawing.Drew(std::chrono::steady_clock::now());
  if (!m_addon.Playback().IsFeeding(this)) return;
  WaveformShader* shader = Shader();
  ClientArraysScope arrays;
  m_addon.LightsSession().Render(shader);
}
