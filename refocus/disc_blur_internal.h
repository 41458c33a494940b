// disc_blur_internal.h: what the disc kernels and their references share: the plane geometry
// checks and band clipping, the extended view of a padded integral, the scalar disc sum and the
// per-pixel arithmetic of the scalar paths.
#ifndef KAZ_REFOCUS_DISC_BLUR_INTERNAL_H
#define KAZ_REFOCUS_DISC_BLUR_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "base/simd.h"
#include "cpufilters/mat.h"
#include "refocus/disc_blur.h"

namespace disc {

inline int32_t TableRadius(int32_t r) { return r < kDiscMaxRadius ? r : kDiscMaxRadius; }

inline const uint8_t* Row8(const Mat& m, int32_t y) {
  return m.data + static_cast<ptrdiff_t>(y) * m.step;
}
inline uint8_t* Row8(Mat& m, int32_t y) { return m.data + static_cast<ptrdiff_t>(y) * m.step; }
inline const uint32_t* Row32(const Mat& m, int32_t y) {
  return reinterpret_cast<const uint32_t*>(Row8(m, y));
}

// An integral plane seen as the prefix sums of an unbounded row: columns left of the plane read
// 0, columns right of it the last column (the row total), rows outside it are all 0.
struct Integral {
  const uint32_t* data = nullptr;
  int32_t stride = 0;  // elements
  int32_t rows = 0;
  int32_t cols = 0;

  bool HasRow(int32_t y) const { return y >= 0 && y < rows; }
  const uint32_t* Row(int32_t y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
  uint32_t At(const uint32_t* row, int32_t c) const {
    if (c < 0) return 0;
    return row[c < cols ? c : cols - 1];
  }
};

// plane addressed with the stride (the column count) and extent of shape; empty when plane is
// missing, not 32-bit, or smaller than shape.
inline Integral ViewAs(const Mat& plane, const Mat& shape) {
  Integral v;
  if (plane.data == nullptr || shape.data == nullptr || plane.depthBytes != 4 ||
      shape.depthBytes != 4 || plane.rows < shape.rows || plane.cols < shape.cols ||
      shape.cols < 1 || shape.rows < 1)
    return v;
  v.data = reinterpret_cast<const uint32_t*>(plane.data);
  v.stride = shape.cols;
  v.rows = shape.rows;
  v.cols = shape.cols;
  return v;
}

// Sum over the disc of radius r (at most 26) centred on column X, row Y of the integral.
inline uint32_t DiscSum(const Integral& in, int32_t X, int32_t Y, int32_t r,
                        const int32_t (*table)[kDiscTableWidth]) {
  uint32_t sum = 0;
  for (int32_t dy = -r; dy <= r; ++dy) {
    if (!in.HasRow(Y + dy)) continue;
    const int32_t h = table[r][kDiscMaxRadius + dy];
    const uint32_t* row = in.Row(Y + dy);
    sum += in.At(row, X + h) - in.At(row, X - h - 1);
  }
  return sum;
}

// A band clipped to the rows that every plane of the call has.
struct Band {
  int32_t y0;
  int32_t y1;
};
inline Band ClipBand(int32_t y0, int32_t y1, int32_t rows) {
  return Band{y0 < 0 ? 0 : y0, y1 < rows ? y1 : rows};
}

// An 8-bit plane with at least cols columns and a buffer.
inline bool Plane8(const Mat& m, int32_t cols) {
  return m.data != nullptr && m.depthBytes == 1 && m.cols >= cols;
}

// Scalar paths: (float)S / (float)K from signed conversions, FMIN with 255 (a NaN stays NaN),
// below 0 gives 0, truncated (a NaN gives 0).
inline uint8_t ScalarRatioU8(uint32_t s, uint32_t k) {
  float v = static_cast<float>(static_cast<int32_t>(s)) /
            static_cast<float>(static_cast<int32_t>(k));
  v = kaz_fmin_f32(v, 255.0f);
  if (v < 0.0f) v = 0.0f;
  return static_cast<uint8_t>(kaz_fcvtzs_s32(v));
}

// Output-curve index: ((v / 256) x 255) x 16 in single precision, truncated as an unsigned
// fixed-point conversion (negatives and NaN give 0). v <= 255.9 keeps it within 0..4078.
inline uint32_t CurveIndex(float v) {
  return kaz_fcvtzu_u32(((v * 0.00390625f) * 255.0f) * 16.0f);
}

// The scalar paths' highlight term: a 32-bit product (wrapping, for gains beyond 0..255).
inline int32_t HighlightProduct(uint8_t highlight, int32_t gain) {
  return static_cast<int32_t>(highlight * static_cast<uint32_t>(gain));
}

// Luma scalar paths: S / K plus the 32-bit highlight product, FMINNM with 255.9.
inline uint8_t ScalarLuma(uint32_t s, uint32_t k, int32_t highlightProduct,
                          const uint8_t* curve) {
  const float ratio = static_cast<float>(static_cast<int32_t>(s)) /
                      static_cast<float>(static_cast<int32_t>(k));
  const float v = kaz_fminnm_f32(ratio + static_cast<float>(highlightProduct), 255.9f);
  return curve[CurveIndex(v)];
}

// The disc sums of radius R read from two unpadded int32 planes (DiscBlurConstRows).
struct ConstSums {
  const Mat* s;
  const Mat* k;
  int32_t radius;
};

// The checked geometry of one kernel call: row width, band, and the integrals it reads.
struct Call {
  int32_t w = 0;
  Band band{0, 0};
  Integral s, k, s2;  // s2: the second chroma integral
};

// DiscBlurRows / DiscBlurConstRows (constSums null for the first). False when the call must
// write nothing.
inline bool PrepareLuma(const Mat& map, const Mat& out, int32_t pad, const Mat& sharp,
                        const Mat& weight, const Mat& s, const Mat& k, const Mat& highlight,
                        const uint8_t* curve, const void* table, const ConstSums* constSums,
                        int32_t y0, int32_t y1, Call* c) {
  if (pad < 0 || curve == nullptr || table == nullptr || highlight.data == nullptr ||
      highlight.depthBytes != 1)
    return false;
  c->w = highlight.cols - 2 * pad;
  if (c->w < 1 || !Plane8(map, c->w) || !Plane8(out, c->w) || !Plane8(sharp, c->w) ||
      !Plane8(weight, c->w))
    return false;
  int32_t rows = map.rows;
  for (int32_t r : {out.rows, sharp.rows, weight.rows, highlight.rows - pad})
    rows = r < rows ? r : rows;
  c->band = ClipBand(y0, y1, rows);
  if (constSums != nullptr) {
    const Mat& cs = *constSums->s;
    const Mat& ck = *constSums->k;
    if (cs.data == nullptr || ck.data == nullptr || cs.depthBytes != 4 || ck.depthBytes != 4 ||
        cs.cols < c->w || ck.cols < c->w || cs.rows < c->band.y1 || ck.rows < c->band.y1)
      return false;
  }
  c->s = ViewAs(s, s);
  c->k = ViewAs(k, k);
  return c->band.y0 < c->band.y1 && c->s.data != nullptr && c->k.data != nullptr;
}

// DiscBlurChromaRows: s = S_U, s2 = S_V (at S_U's stride), k = K.
inline bool PrepareChroma(const Mat& map, const Mat& outU, const Mat& outV, int32_t pad,
                          const Mat& sharpU, const Mat& sharpV, const Mat& weight, const Mat& sU,
                          const Mat& sV, const Mat& k, const void* table, int32_t y0, int32_t y1,
                          Call* c) {
  if (pad < 0 || table == nullptr || sU.data == nullptr) return false;
  c->w = sU.cols - 2 * pad;
  if (c->w < 1 || !Plane8(map, c->w) || !Plane8(outU, c->w) || !Plane8(outV, c->w) ||
      !Plane8(sharpU, c->w) || !Plane8(sharpV, c->w) || !Plane8(weight, c->w))
    return false;
  int32_t rows = map.rows;
  for (int32_t r : {outU.rows, outV.rows, sharpU.rows, sharpV.rows, weight.rows})
    rows = r < rows ? r : rows;
  c->band = ClipBand(y0, y1, rows);
  c->s = ViewAs(sU, sU);
  c->s2 = ViewAs(sV, sU);
  c->k = ViewAs(k, k);
  return c->band.y0 < c->band.y1 && c->s.data != nullptr && c->s2.data != nullptr &&
         c->k.data != nullptr;
}

// DiskBlurShineRows: K at S's stride; the output is padded.
inline bool PrepareShine(const Mat& map, const Mat& out, const Mat& s, const Mat& k, int32_t pad,
                         const void* table, int32_t y0, int32_t y1, Call* c) {
  if (pad < 0 || table == nullptr || map.data == nullptr || map.depthBytes != 1) return false;
  c->w = map.cols;
  if (c->w < 1 || !Plane8(out, c->w + pad)) return false;
  c->band = ClipBand(y0, y1, out.rows - pad < map.rows ? out.rows - pad : map.rows);
  c->s = ViewAs(s, s);
  c->k = ViewAs(k, s);
  return c->band.y0 < c->band.y1 && c->s.data != nullptr && c->k.data != nullptr;
}

}  // namespace disc

#endif
