// resize_passes_simd.cpp: vector form of the x-table resize passes, 8 or 16 columns per step; the
// rest of a row goes to the scalar reference. NEON has no byte gather: the grey passes look their
// samples up in a window of the source row (TBL over 2 or 4 registers), the others gather them into
// lanes. Lanes compute the scalar arithmetic modulo the lane width, which is exact because every
// scalar result fits its lane.
#include <algorithm>

#include "base/simd.h"
#include "src/imgproc/resize_passes.h"

namespace {

inline uint8x8_t Gather8(const uint8_t* s, const uint16_t* idx) {
  uint8_t t[8];
  for (int i = 0; i < 8; ++i) t[i] = s[idx[i]];
  return vld1_u8(t);
}

inline uint16x8_t Gather8U16(const uint16_t* s, const uint16_t* idx) {
  uint16_t t[8];
  for (int i = 0; i < 8; ++i) t[i] = s[idx[i]];
  return vld1q_u16(t);
}

inline int16x8_t Gather8S16(const int16_t* s, const uint16_t* idx) {
  int16_t t[8];
  for (int i = 0; i < 8; ++i) t[i] = s[idx[i]];
  return vld1q_s16(t);
}

// (256 - w) * l + w * r for 8 bytes, as l * 256 - l * w + r * w modulo 2^16 (exact: <= 65280).
inline uint16x8_t Lerp8(uint8x8_t l, uint8x8_t r, uint8x8_t w) {
  return vmlal_u8(vmlsl_u8(vshlq_n_u16(vmovl_u8(l), 8), l, w), r, w);
}

// Three-channel passes: columns x..x+7 gathered as 24 channel values.
template <int kBytes, bool kSwap>
inline void HResize3Block(const uint8_t* src, uint16_t* out, const uint16_t* x0,
                          const uint16_t* x1, const uint16_t* w) {
  uint8_t l[24], r[24], wt[24];
  for (int i = 0; i < 8; ++i) {
    const uint8_t* pl = src + kBytes * x0[i];
    const uint8_t* pr = src + kBytes * x1[i];
    for (int c = 0; c < 3; ++c) {
      const int k = kSwap ? 2 - c : c;
      l[3 * i + c] = pl[k];
      r[3 * i + c] = pr[k];
      wt[3 * i + c] = static_cast<uint8_t>(w[i]);
    }
  }
  for (int j = 0; j < 3; ++j) {
    vst1q_u16(out + 8 * j, Lerp8(vld1_u8(l + 8 * j), vld1_u8(r + 8 * j), vld1_u8(wt + 8 * j)));
  }
}

}  // namespace

void kazHResizeBGR(const uint8_t* src, uint16_t* out, int32_t n, const uint16_t* x0,
                   const uint16_t* x1, const uint16_t* w) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) HResize3Block<3, false>(src, out + 3 * x, x0 + x, x1 + x, w + x);
  ref::kazHResizeBGR(src, out + 3 * x, n - x, x0 + x, x1 + x, w + x);
}

void kazHResizeRGBAToBGR(const uint8_t* src, uint16_t* out, int32_t n, const uint16_t* x0,
                         const uint16_t* x1, const uint16_t* w) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) HResize3Block<4, true>(src, out + 3 * x, x0 + x, x1 + x, w + x);
  ref::kazHResizeRGBAToBGR(src, out + 3 * x, n - x, x0 + x, x1 + x, w + x);
}

void kazHResize32(const uint8_t* src, uint32_t* out, int32_t n, const uint16_t* x0,
                  const uint16_t* x1, const uint16_t* w, int32_t shift) {
  const int32x4_t sh = vdupq_n_s32(shift);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint16x8_t l = vmovl_u8(Gather8(src, x0 + x));
    const uint16x8_t r = vmovl_u8(Gather8(src, x1 + x));
    const uint16x8_t wt = vld1q_u16(w + x);
    uint32x4_t lo = vshlq_u32(vmovl_u16(vget_low_u16(l)), sh);
    uint32x4_t hi = vshlq_u32(vmovl_u16(vget_high_u16(l)), sh);
    lo = vmlal_u16(vmlsl_u16(lo, vget_low_u16(l), vget_low_u16(wt)), vget_low_u16(r),
                   vget_low_u16(wt));
    hi = vmlal_u16(vmlsl_u16(hi, vget_high_u16(l), vget_high_u16(wt)), vget_high_u16(r),
                   vget_high_u16(wt));
    vst1q_u32(out + x, lo);
    vst1q_u32(out + x + 4, hi);
  }
  ref::kazHResize32(src, out + x, n - x, x0 + x, x1 + x, w + x, shift);
}

// Columns of 16 outputs whose clamped source columns lie within a 64-byte window of the row are
// gathered with a four-register table lookup (the window never reaches past the row end); other
// blocks take the scalar reference.
void kazHResizeClamped(const uint8_t* src, int32_t srcW, uint16_t* out, int32_t n,
                       const uint16_t* x0, const uint16_t* x1, const uint16_t* w, int32_t shift) {
  const uint16x8_t last = vdupq_n_u16(static_cast<uint16_t>(srcW - 1));
  const int16x8_t sh = vdupq_n_s16(static_cast<int16_t>(shift));
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint16x8_t la = vminq_u16(vld1q_u16(x0 + x), last), lb = vminq_u16(vld1q_u16(x0 + x + 8), last);
    const uint16x8_t ra = vminq_u16(vld1q_u16(x1 + x), last), rb = vminq_u16(vld1q_u16(x1 + x + 8), last);
    const int32_t base = std::min(vminvq_u16(la), vminvq_u16(lb));
    const int32_t top = std::max(vmaxvq_u16(ra), vmaxvq_u16(rb));
    if (top - base >= 64 || base + 64 > srcW) {
      ref::kazHResizeClamped(src, srcW, out + x, 16, x0 + x, x1 + x, w + x, shift);
      continue;
    }
    const uint8_t* win = src + base;
    const uint8x16x4_t t = {{vld1q_u8(win), vld1q_u8(win + 16), vld1q_u8(win + 32), vld1q_u8(win + 48)}};
    const uint16x8_t b16 = vdupq_n_u16(static_cast<uint16_t>(base));
    const uint8x16_t l = vqtbl4q_u8(t, vcombine_u8(vmovn_u16(vsubq_u16(la, b16)), vmovn_u16(vsubq_u16(lb, b16))));
    const uint8x16_t r = vqtbl4q_u8(t, vcombine_u8(vmovn_u16(vsubq_u16(ra, b16)), vmovn_u16(vsubq_u16(rb, b16))));
    // (2^shift - w) * l + w * r as l << shift - l * w + r * w, modulo 2^16 like the scalar form.
    const uint16x8_t wa = vld1q_u16(w + x), wb = vld1q_u16(w + x + 8);
    const uint16x8_t l0 = vmovl_u8(vget_low_u8(l)), l1 = vmovl_u8(vget_high_u8(l));
    const uint16x8_t s0 = shift == 8 ? vshlq_n_u16(l0, 8) : vshlq_u16(l0, sh);
    const uint16x8_t s1 = shift == 8 ? vshlq_n_u16(l1, 8) : vshlq_u16(l1, sh);
    vst1q_u16(out + x, vmlaq_u16(vmlsq_u16(s0, l0, wa), vmovl_u8(vget_low_u8(r)), wa));
    vst1q_u16(out + x + 8, vmlaq_u16(vmlsq_u16(s1, l1, wb), vmovl_u8(vget_high_u8(r)), wb));
  }
  ref::kazHResizeClamped(src, srcW, out + x, n - x, x0 + x, x1 + x, w + x, shift);
}

int64_t kazHPlanBytes(int32_t n) {
  const int64_t blocks = (int64_t{n} + 7) / 8;
  return blocks * 16 + blocks * 2 + blocks;
}

void kazPlanHResize(kazHPlan* p, const uint16_t* x0, const uint16_t* x1, const uint16_t* w,
                    int32_t n, int32_t srcW, uint8_t* memory) {
  const int32_t blocks = (n + 7) / 8;
  // The block starts come first so that they stay 2-byte aligned in an aligned block.
  *p = {n, srcW, x0, x1, w, memory + 2 * blocks, reinterpret_cast<uint16_t*>(memory),
        memory + 18 * blocks};
  const int32_t last = srcW - 1;
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t x = 8 * b, end = std::min(n, x + 8);
    int32_t lo = last, hi = 0;
    for (int32_t i = x; i < end; ++i) {
      lo = std::min<int32_t>(lo, std::min<int32_t>(x0[i], last));
      hi = std::max<int32_t>(hi, std::min<int32_t>(x1[i], last));
    }
    int32_t kind = 0;
    if (end - x == 8) {
      if (hi - lo < 32 && lo + 32 <= srcW) {
        kind = 32;
      } else if (hi - lo < 64 && lo + 64 <= srcW) {
        kind = 64;
      }
    }
    p->kind[b] = static_cast<uint8_t>(kind);
    p->base[b] = static_cast<uint16_t>(lo);
    for (int32_t i = x; i < end; ++i) {
      p->offsets[16 * b + 2 * (i - x)] = static_cast<uint8_t>(std::min<int32_t>(x0[i], last) - lo);
      p->offsets[16 * b + 2 * (i - x) + 1] = static_cast<uint8_t>(std::min<int32_t>(x1[i], last) - lo);
    }
  }
}

namespace {

// Block b of the planned pass on one row into 8 values; false when the block takes the scalar
// pass (its columns do not fit one window).
inline bool PlannedBlock(const uint8_t* src, const kazHPlan& p, int32_t b, uint16x8_t* h) {
  const uint8_t* win = src + p.base[b];
  const uint8x16_t idx = vld1q_u8(p.offsets + 16 * b);
  uint8x16_t lr;  // left and right sample of each output: one 16-bit lane per output
  if (p.kind[b] == 32) {
    const uint8x16x2_t t = {{vld1q_u8(win), vld1q_u8(win + 16)}};
    lr = vqtbl2q_u8(t, idx);
  } else if (p.kind[b] == 64) {
    const uint8x16x4_t t = {{vld1q_u8(win), vld1q_u8(win + 16), vld1q_u8(win + 32), vld1q_u8(win + 48)}};
    lr = vqtbl4q_u8(t, idx);
  } else {
    return false;
  }
  // (256 - w) * l + w * r = (l << 8) + (r - l) * w modulo 2^16 (exact: at most 65280); the lane
  // shifted left by 8 is l << 8.
  const uint16x8_t v = vreinterpretq_u16_u8(lr);
  const uint16x8_t l = vandq_u16(v, vdupq_n_u16(0xFF)), r = vshrq_n_u16(v, 8);
  *h = vmlaq_u16(vshlq_n_u16(v, 8), vsubq_u16(r, l), vld1q_u16(p.w + 8 * b));
  return true;
}

}  // namespace

void kazHResizePlanned(const uint8_t* src, uint16_t* out, const kazHPlan& plan) {
  const kazHPlan p = plan;  // locals: the stores to out cannot alias them
  for (int32_t x = 0, b = 0; x < p.n; x += 8, ++b) {
    uint16x8_t h;
    if (PlannedBlock(src, p, b, &h)) {
      vst1q_u16(out + x, h);
    } else {
      ref::kazHResizeClamped(src, p.srcW, out + x, std::min(8, p.n - x), p.x0 + x, p.x1 + x, p.w + x, 8);
    }
  }
}

// The vertical blends in 16-bit lanes. With a = 256 qa + ra and b = 256 qb + rb (bytes q, r) and
// Q = qa (256 - wy) + qb wy, R = ra (256 - wy) + rb wy, both at most 65280:
//   (a (256 - wy) + b wy) >> 16          = (Q + (R >> 8)) >> 8
//   (a (256 - wy) + b wy + 32768) >> 16  = (Q + 128 + (R >> 8)) >> 8,
// where saturating adds stand for the clamp to 255 (exact for every 16-bit input).
namespace {

template <bool kRound>
inline uint16x8_t VBlend8(uint16x8_t va, uint16x8_t vb, uint16x8_t wa, uint16x8_t wb) {
  const uint16x8_t lo = vdupq_n_u16(0xFF);
  const uint16x8_t q = vmlaq_u16(vmulq_u16(vshrq_n_u16(va, 8), wa), vshrq_n_u16(vb, 8), wb);
  const uint16x8_t r = vmlaq_u16(vmulq_u16(vandq_u16(va, lo), wa), vandq_u16(vb, lo), wb);
  const uint16x8_t s = kRound ? vqaddq_u16(vqaddq_u16(q, vdupq_n_u16(128)), vshrq_n_u16(r, 8))
                              : vaddq_u16(q, vshrq_n_u16(r, 8));
  return vshrq_n_u16(s, 8);
}

template <bool kRound>
void VBlendRow(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, int32_t wy) {
  const uint16x8_t wb = vdupq_n_u16(static_cast<uint16_t>(wy));
  const uint16x8_t wa = vdupq_n_u16(static_cast<uint16_t>(256 - wy));
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint16x8_t lo = VBlend8<kRound>(vld1q_u16(a + x), vld1q_u16(b + x), wa, wb);
    const uint16x8_t hi = VBlend8<kRound>(vld1q_u16(a + x + 8), vld1q_u16(b + x + 8), wa, wb);
    vst1q_u8(out + x, vuzp1q_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi)));
  }
  for (; x + 8 <= n; x += 8) {
    vst1_u8(out + x, vmovn_u16(VBlend8<kRound>(vld1q_u16(a + x), vld1q_u16(b + x), wa, wb)));
  }
  if (kRound) {
    ref::kazVResizeRound(a + x, b + x, out + x, n - x, wy);
  } else {
    ref::kazVResizeTrunc(a + x, b + x, out + x, n - x, wy);
  }
}

template <bool kRound>
void HVPlanned(const uint8_t* s0, const uint8_t* s1, uint16_t* h0, uint16_t* h1, uint8_t* out,
               int32_t wy, const kazHPlan& plan) {
  const kazHPlan p = plan;
  const uint16x8_t wb = vdupq_n_u16(static_cast<uint16_t>(wy));
  const uint16x8_t wa = vdupq_n_u16(static_cast<uint16_t>(256 - wy));
  for (int32_t x = 0, b = 0; x < p.n; x += 8, ++b) {
    uint16x8_t a, c;
    if (PlannedBlock(s0, p, b, &a) && PlannedBlock(s1, p, b, &c)) {
      vst1q_u16(h0 + x, a);
      vst1q_u16(h1 + x, c);
      vst1_u8(out + x, vmovn_u16(VBlend8<kRound>(a, c, wa, wb)));
      continue;
    }
    const int32_t m = std::min(8, p.n - x);
    ref::kazHResizeClamped(s0, p.srcW, h0 + x, m, p.x0 + x, p.x1 + x, p.w + x, 8);
    ref::kazHResizeClamped(s1, p.srcW, h1 + x, m, p.x0 + x, p.x1 + x, p.w + x, 8);
    if (kRound) {
      ref::kazVResizeRound(h0 + x, h1 + x, out + x, m, wy);
    } else {
      ref::kazVResizeTrunc(h0 + x, h1 + x, out + x, m, wy);
    }
  }
}

}  // namespace

void kazHVResizePlanned(const uint8_t* s0, const uint8_t* s1, uint16_t* h0, uint16_t* h1,
                        uint8_t* out, int32_t wy, bool round, const kazHPlan& plan) {
  if (round) {
    HVPlanned<true>(s0, s1, h0, h1, out, wy, plan);
  } else {
    HVPlanned<false>(s0, s1, h0, h1, out, wy, plan);
  }
}

void kazVResizeRound(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, int32_t wy) {
  VBlendRow<true>(a, b, out, n, wy);
}

void kazVResizeTrunc(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, int32_t wy) {
  VBlendRow<false>(a, b, out, n, wy);
}

namespace {

// (a * wa + b * wb) modulo 2^32 for 4 lanes, like the scalar form. The products are formed in 64
// bits: SIMDe's 32-bit multiply runs on signed lanes, where products above 2^31 are undefined.
inline uint32x4_t Blend32(uint32x4_t a, uint32x4_t b, uint32_t wa, uint32_t wb) {
  const uint32x2_t va = vdup_n_u32(wa), vb = vdup_n_u32(wb);
  const uint64x2_t lo = vmlal_u32(vmull_u32(vget_low_u32(a), va), vget_low_u32(b), vb);
  const uint64x2_t hi = vmlal_u32(vmull_u32(vget_high_u32(a), va), vget_high_u32(b), vb);
  return vcombine_u32(vmovn_u64(lo), vmovn_u64(hi));
}

}  // namespace

void kazVResize12(const uint32_t* a, const uint32_t* b, uint8_t* out, int32_t n, int32_t wy) {
  const uint32_t wb = static_cast<uint32_t>(wy), wa = 4096 - wb;
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint32x4_t lo = Blend32(vld1q_u32(a + x), vld1q_u32(b + x), wa, wb);
    const uint32x4_t hi = Blend32(vld1q_u32(a + x + 4), vld1q_u32(b + x + 4), wa, wb);
    const uint16x8_t v =
        vcombine_u16(vmovn_u32(vshrq_n_u32(lo, 24)), vmovn_u32(vshrq_n_u32(hi, 24)));
    vst1_u8(out + x, vqmovn_u16(v));
  }
  ref::kazVResize12(a + x, b + x, out + x, n - x, wy);
}

void kazVBlend8(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n, int32_t w) {
  // a*(256-w) + b*w + 128 <= 65408 fits 16-bit lanes; vrshrn adds the 128.
  const uint16x8_t wb = vdupq_n_u16(static_cast<uint16_t>(w));
  const uint16x8_t wa = vdupq_n_u16(static_cast<uint16_t>(256 - w));
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint16x8_t s = vmlaq_u16(vmulq_u16(vmovl_u8(vld1_u8(a + x)), wa), vmovl_u8(vld1_u8(b + x)), wb);
    vst1_u8(out + x, vrshrn_n_u16(s, 8));
  }
  ref::kazVBlend8(a + x, b + x, out + x, n - x, w);
}

void kazHResizeU16(const uint16_t* src, uint32_t* out, int32_t n, const uint16_t* x0,
                   const uint16_t* x1, const uint16_t* w) {
  const uint16x8_t k256 = vdupq_n_u16(256);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint16x8_t l = Gather8U16(src, x0 + x), r = Gather8U16(src, x1 + x);
    const uint16x8_t wr = vld1q_u16(w + x), wl = vsubq_u16(k256, wr);
    vst1q_u32(out + x, vmlal_u16(vmull_u16(vget_low_u16(l), vget_low_u16(wl)), vget_low_u16(r),
                                 vget_low_u16(wr)));
    vst1q_u32(out + x + 4, vmlal_u16(vmull_u16(vget_high_u16(l), vget_high_u16(wl)),
                                     vget_high_u16(r), vget_high_u16(wr)));
  }
  ref::kazHResizeU16(src, out + x, n - x, x0 + x, x1 + x, w + x);
}

void kazHResizeS16(const int16_t* src, int32_t* out, int32_t n, const uint16_t* x0,
                   const uint16_t* x1, const uint16_t* w) {
  const int16x8_t k256 = vdupq_n_s16(256);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const int16x8_t l = Gather8S16(src, x0 + x), r = Gather8S16(src, x1 + x);
    const int16x8_t wr = vreinterpretq_s16_u16(vld1q_u16(w + x)), wl = vsubq_s16(k256, wr);
    vst1q_s32(out + x, vmlal_s16(vmull_s16(vget_low_s16(l), vget_low_s16(wl)), vget_low_s16(r),
                                 vget_low_s16(wr)));
    vst1q_s32(out + x + 4, vmlal_s16(vmull_s16(vget_high_s16(l), vget_high_s16(wl)),
                                     vget_high_s16(r), vget_high_s16(wr)));
  }
  ref::kazHResizeS16(src, out + x, n - x, x0 + x, x1 + x, w + x);
}

void kazVResizeU16(const uint32_t* a, const uint32_t* b, uint16_t* out, int32_t n, int32_t wy) {
  const uint32_t wb = static_cast<uint32_t>(wy), wa = 256 - wb;
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint32x4_t lo = Blend32(vld1q_u32(a + x), vld1q_u32(b + x), wa, wb);
    const uint32x4_t hi = Blend32(vld1q_u32(a + x + 4), vld1q_u32(b + x + 4), wa, wb);
    vst1q_u16(out + x, vcombine_u16(vshrn_n_u32(lo, 16), vshrn_n_u32(hi, 16)));
  }
  ref::kazVResizeU16(a + x, b + x, out + x, n - x, wy);
}

void kazVResizeS16(const int32_t* a, const int32_t* b, int16_t* out, int32_t n, int32_t wy) {
  const int32_t wa = 256 - wy;
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const int32x4_t lo = vmlaq_n_s32(vmulq_n_s32(vld1q_s32(a + x), wa), vld1q_s32(b + x), wy);
    const int32x4_t hi =
        vmlaq_n_s32(vmulq_n_s32(vld1q_s32(a + x + 4), wa), vld1q_s32(b + x + 4), wy);
    vst1q_s16(out + x, vcombine_s16(vshrn_n_s32(lo, 16), vshrn_n_s32(hi, 16)));
  }
  ref::kazVResizeS16(a + x, b + x, out + x, n - x, wy);
}
