// joint_bilateral_ref.cpp: the joint bilateral row kernel one pixel and one window column at a
// time, in the order of the fixed-point definition; the reference for the vector kernel.
#include "cpufilters/joint_bilateral.h"
#include "cpufilters/joint_bilateral_rows.h"

namespace ref {

namespace {

uint8_t WindowMean(const JointBilateralView& v, int32_t y, int32_t p, int32_t rx, int32_t ry,
                   int32_t gw, const int16_t* spatial, const uint16_t* colour) {
  const int32_t c0 = v.g0[static_cast<ptrdiff_t>(y) * v.s0 + p];
  const int32_t c1 = v.g1[static_cast<ptrdiff_t>(y) * v.s1 + p];
  const int32_t c2 = v.g2[static_cast<ptrdiff_t>(y) * v.s2 + p];
  uint32_t sumW = 0, sumWS = 0;
  for (int32_t a = -ry; a <= ry; ++a) {
    const ptrdiff_t yy = y + a;
    // Only the window's own columns: the grid's padding columns weigh 0.
    for (int32_t b = -rx; b <= rx; ++b) {
      const ptrdiff_t q = p + b;
      const int32_t d = abs(v.g0[yy * v.s0 + q] - c0) + abs(v.g1[yy * v.s1 + q] - c1) +
                        abs(v.g2[yy * v.s2 + q] - c2);
      const uint32_t wgt =
          (static_cast<uint32_t>(colour[d]) * static_cast<uint32_t>(spatial[a * gw + b])) >> 15;
      sumW += wgt;
      sumWS += wgt * v.s[yy * v.ss + q];
    }
  }
  return JointBilateralMean(sumW, sumWS);
}

}  // namespace

void JointBilateralRows(uint64_t rows, Mat out, int32_t w, Mat& paddedSrc, Mat paddedG0,
                        Mat paddedG1, Mat paddedG2, int32_t rx, int32_t ry, const int16_t* spatial,
                        const uint16_t* colour, int32_t threshold) {
  JointBilateralRowsWith(rows, out, w, paddedSrc, paddedG0, paddedG1, paddedG2, rx, ry, threshold,
                         [&](const JointBilateralView& v, int32_t y, int32_t p, int32_t gw) {
                           return WindowMean(v, y, p, rx, ry, gw, spatial, colour);
                         });
}

}  // namespace ref
