// joint_bilateral_rows.h: what the joint bilateral files share: the argument checks, the copy of
// a zero window, and the pair walk of the row kernel (saturated pairs, settled zero pairs,
// filtered pairs) used by the vector kernel and its scalar reference, which differ only in how
// one pixel's window is summed.
#ifndef KAZ_CPUFILTERS_JOINT_BILATERAL_ROWS_H
#define KAZ_CPUFILTERS_JOINT_BILATERAL_ROWS_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "cpufilters/border.h"
#include "cpufilters/mat.h"

inline bool JointBilateralOneChannel8(const Mat& m) {
  return m.data != nullptr && m.nChannels == 1 && m.depthBytes == 1;
}

inline bool JointBilateralSameShape(const Mat& a, const Mat& b) {
  return a.rows == b.rows && a.cols == b.cols;
}

// 0 when the planes (one-channel 8-bit, one non-empty size) and the border code (1..4: the others
// leave the margins unwritten) can be filtered, else 3.
inline int32_t JointBilateralCheck(const Mat& src, const Mat& g0, const Mat& g1, const Mat& g2,
                                   const Mat& dst, int32_t borderType) {
  const Mat* all[5] = {&src, &g0, &g1, &g2, &dst};
  for (const Mat* m : all)
    if (!JointBilateralOneChannel8(*m) || !JointBilateralSameShape(*m, src)) return 3;
  if (src.rows < 1 || src.cols < 1) return 3;
  if (borderType < KAZ_BORDER_REPLICATE || borderType > KAZ_BORDER_REFLECT_101) return 3;
  return 0;
}

struct JointBilateralGeometry;
// The common start of the filters: a zero window copies src into dst and answers 3; bad planes,
// border codes or windows answer 3; otherwise the sigmas not above 0 become 1.0, g is filled and
// the answer is 0.
int32_t JointBilateralSetUp(Mat& src, const Mat& g0, const Mat& g1, const Mat& g2, Mat& dst,
                            int32_t dx, int32_t dy, int32_t borderType, double* sigmaColor,
                            double* sigmaSpace, JointBilateralGeometry* g);

// The copy of a zero window: src's bytes into dst (one block when the steps agree), only when both
// have data and one shape.
inline void JointBilateralZeroWindowCopy(const Mat& src, Mat& dst) {
  if (src.data == nullptr || dst.data == nullptr || !JointBilateralSameShape(src, dst)) return;
  if (src.step == dst.step) {
    memmove(dst.data, src.data, static_cast<size_t>(src.rows) * src.step);
  } else {
    CopyPlaneRows(dst.data, src.data, dst.step, src.step, src.cols, src.rows);
  }
}

// The four padded planes addressed at image pixel (0, 0), each at its own step.
struct JointBilateralView {
  const uint8_t* s;
  const uint8_t* g0;
  const uint8_t* g1;
  const uint8_t* g2;
  int32_t ss, s0, s1, s2;
};

// Padded column of image column 0 for a horizontal radius rx.
inline int32_t JointBilateralLeftPad(int32_t rx) { return 16 * (rx / 16) + 16; }

inline JointBilateralView JointBilateralViewOf(const Mat& s, const Mat& g0, const Mat& g1,
                                               const Mat& g2, int32_t rx, int32_t ry) {
  const int32_t left = JointBilateralLeftPad(rx);
  auto at = [&](const Mat& m) { return m.data + static_cast<ptrdiff_t>(ry) * m.step + left; };
  return {at(s), at(g0), at(g1), at(g2), s.step, g0.step, g1.step, g2.step};
}

// (sumWS + sumW / 2) / sumW in unsigned 32-bit arithmetic, limited to 255; 0 without weight.
inline uint8_t JointBilateralMean(uint32_t sumW, uint32_t sumWS) {
  if (sumW == 0) return 0;
  const uint32_t m = (sumWS + (sumW >> 1)) / sumW;
  return static_cast<uint8_t>(m > 255 ? 255 : m);
}

// filter(y, p) -> the filtered value of image pixel (y, p).
template <class Filter>
void JointBilateralPairs(uint64_t rows, Mat& out, int32_t w, const JointBilateralView& v,
                         int32_t rx, int32_t threshold, const Filter& filter) {
  const int32_t row0 = static_cast<int32_t>(static_cast<uint32_t>(rows));
  const int32_t row1 = static_cast<int32_t>(static_cast<uint32_t>(rows >> 32));
  const int32_t height = out.rows;
  const int32_t h = (rx + 1) >> 1;
  auto S = [&](int32_t y, int32_t x) -> int32_t {
    return v.s[static_cast<ptrdiff_t>(y) * v.ss + x];
  };
  auto O = [&](int32_t y) { return out.data + static_cast<ptrdiff_t>(y) * out.step; };
  for (int32_t y = std::max(row0, 0); y < std::min(row1, height); ++y) {
    // The band's first row compares with itself (its outputs are still 0).
    const int32_t yp = y == row0 ? y : y - 1;
    uint8_t* o = O(y);
    const uint8_t* above = O(yp);
    for (int32_t x = 0; x < w - 1; x += 2) {
      const int32_t a = S(y, x), b = S(y, x + 1);
      if (a >= threshold && b >= threshold && (a != 0 || b != 0)) {
        o[x] = static_cast<uint8_t>(a);
        o[x + 1] = static_cast<uint8_t>(b);
        continue;
      }
      if (a == 0 && b == 0) {
        const int32_t xl = x > 0 ? x - 1 : 0;
        if (abs(o[xl] - S(y, xl)) < 8 && abs(above[x] - S(yp, x)) < 8 &&
            S(y, std::min(x + h, w - 1)) == 0 && S(y, std::max(x - h, 0)) == 0 &&
            S(y - std::min(y, h), x) == 0 && S(y + std::min(h, height - 1 - y), x) == 0) {
          o[x] = 0;
          o[x + 1] = 0;
          continue;
        }
      }
      o[x] = filter(y, x);
      o[x + 1] = filter(y, x + 1);
    }
  }
}

// The row kernel over padded planes with window(view, y, p, gw) -> the filtered value.
template <class Window>
void JointBilateralRowsWith(uint64_t rows, Mat& out, int32_t w, const Mat& paddedSrc,
                            const Mat& paddedG0, const Mat& paddedG1, const Mat& paddedG2,
                            int32_t rx, int32_t ry, int32_t threshold, const Window& window) {
  const JointBilateralView v =
      JointBilateralViewOf(paddedSrc, paddedG0, paddedG1, paddedG2, rx, ry);
  const int32_t gw = (2 * rx + 1 + 7) / 8 * 8;
  JointBilateralPairs(rows, out, w, v, rx, threshold,
                      [&](int32_t y, int32_t p) { return window(v, y, p, gw); });
}

#endif
