// guidedfilter_resample_test.cpp: the guided filters' bilinear tables (worked positions), the
// multi-plane resizers (exact halving, worked enlargement, equal-size copies, refusals, missing
// memory) and the mirror pads (worked row, corners, refusals, borders wider than the interior).
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/guidedfilter_internal.h"
#include "tests/util/test_data.h"

namespace {

struct Tap {
  int index, w0, w1;
};

std::vector<Tap> Columns(int srcW, int dstW) {
  const int M = std::max(dstW, 1);
  std::vector<uint16_t> table(6 * M);
  kazBuildBilinearTable(srcW, 1, dstW, 1, table.data());
  std::vector<Tap> taps;
  for (int x = 0; x < dstW; ++x) taps.push_back({table[4 * M + x], table[2 * x], table[2 * x + 1]});
  return taps;
}

TEST(kazBuildBilinearTable, WorkedPositions) {
  struct Case {
    int srcW, dstW;
    std::vector<Tap> want;
  };
  const Case cases[] = {
      // Positions -0.25, 0.25, 0.75, 1.25: sample 0 alone, (192, 64), (64, 192), sample 1 alone.
      {2, 4, {{0, 256, 0}, {0, 192, 64}, {0, 64, 192}, {0, 0, 256}}},
      // Positions 0.5 and 2.5.
      {4, 2, {{0, 128, 128}, {2, 128, 128}}},
      // A one-sample source keeps its only tap first.
      {1, 3, {{0, 256, 0}, {0, 256, 0}, {0, 256, 0}}},
  };
  for (const Case& c : cases) {
    const auto got = Columns(c.srcW, c.dstW);
    for (size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.srcW << "->" << c.dstW << " column " << i);
      EXPECT_EQ(got[i].index, c.want[i].index);
      EXPECT_EQ(got[i].w0, c.want[i].w0);
      EXPECT_EQ(got[i].w1, c.want[i].w1);
    }
  }
}

TEST(kazBuildBilinearTable, RowsUseTheirOwnSizes) {
  // 3 columns from 6, 4 rows from 2: the vertical half reads the 2 -> 4 pairs.
  std::vector<uint16_t> t(6 * 4);
  kazBuildBilinearTable(6, 2, 3, 4, t.data());
  const int M = 4;
  EXPECT_EQ(t[4 * M + 0], 0);  // column 0 at 0.5
  EXPECT_EQ(t[4 * M + 2], 4);  // column 2 at 4.5
  const uint16_t rows[] = {256, 0, 192, 64, 64, 192, 0, 256};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t[2 * M + i], rows[i]) << i;
  EXPECT_EQ(t[5 * M + 3], 0);  // last row: sample 1 alone, stored as tap 0 with (0, 256)
}

TEST(kazResizePlanes8, HalvingRoundsTwice) {
  SCOPED_TRACE(kaztest::Seed());
  const int w = 22, h = 14, stride = 25;
  const auto a = kaztest::RandomBytes(stride * h, kaztest::Seed());
  const auto b = kaztest::RandomBytes(stride * h, kaztest::Seed() + 1);
  std::vector<uint8_t> da(11 * 7, 0xEE), db(11 * 7, 0xEE);
  const uint8_t* src[2] = {a.data(), b.data()};
  uint8_t* dst[2] = {da.data(), db.data()};
  const int32_t strides[2] = {stride, stride};
  ASSERT_EQ(kazResizePlanes8(src, 2, dst, w, h, strides, 11, 7, 11), 0);
  for (int p = 0; p < 2; ++p) {
    const auto& s = p == 0 ? a : b;
    const auto& d = p == 0 ? da : db;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 11; ++x) {
        const auto at = [&](int yy, int xx) { return int(s[yy * stride + xx]); };
        const int top = (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + 1) >> 1;
        const int bottom = (at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1) + 1) >> 1;
        ASSERT_EQ(d[y * 11 + x], (top + bottom + 1) >> 1) << p << " " << x << "," << y;
      }
  }
}

TEST(kazResizePlanes16, WorkedEnlargementOfSignedSamples) {
  // 2 x 1 -> 4 x 1: a, (192 a + 64 b + 128) >> 8, (64 a + 192 b + 128) >> 8, b; arithmetic shift.
  const int16_t row[2] = {-1000, 3001};
  int16_t out[4] = {0, 0, 0, 0};
  const int16_t* src[1] = {row};
  int16_t* dst[1] = {out};
  ASSERT_EQ(kazResizePlanes16(src, 1, dst, 2, 1, 2, 4, 1, 4), 0);
  EXPECT_EQ(out[0], -1000);
  EXPECT_EQ(out[1], (192 * -1000 + 64 * 3001 + 128) >> 8);
  EXPECT_EQ(out[2], (64 * -1000 + 192 * 3001 + 128) >> 8);
  EXPECT_EQ(out[3], 3001);
}

TEST(kazResizePlanes, EqualSizesCopyInOneBlockOnlyForCloseRows) {
  // A block copy carries the bytes between rows along; a row-by-row copy leaves them.
  const int w = 10, h = 3;
  for (int stride : {w + 128, w + 129}) {
    SCOPED_TRACE(stride);
    std::vector<uint8_t> src(stride * h, 7), dst(stride * h, 0xEE);
    const uint8_t* s[1] = {src.data()};
    uint8_t* d[1] = {dst.data()};
    const int32_t st[1] = {stride};
    ASSERT_EQ(kazResizePlanes8(s, 1, d, w, h, st, w, h, stride), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(dst[y * stride + x], 7);
    EXPECT_EQ(dst[w], stride == w + 128 ? 7 : 0xEE);
    EXPECT_EQ(dst[(h - 1) * stride + w], 0xEE);  // nothing past the last row
  }
  // 16-bit: block when 2 dstW + 128 >= 2 srcStride.
  for (int stride : {w + 64, w + 65}) {
    std::vector<int16_t> src(stride * h, -5), dst(stride * h, 99);
    const int16_t* s[1] = {src.data()};
    int16_t* d[1] = {dst.data()};
    ASSERT_EQ(kazResizePlanes16(s, 1, d, w, h, stride, w, h, stride), 0);
    EXPECT_EQ(dst[w], stride == w + 64 ? -5 : 99) << stride;
    EXPECT_EQ(dst[(h - 1) * stride + w - 1], -5);
  }
}

TEST(kazResizePlanes, RefusalsAndMissingMemory) {
  uint8_t a[64] = {}, b[64];
  const uint8_t* s[1] = {a};
  uint8_t* d[1] = {b};
  const int32_t st[1] = {8};
  EXPECT_EQ(kazResizePlanes8(s, 0, d, 8, 8, st, 4, 4, 4), 0);  // no planes, nothing to do
  EXPECT_EQ(kazResizePlanes8(s, 1, d, 0, 8, st, 4, 4, 4), 3);
  EXPECT_EQ(kazResizePlanes8(s, 1, d, 65537, 1, st, 4, 1, 4), 3);  // taps beyond 16 bits
  EXPECT_EQ(kazResizePlanes8(nullptr, 1, d, 8, 8, st, 4, 4, 4), 3);

  memset(b, 0xEE, sizeof b);
  kazAllocFailNth(1);
  EXPECT_EQ(kazResizePlanes8(s, 1, d, 8, 8, st, 4, 4, 4), 5);
  kazAllocFailNth(0);
  EXPECT_TRUE(std::all_of(b, b + 16, [](uint8_t v) { return v == 0xEE; }));
  int16_t a16[64] = {}, b16[16];
  const int16_t* s16[1] = {a16};
  int16_t* d16[1] = {b16};
  kazAllocFailNth(1);
  EXPECT_EQ(kazResizePlanes16(s16, 1, d16, 8, 8, 8, 4, 4, 4), 5);
  kazAllocFailNth(0);
}

TEST(kazMirrorPad, WorkedRowCornersAndLimits) {
  // Row 10, 20, 30, 40 with a border of 2: 30, 20 | 10, 20, 30, 40 | 30, 20.
  const int w = 4, h = 3, pad = 2, stride = w + 2 * pad;
  std::vector<uint8_t> p(stride * (h + 2 * pad), 0);
  uint8_t* in = p.data() + pad * stride + pad;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in[y * stride + x] = uint8_t(10 * (x + 1) + 100 * y);
  ASSERT_EQ(kazMirrorPad8(in, w, h, stride, pad), 0);
  const uint8_t row0[] = {30, 20, 10, 20, 30, 40, 30, 20};
  for (int x = 0; x < stride; ++x) EXPECT_EQ(in[x - pad], row0[x]) << x;
  // Rows -1, -2 mirror rows 1, 2, corners included; rows h, h + 1 mirror h - 2, h - 3.
  for (int x = -pad; x < w + pad; ++x) {
    EXPECT_EQ(in[-1 * stride + x], in[1 * stride + x]);
    EXPECT_EQ(in[-2 * stride + x], in[2 * stride + x]);
    EXPECT_EQ(in[3 * stride + x], in[1 * stride + x]);
    EXPECT_EQ(in[4 * stride + x], in[0 * stride + x]);
  }
  std::vector<uint32_t> f(stride * (h + 2 * pad), 0);
  uint32_t* fi = f.data() + pad * stride + pad;
  fi[0] = 1;
  fi[1] = 2;
  ASSERT_EQ(kazMirrorPad32(fi, w, h, stride, pad), 0);
  EXPECT_EQ(fi[-1], 2u);
  // Refusals: null plane, empty interior, negative border; a border of 0 changes nothing.
  EXPECT_EQ(kazMirrorPad8(nullptr, w, h, stride, 1), 3);
  EXPECT_EQ(kazMirrorPad8(in, 0, h, stride, 1), 3);
  std::vector<int16_t> s16(stride * (h + 2 * pad), 0);
  EXPECT_EQ(kazMirrorPad16(s16.data() + pad * stride + pad, w, h, stride, -1), 3);
  EXPECT_EQ(kazMirrorPad16(s16.data() + pad * stride + pad, w, h, stride, 0), 0);
}

// Mirror at the edge sample, reflected again until the index lands inside.
int Reflect(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}

TEST(kazMirrorPad, BordersWiderThanTheInteriorFold) {
  for (int w : {1, 2, 3}) {
    for (int h : {1, 2, 3}) {
      const int pad = 5, stride = w + 2 * pad + 1;
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      std::vector<int16_t> p(stride * (h + 2 * pad), -1);
      int16_t* in = p.data() + pad * stride + pad;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) in[y * stride + x] = int16_t(10 * y + x);
      ASSERT_EQ(kazMirrorPad16(in, w, h, stride, pad), 0);
      for (int y = -pad; y < h + pad; ++y)
        for (int x = -pad; x < w + pad; ++x)
          ASSERT_EQ(in[y * stride + x], 10 * Reflect(y, h) + Reflect(x, w)) << x << "," << y;
      EXPECT_EQ(in[-pad * stride + w + pad], -1);  // the column past the border is left alone
    }
  }
}

}  // namespace
