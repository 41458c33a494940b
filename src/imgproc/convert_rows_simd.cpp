// convert_rows_simd.cpp: NEON row kernels of the row-range converters. The NV21 and NV21-output
// kernels take 16 columns of a row pair per step, the per-pixel and HSV kernels 8; the rest of a
// row goes to the scalar reference. Lanes are 32-bit so that every product and floor of the
// fixed-point sets is formed exactly as in the reference; clamps are the saturating narrows to 16
// and 8 bits.
#include "base/simd.h"
#include "src/imgproc/convert_rows_internal.h"

namespace {

// Eight int32 lanes: columns 0-3 and 4-7.
struct I8 {
  int32x4_t lo, hi;
};

inline I8 Widen8(uint8x8_t b) {
  const uint16x8_t w = vmovl_u8(b);
  return {vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(w))),
          vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(w)))};
}
inline I8 Load8(const uint8_t* p) { return Widen8(vld1_u8(p)); }

// Saturates each lane to 0..255.
inline uint8x8_t Narrow8(I8 v) {
  return vqmovn_u16(vcombine_u16(vqmovun_s32(v.lo), vqmovun_s32(v.hi)));
}

// (k * a) >> 15 for lanes whose product is never negative.
inline int32x4_t MulShr15(int32x4_t a, int32_t k) { return vshrq_n_s32(vmulq_n_s32(a, k), 15); }

// Set 1 for four lanes, chroma terms given: the component sums before the rounding shift.
struct Set1Chroma {
  int32x4_t r, g, b;  // terms added to 64 Y
};
inline Set1Chroma Set1Terms(int32x4_t u, int32x4_t v) {
  return {vsubq_s32(MulShr15(v, 2940160), vdupq_n_s32(11485)),
          vsubq_s32(vsubq_s32(vdupq_n_s32(8669), MulShr15(u, 721696)), MulShr15(v, 1497600)),
          vsubq_s32(MulShr15(u, 3716096), vdupq_n_s32(14516))};
}
// clamp((64 Y + term + 32) >> 6) for eight lanes.
inline uint8x8_t Set1Apply(I8 y, int32x4_t termLo, int32x4_t termHi) {
  return Narrow8({vrshrq_n_s32(vaddq_s32(vshlq_n_s32(y.lo, 6), termLo), 6),
                  vrshrq_n_s32(vaddq_s32(vshlq_n_s32(y.hi, 6), termHi), 6)});
}

struct RGB8 {
  uint8x8_t r, g, b;
};

inline RGB8 Set1Pixels(I8 y, I8 u, I8 v) {
  const Set1Chroma lo = Set1Terms(u.lo, v.lo), hi = Set1Terms(u.hi, v.hi);
  return {Set1Apply(y, lo.r, hi.r), Set1Apply(y, lo.g, hi.g), Set1Apply(y, lo.b, hi.b)};
}

// Set 1 over 16 columns of an NV21 row pair; out[r] receives row r's R, G, B (columns 0-7, 8-15).
inline void Set1Block16(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, RGB8 out[2][2]) {
  const uint8x8x2_t vuPairs = vld2_u8(vu);  // V and U of 8 pairs
  const I8 v = Widen8(vuPairs.val[0]), u = Widen8(vuPairs.val[1]);
  const Set1Chroma c[2] = {Set1Terms(u.lo, v.lo), Set1Terms(u.hi, v.hi)};
  const uint8_t* rows[2] = {y0, y1};
  for (int r = 0; r < 2; ++r) {
    for (int h = 0; h < 2; ++h) {
      // Pairs 4h..4h+3 serve columns 8h..8h+7.
      const I8 y = Load8(rows[r] + 8 * h);
      const Set1Chroma& t = c[h];
      out[r][h] = {Set1Apply(y, vzip1q_s32(t.r, t.r), vzip2q_s32(t.r, t.r)),
                   Set1Apply(y, vzip1q_s32(t.g, t.g), vzip2q_s32(t.g, t.g)),
                   Set1Apply(y, vzip1q_s32(t.b, t.b), vzip2q_s32(t.b, t.b))};
    }
  }
}

// Set 2 for four lanes.
inline int32x4_t LumaSet2(int32x4_t r, int32x4_t g, int32x4_t b) {
  const int32x4_t s =
      vaddq_s32(vaddq_s32(MulShr15(r, 627040), MulShr15(g, 1230976)), MulShr15(b, 239072));
  return vshrq_n_s32(vaddq_s32(s, vdupq_n_s32(32)), 6);
}
inline int32x4_t USet2(int32x4_t r, int32x4_t g, int32x4_t b) {
  const int32x4_t s =
      vsubq_s32(vsubq_s32(vaddq_s32(vdupq_n_s32(8224), vshlq_n_s32(b, 5)), MulShr15(r, 353776)),
                MulShr15(g, 694784));
  return vminq_s32(vshrq_n_s32(s, 6), vdupq_n_s32(255));
}
inline int32x4_t VSet2(int32x4_t r, int32x4_t g, int32x4_t b) {
  const int32x4_t s =
      vsubq_s32(vsubq_s32(vaddq_s32(vdupq_n_s32(8224), vshlq_n_s32(r, 5)), MulShr15(g, 878048)),
                MulShr15(b, 170496));
  return vminq_s32(vshrq_n_s32(s, 6), vdupq_n_s32(255));
}

// Table entries at eight indexes (0..255): NEON has no gather, so the lanes go through memory.
inline I8 Gather8(const int32_t* table, I8 idx) {
  int32_t i[8], t[8];
  vst1q_s32(i, idx.lo);
  vst1q_s32(i + 4, idx.hi);
  for (int k = 0; k < 8; ++k) t[k] = table[i[k]];
  return {vld1q_s32(t), vld1q_s32(t + 4)};
}

struct HSV8 {
  uint8x8_t h, s, v;
};

// The RGB-to-HSV step on four lanes; sat and hue are the gathered table entries.
inline int32x4_t Hue4(int32x4_t r, int32x4_t g, int32x4_t b, int32x4_t vmax, int32x4_t diff,
                      int32x4_t hueDiv) {
  const uint32x4_t isR = vceqq_s32(vmax, r), isG = vceqq_s32(vmax, g);
  const int32x4_t hB = vaddq_s32(vsubq_s32(r, g), vshlq_n_s32(diff, 2));
  const int32x4_t hG = vaddq_s32(vsubq_s32(b, r), vshlq_n_s32(diff, 1));
  const int32x4_t hh = vbslq_s32(isR, vsubq_s32(g, b), vbslq_s32(isG, hG, hB));
  const int32x4_t t = vaddq_s32(vmulq_s32(hh, hueDiv), vdupq_n_s32(2048));
  const int32x4_t neg = vreinterpretq_s32_u32(vcltq_s32(t, vdupq_n_s32(0)));
  return vaddq_s32(vshrq_n_s32(t, 12), vandq_s32(neg, vdupq_n_s32(180)));
}

inline HSV8 RgbToHsv8(RGB8 p) {
  const I8 r = Widen8(p.r), g = Widen8(p.g), b = Widen8(p.b);
  const I8 vmax = Widen8(vmax_u8(vmax_u8(p.r, p.g), p.b));
  const I8 diff = Widen8(vsub_u8(vmax_u8(vmax_u8(p.r, p.g), p.b), vmin_u8(vmin_u8(p.r, p.g), p.b)));
  const I8 sat = Gather8(kazHsvSatDiv.data(), vmax);
  const I8 hue = Gather8(kazHsvHueDiv.data(), diff);
  const int32x4_t k2048 = vdupq_n_s32(2048);
  const I8 s = {vshrq_n_s32(vaddq_s32(vmulq_s32(diff.lo, sat.lo), k2048), 12),
                vshrq_n_s32(vaddq_s32(vmulq_s32(diff.hi, sat.hi), k2048), 12)};
  const I8 h = {Hue4(r.lo, g.lo, b.lo, vmax.lo, diff.lo, hue.lo),
                Hue4(r.hi, g.hi, b.hi, vmax.hi, diff.hi, hue.hi)};
  return {Narrow8(h), Narrow8(s), vmax_u8(vmax_u8(p.r, p.g), p.b)};
}

inline void StoreHsv8(uint8_t* const* hsv, int32_t step, int32_t x, HSV8 p) {
  if (step == 1) {
    vst1_u8(hsv[0] + x, p.h);
    vst1_u8(hsv[1] + x, p.s);
    vst1_u8(hsv[2] + x, p.v);
  } else {
    const uint8x8x3_t o = {{p.h, p.s, p.v}};
    vst3_u8(hsv[0] + 3 * x, o);
  }
}

// Sets 4 and 5 on four lanes of luma with their centred chroma, before the clamp.
struct I3 {
  int32x4_t r, g, b;
};
inline I3 LimitedRange4(int32x4_t y, int32x4_t u, int32x4_t v) {
  const int32x4_t half = vdupq_n_s32(524288);
  const int32x4_t yc =
      vmulq_n_s32(vmaxq_s32(vsubq_s32(y, vdupq_n_s32(16)), vdupq_n_s32(0)), 1220542);
  const int32x4_t g = vsubq_s32(vsubq_s32(yc, vmulq_n_s32(v, 852492)), vmulq_n_s32(u, 409993));
  return {vshrq_n_s32(vaddq_s32(vaddq_s32(yc, vmulq_n_s32(v, 1673527)), half), 20),
          vshrq_n_s32(vaddq_s32(g, half), 20),
          vshrq_n_s32(vaddq_s32(vaddq_s32(yc, vmulq_n_s32(u, 2116026)), half), 20)};
}
inline I3 FullRange4(int32x4_t y, int32x4_t u, int32x4_t v) {
  const int32x4_t half = vdupq_n_s32(8192);
  const int32x4_t g = vsubq_s32(vmulq_n_s32(v, -11698), vmulq_n_s32(u, 5636));
  return {vaddq_s32(y, vshrq_n_s32(vaddq_s32(vmulq_n_s32(v, 22987), half), 14)),
          vaddq_s32(y, vshrq_n_s32(vaddq_s32(g, half), 14)),
          vaddq_s32(y, vshrq_n_s32(vaddq_s32(vmulq_n_s32(u, 29049), half), 14))};
}
inline RGB8 Clamp8(I3 lo, I3 hi) {
  return {Narrow8({lo.r, hi.r}), Narrow8({lo.g, hi.g}), Narrow8({lo.b, hi.b})};
}

}  // namespace

void kazNV21ToRGBPlanarRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu,
                               uint8_t* const* rgb0, uint8_t* const* rgb1, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    RGB8 p[2][2];
    Set1Block16(y0 + x, y1 + x, vu + x, p);
    uint8_t* const* outs[2] = {rgb0, rgb1};
    for (int r = 0; r < 2; ++r) {
      vst1q_u8(outs[r][0] + x, vcombine_u8(p[r][0].r, p[r][1].r));
      vst1q_u8(outs[r][1] + x, vcombine_u8(p[r][0].g, p[r][1].g));
      vst1q_u8(outs[r][2] + x, vcombine_u8(p[r][0].b, p[r][1].b));
    }
  }
  uint8_t* const t0[3] = {rgb0[0] + x, rgb0[1] + x, rgb0[2] + x};
  uint8_t* const t1[3] = {rgb1[0] + x, rgb1[1] + x, rgb1[2] + x};
  ref::kazNV21ToRGBPlanarRowPair(y0 + x, y1 + x, vu + x, t0, t1, width - x);
}

void kazNV21ToBGRRoundRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                              uint8_t* d1, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    RGB8 p[2][2];
    Set1Block16(y0 + x, y1 + x, vu + x, p);
    uint8_t* outs[2] = {d0, d1};
    for (int r = 0; r < 2; ++r) {
      const uint8x16x3_t o = {{vcombine_u8(p[r][0].b, p[r][1].b), vcombine_u8(p[r][0].g, p[r][1].g),
                               vcombine_u8(p[r][0].r, p[r][1].r)}};
      vst3q_u8(outs[r] + 3 * x, o);
    }
  }
  ref::kazNV21ToBGRRoundRowPair(y0 + x, y1 + x, vu + x, d0 + 3 * x, d1 + 3 * x, width - x);
}

void kazYUV444ToRGBPlanarRow(const uint8_t* const* yuv, uint8_t* const* rgb, int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const RGB8 p = Set1Pixels(Load8(yuv[0] + x), Load8(yuv[1] + x), Load8(yuv[2] + x));
    vst1_u8(rgb[0] + x, p.r);
    vst1_u8(rgb[1] + x, p.g);
    vst1_u8(rgb[2] + x, p.b);
  }
  const uint8_t* const s[3] = {yuv[0] + x, yuv[1] + x, yuv[2] + x};
  uint8_t* const d[3] = {rgb[0] + x, rgb[1] + x, rgb[2] + x};
  ref::kazYUV444ToRGBPlanarRow(s, d, width - x);
}

void kazRGBPlanarToYUV444Row(const uint8_t* const* rgb, uint8_t* const* yuv, int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const I8 r = Load8(rgb[0] + x), g = Load8(rgb[1] + x), b = Load8(rgb[2] + x);
    vst1_u8(yuv[0] + x, Narrow8({LumaSet2(r.lo, g.lo, b.lo), LumaSet2(r.hi, g.hi, b.hi)}));
    vst1_u8(yuv[1] + x, Narrow8({USet2(r.lo, g.lo, b.lo), USet2(r.hi, g.hi, b.hi)}));
    vst1_u8(yuv[2] + x, Narrow8({VSet2(r.lo, g.lo, b.lo), VSet2(r.hi, g.hi, b.hi)}));
  }
  const uint8_t* const s[3] = {rgb[0] + x, rgb[1] + x, rgb[2] + x};
  uint8_t* const d[3] = {yuv[0] + x, yuv[1] + x, yuv[2] + x};
  ref::kazRGBPlanarToYUV444Row(s, d, width - x);
}

void kazRGBPlanarToNV21RowPair(const uint8_t* const* rgb0, const uint8_t* const* rgb1, uint8_t* y0,
                               uint8_t* y1, uint8_t* vu, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8_t* const* rows[2] = {rgb0, rgb1};
    uint8_t* lumas[2] = {y0, y1};
    // Block sums of the per-pixel U and V: four vectors of adjacent-column sums, both rows.
    int32x4_t sumU[2] = {vdupq_n_s32(0), vdupq_n_s32(0)};
    int32x4_t sumV[2] = {vdupq_n_s32(0), vdupq_n_s32(0)};
    for (int r = 0; r < 2; ++r) {
      for (int h = 0; h < 2; ++h) {
        const int32_t c = x + 8 * h;
        const I8 R = Load8(rows[r][0] + c), G = Load8(rows[r][1] + c), B = Load8(rows[r][2] + c);
        vst1_u8(lumas[r] + c, Narrow8({LumaSet2(R.lo, G.lo, B.lo), LumaSet2(R.hi, G.hi, B.hi)}));
        sumU[h] = vaddq_s32(sumU[h], vpaddq_s32(USet2(R.lo, G.lo, B.lo), USet2(R.hi, G.hi, B.hi)));
        sumV[h] = vaddq_s32(sumV[h], vpaddq_s32(VSet2(R.lo, G.lo, B.lo), VSet2(R.hi, G.hi, B.hi)));
      }
    }
    const int32x4_t k2 = vdupq_n_s32(2);
    const uint8x8_t v =
        Narrow8({vshrq_n_s32(vaddq_s32(sumV[0], k2), 2), vshrq_n_s32(vaddq_s32(sumV[1], k2), 2)});
    const uint8x8_t u =
        Narrow8({vshrq_n_s32(vaddq_s32(sumU[0], k2), 2), vshrq_n_s32(vaddq_s32(sumU[1], k2), 2)});
    vst1q_u8(vu + x, vcombine_u8(vzip1_u8(v, u), vzip2_u8(v, u)));
  }
  const uint8_t* const s0[3] = {rgb0[0] + x, rgb0[1] + x, rgb0[2] + x};
  const uint8_t* const s1[3] = {rgb1[0] + x, rgb1[1] + x, rgb1[2] + x};
  ref::kazRGBPlanarToNV21RowPair(s0, s1, y0 + x, y1 + x, vu + x, width - x);
}

void kazRGBPlanarToGrayRow(const uint8_t* const* rgb, uint8_t* gray, int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const I8 r = Load8(rgb[0] + x), g = Load8(rgb[1] + x), b = Load8(rgb[2] + x);
    vst1_u8(gray + x, Narrow8({LumaSet2(r.lo, g.lo, b.lo), LumaSet2(r.hi, g.hi, b.hi)}));
  }
  const uint8_t* const s[3] = {rgb[0] + x, rgb[1] + x, rgb[2] + x};
  ref::kazRGBPlanarToGrayRow(s, gray + x, width - x);
}

void kazYUV444ToHSVRow(const uint8_t* const* yuv, uint8_t* const* hsv, int32_t step,
                       int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    StoreHsv8(hsv, step, x,
              RgbToHsv8(Set1Pixels(Load8(yuv[0] + x), Load8(yuv[1] + x), Load8(yuv[2] + x))));
  }
  // The columns left over take set 3 in the reference (fewer than 8 remain).
  const uint8_t* const s[3] = {yuv[0] + x, yuv[1] + x, yuv[2] + x};
  uint8_t* const d[3] = {hsv[0] + step * x, hsv[1] + step * x, hsv[2] + step * x};
  ref::kazYUV444ToHSVRow(s, d, step, width - x);
}

void kazNV21ToHSVRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                         uint8_t* d1, int32_t width, bool fullRange) {
  int32_t x = 0;
  const int32x4_t k128 = vdupq_n_s32(128);
  for (; x + 8 <= width; x += 8) {
    // Four V, U pairs, centred, each repeated for its two columns.
    const I8 pairs = Load8(vu + x);  // V0 U0 V1 U1 | V2 U2 V3 U3
    const int32x4_t v4 = vsubq_s32(vuzp1q_s32(pairs.lo, pairs.hi), k128);
    const int32x4_t u4 = vsubq_s32(vuzp2q_s32(pairs.lo, pairs.hi), k128);
    const I8 v = {vzip1q_s32(v4, v4), vzip2q_s32(v4, v4)};
    const I8 u = {vzip1q_s32(u4, u4), vzip2q_s32(u4, u4)};
    const uint8_t* rows[2] = {y0, y1};
    uint8_t* outs[2] = {d0, d1};
    for (int r = 0; r < 2; ++r) {
      const I8 y = Load8(rows[r] + x);
      const RGB8 rgb =
          fullRange ? Clamp8(FullRange4(y.lo, u.lo, v.lo), FullRange4(y.hi, u.hi, v.hi))
                    : Clamp8(LimitedRange4(y.lo, u.lo, v.lo), LimitedRange4(y.hi, u.hi, v.hi));
      const HSV8 p = RgbToHsv8(rgb);
      const uint8x8x3_t o = {{p.h, p.s, p.v}};
      vst3_u8(outs[r] + 3 * x, o);
    }
  }
  ref::kazNV21ToHSVRowPair(y0 + x, y1 + x, vu + x, d0 + 3 * x, d1 + 3 * x, width - x, fullRange);
}
