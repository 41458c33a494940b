// mask_ops_test.cpp: the mask box blur (worked values, refusals in their order, bands, replicated
// edges), the blur into and of rectangles, the threshold, and the body rectangles and softening
// built on them.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "refocus/refocus_internal.h"
#include "tests/util/test_data.h"

namespace {

void Fill(Mat& m, uint8_t v) {
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) m.data[static_cast<ptrdiff_t>(y) * m.step + x] = v;
}

void FillRandom(Mat& m, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x)
      m.data[static_cast<ptrdiff_t>(y) * m.step + x] = static_cast<uint8_t>(rng());
}

uint8_t& At(Mat& m, int32_t y, int32_t x) {
  return m.data[static_cast<ptrdiff_t>(y) * m.step + x];
}

bool SameBytes(const Mat& a, const Mat& b) {
  for (int32_t y = 0; y < a.rows; ++y)
    for (int32_t x = 0; x < a.cols; ++x)
      if (a.data[y * a.step + x] != b.data[y * b.step + x]) return false;
  return true;
}

TEST(MatBoxBlur, RefusalsInOrder) {
  struct Case {
    int32_t srcCols, srcRows, dstCols, dstRows, radius, status;
  };
  const Case cases[] = {
      {40, 23, 40, 23, 1, 4},   // fewer than 24 rows
      {40, 23, 50, 30, 1, 4},   // the size test comes before the mismatch test
      {30, 40, 30, 40, 15, 4},  // 30 < 2r + 1
      {31, 24, 31, 24, 15, 4},  // narrower than 32 with at most 2r + 1 rows
      {40, 30, 40, 31, 1, 3},   // heights differ
      {40, 30, 41, 30, 1, 3},   // widths differ
      {40, 30, 40, 30, -1, 3},
      {31, 32, 31, 32, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcCols) + "x" + std::to_string(c.srcRows) + " r" +
                 std::to_string(c.radius));
    Mat src(c.srcRows, c.srcCols, 0), dst(c.dstRows, c.dstCols, 0);
    Fill(src, 10);
    Fill(dst, 99);
    EXPECT_EQ(MatBoxBlur(src, dst, c.radius, 0, c.dstRows), c.status);
    if (c.status != 0) {
      EXPECT_EQ(At(dst, 0, 0), 99);
    }
  }
}

TEST(MatBoxBlur, WorkedValuesAndEdges) {
  Mat src(24, 32, 0), dst(24, 32, 0);
  Fill(src, 0);
  At(src, 10, 10) = 100;  // 3x3 window sum 100 -> 11
  At(src, 5, 20) = 5;     // 5 -> 1
  At(src, 18, 4) = 4;     // 4 -> 0
  ASSERT_EQ(MatBoxBlur(src, dst, 1, 0, 24), 0);
  EXPECT_EQ(At(dst, 10, 10), 11);
  EXPECT_EQ(At(dst, 11, 9), 11);
  EXPECT_EQ(At(dst, 5, 20), 1);
  EXPECT_EQ(At(dst, 18, 4), 0);
  EXPECT_EQ(At(dst, 12, 10), 0);

  // Radius 2 at the top-left corner counts row 0 and column 0 three times each: 9 x 100 / 25.
  Fill(src, 0);
  At(src, 0, 0) = 100;
  ASSERT_EQ(MatBoxBlur(src, dst, 2, 0, 24), 0);
  EXPECT_EQ(At(dst, 0, 0), 36);

  // A constant plane stays; radius 0 copies.
  for (int v : {0, 1, 128, 255}) {
    Fill(src, static_cast<uint8_t>(v));
    for (int r : {0, 1, 5}) {
      Fill(dst, 7);
      ASSERT_EQ(MatBoxBlur(src, dst, r, 0, 24), 0);
      EXPECT_EQ(At(dst, 23, 31), v);
      EXPECT_EQ(At(dst, 12, 0), v);
    }
  }
  FillRandom(src, kaztest::Seed());
  ASSERT_EQ(MatBoxBlur(src, dst, 0, 0, 24), 0);
  EXPECT_TRUE(SameBytes(src, dst));
}

TEST(MatBoxBlur, BandsEqualOneCall) {
  Mat src(24, 32, 0), whole(24, 32, 0), bands(24, 32, 0);
  FillRandom(src, kaztest::Seed() + 1);
  ASSERT_EQ(MatBoxBlur(src, whole, 3, 0, 24), 0);
  ASSERT_EQ(MatBoxBlur(src, bands, 3, 0, 12), 0);
  ASSERT_EQ(MatBoxBlur(src, bands, 3, 12, 24), 0);
  EXPECT_TRUE(SameBytes(whole, bands));
}

TEST(MatBoxBlurToRect, WritesExactlyTheRectangle) {
  Mat dst(60, 100, 0), crop(30, 40, 0), expected(30, 40, 0);
  Fill(dst, 7);
  FillRandom(crop, kaztest::Seed() + 2);
  const KAZ_RECT rect{20, 10, 60, 40};
  ASSERT_EQ(MatBoxBlurToRect(crop, dst, &rect, 5, 0, 30), 0);
  ASSERT_EQ(MatBoxBlur(crop, expected, 5, 0, 30), 0);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const bool inside = y >= 10 && y < 40 && x >= 20 && x < 60;
      ASSERT_EQ(At(dst, y, x), inside ? At(expected, y - 10, x - 20) : 7) << y << "," << x;
    }
  // Too narrow for the blur (10 < 2r + 1): 4, nothing written; outside dst: 3.
  Mat narrow(30, 10, 0);
  Fill(narrow, 200);
  Fill(dst, 7);
  const KAZ_RECT small{0, 0, 10, 30};
  EXPECT_EQ(MatBoxBlurToRect(narrow, dst, &small, 5, 0, 30), 4);
  const KAZ_RECT outside{70, 40, 110, 70};
  EXPECT_EQ(MatBoxBlurToRect(crop, dst, &outside, 5, 0, 30), 3);
  EXPECT_EQ(At(dst, 0, 0), 7);
  EXPECT_EQ(At(dst, 59, 99), 7);
}

TEST(MatBoxBlurRect, BlursOnlyInsideTheRectangle) {
  Mat src(50, 60, 0), dst(50, 60, 0);
  FillRandom(src, kaztest::Seed() + 3);
  Fill(dst, 1);
  const KAZ_RECT rect{10, 6, 50, 36};
  ASSERT_EQ(MatBoxBlurRect(src, dst, &rect, 2, 0, 30), 0);
  Mat crop, blurred(30, 40, 0);
  KAZ_RECT r = rect;
  ASSERT_EQ(CropToRect(crop, src, &r), 0);
  ASSERT_EQ(MatBoxBlur(crop, blurred, 2, 0, 30), 0);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const bool inside = y >= 6 && y < 36 && x >= 10 && x < 50;
      ASSERT_EQ(At(dst, y, x), inside ? At(blurred, y - 6, x - 10) : 1) << y << "," << x;
    }
  const KAZ_RECT beyond{40, 30, 70, 60}, empty{10, 10, 10, 40};
  EXPECT_EQ(MatBoxBlurRect(src, dst, &beyond, 2, 0, 30), 3);
  EXPECT_EQ(MatBoxBlurRect(src, dst, &empty, 2, 0, 30), 3);
}

TEST(ThresholdMaskRows, HalvedOnSmallMasks) {
  DepthOfFieldOptions o{};
  o.maskThreshold = 80;
  struct Case {
    int32_t cols, rows;
    uint8_t below, above;  // stays, becomes 255
  };
  const Case cases[] = {{2000, 1500, 80, 81}, {500, 400, 40, 41}, {511, 600, 40, 41},
                        {512, 512, 80, 81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    Mat m(c.rows, c.cols, 0);
    Fill(m, c.below);
    At(m, 1, 3) = c.above;                    // a 16-pixel group
    At(m, 1, c.cols - 1) = c.above;           // the row's tail when cols is not a multiple of 16
    At(m, c.rows - 1, c.cols - 1) = c.above;  // outside the band
    ThresholdMaskRows(m, o, 0, 2);  // only rows 0 and 1
    EXPECT_EQ(At(m, 1, 3), 255);
    EXPECT_EQ(At(m, 1, c.cols - 1), 255);
    EXPECT_EQ(At(m, 1, 4), c.below);
    EXPECT_EQ(At(m, 1, c.cols - 2), c.below);
    EXPECT_EQ(At(m, c.rows - 1, c.cols - 1), c.above);
  }
}

TEST(BodyRectsByMask, TightenedAtTwiceTheScale) {
  Mat mask(300, 400, 0);
  Fill(mask, 100);  // content everywhere
  const int32_t roll = 0;
  const KAZ_RECT face{400, 400, 560, 640};  // {100, 100, 140, 160} in the mask
  KAZ_RECT out;
  BodyRectsByMask(&out, mask, 1, &roll, &face);
  // Body {80, 10, 160, 130}; its crop's box {0, 0, 79, 119} rounds to {0, 0, 78, 118}.
  EXPECT_EQ(out.left, 160);
  EXPECT_EQ(out.top, 20);
  EXPECT_EQ(out.right, 316);
  EXPECT_EQ(out.bottom, 256);
  EXPECT_EQ(At(mask, 50, 100), 100);  // only the crop's copy is whitened
}

TEST(SoftenMaskWithBodyRects, ThresholdThenTwoRadii) {
  DepthOfFieldOptions o{};
  o.maskThreshold = 80;
  o.maskBoxRadius = 1;
  o.maskSmoothRadius = 4;
  Mat mask(64, 96, 0), small(32, 48, 0), thresholded(64, 96, 0);
  FillRandom(mask, kaztest::Seed() + 4);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 96; ++x) {
      const uint8_t v = At(mask, y, x);
      At(thresholded, y, x) = v > 40 ? 255 : v;  // shorter side below 512: threshold 40
    }
  Fill(small, 100);
  Mat expected(64, 96, 0);
  ASSERT_EQ(MatBoxBlur(thresholded, expected, 1, 0, 64), 0);

  Mat none(64, 96, 0);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 96; ++x) At(none, y, x) = At(mask, y, x);
  ASSERT_EQ(SoftenMaskWithBodyRects(none, small, o, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(SameBytes(none, expected));

  // One face {40, 40, 80, 80} (/ 4 = {10, 10, 20, 20} in small): body {5, 0, 25, 15}, cropped
  // as {4, 0, 24, 14}, its box {0, 0, 19, 13} rounded to {0, 0, 18, 12}: {8, 0, 44, 24} in mask.
  const int32_t roll = 0;
  const KAZ_RECT face{40, 40, 80, 80};
  KAZ_RECT body;
  BodyRectsByMask(&body, small, 1, &roll, &face);
  ASSERT_EQ(body.left, 8);
  ASSERT_EQ(body.top, 0);
  ASSERT_EQ(body.right, 44);
  ASSERT_EQ(body.bottom, 24);
  ASSERT_EQ(MatBoxBlurRect(thresholded, expected, &body, 4, 0, body.bottom - body.top), 0);
  ASSERT_EQ(SoftenMaskWithBodyRects(mask, small, o, 1, &roll, &face), 0);
  EXPECT_TRUE(SameBytes(mask, expected));
}

}  // namespace
