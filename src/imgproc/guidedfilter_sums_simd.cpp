// guidedfilter_sums_simd.cpp: NEON row kernels of the guided filters' running-window sums
// (guidedfilter_internal.h). The running sums take 8 row samples per step (widened to 32 bits,
// in-register prefix scan, carried total); the outputs take 4 columns per step. The mirrored
// left border and the replicated right border go one sample at a time, like every loop's tail.
#include <stdint.h>

#include <algorithm>

#include "base/simd.h"
#include "src/imgproc/guidedfilter_internal.h"

namespace {

// Inclusive prefix sums of four lanes (modulo 2^32).
inline uint32x4_t Scan4(uint32x4_t v) {
  const uint32x4_t zero = vdupq_n_u32(0);
  v = vaddq_u32(v, vextq_u32(zero, v, 3));
  return vaddq_u32(v, vextq_u32(zero, v, 2));
}

// q[0..3] += carry + prefix(d); answers the next carry in every lane.
inline uint32x4_t AddGroup(uint32_t* q, uint32x4_t d, uint32x4_t carry) {
  const uint32x4_t v = vaddq_u32(Scan4(d), carry);
  vst1q_u32(q, vaddq_u32(vld1q_u32(q), v));
  return vdupq_laneq_u32(v, 3);
}

// Increments of one row: the sample, or the product of two rows, minus the leaving row's.
struct PlainRow {
  const uint8_t* add;
  const uint8_t* sub;
  uint32_t at(int32_t i) const { return uint32_t{add[i]} - (sub ? uint32_t{sub[i]} : 0u); }
  // Eight increments as 16-bit lanes taken modulo 2^16, widened with the sign.
  int16x8_t at8(int32_t i) const {
    int16x8_t v = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(add + i)));
    if (sub) v = vsubq_s16(v, vreinterpretq_s16_u16(vmovl_u8(vld1_u8(sub + i))));
    return v;
  }
};

struct ProductRow {
  const uint8_t* a;
  const uint8_t* b;
  const uint8_t* sa;
  const uint8_t* sb;
  uint32_t at(int32_t i) const {
    const uint32_t in = uint32_t{a[i]} * b[i];
    return sa ? in - uint32_t{sa[i]} * sb[i] : in;
  }
};

// The r mirrored samples, the w row samples through run, the r copies of the last sample.
template <typename Row, typename Run>
void MirrorAccumulate(uint32_t* P, const Row& row, int32_t w, int32_t r, Run run) {
  uint32_t c = 0;
  for (int32_t j = 1; j <= r; ++j) P[j] += (c += row.at(std::min(r + 1 - j, w - 1)));
  c = run(P + r + 1, c);
  const uint32_t last = row.at(w - 1);
  for (int32_t k = 1; k <= r; ++k) P[r + w + k] += (c += last);
}

inline uint32x4_t Sum4(const uint32_t* P, int32_t x, int32_t r) {
  return vsubq_u32(vld1q_u32(P + x + 2 * r + 1), vld1q_u32(P + x));
}

inline uint32_t Window(const uint32_t* P, int32_t x, int32_t r) { return P[x + 2 * r + 1] - P[x]; }

}  // namespace

void kazGfAccumulateRow(uint32_t* P, const uint8_t* add, const uint8_t* sub, int32_t w,
                        int32_t r) {
  const PlainRow row{add, sub};
  MirrorAccumulate(P, row, w, r, [&](uint32_t* q, uint32_t carry) {
    uint32x4_t c = vdupq_n_u32(carry);
    int32_t i = 0;
    for (; i + 8 <= w; i += 8) {
      const int16x8_t d = row.at8(i);
      c = AddGroup(q + i, vreinterpretq_u32_s32(vmovl_s16(vget_low_s16(d))), c);
      c = AddGroup(q + i + 4, vreinterpretq_u32_s32(vmovl_s16(vget_high_s16(d))), c);
    }
    uint32_t run = vgetq_lane_u32(c, 0);
    for (; i < w; ++i) q[i] += (run += row.at(i));
    return run;
  });
}

void kazGfAccumulateProductRow(uint32_t* P, const uint8_t* addA, const uint8_t* addB,
                               const uint8_t* subA, const uint8_t* subB, int32_t w, int32_t r) {
  const ProductRow row{addA, addB, subA, subB};
  MirrorAccumulate(P, row, w, r, [&](uint32_t* q, uint32_t carry) {
    uint32x4_t c = vdupq_n_u32(carry);
    int32_t i = 0;
    for (; i + 8 <= w; i += 8) {
      const uint16x8_t in = vmull_u8(vld1_u8(addA + i), vld1_u8(addB + i));
      uint32x4_t lo = vmovl_u16(vget_low_u16(in)), hi = vmovl_u16(vget_high_u16(in));
      if (subA) {
        const uint16x8_t out = vmull_u8(vld1_u8(subA + i), vld1_u8(subB + i));
        lo = vsubq_u32(lo, vmovl_u16(vget_low_u16(out)));
        hi = vsubq_u32(hi, vmovl_u16(vget_high_u16(out)));
      }
      c = AddGroup(q + i, lo, c);
      c = AddGroup(q + i + 4, hi, c);
    }
    uint32_t run = vgetq_lane_u32(c, 0);
    for (; i < w; ++i) q[i] += (run += row.at(i));
    return run;
  });
}

void kazGfMean16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r, uint32_t m) {
  const uint32x4_t round = vdupq_n_u32(16384);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const uint32x4_t v = vshrq_n_u32(kazGfMulAddLo(round, Sum4(P, x, r), vdupq_n_u32(m)), 15);
    vst1_u16(out + x, vmovn_u32(v));
  }
  for (; x < w; ++x) out[x] = static_cast<uint16_t>((Window(P, x, r) * m + 16384u) >> 15);
}

void kazGfMeanProduct32Row(const uint32_t* P, uint32_t* out, int32_t w, int32_t r, uint32_t m) {
  const uint32_t k = m * 128;  // floor(2^22 / n) * 128 <= 2^29
  const uint64x2_t round = vdupq_n_u64(uint64_t{1} << 21);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const uint32x4_t d = Sum4(P, x, r);
    const uint64x2_t lo = vshrq_n_u64(vaddq_u64(vmull_n_u32(vget_low_u32(d), k), round), 22);
    const uint64x2_t hi = vshrq_n_u64(vaddq_u64(vmull_n_u32(vget_high_u32(d), k), round), 22);
    vst1q_u32(out + x, vcombine_u32(vqmovn_u64(lo), vqmovn_u64(hi)));
  }
  for (; x < w; ++x) {
    const uint64_t v = (uint64_t{Window(P, x, r)} * k + (uint64_t{1} << 21)) >> 22;
    out[x] = static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
  }
}

void kazGfMeanProduct16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r, uint32_t m) {
  const uint64x2_t round = vdupq_n_u64(uint64_t{1} << 30);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const uint32x4_t d = Sum4(P, x, r);
    const uint64x2_t lo = vshrq_n_u64(vaddq_u64(vmull_n_u32(vget_low_u32(d), m), round), 31);
    const uint64x2_t hi = vshrq_n_u64(vaddq_u64(vmull_n_u32(vget_high_u32(d), m), round), 31);
    vst1_u16(out + x, vqmovn_u32(vcombine_u32(vqmovn_u64(lo), vqmovn_u64(hi))));
  }
  for (; x < w; ++x) {
    const uint64_t v = (uint64_t{Window(P, x, r)} * m + (uint64_t{1} << 30)) >> 31;
    out[x] = static_cast<uint16_t>(std::min<uint64_t>(v, 65535));
  }
}

void kazGfSum16Row(const uint32_t* P, uint16_t* out, int32_t w, int32_t r) {
  int32_t x = 0;
  for (; x + 4 <= w; x += 4)
    vst1_u16(out + x, vqmovun_s32(vreinterpretq_s32_u32(Sum4(P, x, r))));
  for (; x < w; ++x) {
    const int32_t d = static_cast<int32_t>(Window(P, x, r));
    out[x] = static_cast<uint16_t>(std::clamp(d, 0, 65535));
  }
}

// Strip integrals: 8 samples per step, widened to 32 bits, scanned in registers and added to the
// row above with the carried total; the tail one sample at a time. The float integral keeps its
// running sum sample by sample (the order of its additions is the result) and adds the row above
// four lanes at a time.
namespace {

// row[c .. c + 7] = up + carry + prefix of the eight increments; answers the new carry.
inline uint32x4_t Integral8(uint16x8_t d, const uint32_t* up, uint32_t* row, uint32x4_t carry) {
  const uint32x4_t lo = vaddq_u32(Scan4(vmovl_u16(vget_low_u16(d))), carry);
  const uint32x4_t c1 = vdupq_laneq_u32(lo, 3);
  const uint32x4_t hi = vaddq_u32(Scan4(vmovl_u16(vget_high_u16(d))), c1);
  vst1q_u32(row, vaddq_u32(vld1q_u32(up), lo));
  vst1q_u32(row + 4, vaddq_u32(vld1q_u32(up + 4), hi));
  return vdupq_laneq_u32(hi, 3);
}

}  // namespace

void kazGfIntegralRow(const uint8_t* src, const uint32_t* up, uint32_t* row, int32_t n) {
  uint32x4_t carry = vdupq_n_u32(0);
  int32_t c = 0;
  for (; c + 8 <= n; c += 8) carry = Integral8(vmovl_u8(vld1_u8(src + c)), up + c, row + c, carry);
  uint32_t run = vgetq_lane_u32(carry, 0);
  for (; c < n; ++c) row[c] = up[c] + (run += src[c]);
}

void kazGfIntegralRowProduct(const uint8_t* a, const uint8_t* b, const uint32_t* up,
                             uint32_t* row, int32_t n) {
  uint32x4_t carry = vdupq_n_u32(0);
  int32_t c = 0;
  for (; c + 8 <= n; c += 8)
    carry = Integral8(vmull_u8(vld1_u8(a + c), vld1_u8(b + c)), up + c, row + c, carry);
  uint32_t run = vgetq_lane_u32(carry, 0);
  for (; c < n; ++c) row[c] = up[c] + (run += uint32_t{a[c]} * b[c]);
}

void kazGfIntegralRowF32(const float* src, const float* up, float* row, int32_t n) {
  float run = 0.0f;
  for (int32_t c = 0; c < n; ++c) {
    run = run + src[c];
    row[c] = run;
  }
  int32_t c = 0;
  for (; c + 4 <= n; c += 4) vst1q_f32(row + c, vaddq_f32(vld1q_f32(up + c), vld1q_f32(row + c)));
  for (; c < n; ++c) row[c] = up[c] + row[c];
}

void kazGfWindowSumRow(const uint32_t* hi, const uint32_t* lo, int32_t* out, int32_t n,
                       int32_t span) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const uint32x4_t v = vaddq_u32(vsubq_u32(vsubq_u32(vld1q_u32(hi + x + span),
                                                       vld1q_u32(lo + x + span)),
                                             vld1q_u32(hi + x)),
                                   vld1q_u32(lo + x));
    vst1q_s32(out + x, vreinterpretq_s32_u32(v));
  }
  for (; x < n; ++x) out[x] = static_cast<int32_t>(hi[x + span] - lo[x + span] - hi[x] + lo[x]);
}

void kazGfWindowMeanRowF32(const float* hi, const float* lo, float* out, int32_t n, int32_t span,
                           float inv) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const float32x4_t v = vsubq_f32(
        vsubq_f32(vaddq_f32(vld1q_f32(hi + x + span), vld1q_f32(lo + x)), vld1q_f32(lo + x + span)),
        vld1q_f32(hi + x));
    vst1q_f32(out + x, vmulq_n_f32(v, inv));
  }
  for (; x < n; ++x) out[x] = (((hi[x + span] + lo[x]) - lo[x + span]) - hi[x]) * inv;
}
