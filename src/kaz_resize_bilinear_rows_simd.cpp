// kaz_resize_bilinear_rows_simd.cpp: vector form of the exact 2x / 4x row functions. Rounded
// half-adds (vrhadd) make the avg cascades, widening multiply-adds with a rounding narrow make the
// weighted sums. Every output depends only on its own inputs, so the remainder of a row is made by
// one more block that ends at the last output (overlapping the previous one); rows narrower than a
// block go to the scalar reference.
#include "base/simd.h"
#include "src/kaz_resize_bilinear_rows.h"

namespace {

// Runs f(i) on blocks of kBlock indexes covering [begin, end); needs end - begin >= kBlock.
template <int kBlock, typename F>
inline void Blocks(int32_t begin, int32_t end, F&& f) {
  for (int32_t i = begin;; i += kBlock) {
    if (i > end - kBlock) i = end - kBlock;
    f(i);
    if (i == end - kBlock) return;
  }
}

// (p * wp + q * wq + 4) >> 3 for 8 lanes, wp + wq = 8.
inline uint8x8_t Eighths8(uint8x8_t p, uint8x8_t q, uint8_t wp, uint8_t wq) {
  return vrshrn_n_u16(vmlal_u8(vmull_u8(p, vdup_n_u8(wp)), q, vdup_n_u8(wq)), 3);
}

// The four H4 phases of columns x..x+7 from s[x..x+8].
inline uint8x8x4_t H4Phases(const uint8_t* s) {
  const uint8x8_t a = vld1_u8(s), b = vld1_u8(s + 1);
  uint8x8x4_t p;
  p.val[0] = Eighths8(a, b, 7, 1);
  p.val[1] = Eighths8(a, b, 5, 3);
  p.val[2] = Eighths8(a, b, 3, 5);
  p.val[3] = Eighths8(a, b, 1, 7);
  return p;
}

// (v + 2) >> 2 per 16-bit lane (sums of four bytes cannot overflow).
inline uint16x8_t Round2(uint16x8_t v) { return vshrq_n_u16(vaddq_u16(v, vdupq_n_u16(2)), 2); }

// The low bytes of the 16 lanes of a and b: the narrow of both, in one register.
inline uint8x16_t Narrow(uint16x8_t a, uint16x8_t b) {
  return vuzp1q_u8(vreinterpretq_u8_u16(a), vreinterpretq_u8_u16(b));
}

// 16 means (a + b + c + d + 2) >> 2 of 2x2 blocks from 32 bytes of two rows.
inline uint8x16_t Down2Block(uint8x16_t r0a, uint8x16_t r0b, uint8x16_t r1a, uint8x16_t r1b) {
  return Narrow(Round2(vpadalq_u8(vpaddlq_u8(r0a), r1a)), Round2(vpadalq_u8(vpaddlq_u8(r0b), r1b)));
}

// 16 means of 2x2 blocks from 32 bytes at each of two rows.
inline uint8x16_t Down2At(const uint8_t* r0, const uint8_t* r1) {
  return Down2Block(vld1q_u8(r0), vld1q_u8(r0 + 16), vld1q_u8(r1), vld1q_u8(r1 + 16));
}

// 16 two-stage means of 4x4 blocks from 64 bytes at each of four rows: the 2x2 means of rows 0-1
// and of rows 2-3, then the 2x2 mean of those means (two roundings, which the bytes follow).
inline uint8x16_t Down4At(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3) {
  const uint8x16_t t0 = Down2At(r0, r1), t1 = Down2At(r0 + 32, r1 + 32);
  const uint8x16_t u0 = Down2At(r2, r3), u1 = Down2At(r2 + 32, r3 + 32);
  return Down2Block(t0, t1, u0, u1);
}

// 32 bytes of interleaved pairs into 16 samples of each channel.
struct Split {
  uint8x16_t c0, c1;
};
inline Split SplitAt(const uint8_t* p) {
  const uint8x16_t a = vld1q_u8(p), b = vld1q_u8(p + 16);
  return {vuzp1q_u8(a, b), vuzp2q_u8(a, b)};
}
inline void MergeTo(uint8_t* out, uint8x16_t c0, uint8x16_t c1) {
  vst1q_u8(out, vzip1q_u8(c0, c1));
  vst1q_u8(out + 16, vzip2q_u8(c0, c1));
}

}  // namespace

void kazExactH2Row(const uint8_t* s, uint8_t* out, int32_t w) {
  if (w < 17) {
    ref::kazExactH2Row(s, out, w);
    return;
  }
  out[0] = s[0];
  Blocks<16>(1, w, [&](int32_t i) {
    const uint8x16_t p = vld1q_u8(s + i - 1), q = vld1q_u8(s + i);
    const uint8x16_t m = vrhaddq_u8(p, q);
    const uint8x16x2_t o = {{vrhaddq_u8(p, m), vrhaddq_u8(q, m)}};
    vst2q_u8(out + 2 * i - 1, o);
  });
  out[2 * w - 1] = s[w - 1];
}

void kazExactUp2BandRow(const uint8_t* a, const uint8_t* b, uint8_t* top, uint8_t* bottom,
                        int32_t w) {
  if (w < 17) {
    ref::kazExactUp2BandRow(a, b, top, bottom, w);
    return;
  }
  top[0] = a[0];
  bottom[0] = b[0];
  Blocks<16>(0, w - 1, [&](int32_t i) {
    const uint8x16_t a0 = vld1q_u8(a + i), a1 = vld1q_u8(a + i + 1);
    const uint8x16_t b0 = vld1q_u8(b + i), b1 = vld1q_u8(b + i + 1);
    const uint8x16_t p = vrhaddq_u8(a0, a1), q = vrhaddq_u8(b0, b1);
    const uint8x16_t A0 = vrhaddq_u8(p, a0), A1 = vrhaddq_u8(p, a1);
    const uint8x16_t B0 = vrhaddq_u8(q, b0), B1 = vrhaddq_u8(q, b1);
    const uint8x16_t M0 = vrhaddq_u8(A0, B0), M1 = vrhaddq_u8(A1, B1);
    const uint8x16x2_t t = {{vrhaddq_u8(A0, M0), vrhaddq_u8(A1, M1)}};
    const uint8x16x2_t u = {{vrhaddq_u8(B0, M0), vrhaddq_u8(B1, M1)}};
    vst2q_u8(top + 2 * i + 1, t);
    vst2q_u8(bottom + 2 * i + 1, u);
  });
  top[2 * w - 1] = a[w - 1];
  bottom[2 * w - 1] = b[w - 1];
}

void kazExactUp2Band9331Row(const uint8_t* a, const uint8_t* b, uint8_t* top, uint8_t* bottom,
                            int32_t w) {
  if (w < 9) {
    ref::kazExactUp2Band9331Row(a, b, top, bottom, w);
    return;
  }
  top[0] = a[0];
  bottom[0] = b[0];
  const uint8x8_t k3 = vdup_n_u8(3), k9 = vdup_n_u8(9);
  Blocks<8>(0, w - 1, [&](int32_t i) {
    const uint8x8_t a0 = vld1_u8(a + i), a1 = vld1_u8(a + i + 1);
    const uint8x8_t b0 = vld1_u8(b + i), b1 = vld1_u8(b + i + 1);
    // (9x + 3y + 3z + t + 8) >> 4 for the four corner weightings.
    auto mix = [&](uint8x8_t nine, uint8x8_t three0, uint8x8_t three1, uint8x8_t one) {
      const uint16x8_t s =
          kaz_vmlal_u8(kaz_vmlal_u8(kaz_vmull_u8(nine, k9), three0, k3), three1, k3);
      return kaz_vrshrn_n_u16<4>(kaz_vaddw_u8(s, one));
    };
    const uint8x8x2_t t = {{mix(a0, a1, b0, b1), mix(a1, a0, b1, b0)}};
    const uint8x8x2_t u = {{mix(b0, a0, b1, a1), mix(b1, a1, b0, a0)}};
    kaz_vst2_u8(top + 2 * i + 1, t);
    kaz_vst2_u8(bottom + 2 * i + 1, u);
  });
  top[2 * w - 1] = a[w - 1];
  bottom[2 * w - 1] = b[w - 1];
}

void kazExactH4Row(const uint8_t* s, uint8_t* out, int32_t w) {
  if (w < 9) {
    ref::kazExactH4Row(s, out, w);
    return;
  }
  out[0] = out[1] = s[0];
  Blocks<8>(0, w - 1, [&](int32_t x) { vst4_u8(out + 4 * x + 2, H4Phases(s + x)); });
  out[4 * w - 2] = out[4 * w - 1] = s[w - 1];
}

void kazExactUp4BandRows(const uint8_t* a, const uint8_t* b, uint8_t* out, ptrdiff_t outStride,
                         int32_t w) {
  if (w < 9) {
    ref::kazExactUp4BandRows(a, b, out, outStride, w);
    return;
  }
  for (int32_t i = 0; i < 4; ++i) {
    uint8_t* row = out + i * outStride;
    const uint32_t wa = 7 - 2 * i, wb = 1 + 2 * i;
    row[0] = row[1] = static_cast<uint8_t>((a[0] * wa + b[0] * wb + 4) >> 3);
    row[4 * w - 2] = row[4 * w - 1] =
        static_cast<uint8_t>((a[w - 1] * wa + b[w - 1] * wb + 4) >> 3);
  }
  Blocks<8>(0, w - 1, [&](int32_t x) {
    const uint8x8x4_t ha = H4Phases(a + x), hb = H4Phases(b + x);
    for (int32_t i = 0; i < 4; ++i) {
      const uint8_t wa = static_cast<uint8_t>(7 - 2 * i), wb = static_cast<uint8_t>(1 + 2 * i);
      uint8x8x4_t r;
      for (int j = 0; j < 4; ++j) r.val[j] = Eighths8(ha.val[j], hb.val[j], wa, wb);
      vst4_u8(out + i * outStride + 4 * x + 2, r);
    }
  });
}

void kazExactDown2Row(const uint8_t* s0, const uint8_t* s1, uint8_t* out, int32_t n) {
  if (n < 16) {
    ref::kazExactDown2Row(s0, s1, out, n);
    return;
  }
  Blocks<16>(0, n, [&](int32_t x) { vst1q_u8(out + x, Down2At(s0 + 2 * x, s1 + 2 * x)); });
}

void kazExactDown4Row(const uint8_t* s, ptrdiff_t stride, uint8_t* out, int32_t n) {
  if (n < 16) {
    ref::kazExactDown4Row(s, stride, out, n);
    return;
  }
  Blocks<16>(0, n, [&](int32_t x) {
    const uint8_t* r0 = s + 4 * x;
    vst1q_u8(out + x, Down4At(r0, r0 + stride, r0 + 2 * stride, r0 + 3 * stride));
  });
}

// The chroma downscales split each row into its two channels, reduce each like a grey row and
// interleave the results again.
void kazExactDown2UVRow(const uint8_t* s0, const uint8_t* s1, uint8_t* out, int32_t n) {
  if (n < 16) {
    ref::kazExactDown2UVRow(s0, s1, out, n);
    return;
  }
  Blocks<16>(0, n, [&](int32_t x) {
    const Split a0 = SplitAt(s0 + 4 * x), b0 = SplitAt(s0 + 4 * x + 32);
    const Split a1 = SplitAt(s1 + 4 * x), b1 = SplitAt(s1 + 4 * x + 32);
    MergeTo(out + 2 * x, Down2Block(a0.c0, b0.c0, a1.c0, b1.c0), Down2Block(a0.c1, b0.c1, a1.c1, b1.c1));
  });
}

void kazExactDown4UVRow(const uint8_t* s, ptrdiff_t stride, uint8_t* out, int32_t n) {
  if (n < 16) {
    ref::kazExactDown4UVRow(s, stride, out, n);
    return;
  }
  // Per channel, first-stage 2x2 means of rows 0-1 (t) and rows 2-3 (u), 16 per 64 input bytes.
  auto stage1 = [](const uint8_t* p, const uint8_t* q, uint8x16_t* c0, uint8x16_t* c1) {
    const Split a0 = SplitAt(p), a1 = SplitAt(p + 32), b0 = SplitAt(q), b1 = SplitAt(q + 32);
    *c0 = Down2Block(a0.c0, a1.c0, b0.c0, b1.c0);
    *c1 = Down2Block(a0.c1, a1.c1, b0.c1, b1.c1);
  };
  Blocks<16>(0, n, [&](int32_t x) {
    const uint8_t* r0 = s + 8 * x;
    const uint8_t* r2 = r0 + 2 * stride;
    uint8x16_t t0a, t1a, t0b, t1b, u0a, u1a, u0b, u1b;
    stage1(r0, r0 + stride, &t0a, &t1a);
    stage1(r0 + 64, r0 + stride + 64, &t0b, &t1b);
    stage1(r2, r2 + stride, &u0a, &u1a);
    stage1(r2 + 64, r2 + stride + 64, &u0b, &u1b);
    MergeTo(out + 2 * x, Down2Block(t0a, t0b, u0a, u0b), Down2Block(t1a, t1b, u1a, u1b));
  });
}

void kazExactSplitUVRow(const uint8_t* src, uint8_t* first, uint8_t* second, int32_t w) {
  if (w < 16) {
    ref::kazExactSplitUVRow(src, first, second, w);
    return;
  }
  Blocks<16>(0, w, [&](int32_t i) {
    const uint8x16x2_t v = vld2q_u8(src + 2 * i);
    vst1q_u8(second + i, v.val[0]);
    vst1q_u8(first + i, v.val[1]);
  });
}

void kazExactMergeUVRow(const uint8_t* first, const uint8_t* second, uint8_t* out, int32_t w) {
  if (w < 16) {
    ref::kazExactMergeUVRow(first, second, out, w);
    return;
  }
  Blocks<16>(0, w, [&](int32_t i) {
    const uint8x16x2_t v = {{vld1q_u8(second + i), vld1q_u8(first + i)}};
    vst2q_u8(out + 2 * i, v);
  });
}
