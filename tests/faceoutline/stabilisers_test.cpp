// stabilisers_test.cpp: the frame-to-frame landmark stabilisers: the generic exponential blend
// (and its jaw and inner divisors for the dense outline), the mean tests of the eyebrow, eye and
// lips sets, the per-point rules, the eyebrow key points that the 41-point rule leaves alone, and
// the eye variant's lines.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <vector>

#include "faceoutline/stabilisers.h"

namespace {

std::vector<float> Points(int n, float x0, float y0) {
  std::vector<float> p(2 * n);
  for (int i = 0; i < n; ++i) p[2 * i] = x0 + 3.0f * i, p[2 * i + 1] = y0 + 2.0f * (i % 5);
  return p;
}

std::vector<float> Moved(std::vector<float> p, float dx, float dy) {
  for (size_t i = 0; i < p.size(); i += 2) p[i] += dx, p[i + 1] += dy;
  return p;
}

}  // namespace

TEST(stabiliseLandmarks, GenericBlend) {
  for (int n : {7, 95}) {
    const std::vector<float> p = Points(n, 10, 20);
    std::vector<float> out(2 * n, -1.0f);
    EXPECT_EQ(stabiliseLandmarks(p.data(), p.data(), n, out.data(), 2.0f), 0);
    EXPECT_EQ(out, p);  // still points: the average of equal points
  }
  // Dense outline, threshold 1: a jaw point moved 5 px gets w = exp(-25 / 25), another point
  // w = exp(-25 / 0.25).
  const std::vector<float> p = Points(95, 10, 20), c = Moved(p, 5, 0);
  std::vector<float> out(190);
  stabiliseLandmarks(p.data(), c.data(), 95, out.data(), 1.0f);
  const double wj = exp(-1.0), wo = exp(-100.0);
  EXPECT_NEAR(out[2 * 3], (c[6] + wj * p[6]) / (1 + wj), 1e-4);
  EXPECT_NEAR(out[2 * 40], (c[80] + wo * p[80]) / (1 + wo), 1e-4);
  EXPECT_EQ(out[2 * 40 + 1], p[81]);  // y did not move
  // A 7-point set: divisor thr.
  const std::vector<float> p7 = Points(7, 0, 0), c7 = Moved(p7, 1, 0);
  std::vector<float> o7(14);
  stabiliseLandmarks(p7.data(), c7.data(), 7, o7.data(), 2.0f);
  const double w = exp(-0.5);
  EXPECT_NEAR(o7[0], (c7[0] + w * p7[0]) / (1 + w), 1e-5);
  EXPECT_EQ(stabiliseLandmarks(nullptr, c7.data(), 7, o7.data(), 2.0f), -1);
  EXPECT_EQ(stabiliseLandmarks(nullptr, nullptr, 0, nullptr, 2.0f), 0);
}

TEST(stabiliseLandmarks, MeanTestsCopyOneFrame) {
  // An eyebrow moved by 2 thr in x: mean 2 thr >= 1.5 thr, so the current frame; moved by 0.2 thr:
  // mean below 0.5 thr, so the previous frame.
  const float thr = 2.0f;
  const std::vector<float> p = Points(10, 50, 50);
  std::vector<float> out(20);
  const std::vector<float> far = Moved(p, 2 * thr, 0), close = Moved(p, 0.2f * thr, 0);
  stabiliseLandmarks(p.data(), far.data(), 10, out.data(), thr);
  EXPECT_EQ(out, far);
  stabiliseLandmarks(p.data(), close.data(), 10, out.data(), thr);
  EXPECT_EQ(out, p);
  // The lips: the mean is taken over their five doubled anchor points.
  const std::vector<float> lp = Points(20, 10, 10), lfar = Moved(lp, 0.8f * thr, 0);
  std::vector<float> lout(40);
  stabiliseLandmarks(lp.data(), lfar.data(), 20, lout.data(), thr);
  EXPECT_EQ(lout, lfar);  // 2 x 0.8 thr >= 1.5 thr
  // The eye copies only its contour; points 12-14 follow their own rule (here: average, the
  // difference between 2/3 thr and thr).
  const float t = 3.0f;
  const std::vector<float> ep = Points(15, 20, 20);
  std::vector<float> ec = Moved(ep, 0, 0);
  for (int i = 12; i < 15; ++i) ec[2 * i] += 2.5f;  // integer difference 2: 2 <= 2/3 thr? no
  std::vector<float> eout(30, -1);
  stabiliseLandmarks(ep.data(), ec.data(), 15, eout.data(), t);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(eout[i], ep[i]) << i;  // mean 0: previous frame
  EXPECT_EQ(eout[24], (ep[24] + ec[24]) / 2.0f);
}

TEST(stabiliseLandmarks, InnerRulesAndKeyPointsLeftAlone) {
  // Eight of ten eyebrow points still: a point that jumps leans 0.7 / 0.3 to the previous frame,
  // one between thr and 1.5 thr is averaged, one that moved a little is blended. The mean (1.7)
  // lies between 0.5 thr and 1.5 thr.
  const float thr = 2.0f;
  const std::vector<float> p = Points(10, 50, 50);
  std::vector<float> c = p;
  c[0] += 6.0f;        // point 0: dx 3 thr
  c[2 * 1] += 2.5f;    // point 1: between thr and 1.5 thr
  c[2 * 2] += 0.5f;    // point 2: blend f 0.2, r thr / 2
  c[2 * 3] += 8.0f;
  std::vector<float> out(20, -1);
  stabiliseLandmarks(p.data(), c.data(), 10, out.data(), thr);
  EXPECT_NEAR(out[0], float(0.7 * p[0] + 0.3 * c[0]), 1e-4);
  EXPECT_EQ(out[2], (p[2] + c[2]) / 2);
  const float wx = 1.0f - 0.2f * 0.5f / 1.0f;
  EXPECT_FLOAT_EQ(out[4], wx * p[4] + (1 - wx) * c[4]);
  // 41 key points: the eyebrow key points 9-16 are never written.
  const std::vector<float> k = Points(41, 0, 0), kc = Moved(k, 0.4f, 0.4f);
  std::vector<float> kout(82, -7.0f);
  stabiliseLandmarks(k.data(), kc.data(), 41, kout.data(), 1.0f);
  for (int i = 9; i <= 16; ++i) EXPECT_EQ(kout[2 * i], -7.0f) << i;
  EXPECT_NE(kout[0], -7.0f);
}

TEST(stabiliseEyeLandmarks, PrintsItsDecision) {
  const float thr = 3.0f;
  const std::vector<float> p = Points(15, 20, 20), far = Moved(p, 10, 0);
  std::vector<float> out(30);
  testing::internal::CaptureStdout();
  stabiliseEyeLandmarks(0, p.data(), far.data(), 15, out.data(), thr);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("[eye] mean dis = "), std::string::npos);
  EXPECT_NE(text.find("[eye] mean bigger than max_diff"), std::string::npos);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(out[i], far[i]) << i;
  // Other counts take the generic rule.
  std::vector<float> g(14);
  const std::vector<float> p7 = Points(7, 0, 0);
  stabiliseEyeLandmarks(0, p7.data(), p7.data(), 7, g.data(), thr);
  EXPECT_EQ(g, p7);
}
