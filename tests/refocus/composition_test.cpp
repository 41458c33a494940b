// composition_test.cpp: the final composition on synthetic blurred planes: masks of 0 and 255, the
// threshold and the mask handed back, NV12 / NV21 / YV12 outputs, both size paths, body regions,
// byte-identical results for 1, 2 and 3 pool threads, and its refusals.
#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/kaz_thread_pool.h"
#include "refocus/refocus_internal.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::PlaneImage;

void Fill(Mat& m, uint8_t v) {
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) m.data[static_cast<ptrdiff_t>(y) * m.step + x] = v;
}

void FillRandom(Mat& m, std::mt19937& rng, int lo = 0, int hi = 255) {
  std::uniform_int_distribution<int> d(lo, hi);
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) m.data[static_cast<ptrdiff_t>(y) * m.step + x] = d(rng);
}

std::vector<uint8_t> Bytes(const Mat& m) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < m.rows; ++y)
    v.insert(v.end(), m.data + y * m.step, m.data + y * m.step + m.cols);
  return v;
}

std::vector<uint8_t> Bytes(const PlaneImage& img) {
  std::vector<uint8_t> v;
  for (int p = 0; p < img.planes(); ++p)
    for (int y = 0; y < img.rows(p); ++y)
      v.insert(v.end(), img.row(p, y), img.row(p, y) + img.rowBytes(p));
  return v;
}

// One composition: a w x h photo, its blurred planes at half (or a quarter) of its size, the mask.
struct Scene {
  int32_t w, h;
  PlaneImage in, out;
  Mat mask, blurY, blurU, blurV, maskQuarter;
  DepthOfFieldOptions options{};
  std::vector<KAZ_RECT> bodies;

  Scene(int32_t format, int32_t w_, int32_t h_, bool quarter = false)
      : w(w_), h(h_), in(format, w_, h_, 8), out(format, w_, h_, 24, 0x3C),
        mask(h_ / 2, w_ / 2, 0),
        blurY(quarter ? h_ / 4 : h_ / 2, quarter ? w_ / 4 : w_ / 2, 0),
        blurU(quarter ? h_ / 4 + 3 : h_ / 4, quarter ? w_ / 4 + 5 : w_ / 4, 0),
        blurV(blurU.rows, blurU.cols, 0), maskQuarter(h_ / 4, w_ / 4, 0) {
    in.Randomize(kaztest::Seed());
    for (Mat* m : {&mask, &blurY, &blurU, &blurV, &maskQuarter}) Fill(*m, 0);
    options.maskThreshold = 80;
    options.maskBoxRadius = 2;
    options.maskSmoothRadius = 5;
  }

  int32_t Run(kazBaseVer_1_1_91_kazThreadPool* pool) {
    return RefineResult(pool, options, mask, blurY, blurU, blurV, out.img(), in.img(), nullptr,
                        static_cast<int32_t>(bodies.size()), maskQuarter,
                        bodies.empty() ? nullptr : bodies.data());
  }
};

// A mask that is 255 everywhere takes the blurred planes: constant planes give
// (u x 255 + s) >> 8 inside and (u x 255 + 128) >> 8 on the first and last rows.
TEST(RefineResult, FullMaskTakesBlurredPlanes) {
  for (bool quarter : {false, true}) {
    for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
      SCOPED_TRACE(std::string(quarter ? "quarter" : "half") + " path, format " +
                   std::to_string(format));
      Scene s(format, 96, 64, quarter);
      Fill(s.mask, 255);
      Fill(s.blurY, 100);
      Fill(s.blurU, 50);
      Fill(s.blurV, 150);
      ASSERT_EQ(s.Run(nullptr), 0);
      for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) {
          const int p = s.in.row(0, y)[x];
          const int exp = (y == 0 || y == s.h - 1) ? (100 * 255 + 128) >> 8 : (100 * 255 + p) >> 8;
          ASSERT_EQ(s.out.row(0, y)[x], exp) << y << "," << x;
        }
      for (int32_t y = 0; y < s.h / 2; ++y)
        for (int32_t x = 0; x < s.w; ++x) {
          const int p = s.in.row(1, y)[x];
          const int u = x % 2 == 0 ? 150 : 50;  // even bytes from blurV whatever the order
          const int exp = (y == 0 || y == s.h / 2 - 1) ? (u * 255 + 128) >> 8 : (u * 255 + p) >> 8;
          ASSERT_EQ(s.out.row(1, y)[x], exp) << y << "," << x;
        }
      EXPECT_EQ(Bytes(s.mask), std::vector<uint8_t>(s.w / 2 * s.h / 2, 255));
    }
  }
}

// A mask that is 0 everywhere keeps the sharp photo, the left column included; only the first and
// last rows of each plane take (255 s + 128) >> 8.
TEST(RefineResult, ZeroMaskKeepsSharpPhoto) {
  Scene s(KAZ_FMT_NV21, 96, 64);
  std::mt19937 rng(kaztest::Seed() + 1);
  Fill(s.mask, 0);
  FillRandom(s.blurY, rng);
  FillRandom(s.blurU, rng);
  FillRandom(s.blurV, rng);
  ASSERT_EQ(s.Run(nullptr), 0);
  for (int p = 0; p < 2; ++p)
    for (int32_t y = 0; y < s.in.rows(p); ++y)
      for (int32_t x = 0; x < s.w; ++x) {
        const int v = s.in.row(p, y)[x];
        const bool edge = y == 0 || y == s.in.rows(p) - 1;
        ASSERT_EQ(s.out.row(p, y)[x], edge ? (255 * v + 128) >> 8 : v)
            << "plane " << p << " " << y << "," << x;
      }
}

// Values above the threshold (halved to 40 on a mask whose shorter side is below 512) become 255;
// on success the mask holds the box mean of the thresholded mask.
TEST(RefineResult, ThresholdAndReturnedMask) {
  for (uint8_t v : {40, 41}) {
    SCOPED_TRACE("mask value " + std::to_string(v));
    Scene s(KAZ_FMT_NV21, 96, 64);
    Fill(s.mask, v);
    Fill(s.blurY, 0);
    Fill(s.blurU, 0);
    Fill(s.blurV, 0);
    ASSERT_EQ(s.Run(nullptr), 0);
    EXPECT_EQ(Bytes(s.mask), std::vector<uint8_t>(s.w / 2 * s.h / 2, v == 41 ? 255 : 40));
  }
}

TEST(RefineResult, Yv12WritesBothChromaPlanesAndQuarterMask) {
  Scene s(KAZ_FMT_YV12, 96, 64);
  Fill(s.mask, 255);
  Fill(s.blurY, 90);
  Fill(s.blurU, 60);
  Fill(s.blurV, 160);
  Fill(s.maskQuarter, 1);
  ASSERT_EQ(s.Run(nullptr), 0);
  EXPECT_EQ(Bytes(s.maskQuarter), std::vector<uint8_t>(s.w / 4 * s.h / 4, 255));
  for (int p = 1; p <= 2; ++p) {
    const int u = p == 1 ? 160 : 60;  // plane 1 is V, plane 2 U
    for (int32_t y = 1; y < s.h / 2 - 1; ++y)
      for (int32_t x = 0; x < s.w / 2; ++x)
        ASSERT_EQ(s.out.row(p, y)[x], (u * 255 + s.in.row(p, y)[x]) >> 8) << p << " " << y << "," << x;
    EXPECT_EQ(s.out.row(p, 0)[0], (u * 255 + 128) >> 8);
  }
}

// The same scene on 1, 2 and 3 task slots, and without a pool, gives the same bytes.
TEST(RefineResult, SameBytesForAnyThreadCount) {
  for (bool quarter : {false, true}) {
    SCOPED_TRACE(quarter ? "quarter path" : "half path");
    std::vector<uint8_t> first, firstMask;
    for (int threads : {0, 1, 2, 3}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      Scene s(KAZ_FMT_NV21, 160, 112, quarter);
      std::mt19937 rng(kaztest::Seed() + 2);
      FillRandom(s.mask, rng, 0, 120);
      FillRandom(s.blurY, rng);
      FillRandom(s.blurU, rng);
      FillRandom(s.blurV, rng);
      s.bodies = {{10, 4, 50, 40}, {46, 10, 70, 50}};
      std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> pool;
      if (threads > 0) pool.reset(new kazBaseVer_1_1_91_kazThreadPool(threads, 0, "BokehBack", 0));
      ASSERT_EQ(s.Run(pool.get()), 0);
      if (first.empty()) {
        first = Bytes(s.out);
        firstMask = Bytes(s.mask);
      } else {
        EXPECT_EQ(Bytes(s.out), first);
        EXPECT_EQ(Bytes(s.mask), firstMask);
      }
    }
  }
}

// A body rectangle blurs the mask inside it with the smooth radius; one that is too narrow for that
// blur (10 columns against 2 x 5 + 1) leaves the mask as it was.
TEST(RefineResult, BodyRegions) {
  auto run = [](std::vector<KAZ_RECT> bodies) {
    Scene s(KAZ_FMT_NV21, 96, 128);
    std::mt19937 rng(kaztest::Seed() + 3);
    FillRandom(s.mask, rng, 0, 60);
    Fill(s.blurY, 0);
    Fill(s.blurU, 0);
    Fill(s.blurV, 0);
    s.bodies = bodies;
    EXPECT_EQ(s.Run(nullptr), 0);
    return Bytes(s.mask);
  };
  const std::vector<uint8_t> none = run({});
  EXPECT_EQ(run({{10, 10, 20, 50}}), none);
  EXPECT_NE(run({{4, 4, 40, 40}}), none);
}

TEST(RefineResult, Refusals) {
  std::mt19937 rng(kaztest::Seed() + 4);
  {
    // NV21 in, NV12 out: the chroma would be swapped.
    Scene s(KAZ_FMT_NV21, 96, 64);
    PlaneImage out12(KAZ_FMT_NV12, 96, 64, 0, 0x3C);
    Fill(s.mask, 255);
    EXPECT_EQ(RefineResult(nullptr, s.options, s.mask, s.blurY, s.blurU, s.blurV, out12.img(),
                           s.in.img(), nullptr, 0, s.maskQuarter, nullptr),
              3);
    EXPECT_EQ(Bytes(out12), std::vector<uint8_t>(Bytes(out12).size(), 0x3C));
  }
  {
    Scene s(KAZ_FMT_NV21, 96, 64);
    Mat wrong(20, 48, 0);
    EXPECT_EQ(RefineResult(nullptr, s.options, wrong, s.blurY, s.blurU, s.blurV, s.out.img(),
                           s.in.img(), nullptr, 0, s.maskQuarter, nullptr),
              3);
    Mat blurOdd(30, 40, 0);
    EXPECT_EQ(RefineResult(nullptr, s.options, s.mask, blurOdd, s.blurU, s.blurV, s.out.img(),
                           s.in.img(), nullptr, 0, s.maskQuarter, nullptr),
              3);
    EXPECT_EQ(s.Run(nullptr), 0);
    EXPECT_EQ(RefineResult(nullptr, s.options, s.mask, s.blurY, s.blurU, s.blurV, s.out.img(),
                           s.in.img(), nullptr, 1, s.maskQuarter, nullptr),
              3);  // a face count without body rectangles
  }
  {
    // A mask of 20 rows is too small for its box blur: 4, and the output is not written.
    Scene s(KAZ_FMT_NV21, 96, 40);
    FillRandom(s.mask, rng);
    const std::vector<uint8_t> before = Bytes(s.out);
    EXPECT_EQ(s.Run(nullptr), 4);
    EXPECT_EQ(Bytes(s.out), before);
  }
}

}  // namespace
