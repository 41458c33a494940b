// convert_nv21_simd.cpp: NEON row kernels of the NV21 conversions, 16 pixels per step; the rest of
// a row goes to the scalar reference. Every lane computes exactly the scalar arithmetic: all
// intermediates stay inside 16 bits, and the clamp to 0..255 is a branch-free min/max on the 16-bit
// lanes before their low bytes are picked.
//
// Only full-width (q) operations and zips are used, so that the same code is also fast where the
// NEON names are emulated (structured loads and stores are scalar loops there). Bytes are widened
// by zipping with zero and split from 16-bit lanes by masking and shifting, which assumes the
// little-endian lane order of every target (AArch64 Android, x86).
#include "base/simd.h"
#include "src/imgproc/convert_nv21_rows.h"

namespace {

inline int16x8_t WidenLow(uint8x16_t v) {
  return vreinterpretq_s16_u8(vzip1q_u8(v, vdupq_n_u8(0)));
}
inline int16x8_t WidenHigh(uint8x16_t v) {
  return vreinterpretq_s16_u8(vzip2q_u8(v, vdupq_n_u8(0)));
}
// Saturating narrow of two 16-bit vectors into 16 bytes (lo first). Measured faster than a pair of
// vqmovun_s16 where the NEON names are emulated, and equal in result.
inline uint8x16_t Narrow(int16x8_t lo, int16x8_t hi) {
  const int16x8_t z = vdupq_n_s16(0), m = vdupq_n_s16(255);
  return vuzp1q_u8(vreinterpretq_u8_s16(vminq_s16(vmaxq_s16(lo, z), m)),
                   vreinterpretq_u8_s16(vminq_s16(vmaxq_s16(hi, z), m)));
}

// Chroma offsets of the 8 pairs at vu, each repeated for the two columns it serves: lo covers
// columns 0-7 of the 16-column block, hi columns 8-15.
struct DeltaVec {
  int16x8_t rlo, rhi, glo, ghi, blo, bhi;
};

inline DeltaVec LoadDeltas(const uint8_t* vu) {
  const uint16x8_t pairs = vreinterpretq_u16_u8(vld1q_u8(vu));  // lane k: V | U << 8
  const int16x8_t k128 = vdupq_n_s16(128);
  const int16x8_t v = vsubq_s16(vreinterpretq_s16_u16(vandq_u16(pairs, vdupq_n_u16(0xFF))), k128);
  const int16x8_t u = vsubq_s16(vreinterpretq_s16_u16(vshrq_n_u16(pairs, 8)), k128);
  const int16x8_t dr = vshrq_n_s16(vmulq_n_s16(v, 45), 5);
  const int16x8_t db = vshrq_n_s16(vmulq_n_s16(u, 57), 5);
  const int16x8_t dg =
      vaddq_s16(vshrq_n_s16(vmulq_n_s16(v, 23), 5), vshrq_n_s16(vmulq_n_s16(u, 11), 5));
  return {vzip1q_s16(dr, dr), vzip2q_s16(dr, dr), vzip1q_s16(dg, dg),
          vzip2q_s16(dg, dg), vzip1q_s16(db, db), vzip2q_s16(db, db)};
}

struct RGBVec {
  uint8x16_t r, g, b;
};

inline RGBVec ApplyDeltas(uint8x16_t y, const DeltaVec& d) {
  const int16x8_t ylo = WidenLow(y), yhi = WidenHigh(y);
  return {Narrow(vaddq_s16(ylo, d.rlo), vaddq_s16(yhi, d.rhi)),
          Narrow(vsubq_s16(ylo, d.glo), vsubq_s16(yhi, d.ghi)),
          Narrow(vaddq_s16(ylo, d.blo), vaddq_s16(yhi, d.bhi))};
}

// 16 pixels as R, G, B, A bytes: zip the channels pairwise, then the pairs.
inline void StoreRGBA(uint8_t* out, const RGBVec& p, uint8x16_t a) {
  const uint16x8_t rgLo = vreinterpretq_u16_u8(vzip1q_u8(p.r, p.g));
  const uint16x8_t rgHi = vreinterpretq_u16_u8(vzip2q_u8(p.r, p.g));
  const uint16x8_t baLo = vreinterpretq_u16_u8(vzip1q_u8(p.b, a));
  const uint16x8_t baHi = vreinterpretq_u16_u8(vzip2q_u8(p.b, a));
  vst1q_u8(out, vreinterpretq_u8_u16(vzip1q_u16(rgLo, baLo)));
  vst1q_u8(out + 16, vreinterpretq_u8_u16(vzip2q_u16(rgLo, baLo)));
  vst1q_u8(out + 32, vreinterpretq_u8_u16(vzip1q_u16(rgHi, baHi)));
  vst1q_u8(out + 48, vreinterpretq_u8_u16(vzip2q_u16(rgHi, baHi)));
}

// Channels of 8 RGBA pixels (32 bytes at p) as 16-bit lanes.
struct Channels8 {
  uint16x8_t r, g, b;
};
inline Channels8 LoadRGBA8(const uint8_t* p) {
  const uint16x8_t a = vreinterpretq_u16_u8(vld1q_u8(p));
  const uint16x8_t b = vreinterpretq_u16_u8(vld1q_u8(p + 16));
  const uint16x8_t rg = vuzp1q_u16(a, b);  // lane k: R | G << 8 of pixel k
  const uint16x8_t ba = vuzp2q_u16(a, b);  // lane k: B | A << 8
  const uint16x8_t lowByte = vdupq_n_u16(0xFF);
  return {vandq_u16(rg, lowByte), vshrq_n_u16(rg, 8), vandq_u16(ba, lowByte)};
}

// 19 + 38 + 7 = 64, so the weighted sum stays below 2^14.
inline uint16x8_t Luma8(const Channels8& c) {
  uint16x8_t s = vmulq_n_u16(c.r, 19);
  s = vmlaq_n_u16(s, c.g, 38);
  s = vmlaq_n_u16(s, c.b, 7);
  return vshrq_n_u16(s, 6);
}

}  // namespace

void kazNV21ToRGBARowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                          uint8_t* d1, int32_t width, uint8_t alpha) {
  const uint8x16_t a = vdupq_n_u8(alpha);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const DeltaVec d = LoadDeltas(vu + x);
    StoreRGBA(d0 + 4 * x, ApplyDeltas(vld1q_u8(y0 + x), d), a);
    StoreRGBA(d1 + 4 * x, ApplyDeltas(vld1q_u8(y1 + x), d), a);
  }
  ref::kazNV21ToRGBARowPair(y0 + x, y1 + x, vu + x, d0 + 4 * x, d1 + 4 * x, width - x, alpha);
}

// Nothing on a hot path converts to BGR (debug dumps only), so the three-way store stays simple.
void kazNV21ToBGRRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                         uint8_t* d1, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const DeltaVec d = LoadDeltas(vu + x);
    const RGBVec p0 = ApplyDeltas(vld1q_u8(y0 + x), d);
    const RGBVec p1 = ApplyDeltas(vld1q_u8(y1 + x), d);
    const uint8x16x3_t o0 = {{p0.b, p0.g, p0.r}};
    const uint8x16x3_t o1 = {{p1.b, p1.g, p1.r}};
    vst3q_u8(d0 + 3 * x, o0);
    vst3q_u8(d1 + 3 * x, o1);
  }
  ref::kazNV21ToBGRRowPair(y0 + x, y1 + x, vu + x, d0 + 3 * x, d1 + 3 * x, width - x);
}

void kazRGBAToNV21Row(const uint8_t* rgba, uint8_t* y, uint8_t* vu, int32_t width) {
  const int16x8_t k128 = vdupq_n_s16(128);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const Channels8 lo = LoadRGBA8(rgba + 4 * x);
    const Channels8 hi = LoadRGBA8(rgba + 4 * x + 32);
    const uint16x8_t ylo = Luma8(lo), yhi = Luma8(hi);
    vst1q_u8(y + x, vuzp1q_u8(vreinterpretq_u8_u16(ylo), vreinterpretq_u8_u16(yhi)));
    if (vu) {
      // The top-left pixel of each block: the even lanes of the 16 pixels.
      const int16x8_t ye = vreinterpretq_s16_u16(vuzp1q_u16(ylo, yhi));
      const int16x8_t re = vreinterpretq_s16_u16(vuzp1q_u16(lo.r, hi.r));
      const int16x8_t be = vreinterpretq_s16_u16(vuzp1q_u16(lo.b, hi.b));
      const int16x8_t v = vaddq_s16(vshrq_n_s16(vmulq_n_s16(vsubq_s16(re, ye), 91), 7), k128);
      const int16x8_t u = vaddq_s16(vshrq_n_s16(vmulq_n_s16(vsubq_s16(be, ye), 9), 4), k128);
      vst1q_u8(vu + x, vzip1q_u8(Narrow(v, v), Narrow(u, u)));  // V, U pairs
    }
  }
  ref::kazRGBAToNV21Row(rgba + 4 * x, y + x, vu ? vu + x : nullptr, width - x);
}

void kazInterleaveVURow(const uint8_t* v, const uint8_t* u, uint8_t* vu, int32_t pairs) {
  int32_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const uint8x16_t vv = vld1q_u8(v + i), uu = vld1q_u8(u + i);
    vst1q_u8(vu + 2 * i, vzip1q_u8(vv, uu));
    vst1q_u8(vu + 2 * i + 16, vzip2q_u8(vv, uu));
  }
  if (i + 8 <= pairs) {
    const uint8x16_t vv = vcombine_u8(vld1_u8(v + i), vdup_n_u8(0));
    const uint8x16_t uu = vcombine_u8(vld1_u8(u + i), vdup_n_u8(0));
    vst1q_u8(vu + 2 * i, vzip1q_u8(vv, uu));
    i += 8;
  }
  ref::kazInterleaveVURow(v + i, u + i, vu + 2 * i, pairs - i);
}
