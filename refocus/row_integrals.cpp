// row_integrals.cpp: row prefix sums of value x weight and of the weight, over bands of rows, for
// the disc blurs; and the eight-pixel building blocks of the same sums.
//
// The band kernels take groups of eight pixels while a whole group fits (prefix sums formed in
// registers: the weights in 16-bit lanes, the products widened to 32 bits) and the last W mod 8
// pixels one by one; both give the pixel-by-pixel sums, wrapping at 32 bits.
#include "base/simd.h"
#include "refocus/refocus_internal.h"

namespace {

// Inclusive prefix over the eight 16-bit lanes (sums up to 8 x 255 fit).
inline uint16x8_t Prefix8(uint16x8_t v) {
  const uint16x8_t z = vdupq_n_u16(0);
  v = vaddq_u16(v, vextq_u16(z, v, 7));
  v = vaddq_u16(v, vextq_u16(z, v, 6));
  return vaddq_u16(v, vextq_u16(z, v, 4));
}

// Inclusive prefix of eight 16-bit products in 32-bit lanes, plus the running total t; t becomes
// the last sum.
inline void PrefixProducts8(uint16x8_t prod, uint32_t* t, uint32_t* out) {
  const uint32x4_t z = vdupq_n_u32(0);
  uint32x4_t lo = vmovl_u16(vget_low_u16(prod));
  uint32x4_t hi = vmovl_u16(vget_high_u16(prod));
  lo = vaddq_u32(lo, vextq_u32(z, lo, 3));
  lo = vaddq_u32(lo, vextq_u32(z, lo, 2));
  hi = vaddq_u32(hi, vextq_u32(z, hi, 3));
  hi = vaddq_u32(hi, vextq_u32(z, hi, 2));
  const uint32x4_t base = vdupq_n_u32(*t);
  lo = vaddq_u32(lo, base);
  hi = vaddq_u32(hi, vdupq_n_u32(vgetq_lane_u32(lo, 3)));
  vst1q_u32(out, lo);
  vst1q_u32(out + 4, hi);
  *t = vgetq_lane_u32(hi, 3);
}

// Weight prefix of eight pixels plus the running total t; t becomes the last sum.
inline void PrefixWeights8(uint8x8_t w, uint32_t* t, uint32_t* out) {
  const uint16x8_t p = Prefix8(vmovl_u8(w));
  const uint32x4_t base = vdupq_n_u32(*t);
  const uint32x4_t lo = vaddq_u32(vmovl_u16(vget_low_u16(p)), base);
  const uint32x4_t hi = vaddq_u32(vmovl_u16(vget_high_u16(p)), base);
  vst1q_u32(out, lo);
  vst1q_u32(out + 4, hi);
  *t = vgetq_lane_u32(hi, 3);
}

inline uint32_t* RowPtr(const Mat& m, int32_t strideElems, int32_t row) {
  return reinterpret_cast<uint32_t*>(m.data) + static_cast<ptrdiff_t>(row) * strideElems;
}

// The right pad repeats the row total.
inline void FillPad(uint32_t* row, int32_t from, int32_t pad, uint32_t total) {
  for (int32_t i = 0; i < pad; ++i) row[from + i] = total;
}

}  // namespace

void BuildWeightedRowIntegrals3(const Mat& v, const Mat& s, const Mat& k, const Mat& wt,
                                int32_t y0, int32_t y1, int32_t pad) {
  const int32_t w = s.cols - 2 * pad;
  if (w < 0 || pad < 0 || v.data == nullptr || s.data == nullptr || k.data == nullptr ||
      wt.data == nullptr)
    return;
  const int32_t stride = s.step / 4;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* vr = v.data + static_cast<ptrdiff_t>(y) * v.step;
    const uint8_t* wr = wt.data + static_cast<ptrdiff_t>(y) * v.step;
    uint32_t* sr = RowPtr(s, stride, y + pad) + pad;
    uint32_t* kr = RowPtr(k, stride, y + pad) + pad;
    uint32_t sw = 0, sv = 0;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const uint8x8_t vv = vld1_u8(vr + x), ww = vld1_u8(wr + x);
      PrefixWeights8(ww, &sw, kr + x);
      PrefixProducts8(vmull_u8(vv, ww), &sv, sr + x);
    }
    for (; x < w; ++x) {
      sw += wr[x];
      sv += static_cast<uint32_t>(vr[x]) * wr[x];
      kr[x] = sw;
      sr[x] = sv;
    }
    FillPad(kr, w, pad, sw);
    FillPad(sr, w, pad, sv);
  }
}

void BuildWeightedRowIntegrals2(const Mat& p0, const Mat& p1, const Mat& s0, const Mat& s1,
                                const Mat& k, const Mat& wt, int32_t y0, int32_t y1,
                                int32_t pad) {
  const int32_t w = s0.cols - 2 * pad;
  if (w < 0 || pad < 0 || p0.data == nullptr || p1.data == nullptr || s0.data == nullptr ||
      s1.data == nullptr || k.data == nullptr || wt.data == nullptr)
    return;
  const int32_t stride = s0.step / 4;
  for (int32_t y = y0; y < y1; ++y) {
    const ptrdiff_t in = static_cast<ptrdiff_t>(y) * p0.step;
    const uint8_t* ar = p0.data + in;
    const uint8_t* br = p1.data + in;
    const uint8_t* wr = wt.data + in;
    uint32_t* s0r = RowPtr(s0, stride, y + pad) + pad;
    uint32_t* s1r = RowPtr(s1, stride, y + pad) + pad;
    uint32_t* kr = RowPtr(k, stride, y + pad) + pad;
    uint32_t sw = 0, sa = 0, sb = 0;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const uint8x8_t ww = vld1_u8(wr + x);
      PrefixWeights8(ww, &sw, kr + x);
      PrefixProducts8(vmull_u8(vld1_u8(ar + x), ww), &sa, s0r + x);
      PrefixProducts8(vmull_u8(vld1_u8(br + x), ww), &sb, s1r + x);
    }
    for (; x < w; ++x) {
      sw += wr[x];
      sa += static_cast<uint32_t>(ar[x]) * wr[x];
      sb += static_cast<uint32_t>(br[x]) * wr[x];
      kr[x] = sw;
      s0r[x] = sa;
      s1r[x] = sb;
    }
    FillPad(kr, w, pad, sw);
    FillPad(s0r, w, pad, sa);
    FillPad(s1r, w, pad, sb);
  }
}

void BuildWeightedRowIntegrals3Plane(const Mat& v, const Mat& s, const Mat& k, const Mat& wt,
                                     int32_t pad) {
  BuildWeightedRowIntegrals3(v, s, k, wt, 0, v.rows, pad);
}

void BuildWeightedRowIntegrals2Plane(const Mat& p0, const Mat& p1, const Mat& s0, const Mat& s1,
                                     const Mat& k, const Mat& wt, int32_t pad) {
  BuildWeightedRowIntegrals2(p0, p1, s0, s1, k, wt, 0, p0.rows, pad);
}

// ---- Eight-pixel building blocks ----

namespace {

inline void StoreTotal(int32_t* total, uint32_t t) { *total = static_cast<int32_t>(t); }

}  // namespace

void PrefixSum8(const uint8_t* v, int32_t* total, int32_t* out) {
  uint32_t t = static_cast<uint32_t>(*total);
  PrefixWeights8(vld1_u8(v), &t, reinterpret_cast<uint32_t*>(out));
  StoreTotal(total, t);
}

void PrefixSumProduct8(const uint8_t* a, const uint8_t* b, int32_t* total, int32_t* out) {
  uint32_t t = static_cast<uint32_t>(*total);
  PrefixProducts8(vmull_u8(vld1_u8(a), vld1_u8(b)), &t, reinterpret_cast<uint32_t*>(out));
  StoreTotal(total, t);
}

void WeightedPrefix8(const uint8_t* v, const uint8_t* w, int32_t* tw, int32_t* tv, int32_t* outW,
                     int32_t* outV) {
  PrefixSum8(w, tw, outW);
  PrefixSumProduct8(v, w, tv, outV);
}

void WeightedPrefix8x2(const uint8_t* a, const uint8_t* b, const uint8_t* w, int32_t* tw,
                       int32_t* ta, int32_t* tb, int32_t* outW, int32_t* outA, int32_t* outB) {
  PrefixSum8(w, tw, outW);
  PrefixSumProduct8(a, w, ta, outA);
  PrefixSumProduct8(b, w, tb, outB);
}

void MaskedWeightedPrefix8(const uint8_t* values, const uint8_t* test, const uint8_t* flags,
                           int32_t threshold, int32_t* tc, int32_t* ts, int32_t* outC,
                           int32_t* outS) {
  uint8_t m[8];
  for (int i = 0; i < 8; ++i) m[i] = test[i] > threshold ? flags[i] : 0;
  PrefixSum8(m, tc, outC);
  PrefixSumProduct8(values, m, ts, outS);
}
