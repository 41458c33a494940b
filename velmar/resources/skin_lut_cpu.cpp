// skin_lut_cpu.cpp: the CPU skin look-up table, generated on first use from the placeholder rule
// (skin_rule.h), and that rule.
#include <stdint.h>

#include <array>
#include <cmath>

#include "velmar/resources/resources.h"
#include "velmar/resources/skin_rule.h"

namespace velmar {

uint8_t skinLikelihoodYUV(int32_t y, int32_t u, int32_t v) {
  const int32_t du = u - 110, dv = v - 152;
  const int64_t e = int64_t(du) * du * 16 + int64_t(dv) * dv * 25;  // 25600 on the border
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(e)));
  while (r * r > e) --r;
  while ((r + 1) * (r + 1) <= e) ++r;
  int32_t l = r >= 160 ? 0 : static_cast<int32_t>(255 - r * 255 / 160);
  if (y < 48) l = l * y / 48;
  if (y > 224) l = l * (255 - y) / 31;
  return static_cast<uint8_t>(l);
}

namespace {

constexpr int32_t kDepth = 16, kHeight = 128, kWidth = 128;

struct SkinLutCpu {
  std::array<uint8_t, kDepth * kHeight * kWidth> bytes;
  SkinLutCpu() {
    for (int32_t yi = 0; yi < kDepth; ++yi)
      for (int32_t ui = 0; ui < kHeight; ++ui)
        for (int32_t vi = 0; vi < kWidth; ++vi)
          bytes[(yi * kHeight + ui) * kWidth + vi] =
              skinLikelihoodYUV(yi * 16 + 8, ui * 2 + 1, vi * 2 + 1);
  }
};

}  // namespace

const uint8_t* getSkinLutCpuData() {
  static const SkinLutCpu lut;
  return lut.bytes.data();
}
int32_t getSkinLutCpuWidth() { return kWidth; }
int32_t getSkinLutCpuHeight() { return kHeight; }
int32_t getSkinLutCpuDepth() { return kDepth; }

}  // namespace velmar
