// prepare_test.cpp: input preparation of the back-camera calls: padding to multiples of 16 with
// the last column, chroma pair and row replicated, compact copies on pools of any size, the
// record taken as it is when already compact, the crop back, the even-side RGBA copy, refusals,
// and the two small plane splits.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "base/kaz_thread_pool.h"
#include "refocus/prepare.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::PlaneImage;

std::string Name(int32_t f, int32_t w, int32_t h) {
  return "format " + std::to_string(f) + " " + std::to_string(w) + "x" + std::to_string(h);
}

uint8_t* Row(const KAZ_IMAGE& img, int p, int32_t y) {
  return img.data[p] + int64_t{y} * img.stride[p];
}

// Every byte of the padded image equals the source byte at the nearest position inside the
// source: column (or chroma pair, or YV12 sample) and row clamped to the last ones.
::testing::AssertionResult ReplicatesEdges(const KAZ_IMAGE& src, const KAZ_IMAGE& dst) {
  const int32_t f = src.format, w = src.width, h = src.height, W = dst.width, H = dst.height;
  struct P {
    int plane;
    int32_t cols, rows, Cols, Rows, unit;  // unit: bytes per sample group (2 for VU pairs)
  };
  std::vector<P> planes = {{0, w, h, W, H, 1}};
  if (f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21) planes.push_back({1, w, h / 2, W, H / 2, 2});
  if (f == KAZ_FMT_YV12) {
    planes.push_back({1, w / 2, h / 2, W / 2, H / 2, 1});
    planes.push_back({2, w / 2, h / 2, W / 2, H / 2, 1});
  }
  for (const P& p : planes)
    for (int32_t y = 0; y < p.Rows; ++y)
      for (int32_t x = 0; x < p.Cols; ++x) {
        const int32_t sy = std::min(y, p.rows - 1);
        const int32_t sx = x < p.cols ? x : p.cols - p.unit + x % p.unit;
        const uint8_t want = Row(src, p.plane, sy)[sx], got = Row(dst, p.plane, y)[x];
        if (want != got)
          return ::testing::AssertionFailure() << "plane " << p.plane << " row " << y << " byte "
                                               << x << ": " << int(got) << " instead of "
                                               << int(want);
      }
  return ::testing::AssertionSuccess();
}

struct Prepared {
  KAZ_IMAGE img{};
  const KAZ_IMAGE* source;
  explicit Prepared(const KAZ_IMAGE* s) : source(s) {}
  ~Prepared() {
    KAZ_IMAGE none{}, noneSrc{};
    ReleasePreprocessedImages(&img, &none, &none, source, &noneSrc, &noneSrc);
  }
};

// Sides that are not multiples of 16 go up to the next ones, the same bytes in one band on the
// calling thread and in bands on pools; the crop afterwards writes back exactly the source's region.
TEST(PreprocessImageAndDepthSizeOne, PadsToMultiplesOf16) {
  struct Case {
    int32_t format, w, h, W, H, pad;
  };
  const std::vector<Case> cases = {
      {KAZ_FMT_NV21, 1920, 1080, 1920, 1088, 0},  // chroma rows 540..543 repeat row 539
      {KAZ_FMT_NV21, 1000, 750, 1008, 752, 0},   // pairs at 1000..1006 repeat 998-999
      {KAZ_FMT_NV12, 1000, 750, 1008, 752, 24},
      {KAZ_FMT_YV12, 1000, 750, 1008, 752, 6},   // chroma bytes 500..503 repeat byte 499
      {KAZ_FMT_GRAY, 255, 17, 256, 32, 3},
      {KAZ_FMT_GRAY, 1, 1, 16, 16, 0},
      {KAZ_FMT_NV21, 16, 2, 16, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.format, c.w, c.h));
    PlaneImage src(c.format, c.w, c.h, c.pad);
    src.Randomize(kaztest::Seed());
    for (int threads : {0, 2, 3}) {
      SCOPED_TRACE("pool of " + std::to_string(threads));
      std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> pool;
      if (threads > 0) pool.reset(new kazBaseVer_1_1_91_kazThreadPool(threads, 1, "BokehBack", 0));
      Prepared p(src.img());
      ASSERT_EQ(PreprocessImageAndDepthSizeOne(pool.get(), p.img, src.img()), 0);
      EXPECT_EQ(p.img.width, c.W);
      EXPECT_EQ(p.img.height, c.H);
      EXPECT_EQ(p.img.format, c.format);
      EXPECT_NE(p.img.data[0], src.img()->data[0]);
      EXPECT_TRUE(ReplicatesEdges(*src.img(), p.img));
    }
    Prepared p(src.img());
    KAZ_IMAGE& padded = p.img;
    padded = kazImageCreate(c.W, c.H, c.format);
    ASSERT_EQ(PadImageToSize(src.img(), &padded), 0);
    EXPECT_TRUE(ReplicatesEdges(*src.img(), padded));

    PlaneImage back(c.format, c.w, c.h, c.pad + 5, 0xEE);
    ASSERT_EQ(CropImageToSize(&p.img, back.img()), 0);
    for (int pl = 0; pl < src.planes(); ++pl)
      for (int32_t y = 0; y < src.rows(pl); ++y) ASSERT_TRUE(src.RowEquals(pl, y, back));
  }
}

// Sides already multiples of 16: compact planes are used as they are (nothing made, nothing
// freed); wider rows get a compact copy, the same bytes whatever the pool's size.
TEST(PreprocessImageAndDepthSizeOne, MultiplesOf16) {
  for (int32_t f : {KAZ_FMT_NV21, KAZ_FMT_YV12, KAZ_FMT_GRAY}) {
    SCOPED_TRACE(Name(f, 256, 256));
    PlaneImage compact(f, 256, 256);  // a depth map of 256 x 256 among them
    compact.Randomize(1);
    {
      Prepared p(compact.img());
      ASSERT_EQ(PreprocessImageAndDepthSizeOne(nullptr, p.img, compact.img()), 0);
      EXPECT_EQ(memcmp(&p.img, compact.img(), sizeof(KAZ_IMAGE)), 0);
    }  // releasing frees nothing: the guarded planes would fault on a free

    PlaneImage wide(f, 256, 64, 32);
    wide.Randomize(2);
    for (int threads : {0, 1, 2, 3}) {
      SCOPED_TRACE("pool of " + std::to_string(threads));
      std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> pool;
      if (threads > 0) pool.reset(new kazBaseVer_1_1_91_kazThreadPool(threads, 1, "BokehBack", 0));
      Prepared p(wide.img());
      ASSERT_EQ(PreprocessImageAndDepthSizeOne(pool.get(), p.img, wide.img()), 0);
      EXPECT_NE(p.img.data[0], wide.img()->data[0]);
      EXPECT_EQ(p.img.stride[0], 256);
      EXPECT_TRUE(ReplicatesEdges(*wide.img(), p.img));
    }
  }
}

// A compact luma with a wider chroma plane is copied too: the kernels address chroma at the
// luma's width.
TEST(PreprocessImageAndDepthSizeOne, WideChromaIsCopied) {
  PlaneImage img(KAZ_FMT_NV21, 64, 32);
  img.Randomize(3);
  KAZ_IMAGE rec = *img.img();
  std::vector<uint8_t> chroma(static_cast<size_t>(80) * 16);
  for (int32_t y = 0; y < 16; ++y) memcpy(&chroma[y * 80], img.row(1, y), 64);
  rec.data[1] = chroma.data();
  rec.stride[1] = 80;
  Prepared p(&rec);
  ASSERT_EQ(PreprocessImageAndDepthSizeOne(nullptr, p.img, &rec), 0);
  EXPECT_NE(p.img.data[0], rec.data[0]);
  EXPECT_EQ(p.img.stride[1], 64);
  EXPECT_TRUE(ReplicatesEdges(rec, p.img));
}

TEST(PreprocessImageAndDepthSizeOne, Refusals) {
  PlaneImage nv(KAZ_FMT_NV21, 40, 20);
  KAZ_IMAGE noChroma = *nv.img();
  noChroma.data[1] = nullptr;
  KAZ_IMAGE shortRows = *nv.img();
  shortRows.stride[0] = 39;
  KAZ_IMAGE empty = *nv.img();
  empty.width = 0;
  PlaneImage rgba(KAZ_FMT_RGBA, 40, 20), rgba16(KAZ_FMT_RGBA, 32, 16);
  struct Case {
    const char* what;
    const KAZ_IMAGE* src;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"null record", nullptr, 3},          {"missing chroma", &noChroma, 3},
      {"rows too short", &shortRows, 3},    {"no width", &empty, 3},
      {"RGBA to be padded", rgba.img(), 3},  // the padding handles 9, 17, 18 and 20 only
      {"RGBA to be copied", rgba16.img(), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KAZ_IMAGE prepared{};
    EXPECT_EQ(PreprocessImageAndDepthSizeOne(nullptr, prepared, c.src), c.status);
    if (prepared.data[0] != nullptr) kazImageFree(&prepared);
  }
}

// The three images in order; the first failure stops the rest, whose records stay cleared, and
// the release frees what was made.
TEST(PreprocessImages, StopsAtFirstFailure) {
  PlaneImage in(KAZ_FMT_NV21, 40, 20), out(KAZ_FMT_NV21, 40, 20), depth(KAZ_FMT_GRAY, 256, 256);
  KAZ_IMAGE badOut = *out.img();
  badOut.data[0] = nullptr;
  KAZ_IMAGE pIn{}, pOut{}, pDepth{};
  EXPECT_EQ(PreprocessImages(nullptr, &pIn, &pOut, &pDepth, in.img(), &badOut, depth.img()), 3);
  EXPECT_NE(pIn.data[0], nullptr);
  EXPECT_EQ(pDepth.data[0], nullptr);
  EXPECT_EQ(pDepth.width, 0);
  ReleasePreprocessedImages(&pIn, &pOut, &pDepth, in.img(), &badOut, depth.img());
  EXPECT_EQ(pIn.data[0], nullptr);

  KAZ_IMAGE qIn{}, qOut{}, qDepth{};
  ASSERT_EQ(PreprocessImages(nullptr, &qIn, &qOut, &qDepth, in.img(), out.img(), depth.img()), 0);
  EXPECT_EQ(qOut.width, 48);
  EXPECT_EQ(qDepth.data[0], depth.img()->data[0]);  // 256 x 256 compact: used unchanged
  ReleasePreprocessedImages(&qIn, &qOut, &qDepth, in.img(), out.img(), depth.img());
}

// The output's prepared form takes the shape of the input's: the record itself when compact and of
// sides multiples of 16, else a new image of the padded (or compact) sides.
TEST(PrepareOutputImage, ShapeOfPreparation) {
  struct Case {
    int32_t format, w, h, pad, W, H;
    bool kept;
  };
  const std::vector<Case> cases = {{KAZ_FMT_NV21, 1088, 1024, 0, 1088, 1024, true},
                                   {KAZ_FMT_NV21, 1000, 750, 0, 1008, 752, false},
                                   {KAZ_FMT_YV12, 64, 32, 8, 64, 32, false},
                                   {KAZ_FMT_NV12, 4000, 3000, 0, 4000, 3008, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.format, c.w, c.h));
    PlaneImage out(c.format, c.w, c.h, c.pad);
    Prepared p(out.img());
    ASSERT_EQ(PrepareOutputImage(p.img, out.img()), 0);
    EXPECT_EQ(p.img.width, c.W);
    EXPECT_EQ(p.img.height, c.H);
    EXPECT_EQ(p.img.format, c.format);
    EXPECT_EQ(p.img.data[0] == out.img()->data[0], c.kept);
  }
  KAZ_IMAGE prepared{};
  PlaneImage rgba(KAZ_FMT_RGBA, 40, 20);
  EXPECT_EQ(PrepareOutputImage(prepared, nullptr), 3);
  EXPECT_EQ(PrepareOutputImage(prepared, rgba.img()), 4);
  EXPECT_EQ(prepared.data[0], nullptr);
}

TEST(PadImageToSize, Refusals) {
  PlaneImage src(KAZ_FMT_NV21, 40, 20), big(KAZ_FMT_NV21, 48, 32), small(KAZ_FMT_NV21, 32, 32);
  PlaneImage rgba(KAZ_FMT_RGBA, 40, 20), rgbaBig(KAZ_FMT_RGBA, 48, 32);
  KAZ_IMAGE noChroma = *big.img();
  noChroma.data[1] = nullptr;
  EXPECT_EQ(PadImageToSize(rgba.img(), rgbaBig.img()), 3);
  EXPECT_EQ(PadImageToSize(src.img(), small.img()), 3);  // narrower destination
  EXPECT_EQ(PadImageToSize(src.img(), &noChroma), 3);
  EXPECT_EQ(PadImageToSize(nullptr, big.img()), 3);
  EXPECT_EQ(PadImageToSize(src.img(), big.img()), 0);
}

TEST(CropImageToSize, Refusals) {
  PlaneImage src(KAZ_FMT_NV21, 48, 32), dst(KAZ_FMT_NV21, 40, 20), bigger(KAZ_FMT_NV21, 48, 34);
  PlaneImage rgba(KAZ_FMT_RGBA, 48, 32), rgbaDst(KAZ_FMT_RGBA, 40, 20);
  EXPECT_EQ(CropImageToSize(rgba.img(), rgbaDst.img()), 3);
  EXPECT_EQ(CropImageToSize(src.img(), bigger.img()), 3);
  EXPECT_EQ(CropImageToSize(dst.img(), src.img()), 3);
  EXPECT_EQ(CropImageToSize(src.img(), dst.img()), 0);
}

// 1001 x 751 into 1002 x 752: column 1001 repeats column 1000 in all 752 rows, row 751 repeats
// row 750; even sides copy the rows as they are.
TEST(PadImageToEvenRGBA, RepeatsLastColumnAndRow) {
  struct Case {
    int32_t w, h;
  };
  for (const Case c : {Case{1001, 751}, Case{1001, 750}, Case{1000, 751}, Case{1, 1}}) {
    SCOPED_TRACE(Name(KAZ_FMT_RGBA, c.w, c.h));
    PlaneImage src(KAZ_FMT_RGBA, c.w, c.h, 12);
    src.Randomize(4);
    const int32_t W = c.w + (c.w & 1), H = c.h + (c.h & 1);
    PlaneImage dst(KAZ_FMT_RGBA, W, H, 0, 0xCD);
    PadImageToEvenRGBA(src.img(), dst.img());
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* want = src.row(0, std::min(y, c.h - 1)) + 4 * std::min(x, c.w - 1);
        ASSERT_EQ(memcmp(dst.row(0, y) + 4 * x, want, 4), 0) << "pixel " << x << ", " << y;
      }
  }
  // A destination of another size, or another format, is left alone.
  PlaneImage src(KAZ_FMT_RGBA, 5, 3), wrong(KAZ_FMT_RGBA, 8, 4, 0, 0xCD), gray(KAZ_FMT_GRAY, 5, 3);
  PadImageToEvenRGBA(src.img(), wrong.img());
  PadImageToEvenRGBA(gray.img(), wrong.img());
  for (int32_t y = 0; y < 4; ++y) EXPECT_TRUE(wrong.RowAll(0, y, 0xCD));
}

TEST(ImageToGrayMat, WeightsAndChannels) {
  PlaneImage src(KAZ_FMT_RGBA, 19, 3, 4);
  src.Randomize(5);
  const uint8_t px[2][4] = {{255, 255, 255, 0}, {10, 20, 30, 40}};
  memcpy(src.row(0, 0), px[0], 4);
  memcpy(src.row(0, 0) + 4, px[1], 4);
  Mat gray(3, 19, 0), m[4] = {Mat(3, 19, 0), Mat(3, 19, 0), Mat(3, 19, 0), Mat(3, 19, 0)};
  ImageToGrayMat(src.img(), gray);
  SplitImageToMats4(m[0], m[1], m[2], m[3], src.img());
  EXPECT_EQ(gray.data[0], 255);  // the weights sum to 128
  EXPECT_EQ(gray.data[1], 18);   // (380 + 1500 + 450) >> 7
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 19; ++x) {
      const uint8_t* s = src.row(0, y) + 4 * x;
      ASSERT_EQ(gray.data[y * gray.step + x], (38 * s[0] + 75 * s[1] + 15 * s[2]) >> 7);
      for (int k = 0; k < 4; ++k) ASSERT_EQ(m[k].data[y * m[k].step + x], s[k]);
    }
}

}  // namespace
