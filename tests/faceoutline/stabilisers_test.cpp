// stabilisers_test.cpp: the frame-to-frame landmark stabilisers: the generic exponential blend
// (and its jaw and inner divisors for the dense outline), the mean tests of the eyebrow, eye and
// lips sets, the per-point rules, the eyebrow key points that the 41-point rule leaves alone, and
// the eye variant's lines.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <cmath>
#include <string>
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

// ---- Motion in y, and in x and y together, against a model of the rules ----

namespace {

constexpr float kUnset = -1000.0f;  // Out's earlier value, which keeping leaves in place

// The rules written out point by point, in double precision where the result may differ from the
// code's float arithmetic only in its last bits. Out entries that a rule keeps stay kUnset.
struct StabiliserModel {
  const std::vector<float>& p;
  const std::vector<float>& c;
  int n;
  double thr;
  bool eyeVariant;
  std::vector<double> out;

  StabiliserModel(const std::vector<float>& prev, const std::vector<float>& cur, int count,
                  float t, bool eye)
      : p(prev), c(cur), n(count), thr(t), eyeVariant(eye), out(2 * count, kUnset) {
    Run();
  }

  double P(int i, int k) const { return p[2 * i + k]; }
  double C(int i, int k) const { return c[2 * i + k]; }
  double Diff(int i, int k, bool integer) const {
    const double d = static_cast<double>(p[2 * i + k]) - c[2 * i + k];
    return std::fabs(integer ? std::trunc(d) : d);
  }
  void Set(int i, double x, double y) { out[2 * i] = x, out[2 * i + 1] = y; }
  void CopyP(int i) { Set(i, P(i, 0), P(i, 1)); }
  void CopyC(int i) { Set(i, C(i, 0), C(i, 1)); }
  void Average(int i) { Set(i, (P(i, 0) + C(i, 0)) / 2, (P(i, 1) + C(i, 1)) / 2); }
  void Lean(int i) { Set(i, 0.7 * P(i, 0) + 0.3 * C(i, 0), 0.7 * P(i, 1) + 0.3 * C(i, 1)); }
  void KeepOrLean(int i, bool keep) {
    if (!keep) Lean(i);
  }
  void Blend(int i, double f, double r, double dx, double dy) {
    const double wx = 1 - f * dx / r, wy = 1 - f * dy / r;
    Set(i, wx * P(i, 0) + (1 - wx) * C(i, 0), wy * P(i, 1) + (1 - wy) * C(i, 1));
  }

  // The mean test: a mean motion m of at least hi copies every point from C, one of at most lo
  // from P.
  bool CopiedWhole(double m, double lo, double hi) {
    if (m > lo && m < hi) return false;
    for (int i = 0; i < n; ++i) m >= hi ? CopyC(i) : CopyP(i);
    return true;
  }

  void Generic() {
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 2; ++k) {
        const double div = n == 95 ? (i <= 18 ? 25 * thr : 0.25 * thr) : thr;
        const double w = std::exp(-(P(i, k) - C(i, k)) * (P(i, k) - C(i, k)) / div);
        out[2 * i + k] = (C(i, k) + w * P(i, k)) / (1 + w);
      }
  }

  void Eyebrow() {
    double sum = 0;
    int still = 0;
    for (int i = 0; i < 10; ++i) {
      const double dx = Diff(i, 0, false), dy2 = 2 * Diff(i, 1, false);
      sum += std::sqrt(dx * dx + dy2 * dy2);
      still += dx < 1.5 * thr && dy2 < 1.5 * thr;
    }
    if (CopiedWhole(sum * 0.1, 0.5 * thr, 1.5 * thr)) return;
    for (int i = 0; i < 10; ++i) {
      const double dx = Diff(i, 0, false), dy = Diff(i, 1, false);
      if (dx >= 1.5 * thr || dy >= 1.5 * thr)
        KeepOrLean(i, still < 6);
      else if (dx >= thr || dy >= thr)
        Average(i);
      else
        Blend(i, 0.2, 0.5 * thr, dx, dy);
    }
  }

  // Integer differences, the vertical one doubled where doubled(i).
  template <typename Doubled>
  void IntDiffs(int i, Doubled doubled, double* dx, double* dy) const {
    *dx = Diff(i, 0, true);
    *dy = Diff(i, 1, true) * (doubled(i) ? 2 : 1);
  }

  // A moving point keeps or leans, a nearly still one is blended (f 0.2), the rest averaged.
  void Mover(int i, double dx, double dy, bool keep) {
    if (dx >= thr || dy >= thr)
      KeepOrLean(i, keep);
    else if (dx < 2 * thr / 3 && dy < 2 * thr / 3)
      Blend(i, 0.2, thr / 3, dx, dy);
    else
      Average(i);
  }

  void Eye() {
    const auto contour = [](int i) { return i < 12; };
    double sum = 0;
    int still = 0;
    for (int i = 0; i < 15; ++i) {
      double dx, dy;
      IntDiffs(i, contour, &dx, &dy);
      if (i < 12) sum += std::sqrt(dx * dx + dy * dy);
      still += dx < thr && dy < thr;
    }
    const double m = sum / 12;
    const bool keep = still < 6;
    if (m >= thr || m <= thr / 3) {
      for (int i = 0; i < 12; ++i) m >= thr ? CopyC(i) : CopyP(i);
      for (int i = 12; i < 15; ++i) Mover(i, Diff(i, 0, true), Diff(i, 1, true), keep);
      return;
    }
    for (int i = 0; i < 15; ++i) {
      double dx, dy;
      IntDiffs(i, contour, &dx, &dy);
      if (dx >= thr || dy >= thr)
        KeepOrLean(i, keep);
      else if (eyeVariant)
        Average(i);
      else if (dx < thr / 3 && dy < thr / 3)
        Blend(i, 0.05, thr / 3, dx, dy);
      else if (dx < 2 * thr / 3 && dy < 2 * thr / 3)
        Blend(i, 0.1, thr / 3, dx, dy);
      else
        Average(i);
    }
  }

  void Lips() {
    const auto anchor = [](int i) { return i == 0 || i == 3 || i == 6 || i == 12 || i == 16; };
    const auto diffs = [&](int i, double* dx, double* dy) {
      const double f = anchor(i) ? 2 : 1;
      *dx = f * Diff(i, 0, false);
      *dy = f * Diff(i, 1, false);
    };
    double sum = 0;
    int still = 0;
    for (int i = 0; i < 20; ++i) {
      double dx, dy;
      diffs(i, &dx, &dy);
      if (anchor(i)) sum += std::sqrt(dx * dx + dy * dy);
      still += dx < 1.5 * thr && dy < 1.5 * thr;
    }
    if (CopiedWhole(sum * 0.2, 0.5 * thr, 1.5 * thr)) return;
    for (int i = 0; i < 20; ++i) {
      double dx, dy;
      diffs(i, &dx, &dy);
      if (dx >= 1.5 * thr || dy >= 1.5 * thr)
        KeepOrLean(i, still < 10);
      else if (dx < 0.5 * thr && dy < 0.5 * thr)
        Blend(i, 0.05, 0.5 * thr, dx, dy);
      else if (dx >= thr || dy >= thr)
        Average(i);
      else
        Blend(i, 0.1, 0.5 * thr, dx, dy);
    }
  }

  template <typename Doubled, typename Skip>
  void PerPoint(int stillNeeded, Doubled doubled, Skip skip) {
    int still = 0;
    for (int i = 0; i < n; ++i) {
      double dx, dy;
      IntDiffs(i, doubled, &dx, &dy);
      still += dx < thr && dy < thr;
    }
    for (int i = 0; i < n; ++i) {
      if (skip(i)) continue;
      double dx, dy;
      IntDiffs(i, doubled, &dx, &dy);
      Mover(i, dx, dy, still < stillNeeded);
    }
  }

  void Run() {
    if (eyeVariant && n != 15) return Generic();
    switch (n) {
      case 10: return Eyebrow();
      case 15: return Eye();
      case 16: return PerPoint(6, [](int i) { return i <= 7; }, [](int) { return false; });
      case 20: return Lips();
      case 41:
        return PerPoint(18, [](int i) { return i <= 8 || (i >= 17 && i <= 24); },
                        [](int i) { return i >= 9 && i <= 16; });
      default: return Generic();
    }
  }
};

// Each point i moves by (fx[i % 7], fy[i % 5]) x thr, so that one point set holds still points,
// points between the thresholds and jumps. The fractions avoid the thresholds' exact values.
std::vector<float> MovedBy(const std::vector<float>& p, float thr, const std::vector<float>& fx,
                           const std::vector<float>& fy) {
  std::vector<float> c = p;
  const int n = static_cast<int>(p.size() / 2);
  for (int i = 0; i < n; ++i) {
    c[2 * i] += fx.empty() ? 0.0f : fx[i % fx.size()] * thr;
    c[2 * i + 1] += fy.empty() ? 0.0f : fy[i % fy.size()] * thr;
  }
  return c;
}

}  // namespace

TEST(stabiliseLandmarks, VerticalAndDiagonalMotionFollowTheRules) {
  // Every point set and the generic rule, under motions in y only, in x and y together, and with
  // x and y swapped, each uniform (the mean tests) or mixed per point (the inner rules). A rule
  // that drops y, mixes it up with x, or doubles the wrong coordinate picks another outcome for
  // some point.
  struct Motion {
    const char* what;
    std::vector<float> fx, fy;
  };
  const std::vector<float> mixed = {0.05f, 0.2f, 0.45f, 0.7f, 0.9f, 1.2f, 1.8f};
  const std::vector<float> mixedFew = {0.05f, 0.1f, 0.3f, 0.55f, 1.3f};
  const Motion motions[] = {
      {"y 0.1 thr", {}, {0.1f}},
      {"y 0.3 thr", {}, {0.3f}},
      {"y 0.55 thr", {}, {0.55f}},
      {"y 0.8 thr", {}, {0.8f}},
      {"y 1.1 thr", {}, {1.1f}},
      {"y 2.2 thr", {}, {2.2f}},
      {"y -0.8 thr", {}, {-0.8f}},
      {"x and y 0.45 thr", {0.45f}, {0.45f}},
      {"x 0.2, y -0.7 thr", {0.2f}, {-0.7f}},
      {"x 0.7, y 0.2 thr", {0.7f}, {0.2f}},
      {"y mixed", {}, mixed},
      {"y mixed, few moving", {}, mixedFew},
      {"x mixed, y mixed", mixedFew, mixed},
      {"x small, y mixed", {0.05f}, mixed},
  };
  for (int n : {7, 10, 15, 16, 20, 41, 95}) {
    for (float thr : {2.0f, 3.0f, 9.0f}) {
      const std::vector<float> p = Points(n, 40.25f, 60.5f);
      for (const Motion& m : motions) {
        for (bool eye : {false, true}) {
          SCOPED_TRACE(testing::Message() << "n " << n << " thr " << thr << " " << m.what
                                          << (eye ? " (eye variant)" : ""));
          const std::vector<float> c = MovedBy(p, thr, m.fx, m.fy);
          std::vector<float> out(2 * n, kUnset);
          testing::internal::CaptureStdout();
          const int32_t st = eye ? stabiliseEyeLandmarks(0, p.data(), c.data(), n, out.data(), thr)
                                 : stabiliseLandmarks(p.data(), c.data(), n, out.data(), thr);
          testing::internal::GetCapturedStdout();
          ASSERT_EQ(st, 0);
          const StabiliserModel want(p, c, n, thr, eye);
          for (int j = 0; j < 2 * n; ++j)
            ASSERT_NEAR(out[j], want.out[j], 2e-4) << "point " << j / 2 << (j % 2 ? " y" : " x");
        }
      }
    }
  }
}

TEST(stabiliseLandmarks, VerticalDifferencesCountDouble) {
  const float thr = 2.0f;
  // An eyebrow moved 0.8 thr up: doubled, the mean is 1.6 thr >= 1.5 thr, so the current frame;
  // moved 0.8 thr sideways, the mean 0.8 thr lies between the bounds and every point, below thr,
  // is blended in x alone.
  const std::vector<float> p = Points(10, 50, 50);
  std::vector<float> out(20, kUnset);
  const std::vector<float> up = Moved(p, 0, -0.8f * thr), side = Moved(p, 0.8f * thr, 0);
  stabiliseLandmarks(p.data(), up.data(), 10, out.data(), thr);
  EXPECT_EQ(out, up);
  stabiliseLandmarks(p.data(), side.data(), 10, out.data(), thr);
  const float w = 1.0f - 0.2f * (0.8f * thr) / (0.5f * thr);
  for (int i = 0; i < 10; ++i) {
    EXPECT_FLOAT_EQ(out[2 * i], w * p[2 * i] + (1 - w) * side[2 * i]) << i;
    EXPECT_EQ(out[2 * i + 1], p[2 * i + 1]) << i;  // w = 1 for a coordinate that did not move
  }
  // Key points moved 1.5 px in y with thr 2: the integer difference 1 counts double (2 >= thr)
  // for points 0-8 and 17-24, which move; the 24 others are still (at least 18), so the movers
  // lean and the others are blended in y alone.
  const std::vector<float> k = Points(41, 0, 0), kc = Moved(k, 0, 1.5f);
  std::vector<float> kout(82, kUnset);
  stabiliseLandmarks(k.data(), kc.data(), 41, kout.data(), thr);
  for (int i : {0, 8, 17, 24})
    EXPECT_NEAR(kout[2 * i + 1], 0.7 * k[2 * i + 1] + 0.3 * kc[2 * i + 1], 1e-5) << i;
  const float wy = 1.0f - 0.2f * 1.0f / (thr / 3.0f);
  for (int i : {25, 30, 40}) {
    EXPECT_FLOAT_EQ(kout[2 * i + 1], wy * k[2 * i + 1] + (1 - wy) * kc[2 * i + 1]) << i;
    EXPECT_EQ(kout[2 * i], k[2 * i]) << i;
  }
}
