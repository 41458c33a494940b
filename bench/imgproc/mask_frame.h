// mask_frame.h: a camera-size 0/255 mask with a few hundred filled ellipses and a format-24 label
// image of its size, shared by the labelling benchmarks of a run.
#ifndef KAZ_BENCH_IMGPROC_MASK_FRAME_H
#define KAZ_BENCH_IMGPROC_MASK_FRAME_H

#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kaz_luma_veil.h"

namespace kazbench {

constexpr int kW = 4000, kH = 3000, kBlobs = 300;

struct MaskFrame {
  std::vector<uint8_t> mask;
  std::vector<uint16_t> labels;
  KAZ_IMAGE src{}, label{};
  MaskFrame() : mask(kW * kH, 0), labels(kW * kH) {
    std::mt19937 rng(11);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < kBlobs; ++i) {  // filled ellipses of radius 10..60
      const int cx = rnd(0, kW - 1), cy = rnd(0, kH - 1), rx = rnd(10, 60), ry = rnd(10, 60);
      for (int y = std::max(0, cy - ry); y <= std::min(kH - 1, cy + ry); ++y)
        for (int x = std::max(0, cx - rx); x <= std::min(kW - 1, cx + rx); ++x) {
          const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
          if (dx * dx + dy * dy <= 1.0) mask[static_cast<size_t>(y) * kW + x] = 255;
        }
    }
    src.format = 9;
    src.width = kW;
    src.height = kH;
    src.data[0] = mask.data();
    src.stride[0] = kW;
    label.format = 24;
    label.width = kW;
    label.height = kH;
    label.data[0] = reinterpret_cast<uint8_t*>(labels.data());
    label.stride[0] = 2 * kW;
  }
};

inline MaskFrame& SharedMaskFrame() {
  static MaskFrame f;
  return f;
}

}  // namespace kazbench

#endif
