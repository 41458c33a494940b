// filter_kaz_image_test.cpp: the KAZ_IMAGE adapter: NV21 and NV12 through copy chains on both
// output roads (shared GPU memory and RGBA read-back), odd widths and padded strides, the
// reduced-size road under a forced texture limit, the refusals and the body mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "platform/gpumem/kaz_memshare.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/velmar_filter_kaz_image.h"

namespace {

using namespace velmar;

// A 4:2:0 image with interleaved chroma in one buffer, rows padded to the stride.
struct Image420 {
  std::vector<uint8_t> bytes;
  KAZ_IMAGE img = {};
  Image420(int32_t w, int32_t h, int32_t format, int32_t stride, uint8_t fill = 0)
      : bytes(size_t(stride) * h * 3 / 2, fill) {
    img.format = format;
    img.width = w;
    img.height = h;
    img.data[0] = bytes.data();
    img.data[1] = bytes.data() + size_t(stride) * h;
    img.stride[0] = stride;
    img.stride[1] = stride;
  }
  uint8_t& y(int32_t x, int32_t r) { return img.data[0][size_t(r) * img.stride[0] + x]; }
  uint8_t& c(int32_t x, int32_t r) { return img.data[1][size_t(r) * img.stride[1] + x]; }
};

class KAZImageAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
    veltest::UseSurfacelessPlatform();
  }
  // An adapter initialised for type on the given road.
  int32_t start(VelmarFilterKAZImage* a, int32_t type, bool memShare,
                const VelmarFilterPara* para = nullptr) {
    if (para != nullptr) a->setParameter(VELMAR_PARAM_KEY_FILTER_PARA, para);
    const int32_t r = a->init(type);
    veltest::PinGLDriver();
    a->setMemShareOutput(memShare ? 1 : 0);
    return r;
  }
};

TEST(VelmarFilterKAZImageSizes, ReducedSizeKeepsTheAspectOnEvenSides) {
  struct Case {
    int32_t w, h, m, rw, rh;
  } cases[] = {
      {4000, 3000, 2050, 2048, 1536},  // M = 2048, 3000 x 2048 / 4000 = 1536
      {3000, 4000, 2050, 1536, 2048},
      {1002, 333, 500, 500, 166},      // 333 x 500 / 1002 = 166.1
      {300, 300, 103, 100, 100},       // square: the height side
  };
  for (const Case& c : cases) {
    int32_t rw = 0, rh = 0;
    VelmarFilterKAZImage::reducedSize(c.w, c.h, c.m, &rw, &rh);
    EXPECT_EQ(rw, c.rw) << c.w << "x" << c.h << " at " << c.m;
    EXPECT_EQ(rh, c.rh) << c.w << "x" << c.h << " at " << c.m;
  }
}

// Type 101 copies the luma texture: luma comes back exactly, and chroma is the luma as the road
// packs it (shared memory: rounded 2 x 2 means; read-back: two rows blended at the pair's first
// column).
TEST_F(KAZImageAdapterTest, CopyChainReturnsTheLumaOnBothRoadsForEveryColumn) {
  const int32_t w = 42, h = 10, stride = 48;  // 42 = 4 x 10 + 2
  for (bool memShare : {true, false}) {
    for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
      SCOPED_TRACE(testing::Message() << (memShare ? "shared memory" : "read-back") << " format "
                                      << format);
      VelmarFilterKAZImage a;
      ASSERT_EQ(start(&a, VELMAR_FILTER_COPY, memShare), 0);
      Image420 in(w, h, format, stride), out(w, h, format, stride, 0xEE);
      const std::vector<uint8_t> noise = kaztest::RandomBytes(in.bytes.size(), kaztest::Seed());
      std::copy(noise.begin(), noise.end(), in.bytes.begin());
      ASSERT_EQ(a.process(&in.img, &out.img, 0), 0);
      for (int32_t r = 0; r < h; ++r) {
        for (int32_t x = 0; x < w; ++x) ASSERT_EQ(out.y(x, r), in.y(x, r)) << x << "," << r;
        for (int32_t x = w; x < stride; ++x) ASSERT_EQ(out.y(x, r), 0xEE);  // padding untouched
      }
      for (int32_t j = 0; j < h / 2; ++j)
        for (int32_t x = 0; x < w; x += 2) {
          double want;
          if (memShare) {
            want = (in.y(x, 2 * j) + in.y(x + 1, 2 * j) + in.y(x, 2 * j + 1) +
                    in.y(x + 1, 2 * j + 1) + 2) / 4;
          } else {
            want = (in.y(x, 2 * j) + in.y(x, 2 * j + 1)) / 2.0;
          }
          ASSERT_NEAR(out.c(x, j), want, 1.0) << x << "," << j;
          ASSERT_NEAR(out.c(x + 1, j), want, 1.0) << x << "," << j;
        }
      EXPECT_EQ(a.release(), 0);
      EXPECT_EQ(a.getEGLContext()->getInitState(), 0);
    }
  }
  EXPECT_EQ(kazMemShareTestLiveBuffers(), 0);
}

// The copy view of type 100 goes from YUV to RGB and back, so the whole image returns, chroma in
// the image's own order (the NV12 pairs are swapped on the way in and out).
TEST_F(KAZImageAdapterTest, FeatureCopyChainReturnsTheImageInItsOwnChromaOrder) {
  const int32_t w = 40, h = 12, stride = 40;
  const VelmarFilterPara para = {0.25f, 0, 0, 0, 0, 4, 0, 0};
  // Round trip through 8-bit RGB: each RGB channel may be off by half a step and the conversions
  // run in mediump, so a YUV byte may move by the sum of those, two steps at most here.
  const int32_t tol = 2 * veltest::MediumpTolerance(3);
  for (bool memShare : {true, false}) {
    for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
      SCOPED_TRACE(testing::Message() << (memShare ? "shared memory" : "read-back") << " format "
                                      << format);
      VelmarFilterKAZImage a;
      ASSERT_EQ(start(&a, VELMAR_FILTER_FEATURES, memShare, &para), 0);
      Image420 in(w, h, format, stride), out(w, h, format, stride, 0xEE);
      // Moderate colours (no clamping in RGB), one chroma pair over the image so that the
      // chroma upsampling of the GPU cannot blur it; U and V differ so that an order mix-up shows.
      const uint8_t u = 100, v = 160;
      const std::vector<uint8_t> noise = kaztest::RandomBytes(size_t(w) * h, kaztest::Seed());
      for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < w; ++x)
          in.y(x, r) = static_cast<uint8_t>(60 + noise[r * w + x] / 2);
      for (int32_t j = 0; j < h / 2; ++j)
        for (int32_t x = 0; x < w; x += 2) {
          in.c(x, j) = format == KAZ_FMT_NV21 ? v : u;
          in.c(x + 1, j) = format == KAZ_FMT_NV21 ? u : v;
        }
      ASSERT_EQ(a.process(&in.img, &out.img, 90), 0);
      int32_t worstY = 0, worstC = 0;
      for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < w; ++x)
          worstY = std::max(worstY, std::abs(out.y(x, r) - in.y(x, r)));
      for (int32_t j = 0; j < h / 2; ++j)
        for (int32_t x = 0; x < w; ++x)
          worstC = std::max(worstC, std::abs(out.c(x, j) - in.c(x, j)));
      EXPECT_LE(worstY, tol);
      EXPECT_LE(worstC, tol);
      EXPECT_EQ(a.getInterface().getGLContext()->getGlobalConfig().m_nOrientation, 90);
      EXPECT_EQ(a.release(), 0);
    }
  }
}

// Changing the road between two images of one size makes the targets of the new road: the copy
// still returns the luma, and the shared buffer of the first road is gone.
TEST_F(KAZImageAdapterTest, ARoadChangeAtTheSameSizeMakesTheNewTargets) {
  const int32_t w = 16, h = 8;
  VelmarFilterKAZImage a;
  ASSERT_EQ(start(&a, VELMAR_FILTER_COPY, true), 0);
  Image420 in(w, h, KAZ_FMT_NV21, w);
  const std::vector<uint8_t> noise = kaztest::RandomBytes(in.bytes.size(), kaztest::Seed());
  std::copy(noise.begin(), noise.end(), in.bytes.begin());
  for (bool memShare : {true, false, true}) {
    SCOPED_TRACE(memShare ? "shared memory" : "read-back");
    a.setMemShareOutput(memShare ? 1 : 0);
    Image420 out(w, h, KAZ_FMT_NV21, w, 0xEE);
    ASSERT_EQ(a.process(&in.img, &out.img, 0), 0);
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(out.y(x, r), in.y(x, r)) << x << "," << r;
    EXPECT_EQ(kazMemShareTestLiveBuffers(), memShare ? 1 : 0);
  }
  EXPECT_EQ(a.release(), 0);
  EXPECT_EQ(kazMemShareTestLiveBuffers(), 0);
}

// Above the texture limit: processed at the reduced size and brought back with the detail of the
// input, so a copy returns the luma exactly.
TEST_F(KAZImageAdapterTest, ReducedSizeRoadRestoresTheDetail) {
  const int32_t w = 94, h = 40;
  for (bool memShare : {true, false}) {
    VelmarFilterKAZImage a;
    ASSERT_EQ(start(&a, VELMAR_FILTER_COPY, memShare), 0);
    a.setMaxTextureSize(50);  // reduced to 48 x 20
    Image420 in(w, h, KAZ_FMT_NV21, w);
    const std::vector<uint8_t> noise = kaztest::RandomBytes(in.bytes.size(), kaztest::Seed());
    std::copy(noise.begin(), noise.end(), in.bytes.begin());
    // Two outputs that start from different bytes end equal: every byte was written.
    Image420 out0(w, h, KAZ_FMT_NV21, w, 0x00), out1(w, h, KAZ_FMT_NV21, w, 0xFF);
    kaztest::LogCapture log;
    VelmarSetLogLevel(4);
    ASSERT_EQ(a.process(&in.img, &out0.img, 0), 0);
    VelmarSetLogLevel(1);
    ASSERT_EQ(a.process(&in.img, &out1.img, 0), 0);
    const auto lines = log.texts("KAZ_VELMARFILTER");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "VelmarFilterKAZImage::process, GL_MAX_TEXTURE_SIZE (50) < image size "
                        "(94, 40)\n"),
              lines.end());
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(out0.y(x, r), in.y(x, r)) << x << "," << r;
    EXPECT_EQ(out0.bytes, out1.bytes);
    EXPECT_EQ(a.release(), 0);
  }
}

TEST_F(KAZImageAdapterTest, RefusalsLeaveTheOutputUntouched) {
  VelmarFilterKAZImage a;
  ASSERT_EQ(start(&a, VELMAR_FILTER_COPY, true), 0);
  Image420 in(16, 8, KAZ_FMT_NV21, 16, 1), out(16, 8, KAZ_FMT_NV21, 16, 0xEE);
  const std::vector<uint8_t> untouched = out.bytes;
  {
    // Only 4:2:0 with interleaved chroma: RGBA has no chroma plane to upload or to write.
    KAZ_IMAGE rgbaIn = in.img, rgbaOut = out.img;
    rgbaIn.format = rgbaOut.format = KAZ_FMT_RGBA;
    rgbaIn.data[1] = rgbaOut.data[1] = nullptr;
    EXPECT_EQ(a.process(&rgbaIn, &rgbaOut, 0), 4);
    KAZ_IMAGE mixed = out.img;
    mixed.format = KAZ_FMT_NV12;
    EXPECT_EQ(a.process(&in.img, &mixed, 0), 4);
    KAZ_IMAGE smaller = out.img;
    smaller.height = 6;
    EXPECT_EQ(a.process(&in.img, &smaller, 0), 2);
    EXPECT_EQ(a.process(nullptr, &out.img, 0), 2);
  }
  {
    // The shared buffer cannot be made: 4 with its message, nothing delivered.
    kaztest::LogCapture log;
    kazMemShareTestFailCreates(1);
    EXPECT_EQ(a.process(&in.img, &out.img, 0), 4);
    const auto lines = log.texts("KAZ_VELMARFILTER");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Fail to VelmarFilterKAZImage::process, kazMemShareCreate failed"),
              lines.end());
  }
  EXPECT_EQ(out.bytes, untouched);
  // The next call makes the buffer and delivers.
  EXPECT_EQ(a.process(&in.img, &out.img, 0), 0);
  EXPECT_EQ(out.y(0, 0), 1);
  EXPECT_EQ(a.release(), 0);
  EXPECT_EQ(kazMemShareTestLiveBuffers(), 0);
}

TEST_F(KAZImageAdapterTest, AFailedChainDeliversNothing) {
  for (bool memShare : {true, false}) {
    VelmarFilterKAZImage a;
    EXPECT_EQ(start(&a, 5, memShare), 2);  // no chain
    Image420 in(16, 8, KAZ_FMT_NV21, 16, 1), out(16, 8, KAZ_FMT_NV21, 16, 0xEE);
    const std::vector<uint8_t> untouched = out.bytes;
    EXPECT_EQ(a.process(&in.img, &out.img, 0), 1);
    EXPECT_EQ(out.bytes, untouched);
    a.setMaxTextureSize(8);  // the reduced-size road delivers nothing either
    EXPECT_EQ(a.process(&in.img, &out.img, 0), 1);
    EXPECT_EQ(out.bytes, untouched);
    a.release();
  }
}

TEST_F(KAZImageAdapterTest, BodyMaskIsUploadedAndRefreshedInPlace) {
  VelmarFilterKAZImage a;
  ASSERT_EQ(start(&a, VELMAR_FILTER_COPY, true), 0);
  std::vector<uint8_t> mask(20 * 10, 200), mask2(20 * 10, 7), mask3(12 * 6, 9);
  const GlobalConfig& cfg = a.getInterface().getGLContext()->getGlobalConfig();
  ASSERT_EQ(a.setExternalData(mask.data(), 18, 10, 20, VELMAR_EXTERNAL_PORTRAIT_MASK), 0);
  const uint32_t first = cfg.m_texPortraitMask.textureID;
  EXPECT_NE(first, 0u);
  EXPECT_EQ(cfg.m_exImgPortraitMask.pData, mask.data());
  ASSERT_EQ(a.setExternalData(mask2.data(), 18, 10, 20, VELMAR_EXTERNAL_PORTRAIT_MASK), 0);
  EXPECT_EQ(cfg.m_texPortraitMask.textureID, first);  // refreshed, not recreated
  EXPECT_EQ(cfg.m_exImgPortraitMask.pData, mask2.data());
  ASSERT_EQ(a.setExternalData(mask3.data(), 12, 6, 12, VELMAR_EXTERNAL_PORTRAIT_MASK), 0);
  EXPECT_EQ(cfg.m_texPortraitMask.nWidth, 12);
  kaztest::LogCapture log;
  EXPECT_EQ(a.setExternalData(nullptr, 12, 6, 12, VELMAR_EXTERNAL_PORTRAIT_MASK), 2);
  EXPECT_EQ(a.setExternalData(mask3.data(), 12, 6, 12, 9), 2);
  // The null data, then the interface's refusal of type 9 and the adapter's two lines.
  EXPECT_EQ(log.texts("KAZ_VELMARFILTER").size(), 4u);
  // Rows shorter than the mask's width would make the upload read past the last row.
  EXPECT_EQ(a.setExternalData(mask3.data(), 12, 6, 11, VELMAR_EXTERNAL_PORTRAIT_MASK), 2);
  EXPECT_EQ(cfg.m_texPortraitMask.nWidth, 12);
  EXPECT_EQ(a.release(), 0);
}

}  // namespace
