// depth_refine_test.cpp: the depth-mask refinement: parameter sets and the half/full path choice,
// each path against the composition of its steps (filter sizes and sigmas, smoothing, box mean,
// compression, resize), equal bytes for every pool size where nothing depends on the band split,
// the edge following the photo, the low-value compression, and refusals.
#include "refocus/depth_refine.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>

#include "base/kaz_thread_pool.h"
#include "cpufilters/box3x3.h"
#include "cpufilters/gauss_smooth.h"
#include "cpufilters/joint_bilateral.h"

namespace {

void Fill(Mat& m, uint32_t seed, int lo, int hi) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) m.data[y * m.step + x] = static_cast<uint8_t>(d(rng));
}

void FillValue(Mat& m, int v) { memset(m.data, v, static_cast<size_t>(m.rows) * m.step); }

bool Same(const Mat& a, const Mat& b) {
  if (a.rows != b.rows || a.cols != b.cols) return false;
  for (int32_t y = 0; y < a.rows; ++y)
    if (memcmp(a.data + y * a.step, b.data + y * b.step, a.cols) != 0) return false;
  return true;
}

struct Photo {
  Mat y, u, v;
  Photo(int32_t h, int32_t w, uint32_t seed) : y(h, w, 0), u(h, w, 0), v(h, w, 0) {
    Fill(y, seed, 0, 255);
    Fill(u, seed + 1, 0, 255);
    Fill(v, seed + 2, 0, 255);
  }
};

int32_t Jbf(Mat& src, Mat& b, Mat& g, Mat& r, Mat& dst, int32_t size, double sc, double ss) {
  return jointBilateralFilter_8u_neon_rgb(nullptr, src, b, g, r, dst, size, size, sc, ss, 4, 250);
}

void Compress(Mat& m) {
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) {
      uint8_t& p = m.data[y * m.step + x];
      if (p <= 100) p = static_cast<uint8_t>(p / 5);
    }
}

// The full path spelt out: one pass of 27 with both sigmas s, box mean, compression, resize.
void FullPathExpect(Mat& depth, Photo& ph, double s, Mat& refined, Mat& out) {
  Mat b(depth.rows, depth.cols, 0), g(depth.rows, depth.cols, 0), r(depth.rows, depth.cols, 0);
  YuvToBgrPlanes(ph.y, ph.u, ph.v, b, g, r, 0, depth.rows);
  Mat t(depth.rows, depth.cols, 0);
  ASSERT_EQ(Jbf(depth, b, g, r, t, 27, s, s), 0);
  BoxFilter3x3(t.data, t.cols, t.rows, t.step, refined.data, refined.step);
  Compress(refined);
  ASSERT_EQ(MatResizeGray(refined, out, out.size()), 0);
}

}  // namespace

TEST(DepthRefine, ParameterSetsAndPathChoice) {
  const DepthRefineParams small = DepthRefineParamsFor(512), other = DepthRefineParamsFor(256);
  EXPECT_EQ(small.sigma, 8.0);
  EXPECT_EQ(small.firstSize, 15);
  EXPECT_EQ(small.secondSize, 11);
  EXPECT_EQ(small.halfMinimum, 320);
  EXPECT_EQ(other.sigma, 16.0);
  EXPECT_EQ(other.firstSize, 31);
  EXPECT_EQ(other.secondSize, 19);
  EXPECT_EQ(other.halfMinimum, 240);
  struct Case {
    int32_t cols, rows, minimum;
    bool half;
  } cases[] = {
      {700, 700, 320, true},                           // 350, even and >= 320
      {600, 600, 320, false},                          // 300 < 320
      {600, 600, 240, true},                           // the other set
      {700, 482, 240, false},                          // hr = 241 is odd
      {484, 482, 0, false},   {760, 760, 384, false},  // the whole-plane form: 380 < 384
      {768, 768, 384, true},  {64, 48, 0, true},       // the given-guide form needs no minimum
  };
  for (const Case& c : cases)
    EXPECT_EQ(DepthRefineUsesHalfPath(c.cols / 2, c.rows / 2, c.minimum), c.half)
        << c.cols << "x" << c.rows << " min " << c.minimum;
}

// A 64 x 48 depth takes the full path. Depth values 1..255 leave no settled zeros, so every pool
// size and the calling thread give the composed result byte for byte.
TEST(JoinBilateralfilterBGRDown4, FullPathComposesAndIgnoresTheBandSplit) {
  const int32_t h = 48, w = 64;
  for (int32_t depthWidth : {256, 512}) {
    Photo ph(h, w, 3);
    Mat depth(h, w, 0);
    Fill(depth, 9, 1, 255);
    Mat expectRefined(h, w, 0), expectOut(72, 96, 0);
    FullPathExpect(depth, ph, depthWidth == 512 ? 8.0 : 16.0, expectRefined, expectOut);
    for (int32_t threads : {0, 1, 2, 3}) {
      std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> pool;
      if (threads > 0) pool.reset(new kazBaseVer_1_1_91_kazThreadPool(threads, 0, "refine", 0));
      Mat refined(h, w, 0), out(72, 96, 0);
      ASSERT_EQ(JoinBilateralfilter_BGR_Down4(pool.get(), depth, refined, out, ph.y, ph.u, ph.v, 1,
                                              depthWidth, false),
                0);
      EXPECT_TRUE(Same(refined, expectRefined)) << threads << " threads, width " << depthWidth;
      EXPECT_TRUE(Same(out, expectOut)) << threads << " threads, width " << depthWidth;
    }
  }
}

// 480 x 480 (half sides 240, even, at the minimum): the half path with 31 (spatial 10) at half
// size, the 1.2 smoothing, 19 at full size. A photo edge at x = 240 and a depth step at x = 250
// (0 left, 255 right): the refined step moves onto the photo edge.
TEST(JoinBilateralfilterBGRDown4, HalfPathComposesAndFollowsThePhotoEdge) {
  const int32_t n = 480, half = 240;
  Mat y(n, n, 0), u(n, n, 0), v(n, n, 0), depth(n, n, 0);
  FillValue(u, 128);
  FillValue(v, 128);
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      y.data[r * n + c] = c < 240 ? 40 : 200;
      depth.data[r * n + c] = c < 250 ? 0 : 255;
    }
  kazBaseVer_1_1_91_kazThreadPool pool(3, 0, "refine", 0);
  Mat refined(n, n, 0), out(n / 2, n / 2, 0);
  ASSERT_EQ(JoinBilateralfilter_BGR_Down4(&pool, depth, refined, out, y, u, v, 1, 256, false), 0);

  Mat b(n, n, 0), g(n, n, 0), r(n, n, 0);
  YuvToBgrPlanes(y, u, v, b, g, r, 0, n);
  Mat bh(half, half, 0), gh(half, half, 0), rh(half, half, 0), dh(half, half, 0);
  ASSERT_EQ(MatResizeGray(b, bh, bh.size()), 0);
  ASSERT_EQ(MatResizeGray(g, gh, gh.size()), 0);
  ASSERT_EQ(MatResizeGray(r, rh, rh.size()), 0);
  ASSERT_EQ(MatResizeGray(depth, dh, dh.size()), 0);
  Mat s1(half, half, 0), s2(half, half, 0), up(n, n, 0), t(n, n, 0);
  ASSERT_EQ(Jbf(dh, bh, gh, rh, s1, 31, 16.0, 10.0), 0);
  ASSERT_EQ(GaussianBlurSigma(s1.data, half, half, s2.data, 1.2), 0);
  ASSERT_EQ(MatResizeGray(s2, up, up.size()), 0);
  ASSERT_EQ(Jbf(up, b, g, r, t, 19, 16.0, 16.0), 0);
  Mat expect(n, n, 0), expectOut(n / 2, n / 2, 0);
  BoxFilter3x3(t.data, n, n, n, expect.data, n);
  Compress(expect);
  ASSERT_EQ(MatResizeGray(expect, expectOut, expectOut.size()), 0);
  // Photo and depth are the same in every row, so a band's first row decides as the plane's first
  // row does and the pooled result does not depend on the split here either.
  EXPECT_TRUE(Same(refined, expect));
  EXPECT_TRUE(Same(out, expectOut));

  const uint8_t* row = refined.data + 200 * n;
  int32_t crossing = 0;
  while (crossing < n && row[crossing] < 128) ++crossing;
  EXPECT_GE(crossing, 240);
  EXPECT_LT(crossing, 250);
  EXPECT_EQ(row[100], 0);
  EXPECT_EQ(row[400], 255);
}

TEST(JoinBilateralfilterBGRDown4, LowValueCompression) {
  const int32_t h = 24, w = 32;
  Photo ph(h, w, 21);
  struct Case {
    int value, faces;
    bool keepLow;
    int expect;
  } cases[] = {{100, 1, false, 20},
               {101, 1, false, 101},
               {100, 2, false, 100},
               {100, 0, true, 100},
               {7, 0, false, 1}};
  for (const Case& c : cases) {
    Mat depth(h, w, 0), refined(h, w, 0), out(h, w, 0);
    FillValue(depth, c.value);
    ASSERT_EQ(JoinBilateralfilter_BGR_Down4(nullptr, depth, refined, out, ph.y, ph.u, ph.v, c.faces,
                                            256, c.keepLow),
              0);
    for (int32_t i = 0; i < h * w; ++i) {
      ASSERT_EQ(refined.data[i], c.expect) << c.value << " faces " << c.faces;
      ASSERT_EQ(out.data[i], c.expect);
    }
  }
  Mat plane(2, 4, 0);
  const uint8_t values[8] = {0, 5, 99, 100, 101, 200, 50, 100};
  memcpy(plane.data, values, 8);
  CompressLowDepthRows(plane, 1, 1, 2);  // only row 1
  const uint8_t expect[8] = {0, 5, 99, 100, 101, 200, 10, 20};
  EXPECT_EQ(memcmp(plane.data, expect, 8), 0);
}

// The whole-plane form: the single pass of 27 with sigmas 16 copied into refined without the box
// mean, then compressed and resized.
TEST(JoinBilateralfilterBGRSerial, FullPathCopiesTheLastPass) {
  const int32_t h = 40, w = 48;
  Photo ph(h, w, 31);
  Mat depth(h, w, 0);
  Fill(depth, 33, 0, 255);
  Mat b(h, w, 0), g(h, w, 0), r(h, w, 0), t(h, w, 0);
  YuvToBgrPlanes(ph.y, ph.u, ph.v, b, g, r, 0, h);
  ASSERT_EQ(Jbf(depth, b, g, r, t, 27, 16.0, 16.0), 0);
  Compress(t);
  Mat expectOut(20, 24, 0);
  ASSERT_EQ(MatResizeGray(t, expectOut, expectOut.size()), 0);
  kazBaseVer_1_1_91_kazThreadPool pool(1, 0, "refine", 0);
  Mat refined(h, w, 0), out(20, 24, 0);
  ASSERT_EQ(JoinBilateralfilter_BGR_Serial(&pool, depth, refined, out, ph.y, ph.u, ph.v, 1), 0);
  EXPECT_TRUE(Same(refined, t));
  EXPECT_TRUE(Same(out, expectOut));
}

// The given-guide form takes its half path on any even half sides: guides p7, p6, p5 and the
// depth at half size, 31 with spatial 10, the thread-group smoothing, back to full size, 15 under
// the full guides; the large form on sides below 384 runs one pass of 15.
TEST(JoinBilateralfilterPlanes, HalfAndSinglePasses) {
  const int32_t h = 48, w = 64;
  Photo ph(h, w, 41);
  Mat depth(h, w, 0);
  Fill(depth, 43, 1, 255);
  Mat& p5 = ph.y;
  Mat& p6 = ph.u;
  Mat& p7 = ph.v;
  Mat h7(24, 32, 0), h6(24, 32, 0), h5(24, 32, 0), hd(24, 32, 0);
  ASSERT_EQ(MatResizeGray(p7, h7, h7.size()), 0);
  ASSERT_EQ(MatResizeGray(p6, h6, h6.size()), 0);
  ASSERT_EQ(MatResizeGray(p5, h5, h5.size()), 0);
  ASSERT_EQ(MatResizeGray(depth, hd, hd.size()), 0);
  Mat s1(24, 32, 0), s2(24, 32, 0), up(h, w, 0), t(h, w, 0);
  ASSERT_EQ(Jbf(hd, h7, h6, h5, s1, 31, 16.0, 10.0), 0);
  ASSERT_EQ(GaussianBlurSigma(s1.data, 32, 24, s2.data, 1.2), 0);
  ASSERT_EQ(MatResizeGray(s2, up, up.size()), 0);
  ASSERT_EQ(Jbf(up, p7, p6, p5, t, 15, 16.0, 16.0), 0);
  Mat expectOut(24, 32, 0);
  ASSERT_EQ(MatResizeGray(t, expectOut, expectOut.size()), 0);
  Mat refined(h, w, 0), out(24, 32, 0);
  ASSERT_EQ(JoinBilateralfilterPlanes(nullptr, depth, refined, out, p5, p6, p7), 0);
  EXPECT_TRUE(Same(refined, t));
  EXPECT_TRUE(Same(out, expectOut));

  Mat single(h, w, 0);
  ASSERT_EQ(Jbf(depth, p7, p6, p5, single, 15, 16.0, 16.0), 0);
  ASSERT_EQ(JoinBilateralfilterPlanesLarge(nullptr, depth, refined, out, p5, p6, p7), 0);
  EXPECT_TRUE(Same(refined, single));
}

TEST(JoinBilateralfilterBGRDown4, RefusalsAndUnallocatablePlanes) {
  Photo ph(24, 32, 51);
  Mat depth(24, 32, 0), refined(24, 32, 0), out(24, 32, 0), narrow(24, 31, 0), empty;
  FillValue(depth, 90);
  FillValue(out, 7);
  EXPECT_EQ(JoinBilateralfilter_BGR_Down4(nullptr, depth, refined, out, narrow, ph.u, ph.v, 1, 256,
                                          false),
            3);
  EXPECT_EQ(
      JoinBilateralfilter_BGR_Down4(nullptr, depth, narrow, out, ph.y, ph.u, ph.v, 1, 256, false),
      3);
  EXPECT_EQ(JoinBilateralfilter_BGR_Serial(nullptr, depth, refined, empty, ph.y, ph.u, ph.v, 1), 3);
  EXPECT_EQ(JoinBilateralfilterPlanes(nullptr, empty, refined, out, ph.y, ph.u, ph.v), 3);
  for (int32_t i = 0; i < 24 * 32; ++i) ASSERT_EQ(out.data[i], 7);

  // Planes too large for a buffer: the first working plane cannot be had, 5, nothing read.
  uint8_t tiny[16] = {};
  const int32_t rows = 3, cols = 1 << 30;
  Mat big(rows, cols, 0, tiny);
  EXPECT_EQ(JoinBilateralfilter_BGR_Down4(nullptr, big, big, big, big, big, big, 1, 256, false), 5);
  EXPECT_EQ(JoinBilateralfilter_BGR_Serial(nullptr, big, big, big, big, big, big, 1), 5);
  EXPECT_EQ(JoinBilateralfilterPlanes(nullptr, big, big, big, big, big, big), 5);
}
