// resize_oracle_test.cpp: the resizes against OpenCV's cv::resize and libyuv's scalers (native
// builds only). Where our rounding is fixed on purpose and differs from theirs, the bound asserted
// is stated with its reason beside the case; exact cases are exact.
#include <gtest/gtest.h>

#if KAZ_HAVE_ORACLES

#include <libyuv/scale.h>

#include <opencv2/imgproc.hpp>
#include <string>

#include "src/imgproc/kaz_resize.h"
#include "src/kaz_resize_bilinear.h"
#include "tests/base/soc_emulation.h"
#include "tests/util/test_data.h"

namespace {

KAZ_IMAGE Grey(cv::Mat& m) {
  KAZ_IMAGE i = {};
  i.format = 9;
  i.width = m.cols;
  i.height = m.rows;
  i.data[0] = m.data;
  i.stride[0] = int32_t(m.step);
  return i;
}

// An NV21 frame as two OpenCV planes: luma, and chroma as two-channel pixels.
struct Frame {
  cv::Mat y, vu;
  Frame(int w, int h) : y(h, w, CV_8U), vu(h / 2, w / 2, CV_8UC2) {}
  KAZ_IMAGE Image() {
    KAZ_IMAGE i = Grey(y);
    i.format = 18;
    i.data[1] = vu.data;
    i.stride[1] = int32_t(vu.step);
    return i;
  }
};

cv::Mat Random(int w, int h, int type, uint32_t seed) {
  cv::Mat m(h, w, type);
  const auto bytes = kaztest::RandomBytes(m.total() * m.elemSize(), seed);
  memcpy(m.data, bytes.data(), bytes.size());
  return m;
}

// Largest difference of two images over the columns [x0, cols - x1) (in pixels).
int MaxDiff(const cv::Mat& a, const cv::Mat& b, int x0 = 0, int x1 = 0) {
  const int c = a.channels();
  int m = 0;
  for (int y = 0; y < a.rows; ++y)
    for (int x = x0 * c; x < (a.cols - x1) * c; ++x) m = std::max(m, std::abs(a.ptr<uint8_t>(y)[x] - b.ptr<uint8_t>(y)[x]));
  return m;
}

cv::Mat CvResize(const cv::Mat& s, int w, int h, int interp) {
  cv::Mat d;
  cv::resize(s, d, cv::Size(w, h), 0, 0, interp);
  return d;
}

class ResizeOracles : public testing::Test {
 protected:
  void SetUp() override { cv::setNumThreads(1); }
  kaztest::PhoneEmulation phone_{8, kaztest::kBigCores4To7, ""};  // single-threaded resizes
};

// General path (grey): our weights are truncated to 1/256 and the vertical blend truncates, where
// OpenCV rounds 1/2048 weights: with neighbours up to 255 apart the weight error is below one level
// per axis, so at most 2 levels for the rounding kernel; the truncating kernel's last truncation
// adds one (3 seen on random upscales); libyuv's 16.16 positions and its own truncations add up to two
// more on random data (4 seen at 640x480 -> 77x58; downscales only: its upscale aligns the edges
// differently).
TEST_F(ResizeOracles, GeneralBilinear) {
  struct Case {
    int sw, sh, dw, dh;
    bool libyuv;
  };
  for (const Case& c : {Case{400, 300, 133, 99, true}, Case{400, 300, 531, 377, false},
                        Case{333, 250, 1000, 751, false}, Case{640, 480, 77, 58, true}}) {
    SCOPED_TRACE(std::to_string(c.dw) + "x" + std::to_string(c.dh));
    cv::Mat src = Random(c.sw, c.sh, CV_8U, kaztest::Seed() + c.dw), ours(c.dh, c.dw, CV_8U);
    cv::Mat rounded(c.dh, c.dw, CV_8U);
    KAZ_IMAGE s = Grey(src), d = Grey(ours), r = Grey(rounded);
    ASSERT_EQ(0, kazResizeBilinear(&s, &d, 2));
    ASSERT_EQ(0, kazResizeAuto(&s, &r, 2));  // the rounding kernel
    const cv::Mat cvl = CvResize(src, c.dw, c.dh, cv::INTER_LINEAR);
    EXPECT_LE(MaxDiff(ours, cvl), 3);
    EXPECT_LE(MaxDiff(rounded, cvl), 2);
    if (c.libyuv) {
      cv::Mat ly(c.dh, c.dw, CV_8U);
      libyuv::ScalePlane(src.data, int(src.step), c.sw, c.sh, ly.data, int(ly.step), c.dw, c.dh,
                         libyuv::kFilterBilinear);
      EXPECT_LE(MaxDiff(ours, ly), 4);
    }
  }
}

// Exact 2x downscale: (a + b + c + d + 2) >> 2 is also what OpenCV (area path) and libyuv's box
// filter compute: exact, both planes of NV21.
TEST_F(ResizeOracles, ExactHalf) {
  Frame src(400, 300), ours(200, 150), ly(200, 150);
  src.y = Random(400, 300, CV_8U, 1);
  src.vu = Random(200, 150, CV_8UC2, 2);
  KAZ_IMAGE s = src.Image(), d = ours.Image();
  ASSERT_EQ(0, kazResizeBilinear(&s, &d, 2));
  EXPECT_EQ(0, MaxDiff(ours.y, CvResize(src.y, 200, 150, cv::INTER_LINEAR)));
  for (auto f : {libyuv::kFilterBox, libyuv::kFilterBilinear}) {
    libyuv::NV12Scale(src.y.data, int(src.y.step), src.vu.data, int(src.vu.step), 400, 300, ly.y.data,
                      int(ly.y.step), ly.vu.data, int(ly.vu.step), 200, 150, f);
    EXPECT_EQ(0, MaxDiff(ours.y, ly.y));
    EXPECT_EQ(0, MaxDiff(ours.vu, ly.vu));
  }
}

// Exact 4x downscale: our mean of 2x2 means rounds twice where area filters round once: at most 1.
TEST_F(ResizeOracles, ExactQuarter) {
  Frame src(400, 304), ours(100, 76), ly(100, 76);
  src.y = Random(400, 304, CV_8U, 3);
  src.vu = Random(200, 152, CV_8UC2, 4);
  KAZ_IMAGE s = src.Image(), d = ours.Image();
  ASSERT_EQ(0, kazResizeBilinear(&s, &d, 2));
  EXPECT_LE(MaxDiff(ours.y, CvResize(src.y, 100, 76, cv::INTER_AREA)), 1);
  libyuv::NV12Scale(src.y.data, int(src.y.step), src.vu.data, int(src.vu.step), 400, 304, ly.y.data,
                    int(ly.y.step), ly.vu.data, int(ly.vu.step), 100, 76, libyuv::kFilterBox);
  EXPECT_LE(MaxDiff(ours.y, ly.y), 1);
  EXPECT_LE(MaxDiff(ours.vu, ly.vu), 1);
}

// Exact upscales against OpenCV's bilinear (same centre alignment): the cascades of rounded
// half-sums (2x luma) and the rounded eighths (4x) stay within 2 and 1 levels. On purpose the 2x
// bands copy their edge columns from their own row without vertical mixing, so those two columns
// are left out of the 2x comparison.
TEST_F(ResizeOracles, ExactUpscales) {
  Frame src(200, 150);
  src.y = Random(200, 150, CV_8U, 5);
  src.vu = Random(100, 75, CV_8UC2, 6);
  KAZ_IMAGE s = src.Image();
  Frame up2(400, 300), up4(800, 600);
  KAZ_IMAGE d2 = up2.Image(), d4 = up4.Image();
  ASSERT_EQ(0, kazResizeBilinear(&s, &d2, 2));
  ASSERT_EQ(0, kazResizeBilinear(&s, &d4, 2));
  EXPECT_LE(MaxDiff(up2.y, CvResize(src.y, 400, 300, cv::INTER_LINEAR), 1, 1), 2);
  EXPECT_LE(MaxDiff(up2.vu, CvResize(src.vu, 200, 150, cv::INTER_LINEAR), 1, 1), 1);  // 9:3:3:1
  EXPECT_LE(MaxDiff(up4.y, CvResize(src.y, 800, 600, cv::INTER_LINEAR)), 1);
  EXPECT_LE(MaxDiff(up4.vu, CvResize(src.vu, 400, 300, cv::INTER_LINEAR)), 1);
}

// Nearest (mode 3) picks the sample under the destination pixel's centre, as OpenCV's
// INTER_NEAREST_EXACT does; on exact ties ours takes the right / lower sample on purpose, so only
// ratios without ties are compared, and there the result is exact.
TEST_F(ResizeOracles, Nearest) {
  cv::Mat src = Random(400, 300, CV_8U, 7);
  KAZ_IMAGE s = Grey(src);
  for (auto [w, h] : {std::pair<int, int>{133, 99}, {531, 377}, {800, 600}, {1600, 1200}}) {
    cv::Mat ours(h, w, CV_8U);
    KAZ_IMAGE d = Grey(ours);
    ASSERT_EQ(0, kazResizeAuto(&s, &d, 3));
    EXPECT_EQ(0, MaxDiff(ours, CvResize(src, w, h, cv::INTER_NEAREST_EXACT))) << w;
  }
}

// Area resize (mode 5) follows OpenCV's INTER_AREA: upscales exactly; downscales within 1, since
// OpenCV rounds exact halves to even where ours rounds them up (and sums its weights in its order).
TEST_F(ResizeOracles, Area) {
  cv::Mat src = Random(400, 300, CV_8U, 8);
  KAZ_IMAGE s = Grey(src);
  struct Case {
    int w, h, bound;
  };
  for (const Case& c : {Case{1000, 751, 0}, Case{531, 377, 0}, Case{800, 150, 0}, Case{200, 150, 1},
                        Case{100, 75, 1}, Case{133, 99, 1}, Case{57, 41, 1}}) {
    cv::Mat ours(c.h, c.w, CV_8U);
    KAZ_IMAGE d = Grey(ours);
    ASSERT_EQ(0, kazResize(&s, &d, 5, 1));
    EXPECT_LE(MaxDiff(ours, CvResize(src, c.w, c.h, cv::INTER_AREA)), c.bound) << c.w << "x" << c.h;
  }
}

}  // namespace

#endif  // KAZ_HAVE_ORACLES
