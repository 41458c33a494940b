// area_resize_test.cpp: the area resize (mode 5): block means, weight tables, the area-positioned
// upscale, its table builder, the grey-only rule and missing memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize.h"
#include "tests/imgproc/resize_model.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::PlaneImage;
using kaztest::Plane8;

Plane8 Resize(const Plane8& s, int dw, int dh, int* status = nullptr) {
  PlaneImage src(9, s.w, s.h, 5), dst(9, dw, dh, 3, 0xEE);
  kaztest::WritePlane(src.img(), 0, s);
  const int st = kazAreaResize(src.img(), dst.img());
  if (status) *status = st;
  EXPECT_EQ(0, st);
  return kaztest::ReadPlane(dst.img(), 0, dw, dh);
}

Plane8 FromRows(std::vector<std::vector<int>> rows) {
  Plane8 p(int(rows[0].size()), int(rows.size()));
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) p.at(x, y) = uint8_t(rows[y][x]);
  return p;
}

// Integer ratios: each output is the rounded mean of its block; for 2 x 2 that is
// (a + b + c + d + 2) >> 2, ties rounding up.
TEST(kazAreaResize, BlockMeans) {
  const Plane8 s = FromRows({{0, 1, 10, 10}, {0, 1, 10, 12}, {255, 255, 3, 4}, {254, 255, 4, 4}});
  EXPECT_EQ(Resize(s, 2, 2), FromRows({{1, 11}, {255, 4}}));  // 2/4 -> 1, 42/4 -> 11, 1019/4 -> 255
  // 3 x 3 blocks: sum times 1/9 in single precision, rounded: 13/9 -> 1, 14/9 -> 2.
  Plane8 s6(6, 6, 0);
  s6.at(0, 0) = 13;
  s6.at(3, 0) = 14;
  s6.at(0, 3) = 200;
  s6.at(1, 4) = 200;
  EXPECT_EQ(Resize(s6, 2, 2), FromRows({{1, 2}, {44, 0}}));  // 400 / 9 = 44.4
  // Different ratios across and down.
  const Plane8 r = kaztest::RandomPlane(12, 6, kaztest::Seed());
  const Plane8 out = Resize(r, 4, 3);  // 3 x 2 blocks
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      int sum = 0;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) sum += r.at(3 * x + i, 2 * y + j);
      EXPECT_EQ(int(sum / 6.0 + 0.5), out.at(x, y)) << x << "," << y;
    }
}

// Non-integer downscales weigh partial cells: 5 -> 2 columns take 0.4, 0.4, 0.2 and 0.2, 0.4, 0.4.
TEST(kazAreaResize, WeightedMeans) {
  const Plane8 s = FromRows({{10, 20, 30, 40, 50}, {10, 20, 30, 40, 50}, {0, 0, 0, 0, 0}, {100, 100, 100, 100, 100}});
  // Columns: 0.4*10 + 0.4*20 + 0.2*30 = 18 and 0.2*30 + 0.4*40 + 0.4*50 = 42; rows pair up.
  EXPECT_EQ(Resize(s, 2, 2), FromRows({{18, 42}, {50, 50}}));
}

TEST(kazAreaTable, WorkedValues) {
  std::vector<kazAreaTableEntry> t(10, kazAreaTableEntry{-1, -1, -1.0f});
  ASSERT_EQ(6, kazAreaTable(5, 2, 1, t.data(), 2.5));
  const int si[6] = {0, 1, 2, 2, 3, 4}, di[6] = {0, 0, 0, 1, 1, 1};
  const float alpha[6] = {0.4f, 0.4f, 0.2f, 0.2f, 0.4f, 0.4f};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(si[k], t[k].si);
    EXPECT_EQ(di[k], t[k].di);
    EXPECT_FLOAT_EQ(alpha[k], t[k].alpha);
  }
  EXPECT_EQ(-1, t[6].si);  // nothing past the entries
  // The index multiplier scales both indexes.
  ASSERT_EQ(6, kazAreaTable(5, 2, 3, t.data(), 2.5));
  EXPECT_EQ(12, t[5].si);
  EXPECT_EQ(3, t[5].di);
}

// Upscales interpolate between area positions: 2 x 2 -> 4 x 4 replicates each pixel into a 2 x 2
// block (fx = 0 everywhere); 3 -> 7 keeps plateaus with one-pixel ramps.
TEST(kazAreaResize, Upscale) {
  EXPECT_EQ(Resize(FromRows({{10, 200}, {0, 77}}), 4, 4),
            FromRows({{10, 10, 200, 200}, {10, 10, 200, 200}, {0, 0, 77, 77}, {0, 0, 77, 77}}));
  // 3 -> 7: ix = 7/3. Columns 0, 1 sit on source 0, column 2 ramps (fx = 3 - 7/3 = 2/3), columns 3
  // on source 1, column 4 ramps (fx = 5 - 14/3 = 1/3), from column 5 on source 2 alone.
  const Plane8 out = Resize(FromRows({{0, 90, 180}, {0, 90, 180}, {0, 90, 180}}), 7, 3);
  // a0 = round(2048/3) = 683, a1 = 1365: 0*683 + 90*1365 = 122850 -> ((122850 >> 4) * 2048 >> 16 + 2) >> 2
  const int ramp1 = ((((90 * 1365) >> 4) * 2048 >> 16) + 2) >> 2;
  const int ramp2 = ((((90 * 1365 + 180 * 683) >> 4) * 2048 >> 16) + 2) >> 2;
  EXPECT_EQ(std::vector<uint8_t>(&out.v[0], &out.v[0] + 7),
            (std::vector<uint8_t>{0, 0, uint8_t(ramp1), 90, uint8_t(ramp2), 180, 180}));
}

// Only grey to grey: other pairs answer 4 and leave the destination as it was.
TEST(kazAreaResize, GreyOnly) {
  PlaneImage src(18, 40, 20), dst(18, 20, 10, 0, 0x5A);
  src.Randomize(1);
  EXPECT_EQ(4, kazAreaResize(src.img(), dst.img()));
  EXPECT_EQ(4, kazResize(src.img(), dst.img(), 5, 4));
  for (int y = 0; y < 10; ++y) EXPECT_TRUE(dst.RowAll(0, y, 0x5A));
  for (int y = 0; y < 5; ++y) EXPECT_TRUE(dst.RowAll(1, y, 0x5A));
  PlaneImage grey(9, 40, 20);
  EXPECT_EQ(4, kazAreaResize(grey.img(), dst.img()));
  EXPECT_EQ(3, kazAreaResize(nullptr, grey.img()));
}

// Each working block failing in turn answers 5; the float rows of the weighted path are reported.
TEST(kazAreaResize, MissingMemory) {
  struct Case {
    int sw, sh, dw, dh;
    int blocks;
  };
  // Block means (one table), weighted means (tables, row index, two float rows), upscale
  // (coefficients, two int rows).
  for (const Case& c : {Case{8, 8, 4, 4, 1}, Case{10, 8, 4, 3, 4}, Case{5, 5, 9, 7, 3}}) {
    PlaneImage src(9, c.sw, c.sh), dst(9, c.dw, c.dh, 0, 0x33);
    src.Randomize(2);
    bool reported = false;
    for (int nth = 1; nth <= c.blocks; ++nth) {
      kaztest::LogCapture log;
      kazAllocFailNth(nth);
      EXPECT_EQ(5, kazAreaResize(src.img(), dst.img())) << c.sw << " block " << nth;
      kazAllocFailNth(0);
      for (const auto& t : log.texts("LOG_DBG")) {
        reported |= t == "././../../src/imgproc/kaz_resize.cpp 2571 ptr=(nil)\n";
      }
    }
    kazAllocFailNth(c.blocks + 1);
    EXPECT_EQ(0, kazAreaResize(src.img(), dst.img()));
    kazAllocFailNth(0);
    EXPECT_EQ(c.blocks == 4, reported) << c.sw;
  }
}

}  // namespace
