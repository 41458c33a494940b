// grey_planes.h: one random 4000 x 3000 grey source plane and one destination, shared by every
// benchmark of a run, for the box blur benchmarks.
#ifndef KAZ_BENCH_BASE_GREY_PLANES_H
#define KAZ_BENCH_BASE_GREY_PLANES_H

#include <stdint.h>

#include <random>
#include <vector>

#include "kaz_luma_veil.h"

namespace kazbench {

constexpr int kGreyWidth = 4000, kGreyHeight = 3000;

struct GreyPlanes {
  GreyPlanes() : src(static_cast<size_t>(kGreyWidth) * kGreyHeight), dst(src.size()) {
    std::mt19937 rng(5);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    in = Record(src.data());
    out = Record(dst.data());
  }
  static KAZ_IMAGE Record(uint8_t* data) {
    KAZ_IMAGE r{};
    r.format = KAZ_FMT_GRAY;
    r.width = kGreyWidth;
    r.height = kGreyHeight;
    r.data[0] = data;
    r.stride[0] = kGreyWidth;
    return r;
  }
  std::vector<uint8_t> src, dst;
  KAZ_IMAGE in, out;
};

inline GreyPlanes& SharedGreyPlanes() {
  static GreyPlanes p;
  return p;
}

}  // namespace kazbench

#endif
