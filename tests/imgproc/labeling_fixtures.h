// labeling_fixtures.h: masks with tight label images for the 4/8-connectivity labelling tests,
// and the flood fill they are checked against.
#ifndef KAZ_TESTS_IMGPROC_LABELING_FIXTURES_H
#define KAZ_TESTS_IMGPROC_LABELING_FIXTURES_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/imgproc/plane_image.h"

namespace kaztest {

// An 8-bit mask and a format-24 label image of its size, both with rows tightly packed.
struct LabelMask {
  LabelMask(int w, int h) : src(9, w, h), label(24, w, h, 0, 0xEE) {}
  int width() const { return src.img()->width; }
  int height() const { return src.img()->height; }
  void Set(int x, int y, uint8_t v = 255) { src.row(0, y)[x] = v; }
  uint8_t Get(int x, int y) const { return src.row(0, y)[x]; }
  void Rect(int x, int y, int w, int h, uint8_t v = 255) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Set(i, j, v);
  }
  // Each pixel 255 with the given percentage, else 0.
  void Random(std::mt19937& rng, int percent) {
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x)
        Set(x, y, static_cast<int>(rng() % 100) < percent ? 255 : 0);
  }
  void CopySource(const LabelMask& o) {
    for (int y = 0; y < height(); ++y) memcpy(src.row(0, y), o.src.row(0, y), width());
  }
  void ClearLabels(uint8_t fill) {
    for (int y = 0; y < height(); ++y)
      memset(label.row(0, y), fill, 2 * static_cast<size_t>(width()));
  }
  int Label(int x, int y) const { return reinterpret_cast<const uint16_t*>(label.row(0, y))[x]; }
  std::vector<int> Labels() const {
    std::vector<int> v;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) v.push_back(Label(x, y));
    return v;
  }

  PlaneImage src;
  PlaneImage label;
};

struct Box {
  int minX, minY, maxX, maxY, count;
  bool operator==(const Box& o) const {
    return std::tie(minX, minY, maxX, maxY, count) ==
           std::tie(o.minX, o.minY, o.maxX, o.maxY, o.count);
  }
};

struct Components {
  std::vector<int> label;  // per pixel in raster order, 0 for background
  std::vector<Box> boxes;  // entry k for label k + 1
};

// Components of the non-zero pixels with 4 or 8 neighbours, numbered by their first pixel in
// raster order.
inline Components FloodFill(const LabelMask& m, int conn) {
  const int w = m.width(), h = m.height();
  Components c;
  c.label.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (m.Get(x, y) == 0 || c.label[static_cast<size_t>(y) * w + x] != 0) continue;
      const int id = static_cast<int>(c.boxes.size()) + 1;
      Box b = {x, y, x, y, 0};
      std::vector<std::pair<int, int>> stack = {{x, y}};
      c.label[static_cast<size_t>(y) * w + x] = id;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++b.count;
        b.minX = std::min(b.minX, px);
        b.maxX = std::max(b.maxX, px);
        b.minY = std::min(b.minY, py);
        b.maxY = std::max(b.maxY, py);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if ((dx == 0 && dy == 0) || (conn == 4 && dx != 0 && dy != 0)) continue;
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || m.Get(nx, ny) == 0) continue;
            int& l = c.label[static_cast<size_t>(ny) * w + nx];
            if (l != 0) continue;
            l = id;
            stack.push_back({nx, ny});
          }
      }
      c.boxes.push_back(b);
    }
  return c;
}

}  // namespace kaztest

#endif
