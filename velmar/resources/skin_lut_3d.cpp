// skin_lut_3d.cpp: the 33^3 skin LUT of the GPU, generated on first use: grid point (r, g, b)
// (each 0..32, colour c x 255 / 32) holds the placeholder rule's likelihood of that colour
// (skin_rule.h, through the framework's RGB-to-YUV constants) in R, G and B alike.
#include <stddef.h>
#include <stdint.h>

#include <array>

#include "velmar/resources/resources.h"
#include "velmar/resources/skin_rule.h"

namespace velmar {

namespace {

constexpr int32_t kEdge = 33;

struct SkinLut3D {
  std::array<uint8_t, kEdge * kEdge * kEdge * 3> bytes;
  SkinLut3D() {
    for (int32_t b = 0; b < kEdge; ++b)
      for (int32_t g = 0; g < kEdge; ++g)
        for (int32_t r = 0; r < kEdge; ++r) {
          // Integer BT.601 (full range) of the grid colour, rounded; coefficients x 65536.
          const int64_t R = (r * 255 + 16) / 32, G = (g * 255 + 16) / 32, B = (b * 255 + 16) / 32;
          const int64_t y = (19595 * R + 38470 * G + 7471 * B + 32768) >> 16;
          const int64_t u = ((-11059 * R - 21709 * G + 32768 * B + 32768) >> 16) + 128;
          const int64_t v = ((32768 * R - 27439 * G - 5329 * B + 32768) >> 16) + 128;
          const uint8_t s = skinLikelihoodYUV(static_cast<int32_t>(y), static_cast<int32_t>(u),
                                              static_cast<int32_t>(v));
          uint8_t* p = &bytes[static_cast<size_t>((b * kEdge + g) * kEdge + r) * 3];
          p[0] = p[1] = p[2] = s;
        }
  }
};

}  // namespace

const uint8_t* getSkinLut3DData() {
  static const SkinLut3D lut;
  return lut.bytes.data();
}
int32_t getSkinLut3DWidth() { return kEdge; }
int32_t getSkinLut3DHeight() { return kEdge * kEdge; }

}  // namespace velmar
