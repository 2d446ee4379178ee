// Radix-2 decimation-in-time transform. Every value is rounded to single
// precision after each operation, in the order written here: the light
// behaviour has to be the same on the ARM players as on the machines it is
// tested on, and the golden tests compare bit patterns.
#include "analysis/FFT.h"

#include <math.h>

#include <cmath>

namespace {

// The floats nearest to the exact values.
constexpr float kTwoPi = 6.2831855f;
constexpr float kMinusTwoPi = -6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kEqualizeFactor = -0.02f;

// One butterfly: j takes i minus the rotated j, i takes i plus it.
inline void Butterfly(float& reI, float& imI, float& reJ, float& imJ, float wr, float wi) {
  const float tr = wr * reJ - wi * imJ;
  const float ti = wi * reJ + wr * imJ;
  reJ = reI - tr;
  imJ = imI - ti;
  reI = reI + tr;
  imI = imI + ti;
}

// Four floats operated on together. Where the machine has no vector unit the
// compiler splits the operations into scalar ones; the results are the same.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes Load(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void Store(float* p, Lanes v) { __builtin_memcpy(p, &v, sizeof v); }

}  // namespace

FFT::FFT() = default;

FFT::~FFT() { CleanUp(); }

void FFT::Init(int inputLength, int outputBins, int equalize, float envelopePower) {
  CleanUp();
  m_inputLength = inputLength;
  m_fftLength = 2 * outputBins;
  InitBitRevTable();
  InitCosSinTable();
  // Written so that a power that is not a number builds no window either.
  if (envelopePower > 0.0f) {
    InitEnvelopeTable(envelopePower);
  }
  if (equalize != 0) {
    InitEqualizeTable();
  }
  m_workReal = new float[m_fftLength];
  m_workImag = new float[m_fftLength];
}

void FFT::CleanUp() {
  delete[] m_envelopeTable;
  m_envelopeTable = nullptr;
  delete[] m_equalizeTable;
  m_equalizeTable = nullptr;
  delete[] m_bitRevTable;
  m_bitRevTable = nullptr;
  delete[] m_cosSinTable;
  m_cosSinTable = nullptr;
  delete[] m_stageFactors;
  m_stageFactors = nullptr;
  delete[] m_workReal;
  m_workReal = nullptr;
  delete[] m_workImag;
  m_workImag = nullptr;
}

void FFT::InitBitRevTable() {
  const int n = m_fftLength;
  m_bitRevTable = new int[n];
  for (int i = 0; i < n; ++i) {
    m_bitRevTable[i] = i;
  }
  int j = 0;
  for (int i = 0; i < n; ++i) {
    if (i < j) {
      const int swap = m_bitRevTable[i];
      m_bitRevTable[i] = m_bitRevTable[j];
      m_bitRevTable[j] = swap;
    }
    int m = n / 2;
    while (j >= m && m > 0) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
}

void FFT::InitCosSinTable() {
  const int n = m_fftLength;
  int stages = 0;
  for (int s = 2; s <= n; s *= 2) {
    ++stages;
  }
  m_cosSinTable = new float[stages][2];
  int t = 0;
  for (int s = 2; s <= n; s *= 2, ++t) {
    const float theta = kMinusTwoPi / static_cast<float>(s);
    float sine;
    float cosine;
    sincosf(theta, &sine, &cosine);
    m_cosSinTable[t][0] = cosine;
    m_cosSinTable[t][1] = sine;
  }

  // The factors the butterflies use: the recurrence of each stage, run once.
  // A transform then reads exactly the values it would have computed.
  m_stageFactors = new float[2 * (n > 0 ? n : 1)];
  float* factorReal = m_stageFactors;
  float* factorImag = m_stageFactors + n;
  t = 0;
  for (int s = 2; s <= n; s *= 2, ++t) {
    const int h = s / 2;
    const float c = m_cosSinTable[t][0];
    const float sn = m_cosSinTable[t][1];
    float wr = 1.0f;
    float wi = 0.0f;
    for (int m = 0; m < h; ++m) {
      factorReal[h - 1 + m] = wr;
      factorImag[h - 1 + m] = wi;
      const float nextWr = wr * c - wi * sn;
      const float nextWi = wr * sn + wi * c;
      wr = nextWr;
      wi = nextWi;
    }
  }
}

void FFT::InitEnvelopeTable(float power) {
  const int count = m_inputLength;
  m_envelopeTable = new float[count > 0 ? count : 1];
  const float a = (1.0f / static_cast<float>(count)) * kTwoPi;
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>(i) * a - kHalfPi;
    const float v = 0.5f + 0.5f * sinf(x);
    m_envelopeTable[i] = (power == 1.0f) ? v : powf(v, power);
  }
}

void FFT::InitEqualizeTable() {
  const int bins = m_fftLength / 2;
  m_equalizeTable = new float[bins > 0 ? bins : 1];
  const float r = 1.0f / static_cast<float>(bins);
  for (int i = 0; i < bins; ++i) {
    const float fraction = static_cast<float>(bins - i) * r;
    m_equalizeTable[i] = kEqualizeFactor * logf(fraction);
  }
}

void FFT::time_to_frequency_domain(float* in, float* out) {
  if (m_bitRevTable == nullptr || m_workReal == nullptr || m_workImag == nullptr ||
      m_cosSinTable == nullptr || m_stageFactors == nullptr) {
    return;
  }
  const int n = m_fftLength;
  float* __restrict re = m_workReal;
  float* __restrict im = m_workImag;

  const float* __restrict factorReal = m_stageFactors;
  const float* __restrict factorImag = m_stageFactors + n;
  const int* __restrict order = m_bitRevTable;
  const float* __restrict window = m_envelopeTable;
  const int count = m_inputLength;
  // The windowed sample that lands at position i: in bit-reversed order, zero
  // past the input.
  auto windowed = [&](int i) -> float {
    const int k = order[i];
    if (k < count) return (window != nullptr) ? in[k] * window[k] : in[k];
    return 0.0f;
  };

  // The butterflies of one stage are independent of each other, so walking
  // them group by group instead of factor by factor changes no result; the
  // factors come from the table, in the values the recurrence gives. The
  // reordering copy and the first two stages (one and two factors) run in
  // one pass, each value starting with an imaginary part of 0.
  int s = 2;
  if (n >= 4) {
    const float w0r = factorReal[0];
    const float w0i = factorImag[0];
    const float w1r = factorReal[1];
    const float w1i = factorImag[1];
    const float w2r = factorReal[2];
    const float w2i = factorImag[2];
    for (int g = 0; g < n; g += 4) {
      float r0 = windowed(g), r1 = windowed(g + 1), r2 = windowed(g + 2), r3 = windowed(g + 3);
      float i0 = 0.0f, i1 = 0.0f, i2 = 0.0f, i3 = 0.0f;
      Butterfly(r0, i0, r1, i1, w0r, w0i);
      Butterfly(r2, i2, r3, i3, w0r, w0i);
      Butterfly(r0, i0, r2, i2, w1r, w1i);
      Butterfly(r1, i1, r3, i3, w2r, w2i);
      re[g] = r0;
      re[g + 1] = r1;
      re[g + 2] = r2;
      re[g + 3] = r3;
      im[g] = i0;
      im[g + 1] = i1;
      im[g + 2] = i2;
      im[g + 3] = i3;
    }
    s = 8;
  } else {
    for (int i = 0; i < n; ++i) {
      re[i] = windowed(i);
      im[i] = 0.0f;
    }
    if (n == 2) {
      Butterfly(re[0], im[0], re[1], im[1], factorReal[0], factorImag[0]);
      s = 4;
    }
  }
  // From half-span 4 on, four butterflies at a time: the lanes of a vector
  // operation are rounded exactly like the scalar operations.
  for (; s <= n; s *= 2) {
    const int h = s / 2;
    const float* wrs = factorReal + (h - 1);
    const float* wis = factorImag + (h - 1);
    for (int base = 0; base < n; base += s) {
      float* reI = re + base;
      float* imI = im + base;
      float* reJ = re + base + h;
      float* imJ = im + base + h;
      for (int m = 0; m < h; m += 4) {
        const Lanes wr = Load(wrs + m);
        const Lanes wi = Load(wis + m);
        const Lanes xr = Load(reJ + m);
        const Lanes xi = Load(imJ + m);
        const Lanes yr = Load(reI + m);
        const Lanes yi = Load(imI + m);
        const Lanes tr = wr * xr - wi * xi;
        const Lanes ti = wi * xr + wr * xi;
        Store(reJ + m, yr - tr);
        Store(imJ + m, yi - ti);
        Store(reI + m, yr + tr);
        Store(imI + m, yi + ti);
      }
    }
  }

  const int bins = n / 2;
  const float* __restrict weights = m_equalizeTable;
  int i = 0;
#if defined(__SSE__)
  // The vector square root is the correctly rounded one too.
  for (; i + 4 <= bins; i += 4) {
    const Lanes r = Load(re + i);
    const Lanes q = Load(im + i);
    Lanes mag = __builtin_ia32_sqrtps(q * q + r * r);
    if (weights != nullptr) mag = Load(weights + i) * mag;
    Store(out + i, mag);
  }
#endif
  for (; i < bins; ++i) {
    const float mag = std::sqrt(im[i] * im[i] + re[i] * re[i]);
    out[i] = (weights != nullptr) ? weights[i] * mag : mag;
  }
}
