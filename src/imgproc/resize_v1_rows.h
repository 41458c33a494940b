// resize_v1_rows.h: the row kernels of the second-generation resamplers (kaz_resize_v1.h) in
// vector form (resize_v1_rows_simd.cpp, resize_v1_float_simd.cpp) and as the scalar reference
// (resize_v1_rows_ref.cpp, namespace ref), plus the argument checks the entries share. Both forms
// give the same values for every input; where a result depends on a column's place in a vector
// block, the reference reproduces it by column index. Vector forms hand their tails to ref.
#ifndef KAZ_IMGPROC_RESIZE_V1_ROWS_H
#define KAZ_IMGPROC_RESIZE_V1_ROWS_H

#include <stdint.h>

#include "kaz_luma_veil.h"
#include "src/imgproc/kaz_resize_v1.h"

// ch is the number of interleaved channels of a sample (1 grey, 2 chroma pair, 3 or 4 packed).
#define KAZ_RESIZE_V1_ROWS()                                                                       \
  void kazBilinearRowGray8(const uint8_t* src, uint8_t* out, int32_t dstW, const uint16_t* x0,      \
                           const uint16_t* x1, const uint16_t* w);                                  \
  /* 5x: the 40-column vector blocks (start 2, 42, ... while below dstW - 79) of n rows made */     \
  /* from one source row pair with weights wy[0..n-1], 8-bit intermediates. Answers the first */    \
  /* column after the blocks (2 when dstW < 82). */                                                 \
  int32_t kazUpscale5xVectorColumns(const uint8_t* upper, const uint8_t* lower, uint8_t* dst,      \
                                    int32_t dstStride, const uint8_t* wy, int32_t n,               \
                                    int32_t dstW);                                                 \
  /* 4x: interior columns 2 .. 4W - 3 of the four rows between source rows U and V (two */          \
  /* roundings), and of one row from S alone (one rounding). W in samples of ch bytes. */           \
  void kazUpscale4xInteriorRows(int32_t ch, const uint8_t* upper, const uint8_t* lower,            \
                                uint8_t* dst, int32_t dstStride, int32_t srcW);                    \
  void kazUpscale4xInteriorRow(int32_t ch, const uint8_t* src, uint8_t* dst, int32_t srcW);        \
  /* 1/4: n samples of ch bytes, each the truncated mean of samples 4x + first, 4x + first + 1 */   \
  /* of the two rows (first 1 for grey and chroma, 0 for packed pixels). */                         \
  void kazDownscale4Row(int32_t ch, int32_t first, const uint8_t* top, const uint8_t* bottom,      \
                        uint8_t* dst, int32_t n);                                                  \
  void kazBilinearRowInt32(const int32_t* src, int32_t* out, int32_t n, const uint16_t* x0,         \
                           const uint16_t* x1, const int32_t* w);                                   \
  void kazLerpRowsInt32(const int32_t* a, const int32_t* b, int32_t* out, int32_t n, int32_t wy);  \
  void kazBilinearRowFloat(const float* src, float* out, int32_t n, const uint16_t* x0,            \
                           const uint16_t* x1, const float* w);                                     \
  void kazLerpRowsFloat(const float* a, const float* b, float* out, int32_t n, float w);           \
  /* The 64-bit passes of kazResizeInt32Rows: h = S[x0](256 - w) + S[x1] w exactly, and */          \
  /* out = (A * 256 + (B - A) * wy + 32768) >> 16 exactly. */                                       \
  void kazBilinearRowInt32Wide(const int32_t* src, int64_t* out, int32_t n, const uint16_t* x0,     \
                               const uint16_t* x1, const int32_t* w);                               \
  void kazLerpRowsInt64(const int64_t* a, const int64_t* b, int32_t* out, int32_t n, int32_t wy);  \
  void kazBilinearRowC3(const uint8_t* srcRow, uint16_t* out, int32_t dstW, const uint16_t* x0,     \
                        const uint16_t* x1, const uint16_t* w, int32_t shift);                     \
  void kazBilinearRowC4(const uint8_t* srcRow, uint16_t* out, int32_t dstW, const uint16_t* x0,     \
                        const uint16_t* x1, const uint16_t* w, int32_t shift);                     \
  /* Float passes: out[ch*i + c] = S[x0[i] + c] * (1 - w[i]) + S[x1[i] + c] * w[i]; the blend */    \
  /* out[k] = a[k] * (1 - wy) + b[k] * wy. */                                                       \
  void kazBilinearRowF(int32_t ch, const float* srcRow, float* out, int32_t dstW,                  \
                       const uint16_t* x0, const uint16_t* x1, const float* w);                    \
  void kazBlendRowsF(const float* a, const float* b, float* out, int32_t n, float wy);             \
  /* Float 4x: one destination row of 4W pixels from source rows A, B at vertical weight wy. */    \
  void kazUpscale4xFRow(int32_t ch, const float* a, const float* b, float wy, float* dst,          \
                        int32_t srcW);                                                             \
  /* Float 1/4: n pixels, each (t[l] + t[r]) + (b[l] + b[r]) times 0.25 per channel, with */        \
  /* l = 4x + first and r = l + 1 (in pixels of ch floats). */                                      \
  void kazDownscale4xFRow(int32_t ch, int32_t first, const float* top, const float* bottom,        \
                          float* dst, int32_t n);

KAZ_RESIZE_V1_ROWS()

namespace ref {
KAZ_RESIZE_V1_ROWS()
}  // namespace ref

#undef KAZ_RESIZE_V1_ROWS

// The generic 4x upscale kernel behind the grey, chroma and packed entries: rows of the lowered
// bounds r0, r1 with the first and last row rules, samples of ch bytes.
void kazUpscale4xPlaneRowsCh(int32_t ch, const uint8_t* src, uint8_t* dst, int32_t srcW,
                             int32_t srcStride, int32_t dstStride, int32_t r0, int32_t r1,
                             int32_t first, int32_t last);

// Shared checks of the entries.
namespace kazv1 {

// Plane p of img holds rows of rowBytes bytes at stride[0] (every plane of these records uses
// stride[0]): non-null start, sides of at least 1, a stride that covers a row.
inline bool PlaneOk(const KAZ_IMAGE* img, int p, int64_t rowBytes) {
  return img->data[p] != nullptr && img->width >= 1 && img->height >= 1 && rowBytes >= 1 &&
         static_cast<int64_t>(img->stride[0]) >= rowBytes;
}
// Float or 32-bit plane p: 4-byte aligned start and a pitch (stride / 4) that covers a row.
inline bool Plane4Ok(const KAZ_IMAGE* img, int p, int64_t rowSamples) {
  return img->data[p] != nullptr && img->width >= 1 && img->height >= 1 && rowSamples >= 1 &&
         (reinterpret_cast<uintptr_t>(img->data[p]) & 3) == 0 &&
         static_cast<int64_t>(img->stride[0] / 4) >= rowSamples;
}
// A non-empty range lies within [0, height].
inline bool RangeOk(int32_t row0, int32_t row1, int32_t height) {
  return row0 >= row1 || (row0 >= 0 && row1 <= height);
}
// Both bounds within [0, height] (the fixed 4x upscales write rows even for an empty range).
inline bool BoundsOk(int32_t row0, int32_t row1, int32_t height) {
  return row0 >= 0 && row0 <= height && row1 >= 0 && row1 <= height;
}
inline bool Even(int32_t v) { return (v & 1) == 0; }
inline bool AllEven(const KAZ_IMAGE* src, const KAZ_IMAGE* dst) {
  return Even(src->width) && Even(src->height) && Even(dst->width) && Even(dst->height);
}
// The first tests of every two-plane entry: both records, both source planes and the destination's
// first plane, four even sides, then the destination's second plane.
inline bool TwoPlanesOk(const KAZ_IMAGE* src, const KAZ_IMAGE* dst) {
  if (!src || !dst || !src->data[0] || !src->data[1] || !dst->data[0]) return false;
  return AllEven(src, dst) && dst->data[1] != nullptr;
}

inline uint8_t* Row(uint8_t* plane, int32_t stride, int64_t y) { return plane + y * stride; }
inline const uint8_t* Row(const uint8_t* plane, int32_t stride, int64_t y) {
  return plane + y * stride;
}
inline float* RowF(float* plane, int32_t pitch, int64_t y) { return plane + y * pitch; }
inline const float* RowF(const float* plane, int32_t pitch, int64_t y) {
  return plane + y * pitch;
}

}  // namespace kazv1

#endif
