// mat_ops_ref.cpp: scalar reference forms of the vector plane operations.
#include <algorithm>

#include "cpufilters/cpufilters_internal.h"

namespace ref {

void MatScaleU8(Mat& dst, const Mat& src, int32_t k) {
  if (src.typeCode != 0 || src.rows < 1 || !src.data || !dst.data) return;
  if (dst.rows < src.rows || dst.cols < src.cols) return;
  const int32_t kk = std::min(std::max(k, 0), 255);
  for (int32_t y = 0; y < src.rows; ++y) {
    const uint8_t* s = src.data + static_cast<int64_t>(y) * src.step;
    uint8_t* d = dst.data + static_cast<int64_t>(y) * dst.step;
    for (int32_t x = 0; x < src.cols; ++x) d[x] = static_cast<uint8_t>(std::min(s[x] * kk, 255));
  }
}

void YuvToBgrPlanes(const Mat& y, const Mat& u, const Mat& v, Mat& b, Mat& g, Mat& r,
                    int32_t row0, int32_t row1) {
  if (!y.data || !u.data || !v.data || !b.data || !g.data || !r.data) return;
  row0 = std::max(row0, 0);
  row1 = std::min(row1, b.rows);
  for (int32_t row = row0; row < row1; ++row) {
    auto at = [row](const Mat& m) { return m.data + static_cast<int64_t>(row) * m.step; };
    const uint8_t* py = at(y);
    const uint8_t* pu = at(u);
    const uint8_t* pv = at(v);
    uint8_t* pb = at(b);
    uint8_t* pg = at(g);
    uint8_t* pr = at(r);
    for (int32_t x = 0; x < b.cols; ++x) YuvPixelToBgr(py[x], pu[x], pv[x], pb + x, pg + x, pr + x);
  }
}

}  // namespace ref
