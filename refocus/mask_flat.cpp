// mask_flat.cpp: the flatness test of a masked region: the mean Sobel magnitude of the image
// over the pixels where the mask is above 80, at half the rectangle's scale.
#include <string.h>

#include "cpufilters/disc_sobel.h"
#include "refocus/refocus_internal.h"

int32_t MaskRegionIsFlat(const Mat& mask, const Mat& image, const KAZ_RECT* rect) {
  if (rect == nullptr) return 0;
  KAZ_RECT r{rect->left >> 1, rect->top >> 1, rect->right >> 1, rect->bottom >> 1};
  Mat a, b;
  if (CropToRect(a, mask, &r) != kRefocusOk) return 0;
  if (CropToRect(b, image, &r) != kRefocusOk) return 0;
  if (a.nChannels != 1 || a.depthBytes != 1 || b.nChannels != 1 || b.depthBytes != 1) return 0;
  // The gradient planes share b's row step; their one-pixel border is not written and counts as
  // 0. Without them the region is not judged flat.
  Mat mag(b.rows, b.step, 0), dir(b.rows, b.step, 0);
  if (mag.data == nullptr || dir.data == nullptr) return 0;
  memset(mag.data, 0, static_cast<size_t>(mag.rows) * mag.step);
  SobelMagnitudeDirection(b.data, b.cols, b.rows, b.step, mag.data, dir.data);
  int64_t count = 0, sum = 0;
  for (int32_t y = 0; y < a.rows; ++y) {
    const uint8_t* m = a.data + static_cast<ptrdiff_t>(y) * a.step;
    const uint8_t* g = mag.data + static_cast<ptrdiff_t>(y) * mag.step;
    for (int32_t x = 0; x < a.cols; ++x) {
      if (m[x] <= 80) continue;
      ++count;
      sum += g[x];
    }
  }
  return count == 0 || (sum + count / 2) / count < 22 ? 1 : 0;
}
