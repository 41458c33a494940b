// resize_uv_test.cpp: kazResizeUVRows over format-41 planes (the chroma views the GPU glue builds
// over NV21 images), its worked ratios, row ranges, refusals, missing working memory, and the
// vector passes against their scalar forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize_uv.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

using kaztest::PlaneImage;

namespace {

// Bilinear taps written out from the mapping: r = S/D, f = (i + 0.5) r - 0.5 in single precision.
struct Tap {
  int i0, i1, w;
};
Tap TapOf(int s, int d, int i) {
  const float r = static_cast<float>(s) / static_cast<float>(d);
  const float f = (static_cast<float>(i) + 0.5f) * r - 0.5f;
  Tap t;
  t.i0 = static_cast<int>(f);
  t.i1 = std::min(static_cast<int>(f + 1.0f), s - 1);
  t.w = static_cast<int>(std::fabs(f - static_cast<float>(t.i0)) * 256.0f);
  t.i0 = std::min(t.i0, s - 1);
  return t;
}

// Expected byte (channel c of pair x) of destination row y.
uint8_t Expected(const KAZ_IMAGE& src, int dstW, int dstH, int x, int y, int c) {
  const Tap tx = TapOf(src.width, dstW, x), ty = TapOf(src.height, dstH, y);
  auto h = [&](int row) {
    const uint8_t* p = src.data[0] + row * src.stride[0];
    return p[2 * tx.i0 + c] * (256 - tx.w) + p[2 * tx.i1 + c] * tx.w;
  };
  return static_cast<uint8_t>((h(ty.i0) * (256 - ty.w) + h(ty.i1) * ty.w + 32768) >> 16);
}

// A format-41 view over the chroma plane of an NV21 image, as the GPU glue makes it.
KAZ_IMAGE ChromaView(PlaneImage& nv21) {
  KAZ_IMAGE v = {};
  v.format = 41;
  v.width = nv21.img()->width / 2;
  v.height = nv21.img()->height / 2;
  v.data[0] = nv21.img()->data[1];
  v.stride[0] = nv21.img()->stride[1];
  return v;
}

void ExpectRowsMatch(const KAZ_IMAGE& src, const KAZ_IMAGE& dst, int row0, int row1) {
  for (int y = row0; y < row1; ++y)
    for (int x = 0; x < dst.width; ++x)
      for (int c = 0; c < 2; ++c)
        ASSERT_EQ(dst.data[0][y * dst.stride[0] + 2 * x + c],
                  Expected(src, dst.width, dst.height, x, y, c))
            << "pair " << x << " channel " << c << " row " << y;
}

}  // namespace

TEST(kazResizeUVRows, Nv21ChromaViewAtManyRatios) {
  // (NV21 width, height) -> (width, height): down, up, equal, mixed, odd pair counts.
  struct Case {
    int sw, sh, dw, dh;
  };
  const Case cases[] = {{40, 30, 24, 18}, {24, 18, 40, 30}, {32, 16, 32, 16}, {64, 12, 18, 40},
                        {34, 6, 66, 10},  {2, 2, 30, 6},    {98, 50, 14, 4},  {18, 34, 34, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    PlaneImage srcImg(18, c.sw, c.sh, 3);
    srcImg.Randomize(kaztest::Seed() + c.sw);
    PlaneImage dstImg(18, c.dw, c.dh, 5, 0xEE);
    KAZ_IMAGE src = ChromaView(srcImg), dst = ChromaView(dstImg);
    ASSERT_EQ(kazResizeUVRows(&src, &dst, 0, dst.height), 0);
    ExpectRowsMatch(src, dst, 0, dst.height);
    for (int y = 0; y < c.dh; ++y) EXPECT_TRUE(dstImg.RowAll(0, y, 0xEE)) << "luma row " << y;
  }
}

TEST(kazResizeUVRows, WorkedRatios) {
  const uint32_t seed = kaztest::Seed();
  // Equal sizes copy every byte.
  {
    PlaneImage src(41, 13, 5, 2), dst(41, 13, 5, 0, 0xEE);
    src.Randomize(seed);
    ASSERT_EQ(kazResizeUVRows(src.img(), dst.img(), 0, 5), 0);
    for (int y = 0; y < 5; ++y) EXPECT_TRUE(dst.RowEquals(0, y, src));
  }
  // Exact 2x downscale: the rounded mean of the four source bytes of the same channel.
  {
    PlaneImage src(41, 18, 10), dst(41, 9, 5);
    src.Randomize(seed + 1);
    ASSERT_EQ(kazResizeUVRows(src.img(), dst.img(), 0, 5), 0);
    for (int y = 0; y < 5; ++y)
      for (int k = 0; k < 18; ++k) {
        const int x = k / 2, c = k % 2;
        const int sum = src.row(0, 2 * y)[4 * x + c] + src.row(0, 2 * y)[4 * x + 2 + c] +
                        src.row(0, 2 * y + 1)[4 * x + c] + src.row(0, 2 * y + 1)[4 * x + 2 + c];
        ASSERT_EQ(dst.row(0, y)[k], (sum + 2) >> 2) << x << "," << y;
      }
  }
  // 2x upscale: the outer pairs repeat the outer source pairs in stored channel order, and the
  // first and last rows interpolate the first and last source rows alone.
  {
    PlaneImage src(41, 7, 4), dst(41, 14, 8);
    src.Randomize(seed + 2);
    ASSERT_EQ(kazResizeUVRows(src.img(), dst.img(), 0, 8), 0);
    for (int y : {0, 7}) {
      const int sy = y == 0 ? 0 : 3;
      EXPECT_EQ(dst.row(0, y)[0], src.row(0, sy)[0]);
      EXPECT_EQ(dst.row(0, y)[1], src.row(0, sy)[1]);
      EXPECT_EQ(dst.row(0, y)[26], src.row(0, sy)[12]);
      EXPECT_EQ(dst.row(0, y)[27], src.row(0, sy)[13]);
      for (int x = 0; x < 14; ++x) {
        const Tap t = TapOf(7, 14, x);
        for (int c = 0; c < 2; ++c) {
          const int h =
              src.row(0, sy)[2 * t.i0 + c] * (256 - t.w) + src.row(0, sy)[2 * t.i1 + c] * t.w;
          EXPECT_EQ(dst.row(0, y)[2 * x + c], (h * 256 + 32768) >> 16);
        }
      }
    }
  }
  // A source of one row feeds every output row.
  {
    PlaneImage src(41, 9, 1), dst(41, 20, 6);
    src.Randomize(seed + 3);
    ASSERT_EQ(kazResizeUVRows(src.img(), dst.img(), 0, 6), 0);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 20; ++x) {
        const Tap t = TapOf(9, 20, x);
        for (int c = 0; c < 2; ++c) {
          const int h =
              src.row(0, 0)[2 * t.i0 + c] * (256 - t.w) + src.row(0, 0)[2 * t.i1 + c] * t.w;
          EXPECT_EQ(dst.row(0, y)[2 * x + c], (h * 256 + 32768) >> 16) << x << "," << y;
        }
      }
  }
}

TEST(kazResizeUVRows, StripsTileTheWholeCall) {
  PlaneImage src(41, 37, 23, 1);
  src.Randomize(kaztest::Seed());
  PlaneImage whole(41, 25, 31), strips(41, 25, 31, 0, 0xEE);
  ASSERT_EQ(kazResizeUVRows(src.img(), whole.img(), 0, 31), 0);
  const int bounds[] = {0, 1, 7, 8, 19, 30, 31};
  for (size_t i = 0; i + 1 < sizeof(bounds) / sizeof(bounds[0]); ++i) {
    ASSERT_EQ(kazResizeUVRows(src.img(), strips.img(), bounds[i], bounds[i + 1]), 0);
    for (int y = 0; y < 31; ++y) {
      if (y < bounds[i + 1]) {
        EXPECT_TRUE(strips.RowEquals(0, y, whole)) << "row " << y;
      } else {
        EXPECT_TRUE(strips.RowAll(0, y, 0xEE)) << "row " << y;
      }
    }
  }
}

TEST(kazResizeUVRows, NothingToDoOrRefused) {
  struct Case {
    const char* what;
    int sw, sh, dw, dh, row0, row1;
    bool nullSrcPlane, nullDstPlane;
    int ret;
  };
  const Case cases[] = {
      {"empty range", 8, 8, 4, 4, 2, 2, false, false, 0},
      {"reversed range", 8, 8, 4, 4, 3, 1, false, false, 0},
      {"destination width 0", 8, 8, 0, 4, 0, 4, false, false, 0},
      {"null source plane", 8, 8, 4, 4, 0, 4, true, false, 3},
      {"null destination plane", 8, 8, 4, 4, 0, 4, false, true, 3},
      {"negative first row", 8, 8, 4, 4, -1, 4, false, false, 3},
      {"range beyond destination", 8, 8, 4, 4, 0, 5, false, false, 3},
      {"source without columns", 0, 8, 4, 4, 0, 4, false, false, 3},
      {"source without rows", 8, 0, 4, 4, 0, 4, false, false, 3},
      {"source wider than the 16-bit offsets", 32769, 1, 4, 4, 0, 4, false, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneImage src(41, std::max(c.sw, 1), std::max(c.sh, 1));
    src.img()->width = c.sw;
    src.img()->height = c.sh;
    PlaneImage dst(41, std::max(c.dw, 1), c.dh, 0, 0xEE);
    dst.img()->width = c.dw;
    if (c.nullSrcPlane) src.img()->data[0] = nullptr;
    if (c.nullDstPlane) dst.img()->data[0] = nullptr;
    EXPECT_EQ(kazResizeUVRows(src.img(), dst.img(), c.row0, c.row1), c.ret);
    if (!c.nullDstPlane) {
      for (int y = 0; y < c.dh; ++y) EXPECT_TRUE(dst.RowAll(0, y, 0xEE));
    }
  }
  PlaneImage img(41, 4, 4);
  EXPECT_EQ(kazResizeUVRows(nullptr, img.img(), 0, 4), 3);
  EXPECT_EQ(kazResizeUVRows(img.img(), nullptr, 0, 4), 3);
}

TEST(kazResizeUVRows, MissingWorkingMemoryReports5) {
  char nullText[32];
  snprintf(nullText, sizeof nullText, "%p", static_cast<void*>(nullptr));
  for (int nth = 1; nth <= 2; ++nth) {  // the x-table, then the row buffers
    SCOPED_TRACE(nth);
    PlaneImage src(41, 16, 8), dst(41, 8, 4, 0, 0xEE);
    kaztest::LogCapture log;
    testing::internal::CaptureStdout();
    kazAllocFailNth(nth);
    const int ret = kazResizeUVRows(src.img(), dst.img(), 0, 4);
    kazAllocFailNth(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, 5);
    for (int y = 0; y < 4; ++y) EXPECT_TRUE(dst.RowAll(0, y, 0xEE));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].prio, 6);
    EXPECT_EQ(lines[0].tag, "LOG_DBG");
    const std::string& text = lines[0].text;
    EXPECT_EQ(text.rfind("src/imgproc/kaz_resize_bilinear_V1 ", 0), 0u) << text;
    EXPECT_NE(text.find(std::string(" ptr=") + nullText + "\n"), std::string::npos) << text;
    EXPECT_EQ(out, text);
  }
}

TEST(kazBilinearMap, CentreAlignedTaps) {
  struct Case {
    int s, d, i, i0, i1, w;
  };
  const Case cases[] = {
      {4, 8, 0, 0, 0, 64},   // f = -0.25: both taps on the first sample
      {4, 8, 1, 0, 1, 64},   // f = 0.25
      {4, 8, 7, 3, 3, 64},   // f = 3.25: the right tap is limited to the last sample
      {8, 4, 0, 0, 1, 128},  // f = 0.5
      {8, 4, 3, 6, 7, 128},  // f = 6.5
      {5, 5, 4, 4, 4, 0},    // equal sizes: weight 0
      {3, 7, 3, 1, 2, 0},    // f = 1.0 exactly
      {1, 9, 8, 0, 0, 113},  // f = 0.444: one source sample, both taps on it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s << "->" << c.d << " at " << c.i);
    const kazBilinearTap t = kazBilinearMap(c.s, c.d, c.i);
    EXPECT_EQ(t.i0, c.i0);
    EXPECT_EQ(t.i1, c.i1);
    EXPECT_EQ(t.w, c.w);
  }
}

TEST(kazBilinearRowUV, VectorMatchesScalarAroundTheBlock) {
  std::mt19937 rng(kaztest::Seed());
  for (int dstW : {1, 7, 8, 9, 15, 16, 17, 29, 64}) {
    SCOPED_TRACE(dstW);
    const int srcPairs = 40;
    std::vector<uint8_t> src(2 * srcPairs);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    std::vector<uint16_t> x0(dstW), x1(dstW), w(dstW);
    for (int i = 0; i < dstW; ++i) {
      x0[i] = static_cast<uint16_t>(2 * (rng() % srcPairs));
      x1[i] = static_cast<uint16_t>(2 * (rng() % srcPairs));
      w[i] = static_cast<uint16_t>(i == 0 ? 0 : i == 1 ? 255 : rng() % 256);
    }
    std::vector<uint16_t> a(2 * dstW, 1), b(2 * dstW, 2);
    kazBilinearRowUV(src.data(), a.data(), dstW, x0.data(), x1.data(), w.data(), 8);
    ref::kazBilinearRowUV(src.data(), b.data(), dstW, x0.data(), x1.data(), w.data(), 8);
    EXPECT_EQ(a, b);
  }
}

TEST(kazBilinearCombineRows, VectorMatchesScalarAroundTheBlock) {
  std::mt19937 rng(kaztest::Seed());
  for (int n : {1, 7, 8, 9, 15, 16, 17, 24, 25, 33, 130}) {
    for (int wy : {0, 1, 128, 255}) {
      SCOPED_TRACE(testing::Message() << n << " wy " << wy);
      std::vector<uint16_t> a(n), b(n);
      for (int k = 0; k < n; ++k) {
        a[k] = static_cast<uint16_t>(k == 0 ? 65280 : rng() % 65281);
        b[k] = static_cast<uint16_t>(k == 0 ? 65280 : rng() % 65281);
      }
      std::vector<uint8_t> o1(n, 1), o2(n, 2);
      kazBilinearCombineRows(a.data(), b.data(), o1.data(), n, wy);
      ref::kazBilinearCombineRows(a.data(), b.data(), o2.data(), n, wy);
      EXPECT_EQ(o1, o2);
    }
  }
}
