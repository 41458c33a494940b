// guidedfilter_pool_test.cpp: the 8-bit and 16-bit guided filters on the task-queue pool: the
// same bytes on the calling thread and on pools of 1, 2, 3 and 5 workers for every mode and
// enlargement route, agreement with a double-precision guided filter on the same reduced planes,
// the modes handed to the single-thread filters, statuses, flat areas without regulariser, and
// every missing block answering 5.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_thread_pool.h"
#include "src/imgproc/guidedfilter_internal.h"
#include "src/imgproc/kaz_guidedfilter.h"
#include "src/imgproc/kaz_resize.h"
#include "src/kaz_resize_bilinear.h"
#include "tests/imgproc/guidedfilter_oracle.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

using gforacle::Plane;
using gforacle::Rule;
using gforacle::Window;
using kaztest::PlaneImage;
using Pool = kazBaseVer_1_1_91_kazThreadPool;

namespace {

constexpr int kWorkers[] = {1, 2, 3, 5};

bool Wide(int f) { return f == 10 || f == 11 || f == 24; }

// A record of format f; the two-plane 16-bit formats get their luma plane only, which is all the
// 16-bit filter reads or writes.
PlaneImage Make(int f, int w, int h, int pad = 0) {
  PlaneImage img(Wide(f) ? 24 : f, w, h, pad);
  img.img()->format = f;
  return img;
}

// A record of format f whose first plane holds a scene: 8-bit samples, or for the 16-bit formats
// the same scene times 256 (so that the float window sums of squares stay exact).
PlaneImage Scene(int f, int w, int h, uint32_t seed, int pad = 0) {
  const bool wide = Wide(f);
  PlaneImage img = Make(f, w, h, pad);
  img.Randomize(seed);  // chroma planes get bytes of their own
  const auto v = gforacle::Scene(w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (wide)
        reinterpret_cast<uint16_t*>(img.row(0, y))[x] = uint16_t(v[size_t(y) * w + x] * 256);
      else
        img.row(0, y)[x] = uint8_t(v[size_t(y) * w + x]);
    }
  return img;
}

template <typename T>
Plane ToPlane(const KAZ_IMAGE* img) {
  Plane out(size_t(img->width) * img->height);
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x)
      out[size_t(y) * img->width + x] =
          reinterpret_cast<const T*>(img->data[0] + size_t(y) * img->stride[0])[x];
  return out;
}

bool SameImage(const PlaneImage& a, const PlaneImage& b) {
  for (int p = 0; p < a.planes(); ++p)
    for (int y = 0; y < a.rows(p); ++y)
      if (!a.RowEquals(p, y, b)) return false;
  return true;
}

// A copy of start (format f, w x h, rows pad bytes longer) that filter(out) then writes into, its
// standard output swallowed.
template <typename Filter>
PlaneImage FilterInto(const PlaneImage& start, int f, int w, int h, int pad, Filter filter) {
  PlaneImage out = Make(f, w, h, pad);
  for (int p = 0; p < out.planes(); ++p)
    for (int y = 0; y < out.rows(p); ++y) memcpy(out.row(p, y), start.row(p, y), out.rowBytes(p));
  testing::internal::CaptureStdout();
  EXPECT_EQ(filter(out.img()), 0);
  testing::internal::GetCapturedStdout();
  return out;
}

// Each allocation of filter(out) failing in turn answers 5 and leaves out as it was (filled with
// 0xEE), until the call needs no more; it needs more than eight.
template <typename Filter>
void EveryMissingBlockAnswers5(PlaneImage& out, Filter filter) {
  int nth = 1;
  for (;; ++nth) {
    kazAllocFailNth(nth);
    testing::internal::CaptureStdout();
    const int32_t st = filter(out.img());
    testing::internal::GetCapturedStdout();
    kazAllocFailNth(0);
    if (st == 0) break;
    ASSERT_EQ(st, 5) << "allocation " << nth;
    for (int y = 0; y < out.rows(0); ++y) ASSERT_TRUE(out.RowAll(0, y, 0xEE)) << "allocation " << nth;
    ASSERT_LT(nth, 60);
  }
  EXPECT_GT(nth, 8);
}

// Runs fn(pool) without a pool and on each worker count; every output must equal the first.
template <typename Fn>
void SameBytesOnEveryPool(Fn fn) {
  const PlaneImage first = fn(nullptr);
  for (int n : kWorkers) {
    Pool pool(n, KAZ_WAIT_CONDITION, "kazGuidedTest", 0);
    EXPECT_TRUE(SameImage(fn(&pool), first)) << n << " workers";
    EXPECT_EQ(pool.allowFlag.load(), 0);
  }
}

// The fixed-point definition shared by both pool forms: (2R + 1)^2 windows with R = (r / s) / 2,
// rows mirrored above and repeating the last row below, columns mirrored on the left and
// repeating the last on the right; coefficients averaged (8-bit: replicated edges; 16-bit: the
// same mirrors) unless self-guided; exact bilinear enlargement to W x H.
// Largest step between neighbouring samples of a plane.
double MaxStep(const Plane& p, int w, int h) {
  double m = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x + 1 < w) m = std::max(m, std::abs(p[y * w + x + 1] - p[y * w + x]));
      if (y + 1 < h) m = std::max(m, std::abs(p[(y + 1) * w + x] - p[y * w + x]));
    }
  return m;
}

// steps, when given, receives the largest neighbour steps of the averaged slope and offset.
void PoolOracle(const Plane& G, const Plane& Q, int w, int h, int W, int H, int rs, double e,
                bool self, Rule meanRule, Plane* A, Plane* B, double steps[2] = nullptr) {
  const int R = rs / 2;
  const Window stats{-R, R, Rule::kMirrorRepeatEnd, Rule::kMirrorReplicate};
  const Window mean{-R, R, meanRule == Rule::kReplicate ? Rule::kReplicate : Rule::kMirrorRepeatEnd,
                    meanRule};
  Plane a, b;
  gforacle::GreyCoeffs(G, self ? G : Q, w, h, stats, e, &a, &b);
  if (!self) {
    a = gforacle::BoxMean(a, w, h, mean);
    b = gforacle::BoxMean(b, w, h, mean);
  }
  if (steps) {
    steps[0] = MaxStep(a, w, h);
    steps[1] = MaxStep(b, w, h);
  }
  *A = gforacle::Enlarge(a, w, h, W, H);
  *B = gforacle::Enlarge(b, w, h, W, H);
}

struct Diff {
  int max = 0;
  double mean = 0;
};

template <typename T>
Diff Compare(const KAZ_IMAGE* out, const Plane& guide, const Plane& A, const Plane& B, int maxV) {
  Diff d;
  const int W = out->width, H = out->height;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = size_t(y) * W + x;
      const int want = gforacle::Round(A[i] * guide[i] + B[i], maxV);
      const T got = reinterpret_cast<const T*>(out->data[0] + size_t(y) * out->stride[0])[x];
      const int e = std::abs(int(got) - want);
      d.max = std::max(d.max, e);
      d.mean += e;
    }
  d.mean /= double(W) * H;
  return d;
}

// The truncating bilinear module that the 8-bit pool form reduces with.
Plane ReduceBilinear(const KAZ_IMAGE* img, int w, int h) {
  PlaneImage out(9, w, h);
  KAZ_IMAGE view = *img;
  view.format = 9;
  EXPECT_EQ(kazResizeBilinear(&view, out.img(), 2), 0);
  return ToPlane<uint8_t>(out.img());
}

struct Case8 {
  int w, h, r, s, mode, format;
  const char* what;
};

TEST(kazGuidedFilterPool, SameBytesOnEveryPoolAndTheDoubleGuidedFilter) {
  // Bound of the fixed-point arithmetic as for the single-thread fixed-point filter: 3 levels at
  // most, the offset's whole-level roundings about half a level on average.
  SCOPED_TRACE(kaztest::Seed());
  const Case8 cases[] = {
      {128, 96, 16, 4, 0, 9, "4x route"},
      {96, 80, 8, 2, 0, 9, "2x route"},
      {97, 81, 6, 2, 0, 9, "general route, odd width"},
      {72, 64, 5, 1, 0, 9, "s = 1: general route copying its planes"},
      {128, 96, 16, 4, 2, 9, "self-guided, 4x route"},
      {96, 80, 8, 2, 3, 9, "input given reduced"},
      {88, 64, 30, 4, 2, 9, "self-guided, window wider than the reduced image"},
      {128, 96, 3, 4, 0, 9, "r < s: a 1 x 1 box"},
      {128, 96, 16, 4, 0, 18, "NV21: only the luma changes"},
  };
  for (const Case8& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.r << " s" << c.s << " mode "
                                    << c.mode << ": " << c.what);
    const int w = c.w / c.s, h = c.h / c.s;
    const PlaneImage guide = Scene(c.format, c.w, c.h, kaztest::Seed() + 1, 2);
    const PlaneImage input = c.mode == 3 ? Scene(9, w, h, kaztest::Seed() + 2, 1)
                                         : Scene(c.format, c.w, c.h, kaztest::Seed() + 2, 1);
    const PlaneImage start = Scene(c.format, c.w, c.h, kaztest::Seed() + 3, 3);
    const auto run = [&](Pool* pool) {
      return FilterInto(start, c.format, c.w, c.h, 3, [&](KAZ_IMAGE* out) {
        return kazGuidedFilterPool(pool, guide.img(), input.img(), out, c.r, c.s, c.mode, nullptr,
                                   0.01f);
      });
    };
    SameBytesOnEveryPool(run);
    const PlaneImage out = run(nullptr);
    for (int p = 1; p < out.planes(); ++p)
      for (int y = 0; y < out.rows(p); ++y) ASSERT_TRUE(out.RowEquals(p, y, start));
    const Plane G = ReduceBilinear(guide.img(), w, h);
    const Plane Q = c.mode == 3 ? ToPlane<uint8_t>(input.img()) : ReduceBilinear(input.img(), w, h);
    Plane A, B;
    PoolOracle(G, Q, w, h, c.w, c.h, c.r / c.s, 0.01 * 65025.0f, c.mode == 2, Rule::kReplicate, &A,
               &B);
    const Diff d = Compare<uint8_t>(out.img(), ToPlane<uint8_t>(guide.img()), A, B, 255);
    EXPECT_LE(d.max, 3);
    EXPECT_LT(d.mean, 0.75);
  }
}

TEST(kazGuidedFilterPool, ModesHandedOnStatusesAndFlatAreas) {
  const int W = 96, H = 80;
  const PlaneImage guide = Scene(9, W, H, 1), input = Scene(9, W, H, 2);
  Pool pool(3, KAZ_WAIT_CONDITION, "kazGuidedTest", 0);
  // Mode 1 is the float filter, with or without a pool; colour guides go to the colour filter.
  PlaneImage a(9, W, H), b(9, W, H);
  ASSERT_EQ(kazGuidedFilter(guide.img(), input.img(), a.img(), 8, 2, 1, 0.01f), 0);
  for (Pool* p : {&pool, static_cast<Pool*>(nullptr)}) {
    ASSERT_EQ(kazGuidedFilterPool(p, guide.img(), input.img(), b.img(), 8, 2, 1, nullptr, 0.01f), 0);
    EXPECT_TRUE(SameImage(a, b));
  }
  const PlaneImage rgba = Scene(7, W, H, 4);
  ASSERT_EQ(kazGuidedFilter(rgba.img(), input.img(), a.img(), 8, 2, 0, 0.01f), 0);
  ASSERT_EQ(kazGuidedFilterPool(&pool, rgba.img(), input.img(), b.img(), 8, 2, 0, nullptr, 0.01f),
            0);
  EXPECT_TRUE(SameImage(a, b));

  // Without a pool the line is printed and the calling thread does the work.
  testing::internal::CaptureStdout();
  ASSERT_EQ(kazGuidedFilterPool(nullptr, guide.img(), input.img(), a.img(), 8, 2, 0, nullptr, 0.01f),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "threadPool is NNull \n");
  ASSERT_EQ(kazGuidedFilterPool(&pool, guide.img(), input.img(), b.img(), 8, 2, 0, nullptr, 0.01f),
            0);
  EXPECT_TRUE(SameImage(a, b));

  struct Status {
    int mode, iw, ih, ow, want;
  };
  const Status cases[] = {
      {4, W, H, W, 3},  {-1, W, H, W, 3},          // no such mode
      {3, W / 2 + 1, H / 2, W, 3},                  // mode 3: the input is not the reduced guide
      {0, W + 2, H, W, 3},  {0, W, H, W - 2, 3},    // input or output of another size
  };
  for (const Status& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.iw << "x" << c.ih);
    const PlaneImage in = Scene(9, c.iw, c.ih, 5);
    PlaneImage out(9, c.ow, H, 0, 0xEE);
    EXPECT_EQ(kazGuidedFilterPool(&pool, guide.img(), in.img(), out.img(), 8, 2, c.mode, nullptr,
                                  0.01f),
              c.want);
    for (int y = 0; y < H; ++y) ASSERT_TRUE(out.RowAll(0, y, 0xEE));
  }
  // Radii whose working images cannot be described are refused, in every variant.
  for (int mode : {0, 2, 3}) {
    const PlaneImage in = mode == 3 ? Scene(9, W / 2, H / 2, 5) : Scene(9, W, H, 5);
    PlaneImage out(9, W, H, 0, 0xEE);
    EXPECT_EQ(kazGuidedFilterPool(&pool, guide.img(), in.img(), out.img(), INT32_MAX, 2, mode,
                                  nullptr, 0.01f),
              3)
        << mode;
  }
  // Reductions too strong for the image copy the input.
  PlaneImage copy(9, W, H, 0, 0xEE);
  ASSERT_EQ(kazGuidedFilterPool(&pool, guide.img(), input.img(), copy.img(), 8, 11, 0, nullptr,
                                0.01f),
            0);
  EXPECT_TRUE(SameImage(copy, input));

  // eps = 0 over a flat area: var = cov = 0, slope and offset come out 0 and so does the output
  // (columns in groups of four take the reciprocal estimate, the others divide: both give 0).
  // With a 1 x 1 box (r < s) the means are exact; wider boxes take floor(2^22 / n), which can
  // leave var' at -1 instead, and then the window keeps its mean.
  const PlaneImage flat(9, 88, 64, 0, 120);
  PlaneImage zero(9, 88, 64, 0, 0xEE);
  for (int mode : {0, 2}) {
    ASSERT_EQ(kazGuidedFilterPool(&pool, flat.img(), flat.img(), zero.img(), 3, 4, mode, nullptr,
                                  0.0f),
              0);
    for (int y = 0; y < 64; ++y) ASSERT_TRUE(zero.RowAll(0, y, 0)) << mode;
  }
}

TEST(kazGuidedFilterPool, EveryMissingBlockAnswers5) {
  // On the calling thread so that the allocations come in one order; the pool's own records and
  // every working image count.
  for (const Case8& c : {Case8{128, 96, 16, 4, 0, 9, "4x"}, Case8{96, 80, 8, 2, 2, 9, "2x"},
                         Case8{97, 81, 6, 2, 0, 9, "general"}}) {
    SCOPED_TRACE(c.what);
    const PlaneImage guide = Scene(9, c.w, c.h, 1), input = Scene(9, c.w, c.h, 2);
    PlaneImage out(9, c.w, c.h, 0, 0xEE);
    EveryMissingBlockAnswers5(out, [&](KAZ_IMAGE* o) {
      return kazGuidedFilterPool(nullptr, guide.img(), input.img(), o, c.r, c.s, c.mode, nullptr,
                                 0.01f);
    });
  }
}

// ---- 16-bit

Plane Reduce16(const KAZ_IMAGE* img, int w, int h) {
  PlaneImage out(24, w, h);
  KAZ_IMAGE view = *img;
  view.format = 24;
  EXPECT_EQ(kazResize(&view, out.img(), 2, 1), 0);
  return ToPlane<uint16_t>(out.img());
}

TEST(kazGuidedFilter16Pool, SameBytesOnEveryPoolAndTheDoubleGuidedFilter) {
  // Error budget in 16-bit units, for samples up to I = 65280 (multiples of 256, so the float
  // window sums are exact): the mean products are rounded to single precision, 2^-23 I^2 = 508
  // sample^2, and the means to 1/2048, which moves I^2 by 2 I / 4096 = 32; var and cov carry
  // about 540, so a slope of at most 2 moves by 3 x 540 / (var + e) <= 2.5e-4 with the
  // regulariser e = 100 x 65025 used here (a regulariser scaled for 8-bit samples is drowned by
  // that rounding wherever a 16-bit window is flat), 16 units times I. The slope is rounded to
  // Q11 three times (coefficients, their mean, the enlargement), 3 x I / 4096 = 48; the offset's
  // roundings and the final one add 2: 66. The enlargement's weights are truncated to 1/256, which
  // moves a sample by up to 1/256 of the step to its neighbour in each of two passes: 2 (steps of
  // a times I, plus steps of b) / 256 more. On average about a quarter of the 66.
  SCOPED_TRACE(kaztest::Seed());
  struct Case {
    int w, h, r, s, mode, format, ow, oh;
    const char* what;
  };
  const Case cases[] = {
      {128, 72, 16, 4, 0, 24, 128, 72, "4x route"},
      {128, 72, 16, 2, 0, 24, 128, 72, "s = 2: general route"},
      {130, 72, 16, 4, 0, 24, 130, 72, "general route over the whole guide"},
      {128, 72, 16, 4, 0, 10, 128, 72, "two-plane 16-bit format"},
      {32, 32, 16, 4, 3, 24, 128, 128, "mode 3, 4x route"},
      {33, 24, 8, 3, 3, 24, 99, 72, "mode 3, general route"},
      {128, 72, 3, 4, 0, 24, 128, 72, "r < s: a 1 x 1 box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.r << " s" << c.s << " mode "
                                    << c.mode << ": " << c.what);
    const PlaneImage guide = Scene(c.format, c.w, c.h, kaztest::Seed() + 1, 4);
    const PlaneImage input = Scene(c.format, c.w, c.h, kaztest::Seed() + 2, 2);
    const PlaneImage start = Scene(c.format, c.ow, c.oh, kaztest::Seed() + 3, 6);
    const auto run = [&](Pool* pool) {
      return FilterInto(start, c.format, c.ow, c.oh, 6, [&](KAZ_IMAGE* out) {
        return kazGuidedFilter16Pool(pool, guide.img(), input.img(), out, c.r, c.s, c.mode,
                                     nullptr, 100.0f);
      });
    };
    SameBytesOnEveryPool(run);
    const PlaneImage out = run(nullptr);
    for (int p = 1; p < out.planes(); ++p)
      for (int y = 0; y < out.rows(p); ++y) ASSERT_TRUE(out.RowEquals(p, y, start));
    const int w = c.mode == 3 ? c.w : c.w / c.s, h = c.mode == 3 ? c.h : c.h / c.s;
    const Plane G = c.mode == 3 ? ToPlane<uint16_t>(guide.img()) : Reduce16(guide.img(), w, h);
    const Plane Q = c.mode == 3 ? ToPlane<uint16_t>(input.img()) : Reduce16(input.img(), w, h);
    // Mode 3 applies to the guide enlarged by the library's bilinear resize.
    Plane I = ToPlane<uint16_t>(guide.img());
    if (c.mode == 3) {
      PlaneImage up(24, c.ow, c.oh);
      KAZ_IMAGE view = *guide.img();
      view.format = 24;
      ASSERT_EQ(kazResize(&view, up.img(), 2, 1), 0);
      I = ToPlane<uint16_t>(up.img());
    }
    Plane A, B;
    double steps[2];
    PoolOracle(G, Q, w, h, c.ow, c.oh, c.r / c.s, 100.0f * 65025.0f, false, Rule::kMirrorReplicate,
               &A, &B, steps);
    const double bound = 66 + 2 * (steps[0] * 65280 + steps[1]) / 256;
    const Diff d = Compare<uint16_t>(out.img(), I, A, B, 65535);
    EXPECT_LE(d.max, bound);
    EXPECT_LT(d.mean, 66 / 4);
  }
}

TEST(kazGuidedFilter16Pool, ModesStatusesAndFlatAreas) {
  Pool pool(2, KAZ_WAIT_CONDITION, "kazGuidedTest", 0);
  const PlaneImage guide = Scene(24, 64, 48, 1), input = Scene(24, 64, 48, 2);
  struct Case {
    int gf, inf, mode, oh, want;
    bool written;
  };
  const Case cases[] = {
      {24, 24, 1, 48, 0, false}, {24, 24, 2, 48, 0, false},   // no such mode: nothing happens
      {9, 24, 0, 48, 4, false},  {18, 24, 0, 48, 4, false},   // not a 16-bit guide
      {24, 9, 0, 48, 4, false},                               // not a 16-bit input
      {24, 24, 0, 46, 3, false},                              // an output of another size
      {24, 24, 0, 48, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gf << "/" << c.inf << " mode " << c.mode);
    PlaneImage g(c.gf, 64, 48), in(c.inf, 64, 48);
    PlaneImage out(24, 64, c.oh, 0, 0xEE);
    EXPECT_EQ(kazGuidedFilter16Pool(&pool, c.gf == 24 ? guide.img() : g.img(),
                                    c.inf == 24 ? input.img() : in.img(), out.img(), 8, 4, c.mode,
                                    nullptr, 0.01f),
              c.want);
    bool untouched = true;
    for (int y = 0; y < c.oh; ++y) untouched &= out.RowAll(0, y, 0xEE);
    EXPECT_EQ(untouched, !c.written);
  }
  PlaneImage huge(24, 64, 48, 0, 0xEE);
  EXPECT_EQ(kazGuidedFilter16Pool(&pool, guide.img(), input.img(), huge.img(), INT32_MAX, 4, 0,
                                  nullptr, 0.01f),
            3);
  // Mode 3: the output height must be the guide's times s.
  const PlaneImage small = Scene(24, 32, 32, 3), smallIn = Scene(24, 32, 32, 4);
  PlaneImage tall(24, 128, 127, 0, 0xEE);
  EXPECT_EQ(kazGuidedFilter16Pool(&pool, small.img(), smallIn.img(), tall.img(), 16, 4, 3, nullptr,
                                  0.01f),
            3);
  for (int y = 0; y < 127; ++y) ASSERT_TRUE(tall.RowAll(0, y, 0xEE));
  // eps = 0 over a flat area: the quotient is not a number, slope and offset 0, the output 0.
  const PlaneImage flat(24, 64, 48, 0, 0x40);
  PlaneImage zero(24, 64, 48, 0, 0xEE);
  ASSERT_EQ(kazGuidedFilter16Pool(&pool, flat.img(), flat.img(), zero.img(), 8, 4, 0, nullptr, 0.0f),
            0);
  for (int y = 0; y < 48; ++y) ASSERT_TRUE(zero.RowAll(0, y, 0));
}

TEST(kazGuidedFilter16Pool, EveryMissingBlockAnswers5) {
  for (int s : {4, 2}) {
    SCOPED_TRACE(s);
    const PlaneImage guide = Scene(24, 64, 48, 1), input = Scene(24, 64, 48, 2);
    PlaneImage out(24, 64, 48, 0, 0xEE);
    EveryMissingBlockAnswers5(out, [&](KAZ_IMAGE* o) {
      return kazGuidedFilter16Pool(nullptr, guide.img(), input.img(), o, 8, s, 0, nullptr, 0.01f);
    });
  }
}

}  // namespace
