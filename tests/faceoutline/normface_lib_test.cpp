// normface_lib_test.cpp: the normface library: the 64 x 64 crop (square, 16.16 stepping, the
// written area, BGR means and YUV samples, chroma at the chroma plane's stride), the 20-bit
// conversions and their vector form, the turn by orientation code, the per-face statuses of
// kazNormFaceProcess, a failed network run, and the row mirror and flip.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "base/kaz_image.h"
#include "faceoutline/net_driver.h"
#include "faceoutline/normface.h"
#include "tests/faceoutline/face_images.h"
#include "tests/faceoutline/steered_theta.h"
#include "tests/util/test_data.h"
#include "znrt/libznrt_common.h"

using faceimg::Image;

namespace {

constexpr int kD = 64;

// A 640 x 480 picture whose pixels name their position: B = x - 240, G = y - 140 (both stay in a
// byte where the tests look), R = 77. A 3 x 3 mean of it is the centre pixel itself.
uint8_t PosX(int x, int) { return static_cast<uint8_t>(std::clamp(x - 240, 0, 255)); }
uint8_t PosY(int, int y) { return static_cast<uint8_t>(std::clamp(y - 140, 0, 255)); }
uint8_t Const77(int, int) { return 77; }

// Source column of crop column j for a square at left0 >= 0 of width0 (16.16, +0.5).
int SampleCol(int left0, int width0, int j) {
  return left0 + static_cast<int>((32768 + int64_t(j) * (int64_t(width0) * 65536 / kD)) >> 16);
}

struct Crop {
  Image dst;
  int32_t box[16] = {};
  int32_t status = -9;
  Crop(const KAZ_IMAGE* src, int x, int y, int side) {
    faceimg::MakeDst(&dst, kD, kD);
    status = normface_crop(dst.get(), src, x, y, side, side, box, 0.5f);
  }
  std::array<uint8_t, 3> at(int j, int i) { return faceimg::Pixel(dst.img, j, i); }
};

}  // namespace

// A 100 x 100 box at (300, 200): the square (250, 150, 200, 200), s = 64 / 200 = 0.32, columns
// and rows stepped by 200 / 64 source pixels from the pixel centre, the last row and column left
// black.
TEST(NormFaceCrop, SquareStepsAndWrittenArea) {
  Image src;
  faceimg::MakeBgr(&src, 640, 480, 3 * 640 + 5, PosX, PosY, Const77);
  Crop c(src.get(), 300, 200, 100);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(std::vector<int32_t>(c.box, c.box + 4), std::vector<int32_t>({250, 150, 200, 200}));
  EXPECT_EQ(SampleCol(250, 200, 1), 253);  // 0.5 + 3.125 truncated
  EXPECT_EQ(SampleCol(250, 200, 62), 444);
  for (int i = 0; i < kD; ++i)
    for (int j = 0; j < kD; ++j) {
      const auto p = c.at(j, i);
      if (i == kD - 1 || j == kD - 1) {
        ASSERT_EQ(p, (std::array<uint8_t, 3>{0, 0, 0})) << j << " " << i;
        continue;
      }
      ASSERT_EQ(p[0], SampleCol(250, 200, j) - 240) << j;
      ASSERT_EQ(p[1], SampleCol(150, 200, i) - 140) << i;
      ASSERT_EQ(p[2], 77);
    }
}

// A box at left 10 with side 100: the square starts at -40, so columns 0 to 11 stay black and
// column 12 samples source column 0: black for BGR (its 3 x 3 mean needs column -1), the luma of
// column 0 for YUV. The uncovered YUV pixels convert from luma 0 and chroma 0: (0, 154, 0) in
// both the 20-bit (NV12, YV12) and the 13-bit (NV21) conversion. The last row and column keep luma
// 0 but share the chroma of their 2 x 2 block, which its first pixel sets: black here.
TEST(NormFaceCrop, SquarePastTheLeftEdge) {
  Image bgr, nv21, nv12, yv12;
  auto luma = [](int x, int) { return static_cast<uint8_t>(100 + (x % 50)); };
  auto u = [](int, int) { return uint8_t(128); };
  faceimg::MakeBgr(&bgr, 320, 240, 960, luma, luma, luma);
  faceimg::MakeNv(&nv21, KAZ_FMT_NV21, 320, 240, 320, 320, luma, u, u);
  faceimg::MakeNv(&nv12, KAZ_FMT_NV12, 320, 240, 320, 320, luma, u, u);
  faceimg::MakeYv12(&yv12, 320, 240, 320, 160, luma, u, u);
  const std::array<uint8_t, 3> black{0, 0, 0}, green{0, 154, 0};
  Crop b(bgr.get(), 10, 60, 100);
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(b.box[0], -40);
  for (int j = 0; j <= 12; ++j) EXPECT_EQ(b.at(j, 30), black) << j;
  EXPECT_NE(b.at(13, 30), black);
  for (Image* im : {&nv21, &nv12, &yv12}) {
    SCOPED_TRACE(im->img.format);
    Crop c(im->get(), 10, 60, 100);
    ASSERT_EQ(c.status, 0);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(c.at(j, 30), green) << j;
    EXPECT_EQ(c.at(63, 30), black);
    EXPECT_EQ(c.at(30, 63), black);
    const auto want = im->img.format == KAZ_FMT_NV21 ? faceimg::Yuv13(luma(0, 0), 128, 128)
                                                     : faceimg::Yuv20(luma(0, 0), 128, 128);
    EXPECT_EQ(c.at(12, 30), want);
  }
}

// YUV crops take the luma and the chroma pair of each sample position; NV12 and NV21 give the
// same picture; the NV chroma plane is read at its own stride (here wider than the luma's).
TEST(NormFaceCrop, YuvSamplesAndChromaStride) {
  auto y = [](int x, int yy) { return static_cast<uint8_t>(16 + (x * 7 + yy * 3) % 220); };
  auto u = [](int x, int yy) { return static_cast<uint8_t>(60 + (x * 5 + yy) % 120); };
  auto v = [](int x, int yy) { return static_cast<uint8_t>(70 + (x + yy * 9) % 110); };
  Image nv21, nv12, padded, yv12;
  faceimg::MakeNv(&nv21, KAZ_FMT_NV21, 400, 300, 400, 400, y, u, v);
  faceimg::MakeNv(&nv12, KAZ_FMT_NV12, 400, 300, 400, 400, y, u, v);
  faceimg::MakeNv(&padded, KAZ_FMT_NV21, 400, 300, 416, 448, y, u, v);
  faceimg::MakeYv12(&yv12, 400, 300, 404, 210, y, u, v);
  Crop a(nv21.get(), 120, 90, 80), b(nv12.get(), 120, 90, 80), p(padded.get(), 120, 90, 80),
      q(yv12.get(), 120, 90, 80);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(p.status, 0);
  ASSERT_EQ(q.status, 0);
  EXPECT_EQ(a.dst.plane[0], p.dst.plane[0]);
  // Square (80, 50, 160, 160); each 2 x 2 block of the crop takes the chroma at its first pixel.
  for (int i = 0; i < kD - 1; ++i)
    for (int j = 0; j < kD - 1; ++j) {
      const int sx = SampleCol(80, 160, j), sy = SampleCol(50, 160, i);
      const int cx = SampleCol(80, 160, j & ~1) / 2, cy = SampleCol(50, 160, i & ~1) / 2;
      ASSERT_EQ(a.at(j, i), faceimg::Yuv13(y(sx, sy), u(cx, cy), v(cx, cy))) << j << " " << i;
      ASSERT_EQ(b.at(j, i), faceimg::Yuv20(y(sx, sy), u(cx, cy), v(cx, cy))) << j << " " << i;
      ASSERT_EQ(q.at(j, i), b.at(j, i)) << j << " " << i;
    }
}

TEST(NormFaceCrop, UnsupportedFormatClearsAndStoresTheSquare) {
  Image src;
  faceimg::MakeBgr(&src, 200, 200, 600, PosX, PosY, Const77);
  src.img.format = KAZ_FMT_RGBA;
  Crop c(src.get(), 50, 50, 40);
  EXPECT_EQ(c.status, 3);
  EXPECT_EQ(std::vector<int32_t>(c.box, c.box + 4), std::vector<int32_t>({30, 30, 80, 80}));
  EXPECT_TRUE(std::all_of(c.dst.plane[0].begin(), c.dst.plane[0].end(), [](uint8_t b) { return b == 0; }));
}

// A source plane whose stride is shorter than its rows is refused like an unsupported format
// (square stored, crop cleared), before any row is read; a square that int32 cannot hold is
// refused before anything is written.
TEST(NormFaceCrop, ShortStridesAndHugeSquares) {
  Image bgr, nv21, yv12;
  faceimg::MakeBgr(&bgr, 200, 200, 600, PosX, PosY, Const77);
  faceimg::MakeNv(&nv21, KAZ_FMT_NV21, 200, 200, 200, 200, PosX, PosY, Const77);
  faceimg::MakeYv12(&yv12, 200, 200, 200, 100, PosX, PosY, Const77);
  const struct {
    Image* src;
    int plane, stride;
  } shortRows[] = {{&bgr, 0, 599}, {&nv21, 0, 199}, {&nv21, 1, 198}, {&yv12, 1, 99}, {&yv12, 2, 99}};
  for (const auto& k : shortRows) {
    SCOPED_TRACE(k.src->img.format * 10 + k.plane);
    const int32_t kept = k.src->img.stride[k.plane];
    k.src->img.stride[k.plane] = k.stride;
    Crop c(k.src->get(), 50, 50, 40);
    EXPECT_EQ(c.status, 3);
    EXPECT_EQ(std::vector<int32_t>(c.box, c.box + 4), std::vector<int32_t>({30, 30, 80, 80}));
    EXPECT_TRUE(std::all_of(c.dst.plane[0].begin(), c.dst.plane[0].end(), [](uint8_t b) { return b == 0; }));
    k.src->img.stride[k.plane] = kept;
    EXPECT_EQ(Crop(k.src->get(), 50, 50, 40).status, 0);
  }
  for (int x : {INT32_MAX, -2000000000}) {
    Crop c(bgr.get(), x, 50, 40);
    EXPECT_EQ(c.status, 3);
    EXPECT_TRUE(std::all_of(c.dst.plane[0].begin(), c.dst.plane[0].end(), [](uint8_t b) { return b == 0xAB; }));
    EXPECT_EQ(c.box[0], 0);
  }
}

// The 20-bit conversions: neutral chroma at luma 16 and 235 gives black and white; NV12 and NV21
// agree; the vector NV21 form gives the scalar's bytes (widths around its 16-pixel step).
TEST(NormFaceConvert, TwentyBitConversions) {
  uint8_t bgr[3];
  kazYuvToBgr20(16, 128, 128, bgr);
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 3), std::vector<uint8_t>({0, 0, 0}));
  kazYuvToBgr20(235, 128, 128, bgr);
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 3), std::vector<uint8_t>({255, 255, 255}));
  for (int yy : {0, 16, 17, 128, 235, 255})
    for (int u : {0, 1, 128, 254, 255})
      for (int v : {0, 90, 128, 255}) {
        kazYuvToBgr20(yy, u, v, bgr);
        const auto want = faceimg::Yuv20(yy, u, v);
        ASSERT_EQ(std::vector<uint8_t>(bgr, bgr + 3), std::vector<uint8_t>(want.begin(), want.end()))
            << yy << " " << u << " " << v;
      }
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int w : {2, 14, 16, 30, 34, 64}) {
    const std::vector<uint8_t> noise = kaztest::RandomBytes(size_t(w) * 8 * 2, seed + w);
    auto y = [&](int x, int r) { return noise[size_t(r) * w + x]; };
    auto u = [&](int x, int r) { return noise[size_t(w) * 8 + size_t(r) * w + 2 * x]; };
    auto v = [&](int x, int r) { return noise[size_t(w) * 8 + size_t(r) * w + 2 * x + 1]; };
    Image nv21, nv12, a, b, c;
    faceimg::MakeNv(&nv21, KAZ_FMT_NV21, w, 8, w + 3, w + 6, y, u, v);
    faceimg::MakeNv(&nv12, KAZ_FMT_NV12, w, 8, w, w, y, u, v);
    faceimg::MakeDst(&a, w, 8);
    faceimg::MakeDst(&b, w, 8, 3 * w + 2);
    faceimg::MakeDst(&c, w, 8);
    EXPECT_EQ(nv21_to_bgr(nv21.get(), a.get()), 0);
    EXPECT_EQ(nv21_to_bgr_neon(nv21.get(), b.get()), 0);
    EXPECT_EQ(nv12_to_bgr(nv12.get(), c.get()), 0);
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < w; ++x) {
        const auto want = faceimg::Yuv20(y(x, r), u(x / 2, r / 2), v(x / 2, r / 2));
        ASSERT_EQ(faceimg::Pixel(a.img, x, r), want) << w << " " << x << " " << r;
        ASSERT_EQ(faceimg::Pixel(b.img, x, r), want) << w << " " << x << " " << r;
        ASSERT_EQ(faceimg::Pixel(c.img, x, r), want) << w << " " << x << " " << r;
      }
  }
}

TEST(NormFaceRows, MirrorAndFlip) {
  const int n = 5, ch = 3;
  std::vector<uint8_t> img(n * n * ch);
  for (size_t k = 0; k < img.size(); ++k) img[k] = static_cast<uint8_t>(k);
  std::vector<int32_t> index(n * ch);
  std::vector<uint8_t> out(img.size());
  ASSERT_EQ(mirror_image_rows(out.data(), img.data(), n, ch, index.data()), 0);
  std::vector<uint8_t> inPlace = img;
  ASSERT_EQ(mirror_image_rows(inPlace.data(), inPlace.data(), n, ch, index.data()), 0);
  for (int r = 0; r < n; ++r)
    for (int p = 0; p < n; ++p)
      for (int c = 0; c < ch; ++c) {
        const uint8_t want = img[(r * n + (n - 1 - p)) * ch + c];
        ASSERT_EQ(out[(r * n + p) * ch + c], want);
        ASSERT_EQ(inPlace[(r * n + p) * ch + c], want);
      }
  for (int rows : {4, 5}) {
    std::vector<uint8_t> flipped(img.size()), flippedInPlace = img;
    ASSERT_EQ(flip_image_rows(flipped.data(), img.data(), rows, n, ch), 0);
    ASSERT_EQ(flip_image_rows(flippedInPlace.data(), flippedInPlace.data(), rows, n, ch), 0);
    for (int r = 0; r < rows; ++r)
      for (int e = 0; e < n * ch; ++e) {
        ASSERT_EQ(flipped[r * n * ch + e], img[(rows - 1 - r) * n * ch + e]);
        ASSERT_EQ(flippedInPlace[r * n * ch + e], img[(rows - 1 - r) * n * ch + e]);
      }
  }
}

TEST(NormFaceSamplers, EdgesAndOutside) {
  const uint8_t plane[] = {10, 20, 30, 40, 50, 60};  // 3 x 2
  EXPECT_DOUBLE_EQ(sample_plane(plane, 3, 2, 1, 0, 0.5f, 0.5f), 0.25 * (10 + 20 + 40 + 50));
  EXPECT_DOUBLE_EQ(sample_plane(plane, 3, 2, 1, 0, 2.0f, 0.5f), 45.0);  // last column: vertical
  EXPECT_DOUBLE_EQ(sample_plane(plane, 3, 2, 1, 0, 0.5f, 1.0f), 45.0);  // last row: horizontal
  EXPECT_DOUBLE_EQ(sample_plane(plane, 3, 2, 1, 0, 2.0f, 1.0f), 60.0);
  EXPECT_DOUBLE_EQ(sample_plane(plane, 3, 2, 1, 0, -0.5f, 0.0f), 0.0);
  EXPECT_DOUBLE_EQ(sample_plane(plane, 3, 2, 1, 0, 3.0f, 0.0f), 0.0);
  // Interleaved chroma of a 4 x 4 luma plane: pairs (V, U) at bytes 0 and 2 of two rows.
  const uint8_t vu[] = {100, 200, 110, 210, 120, 220, 130, 230};
  EXPECT_DOUBLE_EQ(sample_uv(vu, 4, 4, 0, 0.0f, 0.0f), 100.0);
  EXPECT_DOUBLE_EQ(sample_uv(vu, 4, 4, 1, 2.0f, 2.0f), 230.0);
  // Halfway between pairs and rows: the horizontal weight is half the luma fraction.
  EXPECT_DOUBLE_EQ(sample_uv(vu, 4, 4, 0, 1.5f, 0.5f), 0.5 * (0.75 * 100 + 0.25 * 110) + 0.5 * (0.75 * 120 + 0.25 * 130));
}

// ---- The engine -------------------------------------------------------------------------------

namespace {

znrt_kernel_conv g_real_conv = nullptr;
int g_runs = 0, g_fail_run = -1;

// Fails theta_conv in the run numbered g_fail_run.
int32_t CountingConv(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w,
                     _vtensor_* b, const conv_param* p) {
  if (!net->prepare_mode && strcmp(name, "theta_conv") == 0 && g_runs++ == g_fail_run)
    return znrt_status(9, 3);
  return g_real_conv(name, net, in, out, w, b, p);
}

class NormFaceEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = kazNormFaceCreate();
    ASSERT_NE(engine_, nullptr);
    faceimg::MakeBgr(&src_, 640, 480, 3 * 640, PosX, PosY, Const77);
  }
  void TearDown() override { EXPECT_EQ(kazNormFaceDestroy(engine_), 0); }

  int32_t Process(int count) {
    list_.boxes = boxes_;
    list_.valuesPerBox = 4;
    list_.count = count;
    list_.orientations = codes_;
    list_.rolls = rolls_;
    return kazNormFaceProcess(engine_, 0, src_.get(), &list_, out_);
  }
  void SetBox(int k, int l, int t, int w, int h, int code = 1) {
    boxes_[4 * k] = l, boxes_[4 * k + 1] = t, boxes_[4 * k + 2] = w, boxes_[4 * k + 3] = h;
    codes_[k] = code;
  }

  NormFaceEngine* engine_ = nullptr;
  Image src_;
  int32_t boxes_[32] = {}, codes_[8] = {}, rolls_[8] = {};
  NormFaceBoxList list_{};
  NormFaceResult* out_[KAZ_NORMFACE_FACES] = {};
};

}  // namespace

TEST_F(NormFaceEngineTest, CreatedStateAndVersion) {
  EXPECT_EQ(engine_->inputWidth, 64);
  EXPECT_EQ(engine_->inputHeight, 64);
  EXPECT_EQ(engine_->input.format, KAZ_FMT_BGR24);
  ASSERT_NE(engine_->net, nullptr);
  EXPECT_EQ(engine_->net->ops_spec, 30);
  for (int k = 0; k < KAZ_NORMFACE_FACES; ++k) EXPECT_EQ(engine_->results[k].status, -1);
  const KAZ_VERSION v = kazNormFaceVersion();
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 0);
  EXPECT_EQ(v.revision, 5);
  EXPECT_STREQ(v.version, "kaz_normface_1.0.5");
  EXPECT_STREQ(v.buildDate, "Jun  1 2020");
  EXPECT_EQ(kazNormFaceDestroy(nullptr), 0);
}

// Seven faces: only the first five are checked and processed; each gets the steered theta and
// its square; the crop fed to the network is the one normface_crop cuts.
TEST_F(NormFaceEngineTest, ProcessesAtMostFiveFaces) {
  for (int k = 0; k < 5; ++k) SetBox(k, 260 + 10 * k, 160, 60, 50);
  SetBox(5, -5, -5, 9999, 9999);  // never checked
  SetBox(6, -5, -5, 9999, 9999);
  ASSERT_EQ(Process(7), 0);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(out_[k], &engine_->results[k]);
    EXPECT_EQ(out_[k]->status, 0);
    EXPECT_EQ(std::vector<float>(out_[k]->theta, out_[k]->theta + 6), steer::SteeredTheta());
    EXPECT_EQ(std::vector<int32_t>(out_[k]->box, out_[k]->box + 4),
              std::vector<int32_t>({230 + 10 * k, 130, 120, 120}));
  }
  Crop c(src_.get(), 300, 160, 60);
  EXPECT_EQ(std::vector<uint8_t>(engine_->input.data[0], engine_->input.data[0] + 64 * 64 * 3),
            c.dst.plane[0]);
  // A later call with one face clears the others' theta and status; their boxes stay.
  ASSERT_EQ(Process(1), 0);
  EXPECT_EQ(out_[3]->status, -1);
  EXPECT_EQ(out_[3]->theta[0], 0.0f);
  EXPECT_EQ(out_[3]->box[0], 260);
}

TEST_F(NormFaceEngineTest, BadArgumentsLeaveTheRecordsUntouched) {
  SetBox(0, 100, 100, 50, 50);
  ASSERT_EQ(Process(1), 0);
  const struct {
    int l, t, w, h;
  } bad[] = {{-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 640, 10}, {0, 0, 10, 480}};
  for (const auto& b : bad) {
    SetBox(1, b.l, b.t, b.w, b.h);
    EXPECT_EQ(Process(2), 2);
    EXPECT_EQ(engine_->results[0].status, 0);
    EXPECT_EQ(engine_->results[0].theta[0], steer::ThetaStep(1.0f));
  }
  EXPECT_EQ(Process(0), 2);
  EXPECT_EQ(kazNormFaceProcess(nullptr, 0, src_.get(), &list_, out_), 2);
  EXPECT_EQ(kazNormFaceProcess(engine_, 0, nullptr, &list_, out_), 2);
  EXPECT_EQ(kazNormFaceProcess(engine_, 0, src_.get(), nullptr, out_), 2);
  Image empty;
  faceimg::MakeBgr(&empty, 1, 1, 3, PosX, PosY, Const77);
  empty.img.data[0] = nullptr;
  EXPECT_EQ(kazNormFaceProcess(engine_, 0, empty.get(), &list_, out_), 2);
}

// Codes 2, 3 and 4 turn the crop before the network runs; 1, and codes outside 2..4, leave it.
TEST_F(NormFaceEngineTest, OrientationCodeTurnsTheCrop) {
  Crop c(src_.get(), 300, 200, 100);
  auto cut = [&](int x, int y) { return c.at(x, y); };
  const struct {
    int code;
    std::function<std::array<uint8_t, 3>(int, int)> want;
  } cases[] = {
      {1, cut},
      {0, cut},
      {5, cut},
      {2, [&](int x, int y) { return cut(y, kD - 1 - x); }},
      {3, [&](int x, int y) { return cut(kD - 1 - y, x); }},
      {4, [&](int x, int y) { return cut(kD - 1 - x, kD - 1 - y); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.code);
    SetBox(0, 300, 200, 100, 100, k.code);
    ASSERT_EQ(Process(1), 0);
    EXPECT_EQ(out_[0]->status, 0);
    for (int y = 0; y < kD; ++y)
      for (int x = 0; x < kD; ++x)
        ASSERT_EQ(faceimg::Pixel(engine_->input, x, y), k.want(x, y)) << x << " " << y;
  }
}

// A failed network run fails its face only; the next face runs afresh.
TEST_F(NormFaceEngineTest, FailedRunFailsItsFaceOnly) {
  znrt_net* net = engine_->net;
  g_real_conv = reinterpret_cast<znrt_kernel_conv>(net->kernel_tables[ZNRT_OP_CONV].at(30));
  register_kernel<ZNRT_OP_CONV>(net, 30, &CountingConv);
  g_runs = 0;
  g_fail_run = 0;
  SetBox(0, 100, 100, 60, 60);
  SetBox(1, 300, 100, 60, 60);
  ASSERT_EQ(Process(2), 0);
  EXPECT_EQ(out_[0]->status, 5);
  EXPECT_EQ(out_[0]->theta[0], 0.0f);
  EXPECT_EQ(out_[1]->status, 0);
  EXPECT_EQ(out_[1]->theta[0], steer::ThetaStep(1.0f));
  g_runs = 0;
  g_fail_run = 0;
  EXPECT_EQ(Process(1), 5);  // every processed face failed
  g_fail_run = -1;
  register_kernel<ZNRT_OP_CONV>(net, 30, g_real_conv);
}

TEST_F(NormFaceEngineTest, UnsupportedFormatFailsEveryFace) {
  src_.img.format = KAZ_FMT_RGBA;
  SetBox(0, 100, 100, 60, 60);
  SetBox(1, 300, 100, 60, 60);
  EXPECT_EQ(Process(2), 5);
  EXPECT_EQ(out_[0]->status, 5);
  EXPECT_EQ(out_[1]->status, 5);
}
