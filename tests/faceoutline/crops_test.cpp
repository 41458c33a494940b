// crops_test.cpp: the part-region crops and transforms: border codes, the similarity fit, the
// eye-line angle, the rotation about a centre, the similarity crop (BGR in double precision, luma
// in Q14 groups of eight and an exact tail), the square eyebrow crop, the Q14 and Q11 plane
// rotations, the quarter turns, the Q14 group kernel against its scalar form, and the forms that
// the capture path leaves unused.
#include <gtest/gtest.h>
#include <math.h>

#include <array>
#include <vector>

#include "faceoutline/crops.h"
#include "tests/faceoutline/face_images.h"
#include "tests/util/test_data.h"

using faceimg::Image;

namespace {

struct Plane {
  std::vector<uint8_t> px;
  OutlinePlane p{};
  Plane(int w, int h, uint8_t fill = 0) : px(size_t(w) * h, fill), p{w, h, px.data()} {}
  uint8_t at(int x, int y) const { return px[size_t(y) * p.width + x]; }
};

uint8_t Mix(int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) % 251); }

int Reflect101(int p, int n) {
  while (p < 0 || p >= n) p = p < 0 ? -p : 2 * n - 2 - p;
  return p;
}

}  // namespace

TEST(Crops, BorderCodes) {
  const struct {
    int p, n, code, want, result;
  } cases[] = {
      {-1, 10, 4, 1, 0}, {10, 10, 4, 8, 0}, {-1, 10, 2, 0, 0}, {10, 10, 2, 9, 0},
      {-1, 10, 3, 9, 0}, {23, 10, 3, 3, 0}, {-3, 10, 0, -1, 0}, {5, 1, 4, 0, 0},
      {5, 10, 4, 5, 0},  {-25, 10, 4, 7, 0}, {-12, 10, 2, 8, 0}, {-3, 10, 1, 0, 0},
      {12, 10, 1, 9, 0}, {12, 10, 5, 12, 1}, {-30, 10, 3, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t out = 99;
    EXPECT_EQ(kazfoBorderIndex(c.p, c.n, c.code, &out), c.result) << c.p << " " << c.n << " " << c.code;
    EXPECT_EQ(out, c.want) << c.p << " " << c.n << " " << c.code;
  }
}

TEST(Crops, SimilarityFit) {
  const float a[8] = {10, 20, 40, 25, 35, 60, 5, 50};
  float t[4];
  kazfoFitSimilarity(a, a, 4, t);
  EXPECT_NEAR(t[0], 1.0f, 1e-6f);
  EXPECT_NEAR(t[1], 0.0f, 1e-6f);
  EXPECT_NEAR(t[2], 0.0f, 1e-4f);
  EXPECT_NEAR(t[3], 0.0f, 1e-4f);
  // B = T(A) for T = (0.8, 0.6, 3, -7): the fit of A onto B recovers it.
  float b[8];
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = 0.8f * a[2 * i] - 0.6f * a[2 * i + 1] + 3;
    b[2 * i + 1] = 0.6f * a[2 * i] + 0.8f * a[2 * i + 1] - 7;
  }
  kazfoFitSimilarity(b, a, 4, t);
  EXPECT_NEAR(t[0], 0.8f, 1e-5f);
  EXPECT_NEAR(t[1], 0.6f, 1e-5f);
  EXPECT_NEAR(t[2], 3.0f, 1e-3f);
  EXPECT_NEAR(t[3], -7.0f, 1e-3f);
  const float same[8] = {4, 4, 4, 4, 4, 4, 4, 4};
  kazfoFitSimilarity(a, same, 4, t);
  EXPECT_EQ(std::vector<float>(t, t + 4), std::vector<float>({0, 0, 0, 0}));
}

TEST(Crops, PointSetAngleAndRotationAboutCentre) {
  std::vector<float> pts(2 * 103, 0.0f);
  // Second group 10 to the right of and 10 below the first: 45 degrees (y down).
  auto place = [&](int lo, int hi, float x, float y) {
    for (int i = lo; i <= hi; ++i) pts[2 * i] = x, pts[2 * i + 1] = y;
  };
  const struct {
    int n, f0, f1, s0, s1;
  } groups[] = {{5, 0, 0, 1, 1}, {26, 8, 11, 12, 15}, {29, 13, 16, 17, 20},
                {41, 17, 20, 21, 24}, {95, 39, 50, 51, 62}, {103, 39, 50, 51, 62}};
  for (const auto& g : groups) {
    std::fill(pts.begin(), pts.end(), 0.0f);
    place(g.f0, g.f1, 20, 30);
    place(g.s0, g.s1, 30, 40);
    float angle = 9;
    EXPECT_EQ(kazfoPointSetAngle(pts.data(), g.n, &angle), 0) << g.n;
    EXPECT_NEAR(angle, atan2f(1, 1), 1e-6f) << g.n;
  }
  float angle = 9;
  EXPECT_EQ(kazfoPointSetAngle(pts.data(), 40, &angle), 0);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(kazfoPointSetAngle(nullptr, 41, &angle), -1);
  EXPECT_EQ(kazfoPointSetAngle(pts.data(), 41, nullptr), -2);

  float m[6];
  ASSERT_EQ(kazfoRotationAboutCentre(200, 100, m, 0.0f), 0);
  EXPECT_EQ(std::vector<float>(m, m + 6), std::vector<float>({1, 0, 0, 0, 1, 0}));
  ASSERT_EQ(kazfoRotationAboutCentre(200, 100, m, 0.5f), 0);
  EXPECT_NEAR(m[0] * 100 + m[1] * 50 + m[2], 100.0f, 1e-4f);  // the centre stays
  EXPECT_NEAR(m[3] * 100 + m[4] * 50 + m[5], 50.0f, 1e-4f);
  EXPECT_EQ(kazfoRotationAboutCentre(200, 100, nullptr, 0.5f), -1);
}

// The similarity crop: the fit is written first; a degenerate fit leaves the crop untouched; the
// BGR path blends in double precision with code-4 reflections outside; the luma path steps in Q14
// (groups of eight, then the exact tail) and equals an independent Q14 model.
TEST(Crops, CropBySimilarity) {
  Image bgr, nv21;
  faceimg::MakeBgr(&bgr, 90, 70, 3 * 90 + 2, Mix, [](int x, int) { return uint8_t(3 * x); },
                   [](int, int y) { return uint8_t(2 * y); });
  faceimg::MakeNv(&nv21, KAZ_FMT_NV21, 90, 70, 92, 90, Mix, Mix, Mix);
  // Crop = 1.25 R(0.3) image + (-10, 6): the crop reaches past the image's left and top edges.
  const float c = 1.25f * cosf(0.3f), s = 1.25f * sinf(0.3f);
  const float img[8] = {10, 10, 80, 12, 75, 60, 12, 55};
  float crop[8];
  for (int i = 0; i < 4; ++i) {
    crop[2 * i] = c * img[2 * i] - s * img[2 * i + 1] - 10;
    crop[2 * i + 1] = s * img[2 * i] + c * img[2 * i + 1] + 6;
  }
  Plane a(37, 29, 7), b(37, 29, 7);
  float t[4];
  ASSERT_EQ(kazfoCropBySimilarity(&a.p, bgr.get(), img, crop, 4, t), 0);
  const double D = double(t[0]) * t[0] + double(t[1]) * t[1];
  for (int i = 0; i < 29; ++i)
    for (int j = 0; j < 37; ++j) {
      const double X = (t[0] * (j - t[2]) + t[1] * (i - t[3])) / D;
      const double Y = (t[0] * (i - t[3]) - t[1] * (j - t[2])) / D;
      const int x0 = int(trunc(X)), y0 = int(trunc(Y));
      const double fx = X - x0, fy = Y - y0;
      int c0 = x0, c1 = x0 + 1, r0 = y0, r1 = y0 + 1;
      if (!(X >= 0 && X < 89 && Y >= 0 && Y < 69)) {
        c0 = Reflect101(x0, 90), c1 = Reflect101(int(trunc(X + 1)), 90);
        r0 = Reflect101(y0, 70), r1 = Reflect101(int(trunc(Y + 1)), 70);
      }
      double v[3];
      for (int k = 0; k < 3; ++k) {
        auto p = [&](int x, int y) { return double(faceimg::Pixel(bgr.img, x, y)[k]); };
        v[k] = (1 - fy) * ((1 - fx) * p(c0, r0) + fx * p(c1, r0)) + fy * ((1 - fx) * p(c0, r1) + fx * p(c1, r1));
      }
      const double g = std::min(255.0, std::max(0.0, trunc(0.114 * v[0] + 0.587 * v[1] + 0.299 * v[2])));
      ASSERT_EQ(a.at(j, i), int(g)) << j << " " << i;
    }

  ASSERT_EQ(kazfoCropBySimilarity(&b.p, nv21.get(), img, crop, 4, t), 0);
  const int32_t sx = int32_t(lround(t[0] / D * 16384)), sy = int32_t(lround(-t[1] / D * 16384));
  for (int i = 0; i < 29; ++i) {
    const int32_t x = int32_t((t[0] * (0 - t[2]) + t[1] * (i - t[3])) / D * 16384);
    const int32_t y = int32_t((t[0] * (i - t[3]) - t[1] * (0 - t[2])) / D * 16384);
    for (int j = 0; j < 37; ++j) {
      const int32_t X = x + j * sx, Y = y + j * sy;
      int want;
      auto p = [&](int xx, int yy) { return int(nv21.img.data[0][yy * 92 + xx]); };
      if (j < 32) {
        // Groups: reflect beyond the far edge, then the near one, clamp to 0..n-2; rounded Q14
        // multiplies of pixel x 128, then >> 5.
        auto idx = [](int32_t q, int n) {
          int i0 = q >> 14;
          if (i0 > n - 1) i0 = 2 * (n - 1) - i0;
          if (i0 < 0) i0 = -i0 - 1;
          return std::min(std::max(i0, 0), n - 2);
        };
        auto mul = [](int a0, int b0) { return (a0 * b0 + 16384) >> 15; };
        const int cx = idx(X, 90), cy = idx(Y, 70), fx = X & 0x3FFF, fy = Y & 0x3FFF;
        const int h0 = mul(p(cx, cy) * 128, 16384 - fx) + mul(p(cx + 1, cy) * 128, fx);
        const int h1 = mul(p(cx, cy + 1) * 128, 16384 - fx) + mul(p(cx + 1, cy + 1) * 128, fx);
        want = std::min(255, (mul(h0, 16384 - fy) + mul(h1, fy)) >> 5);
      } else {
        const int cx = Reflect101(X >> 14, 89), cy = Reflect101(Y >> 14, 69);
        const int64_t fx = X & 0x3FFF, fy = Y & 0x3FFF;
        want = int((((16384 - fx) * p(cx, cy) + fx * p(cx + 1, cy)) * (16384 - fy) +
                    ((16384 - fx) * p(cx, cy + 1) + fx * p(cx + 1, cy + 1)) * fy) >> 28);
      }
      ASSERT_EQ(b.at(j, i), want) << j << " " << i;
    }
  }

  Plane untouched(37, 29, 7);
  const float same[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_EQ(kazfoCropBySimilarity(&untouched.p, bgr.get(), same, crop, 4, t), 3);
  EXPECT_TRUE(std::all_of(untouched.px.begin(), untouched.px.end(), [](uint8_t v) { return v == 7; }));
  bgr.img.format = KAZ_FMT_RGBA;
  EXPECT_EQ(kazfoCropBySimilarity(&untouched.p, bgr.get(), img, crop, 4, t), 3);
  EXPECT_NEAR(t[0], c, 1e-5f);  // the fit came first
}

// The square eyebrow crop: a 50 x 20 box at (100, 100) gives the box (75, 60, 100, 100) and scale
// 2 for a 200 x 200 crop, the points moved into it; side 0 mirrors the side-1 crop within its
// covered columns; the last covered row and column stay 0; other formats answer 3 after the update.
TEST(Crops, EyebrowSquare) {
  Image src;
  faceimg::MakeBgr(&src, 260, 220, 3 * 260, Mix, [](int x, int) { return uint8_t(x); },
                   [](int, int y) { return uint8_t(y); });
  const int32_t origin[2] = {100, 100}, size[2] = {50, 20};
  Plane l(200, 200, 9), r(200, 200, 9);
  std::vector<float> ptsL(82), ptsR(82);
  for (int k = 0; k < 82; ++k) ptsL[k] = ptsR[k] = 100.0f + k;
  int32_t box[4];
  float scale = 0;
  ASSERT_EQ(kazfoCropEyebrowSquare(&l.p, src.get(), origin, size, ptsL.data(), box, &scale, 1), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), std::vector<int32_t>({75, 60, 100, 100}));
  EXPECT_EQ(scale, 2.0f);
  EXPECT_EQ(ptsL[0], 50.0f);   // (100 - 75) x 2
  EXPECT_EQ(ptsL[1], 82.0f);   // (101 - 60) x 2
  ASSERT_EQ(kazfoCropEyebrowSquare(&r.p, src.get(), origin, size, ptsR.data(), box, &scale, 0), 0);
  EXPECT_EQ(ptsL, ptsR);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(r.at(x, y), l.at(199 - x, y)) << x << " " << y;
  for (int k = 0; k < 200; ++k) {
    EXPECT_EQ(l.at(199, k), 0);
    EXPECT_EQ(l.at(k, 199), 0);
  }
  // Pixel (x, y) is the 3 x 3 mean at source (75 + x / 2, 60 + y / 2) (Q16 steps of a half).
  auto grey = [&](int x, int y) {
    const auto p = faceimg::Pixel(src.img, x, y);
    return (117 * p[0] + 601 * p[1] + 306 * p[2]) >> 10;
  };
  for (int y = 0; y < 199; y += 5)
    for (int x = 0; x < 199; x += 3) {
      const int sx = ((75 << 16) + 0x8000 + x * 32768) >> 16, sy = ((60 << 16) + 0x8000 + y * 32768) >> 16;
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += grey(sx + dx, sy + dy);
      ASSERT_EQ(l.at(x, y), sum / 9) << x << " " << y;
    }
  src.img.format = KAZ_FMT_RGBA;
  Plane other(200, 200, 9);
  EXPECT_EQ(kazfoCropEyebrowSquare(&other.p, src.get(), origin, size, nullptr, box, &scale, 1), 3);
  EXPECT_TRUE(std::all_of(other.px.begin(), other.px.end(), [](uint8_t v) { return v == 0; }));
  // A degenerate side changes nothing.
  const int32_t tiny[2] = {0, 0};
  Plane kept(200, 200, 9);
  EXPECT_EQ(kazfoCropEyebrowSquare(&kept.p, src.get(), origin, tiny, nullptr, box, &scale, 1), 0);
  EXPECT_EQ(kept.at(5, 5), 9);
}

TEST(Crops, PlaneRotations) {
  Plane src(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) src.px[y * 64 + x] = Mix(x, y);
  // Angle 0 without a shift copies the plane, except that the groups of eight clamp their taps
  // to 0 .. n - 2, so the last row (and the last column, here in a group) read row (column) n - 2.
  Plane same(64, 48);
  ASSERT_EQ(kazfoRotatePlaneQ14(&same.p, &src.p, 0, 0, 1, 0.0f), 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(same.at(x, y), src.at(std::min(x, 62), std::min(y, 46))) << x << " " << y;
  // With a width of 61 the last five columns take the exact tail, which reflects instead.
  Plane odd(61, 48), oddOut(61, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 61; ++x) odd.px[y * 61 + x] = Mix(x, y);
  ASSERT_EQ(kazfoRotatePlaneQ14(&oddOut.p, &odd.p, 0, 0, 1, 0.0f), 0);
  for (int y = 0; y < 48; ++y) EXPECT_EQ(oddOut.at(60, y), odd.at(60, y)) << y;
  // A shift by (dx, dy) at angle 0: pixel (j, i) from (j - dx, i - dy). Every column of a 64-wide
  // plane is in a group of eight, whose taps reflect with the edge repeated and then clamp to
  // 0 .. n - 2 (so the last column itself reads as column n - 2).
  auto tap = [](int p, int n) {
    if (p > n - 1) p = 2 * (n - 1) - p;
    if (p < 0) p = -p - 1;
    return std::min(std::max(p, 0), n - 2);
  };
  ASSERT_EQ(kazfoRotatePlaneQ14(&same.p, &src.p, 3, -2, 0, 0.0f), 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(same.at(x, y), src.at(tap(x - 3, 64), tap(y + 2, 48))) << x << " " << y;
  // The general form (planes of other sizes): a half turn about the destination centre.
  Plane big(66, 50);
  // Shifts of any size fold into the plane without overflowing.
  EXPECT_EQ(kazfoRotatePlane(&big.p, &src.p, INT32_MIN, INT32_MAX, 1, 0.5f), 0);
  ASSERT_EQ(kazfoRotatePlaneQ14(&big.p, &src.p, 0, 0, 1, 3.14159265f), 0);
  EXPECT_EQ(big.at(33, 25), src.at(33, 25));
  EXPECT_NEAR(big.at(20, 10), src.at(46, 40), 1);
}

// The Q14 group kernel against its scalar form: positions inside, beyond either edge, and steps
// in both directions.
TEST(Crops, GroupKernelMatchesScalar) {
  Plane src(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) src.px[y * 40 + x] = Mix(x, y);
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  const std::vector<uint8_t> r = kaztest::RandomBytes(400, seed);
  for (int k = 0; k < 100; ++k) {
    const int32_t x = (r[4 * k] - 60) * 16384 / 3, y = (r[4 * k + 1] - 40) * 16384 / 4;
    const int32_t sx = (r[4 * k + 2] - 128) * 300, sy = (r[4 * k + 3] - 128) * 200;
    uint8_t a[24], b[24];
    kazfoQ14GroupRow(src.px.data(), 40, 40, 30, x, y, sx, sy, 24, a);
    ref::kazfoQ14GroupRow(src.px.data(), 40, 40, 30, x, y, sx, sy, 24, b);
    ASSERT_EQ(std::vector<uint8_t>(a, a + 24), std::vector<uint8_t>(b, b + 24)) << k;
  }
}

TEST(Crops, QuarterTurns) {
  Image src, dst;
  faceimg::MakeBgr(&src, 6, 6, 18, Mix, Mix, Mix);
  faceimg::MakeDst(&dst, 6, 6);
  ASSERT_EQ(kazfoRotateImageByCode(&dst.img, &src.img, 2), 0);
  EXPECT_EQ(faceimg::Pixel(dst.img, 1, 4), faceimg::Pixel(src.img, 4, 4));  // (y, h - 1 - x)
  Image wide, wideDst;
  faceimg::MakeBgr(&wide, 8, 6, 24, Mix, Mix, Mix);
  faceimg::MakeDst(&wideDst, 8, 6);
  EXPECT_EQ(kazfoRotateImageByCode(&wideDst.img, &wide.img, 4), 0);
  EXPECT_EQ(faceimg::Pixel(wideDst.img, 0, 0), faceimg::Pixel(wide.img, 7, 5));
  EXPECT_EQ(kazfoRotateImageByCode(&wideDst.img, &wide.img, 2), 3);  // needs a square

  Plane g(5, 5), out(5, 5);
  for (int k = 0; k < 25; ++k) g.px[k] = uint8_t(k);
  const struct {
    int code;
    int x, y, sx, sy;
  } cases[] = {{2, 1, 0, 0, 3}, {3, 1, 0, 4, 1}, {4, 1, 0, 3, 4}};
  for (const auto& c : cases) {
    ASSERT_EQ(kazfoRotatePlaneByCode(&out.p, &g.p, c.code), 0);
    EXPECT_EQ(out.at(c.x, c.y), g.at(c.sx, c.sy)) << c.code;
  }
  EXPECT_EQ(kazfoRotatePlaneByCode(&out.p, &g.p, 1), 2);
}

// The forms the capture path leaves unused.
TEST(Crops, Variants) {
  Plane src(30, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) src.px[y * 30 + x] = Mix(x, y);
  // Q16 warp by the identity with an offset of (2.5, 1): each pixel halfway between two columns;
  // 0 where the cell leaves the plane.
  const float m[6] = {1, 0, 2.5f, 0, 0, 1};
  Plane q16(30, 20, 9);
  ASSERT_EQ(kazfoWarpPlaneQ16(&q16.p, &src.p, m), 0);
  EXPECT_EQ(q16.at(3, 4), (src.at(5, 5) + src.at(6, 5)) / 2);
  EXPECT_EQ(q16.at(27, 4), 0);
  EXPECT_EQ(q16.at(3, 19), 0);
  EXPECT_EQ(kazfoWarpPlaneQ16(&q16.p, nullptr, m), -1);
  // The padded Q14 warp takes positions beyond the plane from its zeroed margin.
  Plane q14(30, 20, 9);
  ASSERT_EQ(kazfoWarpPlanePadded(&q14.p, &src.p, m), 0);
  EXPECT_EQ(q14.at(3, 4), (src.at(5, 5) + src.at(6, 5)) / 2);
  EXPECT_EQ(q14.at(27, 4), src.at(29, 5) / 2);  // halfway to the zero margin
  EXPECT_EQ(q14.at(3, 19), 0);
  EXPECT_EQ(kazfoWarpPlanePadded(&q14.p, &src.p, nullptr), 2);

  const float a[6] = {2, 1, 5, -1, 3, 7};
  float inv[6], back[6];
  ASSERT_EQ(kazfoInvertAffine(a, inv), 0);
  ASSERT_EQ(kazfoInvertAffine(inv, back), 0);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(back[k], a[k], 1e-5f) << k;
  const float singular[6] = {1, 2, 0, 2, 4, 0};
  EXPECT_EQ(kazfoInvertAffine(singular, inv), 1);

  // The rectangle crop: a 10 x 6 region into 10 x 6 is its 3 x 3 means, code-4 borders.
  Plane region(10, 6);
  const int32_t origin[2] = {0, 2}, size[2] = {10, 6};
  int32_t box[4];
  float scale = 0;
  ASSERT_EQ(kazfoCropRegion(&region.p, &src.p, origin, size, 0, box, &scale), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), std::vector<int32_t>({0, 2, 10, 6}));
  EXPECT_EQ(scale, 1.0f);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += src.at(Reflect101(x + dx, 30), Reflect101(y + 2 + dy, 20));
      ASSERT_EQ(region.at(x, y), sum / 9) << x << " " << y;
    }
  // A region left of and above the plane reflects into it the same way.
  const int32_t before[2] = {-3, -2};
  ASSERT_EQ(kazfoCropRegion(&region.p, &src.p, before, size, 0, box, &scale), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += src.at(Reflect101(x - 3 + dx, 30), Reflect101(y - 2 + dy, 20));
      ASSERT_EQ(region.at(x, y), sum / 9) << x << " " << y;
    }
  ASSERT_EQ(kazfoCropRegion(&region.p, &src.p, origin, size, 0, box, &scale), 0);
  Image asImage;
  faceimg::MakeDst(&asImage, 10, 6);
  asImage.img.stride[0] = 30;  // a one-channel plane inside the buffer
  ASSERT_EQ(kazfoCropRegionToImage(&asImage.img, &src.p, origin, size, 0, box, &scale), 0);
  for (int y = 0; y < 6; ++y)
    EXPECT_EQ(std::vector<uint8_t>(asImage.at(0, y), asImage.at(0, y) + 10),
              std::vector<uint8_t>(region.px.begin() + 10 * y, region.px.begin() + 10 * y + 10));

  // Part squares: s = (w + h) / 2, enlarged by f and shifted by code.
  Image img;
  faceimg::MakeBgr(&img, 120, 100, 360, Mix, Mix, Mix);
  Plane part(40, 40);
  const int32_t po[2] = {50, 40}, ps[2] = {24, 16};
  const struct {
    int mode, noOffset, code;
    float f;
    std::vector<int32_t> box;
  } parts[] = {
      {1, 0, 1, 1.5f, {45, 35, 30, 30}},  // d = trunc(0.5 (30 - 20)) = 5, top = trunc(40 - 4.5)
      {1, 0, 2, 1.5f, {45, 35, 30, 30}},
      {1, 0, 3, 1.5f, {44, 35, 30, 30}},  // left = trunc(50 - 5.5)
      {1, 0, 4, 1.5f, {45, 34, 30, 30}},
      {0, 0, 1, 1.25f, {46, 36, 25, 25}},  // d = trunc(2/3 x (40 / 8) x 1.25) = 4
      {1, 1, 1, 1.5f, {50, 40, 20, 20}},
      {1, 0, 7, 1.5f, {50, 40, 20, 20}},
  };
  for (const auto& c : parts) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(kazfoCropPartSquare(&part.p, &img.img, po, ps, c.mode, box, &scale, c.noOffset, c.code, c.f), 0);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), c.box);
    EXPECT_EQ(scale, 40.0f / float(c.box[2]));
  }
  EXPECT_EQ(kazfoCropPartSquare(&part.p, &img.img, po, ps, 2, box, &scale, 0, 1, 1.5f), 2);
  // An enlargement that leaves any image (or is not a number) is refused.
  for (float f : {1e9f, -1e9f, NAN}) {
    EXPECT_EQ(kazfoCropPartSquare(&part.p, &img.img, po, ps, 1, box, &scale, 0, 1, f), 3) << f;
    EXPECT_EQ(kazfoCropPartSquarePlane(&part.p, &src.p, po, ps, 0, box, &scale, 0, 3, f), 3) << f;
  }
  img.img.format = KAZ_FMT_RGBA;
  EXPECT_EQ(kazfoCropPartSquare(&part.p, &img.img, po, ps, 1, box, &scale, 0, 1, 1.5f), 3);
  ASSERT_EQ(kazfoCropPartSquarePlane(&part.p, &src.p, po, ps, 1, box, &scale, 3, 1, 1.5f), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), std::vector<int32_t>({51, 37, 22, 22}));  // centre (62, 48)
  const int32_t thin[2] = {1, 10};
  EXPECT_EQ(kazfoCropPartSquarePlane(&part.p, &src.p, po, thin, 1, box, &scale, 0, 1, 1.5f), 2);
}
