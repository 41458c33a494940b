// resize_v1_packed_test.cpp: three- and four-byte pixels: the general bilinear resize (ratios, row
// pairs, strips, refusals, missing memory), the exact 4x upscale and the exact 1/4 downscale, and
// the packed horizontal passes against their scalar forms.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_v1_rows.h"
#include "tests/imgproc/resize_v1_model.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::V1Image;
namespace m = kaztest::v1model;

namespace {

V1Image Packed(int ch, int w, int h, int pad = 0, uint8_t fill = 0) {
  return V1Image(w, h, ch * w, h, 0, 0, pad, fill);
}

typedef int32_t (*Entry)(const KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t);
struct Kind {
  int ch;
  Entry bilinear, up4, down4;
};
const Kind kKinds[] = {{3, kazResizeC3Rows, kazUpscale4xC3Rows, kazDownscale4xC3Rows},
                       {4, kazResizeC4Rows, kazUpscale4xC4Rows, kazDownscale4xC4Rows}};

void ExpectBilinear(int ch, const V1Image& src, const V1Image& dst, int row0, int row1) {
  const int sw = src.img()->width, sh = src.img()->height, dw = dst.img()->width,
            dh = dst.img()->height;
  for (int c = 0; c < ch; ++c) {
    auto s = [&](int x, int y) { return int(src.row(0, y)[ch * x + c]); };
    for (int y = row0; y < row1; ++y)
      for (int x = 0; x < dw; ++x)
        ASSERT_EQ(dst.row(0, y)[ch * x + c], m::Bilinear8(s, sw, sh, dw, dh, x, y, true))
            << "pixel " << x << " channel " << c << " row " << y;
  }
}

void Expect4x(int ch, const V1Image& src, const V1Image& dst, int row0, int row1) {
  const int W = src.img()->width, H = src.img()->height;
  for (int c = 0; c < ch; ++c) {
    auto s = [&](int x, int y) { return int(src.row(0, y)[ch * x + c]); };
    for (int y = row0; y < row1; ++y)
      for (int j = 0; j < 4 * W; ++j)
        ASSERT_EQ(dst.row(0, y)[ch * j + c], m::Up4(s, W, H, j, y))
            << "pixel " << j << " channel " << c << " row " << y;
  }
}

}  // namespace

TEST(kazResizeC4Rows, MatchesTheModelAtManyRatios) {
  struct Size {
    int sw, sh, dw, dh;
  };
  const Size sizes[] = {{40, 30, 24, 18}, {13, 9, 40, 29}, {17, 17, 17, 17}, {1, 6, 9, 4},
                        {9, 1, 20, 3},    {64, 8, 7, 15},  {8, 8, 33, 8}};
  for (const Kind& k : kKinds) {
    for (const Size& s : sizes) {
      SCOPED_TRACE(testing::Message() << "ch " << k.ch << " " << s.sw << "x" << s.sh << " -> " << s.dw
                                      << "x" << s.dh);
      V1Image src = Packed(k.ch, s.sw, s.sh, 3), dst = Packed(k.ch, s.dw, s.dh, 5, 0xEE);
      src.RandomBytes(kaztest::Seed() + s.sw + k.ch);
      ASSERT_EQ(k.bilinear(src.img(), dst.img(), 0, s.dh), 0);
      ExpectBilinear(k.ch, src, dst, 0, s.dh);
    }
  }
}

TEST(kazResizeC4Rows, WorkedCases) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.ch);
    // Equal sizes reproduce the source; halving gives (a + b + c + d + 2) >> 2.
    V1Image src = Packed(k.ch, 18, 10, 1), same = Packed(k.ch, 18, 10), half = Packed(k.ch, 9, 5);
    src.RandomBytes(kaztest::Seed() + k.ch);
    ASSERT_EQ(k.bilinear(src.img(), same.img(), 0, 10), 0);
    EXPECT_TRUE(same.SamePixels(src));
    ASSERT_EQ(k.bilinear(src.img(), half.img(), 0, 5), 0);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x)
        for (int c = 0; c < k.ch; ++c) {
          const int i = k.ch * 2 * x + c;
          const int sum = src.row(0, 2 * y)[i] + src.row(0, 2 * y)[i + k.ch] +
                          src.row(0, 2 * y + 1)[i] + src.row(0, 2 * y + 1)[i + k.ch];
          ASSERT_EQ(half.row(0, y)[k.ch * x + c], (sum + 2) >> 2);
        }
    // A source one pixel wide or one row high is copied along that side.
    V1Image column = Packed(k.ch, 1, 4), wide = Packed(k.ch, 11, 4);
    column.RandomBytes(kaztest::Seed() + 5);
    ASSERT_EQ(k.bilinear(column.img(), wide.img(), 0, 4), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 11; ++x) ASSERT_EQ(memcmp(wide.row(0, y) + k.ch * x, column.row(0, y), k.ch), 0);
  }
}

TEST(kazResizeC3Rows, RowRangesWriteExactlyTheirRows) {
  V1Image src = Packed(3, 19, 15);
  src.RandomBytes(kaztest::Seed());
  V1Image whole = Packed(3, 23, 21);
  ASSERT_EQ(kazResizeC3Rows(src.img(), whole.img(), 0, 21), 0);
  struct Range {
    int row0, row1;
  };
  for (const Range r : {Range{0, 1}, Range{3, 6}, Range{5, 12}, Range{20, 21}, Range{4, 4}, Range{9, 2}}) {
    SCOPED_TRACE(testing::Message() << r.row0 << ".." << r.row1);
    V1Image dst = Packed(3, 23, 21, 2, 0xEE);
    ASSERT_EQ(kazResizeC3Rows(src.img(), dst.img(), r.row0, r.row1), 0);
    EXPECT_EQ(dst.RowsTouched(0, 0xEE), kaztest::Rows(r.row0, r.row1));
    for (int y = r.row0; y < r.row1; ++y) EXPECT_TRUE(dst.RowEquals(0, y, whole)) << y;
  }
}

TEST(kazResizeC3Rows, RefusalsAndMissingMemory) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.ch);
    V1Image src = Packed(k.ch, 8, 8), dst = Packed(k.ch, 5, 4, 0, 0xEE);
    EXPECT_EQ(k.bilinear(nullptr, dst.img(), 0, 4), 3);
    EXPECT_EQ(k.bilinear(src.img(), nullptr, 0, 4), 3);
    EXPECT_EQ(k.bilinear(src.img(), dst.img(), 0, 5), 3);
    KAZ_IMAGE shortStride = *src.img();
    shortStride.stride[0] = k.ch * 8 - 1;
    EXPECT_EQ(k.bilinear(&shortStride, dst.img(), 0, 4), 3);
    V1Image tooWide = Packed(k.ch, 65535 / k.ch + 2, 1);
    EXPECT_EQ(k.bilinear(tooWide.img(), dst.img(), 0, 4), 3);
    EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
    for (int nth = 1; nth <= 2; ++nth) {  // the column table, then the row buffers
      SCOPED_TRACE(nth);
      kaztest::LogCapture log;
      testing::internal::CaptureStdout();
      kazAllocFailNth(nth);
      const int ret = k.bilinear(src.img(), dst.img(), 0, 4);
      kazAllocFailNth(0);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(ret, 5);
      EXPECT_TRUE(dst.RowsTouched(0, 0xEE).empty());
      kaztest::ExpectMissingBlockLine(log, out);
    }
  }
}

TEST(kazUpscale4xC3Rows, WorkedValuesAndModel) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.ch);
    V1Image one = Packed(k.ch, 1, 1), sixteen = Packed(k.ch, 4, 4);
    for (int c = 0; c < k.ch; ++c) one.row(0, 0)[c] = uint8_t(40 + 50 * c);
    ASSERT_EQ(k.up4(one.img(), sixteen.img(), 0, 4), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(memcmp(sixteen.row(0, y) + k.ch * x, one.row(0, 0), k.ch), 0);
    // Pixel 2 of row 0 is (7 S[0][0] + S[0][1] + 4) >> 3; rows 2 and 5 blend rows 0 and 1 at 7:1
    // and 1:7; pixels 0 and 1 of rows 0 and 1 are S[0][0].
    for (int w : {1, 2, 3, 8, 9, 10, 17}) {
      SCOPED_TRACE(w);
      V1Image src = Packed(k.ch, w, 3, 2), dst = Packed(k.ch, 4 * w, 12, 1, 0xEE);
      src.RandomBytes(kaztest::Seed() + w);
      ASSERT_EQ(k.up4(src.img(), dst.img(), 0, 12), 0);
      Expect4x(k.ch, src, dst, 0, 12);
      if (w >= 2) {
        for (int c = 0; c < k.ch; ++c)
          EXPECT_EQ(dst.row(0, 0)[2 * k.ch + c], (7 * src.row(0, 0)[c] + src.row(0, 0)[k.ch + c] + 4) >> 3);
      }
      auto h = [&](int row, int j, int c) {  // horizontal value of column j
        const uint8_t* s = src.row(0, row);
        const int q = (j - 2) >> 2, p = (j - 2) & 3;
        if (j <= 1) return int(s[c]);
        if (q >= w - 1) return int(s[k.ch * (w - 1) + c]);
        return (s[k.ch * q + c] * (7 - 2 * p) + s[k.ch * (q + 1) + c] * (1 + 2 * p) + 4) >> 3;
      };
      for (int j = 0; j < 4 * w; ++j)
        for (int c = 0; c < k.ch; ++c) {
          const int h0 = h(0, j, c), h1 = h(1, j, c);
          EXPECT_EQ(dst.row(0, 0)[k.ch * j + c], h0);
          EXPECT_EQ(dst.row(0, 2)[k.ch * j + c], (7 * h0 + h1 + 4) >> 3);
          EXPECT_EQ(dst.row(0, 5)[k.ch * j + c], (h0 + 7 * h1 + 4) >> 3);
        }
    }
  }
}

TEST(kazUpscale4xC4Rows, StripsAtMultiplesOfFourEqualOneCall) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.ch);
    V1Image src = Packed(k.ch, 13, 7);
    src.RandomBytes(kaztest::Seed());
    V1Image whole = Packed(k.ch, 52, 28), strips = Packed(k.ch, 52, 28, 3, 0xEE);
    ASSERT_EQ(k.up4(src.img(), whole.img(), 0, 28), 0);
    for (int r0 : {0, 4, 12, 16, 24}) {
      const int r1 = r0 == 0 ? 4 : r0 == 4 ? 12 : r0 == 12 ? 16 : r0 == 16 ? 24 : 28;
      ASSERT_EQ(k.up4(src.img(), strips.img(), r0, r1), 0);
    }
    EXPECT_TRUE(strips.SamePixels(whole));
    V1Image wrong = Packed(k.ch, 51, 28, 0, 0xEE);
    EXPECT_EQ(k.up4(src.img(), wrong.img(), 0, 28), 3);
    EXPECT_EQ(k.up4(nullptr, whole.img(), 0, 28), 3);
    EXPECT_TRUE(wrong.RowsTouched(0, 0xEE).empty());
  }
}

TEST(kazDownscale4xC3Rows, WorkedValuesAndModel) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.ch);
    // A 4 x 4 source gives the truncated mean of pixels (0, 1), (1, 1), (0, 2), (1, 2).
    V1Image src4 = Packed(k.ch, 4, 4), one = Packed(k.ch, 1, 1);
    src4.RandomBytes(kaztest::Seed());
    src4.row(0, 1)[0] = 1;
    src4.row(0, 1)[k.ch] = 2;
    src4.row(0, 2)[0] = 2;
    src4.row(0, 2)[k.ch] = 2;
    ASSERT_EQ(k.down4(src4.img(), one.img(), 0, 1), 0);
    EXPECT_EQ(one.row(0, 0)[0], 1);  // 7 >> 2
    for (int c = 1; c < k.ch; ++c) {
      const int sum = src4.row(0, 1)[c] + src4.row(0, 1)[k.ch + c] + src4.row(0, 2)[c] +
                      src4.row(0, 2)[k.ch + c];
      EXPECT_EQ(one.row(0, 0)[c], sum >> 2);
    }
    for (int w : {4, 18, 31, 32, 35, 64, 130}) {
      SCOPED_TRACE(w);
      V1Image src = Packed(k.ch, w, 13, 2), dst = Packed(k.ch, w / 4, 3, 1, 0xEE);
      src.RandomBytes(kaztest::Seed() + w);
      ASSERT_EQ(k.down4(src.img(), dst.img(), 0, 3), 0);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w / 4; ++x)
          for (int c = 0; c < k.ch; ++c) {
            const int l = 4 * x * k.ch + c, r = l + k.ch;
            const uint8_t* t = src.row(0, 4 * y + 1);
            const uint8_t* b = src.row(0, 4 * y + 2);
            ASSERT_EQ(dst.row(0, y)[k.ch * x + c], (t[l] + t[r] + b[l] + b[r]) >> 2) << x << "," << y;
          }
    }
    // 18 pixels give 4: columns 16 and 17 take no part.
    V1Image a = Packed(k.ch, 18, 4), b = Packed(k.ch, 18, 4), da = Packed(k.ch, 4, 1), db = Packed(k.ch, 4, 1);
    a.RandomBytes(kaztest::Seed() + 1);
    for (int y = 0; y < 4; ++y) {
      memcpy(b.row(0, y), a.row(0, y), 18 * k.ch);
      memset(b.row(0, y) + 16 * k.ch, 0xFF, 2 * k.ch);
    }
    ASSERT_EQ(k.down4(a.img(), da.img(), 0, 1), 0);
    ASSERT_EQ(k.down4(b.img(), db.img(), 0, 1), 0);
    EXPECT_TRUE(da.SamePixels(db));
    V1Image wrong = Packed(k.ch, 5, 1, 0, 0xEE);
    EXPECT_EQ(k.down4(a.img(), wrong.img(), 0, 1), 3);
    EXPECT_TRUE(wrong.RowsTouched(0, 0xEE).empty());
  }
}

TEST(kazBilinearRowC3, VectorMatchesScalar) {
  std::mt19937 rng(kaztest::Seed());
  for (int ch : {3, 4}) {
    for (int dstW : {1, 7, 8, 9, 16, 17, 31}) {
      for (int shift : {8, 9}) {  // shift 9 overflows 16 bits: both forms keep the low 16
        SCOPED_TRACE(testing::Message() << "ch " << ch << " width " << dstW << " shift " << shift);
        const int srcW = 30;
        std::vector<uint8_t> src(ch * srcW);
        for (auto& b : src) b = uint8_t(rng());
        std::vector<uint16_t> x0(dstW), x1(dstW), w(dstW);
        for (int i = 0; i < dstW; ++i) {
          x0[i] = uint16_t(ch * (rng() % srcW));
          x1[i] = uint16_t(ch * (rng() % srcW));
          w[i] = uint16_t(rng() % 256);
        }
        std::vector<uint16_t> a(ch * dstW, 1), b(ch * dstW, 2);
        if (ch == 3) {
          kazBilinearRowC3(src.data(), a.data(), dstW, x0.data(), x1.data(), w.data(), shift);
          ref::kazBilinearRowC3(src.data(), b.data(), dstW, x0.data(), x1.data(), w.data(), shift);
        } else {
          kazBilinearRowC4(src.data(), a.data(), dstW, x0.data(), x1.data(), w.data(), shift);
          ref::kazBilinearRowC4(src.data(), b.data(), dstW, x0.data(), x1.data(), w.data(), shift);
        }
        EXPECT_EQ(a, b);
      }
    }
  }
}

#if KAZ_HAVE_ORACLES
// OpenCV's INTER_LINEAR on CV_8UC4 uses the same centre-aligned mapping with 11-bit weights;
// the truncated 8-bit weights here move each axis by less than one level: within 2.
TEST(kazResizeC4Rows, CloseToOpenCV) {
  V1Image src = Packed(4, 61, 43), dst = Packed(4, 37, 90);
  src.RandomBytes(kaztest::Seed());
  ASSERT_EQ(kazResizeC4Rows(src.img(), dst.img(), 0, 90), 0);
  cv::Mat in(43, 61, CV_8UC4, src.img()->data[0], src.img()->stride[0]), out;
  cv::resize(in, out, cv::Size(37, 90), 0, 0, cv::INTER_LINEAR);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 4 * 37; ++x)
      ASSERT_LE(std::abs(int(dst.row(0, y)[x]) - int(out.ptr<uint8_t>(y)[x])), 2) << x << "," << y;
}
#endif
