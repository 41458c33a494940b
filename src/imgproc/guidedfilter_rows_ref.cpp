// guidedfilter_rows_ref.cpp: scalar references of the guided filters' coefficient, 4x enlargement,
// blend and apply rows of the grey, colour and 16-bit filters. Where the NEON rows make a value
// depend on its column (reciprocal estimates in whole groups of four, division in the columns left
// over), these references do the same on purpose.
#include <stdint.h>

#include <algorithm>

#include "src/imgproc/guidedfilter_internal.h"

namespace {

inline int16_t Sat16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

namespace ref {

void kazGuidedCoeffRowDivide(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP,
                             const uint32_t* mIP, int16_t* a, int16_t* b, int32_t w, float e128,
                             int32_t selfGuided) {
  for (int32_t x = 0; x < w; ++x)
    kazgf::Coeff8(mI[x], mII[x], selfGuided ? mI[x] : mP[x], selfGuided ? mII[x] : mIP[x], e128,
                  selfGuided, -1, a + x, b + x);
}

void kazGuidedCoeffRow(const uint16_t* mI, const uint32_t* mII, const uint16_t* mP,
                       const uint32_t* mIP, int16_t* a, int16_t* b, int32_t w, float e128,
                       int32_t selfGuided) {
  const int32_t grouped = w & ~3;
  for (int32_t x = 0; x < w; ++x)
    kazgf::Coeff8(mI[x], mII[x], selfGuided ? mI[x] : mP[x], selfGuided ? mII[x] : mIP[x], e128,
                  selfGuided, x < grouped ? 2 : -1, a + x, b + x);
}

void kazGuidedApplyRow(const int16_t* a, const int16_t* b, const uint8_t* guide, uint8_t* out,
                       int32_t n) {
  for (int32_t x = 0; x < n; ++x) out[x] = kazgf::Apply8(a[x], b[x], guide[x]);
}

void kazGuidedUp4HRow(const int16_t* v, int16_t* out, int32_t w) {
  static const int32_t kW[4] = {7, 5, 3, 1};
  for (int32_t x = -1; x < w; ++x) {
    const int32_t p = v[std::clamp(x, 0, w - 1)], q = v[std::clamp(x + 1, 0, w - 1)];
    for (int32_t j = 0; j < 4; ++j) out[4 * x + 2 + j] = Sat16((kW[j] * p + (8 - kW[j]) * q + 4) >> 3);
  }
}

void kazGuidedUp4VRows(int16_t* band, int32_t stride, int32_t n) {
  int16_t* r0 = band;
  int16_t* r1 = band + stride;
  int16_t* r2 = band + 2 * int64_t{stride};
  int16_t* r3 = band + 3 * int64_t{stride};
  for (int32_t c = 0; c < n; ++c) {
    const int32_t h0 = r0[c], h1 = r1[c], h2 = r2[c];
    r0[c] = Sat16((3 * h0 + 5 * h1 + 4) >> 3);
    r1[c] = Sat16((h0 + 7 * h1 + 4) >> 3);
    r2[c] = Sat16((7 * h1 + h2 + 4) >> 3);
    r3[c] = Sat16((5 * h1 + 3 * h2 + 4) >> 3);
  }
}

void kazGuidedCoeff16Row(const uint32_t* mI, const float* cII, const uint32_t* mP,
                         const float* cIP, int32_t* slope, int32_t* offset, int32_t w,
                         float eps) {
  const int32_t grouped = w & ~3;
  for (int32_t x = 0; x < w; ++x)
    kazgf::Coeff16(mI[x], cII[x], mP[x], cIP[x], eps, x < grouped ? 1 : -1, slope + x,
                   offset + x);
}

void kazGuidedApply16Row(const int32_t* a, const int32_t* b, const uint16_t* guide, uint16_t* out,
                         int32_t n) {
  for (int32_t x = 0; x < n; ++x) out[x] = kazgf::Apply16(a[x], b[x], guide[x]);
}

void kazGuidedFloatCoeffRow(const int32_t* SI, const int32_t* SII, const int32_t* Sp,
                            const int32_t* SIp, float* a, float* b, int32_t w, float c0,
                            float c1) {
  for (int32_t x = 0; x < w; ++x) kazgf::CoeffF(SI[x], SII[x], Sp[x], SIp[x], c0, c1, a + x, b + x);
}

void kazGuidedFloatApplyRow(const float* a, const float* b, const uint8_t* guide, uint8_t* out,
                            int32_t n) {
  for (int32_t x = 0; x < n; ++x) out[x] = kazgf::ApplyF(a[x], b[x], guide[x]);
}

void kazGuidedBlendRowF32(const float* t0, const float* t1, float g0, float g1, float* out,
                          int32_t n) {
  for (int32_t x = 0; x < n; ++x) out[x] = t0[x] * g0 + t1[x] * g1;
}

void kazGuidedColorCoeffRow(const int32_t* const sums[13], int16_t* a0, int16_t* a1, int16_t* a2,
                            int16_t* bq, int32_t w, float c0, float c1, float bScale) {
  for (int32_t x = 0; x < w; ++x) kazgf::CoeffColorAt(sums, x, c0, c1, bScale, a0, a1, a2, bq);
}

void kazGuidedColorApplyRow(const int16_t* a0, const int16_t* a1, const int16_t* a2,
                            const int16_t* b, const uint8_t* i0, const uint8_t* i1,
                            const uint8_t* i2, uint8_t* out, int32_t n) {
  for (int32_t x = 0; x < n; ++x)
    out[x] = kazgf::ApplyColor(a0[x], a1[x], a2[x], b[x], i0[x], i1[x], i2[x]);
}

}  // namespace ref
