// effect_luts.cpp: the colour and rainbow 33^3 LUTs (effect_resources.h), generated on first use.
// Both apply one curve to each channel of the grid colour c = i x 255 / 32 (i = 0..32), so red
// runs along x, green along the rows of a slice and blue across the slices.
#include <stddef.h>

#include <array>

#include "velmar/resources/effect_resources.h"

namespace velmar {

namespace {

constexpr int32_t kEdge = 33;

using Curve = double (*)(double);

double colourCurve(double c) { return c + c * (255.0 - c) / 10837.5; }
double rainbowCurve(double c) { return 20.0 + c * 235.0 / 255.0; }

struct Lut3D {
  std::array<uint8_t, kEdge * kEdge * kEdge * 3> bytes;
  explicit Lut3D(Curve f) {
    uint8_t level[kEdge];
    for (int32_t i = 0; i < kEdge; ++i) {
      const double v = f(i * 255.0 / 32.0);
      level[i] = static_cast<uint8_t>(v <= 0.0 ? 0 : (v >= 255.0 ? 255 : static_cast<int32_t>(v + 0.5)));
    }
    for (int32_t b = 0; b < kEdge; ++b)
      for (int32_t g = 0; g < kEdge; ++g)
        for (int32_t r = 0; r < kEdge; ++r) {
          uint8_t* p = &bytes[static_cast<size_t>((b * kEdge + g) * kEdge + r) * 3];
          p[0] = level[r];
          p[1] = level[g];
          p[2] = level[b];
        }
  }
};

}  // namespace

const uint8_t* getColorLut3DData() {
  static const Lut3D lut(colourCurve);
  return lut.bytes.data();
}

const uint8_t* getRainbowLut3DData() {
  static const Lut3D lut(rainbowCurve);
  return lut.bytes.data();
}

int32_t getEffectLut3DWidth() { return kEdge; }
int32_t getEffectLut3DHeight() { return kEdge * kEdge; }

}  // namespace velmar
