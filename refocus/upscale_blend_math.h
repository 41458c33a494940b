// upscale_blend_math.h: the per-pixel arithmetic of the 2x upscale-and-blend kernels, shared by the
// reference routines and the scalar columns of the vector ones.
#ifndef KAZ_REFOCUS_UPSCALE_BLEND_MATH_H
#define KAZ_REFOCUS_UPSCALE_BLEND_MATH_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

namespace upscale {

template <class T>
inline T* Row(T* base, int32_t row, int32_t step) {
  return base + static_cast<ptrdiff_t>(row) * step;
}

// Inner pixels: (u a + p (256 - a)) >> 8, no rounding constant; a = 0 gives p exactly.
inline uint8_t BlendInner(int32_t u, int32_t p, int32_t a) {
  return static_cast<uint8_t>((u * a + p * (256 - a)) >> 8);
}

// First and last output rows: (u a + p (255 - a) + 128) >> 8 (a = 0, p = 255 gives 254).
inline uint8_t BlendEdge(int32_t u, int32_t p, int32_t a) {
  return static_cast<uint8_t>((u * a + p * (255 - a) + 128) >> 8);
}

// The four 9:3:3:1 values between columns x, x + 1 of source rows a (above) and b (below):
// output rows 2y - 1 (Top) and 2y (Bottom), columns 2x + 1 (Odd) and 2x + 2 (Even).
inline int32_t UpTopOdd(const uint8_t* a, const uint8_t* b, int32_t x) {
  return (9 * a[x] + 3 * a[x + 1] + 3 * b[x] + b[x + 1] + 8) >> 4;
}
inline int32_t UpTopEven(const uint8_t* a, const uint8_t* b, int32_t x) {
  return (3 * a[x] + 9 * a[x + 1] + b[x] + 3 * b[x + 1] + 8) >> 4;
}
inline int32_t UpBottomOdd(const uint8_t* a, const uint8_t* b, int32_t x) {
  return (3 * a[x] + a[x + 1] + 9 * b[x] + 3 * b[x + 1] + 8) >> 4;
}
inline int32_t UpBottomEven(const uint8_t* a, const uint8_t* b, int32_t x) {
  return (a[x] + 3 * a[x + 1] + 3 * b[x] + 9 * b[x + 1] + 8) >> 4;
}

// The rows that source row k of a band touches: source rows k - 1 (a) and k (b), output, alpha
// and sharp rows of output rows 2k - 1 (top) and 2k (bottom). The luma alpha has one row per
// source row, the chroma alpha one per output row.
struct RowSet {
  const uint8_t* a;
  const uint8_t* b;
  const uint8_t* alphaTop;
  const uint8_t* alphaBottom;
  const uint8_t* sharpTop;
  const uint8_t* sharpBottom;
  uint8_t* top;
  uint8_t* bottom;
};

inline RowSet RowsOf(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                     const uint8_t* alpha, int32_t alphaStep, bool alphaPerOutputRow,
                     const uint8_t* sharp, int32_t sharpStep, int32_t k) {
  const int32_t at = alphaPerOutputRow ? 2 * k - 1 : k - 1;
  const int32_t ab = alphaPerOutputRow ? 2 * k : k;
  return RowSet{Row(src, k - 1, srcStep),     Row(src, k, srcStep),
                Row(alpha, at, alphaStep),    Row(alpha, ab, alphaStep),
                Row(sharp, 2 * k - 1, sharpStep), Row(sharp, 2 * k, sharpStep),
                Row(dst, 2 * k - 1, dstStep), Row(dst, 2 * k, dstStep)};
}

// Luma output columns 0 and 2w - 1: the nearer source row's edge pixel, blended under its alpha
// like every other pixel.
inline void LumaEdgeColumns(const RowSet& r, int32_t w) {
  const int32_t e = 2 * w - 1;
  r.top[0] = BlendInner(r.a[0], r.sharpTop[0], r.alphaTop[0]);
  r.bottom[0] = BlendInner(r.b[0], r.sharpBottom[0], r.alphaBottom[0]);
  r.top[e] = BlendInner(r.a[w - 1], r.sharpTop[e], r.alphaTop[w - 1]);
  r.bottom[e] = BlendInner(r.b[w - 1], r.sharpBottom[e], r.alphaBottom[w - 1]);
}

// Luma output columns 2x + 1 and 2x + 2 for x = x0 .. w - 2; alpha column x, then x + 1.
inline void LumaPairs(const RowSet& r, int32_t x0, int32_t w) {
  for (int32_t x = x0; x + 1 < w; ++x) {
    r.top[2 * x + 1] = BlendInner(UpTopOdd(r.a, r.b, x), r.sharpTop[2 * x + 1], r.alphaTop[x]);
    r.top[2 * x + 2] =
        BlendInner(UpTopEven(r.a, r.b, x), r.sharpTop[2 * x + 2], r.alphaTop[x + 1]);
    r.bottom[2 * x + 1] =
        BlendInner(UpBottomOdd(r.a, r.b, x), r.sharpBottom[2 * x + 1], r.alphaBottom[x]);
    r.bottom[2 * x + 2] =
        BlendInner(UpBottomEven(r.a, r.b, x), r.sharpBottom[2 * x + 2], r.alphaBottom[x + 1]);
  }
}

// Chroma: c rows give the odd bytes, d rows (in the RowSet's a and b) the even bytes; one alpha
// per output pair. Pairs 0 and 2w - 1 as the luma's edge columns.
inline void ChromaEdgePairs(const RowSet& d, const uint8_t* cA, const uint8_t* cB, int32_t w) {
  const int32_t e = 2 * w - 1;
  for (int32_t j : {0, e}) {
    const int32_t s = j == 0 ? 0 : w - 1;
    d.top[2 * j] = BlendInner(d.a[s], d.sharpTop[2 * j], d.alphaTop[j]);
    d.top[2 * j + 1] = BlendInner(cA[s], d.sharpTop[2 * j + 1], d.alphaTop[j]);
    d.bottom[2 * j] = BlendInner(d.b[s], d.sharpBottom[2 * j], d.alphaBottom[j]);
    d.bottom[2 * j + 1] = BlendInner(cB[s], d.sharpBottom[2 * j + 1], d.alphaBottom[j]);
  }
}

// Chroma output pairs 2x + 1 and 2x + 2 for x = x0 .. w - 2.
inline void ChromaPairs(const RowSet& d, const uint8_t* cA, const uint8_t* cB, int32_t x0,
                        int32_t w) {
  for (int32_t x = x0; x + 1 < w; ++x) {
    const int32_t j1 = 2 * x + 1, j2 = 2 * x + 2;
    const uint8_t* at = d.alphaTop;
    const uint8_t* ab = d.alphaBottom;
    d.top[2 * j1] = BlendInner(UpTopOdd(d.a, d.b, x), d.sharpTop[2 * j1], at[j1]);
    d.top[2 * j1 + 1] = BlendInner(UpTopOdd(cA, cB, x), d.sharpTop[2 * j1 + 1], at[j1]);
    d.top[2 * j2] = BlendInner(UpTopEven(d.a, d.b, x), d.sharpTop[2 * j2], at[j2]);
    d.top[2 * j2 + 1] = BlendInner(UpTopEven(cA, cB, x), d.sharpTop[2 * j2 + 1], at[j2]);
    d.bottom[2 * j1] = BlendInner(UpBottomOdd(d.a, d.b, x), d.sharpBottom[2 * j1], ab[j1]);
    d.bottom[2 * j1 + 1] = BlendInner(UpBottomOdd(cA, cB, x), d.sharpBottom[2 * j1 + 1], ab[j1]);
    d.bottom[2 * j2] = BlendInner(UpBottomEven(d.a, d.b, x), d.sharpBottom[2 * j2], ab[j2]);
    d.bottom[2 * j2 + 1] = BlendInner(UpBottomEven(cA, cB, x), d.sharpBottom[2 * j2 + 1], ab[j2]);
  }
}

}  // namespace upscale

#endif
