// resize_v1_rows_simd.cpp: NEON forms of the 8-bit second-generation row kernels (grey 8-bit
// horizontal pass, 5x and 4x upscale blocks, 1/4 downscale rows, packed horizontal passes). Each
// gives its scalar form's values exactly and hands the columns after its last whole vector step to
// ref (resize_v1_rows_ref.cpp).
#include <string.h>

#include "base/simd.h"
#include "src/imgproc/resize_v1_rows.h"

namespace {

// (a * wa + b * wb + 128) >> 8 of two byte vectors, weights summing to 256.
inline uint8x8_t Lerp8(uint8x8_t a, uint8x8_t b, uint16x8_t wa, uint16x8_t wb) {
  return vrshrn_n_u16(vmlaq_u16(vmulq_u16(vmovl_u8(a), wa), vmovl_u8(b), wb), 8);
}

// (a * (7 - 2p) + b * (1 + 2p) + 4) >> 3: products of at most 255 * 8 fit 16 bits.
inline uint8x8_t Eighths8(uint8x8_t a, uint8x8_t b, int p) {
  return vrshrn_n_u16(
      vmlal_u8(vmull_u8(a, vdup_n_u8(static_cast<uint8_t>(7 - 2 * p))), b,
               vdup_n_u8(static_cast<uint8_t>(1 + 2 * p))),
      3);
}

}  // namespace

void kazBilinearRowGray8(const uint8_t* src, uint8_t* out, int32_t dstW, const uint16_t* x0,
                         const uint16_t* x1, const uint16_t* w) {
  const uint16x8_t unit = vdupq_n_u16(256);
  int32_t i = 0;
  for (; i + 8 <= dstW; i += 8) {
    uint8_t left[8], right[8];
    for (int k = 0; k < 8; ++k) {
      left[k] = src[x0[i + k]];
      right[k] = src[x1[i + k]];
    }
    const uint16x8_t wr = vld1q_u16(w + i);
    vst1_u8(out + i, Lerp8(vld1_u8(left), vld1_u8(right), vsubq_u16(unit, wr), wr));
  }
  ref::kazBilinearRowGray8(src, out + i, dstW - i, x0 + i, x1 + i, w + i);
}

// Five phases of eight source intervals make 40 destination columns: phase p of interval i lands
// in column 5i + p. The phases are computed as five vectors and interleaved by one table lookup
// (table byte 8p + i -> output byte 5i + p).
int32_t kazUpscale5xVectorColumns(const uint8_t* upper, const uint8_t* lower, uint8_t* dst,
                                  int32_t dstStride, const uint8_t* wy, int32_t n,
                                  int32_t dstW) {
  static const uint8_t kWeights[5] = {0, 51, 102, 153, 204};
  static const uint8_t kIndex[40] = {
      0,  8,  16, 24, 32, 1, 9,  17, 25, 33, 2, 10, 18, 26, 34, 3, 11, 19, 27, 35,
      4,  12, 20, 28, 36, 5, 13, 21, 29, 37, 6, 14, 22, 30, 38, 7, 15, 23, 31, 39};
  int32_t start = 2;
  if (dstW < 82) return start;
  const uint8x16_t idx0 = vld1q_u8(kIndex), idx1 = vld1q_u8(kIndex + 16);
  const uint8x8_t idx2 = vld1_u8(kIndex + 32);
  for (; start < dstW - 79; start += 40) {
    const int32_t x = (start - 2) / 5;
    const uint8x8_t u0 = vld1_u8(upper + x), u1 = vld1_u8(upper + x + 1);
    const uint8x8_t v0 = vld1_u8(lower + x), v1 = vld1_u8(lower + x + 1);
    uint8x8_t hu[5], hv[5];
    for (int p = 0; p < 5; ++p) {
      const uint16x8_t wr = vdupq_n_u16(kWeights[p]), wl = vdupq_n_u16(256 - kWeights[p]);
      hu[p] = Lerp8(u0, u1, wl, wr);
      hv[p] = Lerp8(v0, v1, wl, wr);
    }
    for (int32_t r = 0; r < n; ++r) {
      const uint16x8_t wb = vdupq_n_u16(wy[r]), wa = vdupq_n_u16(256 - wy[r]);
      uint8x8_t o[5];
      for (int p = 0; p < 5; ++p) o[p] = Lerp8(hu[p], hv[p], wa, wb);
      const uint8x16x3_t t = {{vcombine_u8(o[0], o[1]), vcombine_u8(o[2], o[3]),
                               vcombine_u8(o[4], vdup_n_u8(0))}};
      uint8_t* row = dst + static_cast<int64_t>(r) * dstStride + start;
      vst1q_u8(row, vqtbl3q_u8(t, idx0));
      vst1q_u8(row + 16, vqtbl3q_u8(t, idx1));
      vst1_u8(row + 32, vqtbl3_u8(t, idx2));
    }
  }
  return start;
}

namespace {

// Eight samples of ch channels, de-interleaved, and their interleaved store of 2 x 16 samples.
template <int kCh>
struct Samples {
  uint8x8_t c[kCh];
};

template <int kCh>
inline Samples<kCh> Load8(const uint8_t* p) {
  Samples<kCh> s;
  if constexpr (kCh == 1) {
    s.c[0] = vld1_u8(p);
  } else if constexpr (kCh == 2) {
    const uint8x8x2_t v = vld2_u8(p);
    s.c[0] = v.val[0];
    s.c[1] = v.val[1];
  } else if constexpr (kCh == 3) {
    const uint8x8x3_t v = vld3_u8(p);
    for (int c = 0; c < 3; ++c) s.c[c] = v.val[c];
  } else {
    const uint8x8x4_t v = vld4_u8(p);
    for (int c = 0; c < 4; ++c) s.c[c] = v.val[c];
  }
  return s;
}

// Four phase vectors of eight intervals, interleaved so that phase p of interval i is sample
// 4i + p of the 32 samples.
inline uint8x16x2_t Interleave4(const uint8x8_t* ph) {
  const uint8x8x2_t z02 = vzip_u8(ph[0], ph[2]), z13 = vzip_u8(ph[1], ph[3]);
  const uint8x8x2_t lo = vzip_u8(z02.val[0], z13.val[0]), hi = vzip_u8(z02.val[1], z13.val[1]);
  return {{vcombine_u8(lo.val[0], lo.val[1]), vcombine_u8(hi.val[0], hi.val[1])}};
}

// Stores 32 samples of kCh channels from per-channel phase vectors ph[c][0..3].
template <int kCh>
inline void Store32(uint8_t* dst, const uint8x8_t (*ph)[4]) {
  uint8x16x2_t ch[kCh];
  for (int c = 0; c < kCh; ++c) ch[c] = Interleave4(ph[c]);
  for (int half = 0; half < 2; ++half) {
    uint8_t* d = dst + half * 16 * kCh;
    if constexpr (kCh == 1) {
      vst1q_u8(d, ch[0].val[half]);
    } else if constexpr (kCh == 2) {
      vst2q_u8(d, (uint8x16x2_t{{ch[0].val[half], ch[1].val[half]}}));
    } else if constexpr (kCh == 3) {
      vst3q_u8(d, (uint8x16x3_t{{ch[0].val[half], ch[1].val[half], ch[2].val[half]}}));
    } else {
      vst4q_u8(d, (uint8x16x4_t{{ch[0].val[half], ch[1].val[half], ch[2].val[half],
                                 ch[3].val[half]}}));
    }
  }
}

// Interval starts of the vector steps: 0, 8, ... while a whole step fits (it reads samples x to
// x + 8), the last one moved back to end at the last sample; -1 when no step fits.
inline int32_t LastStep(int32_t srcW) { return srcW >= 9 ? srcW - 9 : -1; }

// Three-byte pixels: eight intervals per step, channels split by vld3 and joined by vst3.
void Interior4C3(const uint8_t* upper, const uint8_t* lower, uint8_t* dst, int32_t dstStride,
                 int32_t srcW) {
  const int32_t last = LastStep(srcW);
  if (last < 0) {
    ref::kazUpscale4xInteriorRows(3, upper, lower, dst, dstStride, srcW);
    return;
  }
  for (int32_t x = 0;; x += 8) {
    if (x > last) x = last;
    const Samples<3> ua = Load8<3>(upper + x * 3), ub = Load8<3>(upper + (x + 1) * 3);
    const Samples<3> va = Load8<3>(lower + x * 3), vb = Load8<3>(lower + (x + 1) * 3);
    uint8x8_t hu[3][4], hv[3][4];
    for (int c = 0; c < 3; ++c)
      for (int p = 0; p < 4; ++p) {
        hu[c][p] = Eighths8(ua.c[c], ub.c[c], p);
        hv[c][p] = Eighths8(va.c[c], vb.c[c], p);
      }
    for (int r = 0; r < 4; ++r) {
      uint8x8_t o[3][4];
      for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 4; ++p) o[c][p] = Eighths8(hu[c][p], hv[c][p], r);
      Store32<3>(dst + static_cast<int64_t>(r) * dstStride + (4 * x + 2) * 3, o);
    }
    if (x == last) break;
  }
}

void Interior1C3(const uint8_t* src, uint8_t* dst, int32_t srcW) {
  const int32_t last = LastStep(srcW);
  if (last < 0) {
    ref::kazUpscale4xInteriorRow(3, src, dst, srcW);
    return;
  }
  for (int32_t x = 0;; x += 8) {
    if (x > last) x = last;
    const Samples<3> a = Load8<3>(src + x * 3), b = Load8<3>(src + (x + 1) * 3);
    uint8x8_t h[3][4];
    for (int c = 0; c < 3; ++c)
      for (int p = 0; p < 4; ++p) h[c][p] = Eighths8(a.c[c], b.c[c], p);
    Store32<3>(dst + (4 * x + 2) * 3, h);
    if (x == last) break;
  }
}

// One, two and four bytes per sample: the byte at offset k and the byte kCh further on are the two
// ends of an interval in the same channel, so 16 bytes of a row are 16 / kCh intervals without any
// de-interleaving. The eighth-weighted steps run in 16-bit lanes: with d = b - a,
//   (a (7 - 2p) + b (1 + 2p) + 4) >> 3 = (8a + 4 + (1 + 2p) d) >> 3,
// one start value advanced by 2d gives the four phases.
struct Phases {
  int16x8_t v[4];
};

inline Phases Eighths16(int16x8_t a, int16x8_t b) {
  const int16x8_t d = vsubq_s16(b, a), d2 = vaddq_s16(d, d);
  int16x8_t t = vaddq_s16(vaddq_s16(vshlq_n_s16(a, 3), vdupq_n_s16(4)), d);
  Phases p;
  for (int i = 0; i < 4; ++i) {
    p.v[i] = vshrq_n_s16(t, 3);
    t = vaddq_s16(t, d2);
  }
  return p;
}

inline int16x8_t WidenLo(uint8x16_t v) { return vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(v))); }
inline int16x8_t WidenHi(uint8x16_t v) { return vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(v))); }
inline uint8x16_t Narrow(int16x8_t lo, int16x8_t hi) {
  return vcombine_u8(vmovn_u16(vreinterpretq_u16_s16(lo)), vmovn_u16(vreinterpretq_u16_s16(hi)));
}

// Both halves of 16 bytes: the four phases of the intervals (a[k], b[k]).
struct Phases16 {
  Phases lo, hi;
};
inline Phases16 Eighths16x2(uint8x16_t a, uint8x16_t b) {
  return {Eighths16(WidenLo(a), WidenLo(b)), Eighths16(WidenHi(a), WidenHi(b))};
}

// Four phase vectors interleaved in groups of kCh bytes: group g of phase p becomes group 4g + p
// of the 64 bytes stored.
template <int kCh>
inline void StoreGroups(uint8_t* dst, const uint8x16_t* o) {
  uint8x16_t q[4];
  if constexpr (kCh == 1) {
    const uint8x16x2_t z02 = vzipq_u8(o[0], o[2]), z13 = vzipq_u8(o[1], o[3]);
    const uint8x16x2_t lo = vzipq_u8(z02.val[0], z13.val[0]), hi = vzipq_u8(z02.val[1], z13.val[1]);
    q[0] = lo.val[0], q[1] = lo.val[1], q[2] = hi.val[0], q[3] = hi.val[1];
  } else if constexpr (kCh == 2) {
    const uint16x8x2_t z02 = vzipq_u16(vreinterpretq_u16_u8(o[0]), vreinterpretq_u16_u8(o[2]));
    const uint16x8x2_t z13 = vzipq_u16(vreinterpretq_u16_u8(o[1]), vreinterpretq_u16_u8(o[3]));
    const uint16x8x2_t lo = vzipq_u16(z02.val[0], z13.val[0]), hi = vzipq_u16(z02.val[1], z13.val[1]);
    q[0] = vreinterpretq_u8_u16(lo.val[0]), q[1] = vreinterpretq_u8_u16(lo.val[1]);
    q[2] = vreinterpretq_u8_u16(hi.val[0]), q[3] = vreinterpretq_u8_u16(hi.val[1]);
  } else {
    const uint32x4x2_t z02 = vzipq_u32(vreinterpretq_u32_u8(o[0]), vreinterpretq_u32_u8(o[2]));
    const uint32x4x2_t z13 = vzipq_u32(vreinterpretq_u32_u8(o[1]), vreinterpretq_u32_u8(o[3]));
    const uint32x4x2_t lo = vzipq_u32(z02.val[0], z13.val[0]), hi = vzipq_u32(z02.val[1], z13.val[1]);
    q[0] = vreinterpretq_u8_u32(lo.val[0]), q[1] = vreinterpretq_u8_u32(lo.val[1]);
    q[2] = vreinterpretq_u8_u32(hi.val[0]), q[3] = vreinterpretq_u8_u32(hi.val[1]);
  }
  for (int i = 0; i < 4; ++i) vst1q_u8(dst + 16 * i, q[i]);
}

// Byte offsets of the steps: 0, 16, ... while a step's right ends stay inside the row, the last
// one moved back to end at the last interval (rewriting some columns with the same values); -1
// when no step fits.
template <int kCh>
inline int32_t LastByteStep(int32_t srcW) {
  const int32_t bytes = (srcW - 1) * kCh;
  return bytes >= 16 ? bytes - 16 : -1;
}

template <int kCh>
void Interior4Bytes(const uint8_t* upper, const uint8_t* lower, uint8_t* dst, int32_t dstStride,
                    int32_t srcW) {
  const int32_t last = LastByteStep<kCh>(srcW);
  if (last < 0) {
    ref::kazUpscale4xInteriorRows(kCh, upper, lower, dst, dstStride, srcW);
    return;
  }
  for (int32_t k = 0;; k += 16) {
    if (k > last) k = last;
    const Phases16 hu = Eighths16x2(vld1q_u8(upper + k), vld1q_u8(upper + k + kCh));
    const Phases16 hv = Eighths16x2(vld1q_u8(lower + k), vld1q_u8(lower + k + kCh));
    uint8x16_t o[4][4];  // [row][phase]
    for (int p = 0; p < 4; ++p) {
      const Phases lo = Eighths16(hu.lo.v[p], hv.lo.v[p]), hi = Eighths16(hu.hi.v[p], hv.hi.v[p]);
      for (int r = 0; r < 4; ++r) o[r][p] = Narrow(lo.v[r], hi.v[r]);
    }
    for (int r = 0; r < 4; ++r) {
      StoreGroups<kCh>(dst + static_cast<int64_t>(r) * dstStride + 4 * k + 2 * kCh, o[r]);
    }
    if (k == last) break;
  }
}

template <int kCh>
void Interior1Bytes(const uint8_t* src, uint8_t* dst, int32_t srcW) {
  const int32_t last = LastByteStep<kCh>(srcW);
  if (last < 0) {
    ref::kazUpscale4xInteriorRow(kCh, src, dst, srcW);
    return;
  }
  for (int32_t k = 0;; k += 16) {
    if (k > last) k = last;
    const Phases16 h = Eighths16x2(vld1q_u8(src + k), vld1q_u8(src + k + kCh));
    uint8x16_t o[4];
    for (int p = 0; p < 4; ++p) o[p] = Narrow(h.lo.v[p], h.hi.v[p]);
    StoreGroups<kCh>(dst + 4 * k + 2 * kCh, o);
    if (k == last) break;
  }
}

}  // namespace

void kazUpscale4xInteriorRows(int32_t ch, const uint8_t* upper, const uint8_t* lower,
                              uint8_t* dst, int32_t dstStride, int32_t srcW) {
  switch (ch) {
    case 1: Interior4Bytes<1>(upper, lower, dst, dstStride, srcW); break;
    case 2: Interior4Bytes<2>(upper, lower, dst, dstStride, srcW); break;
    case 3: Interior4C3(upper, lower, dst, dstStride, srcW); break;
    default: Interior4Bytes<4>(upper, lower, dst, dstStride, srcW); break;
  }
}

void kazUpscale4xInteriorRow(int32_t ch, const uint8_t* src, uint8_t* dst, int32_t srcW) {
  switch (ch) {
    case 1: Interior1Bytes<1>(src, dst, srcW); break;
    case 2: Interior1Bytes<2>(src, dst, srcW); break;
    case 3: Interior1C3(src, dst, srcW); break;
    default: Interior1Bytes<4>(src, dst, srcW); break;
  }
}

namespace {

// Grey: 8 outputs from 32 source bytes per row, columns 4x + 1 and 4x + 2 from one de-interleave.
int32_t Down4Grey(const uint8_t* top, const uint8_t* bottom, uint8_t* dst, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint8x8x4_t t = vld4_u8(top + 4 * x), b = vld4_u8(bottom + 4 * x);
    const uint16x8_t s = vaddq_u16(vaddl_u8(t.val[1], t.val[2]), vaddl_u8(b.val[1], b.val[2]));
    vst1_u8(dst + x, vshrn_n_u16(s, 2));
  }
  return x;
}

// Chroma: 4 output pairs from 16 source pairs per row. Byte k of the 32 lies in lane k / 4 of
// val[k % 4]: pair 4x + 1 is lanes 2x of val[2], val[3], pair 4x + 2 lanes 2x + 1 of val[0], val[1].
int32_t Down4Pairs(const uint8_t* top, const uint8_t* bottom, uint8_t* dst, int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const uint8x8x4_t t = vld4_u8(top + 8 * x), b = vld4_u8(bottom + 8 * x);
    const uint16x8_t c0 = vaddq_u16(vaddl_u8(t.val[2], vext_u8(t.val[0], t.val[0], 1)),
                                    vaddl_u8(b.val[2], vext_u8(b.val[0], b.val[0], 1)));
    const uint16x8_t c1 = vaddq_u16(vaddl_u8(t.val[3], vext_u8(t.val[1], t.val[1], 1)),
                                    vaddl_u8(b.val[3], vext_u8(b.val[1], b.val[1], 1)));
    // Even lanes hold the sums: interleave them channel by channel.
    vst1_u8(dst + 2 * x, vshrn_n_u16(vtrnq_u16(c0, c1).val[0], 2));
  }
  return x;
}

// Three-byte pixels: 8 outputs from 32 source pixels per row, pixels 4x and 4x + 1 summed pairwise.
// Per channel, lane j of a pairwise sum holds pixels 2j and 2j + 1; its even lanes are the pairs
// (4x, 4x + 1).
void PixelPairSumsC3(const uint8_t* row, uint16x8_t* sums) {
  const uint8x16x3_t a = vld3q_u8(row), b = vld3q_u8(row + 48);
  for (int c = 0; c < 3; ++c) {
    sums[c] = vcombine_u16(vmovn_u32(vreinterpretq_u32_u16(vpaddlq_u8(a.val[c]))),
                           vmovn_u32(vreinterpretq_u32_u16(vpaddlq_u8(b.val[c]))));
  }
}

int32_t Down4C3(const uint8_t* top, const uint8_t* bottom, uint8_t* dst, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint16x8_t st[3], sb[3];
    PixelPairSumsC3(top + 12 * x, st);
    PixelPairSumsC3(bottom + 12 * x, sb);
    uint8x8x3_t o;
    for (int c = 0; c < 3; ++c) o.val[c] = vshrn_n_u16(vaddq_u16(st[c], sb[c]), 2);
    vst3_u8(dst + 3 * x, o);
  }
  return x;
}

// Four-byte pixels: 4 outputs from 16 source pixels per row. The first two pixels of each group
// of four are the low 8 bytes of its 16; pairing the low halves and splitting them into even and
// odd pixels lines pixel 4x up with pixel 4x + 1, channel for channel.
inline uint16x8x2_t PixelPairSumsC4(const uint8_t* row) {
  const uint8x16_t a = vcombine_u8(vld1_u8(row), vld1_u8(row + 16));
  const uint8x16_t b = vcombine_u8(vld1_u8(row + 32), vld1_u8(row + 48));
  const uint32x4x2_t u = vuzpq_u32(vreinterpretq_u32_u8(a), vreinterpretq_u32_u8(b));
  const uint8x16_t first = vreinterpretq_u8_u32(u.val[0]), second = vreinterpretq_u8_u32(u.val[1]);
  return {{vaddl_u8(vget_low_u8(first), vget_low_u8(second)),
           vaddl_u8(vget_high_u8(first), vget_high_u8(second))}};
}

int32_t Down4C4(const uint8_t* top, const uint8_t* bottom, uint8_t* dst, int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const uint16x8x2_t t = PixelPairSumsC4(top + 16 * x), b = PixelPairSumsC4(bottom + 16 * x);
    vst1q_u8(dst + 4 * x, vcombine_u8(vshrn_n_u16(vaddq_u16(t.val[0], b.val[0]), 2),
                                      vshrn_n_u16(vaddq_u16(t.val[1], b.val[1]), 2)));
  }
  return x;
}

}  // namespace

void kazDownscale4Row(int32_t ch, int32_t first, const uint8_t* top, const uint8_t* bottom,
                      uint8_t* dst, int32_t n) {
  int32_t x = 0;
  if (ch == 1 && first == 1) {
    x = Down4Grey(top, bottom, dst, n);
  } else if (ch == 2 && first == 1) {
    x = Down4Pairs(top, bottom, dst, n);
  } else if (ch == 3 && first == 0) {
    x = Down4C3(top, bottom, dst, n);
  } else if (ch == 4 && first == 0) {
    x = Down4C4(top, bottom, dst, n);
  }
  const int64_t in = static_cast<int64_t>(4) * x * ch, out = static_cast<int64_t>(x) * ch;
  ref::kazDownscale4Row(ch, first, top + in, bottom + in, dst + out, n - x);
}

namespace {

// Eight destination pixels per step: the taps of each are gathered into one block and split into
// channels; the two products of a channel fit 16 bits for shift 8 and wrap like the scalar form
// otherwise.
template <int kCh>
void BilinearRowPacked(const uint8_t* srcRow, uint16_t* out, int32_t dstW, const uint16_t* x0,
                       const uint16_t* x1, const uint16_t* w, int32_t shift) {
  const uint16x8_t unit = vdupq_n_u16(static_cast<uint16_t>(1u << shift));
  int32_t i = 0;
  for (; i + 8 <= dstW; i += 8) {
    uint8_t left[8 * kCh], right[8 * kCh];
    for (int k = 0; k < 8; ++k) {
      memcpy(left + kCh * k, srcRow + x0[i + k], kCh);
      memcpy(right + kCh * k, srcRow + x1[i + k], kCh);
    }
    const uint16x8_t wr = vld1q_u16(w + i);
    const uint16x8_t wl = vsubq_u16(unit, wr);
    if constexpr (kCh == 3) {
      const uint8x8x3_t l = vld3_u8(left), r = vld3_u8(right);
      uint16x8x3_t o;
      for (int c = 0; c < 3; ++c)
        o.val[c] = vmlaq_u16(vmulq_u16(vmovl_u8(l.val[c]), wl), vmovl_u8(r.val[c]), wr);
      vst3q_u16(out + 3 * i, o);
    } else {
      const uint8x8x4_t l = vld4_u8(left), r = vld4_u8(right);
      uint16x8x4_t o;
      for (int c = 0; c < 4; ++c)
        o.val[c] = vmlaq_u16(vmulq_u16(vmovl_u8(l.val[c]), wl), vmovl_u8(r.val[c]), wr);
      vst4q_u16(out + 4 * i, o);
    }
  }
  if constexpr (kCh == 3) {
    ref::kazBilinearRowC3(srcRow, out + 3 * i, dstW - i, x0 + i, x1 + i, w + i, shift);
  } else {
    ref::kazBilinearRowC4(srcRow, out + 4 * i, dstW - i, x0 + i, x1 + i, w + i, shift);
  }
}

}  // namespace

void kazBilinearRowC3(const uint8_t* srcRow, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift) {
  BilinearRowPacked<3>(srcRow, out, dstW, x0, x1, w, shift);
}

void kazBilinearRowC4(const uint8_t* srcRow, uint16_t* out, int32_t dstW, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w, int32_t shift) {
  BilinearRowPacked<4>(srcRow, out, dstW, x0, x1, w, shift);
}
