// filter_kaz_image_padded_test.cpp: the KAZ_IMAGE adapter on records whose rows are longer than
// the image. Luma and chroma planes with strides of their own (odd ones too, which a two-byte
// texel row cannot express), and padded output rows, give the bytes of the compact call on both
// output roads, directly and on the reduced-size road, for NV21 and NV12; the output's padding
// keeps its bytes.
#include <gtest/gtest.h>

#include <vector>

#include "tests/util/padded_plane.h"
#include "tests/util/test_data.h"
#include "tests/velmar/gl_test_env.h"
#include "velmar/velmar_filter_kaz_image.h"

namespace {

using namespace velmar;
using kaztest::Differences;
using Plane = kaztest::PaddedPlane;
using Image = kaztest::PaddedImage;

constexpr uint8_t kOutPad = 0xEE;

class KAZImagePaddedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
    veltest::UseSurfacelessPlatform();
  }
};

// The feature chain goes from YUV to RGB and back, so luma and chroma both reach the result: a
// sheared chroma row or a misread luma row changes it.
TEST_F(KAZImagePaddedTest, PaddedRowsGiveTheCompactResultOnEveryRoad) {
  const int32_t w = 46, h = 20;  // 46 = 4 x 11 + 2
  const VelmarFilterPara para = {0.25f, 0, 0, 0, 0, 4, 0, 0};
  const std::vector<uint8_t> luma = kaztest::RandomBytes(static_cast<size_t>(w) * h,
                                                         kaztest::Seed());
  const std::vector<uint8_t> chroma = kaztest::RandomBytes(static_cast<size_t>(w) * h / 2,
                                                           kaztest::Seed() + 1);
  const struct Case {
    const char* what;
    int32_t yStride, uvStride, outYStride, outUVStride;
  } cases[] = {
      {"luma w + 1", w + 1, w, w, w},
      {"luma w + 3", w + 3, w, w, w},
      {"luma 2w", 2 * w, w, w, w},
      {"luma 4w", 4 * w, w, w, w},
      {"chroma w + 1 (odd)", w, w + 1, w, w},
      {"chroma w + 3 (odd)", w, w + 3, w, w},
      {"chroma w + 2 (even)", w, w + 2, w, w},
      {"chroma 2w", w, 2 * w, w, w},
      {"output w + 1, w + 3", w, w, w + 1, w + 3},
      {"output 2w, 4w", w, w, 2 * w, 4 * w},
      {"everything padded", 2 * w + 1, w + 3, w + 5, 2 * w + 1},
  };
  for (bool reduced : {false, true}) {
    for (bool memShare : {true, false}) {
      for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
        SCOPED_TRACE(testing::Message()
                     << (reduced ? "reduced size, " : "full size, ")
                     << (memShare ? "shared memory" : "read-back") << ", format " << format
                     << ", seed " << kaztest::Seed());
        VelmarFilterKAZImage a;
        a.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para);
        ASSERT_EQ(a.init(VELMAR_FILTER_FEATURES), 0);
        veltest::PinGLDriver();
        a.setMemShareOutput(memShare ? 1 : 0);
        if (reduced) a.setMaxTextureSize(30);  // 28 x 12
        const auto output = [&](int32_t ys, int32_t uvs) {
          return Image(format, w, h, {Plane(kOutPad, w, h, ys), Plane(kOutPad, w, h / 2, uvs)});
        };
        const auto run = [&](int32_t ys, int32_t uvs, Image* out) {
          Image in(format, w, h,
                   {Plane(luma.data(), w, h, ys), Plane(chroma.data(), w, h / 2, uvs)});
          return a.process(in.get(), out->get(), 0);
        };
        Image want = output(w, w);
        ASSERT_EQ(run(w, w, &want), 0);
        for (const Case& c : cases) {
          SCOPED_TRACE(c.what);
          Image got = output(c.outYStride, c.outUVStride);
          ASSERT_EQ(run(c.yStride, c.uvStride, &got), 0);
          EXPECT_EQ(Differences(got.planes[0].compact(), want.planes[0].compact()), "") << "luma";
          EXPECT_EQ(Differences(got.planes[1].compact(), want.planes[1].compact()), "") << "chroma";
          EXPECT_TRUE(got.planes[0].paddingIs(kOutPad));
          EXPECT_TRUE(got.planes[1].paddingIs(kOutPad));
        }
        EXPECT_EQ(a.release(), 0);
      }
    }
  }
}

}  // namespace
