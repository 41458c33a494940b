// mask_regions.cpp: deep subject and background regions of a photo, and their smoothness.
#include "tests/util/mask_regions.h"

#include <stdlib.h>

#include <algorithm>

namespace kaztest {

namespace {

// 1 where every entry of in within r places along a row (horizontal) or a column is 1.
std::vector<uint8_t> Erode(const std::vector<uint8_t>& in, int w, int h, int r, bool horizontal) {
  std::vector<uint8_t> out(in.size(), 0);
  const int n = horizontal ? w : h, lines = horizontal ? h : w;
  for (int line = 0; line < lines; ++line) {
    auto at = [&](int i) {
      return in[horizontal ? static_cast<size_t>(line) * w + i : static_cast<size_t>(i) * w + line];
    };
    // Zeros seen in the window [i - r, i + r], with the image edge counting as inside the class.
    int zeros = 0;
    for (int i = 0; i < std::min(r, n); ++i) zeros += at(i) == 0;
    for (int i = 0; i < n; ++i) {
      if (i + r < n) zeros += at(i + r) == 0;
      if (i - r - 1 >= 0) zeros -= at(i - r - 1) == 0;
      const size_t k = horizontal ? static_cast<size_t>(line) * w + i
                                  : static_cast<size_t>(i) * w + line;
      out[k] = zeros == 0 ? 1 : 0;
    }
  }
  return out;
}

}  // namespace

std::vector<Region> DeepRegions(const uint8_t* mask, int mw, int mh, int maskStride, int w, int h,
                                int margin) {
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> subject(n), background(n);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = mask + static_cast<size_t>(static_cast<int64_t>(y) * mh / h) * maskStride;
    for (int x = 0; x < w; ++x) {
      const uint8_t m = row[static_cast<int64_t>(x) * mw / w];
      subject[static_cast<size_t>(y) * w + x] = m == 0;
      background[static_cast<size_t>(y) * w + x] = m == 255;
    }
  }
  subject = Erode(Erode(subject, w, h, margin, true), w, h, margin, false);
  background = Erode(Erode(background, w, h, margin, true), w, h, margin, false);
  std::vector<Region> out(n, Region::kEdge);
  for (size_t i = 0; i < n; ++i)
    out[i] = subject[i] ? Region::kSubject : background[i] ? Region::kBackground : Region::kEdge;
  return out;
}

size_t RegionCount(const std::vector<Region>& regions, Region r) {
  return static_cast<size_t>(std::count(regions.begin(), regions.end(), r));
}

double MeanStep(const uint8_t* plane, int stride, int step, int w, int h,
                const std::vector<Region>& regions, Region r) {
  double sum = 0;
  size_t pairs = 0;
  auto in = [&](int x, int y) { return regions[static_cast<size_t>(y) * w + x] == r; };
  auto at = [&](int x, int y) {
    return int{plane[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * step]};
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!in(x, y)) continue;
      if (x + 1 < w && in(x + 1, y)) {
        sum += abs(at(x + 1, y) - at(x, y));
        ++pairs;
      }
      if (y + 1 < h && in(x, y + 1)) {
        sum += abs(at(x, y + 1) - at(x, y));
        ++pairs;
      }
    }
  return pairs == 0 ? 0.0 : sum / static_cast<double>(pairs);
}

}  // namespace kaztest
