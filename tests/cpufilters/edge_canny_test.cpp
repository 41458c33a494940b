// edge_canny_test.cpp: the Canny detector: the smoothing (uniform planes, the two interior orders
// of the vertical pass by column position, vector against scalar), the estimated magnitude, the
// asymmetric suppression, Q10 hysteresis with strict following, slope marks, the kernel builder,
// angle and integer square root, and whole-detector results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cpufilters/edge_detect.h"
#include "cpufilters/mat.h"
#include "tests/cpufilters/cpufilters_fixture.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#if KAZ_HAVE_IMGCODECS
#include <opencv2/imgcodecs.hpp>
#endif
#endif

using kaztest::FillRandom;

namespace {

const uint16_t kCannyKernel[7] = {1, 38, 244, 453, 244, 38, 1};

std::vector<uint8_t> StepImage(int32_t rows, int32_t cols, int32_t at, uint8_t lo, uint8_t hi) {
  std::vector<uint8_t> img(static_cast<size_t>(rows) * cols);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < cols; ++x) img[static_cast<size_t>(y) * cols + x] = x < at ? lo : hi;
  return img;
}

}  // namespace

TEST(CannySmooth, UniformPlaneIsNinetyTimesItsValue) {
  // 13 x 11: border rows and columns, interior columns in and out of the 8-column blocks.
  const int32_t cols = 13, rows = 11;
  for (int v = 0; v < 256; ++v) {
    std::vector<uint8_t> src(static_cast<size_t>(rows) * cols, static_cast<uint8_t>(v));
    std::vector<uint16_t> out(src.size(), 0xBEEF);
    ASSERT_EQ(CannySmooth(src.data(), cols, rows, kCannyKernel, 7, out.data()), 0);
    for (uint16_t o : out) ASSERT_EQ(o, 90 * v) << v;
  }
}

TEST(CannySmooth, VerticalInteriorOrderDependsOnTheColumn) {
  // Taps 1 1017 1 (sum 1019) over rows 1, 176, 0: the interior sum of row 1 is 178993, where
  // trunc(S x (inv x 90)) = 15809 (8-column blocks) and trunc((S x 90) x inv) = 15808 (the other
  // columns). Rows 0 and 2 are border rows: (1193 x 90) / 1018 = 105 and (176 x 90) / 1018 = 15.
  const uint16_t taps[3] = {1, 1017, 1};
  const int32_t cols = 12, rows = 3;
  std::vector<uint8_t> src(static_cast<size_t>(rows) * cols);
  const uint8_t rowValue[3] = {1, 176, 0};
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < cols; ++x) src[static_cast<size_t>(y) * cols + x] = rowValue[y];
  std::vector<uint16_t> got(src.size()), want(src.size());
  ASSERT_EQ(CannySmooth(src.data(), cols, rows, taps, 3, got.data()), 0);
  ASSERT_EQ(ref::CannySmooth(src.data(), cols, rows, taps, 3, want.data()), 0);
  for (int32_t x = 0; x < cols; ++x) {
    EXPECT_EQ(got[static_cast<size_t>(x)], 105);
    EXPECT_EQ(got[static_cast<size_t>(cols + x)], x < 8 ? 15809 : 15808) << x;
    EXPECT_EQ(got[static_cast<size_t>(2 * cols + x)], 15);
  }
  EXPECT_EQ(got, want);
}

TEST(CannySmooth, VectorEqualsScalar) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> tap(0, 3000);
  for (int32_t n : {1, 3, 7}) {
    std::vector<uint16_t> taps(kCannyKernel, kCannyKernel + 7);
    if (n != 7) {
      taps.assign(static_cast<size_t>(n), 0);
      for (auto& t : taps) t = static_cast<uint16_t>(tap(rng));
    }
    for (int32_t cols : {1, 5, 7, 8, 9, 15, 16, 23, 40}) {
      for (int32_t rows : {1, 4, 7, 12}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " cols " << cols << " rows " << rows);
        std::vector<uint8_t> src(static_cast<size_t>(rows) * cols);
        FillRandom(src.data(), cols, rows, cols, static_cast<uint32_t>(cols * 7 + rows));
        std::vector<uint16_t> got(src.size(), 1), want(src.size(), 2);
        ASSERT_EQ(CannySmooth(src.data(), cols, rows, taps.data(), n, got.data()), 0);
        ASSERT_EQ(ref::CannySmooth(src.data(), cols, rows, taps.data(), n, want.data()), 0);
        ASSERT_EQ(got, want);
      }
    }
  }
  EXPECT_EQ(CannySmooth(nullptr, 4, 4, kCannyKernel, 7, nullptr), 3);
  uint8_t px = 0;
  uint16_t o = 0;
  EXPECT_EQ(CannySmooth(&px, 1, 1, kCannyKernel, 6, &o), 3);
}

TEST(CannyMagnitude, EstimatesAsTheArmInstructions) {
  // trunc(FRECPE(FRSQRTE(dx^2 + dy^2)) + 0.5): 8-bit estimates, no refinement (values taken on
  // AArch64: 32767 gives 32704, (1000, 1000) gives 1416 where the root is 1414.2).
  struct Case {
    int16_t dx, dy;
    uint16_t mag;
  };
  const Case cases[] = {{0, 0, 0},          {1, 0, 1},        {3, 4, 5},          {10, 0, 10},
                        {100, 0, 100},      {255, 0, 255},    {1000, 1000, 1416}, {22950, 22950, 32448},
                        {-32768, -32768, 46464}, {32767, 0, 32704}, {7, 9, 11},    {123, -45, 131}};
  const int32_t n = static_cast<int32_t>(sizeof cases / sizeof cases[0]);
  std::vector<int16_t> dx, dy;
  for (const Case& c : cases) {
    dx.push_back(c.dx);
    dy.push_back(c.dy);
  }
  uint16_t* mag = nullptr;
  ASSERT_NE(CannyMagnitude(dx.data(), dy.data(), 1, n, &mag), nullptr);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(mag[i], cases[i].mag) << cases[i].dx << "," << cases[i].dy;
  AlignedFree(mag);

  // The 4-pixel vector steps against one pixel at a time, on random gradients of every size.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-32768, 32767);
  const int32_t count = 1003;
  std::vector<int16_t> rx(count), ry(count);
  for (int32_t i = 0; i < count; ++i) {
    rx[static_cast<size_t>(i)] = static_cast<int16_t>(d(rng) >> (i % 9));
    ry[static_cast<size_t>(i)] = static_cast<int16_t>(d(rng) >> (i % 7));
  }
  std::vector<uint16_t> want(count);
  ref::CannyMagnitudeRows(rx.data(), ry.data(), count, want.data());
  ASSERT_NE(CannyMagnitude(rx.data(), ry.data(), 17, 59, &mag), nullptr);
  for (int32_t i = 0; i < count; ++i) ASSERT_EQ(mag[i], want[static_cast<size_t>(i)]) << i;
  AlignedFree(mag);
}

TEST(CannyNonMaxSuppression, TiesSurviveOnOneSideOnly) {
  // A horizontal gradient at the centre of a 3 x 3 plane: for gx > 0 (case 1) the left neighbour
  // may equal m but the right one must be smaller; for gx < 0 (case 5) the other way round. A
  // vertical gradient (case 2) treats the rows alike.
  struct Case {
    int16_t gx, gy;
    uint16_t a, b;  // the two neighbours along the gradient: left / right or above / below
    uint8_t mark;
  };
  const Case cases[] = {{10, 0, 10, 5, 128}, {10, 0, 5, 10, 0},  {-10, 0, 5, 10, 128},
                        {-10, 0, 10, 5, 0},  {0, 10, 10, 5, 128}, {0, 10, 5, 10, 0},
                        {10, 0, 11, 5, 0},   {10, 0, 9, 9, 128}};
  for (const Case& c : cases) {
    std::vector<uint16_t> mag(9, 0);
    std::vector<int16_t> dx(9, 0), dy(9, 0);
    mag[4] = 10;
    dx[4] = c.gx;
    dy[4] = c.gy;
    const bool horizontal = c.gy == 0;
    mag[horizontal ? 3 : 1] = c.a;
    mag[horizontal ? 5 : 7] = c.b;
    std::vector<uint8_t> edge(9, 0xEE);
    CannyNonMaxSuppression(mag.data(), dx.data(), dy.data(), 3, 3, edge.data());
    for (int32_t i = 0; i < 9; ++i)
      EXPECT_EQ(edge[static_cast<size_t>(i)], i == 4 ? c.mark : 0)
          << c.gx << "," << c.gy << " " << c.a << "/" << c.b << " at " << i;
  }
}

TEST(CannyHysteresis, ThresholdsAndStrictFollowing) {
  // Candidates on row 2 at columns 1..5. highQ10 512: count = (5 x 512) >> 10 = 2, reached at
  // r = 40 (H[1..40] = 4), so high = 40 and low = (40 x 512) >> 10 = 20. Column 3 joins only when
  // it is above 20: the following test is strict, seeding is not (40 seeds).
  struct Case {
    uint16_t middle;
    uint8_t want[7];
  };
  const Case cases[] = {{20, {0, 16, 16, 0, 16, 16, 0}}, {21, {0, 16, 16, 16, 16, 16, 0}}};
  for (const Case& c : cases) {
    const int32_t rows = 5, cols = 7;
    std::vector<uint16_t> mag(static_cast<size_t>(rows) * cols, 0);
    std::vector<uint8_t> edge(mag.size(), 0);
    const uint16_t m[5] = {100, 40, c.middle, 40, 40};
    for (int32_t x = 1; x <= 5; ++x) {
      mag[static_cast<size_t>(2 * cols + x)] = m[x - 1];
      edge[static_cast<size_t>(2 * cols + x)] = 128;
    }
    ASSERT_EQ(CannyHysteresis(mag.data(), edge.data(), rows, cols, 512, 512), 0);
    for (int32_t x = 0; x < cols; ++x)
      EXPECT_EQ(edge[static_cast<size_t>(2 * cols + x)], c.want[x]) << c.middle << " col " << x;
  }
  // highQ10 0: count 0, high 1, every candidate of magnitude 1 or more seeds.
  {
    const int32_t rows = 4, cols = 6;
    std::vector<uint16_t> mag(static_cast<size_t>(rows) * cols, 0);
    std::vector<uint8_t> edge(mag.size(), 0);
    for (int32_t x : {1, 3}) {
      mag[static_cast<size_t>(cols + x)] = static_cast<uint16_t>(x);
      edge[static_cast<size_t>(cols + x)] = 128;
    }
    edge[0] = 128;  // the border ring is cleared first
    ASSERT_EQ(CannyHysteresis(mag.data(), edge.data(), rows, cols, 1024, 0), 0);
    for (size_t i = 0; i < edge.size(); ++i)
      EXPECT_EQ(edge[i], i == static_cast<size_t>(cols + 1) || i == static_cast<size_t>(cols + 3)
                             ? 16
                             : 0)
          << i;
  }
}

TEST(CannyFollowEdges, LongWindingChainNeedsNoStack) {
  // A serpentine of candidates filling a 201 x 201 interior (about 20,000 pixels in one path)
  // from one seed: every one of them ends marked.
  const int32_t rows = 203, cols = 203;
  std::vector<uint16_t> mag(static_cast<size_t>(rows) * cols, 50);
  std::vector<uint8_t> edge(mag.size(), 0);
  for (int32_t y = 1; y < rows - 1; ++y) {
    for (int32_t x = 1; x < cols - 1; ++x) {
      const bool rowOfPath = (y - 1) % 2 == 0;
      const bool link = ((y - 1) % 4 == 1 && x == cols - 2) || ((y - 1) % 4 == 3 && x == 1);
      if (rowOfPath || link) edge[static_cast<size_t>(y) * cols + x] = 128;
    }
  }
  const size_t seed = static_cast<size_t>(cols) + 1;
  edge[seed] = 16;
  CannyFollowEdges(edge.data() + seed, mag.data() + seed, 10, cols);
  size_t marked = 0, left = 0;
  for (uint8_t e : edge) {
    marked += e == 16;
    left += e == 128;
  }
  EXPECT_EQ(left, 0u);
  EXPECT_GT(marked, 20000u);
  EXPECT_EQ(edge[seed], 16);
}

TEST(CannyEdgeDirections, SlopeMarks) {
  struct Case {
    int16_t x, y;
    uint8_t mark;
  };
  const Case cases[] = {{0, 0, 255},       {0, 5, 0},           {1000, 2748, 255}, {1000, 2749, 0},
                        {1000, -2747, 255}, {1000, -2748, 0},    {-1000, 2747, 255}, {-1, 3, 0},
                        {-32768, -32768, 255}};
  for (const Case& c : cases) EXPECT_EQ(EdgeDirectionMark(c.x, c.y), c.mark) << c.x << "," << c.y;
  // Only edge pixels are written; the detector's tags give x = dx and y = -dy.
  const uint8_t edge[4] = {16, 0, 16, 16};
  const int16_t dx[4] = {1000, 1000, 1000, 1000}, dy[4] = {-2748, 0, 2748, -2749};
  uint8_t dirs[4] = {7, 7, 7, 7};
  CannyEdgeDirections(edge, dx, dy, 1, 4, dirs, -1, -1);
  EXPECT_EQ(dirs[0], 255);
  EXPECT_EQ(dirs[1], 7);
  EXPECT_EQ(dirs[2], 0);  // y = -2748
  EXPECT_EQ(dirs[3], 0);  // y = 2749
  // Tags 1, 1: x = -dx, y = dy, so the slopes change sign: 2748, -2748, 2749.
  CannyEdgeDirections(edge, dx, dy, 1, 4, dirs, 1, 1);
  EXPECT_EQ(dirs[0], 255);
  EXPECT_EQ(dirs[1], 7);
  EXPECT_EQ(dirs[2], 0);
  EXPECT_EQ(dirs[3], 0);
}

TEST(CannyEdgeDetector, FlatAndStepImages) {
  const int32_t rows = 24, cols = 30;
  // Uniform: every magnitude 0, nothing marked; dirs untouched.
  std::vector<uint8_t> flat(static_cast<size_t>(rows) * cols, 140);
  std::vector<uint8_t> edge(flat.size(), 0xEE), dirs(flat.size(), 77);
  ASSERT_EQ(CannyEdgeDetector(flat.data(), rows, cols, 400, 800, edge.data(), dirs.data()), 0);
  for (size_t i = 0; i < edge.size(); ++i) {
    ASSERT_EQ(edge[i], 0);
    ASSERT_EQ(dirs[i], 77);
  }
  // A vertical step: marks only 16 and 0, the outer ring 0, every inner row marked next to the
  // step and nowhere far from it; the marked pixels' slopes are horizontal (255).
  const std::vector<uint8_t> step = StepImage(rows, cols, 15, 20, 200);
  ASSERT_EQ(CannyEdgeDetector(step.data(), rows, cols, 400, 800, edge.data(), dirs.data()), 0);
  for (int32_t y = 0; y < rows; ++y) {
    int32_t onRow = 0;
    for (int32_t x = 0; x < cols; ++x) {
      const size_t i = static_cast<size_t>(y) * cols + x;
      ASSERT_TRUE(edge[i] == 0 || edge[i] == 16) << x << "," << y;
      if (y == 0 || y == rows - 1 || x == 0 || x == cols - 1) {
        ASSERT_EQ(edge[i], 0);
        continue;
      }
      if (edge[i] == 16) {
        ++onRow;
        EXPECT_GE(x, 13);
        EXPECT_LE(x, 16);
        EXPECT_EQ(dirs[i], 255);
      } else {
        EXPECT_EQ(dirs[i], 77);
      }
    }
    if (y > 0 && y < rows - 1) {
      EXPECT_GE(onRow, 1) << y;
    }
  }
  // Without dirs the marks are the same.
  std::vector<uint8_t> again(flat.size(), 0xEE);
  ASSERT_EQ(CannyEdgeDetector(step.data(), rows, cols, 400, 800, again.data(), nullptr), 0);
  EXPECT_EQ(again, edge);
  EXPECT_EQ(CannyEdgeDetector(nullptr, rows, cols, 400, 800, again.data(), nullptr), 3);
}

// Work images that cannot be had (2^61 bytes for 2^30 x 2^30 pixels) are reported with the
// message and -1 instead of ending the process; nothing is read or written then. AddressSanitizer
// treats such a request as an error of its own, so the case runs only without it.
#if defined(__SANITIZE_ADDRESS__)
#define KAZ_HUGE_REQUESTS_ABORT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAZ_HUGE_REQUESTS_ABORT 1
#endif
#endif
TEST(CannyEdgeDetector, FailedAllocationsAreReportedNotFatal) {
#if KAZ_HUGE_REQUESTS_ABORT
  GTEST_SKIP() << "the sanitizer stops on requests this large";
#else
  const int32_t huge = 1 << 30;
  uint8_t px = 0, edge = 0xEE;
  uint16_t* smoothed = reinterpret_cast<uint16_t*>(&px);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CannySmoothImage(&px, huge, huge, &smoothed), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error allocating the smoothed image.\n");
  EXPECT_EQ(smoothed, nullptr);

  testing::internal::CaptureStderr();
  EXPECT_EQ(CannyEdgeDetector(&px, huge, huge, 400, 800, &edge, nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error allocating the smoothed image.\n");
  EXPECT_EQ(edge, 0xEE);

  const int16_t d = 0;
  uint16_t* mag = reinterpret_cast<uint16_t*>(&px);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CannyMagnitude(&d, &d, huge, huge, &mag), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error allocating the magnitude image.\n");
  EXPECT_EQ(mag, nullptr);

  const uint16_t s = 0;
  int16_t* dx = nullptr;
  int16_t* dy = nullptr;
  CannyDerivatives(&s, huge, huge, &dx, &dy);
  EXPECT_EQ(dx, nullptr);
  EXPECT_EQ(dy, nullptr);
#endif
}

TEST(CannyHelpers, KernelAngleAndIntegerSqrt) {
  float* k = nullptr;
  int32_t n = 0;
  ASSERT_EQ(MakeGaussianKernelCanny(&k, &n, 1.0f), 0);
  ASSERT_EQ(n, 7);  // 2 ceil(2.5) + 1
  float sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += k[i];
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  EXPECT_EQ(k[0], k[6]);
  EXPECT_GT(k[3], k[2]);
  AlignedFree(k);
  EXPECT_EQ(MakeGaussianKernelCanny(&k, &n, std::nanf("")), 3);

  EXPECT_EQ(AngleRadians(0, 0), 0.0);
  EXPECT_NEAR(AngleRadians(1, 1), 0.785398, 1e-6);
  EXPECT_NEAR(AngleRadians(-1, 1), 3.141592653589 - 0.785398163397, 1e-9);
  EXPECT_NEAR(AngleRadians(-1, -1), 3.141592653589 + 0.785398163397, 1e-9);
  EXPECT_NEAR(AngleRadians(1, -1), 6.283185307178 - 0.785398163397, 1e-9);
  EXPECT_NEAR(AngleRadians(0, 2), 3.141592653589793 / 2, 1e-12);

  const uint32_t small[5] = {0, 1, 1, 1, 2};
  for (uint32_t v = 0; v < 5; ++v) EXPECT_EQ(IntegerSqrt(v), small[v]);
  EXPECT_EQ(IntegerSqrt(4294967295u), 65535u);
  for (uint32_t r : {2u, 3u, 255u, 4095u, 46340u, 65535u}) {
    EXPECT_EQ(IntegerSqrt(r * r), r);
    EXPECT_EQ(IntegerSqrt(r * r - 1), r - 1);
    if (r < 65535u) {
      EXPECT_EQ(IntegerSqrt(r * r + 2 * r), r);
    }
  }
}

#if KAZ_HAVE_ORACLES
namespace {

// The smoothing and derivatives written out in exact integer arithmetic: a horizontal pass that
// keeps floor(S / W) (W the taps inside the row), a vertical pass of floor(90 S / W), then central
// differences (one-sided at the edges).
void ModelDerivatives(const cv::Mat& img, cv::Mat& dx, cv::Mat& dy) {
  const int32_t rows = img.rows, cols = img.cols;
  auto pass = [](auto at, int32_t pos, int32_t len, int64_t scale) {
    int64_t s = 0, w = 0;
    for (int32_t k = -3; k <= 3; ++k) {
      if (pos + k < 0 || pos + k >= len) continue;
      s += int64_t{kCannyKernel[k + 3]} * at(pos + k);
      w += kCannyKernel[k + 3];
    }
    return (s * scale) / w;
  };
  cv::Mat h(rows, cols, CV_32S), v(rows, cols, CV_32S);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < cols; ++x)
      h.at<int32_t>(y, x) = static_cast<int32_t>(
          std::min<int64_t>(255, pass([&](int32_t i) { return img.at<uint8_t>(y, i); }, x, cols, 1)));
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < cols; ++x)
      v.at<int32_t>(y, x) =
          static_cast<int32_t>(pass([&](int32_t i) { return h.at<int32_t>(i, x); }, y, rows, 90));
  dx.create(rows, cols, CV_16S);
  dy.create(rows, cols, CV_16S);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < cols; ++x) {
      const int32_t x0 = std::max(x - 1, 0), x1 = std::min(x + 1, cols - 1);
      const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, rows - 1);
      dx.at<int16_t>(y, x) = static_cast<int16_t>(v.at<int32_t>(y, x1) - v.at<int32_t>(y, x0));
      dy.at<int16_t>(y, x) = static_cast<int16_t>(v.at<int32_t>(y1, x) - v.at<int32_t>(y0, x));
    }
  }
}

// Share of the marked pixels of a that have a marked pixel of b within one pixel, inside a ring
// of 2 pixels.
double NearShare(const cv::Mat& a, const cv::Mat& b) {
  int64_t marked = 0, near = 0;
  for (int32_t y = 2; y < a.rows - 2; ++y) {
    for (int32_t x = 2; x < a.cols - 2; ++x) {
      if (a.at<uint8_t>(y, x) == 0) continue;
      ++marked;
      bool found = false;
      for (int32_t dy = -1; dy <= 1 && !found; ++dy)
        for (int32_t dx = -1; dx <= 1 && !found; ++dx) found = b.at<uint8_t>(y + dy, x + dx) != 0;
      near += found;
    }
  }
  return marked == 0 ? 0.0 : static_cast<double>(near) / marked;
}

std::vector<std::pair<std::string, cv::Mat>> NaturalImages() {
  std::vector<std::pair<std::string, cv::Mat>> out;
#if KAZ_HAVE_IMGCODECS
  const cv::Mat photo = cv::imread(kaztest::DataPath("astronaut.png"), cv::IMREAD_GRAYSCALE);
  if (!photo.empty()) {
    cv::Mat half;
    cv::resize(photo, half, cv::Size(photo.cols / 2, photo.rows / 2), 0, 0, cv::INTER_AREA);
    out.emplace_back("photo", photo);
    out.emplace_back("photo at half size", half);
  }
#endif
  // A shaded scene: background ramp, a soft-edged disc, a dark bar and sensor-like noise.
  cv::Mat scene(180, 240, CV_8UC1), noise(180, 240, CV_16S), s16, sum, noisy;
  for (int32_t y = 0; y < scene.rows; ++y)
    for (int32_t x = 0; x < scene.cols; ++x) scene.at<uint8_t>(y, x) = static_cast<uint8_t>(60 + x / 4 + y / 6);
  cv::circle(scene, cv::Point(80, 90), 45, cv::Scalar(210), -1, cv::LINE_AA);
  cv::rectangle(scene, cv::Rect(160, 30, 30, 120), cv::Scalar(25), -1);
  cv::GaussianBlur(scene, scene, cv::Size(0, 0), 1.2);
  cv::theRNG().state = 99;
  cv::randn(noise, 0, 4);
  scene.convertTo(s16, CV_16S);
  sum = s16 + noise;
  sum.convertTo(noisy, CV_8U);
  out.emplace_back("scene", noisy);
  return out;
}

}  // namespace

TEST(CannyEdgeDetector, AgreesWithTheReferenceCanny) {
  // The reference Canny takes the derivatives of the model above (the same smoothing and
  // differences) and the absolute thresholds that our Q10 fractions give on this image: high is
  // the smallest magnitude reaching (N x 819) >> 10 of the N candidates, low (high x 410) >> 10.
  // Its suppression is its own (four quantised directions against our eight interpolated cases)
  // and its magnitude is the exact L2 length against our 8-bit estimates, so the maps differ in
  // places; stated agreement: at least 90% of the edge pixels of each map lie within one pixel
  // of an edge pixel of the other.
  const auto images = NaturalImages();
  ASSERT_GE(images.size(), 1u);
  for (const auto& [name, img] : images) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(img.isContinuous());
    const int32_t rows = img.rows, cols = img.cols;
    cv::Mat ours(rows, cols, CV_8UC1);
    ASSERT_EQ(CannyEdgeDetector(img.data, rows, cols, 410, 819, ours.data, nullptr), 0);

    // The thresholds, from our candidates (the steps one by one).
    uint16_t* smoothed = nullptr;
    int16_t *dx = nullptr, *dy = nullptr;
    uint16_t* mag = nullptr;
    ASSERT_EQ(CannySmoothImage(img.data, rows, cols, &smoothed), 0);
    CannyDerivatives(smoothed, rows, cols, &dx, &dy);
    ASSERT_NE(CannyMagnitude(dx, dy, rows, cols, &mag), nullptr);
    std::vector<uint8_t> marks(static_cast<size_t>(rows) * cols);
    CannyNonMaxSuppression(mag, dx, dy, rows, cols, marks.data());
    std::vector<int32_t> cand;
    for (size_t i = 0; i < marks.size(); ++i)
      if (marks[i] == 128) cand.push_back(mag[i]);
    std::sort(cand.begin(), cand.end());
    ASSERT_GT(cand.size(), 100u);
    const size_t need = (cand.size() * 819) >> 10;
    int32_t high = need == 0 ? 1 : std::max(cand[need - 1], 1);
    high = std::min(high, std::max(cand.back() - 1, 1));
    const int32_t low = (high * 410) >> 10;

    cv::Mat mdx, mdy, ref;
    ModelDerivatives(img, mdx, mdy);
    // Our derivatives are the model's (the single-precision scaling can differ by one step).
    int32_t differ = 0;
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < cols; ++x) {
        const size_t i = static_cast<size_t>(y) * cols + x;
        ASSERT_LE(std::abs(dx[i] - mdx.at<int16_t>(y, x)), 1) << x << "," << y;
        differ += dx[i] != mdx.at<int16_t>(y, x);
      }
    cv::Canny(mdx, mdy, ref, low, high - 0.5, true);
    const double oursNearRef = NearShare(ours, ref), refNearOurs = NearShare(ref, ours);
    const double exact = cv::countNonZero(ours & ref) / static_cast<double>(std::max(1, cv::countNonZero(ours)));
    RecordProperty(name + " thresholds", std::to_string(low) + "/" + std::to_string(high));
    RecordProperty(name + " ours near reference", std::to_string(oursNearRef));
    RecordProperty(name + " reference near ours", std::to_string(refNearOurs));
    RecordProperty(name + " same pixel", std::to_string(exact));
    RecordProperty(name + " derivatives one step off", std::to_string(differ));
    EXPECT_GE(oursNearRef, 0.9) << "thresholds " << low << "/" << high;
    EXPECT_GE(refNearOurs, 0.9) << "thresholds " << low << "/" << high;
    AlignedFree(smoothed);
    AlignedFree(dx);
    AlignedFree(dy);
    AlignedFree(mag);
  }
}
#endif
