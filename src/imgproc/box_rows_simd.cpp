// box_rows_simd.cpp: NEON row kernels of the second box blur, the window counts and the
// mirrored-edge means (box_rows.h). Running sums take 8 (16-bit, counts) or 4 (32-bit, float)
// columns per step with an in-register prefix scan and a carried total; outputs take 8 columns
// per step; every loop ends in a scalar tail that gives the same values.
#include <stdint.h>

#include <algorithm>

#include "base/simd.h"
#include "src/imgproc/box_rows.h"

namespace {

// Inclusive prefix sums of four lanes (modulo 2^32).
inline uint32x4_t Scan4(uint32x4_t v) {
  const uint32x4_t zero = vdupq_n_u32(0);
  v = vaddq_u32(v, vextq_u32(zero, v, 3));
  return vaddq_u32(v, vextq_u32(zero, v, 2));
}

// Adds carry + prefix to four entries; answers the carry of the next group in every lane.
inline uint32x4_t AddGroup(uint32_t* q, uint32x4_t d, uint32x4_t carry) {
  const uint32x4_t v = vaddq_u32(Scan4(d), carry);
  vst1q_u32(q, vaddq_u32(vld1q_u32(q), v));
  return vdupq_laneq_u32(v, 3);
}

inline uint32x4_t WidenLo(uint16x8_t v) { return vmovl_u16(vget_low_u16(v)); }
inline uint32x4_t WidenHi(uint16x8_t v) { return vmovl_u16(vget_high_u16(v)); }
inline uint32x4_t WidenLo(int16x8_t v) {
  return vreinterpretq_u32_s32(vmovl_s16(vget_low_s16(v)));
}
inline uint32x4_t WidenHi(int16x8_t v) {
  return vreinterpretq_u32_s32(vmovl_s16(vget_high_s16(v)));
}
inline uint16x8_t Load8(const uint16_t* p) { return vld1q_u16(p); }
inline int16x8_t Load8(const int16_t* p) { return vld1q_s16(p); }

// Sample i of a 16-bit or 32-bit row as a modular 32-bit value (signed samples sign-extend).
template <typename T>
inline uint32_t At(const T* add, const T* sub, int32_t i) {
  uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(add[i]));
  if (sub) v -= static_cast<uint32_t>(static_cast<int32_t>(sub[i]));
  return v;
}

// q[i] += carry + d(0) + ... + d(i) for the w row samples; answers the running sum at the end.
template <typename T>
uint32_t RunRow16(uint32_t* q, const T* add, const T* sub, int32_t w, uint32_t carry) {
  uint32x4_t c = vdupq_n_u32(carry);
  int32_t i = 0;
  for (; i + 8 <= w; i += 8) {
    uint32x4_t lo = WidenLo(Load8(add + i)), hi = WidenHi(Load8(add + i));
    if (sub) {
      lo = vsubq_u32(lo, WidenLo(Load8(sub + i)));
      hi = vsubq_u32(hi, WidenHi(Load8(sub + i)));
    }
    c = AddGroup(q + i, lo, c);
    c = AddGroup(q + i + 4, hi, c);
  }
  uint32_t run = vgetq_lane_u32(c, 0);
  for (; i < w; ++i) q[i] += (run += At(add, sub, i));
  return run;
}

uint32_t RunRowI32(uint32_t* q, const int32_t* add, const int32_t* sub, int32_t w,
                   uint32_t carry) {
  uint32x4_t c = vdupq_n_u32(carry);
  int32_t i = 0;
  for (; i + 4 <= w; i += 4) {
    uint32x4_t d = vreinterpretq_u32_s32(vld1q_s32(add + i));
    if (sub) d = vsubq_u32(d, vreinterpretq_u32_s32(vld1q_s32(sub + i)));
    c = AddGroup(q + i, d, c);
  }
  uint32_t run = vgetq_lane_u32(c, 0);
  for (; i < w; ++i) q[i] += (run += At(add, sub, i));
  return run;
}

// Edge-replicated 16-bit row: r copies of the first sample, the row, r copies of the last.
template <typename T>
void BoxAccumulate(uint32_t* p, const T* add, const T* sub, int32_t w, int32_t r) {
  const uint32_t first = At(add, sub, 0), last = At(add, sub, w - 1);
  uint32_t c = 0;
  for (int32_t j = 1; j <= r; ++j) p[j] += (c += first);
  c = RunRow16(p + r + 1, add, sub, w, c);
  for (int32_t k = 1; k <= r; ++k) p[r + w + k] += (c += last);
}

// Mirrored left border (columns r .. 1), the row, r copies of the last sample.
template <typename T, typename Run>
void MirrorAccumulate(uint32_t* p, const T* add, const T* sub, int32_t w, int32_t r, Run run) {
  uint32_t c = 0;
  for (int32_t j = 1; j <= r; ++j) p[j] += (c += At(add, sub, r + 1 - j));
  c = run(p + r + 1, add, sub, w, c);
  const uint32_t last = At(add, sub, w - 1);
  for (int32_t k = 1; k <= r; ++k) p[r + w + k] += (c += last);
}

// Float prefix of four lanes as the layout in box_rows.h states: d0 + 0, d1 + d0, then
// (d2 + d1) + (d0 + 0) and (d3 + d2) + (d1 + d0).
inline float32x4_t Scan4F(float32x4_t d) {
  const float32x4_t zero = vdupq_n_f32(0.0f);
  d = vaddq_f32(d, vextq_f32(zero, d, 3));
  return vaddq_f32(d, vextq_f32(zero, d, 2));
}

// Float row increments: add[x] - sub[x] (add[x] without sub), four at a time.
struct FloatRow {
  const float* add;
  const float* sub;
  float at(int32_t i) const { return sub ? add[i] - sub[i] : add[i]; }
  float32x4_t at4(int32_t i) const {
    const float32x4_t a = vld1q_f32(add + i);
    return sub ? vsubq_f32(a, vld1q_f32(sub + i)) : a;
  }
};

// Product increments: float(a[x] * b[x]) minus the leaving row's, products as uint32.
struct ProductRow {
  const uint16_t* a;
  const uint16_t* b;
  const uint16_t* sa;
  const uint16_t* sb;
  static float Prod(const uint16_t* x, const uint16_t* y, int32_t i) {
    return static_cast<float>(static_cast<uint32_t>(x[i]) * y[i]);
  }
  float at(int32_t i) const { return sa ? Prod(a, b, i) - Prod(sa, sb, i) : Prod(a, b, i); }
  // SIMDe forms 32-bit lane products in signed int, which overflows at 65535 * 65535; its
  // 64-bit widening product gives the same bits without that.
  static float32x4_t Prod4(const uint16_t* x, const uint16_t* y, int32_t i) {
#if KAZ_HAVE_NEON
    return vcvtq_f32_u32(vmull_u16(vld1_u16(x + i), vld1_u16(y + i)));
#else
    const uint32x4_t a = vmovl_u16(vld1_u16(x + i)), b = vmovl_u16(vld1_u16(y + i));
    const uint32x4_t p = vcombine_u32(vmovn_u64(vmull_u32(vget_low_u32(a), vget_low_u32(b))),
                                      vmovn_u64(vmull_u32(vget_high_u32(a), vget_high_u32(b))));
    return vcvtq_f32_u32(p);
#endif
  }
  float32x4_t at4(int32_t i) const {
    const float32x4_t v = Prod4(a, b, i);
    return sa ? vsubq_f32(v, Prod4(sa, sb, i)) : v;
  }
};

template <typename Row>
void MirrorAccumulateFloat(float* p, const Row& row, int32_t w, int32_t r) {
  float c = 0.0f;
  for (int32_t j = 1; j <= r; ++j) {
    c += row.at(r + 1 - j);
    p[j] += c;
  }
  float* q = p + r + 1;
  int32_t i = 0;
  float32x4_t cv = vdupq_n_f32(c);
  for (; i + 4 <= w; i += 4) {
    const float32x4_t v = vaddq_f32(cv, Scan4F(row.at4(i)));
    vst1q_f32(q + i, vaddq_f32(vld1q_f32(q + i), v));
    cv = vdupq_laneq_f32(v, 3);
  }
  c = vgetq_lane_f32(cv, 0);
  for (; i < w; ++i) {
    c += row.at(i);
    q[i] += c;
  }
  const float last = row.at(w - 1);
  for (int32_t k = 1; k <= r; ++k) {
    c += last;
    p[r + w + k] += c;
  }
}

// S = far - near for four entries.
inline uint32x4_t Sum4(const uint32_t* p, const uint32_t* far, int32_t x) {
  return vsubq_u32(vld1q_u32(far + x), vld1q_u32(p + x));
}

// Count or dilation value for entries x .. x + 7 as eight bytes.
inline uint16x8_t Counts8(const uint32_t* p, const uint32_t* far, int32_t x) {
  return vcombine_u16(vmovn_u32(Sum4(p, far, x)), vmovn_u32(Sum4(p, far, x + 4)));
}

// Eight increments [add == v] - [sub == v] as int16, their comparisons OR-ed in any.
inline int16x8_t CountIncrements(const uint8_t* add, const uint8_t* sub, uint8x8_t v,
                                 uint8x8_t* any) {
  const uint8x8_t ea = vceq_u8(vld1_u8(add), v);
  int16x8_t d = vreinterpretq_s16_u16(vmovl_u8(vand_u8(ea, vdup_n_u8(1))));
  uint8x8_t hit = ea;
  if (sub) {
    const uint8x8_t es = vceq_u8(vld1_u8(sub), v);
    d = vsubq_s16(d, vreinterpretq_s16_u16(vmovl_u8(vand_u8(es, vdup_n_u8(1)))));
    hit = vorr_u8(hit, es);
  }
  *any = hit;
  return d;
}

inline uint32_t CountAt(const uint8_t* add, const uint8_t* sub, int32_t i, int32_t v) {
  uint32_t d = add[i] == v ? 1u : 0u;
  if (sub) d -= sub[i] == v ? 1u : 0u;
  return d;
}

template <bool kSparse>
void CountAccumulate(uint32_t* p, const uint8_t* add, const uint8_t* sub, int32_t w, int32_t r,
                     int32_t value) {
  if (value < 0 || value > 255) return;  // no byte matches: every increment is 0
  const uint32_t first = CountAt(add, sub, 0, value), last = CountAt(add, sub, w - 1, value);
  uint32_t c = 0;
  for (int32_t j = 1; j <= r; ++j) p[j] += (c += first);
  uint32_t* q = p + r + 1;
  const uint8x8_t v = vdup_n_u8(static_cast<uint8_t>(value));
  uint32x4_t cv = vdupq_n_u32(c);
  int32_t i = 0;
  for (; i + 8 <= w; i += 8) {
    uint8x8_t any;
    const int16x8_t d = CountIncrements(add + i, sub ? sub + i : nullptr, v, &any);
    if (kSparse && vget_lane_u64(vreinterpret_u64_u8(any), 0) == 0) {
      // Neither row holds the value here: the running count stays the carry.
      if (vgetq_lane_u32(cv, 0) != 0) {
        vst1q_u32(q + i, vaddq_u32(vld1q_u32(q + i), cv));
        vst1q_u32(q + i + 4, vaddq_u32(vld1q_u32(q + i + 4), cv));
      }
      continue;
    }
    cv = AddGroup(q + i, vreinterpretq_u32_s32(vmovl_s16(vget_low_s16(d))), cv);
    cv = AddGroup(q + i + 4, vreinterpretq_u32_s32(vmovl_s16(vget_high_s16(d))), cv);
  }
  c = vgetq_lane_u32(cv, 0);
  for (; i < w; ++i) q[i] += (c += CountAt(add, sub, i, value));
  for (int32_t k = 1; k <= r; ++k) p[r + w + k] += (c += last);
}

}  // namespace

int64_t kazBoxPrefixEntries(int64_t rowLength, int32_t radius) {
  const int64_t n = rowLength + 2 * static_cast<int64_t>(radius) + 101;
  return n * 4 > INT32_MAX ? -1 : n;
}

void kazBoxAccumulateU16(uint32_t* p, const uint16_t* add, const uint16_t* sub, int32_t w,
                         int32_t r) {
  BoxAccumulate(p, add, sub, w, r);
}

void kazBoxAccumulateS16(uint32_t* p, const int16_t* add, const int16_t* sub, int32_t w,
                         int32_t r) {
  BoxAccumulate(p, add, sub, w, r);
}

// Rounding doubling high half of S * m equals (S * m + 2^30) >> 31 for 0 <= S < 2^31,
// m < 2^31. m = 2^31 (r = 0) does not fit the multiplier: the mean is the sample itself.
void kazBoxMeanRowU16(const uint32_t* p, uint16_t* out, int32_t w, int32_t r, uint32_t m) {
  const uint32_t* far = p + 2 * r + 1;
  int32_t x = 0;
  if (m == 0x80000000u) {
    for (; x + 8 <= w; x += 8) vst1q_u16(out + x, Counts8(p, far, x));
    for (; x < w; ++x) out[x] = static_cast<uint16_t>(far[x] - p[x]);
    return;
  }
  const int32x4_t mv = vdupq_n_s32(static_cast<int32_t>(m));
  for (; x + 8 <= w; x += 8) {
    const int32x4_t lo = kaz_vqrdmulhq_s32(vreinterpretq_s32_u32(Sum4(p, far, x)), mv);
    const int32x4_t hi = kaz_vqrdmulhq_s32(vreinterpretq_s32_u32(Sum4(p, far, x + 4)), mv);
    vst1q_u16(out + x, vcombine_u16(vmovn_u32(vreinterpretq_u32_s32(lo)),
                                    vmovn_u32(vreinterpretq_u32_s32(hi))));
  }
  for (; x < w; ++x) {
    const uint64_t s = far[x] - p[x];
    out[x] = static_cast<uint16_t>((s * m + (1u << 30)) >> 31);
  }
}

// The signed mean rounds |S| and puts the sign back (half away from zero).
void kazBoxMeanRowS16(const uint32_t* p, int16_t* out, int32_t w, int32_t r, uint32_t m) {
  const uint32_t* far = p + 2 * r + 1;
  int32_t x = 0;
  if (m == 0x80000000u) {
    for (; x + 8 <= w; x += 8) vst1q_s16(out + x, vreinterpretq_s16_u16(Counts8(p, far, x)));
    for (; x < w; ++x) out[x] = static_cast<int16_t>(static_cast<int32_t>(far[x] - p[x]));
    return;
  }
  const int32x4_t mv = vdupq_n_s32(static_cast<int32_t>(m));
  auto mean4 = [&](int32_t at) {
    const int32x4_t s = vreinterpretq_s32_u32(Sum4(p, far, at));
    const int32x4_t q = kaz_vqrdmulhq_s32(vabsq_s32(s), mv);
    return vbslq_s32(vcltq_s32(s, vdupq_n_s32(0)), vnegq_s32(q), q);
  };
  for (; x + 8 <= w; x += 8)
    vst1q_s16(out + x, vcombine_s16(vmovn_s32(mean4(x)), vmovn_s32(mean4(x + 4))));
  for (; x < w; ++x) {
    const int32_t s = static_cast<int32_t>(far[x] - p[x]);
    const uint64_t a = s < 0 ? 0u - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
    const int32_t q = static_cast<int32_t>((a * m + (1u << 30)) >> 31);
    out[x] = static_cast<int16_t>(s < 0 ? -q : q);
  }
}

// Column x of the three rows summed, edge columns repeated.
static inline uint32_t Column3(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                               int32_t x, int32_t w) {
  x = std::min(std::max(x, 0), w - 1);
  return static_cast<uint32_t>(up[x]) + mid[x] + down[x];
}

static inline uint8_t Mean9(uint32_t s) {
  return static_cast<uint8_t>(std::min<uint32_t>((s * 3640u + 16384u) >> 15, 255u));
}

// Eight outputs from columns x - 1 .. x + 8; the rounding high half of S * 3640 in 16 bits is
// (S * 3640 + 16384) >> 15 (S <= 2295).
void kazBox3x3Row(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out,
                  int32_t w) {
  auto vert = [&](int32_t at) {
    return vaddw_u8(vaddl_u8(vld1_u8(up + at), vld1_u8(mid + at)), vld1_u8(down + at));
  };
  out[0] = Mean9(Column3(up, mid, down, -1, w) + Column3(up, mid, down, 0, w) +
                 Column3(up, mid, down, 1, w));
  int32_t x = 1;
  for (; x + 9 <= w; x += 8) {
    const uint16x8_t s = vaddq_u16(vaddq_u16(vert(x - 1), vert(x)), vert(x + 1));
    const int16x8_t q = kaz_vqrdmulhq_n_s16(vreinterpretq_s16_u16(s), 3640);
    vst1_u8(out + x, vmovn_u16(vminq_u16(vreinterpretq_u16_s16(q), vdupq_n_u16(255))));
  }
  for (; x < w; ++x)
    out[x] = Mean9(Column3(up, mid, down, x - 1, w) + Column3(up, mid, down, x, w) +
                   Column3(up, mid, down, x + 1, w));
}

void kazBoxCountAccumulate(uint32_t* p, const uint8_t* add, const uint8_t* sub, int32_t w,
                           int32_t r, int32_t value) {
  CountAccumulate<false>(p, add, sub, w, r, value);
}

void kazBoxCountAccumulateSparse(uint32_t* p, const uint8_t* add, const uint8_t* sub, int32_t w,
                                 int32_t r, int32_t value) {
  CountAccumulate<true>(p, add, sub, w, r, value);
}

void kazBoxCountRow(const uint32_t* p, uint8_t* out, int32_t w, int32_t r) {
  const uint32_t* far = p + 2 * r + 1;
  const uint32x4_t cap = vdupq_n_u32(255);
  int32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const uint16x8_t n = vcombine_u16(vmovn_u32(vminq_u32(Sum4(p, far, x), cap)),
                                      vmovn_u32(vminq_u32(Sum4(p, far, x + 4), cap)));
    vst1_u8(out + x, vmovn_u16(n));
  }
  for (; x < w; ++x) out[x] = static_cast<uint8_t>(std::min<uint32_t>(far[x] - p[x], 255u));
}

void kazBoxDilateRow(const uint32_t* p, uint8_t* out, int32_t w, int32_t r, uint8_t value,
                     uint8_t background) {
  const uint32_t* far = p + 2 * r + 1;
  const uint32x4_t zero = vdupq_n_u32(0);
  int32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const uint16x8_t hit = vcombine_u16(vmovn_u32(vcgtq_u32(Sum4(p, far, x), zero)),
                                        vmovn_u32(vcgtq_u32(Sum4(p, far, x + 4), zero)));
    vst1_u8(out + x, vbsl_u8(vmovn_u16(hit), vdup_n_u8(value), vdup_n_u8(background)));
  }
  for (; x < w; ++x) out[x] = far[x] != p[x] ? value : background;
}

void kazMirrorAccumulateU16(uint32_t* p, const uint16_t* add, const uint16_t* sub, int32_t w,
                            int32_t r) {
  MirrorAccumulate(p, add, sub, w, r, RunRow16<uint16_t>);
}

void kazMirrorAccumulateI32(uint32_t* p, const int32_t* add, const int32_t* sub, int32_t w,
                            int32_t r) {
  MirrorAccumulate(p, add, sub, w, r, RunRowI32);
}

void kazMirrorAccumulateF32(float* p, const float* add, const float* sub, int32_t w, int32_t r) {
  MirrorAccumulateFloat(p, FloatRow{add, sub}, w, r);
}

void kazMirrorAccumulateProduct(float* p, const uint16_t* addA, const uint16_t* addB,
                                const uint16_t* subA, const uint16_t* subB, int32_t w,
                                int32_t r) {
  MirrorAccumulateFloat(p, ProductRow{addA, addB, subA, subB}, w, r);
}

void kazMirrorMeanRowF32(const float* p, float* out, int32_t w, int32_t r, float inv) {
  const float* far = p + 2 * r + 1;
  int32_t x = 0;
  for (; x + 4 <= w; x += 4)
    vst1q_f32(out + x, vmulq_n_f32(vsubq_f32(vld1q_f32(far + x), vld1q_f32(p + x)), inv));
  for (; x < w; ++x) out[x] = (far[x] - p[x]) * inv;
}

void kazMirrorMeanRowI32(const uint32_t* p, int32_t* out, int32_t w, int32_t r, float inv) {
  const uint32_t* far = p + 2 * r + 1;
  const float32x4_t half = vdupq_n_f32(0.5f);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const float32x4_t s = vcvtq_f32_s32(vreinterpretq_s32_u32(Sum4(p, far, x)));
    vst1q_s32(out + x, kaz_vcvtq_s32_f32(vaddq_f32(vmulq_n_f32(s, inv), half)));
  }
  for (; x < w; ++x) {
    const float s = static_cast<float>(static_cast<int32_t>(far[x] - p[x]));
    out[x] = kaz_fcvtzs_s32(s * inv + 0.5f);
  }
}

// The value v = k * S * 2048 + 2^21 reaches about 2^49; scaling it by 2^-22 is exact, so
// truncating v * 2^-22 to 32 bits equals the 64-bit truncation of v shifted right by 22.
void kazMirrorMeanRow16To32(const uint32_t* p, uint32_t* out, int32_t w, int32_t r, float k) {
  const uint32_t* far = p + 2 * r + 1;
  const float32x4_t round = vdupq_n_f32(2097152.0f);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const float32x4_t s = vcvtq_f32_u32(Sum4(p, far, x));
    const float32x4_t v = vaddq_f32(vmulq_n_f32(vmulq_n_f32(s, k), 2048.0f), round);
    vst1q_u32(out + x, kaz_vcvtq_u32_f32(vmulq_n_f32(v, 1.0f / 4194304.0f)));
  }
  for (; x < w; ++x) {
    const float v = static_cast<float>(far[x] - p[x]) * k * 2048.0f + 2097152.0f;
    out[x] = kaz_fcvtzu_u32(v * (1.0f / 4194304.0f));
  }
}

void kazMirrorMeanRowProduct(const float* p, float* out, int32_t w, int32_t r, float inv) {
  const float* far = p + 2 * r + 1;
  int32_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const float32x4_t s = vsubq_f32(vld1q_f32(far + x), vld1q_f32(p + x));
    vst1q_f32(out + x, vmulq_n_f32(vmulq_n_f32(s, inv), 128.0f));
  }
  for (; x < w; ++x) out[x] = (far[x] - p[x]) * inv * 128.0f;
}
