// vu_utils_test.cpp: chroma split and merge around the 8-pair groups and with wide source rows,
// clearing of padded borders, the depth-to-radius map, and the small plane helpers.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "refocus/refocus_internal.h"
#include "tests/util/test_data.h"

namespace {

TEST(SplitVU, PairsToPlanesAndBack) {
  for (int32_t w : {1, 7, 8, 9, 20}) {
    SCOPED_TRACE("width " + std::to_string(w));
    const int32_t h = 3, sp = w + 5;  // source rows 2 sp bytes apart; the gap is ignored
    std::vector<uint8_t> src = kaztest::RandomBytes(static_cast<size_t>(2 * sp * h), 10 + w);
    std::vector<uint8_t> a(static_cast<size_t>(w * h), 0), b(a.size(), 0);
    SplitVU(a.data(), b.data(), src.data(), w, h, sp);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        ASSERT_EQ(a[y * w + x], src[y * 2 * sp + 2 * x + 1]);
        ASSERT_EQ(b[y * w + x], src[y * 2 * sp + 2 * x]);
      }
    std::vector<uint8_t> back(src.size(), 0xCC);
    MergeVU(back.data(), a.data(), b.data(), w, h, sp);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t i = 0; i < 2 * sp; ++i)
        ASSERT_EQ(back[y * 2 * sp + i], i < 2 * w ? src[y * 2 * sp + i] : 0xCC);
  }
}

// A plane of r rows of c elements of e bytes, all 1, then cleared.
std::vector<uint8_t> Cleared(int32_t c, int32_t r, int32_t e, int32_t p, bool half) {
  std::vector<uint8_t> v(static_cast<size_t>(c * r * e), 1);
  (half ? ClearPaddedBorderHalf : ClearPaddedBorder)(v.data(), c, r, e, p);
  return v;
}

TEST(ClearPaddedBorder, Band) {
  {
    const int32_t c = 6, r = 5, e = 4, p = 1;
    const std::vector<uint8_t> v = Cleared(c, r, e, p, false);
    for (int32_t y = 0; y < r; ++y)
      for (int32_t x = 0; x < c; ++x) {
        const bool border = y < p || y >= r - p || x < p || x >= c - p;
        for (int32_t b = 0; b < e; ++b)
          EXPECT_EQ(v[(y * c + x) * e + b], border ? 0 : 1) << y << "," << x;
      }
  }
  // Half: the border is p / 2 wide.
  EXPECT_EQ(Cleared(6, 6, 1, 5, true), Cleared(6, 6, 1, 2, false));
  // p = 0 changes nothing; 2p >= r clears every row.
  EXPECT_EQ(Cleared(4, 4, 1, 0, false), std::vector<uint8_t>(16, 1));
  EXPECT_EQ(Cleared(4, 4, 2, 2, false), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(Cleared(4, 3, 1, 7, false), std::vector<uint8_t>(12, 0));
}

TEST(DepthToRadiusMap, Levels) {
  Mat src(1, 8, 0), dst(1, 8, 0);
  const uint8_t s[8] = {255, 5, 6, 128, 0, 127, 129, 51};
  for (int i = 0; i < 8; ++i) src.data[i] = s[i];
  DepthToRadiusMap(src, dst, 25);
  EXPECT_EQ(std::vector<uint8_t>(dst.data, dst.data + 8),
            (std::vector<uint8_t>{25, 0, 1, 2, 0, 12, 13, 5}));
  DepthToRadiusMap(src, dst, 1);
  EXPECT_EQ(dst.data[0], 1);
  EXPECT_EQ(dst.data[3], 2);  // 128 keeps radius 2 whatever the level
  DepthToRadiusMapEx(src, dst, 9, 9, 9, 300);
  EXPECT_EQ(dst.data[0], 255);  // clamped
  EXPECT_EQ(dst.data[3], 2);
  DepthToRadiusMap(src, dst, -3);
  EXPECT_EQ(dst.data[0], 0);
}

TEST(FindUnmaskedValue, NearestLeftThenRight) {
  const uint8_t mask[6] = {0, 1, 0, 0, 0, 1};
  const uint8_t value[6] = {90, 200, 10, 77, 60, 250};
  EXPECT_EQ(FindUnmaskedValue(3, 6, 50, mask, value), 90);  // left wins over right (60)
  EXPECT_EQ(FindUnmaskedValue(1, 6, 95, mask, value), 200);  // none qualifies: value[x]
  EXPECT_EQ(FindUnmaskedValue(0, 6, 50, mask, value), 77);  // nothing on the left
}

TEST(PlaneHelpers, MinMaxRowAndBlend) {
  Mat m(2, 3, 0);
  const uint8_t px[6] = {9, 200, 17, 3, 99, 150};
  for (int i = 0; i < 6; ++i) m.data[(i / 3) * m.step + i % 3] = px[i];
  float mm[2];
  PlaneMinMax(m, mm);
  EXPECT_EQ(mm[0], 3.0f);
  EXPECT_EQ(mm[1], 200.0f);
  PlaneMinMax(Mat(), mm);
  EXPECT_EQ(mm[0], 255.0f);
  EXPECT_EQ(mm[1], 0.0f);

  const uint8_t row[4] = {1, 2, 3, 4};
  uint8_t out[8];
  UpsampleRow2xShifted(row, out, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 3, 3}));

  const uint8_t a[8] = {0, 255, 255, 128, 64, 1, 200, 0};
  const uint8_t b[8] = {17, 40, 90, 0, 255, 255, 10, 255};
  const uint8_t c[8] = {250, 40, 91, 255, 0, 0, 30, 0};
  uint8_t o[8];
  BlendU8x8Store(b, o, vld1_u8(a), vld1_u8(c));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(o[i], (b[i] * (256 - a[i]) + c[i] * a[i]) >> 8) << i;
  EXPECT_EQ(o[0], 17);  // a = 0 gives b
  EXPECT_EQ(o[1], 40);  // a = 255 with b = c gives c
}

}  // namespace
