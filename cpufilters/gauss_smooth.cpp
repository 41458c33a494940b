// gauss_smooth.cpp: the Gaussian kernels (float and Q12), the vector passes (8 columns per step)
// and both smoothing drivers.
#include "cpufilters/gauss_smooth.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/simd.h"
#include "cpufilters/gauss_smooth_rows.h"
#include "cpufilters/mat.h"
#include "cpufilters/pool_batch.h"
#include "cpufilters/task_group.h"

namespace {

// 8 columns of sum q[t] x row[t .. t + 7], then min(trunc(acc x scale), 255).
inline uint8x8_t Taps8(const uint8_t* const* rowsAt, const uint16_t* q, int32_t taps, float scale) {
  uint32x4_t lo = vdupq_n_u32(0), hi = vdupq_n_u32(0);
  for (int32_t t = 0; t < taps; ++t) {
    const uint16x8_t s = vmovl_u8(vld1_u8(rowsAt[t]));
    lo = vmlal_n_u16(lo, vget_low_u16(s), q[t]);
    hi = vmlal_n_u16(hi, vget_high_u16(s), q[t]);
  }
  const uint32x4_t a = kaz_vcvtq_u32_f32(vmulq_n_f32(vcvtq_f32_u32(lo), scale));
  const uint32x4_t b = kaz_vcvtq_u32_f32(vmulq_n_f32(vcvtq_f32_u32(hi), scale));
  return vqmovn_u16(vcombine_u16(vqmovn_u32(a), vqmovn_u32(b)));
}

float ScaleOf(const uint16_t* q, int32_t taps) {
  float sum = 0.0f;
  for (int32_t t = 0; t < taps; ++t) sum += static_cast<float>(q[t]);
  return 1.0f / sum;
}

bool PlaneArgsOk(const uint8_t* src, int32_t width, int32_t height, const uint16_t* kernel,
                 int32_t taps, const uint8_t* dst) {
  return src != nullptr && dst != nullptr && kernel != nullptr && taps >= 1 && taps <= 255 &&
         width >= taps && height >= taps;
}

inline size_t Offset(int32_t width, int64_t rows) { return static_cast<size_t>(width) * rows; }

}  // namespace

int32_t MakeGaussianKernel(float** kernel, int32_t* taps, float sigma) {
  *kernel = nullptr;
  *taps = 0;
  const float count = 2.0f * ceilf(3.0f * sigma) + 1.0f;
  if (!(count >= 1.0f) || count > 2147483520.0f) return 3;
  const int32_t n = static_cast<int32_t>(count);
  float* k = static_cast<float*>(malloc(sizeof(float) * static_cast<size_t>(n)));
  if (k == nullptr) return 5;
  const int32_t h2 = n / 2;
  const double ss = static_cast<double>(sigma * sigma);
  const double norm = static_cast<double>(sigma) * 2.5066282532517663;
  double total = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(static_cast<float>(i - h2));
    const double g = exp((x * -0.5) * x / ss) / norm;
    k[i] = static_cast<float>(g);
    total += g;
  }
  for (int32_t i = 0; i < n; ++i) k[i] = static_cast<float>(static_cast<double>(k[i]) / total);
  *kernel = k;
  *taps = n;
  return 0;
}

int32_t MakeGaussianKernelQ12(double sigma, uint16_t* q, int32_t* taps) {
  float* k = nullptr;
  int32_t n = 0;
  const int32_t st = MakeGaussianKernel(&k, &n, static_cast<float>(sigma));
  if (st != 0) return st;
  if (n >= 256) {
    free(k);
    return 4;
  }
  memset(q, 0, 256 * sizeof(uint16_t));
  uint16_t s = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The Arm conversion: sigma 0 gives a NaN kernel, which quantises to 0.
    q[i] = static_cast<uint16_t>(kaz_fcvtzs_s32(k[i] * 4096.0f));
    s = static_cast<uint16_t>(s + q[i]);
  }
  free(k);
  q[n / 2] = static_cast<uint16_t>(q[n / 2] + (4096 - s));
  *taps = n;
  return 0;
}

void GaussRowsH(const uint8_t* src, int32_t width, int32_t rows, const uint16_t* kernel,
                int32_t taps, uint8_t* dst, float scale) {
  const int32_t half = taps / 2;
  const uint8_t* at[256];
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = src + Offset(width, y);
    uint8_t* o = dst + Offset(width, y);
    GaussRowEdges(s, width, kernel, taps, o);
    int32_t x = half;
    for (; x < width - half - 7; x += 8) {
      for (int32_t t = 0; t < taps; ++t) at[t] = s + x - half + t;
      vst1_u8(o + x, Taps8(at, kernel, taps, scale));
    }
    for (; x < width - half; ++x) o[x] = GaussMiddleSample(s, x, kernel, taps, scale);
  }
}

void GaussRowsVDirect(const uint8_t* src, int32_t width, int32_t rows, const uint16_t* kernel,
                      int32_t taps, uint8_t* dst, float scale) {
  const int32_t half = taps / 2;
  const uint8_t* at[256];
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* o = dst + Offset(width, r);
    int32_t x = 0;
    for (; x < width - 7; x += 8) {
      for (int32_t t = 0; t < taps; ++t)
        at[t] = src + static_cast<ptrdiff_t>(r - half + t) * width + x;
      vst1_u8(o + x, Taps8(at, kernel, taps, scale));
    }
    for (; x < width; ++x) o[x] = GaussVerticalSample(src, width, r, x, kernel, taps, scale);
  }
}

void GaussFillMargins(uint8_t* mid, int32_t width, int32_t height, int32_t half) {
  CopyPlaneRows(mid - Offset(width, half), mid, width, width, width, half);
  // Each copied row is the source of the next: every row below is the last image row.
  CopyPlaneRows(mid + Offset(width, height), mid + Offset(width, height - 1), width, width, width,
                half);
}

int32_t GaussRowsHTask(void* pass) {
  const auto* p = static_cast<const GaussPass*>(pass);
  GaussRowsH(p->src, p->width, p->rows, p->kernel, p->taps, p->dst, p->scale);
  return 0;
}

int32_t GaussRowsV(void* pass) {
  const auto* p = static_cast<const GaussPass*>(pass);
  GaussRowsVDirect(p->src, p->width, p->rows, p->kernel, p->taps, p->dst, p->scale);
  return 0;
}

int32_t KAZ_GausianSmooth_Neon_u8_KernelU16Thread(kazBaseVer_1_1_91_kazThreadPool* pool,
                                                  const uint8_t* src, int32_t width, int32_t height,
                                                  const uint16_t* kernel, int32_t taps,
                                                  uint8_t* dst) {
  if (!PlaneArgsOk(src, width, height, kernel, taps, dst)) return 3;
  const int32_t half = taps / 2;
  uint8_t* temp = static_cast<uint8_t*>(malloc(Offset(width, int64_t{taps & ~1} + height)));
  if (temp == nullptr) return 5;
  uint8_t* mid = temp + Offset(width, half);
  const float scale = ScaleOf(kernel, taps);
  int32_t status = RunPoolBatch(pool, [&](int32_t i, int32_t n) -> int32_t {
    const int32_t r0 = BatchBandStart(height, i, n), r1 = BatchBandStart(height, i + 1, n);
    GaussRowsH(src + Offset(width, r0), width, r1 - r0, kernel, taps, mid + Offset(width, r0),
               scale);
    return 0;
  });
  if (status == 0) {
    GaussFillMargins(mid, width, height, half);
    status = RunPoolBatch(pool, [&](int32_t i, int32_t n) -> int32_t {
      const int32_t r0 = BatchBandStart(height, i, n), r1 = BatchBandStart(height, i + 1, n);
      GaussRowsVDirect(mid + Offset(width, r0), width, r1 - r0, kernel, taps,
                       dst + Offset(width, r0), scale);
      return 0;
    });
  }
  free(temp);
  return status;
}

namespace {

// The top half (height / 2 rows) and the bottom half of one pass on a two-thread group.
int32_t RunHalves(const char* name, kazTaskPoolFunc task, const uint8_t* src, int32_t width,
                  int32_t height, const uint16_t* kernel, int32_t taps, uint8_t* dst, float scale) {
  const int32_t top = height / 2;
  GaussPass halves[2] = {{src, width, top, kernel, taps, dst, scale},
                         {src + Offset(width, top), width, height - top, kernel, taps,
                          dst + Offset(width, top), scale}};
  void* args[2] = {&halves[0], &halves[1]};
  return RunTaskGroup(name, 2, task, args, 2);
}

}  // namespace

int32_t GaussHorGroup(const uint8_t* src, int32_t width, int32_t height, const uint16_t* kernel,
                      int32_t taps, uint8_t* mid, float scale) {
  return RunHalves("kazBokeh_GaussHor", GaussRowsHTask, src, width, height, kernel, taps, mid,
                   scale);
}

int32_t GaussVerGroup(const uint8_t* mid, int32_t width, int32_t height, const uint16_t* kernel,
                      int32_t taps, uint8_t* dst, float scale) {
  return RunHalves("kazBokeh_GaussVer", GaussRowsV, mid, width, height, kernel, taps, dst, scale);
}

int32_t GaussianSmoothThreads(const uint8_t* src, int32_t width, int32_t height,
                              const uint16_t* kernel, int32_t taps, uint8_t* dst) {
  if (!PlaneArgsOk(src, width, height, kernel, taps, dst)) return 3;
  const int32_t half = taps / 2;
  uint8_t* temp = static_cast<uint8_t*>(malloc(Offset(width, 2 * int64_t{half} + height)));
  if (temp == nullptr) return 5;
  uint8_t* mid = temp + Offset(width, half);
  const float scale = ScaleOf(kernel, taps);
  int32_t status = GaussHorGroup(src, width, height, kernel, taps, mid, scale);
  if (status == 0) {
    GaussFillMargins(mid, width, height, half);
    status = GaussVerGroup(mid, width, height, kernel, taps, dst, scale);
  }
  free(temp);
  return status;
}

int32_t GaussianBlurSigmaPool(kazBaseVer_1_1_91_kazThreadPool* pool, const uint8_t* src,
                              int32_t width, int32_t height, uint8_t* dst, double sigma) {
  uint16_t q[256];
  int32_t taps = 0;
  const int32_t st = MakeGaussianKernelQ12(sigma, q, &taps);
  if (st != 0) return st;
  return KAZ_GausianSmooth_Neon_u8_KernelU16Thread(pool, src, width, height, q, taps, dst);
}

int32_t GaussianBlurSigma(const uint8_t* src, int32_t width, int32_t height, uint8_t* dst,
                          double sigma) {
  uint16_t q[256];
  int32_t taps = 0;
  const int32_t st = MakeGaussianKernelQ12(sigma, q, &taps);
  if (st != 0) return st;
  return GaussianSmoothThreads(src, width, height, q, taps, dst);
}
