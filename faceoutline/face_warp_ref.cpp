// face_warp_ref.cpp: scalar references of the face crop warp's row kernels, one pixel at a time,
// in the arithmetic order of the vector forms.
#include <math.h>

#include <algorithm>

#include "base/simd.h"
#include "faceoutline/face_warp_rows.h"
#include "faceoutline/face_warp.h"
#include "faceoutline/normface.h"

namespace ref {

namespace {

struct Sample {
  int32_t x0, y0;  // clamped into the valid area
  float fx, fy;    // unclamped fractions of the truncated position
};

Sample Grouped(const KazfoNvSource& src, float x, float y) {
  const float tx = truncf(x), ty = truncf(y);
  Sample s;
  s.fx = x - tx;
  s.fy = y - ty;
  s.x0 = std::clamp(kaz_fcvtzs_s32(tx), 0, src.width - 2);
  s.y0 = std::clamp(kaz_fcvtzs_s32(ty), 0, src.height - 2);
  return s;
}

}  // namespace

void kazfoNvWarpGroups(const KazfoNvSource& src, const float* const xs[2], const float* const ys[2],
                       int32_t groups, uint8_t* d0, uint8_t* d1) {
  const int32_t cols = 8 * groups;
  for (int32_t j = 0; j < cols; j += 2) {
    // The block's chroma comes from its top-right pixel.
    const Sample tr = Grouped(src, xs[0][j + 1], ys[0][j + 1]);
    int32_t pair[2];
    kazfoNvChromaPair(src, tr.x0, tr.y0, tr.fx, tr.fy, pair);
    const int32_t v = src.vFirst ? pair[0] : pair[1];
    const int32_t u = src.vFirst ? pair[1] : pair[0];
    for (int32_t r = 0; r < 2; ++r) {
      uint8_t* d = r == 0 ? d0 : d1;
      for (int32_t e = 0; e < 2; ++e) {
        const Sample s = Grouped(src, xs[r][j + e], ys[r][j + e]);
        const uint8_t* y0 = src.luma + s.y0 * src.lumaStride + s.x0;
        const uint8_t* y1 = y0 + src.lumaStride;
        const int32_t l = kaz_fcvtzs_s32(kazfoBlend(s.fx, s.fy, y0[0], y0[1], y1[0], y1[1]));
        kazYuvToBgr13(l, u, v, d + 3 * (j + e));
      }
    }
  }
}

void kazfoBgrToGrayRow(const uint8_t* bgr, uint8_t* gray, int32_t n) {
  for (int32_t k = 0; k < n; ++k)
    gray[k] = static_cast<uint8_t>((117 * bgr[3 * k] + 601 * bgr[3 * k + 1] + 306 * bgr[3 * k + 2]) >> 10);
}

void kazfoNv21ToBgr13RowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                             uint8_t* d1, int32_t width) {
  for (int32_t j = 0; j + 1 < width; j += 2) {
    const int32_t v = vu[j], u = vu[j + 1];
    kazYuvToBgr13(y0[j], u, v, d0 + 3 * j);
    kazYuvToBgr13(y0[j + 1], u, v, d0 + 3 * j + 3);
    kazYuvToBgr13(y1[j], u, v, d1 + 3 * j);
    kazYuvToBgr13(y1[j + 1], u, v, d1 + 3 * j + 3);
  }
}

}  // namespace ref
