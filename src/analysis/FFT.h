// Radix-2 decimation-in-time transform of one channel's block into equalised
// magnitudes. Single precision, step for step: the golden tests compare bit
// patterns, so the order of every operation matters.
#pragma once

class FFT {
 public:
  FFT();
  ~FFT();
  FFT(const FFT&) = delete;
  FFT& operator=(const FFT&) = delete;

  void Init(int inputLength, int outputBins, int equalize, float envelopePower);
  // Reads in[0 .. inputLength-1], writes out[0 .. fftLength/2-1]; a no-op before Init.
  void time_to_frequency_domain(float* in, float* out);
  void CleanUp();

  int inputLength = 0;
  int fftLength = 0;
  int* bitRevTable = nullptr;
  float* envelopeTable = nullptr;
  float* equalizeTable = nullptr;
  float* workReal = nullptr;
  float* workImag = nullptr;
  float (*cosSinTable)[2] = nullptr;

 private:
  void InitBitRevTable();
  void InitCosSinTable();
  void InitEnvelopeTable(float power);
  void InitEqualizeTable();

  // The rotating factor of every butterfly, as the per-stage recurrence from
  // cosSinTable produces it: stage with half-span h at offsets h-1 .. 2h-2,
  // real parts in the first fftLength entries, imaginary parts in the next.
  // Built once in Init so that a transform runs no recurrence.
  float* stageFactors = nullptr;
};
