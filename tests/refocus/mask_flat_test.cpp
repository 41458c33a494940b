// mask_flat_test.cpp: the flatness test of a masked region: the half-scale crop (coordinates
// shifted right by 1, then rounded down to even), the mask's cut at 80, the rounded mean of the
// Sobel magnitude against 22, and refusals.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>

#include "cpufilters/mat.h"
#include "refocus/refocus_internal.h"

namespace {

// Half-scale planes of 40 x 30 with the region {10, 6, 18, 16}: 8 columns by 10 rows. Outside the
// region the image is noise, which a wrong crop would pick up.
struct Planes {
  Mat mask{30, 40, 0}, image{30, 40, 0};
  Planes(uint8_t maskValue, int32_t step) {
    std::mt19937 rng(5);
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 40; ++x) {
        const bool region = x >= 10 && x < 18 && y >= 6 && y < 16;
        mask.data[y * mask.step + x] = region ? maskValue : 255;
        // Inside: a vertical step of the given height at column 14.
        image.data[y * image.step + x] =
            region ? static_cast<uint8_t>(x < 14 ? 0 : step) : static_cast<uint8_t>(rng());
      }
    }
  }
};

}  // namespace

TEST(MaskRegionIsFlat, RoundedMeanOfTheSobelMagnitudeAgainst22) {
  // Inside the 8 x 10 crop the step gives |gx| = 4 d at crop columns 3 and 4 of the 8 inner rows
  // (the crop's border ring stays 0), so magnitude 2 d at 16 of the 80 pixels: the rounded mean
  // (32 d + 40) / 80 is 21 for d = 53 and 22 for d = 54.
  struct Case {
    uint8_t mask;
    int32_t step;
    int32_t flat;
  };
  const Case cases[] = {
      {255, 0, 1},   // flat image
      {255, 53, 1},  // mean 21
      {255, 54, 0},  // mean 22
      {81, 54, 0},   // 81 is above the cut
      {80, 120, 1},  // no pixel above 80: judged flat whatever the image
  };
  // Full-scale rectangles that all come to the same half-scale region: exact, odd (the shift
  // drops the low bit) and one whose half-scale corners are odd (rounded down to even).
  const KAZ_RECT rects[] = {{20, 12, 36, 32}, {21, 13, 37, 33}, {22, 14, 38, 34}};
  for (const Case& c : cases) {
    Planes p(c.mask, c.step);
    for (const KAZ_RECT& r : rects) {
      EXPECT_EQ(MaskRegionIsFlat(p.mask, p.image, &r), c.flat)
          << "mask " << int{c.mask} << " step " << c.step << " rect " << r.left << "," << r.top;
    }
  }
}

TEST(MaskRegionIsFlat, NotFlatWhenTheRegionCannotBeTaken) {
  Planes p(255, 0);
  const KAZ_RECT outside{60, 40, 100, 80};  // half scale 30..50 by 20..40: past the planes
  const KAZ_RECT empty{20, 12, 20, 32};
  EXPECT_EQ(MaskRegionIsFlat(p.mask, p.image, &outside), 0);
  EXPECT_EQ(MaskRegionIsFlat(p.mask, p.image, &empty), 0);
  EXPECT_EQ(MaskRegionIsFlat(p.mask, p.image, nullptr), 0);
  Mat none;
  const KAZ_RECT inside{20, 12, 36, 32};
  EXPECT_EQ(MaskRegionIsFlat(p.mask, none, &inside), 0);
}
