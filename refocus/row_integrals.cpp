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

// The running total rides in all four lanes of a vector from one group to the next, so no group
// waits on a move out to a scalar register and back.

// Inclusive prefix of eight 16-bit products in 32-bit lanes plus the running total (every lane of
// base); returns the last sum in every lane.
inline uint32x4_t PrefixProducts8(uint16x8_t prod, uint32x4_t base, uint32_t* out) {
  const uint32x4_t z = vdupq_n_u32(0);
  uint32x4_t lo = kaz_vmovl_low_u16(prod);
  uint32x4_t hi = kaz_vmovl_high_u16(prod);
  lo = vaddq_u32(lo, vextq_u32(z, lo, 3));
  lo = vaddq_u32(lo, vextq_u32(z, lo, 2));
  hi = vaddq_u32(hi, vextq_u32(z, hi, 3));
  hi = vaddq_u32(hi, vextq_u32(z, hi, 2));
  lo = vaddq_u32(lo, base);
  hi = vaddq_u32(hi, vdupq_laneq_u32(lo, 3));
  vst1q_u32(out, lo);
  vst1q_u32(out + 4, hi);
  return vdupq_laneq_u32(hi, 3);
}

// Weight prefix of eight pixels plus the running total (every lane of base); returns the last sum
// in every lane.
inline uint32x4_t PrefixWeights8(uint8x8_t w, uint32x4_t base, uint32_t* out) {
  const uint16x8_t p = Prefix8(kaz_vmovl_u8(w));
  const uint32x4_t lo = vaddq_u32(kaz_vmovl_low_u16(p), base);
  const uint32x4_t hi = vaddq_u32(kaz_vmovl_high_u16(p), base);
  vst1q_u32(out, lo);
  vst1q_u32(out + 4, hi);
  return vdupq_laneq_u32(hi, 3);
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
    uint32x4_t tw = vdupq_n_u32(0), tv = tw;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const uint8x8_t vv = vld1_u8(vr + x), ww = vld1_u8(wr + x);
      tw = PrefixWeights8(ww, tw, kr + x);
      tv = PrefixProducts8(kaz_vmull_u8(vv, ww), tv, sr + x);
    }
    uint32_t sw = vgetq_lane_u32(tw, 0), sv = vgetq_lane_u32(tv, 0);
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
    uint32x4_t tw = vdupq_n_u32(0), ta = tw, tb = tw;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const uint8x8_t ww = vld1_u8(wr + x);
      tw = PrefixWeights8(ww, tw, kr + x);
      ta = PrefixProducts8(kaz_vmull_u8(vld1_u8(ar + x), ww), ta, s0r + x);
      tb = PrefixProducts8(kaz_vmull_u8(vld1_u8(br + x), ww), tb, s1r + x);
    }
    uint32_t sw = vgetq_lane_u32(tw, 0), sa = vgetq_lane_u32(ta, 0), sb = vgetq_lane_u32(tb, 0);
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

inline uint32x4_t LoadTotal(const int32_t* total) {
  return vdupq_n_u32(static_cast<uint32_t>(*total));
}
inline void StoreTotal(int32_t* total, uint32x4_t t) {
  *total = static_cast<int32_t>(vgetq_lane_u32(t, 0));
}

}  // namespace

void PrefixSum8(const uint8_t* v, int32_t* total, int32_t* out) {
  StoreTotal(total, PrefixWeights8(vld1_u8(v), LoadTotal(total), reinterpret_cast<uint32_t*>(out)));
}

void PrefixSumProduct8(const uint8_t* a, const uint8_t* b, int32_t* total, int32_t* out) {
  StoreTotal(total, PrefixProducts8(kaz_vmull_u8(vld1_u8(a), vld1_u8(b)), LoadTotal(total),
                                    reinterpret_cast<uint32_t*>(out)));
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

namespace {

// The depth test of the masked prefix: a byte of test passes when above threshold (at least
// threshold + 1; a bound above 255 passes none). Mask gives flags where test passes, else 0.
struct DepthPass {
  explicit DepthPass(int32_t threshold) {
    const int32_t bound = threshold < 0 ? 0 : threshold + 1;
    none = bound > 255;
    limit = vdup_n_u8(static_cast<uint8_t>(none ? 255 : bound));
  }
  uint8x8_t Mask(const uint8_t* test, const uint8_t* flags) const {
    const uint8x8_t pass = none ? vdup_n_u8(0) : vcge_u8(vld1_u8(test), limit);
    return vand_u8(pass, vld1_u8(flags));
  }
  uint8x8_t limit;
  bool none;
};

}  // namespace

void MaskedWeightedPrefix8(const uint8_t* values, const uint8_t* test, const uint8_t* flags,
                           int32_t threshold, int32_t* tc, int32_t* ts, int32_t* outC,
                           int32_t* outS) {
  const uint8x8_t m = DepthPass(threshold).Mask(test, flags);
  StoreTotal(tc, PrefixWeights8(m, LoadTotal(tc), reinterpret_cast<uint32_t*>(outC)));
  StoreTotal(ts, PrefixProducts8(kaz_vmull_u8(vld1_u8(values), m), LoadTotal(ts),
                                 reinterpret_cast<uint32_t*>(outS)));
}

int32_t MaskedWeightedPrefixGroups(const uint8_t* values, const uint8_t* test,
                                   const uint8_t* flags, int32_t threshold, int32_t n,
                                   int32_t* tc, int32_t* ts, int32_t* outC, int32_t* outS) {
  const DepthPass depth(threshold);
  uint32x4_t c = LoadTotal(tc), sum = LoadTotal(ts);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint8x8_t m = depth.Mask(test + x, flags + x);
    c = PrefixWeights8(m, c, reinterpret_cast<uint32_t*>(outC + x));
    sum = PrefixProducts8(kaz_vmull_u8(vld1_u8(values + x), m), sum,
                          reinterpret_cast<uint32_t*>(outS + x));
  }
  StoreTotal(tc, c);
  StoreTotal(ts, sum);
  return x;
}
