// One visualisation instance: it shapes the host's audio for the session and
// draws through it, but only while it is the instance the playback follows.
#pragma once

#include <kodi/addon-instance/Visualization.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kodi20/AudioShaper.h"
#include "kodi20/DrawingWatch.h"

class WaveformShader;
class GlowtideAddon;

class GlowtideVisualization : public kodi::addon::CInstanceVisualization {
 public:
  GlowtideVisualization(const kodi::addon::IInstanceInfo& instance, GlowtideAddon& addon);
  // An instance destroyed while started counts as stopped.
  ~GlowtideVisualization() override;

  bool Start(int channels, int samplesPerSec, int bitsPerSample,
             const std::string& songName) override;
  void Stop() override;
  void AudioData(const float* audioData, size_t audioDataLength) override;
  void Render() override;

 private:
  // The entry points' bodies, behind the boundary that keeps their failures
  // from the host.
  void ShapeAndFeed(const float* audioData, size_t audioDataLength);
  void DrawFrame();
  // The watch's actions: the lights stop while the host does not draw this
  // instance, and start again when it does.
  DrawingWatch::Actions FollowTheDrawing();
  // Hands a failure's line to the playback, which goes on without its lights.
  std::function<void(const std::string&)> Lose();

  // Builds the program for the context's GL flavour on the first frame, where a
  // context is known to be current.
  WaveformShader* Shader();
  // Deletes the program and its shaders in the context current on the calling
  // thread.
  void ReleaseShader();

  GlowtideAddon& m_addon;
  // Start replaces the shaper from the GUI thread while the audio thread may
  // be shaping a block.
  std::mutex m_audioLock;
  std::unique_ptr<AudioShaper> m_shaper;
  std::unique_ptr<WaveformShader> m_shader;
  bool m_shaderFailed = false;
  // The GUI thread's: between the host's Start and Stop.
  bool m_started = false;
  DrawingWatch m_drawing;
};
