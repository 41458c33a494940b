// maxfilter_transpose_test.cpp: the 3x3 maximum filter (worked squares, vector against scalar,
// the destination-height rule), the 8x8 block plane transpose and the register-block routines
// (worked values, then NEON against the scalar forms on random blocks).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "cpufilters/maxfilter_transpose.h"
#include "tests/cpufilters/cpufilters_fixture.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using kaztest::BytePlane;
using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

uint8x8_t Row8(const uint8_t* p) { return vld1_u8(p); }

}  // namespace

TEST(MaxFilter3x3, SinglePeakSpreadsOverItsClippedWindow) {
  struct Case {
    int32_t y, x;
  };
  const int32_t w = 20, h = 9;
  for (const Case c : {Case{4, 10}, Case{0, 0}, Case{h - 1, w - 1}, Case{0, 17}}) {
    SCOPED_TRACE(testing::Message() << "peak at " << c.y << "," << c.x);
    BytePlane src(w, h), dst(w, h, 0, 0xEE);
    src.at(c.y, c.x) = 200;
    ASSERT_EQ(MaxFilter3x3(src.row(0), w, h, w, dst.row(0), w, h, w), 0);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const bool in = abs(y - c.y) <= 1 && abs(x - c.x) <= 1;
        ASSERT_EQ(dst.at(y, x), in ? 200 : 0) << y << "," << x;
      }
    }
  }
  BytePlane tiny(2, 2), out(2, 2, 0, 1);
  tiny.at(0, 1) = 50;
  tiny.at(1, 0) = 100;
  ASSERT_EQ(MaxFilter3x3(tiny.row(0), 2, 2, 2, out.row(0), 2, 2, 2), 0);
  EXPECT_EQ(out.bytes, std::vector<uint8_t>(4, 100));
}

TEST(MaxFilter3x3, VectorPathEqualsScalarForm) {
  SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed());
  for (int32_t w : {2, 3, 16, 17, 18, 33, 50}) {
    for (int32_t h : {2, 3, 7}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      BytePlane src(w, h, 3);
      FillRandom(src, kaztest::Seed() + w * 31 + h);
      BytePlane got(w, h, 5, 0x5C), want(w, h, 5, 0x5C);
      ASSERT_EQ(MaxFilter3x3(src.row(0), w, h, src.stride, got.row(0), w, h, got.stride), 0);
      ASSERT_EQ(ref::MaxFilter3x3(src.row(0), w, h, src.stride, want.row(0), w, h, want.stride),
                0);
      EXPECT_EQ(got.bytes, want.bytes);  // the padding too: nothing written past a row
#if KAZ_HAVE_ORACLES
      // Grey dilation with the window clipped to the image.
      cv::Mat s(h, w, CV_8UC1, src.row(0), src.stride), d;
      cv::dilate(s, d, cv::Mat::ones(3, 3, CV_8UC1));
      EXPECT_EQ(FirstMismatch(got.row(0), got.stride, d.data, static_cast<int32_t>(d.step), w, h),
                "");
#endif
    }
  }
}

TEST(MaxFilter3x3, LastRowGoesToTheDestinationsLastRow) {
  const int32_t w = 17, h = 5;
  BytePlane src(w, h);
  FillRandom(src, 5);
  // Two rows taller: rows 0..3 as usual, the source's last row at row 6, rows 4 and 5 untouched.
  BytePlane tall(w, h + 2, 0, 0x33), same(w, h);
  ASSERT_EQ(MaxFilter3x3(src.row(0), w, h, w, tall.row(0), w, h + 2, w), 0);
  ASSERT_EQ(MaxFilter3x3(src.row(0), w, h, w, same.row(0), w, h, w), 0);
  EXPECT_EQ(FirstMismatch(tall.row(0), w, same.row(0), w, w, h - 1), "");
  EXPECT_EQ(FirstMismatch(tall.row(h + 1), w, same.row(h - 1), w, w, 1), "");
  for (int32_t y = h - 1; y <= h; ++y) {
    for (int32_t x = 0; x < w; ++x) ASSERT_EQ(tall.at(y, x), 0x33);
  }
  // Fewer than height - 1 rows would put rows outside dst: refused, nothing written.
  BytePlane shortDst(w, h - 2, 0, 0x44);
  EXPECT_EQ(MaxFilter3x3(src.row(0), w, h, w, shortDst.row(0), w, h - 2, w), -1);
  EXPECT_EQ(shortDst.bytes, std::vector<uint8_t>(shortDst.bytes.size(), 0x44));
  EXPECT_EQ(MaxFilter3x3(src.row(0), 1, h, w, same.row(0), 1, h, w), -1);
  EXPECT_EQ(MaxFilter3x3(src.row(0), w, 1, w, same.row(0), w, 1, w), -1);
  EXPECT_EQ(MaxFilter3x3(nullptr, w, h, w, same.row(0), w, h, w), -1);
}

TEST(TransposePlaneU8, BlocksOfEightMoveEveryByte) {
  // 16 x 8 with byte 16y + x: the 8 x 16 result holds the same value at (x, y).
  BytePlane src(16, 8), t(8, 16), back(16, 8);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 16; ++x) src.at(y, x) = static_cast<uint8_t>(16 * y + x);
  }
  TransposePlaneU8(t.row(0), src.row(0), 16, 8, 16, 8);
  for (int32_t x = 0; x < 16; ++x) {
    for (int32_t y = 0; y < 8; ++y) ASSERT_EQ(t.at(x, y), 16 * y + x);
  }
  TransposePlaneU8(back.row(0), t.row(0), 8, 16, 8, 16);
  EXPECT_EQ(back.bytes, src.bytes);

  // Padded strides and several blocks each way, against the scalar form and the twin.
  BytePlane big(24, 16, 8), got(16, 24, 4, 0x99), want(16, 24, 4, 0x99), twin(16, 24, 4, 0x99);
  FillRandom(big, 44);
  TransposePlaneU8(got.row(0), big.row(0), 24, 16, big.stride, got.stride);
  ref::TransposePlaneU8(want.row(0), big.row(0), 24, 16, big.stride, want.stride);
  TransposePlaneU8Twin(twin.row(0), big.row(0), 24, 12345, 16, big.stride, twin.stride);
  EXPECT_EQ(got.bytes, want.bytes);
  EXPECT_EQ(twin.bytes, want.bytes);
#if KAZ_HAVE_ORACLES
  cv::Mat s(16, 24, CV_8UC1, big.row(0), big.stride), d;
  cv::transpose(s, d);
  EXPECT_EQ(FirstMismatch(got.row(0), got.stride, d.data, static_cast<int32_t>(d.step), 16, 24), "");
#endif
  // A side that is not a multiple of 8 is walked as the next multiple (the buffers have room).
  BytePlane odd(16, 16), oddT(16, 16, 0, 0x99);
  FillRandom(odd, 45);
  TransposePlaneU8(oddT.row(0), odd.row(0), 10, 3, 16, 16);
  for (int32_t x = 0; x < 16; ++x) {
    for (int32_t y = 0; y < 8; ++y) ASSERT_EQ(oddT.at(x, y), odd.at(y, x));
  }
}

TEST(RegisterBlocks, WorkedValues) {
  {
    uint32_t table[4 * 8] = {}, carry[4] = {10, 0, 0, 0};
    const uint8_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1}, zeros[8] = {};
    RowPrefixSums4x8U32(table, 8, carry, Row8(ones), Row8(zeros), Row8(zeros), Row8(zeros));
    for (int c = 0; c < 8; ++c) EXPECT_EQ(table[c], 11u + c);
    EXPECT_EQ(carry[0], 18u);
    EXPECT_EQ(carry[1], 0u);
  }
  {
    uint32_t p[8][4];
    for (uint32_t i = 0; i < 8; ++i) {
      for (uint32_t k = 0; k < 4; ++k) p[i][k] = 10 * i + k;
    }
    Transpose8x4U32(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    const uint32_t p0[4] = {0, 10, 20, 30}, p1[4] = {40, 50, 60, 70}, p2[4] = {2, 12, 22, 32},
                   p4[4] = {1, 11, 21, 31}, p7[4] = {43, 53, 63, 73};
    EXPECT_EQ(memcmp(p[0], p0, 16), 0);
    EXPECT_EQ(memcmp(p[1], p1, 16), 0);
    EXPECT_EQ(memcmp(p[2], p2, 16), 0);
    EXPECT_EQ(memcmp(p[4], p4, 16), 0);
    EXPECT_EQ(memcmp(p[7], p7, 16), 0);
  }
  {
    // Only the second pair is non-zero: it lands in table row 2, not row 1.
    uint32_t table[4 * 9] = {}, carry[4] = {};
    const uint8_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1}, zeros[8] = {};
    RowProductPrefixSums4x8U32(table, 9, carry, Row8(zeros), Row8(ones), Row8(zeros), Row8(zeros),
                               Row8(zeros), Row8(ones), Row8(zeros), Row8(zeros));
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(table[2 * 9 + c], 1u + c);
      EXPECT_EQ(table[9 + c], 0u);
    }
    EXPECT_EQ(carry[2], 8u);
  }
  {
    uint16_t a[8], b[8], c[8], d[8];
    for (uint16_t i = 0; i < 8; ++i) {
      a[i] = i;
      b[i] = 10 + i;
      c[i] = 20 + i;
      d[i] = 30 + i;
    }
    Transpose4x4PairsU16(a, b, c, d);
    const uint16_t row1[8] = {1, 5, 11, 15, 21, 25, 31, 35};
    EXPECT_EQ(memcmp(b, row1, 16), 0);
  }
  {
    uint8_t p[16], q[16];
    for (uint8_t i = 0; i < 16; ++i) {
      p[i] = i;       // R0 = 0..7, R1 = 8..15
      q[i] = 16 + i;  // R2 = 16..23, R3 = 24..31
    }
    Transpose4x8U8(p, q);
    const uint8_t col0to3[16] = {0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27};
    EXPECT_EQ(memcmp(p, col0to3, 16), 0);
    EXPECT_EQ(q[15], 31);
  }
}

TEST(RegisterBlocks, NeonEqualsScalarForms) {
  std::mt19937 rng(kaztest::Seed());
  SCOPED_TRACE(testing::Message() << "seed " << kaztest::Seed());
  auto bytes = [&](uint8_t* p, int n, bool saturate) {
    for (int i = 0; i < n; ++i) p[i] = saturate ? 255 : static_cast<uint8_t>(rng());
  };
  for (int round = 0; round < 64; ++round) {
    const bool sat = round < 2;  // all 255: the largest sums and products
    uint8_t r[8][8];
    bytes(&r[0][0], 64, sat);
    {
      uint16_t got[4][8], want[4][8];
      RowPrefixSums4x8U16(Row8(r[0]), Row8(r[1]), Row8(r[2]), Row8(r[3]), got[0], got[1], got[2],
                          got[3]);
      ref::RowPrefixSums4x8U16(Row8(r[0]), Row8(r[1]), Row8(r[2]), Row8(r[3]), want[0], want[1],
                               want[2], want[3]);
      ASSERT_EQ(memcmp(got, want, sizeof got), 0);
    }
    for (int product = 0; product < 2; ++product) {
      // Carries near 2^32 wrap like the table arithmetic.
      uint32_t cg[4] = {static_cast<uint32_t>(rng()), 0xFFFFFF00u, 0, 7}, cw[4];
      memcpy(cw, cg, sizeof cg);
      uint32_t got[4 * 10], want[4 * 10];
      memset(got, 0xA5, sizeof got);
      memset(want, 0xA5, sizeof want);
      if (product) {
        RowProductPrefixSums4x8U32(got, 10, cg, Row8(r[0]), Row8(r[1]), Row8(r[2]), Row8(r[3]),
                                   Row8(r[4]), Row8(r[5]), Row8(r[6]), Row8(r[7]));
        ref::RowProductPrefixSums4x8U32(want, 10, cw, Row8(r[0]), Row8(r[1]), Row8(r[2]),
                                        Row8(r[3]), Row8(r[4]), Row8(r[5]), Row8(r[6]),
                                        Row8(r[7]));
      } else {
        RowPrefixSums4x8U32(got, 10, cg, Row8(r[0]), Row8(r[1]), Row8(r[2]), Row8(r[3]));
        ref::RowPrefixSums4x8U32(want, 10, cw, Row8(r[0]), Row8(r[1]), Row8(r[2]), Row8(r[3]));
      }
      ASSERT_EQ(memcmp(got, want, sizeof got), 0) << "product " << product;
      ASSERT_EQ(memcmp(cg, cw, sizeof cg), 0) << "product " << product;
    }
    {
      uint32_t got[8][4], want[8][4];
      RowProductPrefix4x8U32(got[0], got[1], got[2], got[3], got[4], got[5], got[6], got[7],
                             Row8(r[0]), Row8(r[1]), Row8(r[2]), Row8(r[3]), Row8(r[4]),
                             Row8(r[5]), Row8(r[6]), Row8(r[7]));
      ref::RowProductPrefix4x8U32(want[0], want[1], want[2], want[3], want[4], want[5], want[6],
                                  want[7], Row8(r[0]), Row8(r[1]), Row8(r[2]), Row8(r[3]),
                                  Row8(r[4]), Row8(r[5]), Row8(r[6]), Row8(r[7]));
      ASSERT_EQ(memcmp(got, want, sizeof got), 0);
    }
    {
      uint32_t g[8][4], w[8][4];
      for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 4; ++k) g[i][k] = w[i][k] = static_cast<uint32_t>(rng());
      }
      Transpose8x4U32(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
      ref::Transpose8x4U32(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
      ASSERT_EQ(memcmp(g, w, sizeof g), 0);
      uint16_t g16[4][8], w16[4][8];
      for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 8; ++k) g16[i][k] = w16[i][k] = static_cast<uint16_t>(rng());
      }
      Transpose4x4PairsU16(g16[0], g16[1], g16[2], g16[3]);
      ref::Transpose4x4PairsU16(w16[0], w16[1], w16[2], w16[3]);
      ASSERT_EQ(memcmp(g16, w16, sizeof g16), 0);
      uint8_t gp[32], wp[32];
      bytes(gp, 32, false);
      memcpy(wp, gp, 32);
      Transpose4x8U8(gp, gp + 16);
      ref::Transpose4x8U8(wp, wp + 16);
      ASSERT_EQ(memcmp(gp, wp, 32), 0);
    }
  }
}
