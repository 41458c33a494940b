// numeric_test.cpp: requantisation, the two quantisation paths, dequantisation, the half-float
// tables, clamping, padding and the image-to-column family.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "tests/util/test_data.h"
#include "znrt/znrt_numeric.h"

namespace {

uint32_t Bits(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

// Block, 8-block and tail positions all see the same scalar rule.
uint8_t RequantRef(uint8_t x, int32_t M, int32_t B, int32_t s) {
  int64_t acc = static_cast<int64_t>(x) * M + B;
  int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(acc));
  int32_t y = wrapped >> s;
  return static_cast<uint8_t>(y < 0 ? 0 : (y > 255 ? 255 : y));
}

}  // namespace

TEST(requantize_u8_to_u8, WorkedValues) {
  struct Case {
    uint8_t x;
    int32_t M, B, s;
    uint8_t y;
  } cases[] = {
      {77, 1, 0, 0, 77},
      {200, 3, 0, 1, 255},
      {10, 3, 0, 1, 15},
      {50, 1, -100, 0, 0},
      {255, 1 << 20, 1 << 19, 20, 255},
      {4, 5, 3, 2, 5},
  };
  for (const Case& c : cases)
    for (int count : {1, 9, 16, 27}) {  // tail, 8-block, 16-block, all three
      std::vector<uint8_t> src(count, c.x), dst(count, 0xAA);
      requantize_u8_to_u8(src.data(), dst.data(), count, c.M, c.B, c.s);
      for (int i = 0; i < count; ++i) EXPECT_EQ(dst[i], c.y) << "x " << int(c.x) << " at " << i;
    }
}

TEST(requantize_u8_to_u8, VectorBlocksMatchScalarIncludingWrap) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  auto src = kaztest::RandomBytes(16 + 8 + 5, seed);
  struct Params {
    int32_t M, B, s;
  } params[] = {{1, 0, 0}, {-7, 1000, 3}, {0x7FFFFFFF, 5, 31}, {123456, -98765, 21}, {2, 1, 1}};
  for (const Params& p : params) {
    std::vector<uint8_t> dst(src.size());
    requantize_u8_to_u8(src.data(), dst.data(), static_cast<int32_t>(src.size()), p.M, p.B, p.s);
    for (size_t i = 0; i < src.size(); ++i)
      ASSERT_EQ(dst[i], RequantRef(src[i], p.M, p.B, p.s)) << i;
    // In place gives the same bytes.
    std::vector<uint8_t> inplace = src;
    requantize_u8_to_u8(inplace.data(), inplace.data(), static_cast<int32_t>(src.size()), p.M, p.B,
                        p.s);
    EXPECT_EQ(inplace, dst);
  }
}

TEST(quantize_f32_to_u8, WorkedValuesInBlockAndTail) {
  // s = 0.5, z = 10: 1.25 -> 12.5 rounds up to 13 on both paths.
  struct Case {
    float x;
    uint8_t q;
  } cases[] = {{1.25f, 13},   {-100.0f, 0},    {1000.0f, 255}, {0.0f, 10}, {-5.0f, 0},
               {122.5f, 255}, {INFINITY, 255}, {-INFINITY, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    std::vector<float> src(20, c.x);  // elements 0..15 take the block path, 16..19 the tail
    std::vector<uint8_t> dst(20, 0xAA);
    quantize_f32_to_u8(src.data(), 10, dst.data(), 20, 0.5f);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(dst[i], c.q) << c.x << " at " << i;
  }
}

TEST(quantize_f32_to_u8, PathsRoundDifferentlyJustBelowOneHalf) {
  // 0.5 - 2^-25: the block path adds 0.5 in single precision (a tie to 1.0) and truncates to 1;
  // the tail path rounds the value itself to 0. Both forms are kept on purpose.
  const float x = 0.49999997f;
  std::vector<float> src(17, x);
  std::vector<uint8_t> dst(17);
  quantize_f32_to_u8(src.data(), 0, dst.data(), 17, 1.0f);
  EXPECT_EQ(dst[0], 1);
  EXPECT_EQ(dst[15], 1);
  EXPECT_EQ(dst[16], 0);
  // Below 16 elements everything takes the tail path.
  quantize_f32_to_u8(src.data(), 0, dst.data(), 15, 1.0f);
  EXPECT_EQ(dst[0], 0);
}

TEST(quantize_f32_to_u8, BlockPathIsMultiplyThenAddTailPathDivides) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-40.0f, 300.0f);
  std::vector<float> src(16 * 3 + 7);
  for (float& v : src) v = d(rng);
  const float s = 0.37f;
  const int32_t z = 17;
  std::vector<uint8_t> dst(src.size());
  quantize_f32_to_u8(src.data(), z, dst.data(), static_cast<uint32_t>(src.size()), s);
  const float r = 1.0f / s;
  for (size_t i = 0; i < src.size(); ++i) {
    float y;
    uint8_t want;
    if (i < 48) {
      y = src[i] * r;
      y = y + static_cast<float>(z);
      y = fminf(fmaxf(y, 0.0f), 255.0f);
      want = static_cast<uint8_t>(static_cast<uint32_t>(y + 0.5f));
    } else {
      y = src[i] / s + static_cast<float>(z);
      y = fminf(fmaxf(y, 0.0f), 255.0f);
      want = static_cast<uint8_t>(roundf(y));
    }
    ASSERT_EQ(dst[i], want) << i << " x=" << src[i];
  }
}

TEST(dequantize_u8_to_f32, WorkedValuesAndBlocksMatchTail) {
  uint8_t q[2] = {13, 0};
  float out[2];
  dequantize_u8_to_f32(q, 10, out, 2, 0.5f);
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[1], -5.0f);
  auto src = kaztest::RandomBytes(37, kaztest::Seed());
  std::vector<float> dst(src.size());
  dequantize_u8_to_f32(src.data(), 131, dst.data(), 37, 0.0173f);
  for (size_t i = 0; i < src.size(); ++i)
    ASSERT_EQ(Bits(dst[i]), Bits(static_cast<float>(src[i] - 131) * 0.0173f)) << i;
}

TEST(f32_to_f16, Table) {
  struct Case {
    float f;
    uint16_t h;
  } cases[] = {
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},
      {65519.0f, 0x7BFF},
      {65520.0f, 0x7C00},
      {ldexpf(1, -24), 0x0001},
      {ldexpf(1, -25), 0x0000},
      {-ldexpf(1, -26), 0x8000},
      {1.0f + ldexpf(1, -11), 0x3C01},
      {ldexpf(3, -25), 0x0002},
      {ldexpf(1, -14), 0x0400},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {INFINITY, 0x7C00},
      {-INFINITY, 0xFC00},
      {1e10f, 0x7C00},
      {-1e10f, 0xFC00},
      {NAN, 0x7C01},
      {ldexpf(1023, -24), 0x03FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f32_to_f16_one(c.f), c.h) << c.f;
    uint16_t h = 0;
    f32_to_f16(&h, &c.f, 1);
    EXPECT_EQ(h, c.h);
  }
}

TEST(f16_to_f32, Table) {
  struct Case {
    uint16_t h;
    uint32_t bits;
  } cases[] = {
      {0x3C00, 0x3F800000}, {0x0001, 0x33800000}, {0x8000, 0x80000000}, {0x7E00, 0x7FC00000},
      {0xFE01, 0x7FC00000}, {0xFC00, 0xFF800000}, {0x7C00, 0x7F800000}, {0xC000, 0xC0000000},
      {0x7BFF, 0x477FE000}, {0x8001, 0xB3800000},
  };
  for (const Case& c : cases) EXPECT_EQ(Bits(f16_to_f32_one(c.h)), c.bits) << std::hex << c.h;
}

TEST(f16_to_f32, EveryFiniteHalfSurvivesTheRoundTrip) {
  for (uint32_t h = 0; h < 0x10000; ++h) {
    if (((h >> 10) & 0x1F) == 0x1F) continue;
    ASSERT_EQ(f32_to_f16_one(f16_to_f32_one(static_cast<uint16_t>(h))), h) << std::hex << h;
  }
}

TEST(f32_to_f16, StridedFormsWalkRows) {
  const float src[2][5] = {{1, 2, 3, 9, 9}, {4, 5, 6, 9, 9}};
  uint16_t dst[2][4] = {};
  uint16_t* end = f32_to_f16(&dst[0][0], &src[0][0], 2, 3, 4, 5);
  EXPECT_EQ(end, &dst[0][0] + 8);
  EXPECT_EQ(dst[1][2], f32_to_f16_one(6.0f));
  EXPECT_EQ(dst[0][3], 0);
  float back[2][6] = {};
  f16_to_f32(&back[0][0], &dst[0][0], 2, 3, 6, 4);
  EXPECT_EQ(back[1][0], 4.0f);
  EXPECT_EQ(back[0][3], 0.0f);
}

TEST(dequantize_u8_to_f16, TableAndDirectPathsAgree) {
  auto bytes = kaztest::RandomBytes(300, kaztest::Seed());
  std::vector<uint16_t> big(300), small(200);
  dequantize_u8_to_f16(big.data(), bytes.data(), 100, 300, 0.031f);
  dequantize_u8_to_f16(small.data(), bytes.data(), 100, 200, 0.031f);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(big[i], small[i]) << i;
  EXPECT_EQ(big[0], f32_to_f16_one(static_cast<float>(bytes[0] - 100) * 0.031f));
}

TEST(clamp_u8, AllBlocksClampAlike) {
  auto v = kaztest::RandomBytes(16 + 8 + 3, kaztest::Seed());
  auto want = v;
  for (auto& b : want) b = b < 10 ? 10 : (b > 200 ? 200 : b);
  clamp_u8(v.data(), static_cast<uint32_t>(v.size()), 10, 200);
  EXPECT_EQ(v, want);
}

TEST(copy_rows_u16, StridedRows) {
  uint16_t src[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  uint16_t dst[2][3] = {};
  copy_rows_u16(&dst[0][0], &src[0][0], 2, 2, 3, 4);
  EXPECT_EQ(dst[0][0], 1);
  EXPECT_EQ(dst[0][1], 2);
  EXPECT_EQ(dst[0][2], 0);
  EXPECT_EQ(dst[1][1], 6);
}

TEST(pad_row, ZerosAroundTheRow) {
  const float src[2] = {7, 8};
  float dst[5] = {9, 9, 9, 9, 9};
  pad_row(src, dst, 2, 1, 1, 2);
  EXPECT_EQ(std::vector<float>(dst, dst + 5), (std::vector<float>{0, 7, 8, 0, 0}));
}

TEST(pad_image, ZeroBorderAroundAnNhwcImage) {
  const float src[2 * 2 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 2 pixels, 2 channels
  std::vector<float> dst(4 * 5 * 2, -1.0f);               // top 1, bottom 1, left 2, right 1
  pad_image(src, dst.data(), 2, 2, 2, 2, 1, 1, 1);
  std::vector<float> want(4 * 5 * 2, 0.0f);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 2; ++c) want[((y + 1) * 5 + x + 2) * 2 + c] = src[(y * 2 + x) * 2 + c];
  EXPECT_EQ(dst, want);
}

TEST(im2col_nchw_f32, TwoByTwoWindowsAndTheirCoverage) {
  const float img[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  float col[16];
  im2col_nchw_f32(img, 1, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 1, 1, col);
  EXPECT_EQ(std::vector<float>(col, col + 4), (std::vector<float>{1, 2, 4, 5}));  // offset (0,0)
  EXPECT_EQ(std::vector<float>(col + 12, col + 16), (std::vector<float>{5, 6, 8, 9}));
  float back[9];
  col2im_nchw_f32(col, 1, 3, 3, 2, 2, 1, 1, 0, 0, 0, 0, 1, 1, back);
  const float cover[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(back[i], img[i] * cover[i]) << i;
}

TEST(im2col, NhwcFormsHoldTheNchwMatrixTransposed) {
  // 3 channels, 5 x 6, 3 x 2 kernel, dilation 2 x 1, pads 1 2 0 1, strides 2 x 1.
  const int C = 3, H = 5, W = 6, KH = 3, KW = 2, DH = 2, DW = 1, PT = 1, PL = 2, PB = 0, PR = 1;
  const int SH = 2, SW = 1;
  const int OH = (PT + H + PB - ((KH - 1) * DH + 1)) / SH + 1;
  const int OW = (PL + W + PR - ((KW - 1) * DW + 1)) / SW + 1;
  auto bytes = kaztest::RandomBytes(C * H * W, kaztest::Seed());
  std::vector<uint8_t> nchw(bytes), nhwc(C * H * W);
  for (int c = 0; c < C; ++c)
    for (int i = 0; i < H * W; ++i) nhwc[i * C + c] = nchw[c * H * W + i];
  const size_t cells = static_cast<size_t>(C) * KH * KW * OH * OW;
  std::vector<uint8_t> a(cells), b(cells), rows(cells, 0xEE);
  im2col_nchw_u8(nchw.data(), C, H, W, KH, KW, DH, DW, PT, PL, PB, PR, SH, SW, a.data(), 77);
  im2col_nhwc_u8(nhwc.data(), C, H, W, KH, KW, DH, DW, PT, PL, PB, PR, SH, SW, b.data(), 77);
  for (int c = 0; c < C; ++c)
    for (int i = 0; i < KH; ++i)
      for (int j = 0; j < KW; ++j)
        for (int p = 0; p < OH * OW; ++p)
          ASSERT_EQ(a[((c * KH + i) * KW + j) * OH * OW + p], b[((p * KH + i) * KW + j) * C + c]);
  bool padded = false;
  for (uint8_t v : a) padded |= v == 77;
  EXPECT_TRUE(padded);
  // Without dilation, the row form writes exactly its rows of the full matrix.
  std::vector<uint8_t> full(static_cast<size_t>(C) * KH * KW * 3 * OW);
  im2col_nhwc_u8(nhwc.data(), C, H, W, KH, KW, 1, 1, PT, PL, PB, PR, SH, SW, full.data(), 5);
  const int OH1 = (PT + H + PB - KH) / SH + 1;
  std::vector<uint8_t> part(static_cast<size_t>(C) * KH * KW * OH1 * OW, 0xEE);
  im2col_nhwc_u8_rows(nhwc.data(), C, H, W, KH, KW, 1, 2, PT, PL, PB, PR, SH, SW, part.data(), 5);
  const size_t row = static_cast<size_t>(OW) * KH * KW * C;
  for (size_t i = 0; i < part.size(); ++i) {
    if (i >= row && i < 2 * row)
      ASSERT_EQ(part[i], full[i]) << i;
    else
      ASSERT_EQ(part[i], 0xEE) << i;
  }
  // The float forms agree with the 8-bit ones, with 0 where the 8-bit form writes its pad.
  std::vector<uint8_t> a78(cells);
  im2col_nchw_u8(nchw.data(), C, H, W, KH, KW, DH, DW, PT, PL, PB, PR, SH, SW, a78.data(), 78);
  std::vector<float> fimg(nchw.begin(), nchw.end()), fcol(cells);
  im2col_nchw_f32(fimg.data(), C, H, W, KH, KW, DH, DW, PT, PL, PB, PR, SH, SW, fcol.data());
  for (size_t i = 0; i < cells; ++i) ASSERT_EQ(fcol[i], a[i] != a78[i] ? 0.0f : a[i]) << i;
}

TEST(col2im_nchw_u8, AccumulatesWithClampFromTheZeroPoint) {
  // One row of 20 pixels, a 1 x 2 kernel: inner pixels receive two column values.
  for (int stride : {1, 2, 3, 4}) {
    const int W = 20, KW = 2;
    const int OW = (W - KW) / stride + 1;
    auto col = kaztest::RandomBytes(KW * OW, kaztest::Seed() + stride);
    std::vector<uint8_t> img(W), want(W, 128);
    col2im_nchw_u8(col.data(), 1, 1, W, 1, KW, 1, 1, 0, 0, 0, 0, 1, stride, img.data(), 128);
    for (int j = 0; j < KW; ++j)
      for (int x = 0; x < OW; ++x) {
        int px = x * stride + j;
        int v = want[px] - 128 + col[j * OW + x];
        want[px] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    EXPECT_EQ(img, want) << "stride " << stride;
  }
  // 100 then 100 from 128: 100, then 72; 0 then 0 bottoms out at 0.
  const uint8_t hundreds[2] = {100, 100};
  uint8_t img[1];
  col2im_nchw_u8(hundreds, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, img, 128);
  EXPECT_EQ(img[0], 100);
  uint8_t row[8] = {128, 128, 128, 128, 128, 128, 128, 128};
  const uint8_t v8[8] = {100, 100, 100, 100, 0, 0, 0, 0};
  col2im_add8_s1(row, v8, 128);
  col2im_add8_s1(row, v8, 128);
  EXPECT_EQ(row[0], 72);
  EXPECT_EQ(row[4], 0);
}

TEST(col2im_add8_by_stride, TableServesStridesTwoToFour) {
  EXPECT_EQ(col2im_add8_by_stride[0], &col2im_add8_s2);
  EXPECT_EQ(col2im_add8_by_stride[1], &col2im_add8_s3);
  EXPECT_EQ(col2im_add8_by_stride[2], &col2im_add8_s4);
  uint8_t img[3 * 8];
  memset(img, 50, sizeof img);
  const uint8_t v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  col2im_add8_s3(img, v, 0);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(img[k * 3], 50 + v[k]);
    EXPECT_EQ(img[k * 3 + 1], 50);  // the bytes between the eight are left alone
  }
}

TEST(col2im_nhwc_f32, InvertsTheCoverageOfIm2col) {
  const int C = 2, H = 3, W = 4;
  std::vector<float> img(C * H * W, 1.0f), col(static_cast<size_t>(2 * 3) * 2 * 2 * C);
  im2col_nhwc_f32(img.data(), C, H, W, 2, 2, 1, 1, 0, 0, 0, 0, 1, 1, col.data());
  std::vector<float> back(C * H * W, -1.0f);
  col2im_nhwc_f32(col.data(), C, H, W, 2, 2, 1, 1, 0, 0, 0, 0, 1, 1, back.data());
  // Corners are covered once, the middle pixels of a 3 x 4 image four times.
  EXPECT_EQ(back[0], 1.0f);
  EXPECT_EQ(back[(1 * W + 1) * C + 1], 4.0f);
  EXPECT_EQ(back[(0 * W + 1) * C], 2.0f);
  std::vector<uint8_t> u(C * H * W);
  std::vector<uint8_t> ucol(col.size(), 10);
  col2im_nhwc_u8(ucol.data(), C, H, W, 2, 2, 1, 1, 0, 0, 0, 0, 1, 1, u.data(), 0);
  EXPECT_EQ(u[(1 * W + 1) * C], 40);
}
