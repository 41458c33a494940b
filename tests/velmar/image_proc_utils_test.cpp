// image_proc_utils_test.cpp: the CPU image utilities: polygon fill on convex and concave
// outlines, the skin look-up (NEON rows against the scalar form), grey resize and colour
// conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"
#include "velmar/face_records.h"
#include "velmar/image_proc_utils.h"
#include "velmar/resources/resources.h"
#include "velmar/velmar_rows.h"

namespace {

using namespace velmar;

// A w x h mask (stride w, or wider) of zeros, and normalised points that land on pixel centres.
struct Mask {
  int32_t w, h;
  std::vector<uint8_t> bytes;
  ExternalImage img;
  Mask(int32_t width, int32_t height, int32_t stride = 0)
      : w(width), h(height), bytes(size_t(stride ? stride : width) * height, 0) {
    img = externalImageView(bytes.data(), w, h, stride ? stride : w);
  }
  std::vector<float> points(std::initializer_list<std::pair<int, int>> px) const {
    std::vector<float> p;
    for (const auto& q : px) {
      p.push_back((q.first + 0.5f) / w);
      p.push_back((q.second + 0.5f) / h);
    }
    return p;
  }
  // Row y as a string: '#' where the value is set, '.' elsewhere.
  std::string row(int32_t y) const {
    std::string s;
    for (int32_t x = 0; x < w; ++x) s += bytes[size_t(y) * img.nStride + x] ? '#' : '.';
    return s;
  }
};

TEST(fillPolygon, ConvexOutlineIsFilledWithItsBorder) {
  Mask m(12, 8);
  const auto p = m.points({{2, 2}, {8, 2}, {8, 6}, {2, 6}});
  VelmarImageProcUtils::fillPolygon(&m.img, p.data(), 4, 255);
  for (int32_t y = 0; y < 8; ++y)
    EXPECT_EQ(m.row(y), y >= 2 && y <= 6 ? "..#######..." : "............") << y;
  EXPECT_EQ(m.bytes[2 * 12 + 2], 255);
}

TEST(fillPolygon, ConcaveOutlineFollowsTheScanRules) {
  // A U: arms at columns 1..3 and 6..8, the notch from row 1 down to row 5.
  Mask m(10, 10);
  const auto p = m.points({{1, 1}, {3, 1}, {3, 5}, {6, 5}, {6, 1}, {8, 1}, {8, 8}, {1, 8}});
  VelmarImageProcUtils::fillPolygon(&m.img, p.data(), 8, 255);
  // Row 3 crosses four edges: two runs, the notch stays empty.
  EXPECT_EQ(m.row(3), ".###..###.");
  // Row 1 holds the two top edges: the first run of boundary pixels opens, the second closes,
  // so the notch's top row is filled between them.
  EXPECT_EQ(m.row(1), ".########.");
  // Row 5 holds the notch's floor: the run of boundary pixels from 3 to 6 closes the first run,
  // and pixel 7 is not reopened before the edge at 8.
  EXPECT_EQ(m.row(5), ".######.#.");
  // Rows below the notch are filled across.
  EXPECT_EQ(m.row(7), ".########.");
  EXPECT_EQ(m.row(0), "..........");
  EXPECT_EQ(m.row(9), "..........");
}

TEST(fillPolygon, ARowThatNeverClosesIsRestored) {
  // A triangle: the apex row holds one boundary pixel inside a wider box; the run it opens
  // never closes, so nothing else in that row is filled.
  Mask m(11, 7);
  const auto p = m.points({{5, 1}, {9, 5}, {1, 5}});
  VelmarImageProcUtils::fillPolygon(&m.img, p.data(), 3, 200);
  EXPECT_EQ(m.row(1), ".....#.....");
  EXPECT_EQ(m.row(5), ".#########.");
  EXPECT_EQ(m.row(3), "...#####...");
}

TEST(fillPolygon, PointsBeyondTheImageDrawAlongTheClampedBorderAndBadInputsDrawNothing) {
  Mask m(6, 4);
  const float far[] = {-1.0f, -1.0f, 2.0f, -1.0f, 2.0f, 2.0f, -1.0f, 2.0f};
  VelmarImageProcUtils::fillPolygon(&m.img, far, 4, 1);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(m.row(y), "######") << y;

  Mask empty(6, 4);
  VelmarImageProcUtils::fillPolygon(&empty.img, far, 0, 1);
  VelmarImageProcUtils::fillPolygon(&empty.img, nullptr, 4, 1);
  empty.img.nStride = 5;  // below the width
  VelmarImageProcUtils::fillPolygon(&empty.img, far, 4, 1);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(empty.row(y), "......");
}

TEST(skinLookup, IndexesTheTableByYUVAndTheNeonRowsMatchTheScalarForm) {
  const uint8_t* lut = getSkinLutCpuData();
  EXPECT_EQ(getSkinLutCpuWidth() * getSkinLutCpuHeight() * getSkinLutCpuDepth(), 262144);
  // Y 255, U 255, V 255: entry 15 x 16384 + 127 x 128 + 127 = 262143, the last byte.
  uint8_t y = 255, u = 255, v = 255, out = 0;
  skinLookupRow(&y, &u, &v, lut, &out, 1);
  EXPECT_EQ(out, lut[262143]);
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int32_t n : {1, 7, 8, 9, 31, 320}) {
    const auto ys = kaztest::RandomBytes(n, seed), us = kaztest::RandomBytes(n, seed + 1),
               vs = kaztest::RandomBytes(n, seed + 2);
    std::vector<uint8_t> a(n), b(n);
    skinLookupRow(ys.data(), us.data(), vs.data(), lut, a.data(), n);
    ref::skinLookupRow(ys.data(), us.data(), vs.data(), lut, b.data(), n);
    EXPECT_EQ(a, b) << n;
  }
  // The format-19 form walks the three planes at their strides.
  std::vector<uint8_t> planes(3 * 4 * 2, 0), mask(3 * 2, 0xAA);
  KAZ_IMAGE img = {};
  img.format = 19;
  img.width = 3;
  img.height = 2;
  for (int i = 0; i < 3; ++i) {
    img.data[i] = planes.data() + i * 8;
    img.stride[i] = 4;
  }
  planes[4 + 2] = 255;       // Y of (2, 1)
  planes[8 + 4 + 2] = 255;   // U
  planes[16 + 4 + 2] = 255;  // V
  EXPECT_EQ(VelmarImageProcUtils::skinMaskYUV444(&img, mask.data(), 3, 2, 3), 0);
  EXPECT_EQ(mask[5], lut[262143]);
  EXPECT_EQ(mask[0], lut[0]);
  img.stride[1] = 2;
  EXPECT_EQ(VelmarImageProcUtils::skinMaskYUV444(&img, mask.data(), 3, 2, 3), 3);
}

TEST(resize, OneChannelThroughTheImageLibraryWhateverTheStride) {
  std::vector<uint8_t> src(8 * 4), dst(4 * 2, 0);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
  ExternalImage s = externalImageView(src.data(), 8, 4, 8),
                d = externalImageView(dst.data(), 4, 2, 4);
  EXPECT_EQ(VelmarImageProcUtils::resize(&s, &d, 3), 0);
  EXPECT_NE(dst, std::vector<uint8_t>(8, 0));
  // Rows padded to one more byte, two and four widths (strides once read as channel counts) give
  // the compact source's bytes, in both modes the framework uses; the padding is never read.
  for (int32_t mode : {2, 3}) {
    std::vector<uint8_t> want(dst.size());
    ExternalImage w = externalImageView(want.data(), 4, 2, 4);
    ASSERT_EQ(VelmarImageProcUtils::resize(&s, &w, mode), 0);
    for (int32_t stride : {9, 16, 32}) {
      std::vector<uint8_t> padded(static_cast<size_t>(stride) * 4, 0xFF);
      for (int32_t r = 0; r < 4; ++r) std::copy_n(&src[r * 8], 8, &padded[r * stride]);
      std::vector<uint8_t> got(dst.size(), 0);
      ExternalImage p = externalImageView(padded.data(), 8, 4, stride),
                    g = externalImageView(got.data(), 4, 2, 4);
      kaztest::LogCapture log;
      EXPECT_EQ(VelmarImageProcUtils::resize(&p, &g, mode), 0) << "stride " << stride;
      EXPECT_EQ(got, want) << "mode " << mode << ", stride " << stride;
      EXPECT_TRUE(log.texts("KAZ_VELMARFILTER").empty());
    }
  }
}

TEST(colourConversions, UseTheFrameworkConstantsOnBothScales) {
  float y, u, v, b, g, r;
  VelmarImageProcUtils::RGB2YUVUnit(&y, &u, &v, 0.0f, 0.0f, 1.0f);  // red
  EXPECT_FLOAT_EQ(y, 0.299f);
  EXPECT_FLOAT_EQ(u, -0.16875f + 0.50196f);
  EXPECT_FLOAT_EQ(v, 0.5f + 0.50196f);
  VelmarImageProcUtils::RGB2YUV255(&y, &u, &v, 255.0f, 0.0f, 0.0f);  // blue
  EXPECT_NEAR(y, 0.114f * 255, 1e-3);
  EXPECT_NEAR(u, 0.5f * 255 + 128, 1e-3);
  VelmarImageProcUtils::YUV2RGB255(&b, &g, &r, 100.0f, 128.0f, 128.0f);
  EXPECT_FLOAT_EQ(r, 100.0f);
  EXPECT_FLOAT_EQ(b, 100.0f);
  VelmarImageProcUtils::RGB2YUVUnit(&y, &u, &v, 0.2f, 0.5f, 0.7f);
  VelmarImageProcUtils::YUV2RGBUnit(&b, &g, &r, y, u, v);
  EXPECT_NEAR(r, 0.7f, 2e-4);
  EXPECT_NEAR(g, 0.5f, 2e-4);
  EXPECT_NEAR(b, 0.2f, 2e-4);
}

TEST(imageConversions, PackedColourToYUV420SPAndBack) {
  // A flat 4 x 2 image of one colour (R 200, G 100, B 50) in RGBA.
  std::vector<uint8_t> rgba(4 * 2 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 200, rgba[i + 1] = 100, rgba[i + 2] = 50;
  std::vector<uint8_t> yp(4 * 2), uv(4);
  ASSERT_EQ(VelmarImageProcUtils::packedToYUV420SP(rgba.data(), 16, 4, false, 4, 2, yp.data(), 4,
                                                   uv.data(), 4, true),
            0);
  // Y = 0.299 x 200 + 0.587 x 100 + 0.114 x 50 = 124.2; V = 100 - 41.869 - 4.0655 + 128 = 182.07;
  // U = -33.75 - 33.126 + 25 + 128 = 86.12.
  EXPECT_EQ(yp[0], 124);
  EXPECT_EQ(uv[0], 182);  // V first (NV21)
  EXPECT_EQ(uv[1], 86);
  std::vector<uint8_t> rgb(4 * 2 * 3);
  ASSERT_EQ(VelmarImageProcUtils::yuv420SPToRGB(yp.data(), 4, uv.data(), 4, true, 4, 2, rgb.data(),
                                                12),
            0);
  EXPECT_NEAR(rgb[0], 200, 1);
  EXPECT_NEAR(rgb[1], 100, 1);
  EXPECT_NEAR(rgb[2], 50, 1);
  EXPECT_EQ(VelmarImageProcUtils::packedToYUV420SP(rgba.data(), 16, 4, false, 3, 2, yp.data(), 4,
                                                   uv.data(), 4, true),
            3);
}

TEST(ExternalImage, ReleaseFreesOnlyWhatItOwns) {
  uint8_t bytes[4] = {};
  ExternalImage view = externalImageView(bytes, 2, 2, 2);
  releaseExternalImage(&view);
  EXPECT_EQ(view.pData, bytes);
  EXPECT_EQ(view.nWidth, 2);
  ExternalImage owned = {};
  ASSERT_TRUE(allocExternalImage(&owned, 3, 2, 4));
  EXPECT_EQ(owned.bOwns, 1);
  EXPECT_EQ(owned.pData[7], 0);
  releaseExternalImage(&owned);
  EXPECT_EQ(owned.pData, nullptr);
  EXPECT_EQ(owned.nWidth, 0);
  EXPECT_FALSE(allocExternalImage(&owned, 3, 2, 2));  // stride below the width
}

}  // namespace
