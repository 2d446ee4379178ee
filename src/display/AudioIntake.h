// Audio intake: the latest block for drawing and the two analysis windows.
#pragma once

class Glowtide;

// Row 0 left, row 1 right, as the host delivered the samples. Guarded by the
// light model's lock.
extern float g_fWaveform[2][512];

// Fills g_fWaveform, the scaled samples, both spectra and runs the beat
// detection. Takes the model lock itself, and only for g_fWaveform and the
// beat detection: the transforms run before it, on fields only the audio
// thread uses. The caller must not hold the lock. Returns false, touching
// nothing, for a block without a whole frame.
bool IntakeAudioBlock(Glowtide& model, const float* samples, int length);
