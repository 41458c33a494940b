// guidedfilter_sums_ref.cpp: scalar references of the running-window row kernels of the guided
// filters (guidedfilter_internal.h), one sample at a time.
#include <stdint.h>

#include <algorithm>

#include "src/imgproc/guidedfilter_internal.h"

namespace {

template <typename Sample>
void Accumulate(uint32_t* P, int32_t w, int32_t r, Sample sample) {
  uint32_t run = 0;
  for (int32_t k = 0; k < w + 2 * r; ++k) P[k + 1] += (run += sample(kazgf::PadColumn(k, w, r)));
}

inline uint32_t Window(const uint32_t* P, int32_t x, int32_t r) { return P[x + 2 * r + 1] - P[x]; }

}  // namespace

namespace ref {

void kazGfAccumulateRow(uint32_t* P, const uint8_t* add, const uint8_t* sub, int32_t w,
                        int32_t r) {
  Accumulate(P, w, r, [&](int32_t i) {
    return static_cast<uint32_t>(add[i]) - (sub ? static_cast<uint32_t>(sub[i]) : 0u);
  });
}

void kazGfAccumulateProductRow(uint32_t* P, const uint8_t* addA, const uint8_t* addB,
                               const uint8_t* subA, const uint8_t* subB, int32_t w, int32_t r) {
  Accumulate(P, w, r, [&](int32_t i) {
    const uint32_t in = static_cast<uint32_t>(addA[i]) * addB[i];
    return subA ? in - static_cast<uint32_t>(subA[i]) * subB[i] : in;
  });
}

void kazGfMean16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r, uint32_t m) {
  for (int32_t x = 0; x < w; ++x) out[x] = static_cast<uint16_t>((Window(P, x, r) * m + 16384u) >> 15);
}

void kazGfMeanProduct32Row(const uint32_t* P, uint32_t* out, int32_t w, int32_t r, uint32_t m) {
  const uint64_t k = uint64_t{m} * 128;
  for (int32_t x = 0; x < w; ++x) {
    const uint64_t v = (Window(P, x, r) * k + (uint64_t{1} << 21)) >> 22;
    out[x] = static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
  }
}

void kazGfMeanProduct16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r, uint32_t m) {
  for (int32_t x = 0; x < w; ++x) {
    const uint64_t v = (uint64_t{Window(P, x, r)} * m + (uint64_t{1} << 30)) >> 31;
    out[x] = static_cast<uint16_t>(std::min<uint64_t>(v, 65535));
  }
}

void kazGfSum16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r) {
  for (int32_t x = 0; x < w; ++x) {
    const int32_t d = static_cast<int32_t>(Window(P, x, r));
    out[x] = static_cast<uint16_t>(std::clamp(d, 0, 65535));
  }
}

void kazGfIntegralRow(const uint8_t* src, const uint32_t* up, uint32_t* row, int32_t n) {
  uint32_t run = 0;
  for (int32_t c = 0; c < n; ++c) row[c] = up[c] + (run += src[c]);
}

void kazGfIntegralRowProduct(const uint8_t* a, const uint8_t* b, const uint32_t* up,
                             uint32_t* row, int32_t n) {
  uint32_t run = 0;
  for (int32_t c = 0; c < n; ++c) row[c] = up[c] + (run += uint32_t{a[c]} * b[c]);
}

void kazGfIntegralRowF32(const float* src, const float* up, float* row, int32_t n) {
  float run = 0.0f;
  for (int32_t c = 0; c < n; ++c) {
    run = run + src[c];
    row[c] = up[c] + run;
  }
}

void kazGfWindowSumRow(const uint32_t* hi, const uint32_t* lo, int32_t* out, int32_t n,
                       int32_t span) {
  for (int32_t x = 0; x < n; ++x)
    out[x] = static_cast<int32_t>(hi[x + span] - lo[x + span] - hi[x] + lo[x]);
}

void kazGfWindowMeanRowF32(const float* hi, const float* lo, float* out, int32_t n, int32_t span,
                           float inv) {
  for (int32_t x = 0; x < n; ++x) out[x] = (((hi[x + span] + lo[x]) - lo[x + span]) - hi[x]) * inv;
}

}  // namespace ref
