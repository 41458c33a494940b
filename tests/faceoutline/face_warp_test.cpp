// face_warp_test.cpp: the normalised face crop warp: the mapping through theta, orientation code
// and square, the BGR24 path (black outside, rows at the source stride), the NV12/NV21 path
// (grouped columns clamp and extrapolate, the remaining columns blank per block, NV12 = NV21,
// sources wider than int16), the YV12 path, the statuses, the grey plane and the 13-bit NV21
// conversion, and the vector row kernels against their scalar forms.
#include <gtest/gtest.h>
#include <math.h>

#include <array>
#include <functional>
#include <vector>

#include "faceoutline/face_warp.h"
#include "faceoutline/face_warp_rows.h"
#include "faceoutline/normface.h"
#include "tests/faceoutline/face_images.h"
#include "tests/util/test_data.h"

using faceimg::Image;
using Bgr = std::array<uint8_t, 3>;

namespace {

const float kIdentity[6] = {1, 0, 0, 0, 1, 0};

uint8_t RampX(int x, int) { return static_cast<uint8_t>(x % 256); }
uint8_t RampY(int, int y) { return static_cast<uint8_t>(y % 256); }
uint8_t Mix(int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) % 251); }
uint8_t Neutral(int, int) { return 128; }

int32_t Warp(Image* src, const int32_t box[4], int code, Image* dst, const float* theta = kIdentity) {
  return get_normface_bili(src->get(), theta, box, code, dst->get());
}

// Bilinear luma of a plane at a position with a given integer cell and fractions.
double Bilerp(const uint8_t* p, int64_t stride, int x0, int y0, double fx, double fy) {
  const uint8_t* r0 = p + y0 * stride + x0;
  const uint8_t* r1 = r0 + stride;
  return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[1]) + fy * ((1 - fx) * r1[0] + fx * r1[1]);
}

// The NV12/NV21 crop of one pixel pair block, in the form of the grouped columns (grouped) or of
// the remaining columns: positions X(j, i), Y(j, i) given exactly.
struct NvModel {
  const KAZ_IMAGE* src;
  std::function<double(int, int)> X, Y;
  bool vFirst() const { return src->format == KAZ_FMT_NV21; }
  int w() const { return src->width; }
  int h() const { return src->height; }

  // Cell, fractions and whether the position is inside the valid area.
  void Cell(bool grouped, double x, double y, int* x0, int* y0, double* fx, double* fy,
            bool* inside) const {
    const double tx = grouped ? trunc(x) : floor(x), ty = grouped ? trunc(y) : floor(y);
    *fx = x - tx, *fy = y - ty;
    *inside = tx >= 0 && ty >= 0 && tx <= w() - 2 && ty <= h() - 2;
    *x0 = int(std::min(std::max(tx, 0.0), double(w() - 2)));
    *y0 = int(std::min(std::max(ty, 0.0), double(h() - 2)));
  }

  Bgr At(bool grouped, int j, int i) const {
    int x0, y0;
    double fx, fy;
    bool in;
    // Chroma from the block's top-right pixel.
    const int bj = (j & ~1) + 1, bi = i & ~1;
    Cell(grouped, X(bj, bi), Y(bj, bi), &x0, &y0, &fx, &fy, &in);
    int c[2] = {128, 128};
    int xb, yb;
    double gx, gy;
    bool inBelow;
    Cell(grouped, X(bj, bi + 1), Y(bj, bi + 1), &xb, &yb, &gx, &gy, &inBelow);
    if (grouped || (in && inBelow)) {
      const int p = x0 & ~1, q = std::min(p + 2, w() - 2);
      const int r0 = y0 / 2, r1 = std::min(r0 + 1, h() / 2 - 1);
      for (int k = 0; k < 2; ++k) {
        const uint8_t* a = src->data[1] + int64_t(r0) * src->stride[1];
        const uint8_t* b = src->data[1] + int64_t(r1) * src->stride[1];
        const double hh = fx / 2;
        const double v = (1 - fy) * ((1 - hh) * a[p + k] + hh * a[q + k]) +
                         fy * ((1 - hh) * b[p + k] + hh * b[q + k]);
        c[k] = int(trunc(v));
        if (!grouped) c[k] = std::min(std::max(c[k], 0), 255);
      }
    }
    Cell(grouped, X(j, i), Y(j, i), &x0, &y0, &fx, &fy, &in);
    int l = 0;
    if (grouped || in) {
      l = int(trunc(Bilerp(src->data[0], src->stride[0], x0, y0, fx, fy)));
      if (!grouped) l = std::min(std::max(l, 0), 255);
    }
    const int v = vFirst() ? c[0] : c[1], u = vFirst() ? c[1] : c[0];
    return faceimg::Yuv13(l, u, v);
  }
};

}  // namespace

// Identity theta: the crop is the square resampled, pixel (j, i) from (left + j w / W,
// top + i h / H); codes 4, 2 and 3 turn it by a half turn and quarter turns in opposite senses;
// codes 0 and 5 act as code 1. Rows of the BGR source are read at its stride.
TEST(FaceWarp, OrientationCodesOnBgr) {
  Image src;
  faceimg::MakeBgr(&src, 420, 300, 3 * 420 + 7, RampX, RampY, Mix);
  const int32_t box[4] = {100, 50, 200, 200};
  const struct {
    int code;
    std::function<std::pair<int, int>(int, int)> from;
  } cases[] = {
      {1, [](int j, int i) { return std::make_pair(100 + j, 50 + i); }},
      {0, [](int j, int i) { return std::make_pair(100 + j, 50 + i); }},
      {5, [](int j, int i) { return std::make_pair(100 + j, 50 + i); }},
      {4, [](int j, int i) { return std::make_pair(300 - j, 250 - i); }},
      {2, [](int j, int i) { return std::make_pair(100 + i, 250 - j); }},
      {3, [](int j, int i) { return std::make_pair(300 - i, 50 + j); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.code);
    Image dst;
    faceimg::MakeDst(&dst, 200, 200);
    ASSERT_EQ(Warp(&src, box, k.code, &dst), 0);
    // Positions in single precision may sit a hair off the pixel: the truncated blend may lose 1.
    const int tol = 1;
    for (int i = 1; i < 200; ++i)
      for (int j = 1; j < 200; ++j) {
        const auto [x, y] = k.from(j, i);
        const Bgr got = faceimg::Pixel(dst.img, j, i);
        const Bgr want = faceimg::Pixel(src.img, x, y);
        for (int c = 0; c < 3; ++c)
          ASSERT_LE(std::abs(got[c] - want[c]), tol) << j << " " << i << " " << c;
      }
  }
}

// Outside the BGR source the crop is black; the 200-wide NV21 crop builds the same pixels from
// the border (clamped cell, unclamped fraction).
TEST(FaceWarp, OutsideTheSource) {
  Image bgr, nv21;
  faceimg::MakeBgr(&bgr, 120, 100, 360, Mix, Mix, Mix);
  faceimg::MakeNv(&nv21, KAZ_FMT_NV21, 120, 100, 120, 120, Mix, Neutral, Neutral);
  const int32_t box[4] = {-30, -20, 100, 100};  // crop pixel (j, i) from (j / 2 - 30, i / 2 - 20)
  Image a, b;
  faceimg::MakeDst(&a, 200, 200);
  faceimg::MakeDst(&b, 200, 200);
  ASSERT_EQ(Warp(&bgr, box, 1, &a), 0);
  ASSERT_EQ(Warp(&nv21, box, 1, &b), 0);
  EXPECT_EQ(faceimg::Pixel(a.img, 10, 100), (Bgr{0, 0, 0}));
  EXPECT_EQ(faceimg::Pixel(a.img, 100, 10), (Bgr{0, 0, 0}));
  EXPECT_NE(faceimg::Pixel(a.img, 100, 100), (Bgr{0, 0, 0}));
  const NvModel m{nv21.get(), [](int j, int) { return j / 2.0 - 30; },
                  [](int, int i) { return i / 2.0 - 20; }};
  for (int i = 0; i < 200; ++i)
    for (int j = 0; j < 200; ++j) ASSERT_EQ(faceimg::Pixel(b.img, j, i), m.At(true, j, i)) << j << " " << i;
  EXPECT_NE(faceimg::Pixel(b.img, 10, 100), (Bgr{0, 0, 0}));
}

// A crop 20 pixels wide: columns 0 to 15 in groups of eight, 16 to 19 block by block, each column
// from its own position; a block of the last columns wholly outside the source is black. NV12
// gives NV21's crop; a padded chroma plane is read at its own stride. (A 20 x 8 crop of a 10 x 4
// square steps by exactly half a pixel, so the model's positions are the warp's.)
TEST(FaceWarp, NvGroupsAndBlocks) {
  Image nv21, nv12, padded;
  faceimg::MakeNv(&nv21, KAZ_FMT_NV21, 40, 24, 40, 40, Mix, RampX, RampY);
  faceimg::MakeNv(&nv12, KAZ_FMT_NV12, 40, 24, 40, 40, Mix, RampX, RampY);
  faceimg::MakeNv(&padded, KAZ_FMT_NV21, 40, 24, 44, 52, Mix, RampX, RampY);
  for (int left : {31, 4}) {
    SCOPED_TRACE(left);
    const int32_t box[4] = {left, 4, 10, 4};  // pixel (j, i) from (left + j / 2, 4 + i / 2)
    Image a, b, c;
    for (Image* d : {&a, &b, &c}) faceimg::MakeDst(d, 20, 8);
    ASSERT_EQ(Warp(&nv21, box, 1, &a), 0);
    ASSERT_EQ(Warp(&nv12, box, 1, &b), 0);
    ASSERT_EQ(Warp(&padded, box, 1, &c), 0);
    EXPECT_EQ(a.plane[0], b.plane[0]);
    EXPECT_EQ(a.plane[0], c.plane[0]);
    const NvModel m{nv21.get(), [left](int j, int) { return left + j / 2.0; },
                    [](int, int i) { return 4 + i / 2.0; }};
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 20; ++j)
        ASSERT_EQ(faceimg::Pixel(a.img, j, i), m.At(j < 16, j, i)) << j << " " << i;
    // From left 31, columns 16 to 19 sample x = 39 .. 40.5, beyond the last cell (38): black.
    if (left == 31) {
      for (int j = 16; j < 20; ++j) EXPECT_EQ(faceimg::Pixel(a.img, j, 3), (Bgr{0, 0, 0})) << j;
    }
  }
}

// Source sides and strides beyond the int16 range: the crop is still right.
TEST(FaceWarp, WideSource) {
  Image nv21;
  const int w = 33000;
  faceimg::MakeNv(&nv21, KAZ_FMT_NV21, w, 6, w + 2, w, Mix, RampX, RampY);
  const int32_t box[4] = {32700, 1, 64, 4};  // x = 32700 + j, y = 1 + i / 16
  Image a;
  faceimg::MakeDst(&a, 64, 64);
  ASSERT_EQ(Warp(&nv21, box, 1, &a), 0);
  const NvModel m{nv21.get(), [](int j, int) { return 32700.0 + j; },
                  [](int, int i) { return 1 + i / 16.0; }};
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) ASSERT_EQ(faceimg::Pixel(a.img, j, i), m.At(true, j, i)) << j << " " << i;
}

// sample_plane's rule: bilinear inside, one direction on the last column or row, the pixel itself
// at the last pixel.
double PlaneSample(const uint8_t* p, int stride, int w, int h, double x, double y) {
  const int x0 = int(floor(x)), y0 = int(floor(y));
  const double fx = x - x0, fy = y - y0;
  auto px = [&](int a, int b) { return double(p[b * stride + a]); };
  if (x0 == w - 1 && y0 == h - 1) return px(x0, y0);
  if (x0 == w - 1) return (1 - fy) * px(x0, y0) + fy * px(x0, y0 + 1);
  if (y0 == h - 1) return (1 - fx) * px(x0, y0) + fx * px(x0 + 1, y0);
  return Bilerp(p, stride, x0, y0, fx, fy);
}

// YV12: luma and both chroma planes sampled at their own strides (chroma at the block's first
// pixel), 0 and 128 outside, converted in 20 bits. A 256-wide crop steps exactly.
TEST(FaceWarp, Yv12) {
  Image yv12;
  faceimg::MakeYv12(&yv12, 80, 60, 84, 44, Mix, RampX, RampY);
  const int32_t box[4] = {-10, 5, 128, 64};  // pixel (j, i) from (j / 2 - 10, i / 4 + 5)
  Image a;
  faceimg::MakeDst(&a, 256, 256);
  ASSERT_EQ(Warp(&yv12, box, 1, &a), 0);
  auto inside = [](double px, double py) { return px >= 0 && py >= 0 && px <= 78 && py <= 58; };
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      const double x = j / 2.0 - 10, y = i / 4.0 + 5;
      const double cx = (j & ~1) / 2.0 - 10, cy = (i & ~1) / 4.0 + 5;
      int l = 0, u = 128, v = 128;
      if (inside(x, y)) l = int(PlaneSample(yv12.img.data[0], 84, 84, 60, x, y));
      if (inside(cx, cy)) {
        v = int(PlaneSample(yv12.img.data[1], 44, 44, 30, cx / 2, cy / 2));
        u = int(PlaneSample(yv12.img.data[2], 44, 44, 30, cx / 2, cy / 2));
      }
      ASSERT_EQ(faceimg::Pixel(a.img, j, i), faceimg::Yuv20(l, u, v)) << j << " " << i;
    }
}

TEST(FaceWarp, Statuses) {
  Image bgr, nv21;
  faceimg::MakeBgr(&bgr, 64, 64, 192, Mix, Mix, Mix);
  faceimg::MakeNv(&nv21, KAZ_FMT_NV21, 64, 64, 64, 64, Mix, Neutral, Neutral);
  const int32_t box[4] = {0, 0, 64, 64};
  Image dst;
  faceimg::MakeDst(&dst, 200, 200);
  const std::vector<uint8_t> before = dst.plane[0];
  for (int format : {KAZ_FMT_GRAY, KAZ_FMT_RGBA}) {
    bgr.img.format = format;
    EXPECT_EQ(Warp(&bgr, box, 1, &dst), 3) << format;
    EXPECT_EQ(dst.plane[0], before);
  }
  Image odd;
  faceimg::MakeDst(&odd, 200, 201);
  EXPECT_EQ(Warp(&nv21, box, 1, &odd), 3);
  EXPECT_TRUE(std::all_of(odd.plane[0].begin(), odd.plane[0].end(), [](uint8_t b) { return b == 0xAB; }));
  Image yv12, oddYv;
  faceimg::MakeYv12(&yv12, 64, 64, 64, 32, Mix, Neutral, Neutral);
  faceimg::MakeDst(&oddYv, 201, 200);
  EXPECT_EQ(Warp(&yv12, box, 1, &oddYv), 3);  // its temporary would have no planes
  Image none;
  faceimg::MakeDst(&none, 0, 10);
  EXPECT_EQ(Warp(&nv21, box, 1, &none), 0);
  EXPECT_EQ(get_normface_bili(nullptr, kIdentity, box, 1, dst.get()), 3);

  // A plane whose stride is shorter than its rows is refused before anything is read or written.
  Image nv12;
  faceimg::MakeNv(&nv12, KAZ_FMT_NV12, 64, 64, 64, 64, Mix, Neutral, Neutral);
  bgr.img.format = KAZ_FMT_BGR24;
  const struct {
    Image* src;
    int plane, stride;
  } shortRows[] = {{&bgr, 0, 191},  {&nv21, 0, 63}, {&nv21, 1, 62}, {&nv12, 1, 63},
                   {&yv12, 0, 63}, {&yv12, 1, 31}, {&yv12, 2, 31}};
  for (const auto& k : shortRows) {
    SCOPED_TRACE(k.src->img.format * 10 + k.plane);
    const int32_t kept = k.src->img.stride[k.plane];
    k.src->img.stride[k.plane] = k.stride;
    EXPECT_EQ(Warp(k.src, box, 1, &dst), 3);
    EXPECT_EQ(dst.plane[0], before);
    k.src->img.stride[k.plane] = kept;
  }
  EXPECT_EQ(Warp(&yv12, box, 1, &dst), 0);  // the restored strides are accepted
}

// Grey: (117 B + 601 G + 306 R) >> 10 (white 255, pure blue 29), rows read at the crop's stride;
// the vector row against the scalar.
TEST(FaceWarp, GreyPlane) {
  Image white, blue;
  faceimg::MakeBgr(&white, 20, 3, 64, [](int, int) { return uint8_t(255); },
                   [](int, int) { return uint8_t(255); }, [](int, int) { return uint8_t(255); });
  faceimg::MakeBgr(&blue, 20, 3, 64, [](int, int) { return uint8_t(255); },
                   [](int, int) { return uint8_t(0); }, [](int, int) { return uint8_t(0); });
  std::vector<uint8_t> grey(60, 7);
  OutlinePlane plane{20, 3, grey.data()};
  ASSERT_EQ(ConvertBGRToGray(&plane, white.get()), 0);
  EXPECT_TRUE(std::all_of(grey.begin(), grey.end(), [](uint8_t g) { return g == 255; }));
  ASSERT_EQ(ConvertBGRToGray(&plane, blue.get()), 0);
  EXPECT_TRUE(std::all_of(grey.begin(), grey.end(), [](uint8_t g) { return g == 29; }));
  blue.img.stride[0] = 59;  // rows shorter than 20 pixels
  EXPECT_EQ(ConvertBGRToGray(&plane, blue.get()), 3);
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int n : {1, 7, 8, 9, 23, 200}) {
    const std::vector<uint8_t> bgr = kaztest::RandomBytes(3 * size_t(n), seed + n);
    std::vector<uint8_t> a(n), b(n);
    kazfoBgrToGrayRow(bgr.data(), a.data(), n);
    ref::kazfoBgrToGrayRow(bgr.data(), b.data(), n);
    EXPECT_EQ(a, b) << n;
    for (int k = 0; k < n; ++k)
      ASSERT_EQ(b[k], (117 * bgr[3 * k] + 601 * bgr[3 * k + 1] + 306 * bgr[3 * k + 2]) >> 10);
  }
}

// The 13-bit conversion: neutral chroma at luma 16 and 235 gives black and white; the NV21
// converter against the formula and its vector rows against the scalar.
TEST(FaceWarp, ThirteenBitConversion) {
  uint8_t px[3];
  kazYuvToBgr13(16, 128, 128, px);
  EXPECT_EQ(Bgr({px[0], px[1], px[2]}), (Bgr{0, 0, 0}));
  kazYuvToBgr13(235, 128, 128, px);
  EXPECT_EQ(Bgr({px[0], px[1], px[2]}), (Bgr{255, 255, 255}));
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int w : {2, 6, 8, 10, 64, 66}) {
    const std::vector<uint8_t> noise = kaztest::RandomBytes(size_t(w) * 8, seed + w);
    auto y = [&](int x, int r) { return noise[size_t(r) * w + x]; };
    auto u = [&](int x, int r) { return noise[size_t(w) * 4 + size_t(r) * w + 2 * x]; };
    auto v = [&](int x, int r) { return noise[size_t(w) * 4 + size_t(r) * w + 2 * x + 1]; };
    Image src, dst;
    faceimg::MakeNv(&src, KAZ_FMT_NV21, w, 4, w, w, y, u, v);
    faceimg::MakeDst(&dst, w, 4);
    ASSERT_EQ(ConvertNV21ToBGR13(src.get(), dst.get()), 0);
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(faceimg::Pixel(dst.img, x, r), faceimg::Yuv13(y(x, r), u(x / 2, r / 2), v(x / 2, r / 2)))
            << w << " " << x << " " << r;
    std::vector<uint8_t> a0(3 * w), a1(3 * w), b0(3 * w), b1(3 * w);
    kazfoNv21ToBgr13RowPair(src.at(0, 0), src.at(0, 1), src.at(1, 0), a0.data(), a1.data(), w);
    ref::kazfoNv21ToBgr13RowPair(src.at(0, 0), src.at(0, 1), src.at(1, 0), b0.data(), b1.data(), w);
    EXPECT_EQ(a0, b0);
    EXPECT_EQ(a1, b1);
  }
  // Strides shorter than the rows they should hold: 3, nothing written.
  Image src, dst;
  faceimg::MakeNv(&src, KAZ_FMT_NV21, 16, 4, 16, 16, Mix, Neutral, Neutral);
  faceimg::MakeDst(&dst, 16, 4);
  const std::vector<uint8_t> before = dst.plane[0];
  for (int32_t* stride : {&src.img.stride[0], &src.img.stride[1], &dst.img.stride[0]}) {
    const int32_t kept = *stride;
    *stride = stride == &dst.img.stride[0] ? 47 : 15;
    EXPECT_EQ(ConvertNV21ToBGR13(src.get(), dst.get()), 3);
    *stride = kept;
  }
  EXPECT_EQ(dst.plane[0], before);
}

// The 8 x 2 block kernel against its scalar form at arbitrary positions, inside and outside.
TEST(FaceWarp, GroupKernelMatchesScalar) {
  Image nv;
  faceimg::MakeNv(&nv, KAZ_FMT_NV21, 48, 30, 50, 52, Mix, RampX, RampY);
  KazfoNvSource s{nv.img.data[0], 50, nv.img.data[1], 52, 48, 30, 1};
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  std::vector<uint8_t> bits = kaztest::RandomBytes(4 * 64, seed);
  float xs[2][32], ys[2][32];
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 32; ++k) {
      xs[r][k] = (bits[r * 64 + 2 * k] - 40) * 0.37f;
      ys[r][k] = (bits[r * 64 + 2 * k + 1] - 40) * 0.19f;
    }
  const float* x2[2] = {xs[0], xs[1]};
  const float* y2[2] = {ys[0], ys[1]};
  for (int vFirst : {0, 1}) {
    s.vFirst = vFirst;
    std::vector<uint8_t> a0(96), a1(96), b0(96), b1(96);
    kazfoNvWarpGroups(s, x2, y2, 4, a0.data(), a1.data());
    ref::kazfoNvWarpGroups(s, x2, y2, 4, b0.data(), b1.data());
    EXPECT_EQ(a0, b0);
    EXPECT_EQ(a1, b1);
  }
}
