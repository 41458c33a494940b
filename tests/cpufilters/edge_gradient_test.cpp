// edge_gradient_test.cpp: the gradient edge detector: flat planes, a step edge, the histogram
// thresholds, chains that stop at the low threshold and follow one path only, and the gradient
// entries that leave the border alone.
#include <gtest/gtest.h>

#include <vector>

#include "cpufilters/edge_detect.h"

namespace {

struct Candidates {
  int32_t w, h;
  std::vector<int32_t> mag;
  std::vector<uint8_t> marks;
  Candidates(int32_t width, int32_t height)
      : w(width), h(height), mag(static_cast<size_t>(width) * height, 0),
        marks(static_cast<size_t>(width) * height, 0) {}
  void Set(int32_t x, int32_t y, int32_t m) {
    mag[static_cast<size_t>(y) * w + x] = m;
    marks[static_cast<size_t>(y) * w + x] = 128;
  }
  uint8_t Mark(int32_t x, int32_t y) const { return marks[static_cast<size_t>(y) * w + x]; }
};

}  // namespace

TEST(GradientEdgeDetector, FlatPlanesHaveNoEdges) {
  for (int32_t w : {3, 8, 21}) {
    for (int v : {0, 90, 255}) {
      std::vector<uint8_t> src(static_cast<size_t>(w) * 7, static_cast<uint8_t>(v));
      std::vector<uint8_t> dst(src.size(), 0xEE);
      GradientEdgeDetector(src.data(), w, 7, dst.data(), 1.0, 0.4, 0.8);
      for (uint8_t d : dst) ASSERT_EQ(d, 0) << "w " << w << " v " << v;
    }
  }
}

TEST(GradientEdgeDetector, StepEdgeGivesATwoPixelLineOffTheBorder) {
  // 30 left of column 20, 220 from it: after the symmetric smoothing columns 19 and 20 carry equal
  // magnitudes, both survive the suppression (equal to the interpolated value), and with all
  // candidates alike every one is a seed.
  const int32_t w = 40, h = 30;
  std::vector<uint8_t> src(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) src[static_cast<size_t>(y) * w + x] = x < 20 ? 30 : 220;
  std::vector<uint8_t> dst(src.size(), 0xEE);
  GradientEdgeDetector(src.data(), w, h, dst.data(), 1.0, 0.4, 0.8);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const bool line = y >= 1 && y <= h - 2 && (x == 19 || x == 20);
      ASSERT_EQ(dst[static_cast<size_t>(y) * w + x], line ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(GradientEdgeDetector, HistogramThresholds) {
  // Candidate magnitudes 1 1 2 3 5 5 5 8: N = 8, max = 8.
  Candidates c(8, 3);
  const int32_t mags[8] = {1, 1, 2, 3, 5, 5, 5, 8};
  for (int32_t x = 0; x < 8; ++x) c.Set(x, 1, mags[x]);
  struct Case {
    double thigh, tlow;
    int32_t high, low;
  };
  // count = trunc(8 thigh + 0.5): 4 is reached at r = 3; 8 would need r = 8 but the search stops
  // at max - 1 = 7; H[1] = 2 already reaches count 2; low = trunc(high tlow + 0.5).
  const Case cases[] = {{0.5, 0.5, 3, 2}, {1.0, 0.5, 7, 4}, {0.25, 0.3, 1, 0}, {0.0, 0.0, 1, 0}};
  for (const Case& k : cases) {
    int32_t high = -1, low = -1;
    HysteresisThresholds(c.mag.data(), c.w, c.h, &high, &low, c.marks.data(), k.thigh, k.tlow);
    EXPECT_EQ(high, k.high) << k.thigh;
    EXPECT_EQ(low, k.low) << k.thigh;
  }
  // The strongest candidate at 2 or less: the high threshold is 1.
  Candidates weak(4, 3);
  weak.Set(1, 1, 2);
  weak.Set(2, 1, 1);
  int32_t high = -1, low = -1;
  HysteresisThresholds(weak.mag.data(), weak.w, weak.h, &high, &low, weak.marks.data(), 0.9, 0.5);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(low, 1);
}

TEST(GradientEdgeDetector, ChainsStopBelowTheLowThreshold) {
  // Row 2: 10 6 6 1 6 10 at columns 1..6. thigh 0.9: count 5 is not reached before max - 1 = 9,
  // so high = 9 and low = 5: the seeds at columns 1 and 6 take 2, 3 and 5; column 4 (1) stays.
  Candidates c(9, 5);
  const int32_t mags[6] = {10, 6, 6, 1, 6, 10};
  for (int32_t i = 0; i < 6; ++i) c.Set(1 + i, 2, mags[i]);
  ApplyHysteresis(c.mag.data(), c.w, c.h, c.marks.data(), 0.5, 0.9);
  const uint8_t want[9] = {0, 255, 255, 255, 0, 255, 255, 0, 0};
  for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(c.Mark(x, 2), want[x]) << x;
  for (int32_t y : {0, 1, 3, 4})
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(c.Mark(x, y), 0);
}

TEST(GradientEdgeDetector, ChainFollowsTheFirstDirectionOnly) {
  // A seed (10) at (2, 2) with two branches of 6: right (3, 2), (4, 2) and down (2, 3), (2, 4).
  // (x + 1, y) comes first, so the chain goes right and the down branch is never reached.
  Candidates c(7, 7);
  c.Set(2, 2, 10);
  c.Set(3, 2, 6);
  c.Set(4, 2, 6);
  c.Set(2, 3, 6);
  c.Set(2, 4, 6);
  Candidates traced = c;
  ApplyHysteresis(c.mag.data(), c.w, c.h, c.marks.data(), 0.5, 0.9);
  EXPECT_EQ(c.Mark(2, 2), 255);
  EXPECT_EQ(c.Mark(3, 2), 255);
  EXPECT_EQ(c.Mark(4, 2), 255);
  EXPECT_EQ(c.Mark(2, 3), 0);
  EXPECT_EQ(c.Mark(2, 4), 0);
  // The tracer alone leaves the branch it did not take as candidates.
  TraceEdgeChain(2, 2, 5, traced.marks.data(), traced.mag.data(), traced.w);
  EXPECT_EQ(traced.Mark(3, 2), 255);
  EXPECT_EQ(traced.Mark(4, 2), 255);
  EXPECT_EQ(traced.Mark(2, 3), 128);
  EXPECT_EQ(traced.Mark(2, 4), 128);
}

TEST(GradientEdgeDetector, HysteresisOverCandidatesOnTheBorderStaysInThePlane) {
  // A caller's marks with candidates down to the last row and across the last column: chains
  // run along them and stop at the plane's edge instead of reading past it.
  Candidates c(4, 3);
  for (int32_t x = 0; x < 4; ++x) c.Set(x, 2, 9);
  c.Set(3, 1, 9);
  ApplyHysteresis(c.mag.data(), c.w, c.h, c.marks.data(), 0.5, 0.5);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(c.Mark(x, 2), 255) << x;
  EXPECT_EQ(c.Mark(3, 1), 255);
  EXPECT_EQ(c.Mark(0, 0), 0);
}

TEST(GradientEdgeDetector, GradientStepsWriteOnlyTheirEntries) {
  const int32_t w = 5, h = 4;
  std::vector<uint8_t> src(static_cast<size_t>(w) * h);
  for (int32_t i = 0; i < w * h; ++i) src[static_cast<size_t>(i)] = static_cast<uint8_t>(i * i % 251);
  std::vector<int32_t> gx(src.size(), -999), gy(src.size(), -999);
  CentralGradients(src.data(), w, h, gx.data(), gy.data());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (x == 0 || x == w - 1) {
        EXPECT_EQ(gx[i], -999);
      } else {
        EXPECT_EQ(gx[i], src[i + 1] - src[i - 1]);
      }
      if (y == 0 || y == h - 1) {
        EXPECT_EQ(gy[i], -999);
      } else {
        EXPECT_EQ(gy[i], src[i + w] - src[i - w]);
      }
    }
  }
  // Rounded length: (3, 4) -> 5, (1, 1) -> 1 (1.414 + 0.5), (1, 2) -> 2 (2.236 + 0.5).
  const int32_t ax[3] = {3, 1, 1}, ay[3] = {4, 1, 2};
  int32_t m[3];
  GradientMagnitude(ax, ay, 3, 1, m);
  EXPECT_EQ(m[0], 5);
  EXPECT_EQ(m[1], 1);
  EXPECT_EQ(m[2], 2);
}
