// guidedfilter_test.cpp: the single-thread guided filters against a double-precision rendition
// of the guided filter on the same reduced planes and windows (float grey, colour, fixed-point
// grey over its three enlargement routes), the float filter against OpenCV's guidedFilter at full
// resolution, the guide split, the colour entry over three records, and the entry's dispatch,
// copy fallback, statuses and missing memory.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/guidedfilter_internal.h"
#include "src/imgproc/kaz_guidedfilter.h"
#include "src/imgproc/kaz_resize.h"
#include "tests/imgproc/guidedfilter_oracle.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES && KAZ_HAVE_XIMGPROC
#include <opencv2/core.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#endif

using gforacle::Plane;
using gforacle::Rule;
using gforacle::Window;
using kaztest::PlaneImage;

namespace {

// A grey record holding a scene.
PlaneImage Grey(int w, int h, uint32_t seed, int pad = 0, int format = 9) {
  PlaneImage img(format, w, h, pad);
  const auto v = gforacle::Scene(w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.row(0, y)[x] = uint8_t(v[size_t(y) * w + x]);
  return img;
}

Plane ToPlane(const uint8_t* p, int w, int h, int stride) {
  Plane out(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = p[size_t(y) * stride + x];
  return out;
}

Plane ToPlane(const KAZ_IMAGE* img) {
  return ToPlane(img->data[0], img->width, img->height, img->stride[0]);
}

// The reduction of the float and colour filters, a tested kernel of its own.
Plane Reduce8(const KAZ_IMAGE* img, int sw, int sh) {
  std::vector<uint8_t> out(size_t(sw) * sh);
  const uint8_t* src[1] = {img->data[0]};
  uint8_t* dst[1] = {out.data()};
  const int32_t strides[1] = {img->stride[0]};
  EXPECT_EQ(kazResizePlanes8(src, 1, dst, img->width, img->height, strides, sw, sh, sw), 0);
  return ToPlane(out.data(), sw, sh, sw);
}

// The reduction of the fixed-point filter: the library's bilinear resize.
Plane ReduceAuto(const KAZ_IMAGE* img, int sw, int sh) {
  PlaneImage out(9, sw, sh);
  EXPECT_EQ(kazResizeAuto(img, out.img(), 2), 0);
  return ToPlane(out.img());
}

struct Diff {
  int max = 0;
  double mean = 0;
};

// Output against the oracle's enlarged coefficients applied to the guide.
Diff Compare(const KAZ_IMAGE* out, const KAZ_IMAGE* guide, const Plane& a, const Plane& b) {
  Diff d;
  const int W = out->width, H = out->height;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = size_t(y) * W + x;
      const int want = gforacle::Round(a[i] * guide->data[0][y * guide->stride[0] + x] + b[i], 255);
      const int e = std::abs(int(out->data[0][y * out->stride[0] + x]) - want);
      d.max = std::max(d.max, e);
      d.mean += e;
    }
  d.mean /= double(W) * H;
  return d;
}

// The float filter's definition: sr x sr windows (one more row and column before the pixel when
// sr is even) over mirrored borders, for the statistics and for the coefficient means.
void FloatOracle(const KAZ_IMAGE* guide, const KAZ_IMAGE* input, int radius, int s, float e,
                 Plane* A, Plane* B) {
  const int W = guide->width, H = guide->height, sw = W / s, sh = H / s, sr = radius / s;
  const Window win{-(sr / 2), (sr - 1) / 2, Rule::kMirror, Rule::kMirror};
  Plane a, b;
  gforacle::GreyCoeffs(Reduce8(guide, sw, sh), Reduce8(input, sw, sh), sw, sh, win, e, &a, &b);
  *A = gforacle::Enlarge(gforacle::BoxMean(a, sw, sh, win), sw, sh, W, H);
  *B = gforacle::Enlarge(gforacle::BoxMean(b, sw, sh, win), sw, sh, W, H);
}

TEST(kazGuidedFilterFloat, MatchesTheDoubleGuidedFilterOnTheReducedGrid) {
  SCOPED_TRACE(kaztest::Seed());
  struct Case {
    int w, h, radius, s;
    float eps;
  };
  // Odd and even windows, sizes that are not multiples of s, a window wider than the reduced
  // image (the mirrors fold), a constant guide's slope 0 and a large eps.
  const Case cases[] = {{96, 80, 8, 2, 0.01f},  {97, 83, 9, 3, 0.001f}, {64, 64, 12, 4, 0.05f},
                        {70, 66, 5, 1, 0.02f},  {40, 64, 24, 8, 0.01f}, {61, 90, 6, 2, 100.0f},
                        {33, 72, 7, 1, 0.0005f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.radius << " s" << c.s);
    PlaneImage guide = Grey(c.w, c.h, kaztest::Seed(), 3);
    PlaneImage input = Grey(c.w, c.h, kaztest::Seed() + 7, 1);
    PlaneImage out(9, c.w, c.h, 5, 0xEE);
    const float e = c.eps * 65025.0f;
    ASSERT_EQ(kazGuidedFilterFloat(guide.img()->data[0], input.img()->data[0], out.img()->data[0],
                                   c.w, c.h, guide.img()->stride[0], input.img()->stride[0],
                                   out.img()->stride[0], c.radius, c.s, e),
              0);
    Plane A, B;
    FloatOracle(guide.img(), input.img(), c.radius, c.s, e, &A, &B);
    // Single precision against double: one level at most, from rounding near a half.
    EXPECT_LE(Compare(out.img(), guide.img(), A, B).max, 1);
  }
  // A constant guide: num = 0, a = 0, the output is the window mean of the window means of the
  // input, enlarged; against the oracle with I = 0 that is b alone.
  PlaneImage flat(9, 48, 64, 0, 90), input = Grey(48, 64, 3);
  PlaneImage out(9, 48, 64);
  ASSERT_EQ(kazGuidedFilterFloat(flat.img()->data[0], input.img()->data[0], out.img()->data[0], 48,
                                 64, 48, 48, 48, 6, 2, 650.0f),
            0);
  Plane A, B;
  FloatOracle(flat.img(), input.img(), 6, 2, 650.0f, &A, &B);
  for (double a : A) ASSERT_NEAR(a, 0.0, 1e-12);
  EXPECT_LE(Compare(out.img(), flat.img(), A, B).max, 1);
}

#if KAZ_HAVE_ORACLES && KAZ_HAVE_XIMGPROC
TEST(kazGuidedFilterFloat, MatchesOpenCvAtFullResolution) {
  // With s = 1 and an odd window side sr = 2k + 1 the filter is the published guided filter of
  // radius k, as OpenCV computes it on 0..255 floats with the regulariser on that scale
  // (e = eps * 65025). OpenCV mirrors its borders with the edge sample repeated where these
  // filters do not repeat it, so the pixels within 2k of a border (whose coefficient means see
  // mirrored samples) are left out. OpenCV works in single precision too and rounds half to
  // even: at most one level apart.
  SCOPED_TRACE(kaztest::Seed());
  for (int k : {1, 2, 4, 7}) {
    for (float eps : {0.001f, 0.02f}) {
      SCOPED_TRACE(testing::Message() << "k " << k << " eps " << eps);
      const int w = 83, h = 61;
      PlaneImage guide = Grey(w, h, kaztest::Seed() + k), input = Grey(w, h, kaztest::Seed() + 99);
      PlaneImage out(9, w, h);
      ASSERT_EQ(kazGuidedFilterFloat(guide.img()->data[0], input.img()->data[0],
                                     out.img()->data[0], w, h, w, w, w, 2 * k + 1, 1,
                                     eps * 65025.0f),
                0);
      const cv::Mat I(h, w, CV_8UC1, guide.img()->data[0]);
      const cv::Mat p(h, w, CV_8UC1, input.img()->data[0]);
      cv::Mat ref;
      cv::ximgproc::guidedFilter(I, p, ref, k, eps * 65025.0, -1);
      int worst = 0;
      for (int y = 2 * k; y < h - 2 * k; ++y)
        for (int x = 2 * k; x < w - 2 * k; ++x)
          worst = std::max(worst, std::abs(int(out.row(0, y)[x]) - int(ref.at<uint8_t>(y, x))));
      EXPECT_LE(worst, 1);
    }
  }
}
#endif

// The colour filter's definition: sr x sr statistics windows over mirrored borders; slopes and
// offset averaged over (2h + 1)^2 samples with replicated edges, h = (sr - 1) / 2.
void ColorOracle(const KAZ_IMAGE* const g[3], const KAZ_IMAGE* input, int radius, int s, float e,
                 Plane A[3], Plane* B) {
  const int W = input->width, H = input->height, sw = W / s, sh = H / s, sr = radius / s;
  const Window stats{-(sr / 2), (sr - 1) / 2, Rule::kMirror, Rule::kMirror};
  const Window mean{-((sr - 1) / 2), (sr - 1) / 2, Rule::kReplicate, Rule::kReplicate};
  Plane I[3], a[3], b;
  for (int c = 0; c < 3; ++c) I[c] = Reduce8(g[c], sw, sh);
  gforacle::ColorCoeffs(I, Reduce8(input, sw, sh), sw, sh, stats, e, a, &b);
  for (int c = 0; c < 3; ++c)
    A[c] = gforacle::Enlarge(gforacle::BoxMean(a[c], sw, sh, mean), sw, sh, W, H);
  *B = gforacle::Enlarge(gforacle::BoxMean(b, sw, sh, mean), sw, sh, W, H);
}

Diff CompareColor(const KAZ_IMAGE* out, const KAZ_IMAGE* const g[3], const Plane A[3],
                  const Plane& B) {
  Diff d;
  const int W = out->width, H = out->height;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = size_t(y) * W + x;
      double v = B[i];
      for (int c = 0; c < 3; ++c) v += A[c][i] * g[c]->data[0][y * g[c]->stride[0] + x];
      const int e = std::abs(int(out->data[0][y * out->stride[0] + x]) - gforacle::Round(v, 255));
      d.max = std::max(d.max, e);
      d.mean += e;
    }
  d.mean /= double(W) * H;
  return d;
}

TEST(kazGuidedFilterColor, MatchesTheDoubleColourGuidedFilter) {
  // Error budget per pixel, in levels: each slope is truncated to 1/1024 and its mean rounded to
  // 1/2048, and both enlargement passes round to 1/2048 with weights truncated to 1/256 of the
  // step between neighbours; over three channels of up to 255 that is below 3 * 255 * 5 / 2048
  // = 1.9 for slowly varying slopes, plus the offset's quarter levels (below 0.5) and the final
  // rounding: 3 levels at most, and well below one level on average.
  SCOPED_TRACE(kaztest::Seed());
  struct Case {
    int w, h, radius, s;
    float eps;
  };
  const Case cases[] = {{96, 80, 8, 2, 0.01f}, {90, 72, 9, 3, 0.02f}, {64, 64, 4, 1, 0.05f},
                        {57, 66, 16, 4, 0.01f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.radius << " s" << c.s);
    PlaneImage g0 = Grey(c.w, c.h, kaztest::Seed() + 1), g1 = Grey(c.w, c.h, kaztest::Seed() + 2);
    PlaneImage g2 = Grey(c.w, c.h, kaztest::Seed() + 3), p = Grey(c.w, c.h, kaztest::Seed() + 4);
    PlaneImage out(9, c.w, c.h, 2, 0xEE);
    const float e = c.eps * 65025.0f;
    ASSERT_EQ(kazGuidedFilterColor(g0.img()->data[0], g1.img()->data[0], g2.img()->data[0],
                                   p.img()->data[0], out.img()->data[0], c.w, c.h, c.w,
                                   out.img()->stride[0], c.radius, c.s, e),
              0);
    const KAZ_IMAGE* g[3] = {g0.img(), g1.img(), g2.img()};
    Plane A[3], B;
    ColorOracle(g, p.img(), c.radius, c.s, e, A, &B);
    const Diff d = CompareColor(out.img(), g, A, B);
    EXPECT_LE(d.max, 3);
    EXPECT_LT(d.mean, 0.5);
  }
  // A grey guide in all three channels: only the regulariser keeps the matrix invertible; the
  // result stays finite and matches the oracle.
  PlaneImage g = Grey(64, 64, 5), p = Grey(64, 64, 6), out(9, 64, 64);
  ASSERT_EQ(kazGuidedFilterColor(g.img()->data[0], g.img()->data[0], g.img()->data[0],
                                 p.img()->data[0], out.img()->data[0], 64, 64, 64, 64, 8, 2, 650.0f),
            0);
  const KAZ_IMAGE* gg[3] = {g.img(), g.img(), g.img()};
  Plane A[3], B;
  ColorOracle(gg, p.img(), 8, 2, 650.0f, A, &B);
  EXPECT_LE(CompareColor(out.img(), gg, A, B).max, 3);
}

TEST(kazSplitGuidePlanes, ByteOrderOfEachFormat) {
  struct Case {
    int format, bytes, first;
  };
  for (const Case& c : {Case{1, 3, 0}, Case{2, 3, 0}, Case{4, 4, 0}, Case{7, 4, 0}, Case{6, 4, 1}}) {
    SCOPED_TRACE(c.format);
    PlaneImage guide(c.format, 5, 3, 2);
    guide.Randomize(uint32_t(c.format));
    std::vector<uint8_t> p(45, 0xEE);
    ASSERT_EQ(kazSplitGuidePlanes(guide.img(), p.data(), p.data() + 15, p.data() + 30), 0);
    for (int ch = 0; ch < 3; ++ch)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
          ASSERT_EQ(p[ch * 15 + y * 5 + x], guide.row(0, y)[x * c.bytes + c.first + ch]);
  }
  PlaneImage grey(9, 5, 3);
  uint8_t q[15];
  EXPECT_EQ(kazSplitGuidePlanes(grey.img(), q, q, q), 4);
  EXPECT_EQ(kazSplitGuidePlanes(nullptr, q, q, q), 3);
}

TEST(kazGuidedFilterColorPlanes, ReadsEveryRecordPackedAtTheFirstGuidesWidth) {
  // Records whose stride passes their width are read as if their rows were packed: the same
  // result as the colour filter on the first W x H bytes of each plane.
  const int w = 48, h = 40;
  PlaneImage g0 = Grey(w, h, 11, 3), g1 = Grey(w, h, 12, 3), g2 = Grey(w, h, 13, 3);
  PlaneImage p = Grey(w, h, 14, 3), out(9, w, h, 4, 0xEE), want(9, w, h);
  ASSERT_EQ(kazGuidedFilterColorPlanes(g0.img(), g1.img(), g2.img(), p.img(), out.img(), 6, 2,
                                       0.01f),
            0);
  ASSERT_EQ(kazGuidedFilterColor(g0.img()->data[0], g1.img()->data[0], g2.img()->data[0],
                                 p.img()->data[0], want.img()->data[0], w, h, w, w, 6, 2,
                                 0.01f * 65025.0f),
            0);
  for (int y = 0; y < h; ++y) ASSERT_TRUE(out.RowEquals(0, y, want)) << y;

  // The input's format decides (4); records of another size, and reduced heights below 8 (no
  // strip of the window sums could be formed), are refused (3) before anything is written.
  PlaneImage rgb(1, w, h), small(9, w, 14), odd(9, w + 1, h);
  EXPECT_EQ(kazGuidedFilterColorPlanes(g0.img(), g1.img(), g2.img(), rgb.img(), out.img(), 6, 2,
                                       0.01f),
            4);
  EXPECT_EQ(kazGuidedFilterColorPlanes(g0.img(), g1.img(), odd.img(), p.img(), out.img(), 6, 2,
                                       0.01f),
            3);
  EXPECT_EQ(kazGuidedFilterColorPlanes(small.img(), small.img(), small.img(), small.img(),
                                       small.img(), 6, 2, 0.01f),
            3);
  EXPECT_EQ(kazGuidedFilterColorPlanes(g0.img(), g1.img(), g2.img(), p.img(), out.img(), 1, 2,
                                       0.01f),
            3);  // sr = 0: no window
  EXPECT_EQ(kazGuidedFilterColorPlanes(g0.img(), g1.img(), nullptr, p.img(), out.img(), 6, 2,
                                       0.01f),
            3);
}

// The fixed-point filter's definition: (2 hd + 1)^2 windows, hd = sr / 2, rows mirrored above and
// repeating the last row below, columns mirrored on the left and repeating the last on the right;
// the coefficients (unless self-guided) averaged over the same window with replicated edges.
void FixedOracle(const Plane& G, const Plane& Q, int sw, int sh, int W, int H, int sr, float e,
                 bool self, Plane* A, Plane* B) {
  const int hd = sr / 2;
  const Window stats{-hd, hd, Rule::kMirrorRepeatEnd, Rule::kMirrorReplicate};
  const Window blur{-hd, hd, Rule::kReplicate, Rule::kReplicate};
  Plane a, b;
  gforacle::GreyCoeffs(G, self ? G : Q, sw, sh, stats, e, &a, &b);
  if (!self) {
    a = gforacle::BoxMean(a, sw, sh, blur);
    b = gforacle::BoxMean(b, sw, sh, blur);
  }
  *A = gforacle::Enlarge(a, sw, sh, W, H);
  *B = gforacle::Enlarge(b, sw, sh, W, H);
}

TEST(kazGuidedFilterFixed, MatchesTheDoubleGuidedFilterOnEveryRoute) {
  // Error budget, in levels: means carry 1/128 of a level (var and cov from them move the slope
  // by a relative 2 * 255 / (128 (var + e)), below 1 % for eps >= 0.01); the slope is rounded to
  // 1/2048 and the offset to whole levels, each rounded again by the box mean and by the
  // enlargement (2 passes, or the bands' 2 roundings), with weights truncated to 1/256 of the
  // step between neighbours: up to 0.5 + 0.5 + 1 for the offset, about 0.3 for the slope times
  // the guide, and the final rounding: 3 levels at most. On average the offset's whole-level
  // roundings alone come to about half a level.
  SCOPED_TRACE(kaztest::Seed());
  struct Case {
    int w, h, radius, s;
    bool self;
    const char* route;
  };
  const Case cases[] = {
      {96, 80, 8, 2, false, "2x"},       {64, 48, 8, 4, false, "4x"},
      {66, 48, 10, 4, false, "general"}, {97, 81, 6, 2, false, "general (odd width)"},
      {80, 80, 5, 1, false, "s = 1"},    {64, 64, 12, 4, true, "4x, self-guided"},
      {96, 64, 8, 2, true, "2x, self-guided"}, {12, 16, 40, 2, true, "window wider than the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.radius << " s" << c.s << " "
                                    << c.route);
    PlaneImage guide = Grey(c.w, c.h, kaztest::Seed() + 1, 2), input = Grey(c.w, c.h, kaztest::Seed() + 2);
    PlaneImage out(9, c.w, c.h, 3, 0xEE);
    const float e = 0.01f * 65025.0f;
    ASSERT_EQ(kazGuidedFilterFixed(guide.img()->data[0], input.img()->data[0], out.img()->data[0],
                                   c.w, c.h, guide.img()->stride[0], input.img()->stride[0],
                                   out.img()->stride[0], c.radius, c.s, c.self, e),
              0);
    const int sw = c.w / c.s, sh = c.h / c.s;
    Plane A, B;
    FixedOracle(ReduceAuto(guide.img(), sw, sh), ReduceAuto(input.img(), sw, sh), sw, sh, c.w, c.h,
                c.radius / c.s, e, c.self, &A, &B);
    const Diff d = Compare(out.img(), guide.img(), A, B);
    EXPECT_LE(d.max, 3);
    EXPECT_LT(d.mean, 0.75);
  }
}

TEST(kazGuidedFilterFixed, SelfGuidedConstantAndRefusals) {
  // A constant guide: var = 0, a = 0 and b the local mean, so the output is the guide.
  PlaneImage flat(9, 64, 48, 0, 173), out(9, 64, 48);
  for (int s : {1, 2, 4, 3}) {
    ASSERT_EQ(kazGuidedFilterFixed(flat.img()->data[0], nullptr, out.img()->data[0], 64, 48, 64, 0,
                                   64, 12, s, 1, 650.0f),
              0);
    for (int y = 0; y < 48; ++y) ASSERT_TRUE(out.RowAll(0, y, 173)) << s;
  }
  // The box mean of the coefficients cannot take a window wider than the reduced image (4); the
  // output is left as it was.
  PlaneImage g = Grey(24, 16, 1), p = Grey(24, 16, 2), o(9, 24, 16, 0, 0xEE);
  EXPECT_EQ(kazGuidedFilterFixed(g.img()->data[0], p.img()->data[0], o.img()->data[0], 24, 16, 24,
                                 24, 24, 40, 2, 0, 650.0f),
            4);
  for (int y = 0; y < 16; ++y) ASSERT_TRUE(o.RowAll(0, y, 0xEE));
  EXPECT_EQ(kazGuidedFilterFixed(g.img()->data[0], nullptr, o.img()->data[0], 24, 16, 24, 24, 24,
                                 4, 2, 0, 650.0f),
            3);
  EXPECT_EQ(kazGuidedFilterFixed(g.img()->data[0], p.img()->data[0], o.img()->data[0], 24, 16, 23,
                                 24, 24, 4, 2, 0, 650.0f),
            3);
}

// ---- The entry

struct EntryImages {
  PlaneImage guide, input, out;
  EntryImages(int w, int h, int gf = 9, int inf = 9, int outf = 9)
      : guide(gf, w, h, 1), input(inf, w, h, 2), out(outf, w, h, 0, 0xEE) {
    guide.Randomize(1);
    input.Randomize(2);
    const auto v = gforacle::Scene(w, h, 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) input.row(0, y)[x] = uint8_t(v[size_t(y) * w + x]);
  }
  bool OutUntouched() const {
    for (int p = 0; p < out.planes(); ++p)
      for (int y = 0; y < out.rows(p); ++y)
        if (!out.RowAll(p, y, 0xEE)) return false;
    return true;
  }
};

TEST(kazGuidedFilter, DispatchByModeAndGuide) {
  const int w = 64, h = 48;
  EntryImages e(w, h);
  const float eps = 0.01f, k = eps * 65025.0f;
  PlaneImage want(9, w, h);
  const auto same = [&](const PlaneImage& a) {
    for (int y = 0; y < h; ++y)
      if (!e.out.RowEquals(0, y, a)) return false;
    return true;
  };
  const KAZ_IMAGE* G = e.guide.img();
  const KAZ_IMAGE* I = e.input.img();
  ASSERT_EQ(kazGuidedFilter(G, I, e.out.img(), 8, 2, 1, eps), 0);
  ASSERT_EQ(kazGuidedFilterFloat(G->data[0], I->data[0], want.img()->data[0], w, h, G->stride[0],
                                 I->stride[0], w, 8, 2, k),
            0);
  EXPECT_TRUE(same(want));
  for (int mode : {0, 3, 7, -1}) {
    ASSERT_EQ(kazGuidedFilter(G, I, e.out.img(), 8, 2, mode, eps), 0);
    ASSERT_EQ(kazGuidedFilterFixed(G->data[0], I->data[0], want.img()->data[0], w, h, G->stride[0],
                                   I->stride[0], w, 8, 2, 0, k),
              0);
    EXPECT_TRUE(same(want)) << mode;
  }
  ASSERT_EQ(kazGuidedFilter(G, I, e.out.img(), 8, 2, 2, eps), 0);
  ASSERT_EQ(kazGuidedFilterFixed(G->data[0], nullptr, want.img()->data[0], w, h, G->stride[0], 0, w,
                                 8, 2, 1, k),
            0);
  EXPECT_TRUE(same(want));
  // Self-guided: the input is not read, so its size does not matter.
  PlaneImage other(9, 3, 600);
  ASSERT_EQ(kazGuidedFilter(G, other.img(), e.out.img(), 8, 2, 2, eps), 0);
  EXPECT_TRUE(same(want));

  // Colour guides of every split format go to the colour filter over packed planes.
  for (int f : {1, 2, 4, 6, 7}) {
    SCOPED_TRACE(f);
    EntryImages c(w, h, f, 9);
    std::vector<uint8_t> planes(3 * w * h);
    ASSERT_EQ(kazSplitGuidePlanes(c.guide.img(), planes.data(), planes.data() + w * h,
                                  planes.data() + 2 * w * h),
              0);
    // The input is read with the packed planes' stride: give it that stride.
    PlaneImage packed(9, w, h), cw(9, w, h);
    for (int y = 0; y < h; ++y) memcpy(packed.row(0, y), c.input.row(0, y), w);
    ASSERT_EQ(kazGuidedFilterColor(planes.data(), planes.data() + w * h, planes.data() + 2 * w * h,
                                   packed.img()->data[0], cw.img()->data[0], w, h, w, w, 8, 2, k),
              0);
    ASSERT_EQ(kazGuidedFilter(c.guide.img(), packed.img(), c.out.img(), 8, 2, 1, eps), 0);
    for (int y = 0; y < h; ++y) ASSERT_TRUE(c.out.RowEquals(0, y, cw));
  }
}

TEST(kazGuidedFilter, CopyFallbackAndStatuses) {
  // Reductions too strong for the image copy the input (the copy's own status is answered).
  struct Copy {
    int w, h, s;
    bool copied;
  };
  for (const Copy& c : {Copy{40, 64, 8, false}, Copy{40, 63, 9, true}, Copy{40, 64, 0, true},
                        Copy{7, 64, 8, true}, Copy{40, 64, -2, true}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " s" << c.s);
    EntryImages e(c.w, c.h);
    ASSERT_EQ(kazGuidedFilter(e.guide.img(), e.input.img(), e.out.img(), 16, c.s, 0, 0.01f), 0);
    bool copy = true;
    for (int y = 0; y < c.h; ++y) copy &= e.out.RowEquals(0, y, e.input);
    EXPECT_EQ(copy, c.copied);
  }
  {
    // Formats the copy refuses: the refusal is reported instead of a success over an untouched
    // output.
    EntryImages e(40, 64, 17, 17, 17);
    EXPECT_EQ(kazGuidedFilter(e.guide.img(), e.input.img(), e.out.img(), 16, 9, 0, 0.01f), 4);
    EXPECT_TRUE(e.OutUntouched());
  }
  struct Status {
    int gf, inf, w, iw, radius, mode, want;
  };
  const Status cases[] = {
      {9, 1, 64, 64, 8, 0, 4},    // grey guide, colour input
      {33, 9, 64, 64, 8, 0, 4},   // a colour guide the split does not know
      {1, 24, 64, 64, 8, 0, 4},   // colour guide, 16-bit input
      {1, 25, 64, 64, 8, 0, 4},   // colour guide, float input
      {9, 9, 64, 66, 8, 0, 3},    // input of another size
      {1, 9, 64, 62, 8, 0, 3},
      {9, 9, 64, 64, 1, 1, 3},    // float filter: sr = 0 has no window
      {1, 9, 64, 64, 1, 0, 3},    // colour filter: the same
      {9, 9, 64, 64, INT32_MAX, 0, 3},  // radii whose working planes cannot be described
      {9, 9, 64, 64, INT32_MAX, 1, 3},
      {9, 9, 64, 64, INT32_MAX, 2, 3},
      {1, 9, 64, 64, INT32_MAX, 0, 3},
  };
  for (const Status& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gf << "/" << c.inf << " " << c.iw << " r" << c.radius);
    PlaneImage guide(c.gf, c.w, 48), input(c.inf, c.iw, 48), out(9, c.w, 48, 0, 0xEE);
    EXPECT_EQ(kazGuidedFilter(guide.img(), input.img(), out.img(), c.radius, 2, c.mode, 0.01f),
              c.want);
    for (int y = 0; y < 48; ++y) ASSERT_TRUE(out.RowAll(0, y, 0xEE));
  }
  EntryImages e(64, 48);
  EXPECT_EQ(kazGuidedFilter(nullptr, e.input.img(), e.out.img(), 8, 2, 0, 0.01f), 3);
  EXPECT_EQ(kazGuidedFilter(e.guide.img(), e.input.img(), nullptr, 8, 2, 0, 0.01f), 3);
  PlaneImage empty(9, 0, 48);
  EXPECT_EQ(kazGuidedFilter(e.guide.img(), e.input.img(), empty.img(), 8, 2, 0, 0.01f), 0);
  EXPECT_TRUE(e.OutUntouched());
}

TEST(kazGuidedFilter, EveryMissingBlockAnswers5) {
  // Each allocation of the call failing in turn: 5, nothing written, nothing leaked. The colour
  // guide's mode is not looked at.
  struct Case {
    int gf, mode;
  };
  for (const Case& c : {Case{9, 1}, Case{9, 0}, Case{9, 2}, Case{7, 0}}) {
    for (int s : {2, 4, 3}) {
      SCOPED_TRACE(testing::Message() << "format " << c.gf << " mode " << c.mode << " s " << s);
      EntryImages e(96, 64, c.gf);
      int nth = 1;
      for (;; ++nth) {
        kazAllocFailNth(nth);
        const int32_t st = kazGuidedFilter(e.guide.img(), e.input.img(), e.out.img(), 8, s,
                                           c.mode, 0.01f);
        kazAllocFailNth(0);
        if (st == 0) break;
        ASSERT_EQ(st, 5) << "allocation " << nth;
        ASSERT_TRUE(e.OutUntouched()) << "allocation " << nth;
        ASSERT_LT(nth, 40);
      }
      EXPECT_GT(nth, 1);
    }
  }
}

}  // namespace
