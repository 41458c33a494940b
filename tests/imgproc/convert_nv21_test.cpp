// convert_nv21_test.cpp: the NV21 <-> RGBA / BGR and YV12 -> NV21 converters: the colour tables,
// odd sizes, vector blocks against the formulas, refusals, and full-range references (native only).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "src/imgproc/convert_nv21_rows.h"
#include "src/imgproc/kaz_convert.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <libyuv.h>

#include <opencv2/imgproc.hpp>
#endif

using kaztest::PlaneImage;

namespace {

// The colour arithmetic written out once more, independent of the code under test. C++ shifts of
// negative values are arithmetic here (round toward minus infinity).
int Clamp(int v) { return std::min(std::max(v, 0), 255); }
void YuvToRgb(int y, int u, int v, int* r, int* g, int* b) {
  *r = Clamp(y + ((45 * (v - 128)) >> 5));
  *g = Clamp(y - (((23 * (v - 128)) >> 5) + ((11 * (u - 128)) >> 5)));
  *b = Clamp(y + ((57 * (u - 128)) >> 5));
}
void RgbToYuv(int r, int g, int b, int* y, int* u, int* v) {
  *y = (19 * r + 38 * g + 7 * b) >> 6;
  *v = Clamp((((r - *y) * 91) >> 7) + 128);
  *u = Clamp((((b - *y) * 9) >> 4) + 128);
}

// A view of big (at least one column and row larger) whose planes start one byte in: exercises
// unaligned loads and a stride wider than the image.
KAZ_IMAGE OffsetView(PlaneImage& big, int32_t w, int32_t h) {
  KAZ_IMAGE v = *big.img();
  v.width = w;
  v.height = h;
  for (int p = 0; p < big.planes(); ++p) v.data[p] += 1;
  return v;
}

void FillNV21(PlaneImage& img, int y, int u, int v) {
  for (int r = 0; r < img.rows(0); ++r) memset(img.row(0, r), y, img.rowBytes(0));
  for (int r = 0; r < img.rows(1); ++r)
    for (int x = 0; x + 1 < img.rowBytes(1); x += 2) {
      img.row(1, r)[x] = static_cast<uint8_t>(v);
      img.row(1, r)[x + 1] = static_cast<uint8_t>(u);
    }
}

}  // namespace

TEST(kazMiscVersion, SameRecordOnEveryCall) {
  for (int i = 0; i < 2; ++i) {
    const KAZ_VERSION v = kazMiscVersion();
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.revision, 265);
    EXPECT_EQ(v.reserved, 0);
    EXPECT_STREQ(v.version, "kaz_misc_1.0.265");
    EXPECT_STREQ(v.buildDate, "Nov 22 2019");
  }
}

TEST(kazNV21ToBGR, ColourTable) {
  struct Case {
    int y, u, v, r, g, b;
  };
  const Case cases[] = {
      {128, 128, 128, 128, 128, 128},
      {0, 128, 255, 178, 0, 0},
      {255, 0, 128, 255, 255, 27},
      {100, 128, 127, 98, 101, 100},  // -45 >> 5 is -2, -23 >> 5 is -1
  };
  // 2 columns run the pairwise loop, 32 the vector blocks.
  for (int w : {2, 32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "width " << w << " yuv " << c.y << "," << c.u << "," << c.v);
      PlaneImage src(18, w, 2);
      FillNV21(src, c.y, c.u, c.v);
      PlaneImage bgr(1, w, 2);
      PlaneImage rgba(7, w, 2);
      ASSERT_EQ(kazNV21ToBGR(src.img(), bgr.img()), 0);
      ASSERT_EQ(kazNV21ToRGBA(src.img(), rgba.img(), 0x5A), 0);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = bgr.row(0, y) + 3 * x;
          EXPECT_EQ(p[0], c.b);
          EXPECT_EQ(p[1], c.g);
          EXPECT_EQ(p[2], c.r);
          const uint8_t* q = rgba.row(0, y) + 4 * x;
          EXPECT_EQ(q[0], c.r);
          EXPECT_EQ(q[1], c.g);
          EXPECT_EQ(q[2], c.b);
          EXPECT_EQ(q[3], 0x5A);
        }
    }
  }
}

TEST(kazRGBAToNV21, ColourTable) {
  struct Case {
    int r, g, b, y, u, v;
  };
  const Case cases[] = {
      {255, 255, 255, 255, 128, 128},
      {255, 0, 0, 75, 85, 255},
      {0, 0, 255, 27, 255, 108},  // U clamped from 256
      {0, 255, 0, 151, 43, 20},
  };
  for (int w : {2, 32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "width " << w << " rgb " << c.r << "," << c.g << "," << c.b);
      PlaneImage src(7, w, 2);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t* p = src.row(0, y) + 4 * x;
          p[0] = static_cast<uint8_t>(c.r);
          p[1] = static_cast<uint8_t>(c.g);
          p[2] = static_cast<uint8_t>(c.b);
          p[3] = 7;
        }
      PlaneImage dst(18, w, 2);
      ASSERT_EQ(kazRGBAToNV21(src.img(), dst.img()), 0);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(dst.row(0, y)[x], c.y);
      for (int x = 0; x < w; x += 2) {
        EXPECT_EQ(dst.row(1, 0)[x], c.v);
        EXPECT_EQ(dst.row(1, 0)[x + 1], c.u);
      }
    }
  }
}

TEST(kazRGBAToNV21, OnlyTopLeftPixelFeedsChroma) {
  // Every 2x2 block: grey top-left, saturated red elsewhere. Chroma must stay neutral.
  for (int w : {2, 18, 48}) {
    SCOPED_TRACE(w);
    PlaneImage src(7, w, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = src.row(0, y) + 4 * x;
        const bool topLeft = (x % 2 == 0) && (y % 2 == 0);
        p[0] = topLeft ? 90 : 255;
        p[1] = topLeft ? 90 : 0;
        p[2] = topLeft ? 90 : 0;
        p[3] = 255;
      }
    PlaneImage dst(18, w, 4);
    ASSERT_EQ(kazRGBAToNV21(src.img(), dst.img()), 0);
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < w; ++x) EXPECT_EQ(dst.row(1, r)[x], 128) << "chroma byte " << x;
  }
}

TEST(kazNV21ToBGR, OddDestinationKeepsLastRowAndColumn) {
  PlaneImage src(18, 4, 4);
  src.Randomize(kaztest::Seed());
  PlaneImage dst(1, 5, 5, 0, 0xEE);
  ASSERT_EQ(kazNV21ToBGR(src.img(), dst.img()), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool walked = x < 4 && y < 4;
      const uint8_t* p = dst.row(0, y) + 3 * x;
      if (!walked) {
        EXPECT_TRUE(p[0] == 0xEE && p[1] == 0xEE && p[2] == 0xEE) << x << "," << y;
        continue;
      }
      int r, g, b;
      const uint8_t* vu = src.row(1, y / 2) + (x & ~1);
      YuvToRgb(src.row(0, y)[x], vu[1], vu[0], &r, &g, &b);
      EXPECT_EQ(p[0], b);
      EXPECT_EQ(p[1], g);
      EXPECT_EQ(p[2], r);
    }
}

TEST(kazRGBAToNV21, OddSourceIntoEvenDestination) {
  PlaneImage src(7, 5, 5);
  src.Randomize(kaztest::Seed());
  PlaneImage dst(18, 6, 6, 0, 0xEE);
  ASSERT_EQ(kazRGBAToNV21(src.img(), dst.img()), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      if (x == 5 || y == 5) {
        EXPECT_EQ(dst.row(0, y)[x], 0xEE) << x << "," << y;
        continue;
      }
      const uint8_t* p = src.row(0, y) + 4 * x;
      int ly, u, v;
      RgbToYuv(p[0], p[1], p[2], &ly, &u, &v);
      EXPECT_EQ(dst.row(0, y)[x], ly);
      if (x % 2 == 0 && y % 2 == 0) {  // pairs 0..2 of chroma rows 0..2, the trailing ones too
        EXPECT_EQ(dst.row(1, y / 2)[x], v);
        EXPECT_EQ(dst.row(1, y / 2)[x + 1], u);
      }
    }
}

TEST(kazNV21ToRGBA, VectorBlocksMatchFormulasAtEveryWidth) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int w : {2, 3, 14, 15, 16, 17, 18, 30, 31, 32, 33, 34, 47, 53, 66}) {
    for (int h : {2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      PlaneImage big(18, w + 2, h + 2, 3);
      big.Randomize(seed + w * 7 + h);
      KAZ_IMAGE src = OffsetView(big, w, h);
      PlaneImage bigOut(7, w + 1, h + 1, 5, 0xEE);
      KAZ_IMAGE dst = OffsetView(bigOut, w, h);
      ASSERT_EQ(kazNV21ToRGBA(&src, &dst, 0x33), 0);
      PlaneImage bigBgr(1, w + 1, h + 1, 2, 0xEE);
      KAZ_IMAGE bgr = OffsetView(bigBgr, w, h);
      ASSERT_EQ(kazNV21ToBGR(&src, &bgr), 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* q = dst.data[0] + y * dst.stride[0] + 4 * x;
          const uint8_t* p = bgr.data[0] + y * bgr.stride[0] + 3 * x;
          if (x >= (w & ~1) || y >= (h & ~1)) {
            EXPECT_TRUE(q[0] == 0xEE && q[1] == 0xEE && q[2] == 0xEE && q[3] == 0xEE);
            EXPECT_TRUE(p[0] == 0xEE && p[1] == 0xEE && p[2] == 0xEE);
            continue;
          }
          const uint8_t* vu = src.data[1] + (y / 2) * src.stride[1] + (x & ~1);
          int r, g, b;
          YuvToRgb(src.data[0][y * src.stride[0] + x], vu[1], vu[0], &r, &g, &b);
          ASSERT_TRUE(q[0] == r && q[1] == g && q[2] == b && q[3] == 0x33) << x << "," << y;
          ASSERT_TRUE(p[0] == b && p[1] == g && p[2] == r) << x << "," << y;
        }
    }
  }
}

TEST(kazRGBAToNV21, VectorBlocksMatchFormulasAtEveryWidth) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int w : {2, 3, 14, 15, 16, 17, 18, 31, 32, 33, 47, 53}) {
    for (int h : {2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      PlaneImage big(7, w + 1, h + 1, 6);
      big.Randomize(seed + w * 5 + h);
      KAZ_IMAGE src = OffsetView(big, w, h);
      const int dw = w + (w & 1), dh = h + (h & 1);
      PlaneImage bigOut(18, dw + 2, dh + 2, 4, 0xEE);
      KAZ_IMAGE dst = OffsetView(bigOut, dw, dh);
      ASSERT_EQ(kazRGBAToNV21(&src, &dst), 0);
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
          const uint8_t luma = dst.data[0][y * dst.stride[0] + x];
          if (x >= w || y >= h) {
            EXPECT_EQ(luma, 0xEE);
            continue;
          }
          const uint8_t* p = src.data[0] + y * src.stride[0] + 4 * x;
          int ly, u, v;
          RgbToYuv(p[0], p[1], p[2], &ly, &u, &v);
          ASSERT_EQ(luma, ly) << x << "," << y;
          if (x % 2 == 0 && y % 2 == 0) {
            const uint8_t* vu = dst.data[1] + (y / 2) * dst.stride[1] + x;
            ASSERT_EQ(vu[0], v) << x << "," << y;
            ASSERT_EQ(vu[1], u) << x << "," << y;
          }
        }
    }
  }
}

TEST(kazYV12ToNV21, InterleaveAroundVectorBlocks) {
  // Pair counts around the 16- and 8-pair steps.
  for (int pairs : {1, 7, 8, 9, 15, 16, 17, 24, 25, 33}) {
    for (int h : {2, 4, 6}) {
      const int w = 2 * pairs;
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      PlaneImage big(20, w + 2, h + 2, 3);
      big.Randomize(kaztest::Seed() + pairs);
      KAZ_IMAGE src = OffsetView(big, w, h);
      PlaneImage out(18, w, h, 5, 0xEE);
      ASSERT_EQ(kazYV12ToNV21(&src, out.img()), 0);
      for (int y = 0; y < h; ++y)
        EXPECT_EQ(memcmp(out.row(0, y), src.data[0] + y * src.stride[0], w), 0) << "luma " << y;
      for (int r = 0; r < h / 2; ++r)
        for (int i = 0; i < pairs; ++i) {
          ASSERT_EQ(out.row(1, r)[2 * i], src.data[1][r * src.stride[1] + i]);
          ASSERT_EQ(out.row(1, r)[2 * i + 1], src.data[2][r * src.stride[2] + i]);
        }
    }
  }
}

TEST(kazConvertNV21, RefusalsWriteNothing) {
  // Each case breaks one thing about an otherwise valid 8x8 pair and expects the entry's code.
  enum Op { kToBGR, kToRGBA, kFromRGBA, kFromYV12 };
  struct Case {
    const char* what;
    Op op;
    int srcW, srcH, dstW, dstH;
    int srcFormat, dstFormat;
    int nullSrcPlane, nullDstPlane;  // -1: none
    bool nullSrc, nullDst;
    int ret;
  };
  const Case cases[] = {
      {"null src", kToBGR, 8, 8, 8, 8, 18, 1, -1, -1, true, false, 3},
      {"null dst", kToRGBA, 8, 8, 8, 8, 18, 7, -1, -1, false, true, 3},
      {"wrong src format", kToBGR, 8, 8, 8, 8, 17, 1, -1, -1, false, false, 3},
      {"wrong dst format", kToRGBA, 8, 8, 8, 8, 18, 1, -1, -1, false, false, 3},
      {"one pixel wide", kToBGR, 8, 8, 1, 8, 18, 1, -1, -1, false, false, 3},
      {"one pixel high", kToRGBA, 8, 1, 8, 8, 18, 7, -1, -1, false, false, 3},
      {"null luma", kToBGR, 8, 8, 8, 8, 18, 1, 0, -1, false, false, 3},
      {"null chroma", kToRGBA, 8, 8, 8, 8, 18, 7, 1, -1, false, false, 3},
      {"null output plane", kToBGR, 8, 8, 8, 8, 18, 1, -1, 0, false, false, 3},
      {"source narrower", kToRGBA, 6, 8, 8, 8, 18, 7, -1, -1, false, false, 3},
      {"source shorter", kToBGR, 8, 6, 8, 8, 18, 1, -1, -1, false, false, 3},
      {"rgba null src", kFromRGBA, 8, 8, 8, 8, 7, 18, -1, -1, true, false, 3},
      {"rgba wrong format", kFromRGBA, 8, 8, 8, 8, 1, 18, -1, -1, false, false, 3},
      {"rgba one high", kFromRGBA, 8, 8, 8, 1, 7, 18, -1, -1, false, false, 3},
      {"rgba null chroma", kFromRGBA, 8, 8, 8, 8, 7, 18, -1, 1, false, false, 3},
      {"rgba dst narrower", kFromRGBA, 8, 8, 6, 8, 7, 18, -1, -1, false, false, 3},
      {"rgba odd side needs even dst", kFromRGBA, 7, 7, 7, 8, 7, 18, -1, -1, false, false, 3},
      {"yv12 null src", kFromYV12, 8, 8, 8, 8, 20, 18, -1, -1, true, false, -1},
      {"yv12 null U plane", kFromYV12, 8, 8, 8, 8, 20, 18, 2, -1, false, false, -1},
      {"yv12 null dst chroma", kFromYV12, 8, 8, 8, 8, 20, 18, -1, 1, false, false, -1},
      {"yv12 wrong format", kFromYV12, 8, 8, 8, 8, 8, 18, -1, -1, false, false, -2},
      {"yv12 one wide", kFromYV12, 1, 8, 8, 8, 20, 18, -1, -1, false, false, -2},
      {"yv12 source smaller", kFromYV12, 8, 6, 8, 8, 20, 18, -1, -1, false, false, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneImage src(c.srcFormat, c.srcW, c.srcH);
    src.Randomize(3);
    PlaneImage dst(c.dstFormat, c.dstW, c.dstH, 0, 0xEE);
    if (c.nullSrcPlane >= 0) src.img()->data[c.nullSrcPlane] = nullptr;
    if (c.nullDstPlane >= 0) dst.img()->data[c.nullDstPlane] = nullptr;
    KAZ_IMAGE* s = c.nullSrc ? nullptr : src.img();
    KAZ_IMAGE* d = c.nullDst ? nullptr : dst.img();
    int ret = 0;
    switch (c.op) {
      case kToBGR:
        ret = kazNV21ToBGR(s, d);
        break;
      case kToRGBA:
        ret = kazNV21ToRGBA(s, d, 1);
        break;
      case kFromRGBA:
        ret = kazRGBAToNV21(s, d);
        break;
      case kFromYV12:
        ret = kazYV12ToNV21(s, d);
        break;
    }
    EXPECT_EQ(ret, c.ret);
    for (int p = 0; p < dst.planes(); ++p) {
      if (!dst.img()->data[p]) continue;
      for (int y = 0; y < dst.rows(p); ++y) EXPECT_TRUE(dst.RowAll(p, y, 0xEE));
    }
  }
}

#if KAZ_HAVE_ORACLES
namespace {

// A smooth colour field (channels move by at most 3 per pixel): 2x2 blocks hold similar colours,
// so references that average chroma over a block stay comparable with the top-left sampling here.
void SmoothRGBA(PlaneImage& img) {
  for (int y = 0; y < img.img()->height; ++y)
    for (int x = 0; x < img.img()->width; ++x) {
      uint8_t* p = img.row(0, y) + 4 * x;
      p[0] = static_cast<uint8_t>((x * 3 + y) % 256);
      p[1] = static_cast<uint8_t>((x + y * 2 + 40) % 256);
      p[2] = static_cast<uint8_t>(255 - (x + y) % 256);
      p[3] = 255;
    }
}

int MaxDiff(const uint8_t* a, const uint8_t* b, size_t n) {
  int m = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

}  // namespace

// Full-range BT.601 references. Bounds: our YUV-to-RGB uses 5-bit coefficients (45/32, 57/32,
// 23/32, 11/32 against 1.402, 1.772, 0.714, 0.344) and floors each partial product: at |V'| = 128
// the coefficient error is 0.5, the floors cost up to 1 (2 for green, which has two) and the
// references round, so 3 levels (measured: 3 against libyuv, 2 against OpenCV). RGB-to-YUV weights
// luma by (19, 38, 7)/64, off by up to 1.7 from 0.299/0.587/0.114 before the truncation: 3 levels;
// chroma scales that luma difference by 91/128 or 9/16 on top of its own floor: 4 levels.
TEST(kazNV21ToRGBA, CloseToFullRangeReferences) {
  const int w = 64, h = 48;
  PlaneImage src(18, w, h);
  src.Randomize(kaztest::Seed());
  PlaneImage ours(7, w, h);
  ASSERT_EQ(kazNV21ToRGBA(src.img(), ours.img(), 255), 0);

  std::vector<uint8_t> yuvlib(4 * w * h);
  ASSERT_EQ(libyuv::NV21ToABGRMatrix(src.row(0, 0), src.img()->stride[0], src.row(1, 0),
                                     src.img()->stride[1], yuvlib.data(), 4 * w,
                                     &libyuv::kYuvJPEGConstants, w, h),
            0);
  EXPECT_LE(MaxDiff(ours.row(0, 0), yuvlib.data(), yuvlib.size()), 3);

  // OpenCV: chroma repeated to 4:4:4, then the full-range YCrCb -> RGB conversion.
  cv::Mat ycrcb(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* vu = src.row(1, y / 2) + (x & ~1);
      ycrcb.at<cv::Vec3b>(y, x) = cv::Vec3b(src.row(0, y)[x], vu[0], vu[1]);
    }
  cv::Mat rgb;
  cv::cvtColor(ycrcb, rgb, cv::COLOR_YCrCb2RGB);
  int m = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        m = std::max(m, std::abs(ours.row(0, y)[4 * x + c] - rgb.at<cv::Vec3b>(y, x)[c]));
  EXPECT_LE(m, 3);
}

TEST(kazRGBAToNV21, CloseToFullRangeReferences) {
  const int w = 64, h = 48;
  PlaneImage src(7, w, h);
  SmoothRGBA(src);
  PlaneImage ours(18, w, h);
  ASSERT_EQ(kazRGBAToNV21(src.img(), ours.img()), 0);

  // libyuv J420: full-range luma per pixel; chroma averaged over 2x2, close on a smooth field.
  std::vector<uint8_t> yj(w * h), uj(w * h / 4), vj(w * h / 4);
  ASSERT_EQ(libyuv::ABGRToJ420(src.row(0, 0), 4 * w, yj.data(), w, uj.data(), w / 2, vj.data(),
                               w / 2, w, h),
            0);
  int my = 0, mc = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) my = std::max(my, std::abs(ours.row(0, y)[x] - yj[y * w + x]));
  for (int r = 0; r < h / 2; ++r)
    for (int i = 0; i < w / 2; ++i) {
      mc = std::max(mc, std::abs(ours.row(1, r)[2 * i] - vj[r * (w / 2) + i]));
      mc = std::max(mc, std::abs(ours.row(1, r)[2 * i + 1] - uj[r * (w / 2) + i]));
    }
  EXPECT_LE(my, 3);
  EXPECT_LE(mc, 6);  // plus the 2x2 average of a field whose colours move by up to 4 per pixel

  // OpenCV full-range RGB -> YCrCb per pixel; chroma compared at the top-left pixel of each block.
  cv::Mat rgb(h, w, CV_8UC3), ycrcb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = src.row(0, y) + 4 * x;
      rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(p[0], p[1], p[2]);
    }
  cv::cvtColor(rgb, ycrcb, cv::COLOR_RGB2YCrCb);
  my = mc = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Vec3b ref = ycrcb.at<cv::Vec3b>(y, x);
      my = std::max(my, std::abs(ours.row(0, y)[x] - ref[0]));
      if (x % 2 == 0 && y % 2 == 0) {
        mc = std::max(mc, std::abs(ours.row(1, y / 2)[x] - ref[1]));
        mc = std::max(mc, std::abs(ours.row(1, y / 2)[x + 1] - ref[2]));
      }
    }
  EXPECT_LE(my, 3);
  EXPECT_LE(mc, 4);
}
#endif
