// convert_yuv420_simd.cpp: NEON row kernels of the further YUV 4:2:0 <-> packed RGB converters,
// 16 pixels per step; the rest of a row goes to the scalar reference. The float lanes repeat the
// reference's single-precision steps operation by operation (separate multiplies and adds, no
// fused forms), so each lane gives the reference's byte for the vector block.
#include "base/simd.h"
#include "src/imgproc/convert_yuv420_rows.h"

namespace {

// Four float vectors of 16 bytes, lanes 0-3, 4-7, 8-11, 12-15.
struct Float16 {
  float32x4_t q[4];
};

inline Float16 ToFloat(uint8x16_t b) {
  const uint16x8_t lo = vmovl_u8(vget_low_u8(b)), hi = vmovl_u8(vget_high_u8(b));
  return {{vcvtq_f32_u32(vmovl_u16(vget_low_u16(lo))), vcvtq_f32_u32(vmovl_u16(vget_high_u16(lo))),
           vcvtq_f32_u32(vmovl_u16(vget_low_u16(hi))),
           vcvtq_f32_u32(vmovl_u16(vget_high_u16(hi)))}};
}

// Truncates toward zero, then saturates to 0..255 (the lanes never leave int16).
inline uint8x8_t TruncNarrow(float32x4_t a, float32x4_t b) {
  return vqmovn_u16(vcombine_u16(vqmovun_s32(vcvtq_s32_f32(a)), vqmovun_s32(vcvtq_s32_f32(b))));
}
inline uint8x16_t TruncNarrow16(const float32x4_t* q) {
  return vcombine_u8(TruncNarrow(q[0], q[1]), TruncNarrow(q[2], q[3]));
}

inline void StorePacked(uint8_t* out, kazPackedLayout l, uint8x16_t r, uint8x16_t g, uint8x16_t b,
                        uint8x16_t a) {
  if (l.bpp == 4) {
    // Zips rather than the structured store, which is a scalar loop where NEON is emulated.
    const uint8x16_t ga[2] = {vzip1q_u8(g, a), vzip2q_u8(g, a)};
    const uint8x16_t rb[2] = {vzip1q_u8(r, b), vzip2q_u8(r, b)};
    for (int h = 0; h < 2; ++h) {
      vst1q_u8(out + 32 * h, vzip1q_u8(rb[h], ga[h]));
      vst1q_u8(out + 32 * h + 16, vzip2q_u8(rb[h], ga[h]));
    }
  } else if (l.r == 0) {
    const uint8x16x3_t o = {{r, g, b}};
    vst3q_u8(out, o);
  } else {
    const uint8x16x3_t o = {{b, g, r}};
    vst3q_u8(out, o);
  }
}

// R, G, B of 16 packed pixels.
struct Bytes3 {
  uint8x16_t r, g, b;
};
inline Bytes3 LoadPacked(const uint8_t* p, kazPackedLayout l) {
  if (l.bpp == 4) {
    // Two rounds of unzipping split R, G, B, A without the structured load.
    const uint8x16_t q0 = vld1q_u8(p), q1 = vld1q_u8(p + 16);
    const uint8x16_t q2 = vld1q_u8(p + 32), q3 = vld1q_u8(p + 48);
    const uint8x16_t rb0 = vuzp1q_u8(q0, q1), rb1 = vuzp1q_u8(q2, q3);  // R B R B ...
    const uint8x16_t ga0 = vuzp2q_u8(q0, q1), ga1 = vuzp2q_u8(q2, q3);  // G A G A ...
    const uint8x16_t c0 = vuzp1q_u8(rb0, rb1), c2 = vuzp2q_u8(rb0, rb1);
    const uint8x16_t c1 = vuzp1q_u8(ga0, ga1);
    return {l.r == 0 ? c0 : c2, c1, l.r == 0 ? c2 : c0};
  }
  const uint8x16x3_t t = vld3q_u8(p);
  return {t.val[l.r], t.val[l.g], t.val[l.b]};
}

// The even lanes (columns 0, 2, ..., 14) of 16 int32 lanes held as four vectors.
inline void EvenLanes(const int32x4_t* q, int32x4_t* lo, int32x4_t* hi) {
  *lo = vuzp1q_s32(q[0], q[1]);
  *hi = vuzp1q_s32(q[2], q[3]);
}

inline uint8x8_t Chroma8(int32x4_t c0, int32x4_t y0, int32x4_t c1, int32x4_t y1, float k,
                         float bias) {
  const float32x4_t d0 = vcvtq_f32_s32(vsubq_s32(c0, y0));
  const float32x4_t d1 = vcvtq_f32_s32(vsubq_s32(c1, y1));
  const float32x4_t kk = vdupq_n_f32(k), k128 = vdupq_n_f32(128.0f), kb = vdupq_n_f32(bias);
  return TruncNarrow(vaddq_f32(vaddq_f32(vmulq_f32(d0, kk), k128), kb),
                     vaddq_f32(vaddq_f32(vmulq_f32(d1, kk), k128), kb));
}

}  // namespace

void kazNV21ToPackedFloatRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu,
                                 uint8_t* d0, uint8_t* d1, int32_t width, kazPackedLayout layout,
                                 uint8_t alpha, bool round) {
  const uint8x16_t a = vdupq_n_u8(alpha);
  const float32x4_t half = vdupq_n_f32(round ? 0.5f : 0.0f);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // Eight V, U pairs, each serving two columns.
    const uint16x8_t pairs = vreinterpretq_u16_u8(vld1q_u8(vu + x));
    const int16x8_t v16 =
        vsubq_s16(vreinterpretq_s16_u16(vandq_u16(pairs, vdupq_n_u16(0xFF))), vdupq_n_s16(128));
    const int16x8_t u16 = vsubq_s16(vreinterpretq_s16_u16(vshrq_n_u16(pairs, 8)), vdupq_n_s16(128));
    float32x4_t t[3][4];  // tR, tG, tB for columns 0-3, 4-7, 8-11, 12-15
    for (int h = 0; h < 2; ++h) {
      const int16x4_t vh = h == 0 ? vget_low_s16(v16) : vget_high_s16(v16);
      const int16x4_t uh = h == 0 ? vget_low_s16(u16) : vget_high_s16(u16);
      const float32x4_t v = vcvtq_f32_s32(vmovl_s16(vh));
      const float32x4_t u = vcvtq_f32_s32(vmovl_s16(uh));
      const float32x4_t tr = vmulq_n_f32(v, 1.402f);
      const float32x4_t tb = vmulq_n_f32(u, 1.772f);
      const float32x4_t tg = vaddq_f32(vmulq_n_f32(v, 0.71414f), vmulq_n_f32(u, 0.34414f));
      const float32x4_t per[3] = {tr, tg, tb};
      for (int c = 0; c < 3; ++c) {
        t[c][2 * h] = vzip1q_f32(per[c], per[c]);
        t[c][2 * h + 1] = vzip2q_f32(per[c], per[c]);
      }
    }
    const uint8_t* rows[2] = {y0, y1};
    uint8_t* outs[2] = {d0, d1};
    for (int r = 0; r < 2; ++r) {
      const Float16 Y = ToFloat(vld1q_u8(rows[r] + x));
      float32x4_t cr[4], cg[4], cb[4];
      for (int i = 0; i < 4; ++i) {
        cr[i] = vaddq_f32(vaddq_f32(Y.q[i], t[0][i]), half);
        cg[i] = vaddq_f32(vsubq_f32(Y.q[i], t[1][i]), half);
        cb[i] = vaddq_f32(vaddq_f32(Y.q[i], t[2][i]), half);
      }
      StorePacked(outs[r] + layout.bpp * x, layout, TruncNarrow16(cr), TruncNarrow16(cg),
                  TruncNarrow16(cb), a);
    }
  }
  ref::kazNV21ToPackedFloatRowPair(y0 + x, y1 + x, vu + x, d0 + layout.bpp * x, d1 + layout.bpp * x,
                                   width - x, layout, alpha, round);
}

void kazPackedToNV21FloatRow(const uint8_t* src, uint8_t* y, uint8_t* vu, int32_t width,
                             kazPackedLayout layout, bool round) {
  const float32x4_t half = vdupq_n_f32(round ? 0.5f : 0.0f);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const Bytes3 px = LoadPacked(src + layout.bpp * x, layout);
    const Float16 R = ToFloat(px.r), G = ToFloat(px.g), B = ToFloat(px.b);
    float32x4_t s[4];
    int32x4_t yi[4];
    for (int i = 0; i < 4; ++i) {
      const float32x4_t pR = vmulq_n_f32(R.q[i], 0.299f);
      const float32x4_t pG = vmulq_n_f32(G.q[i], 0.587f);
      const float32x4_t pB = vmulq_n_f32(B.q[i], 0.114f);
      s[i] = vaddq_f32(vaddq_f32(pR, vaddq_f32(pB, pG)), half);
      yi[i] = vcvtq_s32_f32(s[i]);
    }
    vst1q_u8(y + x, TruncNarrow16(s));
    if (vu != nullptr) {
      int32x4_t r4[4], b4[4];
      for (int i = 0; i < 4; ++i) {
        r4[i] = vcvtq_s32_f32(R.q[i]);
        b4[i] = vcvtq_s32_f32(B.q[i]);
      }
      int32x4_t ylo, yhi, rlo, rhi, blo, bhi;
      EvenLanes(yi, &ylo, &yhi);
      EvenLanes(r4, &rlo, &rhi);
      EvenLanes(b4, &blo, &bhi);
      const float bias = round ? 0.5f : 0.0f;
      const uint8x8_t v = Chroma8(rlo, ylo, rhi, yhi, 0.713f, bias);
      const uint8x8_t u = Chroma8(blo, ylo, bhi, yhi, 0.564f, bias);
      vst1q_u8(vu + x, vcombine_u8(vzip1_u8(v, u), vzip2_u8(v, u)));
    }
  }
  ref::kazPackedToNV21FloatRow(src + layout.bpp * x, y + x, vu != nullptr ? vu + x : nullptr,
                               width - x, layout, round);
}

void kazDeinterleaveVURow(const uint8_t* vu, uint8_t* v, uint8_t* u, int32_t pairs) {
  int32_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const uint8x16_t a = vld1q_u8(vu + 2 * i), b = vld1q_u8(vu + 2 * i + 16);
    vst1q_u8(v + i, vuzp1q_u8(a, b));
    vst1q_u8(u + i, vuzp2q_u8(a, b));
  }
  ref::kazDeinterleaveVURow(vu + 2 * i, v + i, u + i, pairs - i);
}

void kazPacked3ToRGBARow(const uint8_t* src, uint8_t* rgba, int32_t pixels, bool bgr) {
  int32_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const uint8x16x3_t t = vld3q_u8(src + 3 * i);
    const uint8x16x4_t o = {
        {bgr ? t.val[2] : t.val[0], t.val[1], bgr ? t.val[0] : t.val[2], vdupq_n_u8(0)}};
    vst4q_u8(rgba + 4 * i, o);
  }
  ref::kazPacked3ToRGBARow(src + 3 * i, rgba + 4 * i, pixels - i, bgr);
}

void kazSwapRB24Row(uint8_t* p, int32_t pixels) {
  int32_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const uint8x16x3_t t = vld3q_u8(p + 3 * i);
    const uint8x16x3_t o = {{t.val[2], t.val[1], t.val[0]}};
    vst3q_u8(p + 3 * i, o);
  }
  ref::kazSwapRB24Row(p + 3 * i, pixels - i);
}
