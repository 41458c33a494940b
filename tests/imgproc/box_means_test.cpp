// box_means_test.cpp: the mirrored-edge window means: integer kernels exactly against a
// brute-force window sum through the same final formula, float kernels within a stated bound,
// the border mapping on ramps, worked values, refusals, missing memory, strips, and the NEON
// row kernels bit for bit against their references.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/simd.h"
#include "src/imgproc/box_rows.h"
#include "src/imgproc/kaz_box_means.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

using kaztest::PlaneImage;

namespace {

template <typename T>
T* At(PlaneImage& img, int y) {
  return reinterpret_cast<T*>(img.row(0, y));
}

int MirrorY(int y, int h) { return y < 0 ? -y : (y >= h ? 2 * h - 1 - y : y); }
int MirrorX(int x, int w) { return x < 0 ? -x : std::min(x, w - 1); }

// Window sum with the kernel's border rule, in the type the kernel sums in.
template <typename T, typename S>
S WindowSum(PlaneImage& img, int x, int y, int r) {
  const int w = img.img()->width, h = img.img()->height;
  S s = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      s += static_cast<S>(At<T>(img, MirrorY(y + dy, h))[MirrorX(x + dx, w)]);
  return s;
}

template <typename T>
void Fill(PlaneImage& img, uint32_t seed, double lo, double hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  for (int y = 0; y < img.img()->height; ++y)
    for (int x = 0; x < img.img()->width; ++x) At<T>(img, y)[x] = static_cast<T>(d(rng));
}

uint32_t Mean16To32(uint32_t s, int r) {
  const float k = 4194304.0f / static_cast<float>((2 * r + 1) * (2 * r + 1));
  const float v = k * static_cast<float>(s) * 2048.0f + 2097152.0f;
  return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 22);
}

int32_t MeanInt32(uint32_t s, int r) {
  const float inv = 1.0f / static_cast<float>((2 * r + 1) * (2 * r + 1));
  return kaz_fcvtzs_s32(static_cast<float>(static_cast<int32_t>(s)) * inv + 0.5f);
}

struct Shape {
  int w, h, r, pad;
};
// Widths around the 4- and 8-element blocks; r up to W - 1 and H - 1.
const Shape kShapes[] = {{1, 1, 0, 0}, {2, 3, 1, 4},  {5, 4, 3, 0},  {8, 9, 4, 8},
                         {9, 6, 5, 0}, {13, 17, 6, 4}, {33, 20, 9, 12}};

TEST(kazBoxMean16To32, MatchesWindowSumExactly) {
  SCOPED_TRACE(kaztest::Seed());
  for (const Shape& s : kShapes) {
    PlaneImage src(24, s.w, s.h, s.pad), dst(23, s.w, s.h, s.pad, 0xEE);
    Fill<uint16_t>(src, kaztest::Seed() + s.w, 0, 65535);
    ASSERT_EQ(kazBoxMean16To32(src.img(), dst.img(), s.r, 0, s.h), 0);
    PlaneImage strips(23, s.w, s.h, 0, 0xEE);
    const int a = s.h / 2;
    ASSERT_EQ(kazBoxMean16To32(src.img(), strips.img(), s.r, a, s.h), 0);
    ASSERT_EQ(kazBoxMean16To32(src.img(), strips.img(), s.r, 0, a), 0);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        const uint32_t want = Mean16To32(WindowSum<uint16_t, uint32_t>(src, x, y, s.r), s.r);
        ASSERT_EQ(At<uint32_t>(dst, y)[x], want) << s.w << "x" << s.h << " " << x << "," << y;
        ASSERT_EQ(At<uint32_t>(strips, y)[x], want);
      }
  }
}

TEST(kazBoxMeanInt32, MatchesWindowSumExactly) {
  SCOPED_TRACE(kaztest::Seed());
  for (const Shape& s : kShapes) {
    PlaneImage src(21, s.w, s.h, s.pad), dst(21, s.w, s.h, s.pad, 0xEE);
    Fill<int32_t>(src, kaztest::Seed() + s.h, -5e6, 5e6);
    ASSERT_EQ(kazBoxMeanInt32(src.img(), dst.img(), s.r, 0, s.h), 0);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        ASSERT_EQ(At<int32_t>(dst, y)[x],
                  MeanInt32(WindowSum<int32_t, uint32_t>(src, x, y, s.r), s.r))
            << s.w << "x" << s.h << " " << x << "," << y;
  }
}

TEST(kazBoxMeanInt32, RoundsByAddingHalfThenTruncating) {
  // r = 1, one non-zero sample at (1, 1) of a 4 x 4 image: the window of (1, 1) sums to it.
  const struct {
    int32_t s, mean;
  } kCases[] = {{-21, -1}, {-20, -1}, {-27, -2}, {23, 3}, {22, 2}, {27, 3}, {-4, 0}};
  for (const auto& c : kCases) {
    PlaneImage src(21, 4, 4), dst(21, 4, 4);
    At<int32_t>(src, 1)[1] = c.s;
    ASSERT_EQ(kazBoxMeanInt32(src.img(), dst.img(), 1, 0, 4), 0);
    EXPECT_EQ(At<int32_t>(dst, 1)[1], c.mean) << c.s;
  }
}

// Single-precision running sums: each of the (W + 2r + 1) prefix entries carries at most a few
// roundings of magnitude up to (2r + 1) * (W + 2r) * max |v|; the bound below is 64 ulps of that.
double FloatBound(int w, int r, double maxAbs) {
  return 64.0 * (2 * r + 1) * (w + 2 * r) * maxAbs * 6e-8 / ((2 * r + 1) * (2 * r + 1));
}

TEST(kazBoxMeanFloat, CloseToWindowMean) {
  SCOPED_TRACE(kaztest::Seed());
  for (const Shape& s : kShapes) {
    PlaneImage src(25, s.w, s.h, s.pad), dst(25, s.w, s.h, s.pad, 0xEE);
    Fill<float>(src, kaztest::Seed() + 3 * s.w, -100.0, 100.0);
    ASSERT_EQ(kazBoxMeanFloat(src.img(), dst.img(), s.r, 0, s.h), 0);
    const double n = (2.0 * s.r + 1) * (2.0 * s.r + 1);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        ASSERT_NEAR(At<float>(dst, y)[x], (WindowSum<float, double>(src, x, y, s.r) / n),
                    FloatBound(s.w, s.r, 100.0) + 1e-5)
            << x << "," << y;
  }
}

TEST(kazBoxMeanProductFloat, CloseToWindowMeanOfProducts) {
  for (const Shape& s : kShapes) {
    PlaneImage a(24, s.w, s.h, s.pad), b(24, s.w, s.h, 0), dst(25, s.w, s.h, 4, 0xEE);
    Fill<uint16_t>(a, kaztest::Seed() + s.w, 0, 65535);
    Fill<uint16_t>(b, kaztest::Seed() + s.h, 0, 65535);
    ASSERT_EQ(kazBoxMeanProductFloat(a.img(), b.img(), dst.img(), s.r, 0, s.h), 0);
    const double n = (2.0 * s.r + 1) * (2.0 * s.r + 1);
    const int w = s.w, h = s.h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double sum = 0;
        for (int dy = -s.r; dy <= s.r; ++dy)
          for (int dx = -s.r; dx <= s.r; ++dx) {
            const int yy = MirrorY(y + dy, h), xx = MirrorX(x + dx, w);
            sum += double(At<uint16_t>(a, yy)[xx]) * At<uint16_t>(b, yy)[xx];
          }
        const double want = sum / n * 128.0;
        ASSERT_NEAR(At<float>(dst, y)[x], want, FloatBound(w, s.r, 65535.0 * 65535.0) * 128.0)
            << x << "," << y;
      }
  }
}

TEST(kazBoxMeans, MirroredBordersOnRamps) {
  // v = x, r = 1: column 0 averages columns 1, 0, 1; column W - 1 averages W - 2, W - 1, W - 1.
  const int w = 10, h = 6;
  PlaneImage rampX(25, w, h), rampY(25, w, h), outX(25, w, h), outY(25, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      At<float>(rampX, y)[x] = static_cast<float>(x);
      At<float>(rampY, y)[x] = static_cast<float>(y);
    }
  ASSERT_EQ(kazBoxMeanFloat(rampX.img(), outX.img(), 1, 0, h), 0);
  ASSERT_EQ(kazBoxMeanFloat(rampY.img(), outY.img(), 1, 0, h), 0);
  for (int y = 0; y < h; ++y) {
    EXPECT_NEAR(At<float>(outX, y)[0], 2.0 / 3.0, 1e-5);
    EXPECT_NEAR(At<float>(outX, y)[w - 1], (3.0 * w - 4.0) / 3.0, 1e-5);
    EXPECT_NEAR(At<float>(outX, y)[4], 4.0, 1e-5);
  }
  for (int x = 0; x < w; ++x) {
    EXPECT_NEAR(At<float>(outY, 0)[x], 2.0 / 3.0, 1e-5);                // rows 1, 0, 1
    EXPECT_NEAR(At<float>(outY, h - 1)[x], (3.0 * h - 4.0) / 3.0, 1e-5);  // H-2, H-1, H-1
  }
}

TEST(kazBoxMeans, ConstantImages) {
  const int w = 12, h = 9;
  for (int r : {0, 1, 4}) {
    PlaneImage f(25, w, h), fo(25, w, h), u(24, w, h), uo(23, w, h), po(25, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        At<float>(f, y)[x] = 100.0f;
        At<uint16_t>(u, y)[x] = 1000;
      }
    ASSERT_EQ(kazBoxMeanFloat(f.img(), fo.img(), r, 0, h), 0);
    ASSERT_EQ(kazBoxMean16To32(u.img(), uo.img(), r, 0, h), 0);
    ASSERT_EQ(kazBoxMeanProductFloat(u.img(), u.img(), po.img(), r, 0, h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_FLOAT_EQ(At<float>(fo, y)[x], 100.0f) << r;
        ASSERT_EQ(At<uint32_t>(uo, y)[x], 1000u * 2048u) << r;
        ASSERT_FLOAT_EQ(At<float>(po, y)[x], 1000.0f * 1000.0f * 128.0f) << r;
      }
  }
  // Large values lose the last bits in the single-precision formula, as they must:
  // 65535 at r = 5 gives 65535 * 2048 - 8.
  PlaneImage big(24, 12, 12), bo(23, 12, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) At<uint16_t>(big, y)[x] = 65535;
  ASSERT_EQ(kazBoxMean16To32(big.img(), bo.img(), 5, 0, 12), 0);
  EXPECT_EQ(At<uint32_t>(bo, 6)[6], 65535u * 2048u - 8u);
  // The product 65535^2 is above 2^31 and still counts as positive, at the borders too.
  PlaneImage pb(25, 12, 12);
  ASSERT_EQ(kazBoxMeanProductFloat(big.img(), big.img(), pb.img(), 2, 0, 12), 0);
  for (int y : {0, 5, 11})
    for (int x : {0, 5, 11})
      EXPECT_NEAR(At<float>(pb, y)[x], 65535.0 * 65535.0 * 128.0, 65535.0 * 65535.0 * 128e-5);
}

TEST(kazBoxMeans, Refusals) {
  PlaneImage f(25, 8, 8), f2(25, 8, 8), f9(25, 9, 8), u(24, 8, 8), u32(23, 8, 8), small(24, 3, 8);
  PlaneImage u3(23, 3, 8);
  EXPECT_EQ(kazBoxMean16To32(u.img(), f2.img(), 1, 0, 8), 4);  // float destination
  EXPECT_EQ(kazBoxMean16To32(f.img(), u32.img(), 1, 0, 8), 4);
  EXPECT_EQ(kazBoxMeanFloat(f.img(), f9.img(), 1, 0, 8), 4);
  EXPECT_EQ(kazBoxMeanInt32(f.img(), f9.img(), 1, 0, 8), 4);
  EXPECT_EQ(kazBoxMeanProductFloat(u.img(), small.img(), f2.img(), 1, 0, 8), 4);
  EXPECT_EQ(kazBoxMeanProductFloat(u.img(), u.img(), u32.img(), 1, 0, 8), 4);
  EXPECT_EQ(kazBoxMeanFloat(f.img(), f2.img(), 1, 0, 8), 0);  // formats are not looked at
  // Mirrors that would leave the plane: r must stay below the width and the height.
  EXPECT_EQ(kazBoxMean16To32(small.img(), u3.img(), 3, 0, 8), 4);
  EXPECT_EQ(kazBoxMean16To32(small.img(), u3.img(), 2, 0, 8), 0);
  EXPECT_EQ(kazBoxMeanFloat(f.img(), f2.img(), 8, 0, 8), 4);
  EXPECT_EQ(kazBoxMeanFloat(nullptr, f2.img(), 1, 0, 8), 3);
  EXPECT_EQ(kazBoxMeanFloat(f.img(), f2.img(), -1, 0, 8), 3);
  EXPECT_EQ(kazBoxMeanFloat(f.img(), f2.img(), 1, 2, 1), 3);
  EXPECT_EQ(kazBoxMeanFloat(f.img(), f2.img(), 1, 0, 9), 3);
  KAZ_IMAGE narrow = *f2.img();
  narrow.stride[0] = 28;
  EXPECT_EQ(kazBoxMeanFloat(f.img(), &narrow, 1, 0, 8), 3);
  narrow.stride[0] = 34;  // rows are counted in whole elements
  EXPECT_EQ(kazBoxMeanFloat(f.img(), &narrow, 1, 0, 8), 3);

  PlaneImage out(25, 8, 8, 0, 0x5C);
  kazAllocFailNth(1);
  EXPECT_EQ(kazBoxMeanFloat(f.img(), out.img(), 1, 0, 8), 5);
  kazAllocFailNth(1);
  EXPECT_EQ(kazBoxMeanProductFloat(u.img(), u.img(), out.img(), 1, 0, 8), 5);
  kazAllocFailNth(0);
  for (int y = 0; y < 8; ++y) EXPECT_TRUE(out.RowAll(0, y, 0x5C));
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(MirrorRows, SimdMatchesReferenceBitForBit) {
  std::mt19937 rng(kaztest::Seed());
  std::uniform_real_distribution<float> fd(-1000.0f, 1000.0f);
  for (int w : {1, 3, 4, 5, 7, 8, 9, 13, 16, 17, 40}) {
    for (int r : {0, 1, 2}) {
      if (r > w - 1) continue;
      std::vector<uint16_t> a(w + 1), b(w + 1), c(w + 1), d(w + 1);
      std::vector<int32_t> ia(w + 1), ib(w + 1);
      std::vector<float> fa(w + 1), fb(w + 1);
      for (int i = 0; i <= w; ++i) {
        a[i] = static_cast<uint16_t>(rng());
        b[i] = static_cast<uint16_t>(rng());
        c[i] = static_cast<uint16_t>(rng());
        d[i] = static_cast<uint16_t>(rng());
        ia[i] = static_cast<int32_t>(rng());
        ib[i] = static_cast<int32_t>(rng());
        fa[i] = fd(rng);
        fb[i] = fd(rng);
      }
      const size_t n = static_cast<size_t>(w + 2 * r + 101);
      std::vector<uint32_t> u1(n, 0), u2(n, 0), i1(n, 0), i2(n, 0);
      std::vector<float> f1(n, 0.0f), f2(n, 0.0f), p1(n, 0.0f), p2(n, 0.0f);
      for (int pass = 0; pass < 3; ++pass) {
        const bool slide = pass > 0;
        kazMirrorAccumulateU16(u1.data(), a.data() + 1, slide ? b.data() + 1 : nullptr, w, r);
        ref::kazMirrorAccumulateU16(u2.data(), a.data() + 1, slide ? b.data() + 1 : nullptr, w,
                                    r);
        kazMirrorAccumulateI32(i1.data(), ia.data() + 1, slide ? ib.data() + 1 : nullptr, w, r);
        ref::kazMirrorAccumulateI32(i2.data(), ia.data() + 1, slide ? ib.data() + 1 : nullptr, w,
                                    r);
        kazMirrorAccumulateF32(f1.data(), fa.data() + 1, slide ? fb.data() + 1 : nullptr, w, r);
        ref::kazMirrorAccumulateF32(f2.data(), fa.data() + 1, slide ? fb.data() + 1 : nullptr, w,
                                    r);
        kazMirrorAccumulateProduct(p1.data(), a.data() + 1, b.data() + 1,
                                   slide ? c.data() + 1 : nullptr, slide ? d.data() + 1 : nullptr,
                                   w, r);
        ref::kazMirrorAccumulateProduct(p2.data(), a.data() + 1, b.data() + 1,
                                        slide ? c.data() + 1 : nullptr,
                                        slide ? d.data() + 1 : nullptr, w, r);
      }
      ASSERT_EQ(u1, u2) << w << " " << r;
      ASSERT_EQ(i1, i2) << w << " " << r;
      ASSERT_TRUE(SameBits(f1, f2)) << w << " " << r;
      ASSERT_TRUE(SameBits(p1, p2)) << w << " " << r;

      const float inv = 1.0f / static_cast<float>((2 * r + 1) * (2 * r + 1));
      const float k = 4194304.0f / static_cast<float>((2 * r + 1) * (2 * r + 1));
      std::vector<uint32_t> q(n, 0);
      for (int i = 0; i < 2 * r + 1; ++i)
        ref::kazMirrorAccumulateU16(q.data(), a.data() + 1, nullptr, w, r);
      std::vector<float> of1(w), of2(w), op1(w), op2(w);
      std::vector<int32_t> oi1(w), oi2(w);
      std::vector<uint32_t> ou1(w), ou2(w);
      kazMirrorMeanRowF32(f1.data(), of1.data(), w, r, inv);
      ref::kazMirrorMeanRowF32(f1.data(), of2.data(), w, r, inv);
      kazMirrorMeanRowI32(i1.data(), oi1.data(), w, r, inv);
      ref::kazMirrorMeanRowI32(i1.data(), oi2.data(), w, r, inv);
      kazMirrorMeanRow16To32(q.data(), ou1.data(), w, r, k);
      ref::kazMirrorMeanRow16To32(q.data(), ou2.data(), w, r, k);
      kazMirrorMeanRowProduct(p1.data(), op1.data(), w, r, inv);
      ref::kazMirrorMeanRowProduct(p1.data(), op2.data(), w, r, inv);
      ASSERT_TRUE(SameBits(of1, of2));
      ASSERT_EQ(oi1, oi2);
      ASSERT_EQ(ou1, ou2);
      ASSERT_TRUE(SameBits(op1, op2));
    }
  }
}

TEST(kazBoxSumAddRow16, AddsThePaddedRunningSum) {
  // Row 5, 1, 2 with r = 2: padded 2, 1 | 5, 1, 2 | 2, 2 -> running 2, 3, 8, 9, 11, 13, 15.
  const uint16_t row[] = {5, 1, 2};
  std::vector<uint32_t> p(3 + 4 + 101, 0);
  kazBoxSumAddRow16(p.data(), row, 3, 2);
  EXPECT_EQ(std::vector<uint32_t>(p.begin(), p.begin() + 8),
            (std::vector<uint32_t>{0, 2, 3, 8, 9, 11, 13, 15}));
  std::vector<float> f(3 + 4 + 101, 0.0f);
  kazBoxSumAddProductRow(f.data(), row, row, 3, 2);  // squares 4, 1 | 25, 1, 4 | 4, 4
  EXPECT_EQ(std::vector<float>(f.begin(), f.begin() + 8),
            (std::vector<float>{0, 4, 5, 30, 31, 35, 39, 43}));
}

}  // namespace
