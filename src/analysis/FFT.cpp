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

}  // namespace

FFT::FFT() = default;

FFT::~FFT() { CleanUp(); }

void FFT::Init(int inputLength_, int outputBins, int equalize, float envelopePower) {
  CleanUp();
  inputLength = inputLength_;
  fftLength = 2 * outputBins;
  InitBitRevTable();
  InitCosSinTable();
  // Written so that a power that is not a number builds no window either.
  if (envelopePower > 0.0f) {
    InitEnvelopeTable(envelopePower);
  }
  if (equalize != 0) {
    InitEqualizeTable();
  }
  workReal = new float[fftLength];
  workImag = new float[fftLength];
}

void FFT::CleanUp() {
  delete[] envelopeTable;
  envelopeTable = nullptr;
  delete[] equalizeTable;
  equalizeTable = nullptr;
  delete[] bitRevTable;
  bitRevTable = nullptr;
  delete[] cosSinTable;
  cosSinTable = nullptr;
  delete[] stageFactors;
  stageFactors = nullptr;
  delete[] workReal;
  workReal = nullptr;
  delete[] workImag;
  workImag = nullptr;
}

void FFT::InitBitRevTable() {
  const int n = fftLength;
  bitRevTable = new int[n];
  for (int i = 0; i < n; ++i) {
    bitRevTable[i] = i;
  }
  int j = 0;
  for (int i = 0; i < n; ++i) {
    if (i < j) {
      const int swap = bitRevTable[i];
      bitRevTable[i] = bitRevTable[j];
      bitRevTable[j] = swap;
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
  const int n = fftLength;
  int stages = 0;
  for (int s = 2; s <= n; s *= 2) {
    ++stages;
  }
  cosSinTable = new float[stages][2];
  int t = 0;
  for (int s = 2; s <= n; s *= 2, ++t) {
    const float theta = kMinusTwoPi / static_cast<float>(s);
    float sine;
    float cosine;
    sincosf(theta, &sine, &cosine);
    cosSinTable[t][0] = cosine;
    cosSinTable[t][1] = sine;
  }

  // The factors the butterflies use: the recurrence of each stage, run once.
  // A transform then reads exactly the values it would have computed.
  stageFactors = new float[2 * (n > 0 ? n : 1)];
  float* factorReal = stageFactors;
  float* factorImag = stageFactors + n;
  t = 0;
  for (int s = 2; s <= n; s *= 2, ++t) {
    const int h = s / 2;
    const float c = cosSinTable[t][0];
    const float sn = cosSinTable[t][1];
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
  const int count = inputLength;
  envelopeTable = new float[count > 0 ? count : 1];
  const float a = (1.0f / static_cast<float>(count)) * kTwoPi;
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>(i) * a - kHalfPi;
    const float v = 0.5f + 0.5f * sinf(x);
    envelopeTable[i] = (power == 1.0f) ? v : powf(v, power);
  }
}

void FFT::InitEqualizeTable() {
  const int bins = fftLength / 2;
  equalizeTable = new float[bins > 0 ? bins : 1];
  const float r = 1.0f / static_cast<float>(bins);
  for (int i = 0; i < bins; ++i) {
    const float fraction = static_cast<float>(bins - i) * r;
    equalizeTable[i] = kEqualizeFactor * logf(fraction);
  }
}

void FFT::time_to_frequency_domain(float* in, float* out) {
  if (bitRevTable == nullptr || workReal == nullptr || workImag == nullptr ||
      cosSinTable == nullptr || stageFactors == nullptr) {
    return;
  }
  const int n = fftLength;
  float* __restrict re = workReal;
  float* __restrict im = workImag;

  // Window and zero padding during the reordering copy, in one pass.
  for (int i = 0; i < n; ++i) {
    const int k = bitRevTable[i];
    if (k < inputLength) {
      re[i] = (envelopeTable != nullptr) ? in[k] * envelopeTable[k] : in[k];
    } else {
      re[i] = 0.0f;
    }
    im[i] = 0.0f;
  }

  // The butterflies of one stage are independent of each other, so walking
  // them group by group instead of factor by factor changes no result, and
  // lets the inner loop run over consecutive memory with the factors read
  // from the table.
  const float* __restrict factorReal = stageFactors;
  const float* __restrict factorImag = stageFactors + n;
  for (int s = 2; s <= n; s *= 2) {
    const int h = s / 2;
    const float* __restrict wrs = factorReal + (h - 1);
    const float* __restrict wis = factorImag + (h - 1);
    for (int base = 0; base < n; base += s) {
      float* __restrict reI = re + base;
      float* __restrict imI = im + base;
      float* __restrict reJ = re + base + h;
      float* __restrict imJ = im + base + h;
      for (int m = 0; m < h; ++m) {
        const float wr = wrs[m];
        const float wi = wis[m];
        const float xr = reJ[m];
        const float xi = imJ[m];
        const float tr = wr * xr - wi * xi;
        const float ti = wi * xr + wr * xi;
        const float yr = reI[m];
        const float yi = imI[m];
        reJ[m] = yr - tr;
        imJ[m] = yi - ti;
        reI[m] = yr + tr;
        imI[m] = yi + ti;
      }
    }
  }

  const int bins = n / 2;
  if (equalizeTable != nullptr) {
    for (int i = 0; i < bins; ++i) {
      out[i] = equalizeTable[i] * std::sqrt(im[i] * im[i] + re[i] * re[i]);
    }
  } else {
    for (int i = 0; i < bins; ++i) {
      out[i] = std::sqrt(im[i] * im[i] + re[i] * re[i]);
    }
  }
}
