// shine_map_internal.h: what the highlight kernels and their references share: the plane checks,
// the focus-side and defocus weights of a pixel, and the scalar paths' rounding.
#ifndef KAZ_REFOCUS_SHINE_MAP_INTERNAL_H
#define KAZ_REFOCUS_SHINE_MAP_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "base/simd.h"
#include "cpufilters/mat.h"

namespace shine {

// Highlight values below this never enter HV.
constexpr uint8_t kMinHighlight = 12;

inline const uint8_t* Row8(const Mat& m, int32_t y) {
  return m.data + static_cast<ptrdiff_t>(y) * m.step;
}
inline uint8_t* Row8(Mat& m, int32_t y) { return m.data + static_cast<ptrdiff_t>(y) * m.step; }
inline int32_t* Row32(Mat& m, int32_t y) { return reinterpret_cast<int32_t*>(Row8(m, y)); }

inline int32_t MinRows(int32_t a, int32_t b) { return a < b ? a : b; }

// ShineMapRows: the band clipped to the planes, false when nothing may be written.
inline bool MapGeometry(const Mat& L, const Mat& D, int32_t pad, const Mat& HV, const Mat& F,
                        const uint8_t* curve, int32_t* y0, int32_t* y1) {
  if (curve == nullptr || pad < 0 || L.data == nullptr || D.data == nullptr ||
      HV.data == nullptr || F.data == nullptr || L.depthBytes != 1 || D.depthBytes != 1 ||
      HV.depthBytes != 1 || F.depthBytes != 1 || L.cols != D.cols || L.rows != D.rows ||
      HV.cols < L.cols + pad || F.cols < L.cols + pad)
    return false;
  const int32_t rows = MinRows(D.rows, MinRows(HV.rows - pad, F.rows - pad));
  if (*y0 < 0) *y0 = 0;
  if (*y1 > rows) *y1 = rows;
  return true;
}

// ComputeShinMapRows: the row width and the clipped band, false when nothing may be written.
inline bool SumGeometry(int32_t pad, const Mat& D, const Mat& HV, const Mat& F, const Mat& S,
                        const Mat& K, int32_t* w, int32_t* y0, int32_t* y1) {
  if (pad < 0 || D.data == nullptr || HV.data == nullptr || F.data == nullptr ||
      S.data == nullptr || K.data == nullptr || D.depthBytes != 1 || HV.depthBytes != 1 ||
      F.depthBytes != 1 || S.depthBytes != 4 || K.depthBytes != 4)
    return false;
  *w = HV.cols - 2 * pad;
  if (*w < 0 || D.cols < *w || F.cols < *w + pad || S.cols < *w + 2 * pad ||
      K.cols < *w + 2 * pad)
    return false;
  const int32_t rows = MinRows(MinRows(D.rows, HV.rows - pad),
                               MinRows(F.rows - pad, MinRows(S.rows - pad, K.rows - pad)));
  if (*y0 < 0) *y0 = 0;
  if (*y1 > rows) *y1 = rows;
  return true;
}

// k = 65536 / max(232 - max(focus, 127), 1).
inline uint32_t FocusScale(int32_t focus) {
  const int32_t n = 232 - (focus > 127 ? focus : 127);
  return 65536u / static_cast<uint32_t>(n > 1 ? n : 1);
}

// Focus-side weight A (0..127) and defocus weight B (1..126) of depth against focus; the product
// behind A is taken in unsigned 32 bits.
struct Weights {
  uint8_t a;
  uint8_t b;
};
inline Weights WeightsOf(uint8_t depth, int32_t focus, uint32_t k) {
  const int64_t d = static_cast<int64_t>(depth) - focus;
  const uint32_t ad = static_cast<uint32_t>(d < 0 ? -d : d);
  int32_t a = 127;
  if (d >= -10) {
    a = 127 - static_cast<int32_t>((212u * k * ad) >> 16);
    if (a < 0) a = 0;
  }
  int32_t b = 127 - static_cast<int32_t>(ad < 127 ? ad : 127);
  b = b < 1 ? 1 : (b > 126 ? 126 : b);
  return Weights{static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
}

// Scalar path of the defocus scaling: trunc(((127 - B) / 192) x h) in single precision, 0..255.
inline uint8_t ScaleScalar(uint8_t b, uint8_t h) {
  const float v = ((127.0f - static_cast<float>(b)) / 192.0f) * static_cast<float>(h);
  const int32_t i = kaz_fcvtzs_s32(v);
  return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// Scalar path of the flag: P = spread x (127 - B) of at least 255.
inline uint8_t FlagScalar(int32_t p) { return p >= 255 ? 1 : 0; }

// The depth threshold of the counted pixels.
inline int32_t CountThreshold(bool refineDepth) { return refineDepth ? 245 : 80; }

}  // namespace shine

#endif
