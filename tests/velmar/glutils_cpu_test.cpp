// glutils_cpu_test.cpp: the CPU routines of VelmarGlutils: detail transfer (NEON rows against
// the scalar form), NV21 and YV12 images and their conversion, plane dumps.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"
#include "velmar/glutils_cpu.h"
#include "velmar/velmar_rows.h"

namespace {

using namespace velmar;

TEST(detailTransferRow, ClampsBothWays) {
  // source - blurred + result: 100 - 120 + 50 = 30; 250 - 10 + 200 = 440 -> 255;
  // 10 - 40 + 20 = -10 -> 0; 200 - 190 + 250 = 260 -> 255.
  const uint8_t src[4] = {100, 250, 10, 200}, blur[4] = {120, 10, 40, 190};
  uint8_t dst[4] = {50, 200, 20, 250};
  detailTransferRow(src, blur, dst, 4);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{30, 255, 0, 255}));
}

TEST(detailTransferRow, NeonMatchesScalarAroundTheVectorWidth) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int32_t n : {1, 15, 16, 17, 31, 53, 1080}) {
    const auto src = kaztest::RandomBytes(n, seed), blur = kaztest::RandomBytes(n, seed + 1);
    const auto dst0 = kaztest::RandomBytes(n, seed + 2);
    auto a = dst0, b = dst0;
    detailTransferRow(src.data(), blur.data(), a.data(), n);
    ref::detailTransferRow(src.data(), blur.data(), b.data(), n);
    EXPECT_EQ(a, b) << "n = " << n;
  }
}

TEST(maskedSumRow, NeonMatchesScalarIncludingLongRows) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  // 2100 pixels pass the 256-step flush of the 16-bit lanes.
  for (int32_t n : {1, 7, 8, 9, 45, 2100, 4000}) {
    auto grey = kaztest::RandomBytes(n, seed), mask = kaztest::RandomBytes(n, seed + 7);
    if (n == 4000) grey.assign(n, 255), mask.assign(n, 255);  // largest sums
    for (uint8_t t : {0, 128}) {
      uint64_t s0 = 5, c0 = 1, s1 = 5, c1 = 1;
      maskedSumRow(grey.data(), mask.data(), n, t, &s0, &c0);
      ref::maskedSumRow(grey.data(), mask.data(), n, t, &s1, &c1);
      EXPECT_EQ(s0, s1) << "n = " << n << " t = " << int(t);
      EXPECT_EQ(c0, c1) << "n = " << n << " t = " << int(t);
    }
  }
}

TEST(detailTransferPlane, Statuses) {
  uint8_t a[8] = {}, b[8] = {}, c[8] = {};
  EXPECT_EQ(VelmarGlutils::detailTransferPlane(nullptr, b, c, 4, 2, 4, 4, 4), 3);
  EXPECT_EQ(VelmarGlutils::detailTransferPlane(a, b, nullptr, 4, 2, 4, 4, 4), 3);
  EXPECT_EQ(VelmarGlutils::detailTransferPlane(a, b, c, 4, 2, 4, 3, 4), 4);
  EXPECT_EQ(VelmarGlutils::detailTransferPlane(a, b, c, 4, 0, 4, 4, 4), 0);
  EXPECT_EQ(VelmarGlutils::detailTransferPlane(a, b, c, 4, 2, 4, 4, 4), 0);
}

TEST(detailTransfer, WorksOnBothPlanesAtTheirStrides) {
  // Three NV21 images of 6 x 4 with padded rows; every source byte 1 above the blurred byte.
  KAZ_IMAGE s = VelmarGlutils::createNV21Image(6, 4), b = VelmarGlutils::createNV21Image(6, 4),
            d = VelmarGlutils::createNV21Image(6, 4);
  ASSERT_EQ(s.stride[0], 8);
  for (KAZ_IMAGE* img : {&s, &b, &d}) ASSERT_NE(img->data[0], nullptr);
  for (int32_t i = 0; i < 8 * 6; ++i) {
    s.data[0][i] = 101;
    b.data[0][i] = 100;
    d.data[0][i] = 7;
  }
  EXPECT_EQ(VelmarGlutils::detailTransfer(&s, &b, &d), 0);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(d.data[0][r * 8 + x], x < 6 ? 8 : 7) << r << "," << x;
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(d.data[1][r * 8 + x], x < 6 ? 8 : 7);
  kazImageFree(&s);
  kazImageFree(&b);
  kazImageFree(&d);
}

TEST(createNV21Image, RoundsSidesDownAndStridesUp) {
  struct Case {
    int32_t w, h, ew, eh, stride;
  } cases[] = {{1080, 1440, 1080, 1440, 1080}, {1082, 7, 1082, 6, 1084}, {5, 5, 4, 4, 4}};
  for (const Case& c : cases) {
    KAZ_IMAGE img = VelmarGlutils::createNV21Image(c.w, c.h);
    EXPECT_EQ(img.format, 18);
    EXPECT_EQ(img.width, c.ew);
    EXPECT_EQ(img.height, c.eh);
    EXPECT_EQ(img.stride[0], c.stride);
    EXPECT_EQ(img.stride[1], c.stride);
    EXPECT_EQ(img.data[1], img.data[0] + c.stride * c.eh);
    kazImageFree(&img);
  }
  KAZ_IMAGE none = VelmarGlutils::createNV21Image(1, 9);
  EXPECT_EQ(none.data[0], nullptr);
}

TEST(NV212YV12, SplitsTheChromaPairsAndRefusesOtherSizes) {
  KAZ_IMAGE nv = VelmarGlutils::createNV21Image(6, 4);
  KAZ_IMAGE yv = VelmarGlutils::createYV12Image(6, 4);
  ASSERT_NE(nv.data[0], nullptr);
  ASSERT_NE(yv.data[0], nullptr);
  EXPECT_EQ(yv.stride[0], 8);
  EXPECT_EQ(yv.stride[1], 4);
  EXPECT_EQ(yv.data[2], yv.data[1] + 4 * 2);
  for (int32_t i = 0; i < 8 * 4; ++i) nv.data[0][i] = static_cast<uint8_t>(i);
  for (int32_t i = 0; i < 8 * 2; ++i) nv.data[1][i] = static_cast<uint8_t>(100 + i);
  ASSERT_EQ(VelmarGlutils::NV212YV12(&nv, &yv), 0);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(yv.data[0][r * 8 + x], r * 8 + x);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(yv.data[1][r * 4 + i], 100 + r * 8 + 2 * i);      // V
      EXPECT_EQ(yv.data[2][r * 4 + i], 100 + r * 8 + 2 * i + 1);  // U
    }

  KAZ_IMAGE other = VelmarGlutils::createYV12Image(6, 2);
  other.data[0][0] = 77;
  kaztest::LogCapture log;
  EXPECT_NE(VelmarGlutils::NV212YV12(&nv, &other), 0);
  EXPECT_EQ(other.data[0][0], 77);
  ASSERT_EQ(log.texts("KAZ_VELMARFILTER").size(), 1u);
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER")[0],
            "Fail to NV212YV12, line:745, input size is not same as output");
  for (KAZ_IMAGE* img : {&nv, &yv, &other}) kazImageFree(img);
}

TEST(_DumpFile, WritesThePlanesOfTheFormat) {
  const std::string path = ::testing::TempDir() + "velmar_dump_" + std::to_string(getpid());
  KAZ_IMAGE nv = VelmarGlutils::createNV21Image(6, 4);
  unlink(path.c_str());
  EXPECT_EQ(VelmarGlutils::_DumpFile(&nv, path.c_str()), 0);
  EXPECT_EQ(VelmarGlutils::_DumpFile(&nv, path.c_str()), 0);  // appends
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fseek(f, 0, SEEK_END);
  EXPECT_EQ(ftell(f), 2 * (4 * 8 + 4 * 8 / 2));
  fclose(f);
  KAZ_IMAGE odd = nv;
  odd.format = 33;
  EXPECT_EQ(VelmarGlutils::_DumpFile(&odd, path.c_str()), 4);
  EXPECT_EQ(VelmarGlutils::_DumpFile(&nv, "/nonexistent-dir/x"), 18);
  // A symbolic link at the path is not followed: 18, and its target keeps its bytes.
  const std::string link = path + "_link";
  unlink(link.c_str());
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(VelmarGlutils::_DumpFile(&nv, link.c_str()), 18);
  f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fseek(f, 0, SEEK_END);
  EXPECT_EQ(ftell(f), 2 * (4 * 8 + 4 * 8 / 2));
  fclose(f);
  unlink(link.c_str());
  unlink(path.c_str());
  kazImageFree(&nv);
}

}  // namespace
