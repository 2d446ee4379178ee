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

  // The lengths and tables Init made: null before Init and after CleanUp,
  // the lengths excepted.
  int InputLength() const { return m_inputLength; }
  int FftLength() const { return m_fftLength; }
  const int* BitRevTable() const { return m_bitRevTable; }
  const float* EnvelopeTable() const { return m_envelopeTable; }
  const float* EqualizeTable() const { return m_equalizeTable; }
  const float* WorkReal() const { return m_workReal; }
  const float* WorkImag() const { return m_workImag; }
  const float (*CosSinTable() const)[2] { return m_cosSinTable; }

 private:
  void InitBitRevTable();
  void InitCosSinTable();
  void InitEnvelopeTable(float power);
  void InitEqualizeTable();

  // The rotating factor of every butterfly, as the per-stage recurrence from
  // the cosine table produces it: stage with half-span h at offsets h-1 .. 2h-2,
  // real parts in the first fftLength entries, imaginary parts in the next.
  // Built once in Init so that a transform runs no recurrence.
  float* m_stageFactors = nullptr;

  int m_inputLength = 0;
  int m_fftLength = 0;
  int* m_bitRevTable = nullptr;
  float* m_envelopeTable = nullptr;
  float* m_equalizeTable = nullptr;
  float* m_workReal = nullptr;
  float* m_workImag = nullptr;
  float (*m_cosSinTable)[2] = nullptr;
};
