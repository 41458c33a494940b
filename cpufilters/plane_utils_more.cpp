// plane_utils_more.cpp: the three-plane YUV 4:4:4 BMP writer and the disc-sum wrapper.
#include <stddef.h>

#include "cpufilters/colour_kernels.h"
#include "cpufilters/cpufilters_internal.h"
#include "cpufilters/plane_utils.h"
#include "src/imgproc/kaz_disc_sum.h"

void SaveYuv444Bmp(const char* path, const Mat& y, const Mat& u, const Mat& v) {
  if (!path || !y.data || !u.data || !v.data || y.cols < 1 || y.rows < 1) return;
  // One stride serves the three planes: U and V must have Y's layout.
  if (u.cols != y.cols || v.cols != y.cols || u.rows != y.rows || v.rows != y.rows ||
      u.step != y.step || v.step != y.step || y.step < y.cols) {
    return;
  }
  const int64_t rowBytes = 3 * static_cast<int64_t>(y.cols);
  if (rowBytes > INT32_MAX) return;
  uint8_t* bgr = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(rowBytes * y.rows), kMatAlign));
  if (!bgr) return;
  const int32_t stride = static_cast<int32_t>(rowBytes);
  Yuv444ToBgr(y.data, u.data, v.data, y.step, y.cols, y.rows, bgr, stride);
  SaveBmp(path, bgr, y.cols, y.rows, stride, 24);
  AlignedFree(bgr);
}

int32_t DiscSumImage(int32_t radius, KAZ_IMAGE* dst, uint32_t border, const KAZ_IMAGE* src) {
  return kazDiscSum(radius, dst, border, src);
}
