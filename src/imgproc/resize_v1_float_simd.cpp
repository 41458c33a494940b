// resize_v1_float_simd.cpp: NEON forms of the four-byte second-generation row kernels (32-bit
// integer and float horizontal passes and blends, float 4x upscale rows, float 1/4 downscale rows).
// Every float step is a separate multiply or add in the scalar form's order (no fused forms), so
// the values equal ref's bit for bit; tails go to ref (resize_v1_rows_ref.cpp).
#include <string.h>

#include "base/simd.h"
#include "src/imgproc/resize_v1_rows.h"

namespace {

// Four 32-bit samples at table positions, gathered lane by lane.
template <typename T>
inline void Gather4(const T* src, const uint16_t* idx, T* out) {
  for (int k = 0; k < 4; ++k) out[k] = src[idx[k]];
}

}  // namespace

// Wrapping 32-bit lane arithmetic is done on unsigned lanes, where overflow is defined.
namespace {

inline uint32x4_t U(int32x4_t v) { return vreinterpretq_u32_s32(v); }
inline int32x4_t S(uint32x4_t v) { return vreinterpretq_s32_u32(v); }

// The low 32 bits of lane products. SIMDe forms 32-bit lane products in signed int, whose overflow
// is undefined; the widening product gives the same bits without it. On Arm the plain
// instruction wraps.
inline uint32x4_t MulLo(uint32x4_t a, uint32x4_t b) {
#if KAZ_HAVE_NEON
  return vmulq_u32(a, b);
#else
  return vcombine_u32(vmovn_u64(vmull_u32(vget_low_u32(a), vget_low_u32(b))),
                      vmovn_u64(vmull_u32(vget_high_u32(a), vget_high_u32(b))));
#endif
}

}  // namespace

void kazBilinearRowInt32(const int32_t* src, int32_t* out, int32_t n, const uint16_t* x0,
                         const uint16_t* x1, const int32_t* w) {
  const uint32x4_t unit = vdupq_n_u32(256);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    int32_t l[4], r[4];
    Gather4(src, x0 + i, l);
    Gather4(src, x1 + i, r);
    const uint32x4_t wr = U(vld1q_s32(w + i));
    const uint32x4_t sum =
        vaddq_u32(MulLo(U(vld1q_s32(l)), vsubq_u32(unit, wr)), MulLo(U(vld1q_s32(r)), wr));
    vst1q_s32(out + i, S(sum));
  }
  ref::kazBilinearRowInt32(src, out + i, n - i, x0 + i, x1 + i, w + i);
}

void kazLerpRowsInt32(const int32_t* a, const int32_t* b, int32_t* out, int32_t n, int32_t wy) {
  const int32x4_t hi = vdupq_n_s32((1 << 23) - 1), lo = vdupq_n_s32(-(1 << 23));
  const uint32x4_t w = vdupq_n_u32(static_cast<uint32_t>(wy)), half = vdupq_n_u32(32768);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const int32x4_t va = vld1q_s32(a + i), vb = vld1q_s32(b + i);
    // A * 256 saturated to the int32 range (the SQSHL result), built from a plain shift.
    uint32x4_t scaled = vshlq_n_u32(U(va), 8);
    scaled = vbslq_u32(vcgtq_s32(va, hi), vdupq_n_u32(0x7FFFFFFFu), scaled);
    scaled = vbslq_u32(vcltq_s32(va, lo), vdupq_n_u32(0x80000000u), scaled);
    const uint32x4_t s = vaddq_u32(vaddq_u32(scaled, MulLo(vsubq_u32(U(vb), U(va)), w)), half);
    vst1q_s32(out + i, vshrq_n_s32(S(s), 16));
  }
  ref::kazLerpRowsInt32(a + i, b + i, out + i, n - i, wy);
}

void kazBilinearRowFloat(const float* src, float* out, int32_t n, const uint16_t* x0,
                         const uint16_t* x1, const float* w) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    float l[4], r[4];
    Gather4(src, x0 + i, l);
    Gather4(src, x1 + i, r);
    const float32x4_t vl = vld1q_f32(l), vr = vld1q_f32(r);
    vst1q_f32(out + i, vaddq_f32(vl, vmulq_f32(vld1q_f32(w + i), vsubq_f32(vr, vl))));
  }
  ref::kazBilinearRowFloat(src, out + i, n - i, x0 + i, x1 + i, w + i);
}

void kazLerpRowsFloat(const float* a, const float* b, float* out, int32_t n, float w) {
  const float32x4_t wb = vdupq_n_f32(w), wa = vdupq_n_f32(1.0f - w);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4)
    vst1q_f32(out + i, vaddq_f32(vmulq_f32(wa, vld1q_f32(a + i)), vmulq_f32(wb, vld1q_f32(b + i))));
  ref::kazLerpRowsFloat(a + i, b + i, out + i, n - i, w);
}

void kazBilinearRowInt32Wide(const int32_t* src, int64_t* out, int32_t n, const uint16_t* x0,
                             const uint16_t* x1, const int32_t* w) {
  const int32x4_t unit = vdupq_n_s32(256);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    int32_t l[4], r[4];
    Gather4(src, x0 + i, l);
    Gather4(src, x1 + i, r);
    const int32x4_t vl = vld1q_s32(l), vr = vld1q_s32(r);
    const int32x4_t wr = vld1q_s32(w + i), wl = vsubq_s32(unit, wr);
    vst1q_s64(out + i, vmlal_s32(vmull_s32(vget_low_s32(vl), vget_low_s32(wl)), vget_low_s32(vr),
                                 vget_low_s32(wr)));
    vst1q_s64(out + i + 2, vmlal_s32(vmull_s32(vget_high_s32(vl), vget_high_s32(wl)),
                                     vget_high_s32(vr), vget_high_s32(wr)));
  }
  ref::kazBilinearRowInt32Wide(src, out + i, n - i, x0 + i, x1 + i, w + i);
}

// With A = 65536 Ah + Al and B = 65536 Bh + Bl (Al, Bl in 0..65535):
//   (A (256 - wy) + B wy + 32768) >> 16 = Ah (256 - wy) + Bh wy + ((Al (256 - wy) + Bl wy + 32768) >> 16)
// exactly, and the result fits 32 bits, so both parts may be formed modulo 2^32 in 32-bit lanes.
void kazLerpRowsInt64(const int64_t* a, const int64_t* b, int32_t* out, int32_t n, int32_t wy) {
  const uint32x4_t lowMask = vdupq_n_u32(0xFFFF), half = vdupq_n_u32(32768);
  const uint32x4_t wbu = vdupq_n_u32(static_cast<uint32_t>(wy));
  const uint32x4_t wau = vdupq_n_u32(static_cast<uint32_t>(256 - wy));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const int64x2_t a0 = vld1q_s64(a + i), a1 = vld1q_s64(a + i + 2);
    const int64x2_t b0 = vld1q_s64(b + i), b1 = vld1q_s64(b + i + 2);
    const int32x4_t ah = vcombine_s32(vshrn_n_s64(a0, 16), vshrn_n_s64(a1, 16));
    const int32x4_t bh = vcombine_s32(vshrn_n_s64(b0, 16), vshrn_n_s64(b1, 16));
    const uint32x4_t al =
        vandq_u32(vreinterpretq_u32_s32(vcombine_s32(vmovn_s64(a0), vmovn_s64(a1))), lowMask);
    const uint32x4_t bl =
        vandq_u32(vreinterpretq_u32_s32(vcombine_s32(vmovn_s64(b0), vmovn_s64(b1))), lowMask);
    const uint32x4_t low = vaddq_u32(vaddq_u32(MulLo(al, wau), MulLo(bl, wbu)), half);
    const uint32x4_t high = vaddq_u32(MulLo(U(ah), wau), MulLo(U(bh), wbu));
    vst1q_s32(out + i, S(vaddq_u32(high, vshrq_n_u32(low, 16))));
  }
  ref::kazLerpRowsInt64(a + i, b + i, out + i, n - i, wy);
}

namespace {

// Four destination pixels per step: taps gathered into blocks, split into channels, and
// out = S[x0] * (1 - w) + S[x1] * w per channel.
template <int kCh>
void BilinearRowF(const float* srcRow, float* out, int32_t dstW, const uint16_t* x0,
                  const uint16_t* x1, const float* w) {
  const float32x4_t one = vdupq_n_f32(1.0f);
  int32_t i = 0;
  for (; i + 4 <= dstW; i += 4) {
    float l[4 * kCh], r[4 * kCh];
    for (int k = 0; k < 4; ++k) {
      memcpy(l + kCh * k, srcRow + x0[i + k], sizeof(float) * kCh);
      memcpy(r + kCh * k, srcRow + x1[i + k], sizeof(float) * kCh);
    }
    const float32x4_t wr = vld1q_f32(w + i), wl = vsubq_f32(one, wr);
    if constexpr (kCh == 1) {
      vst1q_f32(out + i, vaddq_f32(vmulq_f32(vld1q_f32(l), wl), vmulq_f32(vld1q_f32(r), wr)));
    } else if constexpr (kCh == 2) {
      const float32x4x2_t vl = vld2q_f32(l), vr = vld2q_f32(r);
      float32x4x2_t o;
      for (int c = 0; c < 2; ++c)
        o.val[c] = vaddq_f32(vmulq_f32(vl.val[c], wl), vmulq_f32(vr.val[c], wr));
      vst2q_f32(out + 2 * i, o);
    } else if constexpr (kCh == 3) {
      const float32x4x3_t vl = vld3q_f32(l), vr = vld3q_f32(r);
      float32x4x3_t o;
      for (int c = 0; c < 3; ++c)
        o.val[c] = vaddq_f32(vmulq_f32(vl.val[c], wl), vmulq_f32(vr.val[c], wr));
      vst3q_f32(out + 3 * i, o);
    } else {
      const float32x4x4_t vl = vld4q_f32(l), vr = vld4q_f32(r);
      float32x4x4_t o;
      for (int c = 0; c < 4; ++c)
        o.val[c] = vaddq_f32(vmulq_f32(vl.val[c], wl), vmulq_f32(vr.val[c], wr));
      vst4q_f32(out + 4 * i, o);
    }
  }
  ref::kazBilinearRowF(kCh, srcRow, out + kCh * i, dstW - i, x0 + i, x1 + i, w + i);
}

}  // namespace

void kazBilinearRowF(int32_t ch, const float* srcRow, float* out, int32_t dstW,
                     const uint16_t* x0, const uint16_t* x1, const float* w) {
  switch (ch) {
    case 1: BilinearRowF<1>(srcRow, out, dstW, x0, x1, w); break;
    case 2: BilinearRowF<2>(srcRow, out, dstW, x0, x1, w); break;
    case 3: BilinearRowF<3>(srcRow, out, dstW, x0, x1, w); break;
    default: BilinearRowF<4>(srcRow, out, dstW, x0, x1, w); break;
  }
}

void kazBlendRowsF(const float* a, const float* b, float* out, int32_t n, float wy) {
  const float32x4_t wb = vdupq_n_f32(wy), wa = vdupq_n_f32(1.0f - wy);
  int32_t k = 0;
  for (; k + 4 <= n; k += 4)
    vst1q_f32(out + k, vaddq_f32(vmulq_f32(vld1q_f32(a + k), wa), vmulq_f32(vld1q_f32(b + k), wb)));
  ref::kazBlendRowsF(a + k, b + k, out + k, n - k, wy);
}

namespace {

// One source interval k makes four destination pixels (phases 0.125 .. 0.875) per channel:
// top = A[k] + t (A[k + 1] - A[k]), bottom likewise, value = top + wy (bottom - top).
template <int kCh>
void Upscale4xFRow(const float* a, const float* b, float wy, float* dst, int32_t srcW) {
  static const float kPhases[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  const float32x4_t t = vld1q_f32(kPhases), vw = vdupq_n_f32(wy);
  for (int c = 0; c < kCh; ++c) dst[c] = dst[kCh + c] = a[c] * (1.0f - wy) + b[c] * wy;
  for (int32_t k = 0; k + 1 < srcW; ++k) {
    float32x4_t o[kCh];
    for (int c = 0; c < kCh; ++c) {
      const float32x4_t ak = vdupq_n_f32(a[k * kCh + c]), ap = vdupq_n_f32(a[(k + 1) * kCh + c]);
      const float32x4_t bk = vdupq_n_f32(b[k * kCh + c]), bp = vdupq_n_f32(b[(k + 1) * kCh + c]);
      const float32x4_t top = vaddq_f32(ak, vmulq_f32(t, vsubq_f32(ap, ak)));
      const float32x4_t bottom = vaddq_f32(bk, vmulq_f32(t, vsubq_f32(bp, bk)));
      o[c] = vaddq_f32(top, vmulq_f32(vw, vsubq_f32(bottom, top)));
    }
    float* d = dst + (4 * k + 2) * kCh;
    if constexpr (kCh == 1) {
      vst1q_f32(d, o[0]);
    } else if constexpr (kCh == 2) {
      vst2q_f32(d, (float32x4x2_t{{o[0], o[1]}}));
    } else if constexpr (kCh == 3) {
      vst3q_f32(d, (float32x4x3_t{{o[0], o[1], o[2]}}));
    } else {
      vst4q_f32(d, (float32x4x4_t{{o[0], o[1], o[2], o[3]}}));
    }
  }
  // The last two columns: the partner of the last sample is itself (phases 0 and 1).
  const int32_t k = srcW - 1;
  for (int32_t j = 4 * k + 2; j < 4 * srcW; ++j)
    for (int c = 0; c < kCh; ++c) {
      const float t0 = kPhases[j - 4 * k - 2], ak = a[k * kCh + c], bk = b[k * kCh + c];
      const float top = ak + t0 * (ak - ak), bottom = bk + t0 * (bk - bk);
      dst[j * kCh + c] = top + wy * (bottom - top);
    }
}

}  // namespace

void kazUpscale4xFRow(int32_t ch, const float* a, const float* b, float wy, float* dst,
                      int32_t srcW) {
  switch (ch) {
    case 1: Upscale4xFRow<1>(a, b, wy, dst, srcW); break;
    case 2: Upscale4xFRow<2>(a, b, wy, dst, srcW); break;
    case 3: Upscale4xFRow<3>(a, b, wy, dst, srcW); break;
    default: Upscale4xFRow<4>(a, b, wy, dst, srcW); break;
  }
}

namespace {

const float kQuarter = 0.25f;

// One float: four outputs from 16 source floats per row (columns 4x + 1, 4x + 2), the columns
// gathered by two rounds of unzipping.
inline float32x4x2_t MiddleColumns(const float* row) {
  const float32x4x2_t u01 = vuzpq_f32(vld1q_f32(row), vld1q_f32(row + 4));
  const float32x4x2_t u23 = vuzpq_f32(vld1q_f32(row + 8), vld1q_f32(row + 12));
  return {{vuzpq_f32(u01.val[1], u23.val[1]).val[0], vuzpq_f32(u01.val[0], u23.val[0]).val[1]}};
}

int32_t Down4F1(const float* top, const float* bottom, float* dst, int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const float32x4x2_t t = MiddleColumns(top + 4 * x), b = MiddleColumns(bottom + 4 * x);
    const float32x4_t s = vaddq_f32(vaddq_f32(t.val[0], t.val[1]), vaddq_f32(b.val[0], b.val[1]));
    vst1q_f32(dst + x, vmulq_n_f32(s, kQuarter));
  }
  return x;
}

// Pairs: floats 8x + 2 .. 8x + 5 are pairs 4x + 1 and 4x + 2; two output pairs per step.
int32_t Down4F2(const float* top, const float* bottom, float* dst, int32_t n) {
  int32_t x = 0;
  for (; x + 2 <= n; x += 2) {
    for (int32_t xi = x; xi < x + 2; ++xi) {
      const float32x4_t t = vld1q_f32(top + 8 * xi + 2), b = vld1q_f32(bottom + 8 * xi + 2);
      const float32x2_t s = vadd_f32(vadd_f32(vget_low_f32(t), vget_high_f32(t)),
                                     vadd_f32(vget_low_f32(b), vget_high_f32(b)));
      vst1_f32(dst + 2 * xi, vmul_n_f32(s, kQuarter));
    }
  }
  return x;
}

// Three floats: two outputs from 8 source pixels per row (pixels 4x, 4x + 1 of each group).
int32_t Down4F3(const float* top, const float* bottom, float* dst, int32_t n) {
  int32_t x = 0;
  for (; x + 2 <= n; x += 2) {
    const float32x4x3_t t0 = vld3q_f32(top + 12 * x), t1 = vld3q_f32(top + 12 * x + 12);
    const float32x4x3_t b0 = vld3q_f32(bottom + 12 * x), b1 = vld3q_f32(bottom + 12 * x + 12);
    float32x2x3_t o;
    for (int c = 0; c < 3; ++c) {
      // Lanes (4x, 4x + 1, 4x + 4, 4x + 5); pairwise sums give (t_l + t_r) per output.
      const float32x4_t tv = vcombine_f32(vget_low_f32(t0.val[c]), vget_low_f32(t1.val[c]));
      const float32x4_t bv = vcombine_f32(vget_low_f32(b0.val[c]), vget_low_f32(b1.val[c]));
      const float32x4_t p = vpaddq_f32(tv, bv);
      o.val[c] = vmul_n_f32(vadd_f32(vget_low_f32(p), vget_high_f32(p)), kQuarter);
    }
    vst3_f32(dst + 3 * x, o);
  }
  return x;
}

// Four floats: one pixel is one vector; two outputs per step.
int32_t Down4F4(const float* top, const float* bottom, float* dst, int32_t n) {
  int32_t x = 0;
  for (; x + 2 <= n; x += 2) {
    for (int32_t xi = x; xi < x + 2; ++xi) {
      const float* t = top + 16 * xi;
      const float* b = bottom + 16 * xi;
      const float32x4_t s = vaddq_f32(vaddq_f32(vld1q_f32(t), vld1q_f32(t + 4)),
                                      vaddq_f32(vld1q_f32(b), vld1q_f32(b + 4)));
      vst1q_f32(dst + 4 * xi, vmulq_n_f32(s, kQuarter));
    }
  }
  return x;
}

}  // namespace

void kazDownscale4xFRow(int32_t ch, int32_t first, const float* top, const float* bottom,
                        float* dst, int32_t n) {
  int32_t x = 0;
  if (ch == 1 && first == 1) {
    x = Down4F1(top, bottom, dst, n);
  } else if (ch == 2 && first == 1) {
    x = Down4F2(top, bottom, dst, n);
  } else if (ch == 3 && first == 0) {
    x = Down4F3(top, bottom, dst, n);
  } else if (ch == 4 && first == 0) {
    x = Down4F4(top, bottom, dst, n);
  }
  const int64_t in = static_cast<int64_t>(4) * x * ch, out = static_cast<int64_t>(x) * ch;
  ref::kazDownscale4xFRow(ch, first, top + in, bottom + in, dst + out, n - x);
}
