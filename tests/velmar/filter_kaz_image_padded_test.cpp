// filter_kaz_image_padded_test.cpp: the KAZ_IMAGE adapter on records whose rows are longer than
// the image. Luma and chroma planes with strides of their own (odd ones too, which a two-byte
// texel row cannot express), and padded output rows, give the bytes of the compact call on both
// output roads, directly and on the reduced-size road, for NV21 and NV12; the output's padding
// keeps its bytes. The chroma the CPU side reads (the skin mask and the face-rectangle light
// vote) is the same for padded and compact records.
#include <gtest/gtest.h>
#include <string.h>

#include <utility>
#include <vector>

#include "tests/util/padded_plane.h"
#include "tests/util/test_data.h"
#include "tests/velmar/gl_test_env.h"
#include "velmar/global_config.h"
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

// The framework's CPU side reads the chroma record the adapter hands it (a compact copy for NV12
// and for odd strides): the small skin mask is made from it, and the face rectangle's light vote
// weighs the luma of the rectangle's halves over that mask. Skin-coloured chroma only inside the
// rectangle; the left half an even grey, the right half a ramp from dark at the top to bright
// at the bottom, a little brighter on the whole: the vote is 1. A record whose stride does not
// fit its rows shears the chroma rows (the more the lower they are) and reads pairs out of step,
// so the mask changes and the right half keeps its skin only near the top: the vote turns to 0.
// Widths 640 (the mask's chroma rows copied as they are) and 400 (resized).
TEST_F(KAZImagePaddedTest, PaddedChromaGivesTheCompactSkinMaskAndLightVote) {
  const int32_t complexity = 2;
  const struct Size {
    int32_t w, h;
  } sizes[] = {{640, 480}, {400, 300}};
  for (const Size& size : sizes) {
    const int32_t w = size.w, h = size.h;
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    DetectedFace face = {};
    face.rect = KAZ_RECT{w * 3 / 10, h / 4, w * 7 / 10, h * 3 / 4};
    const KAZ_RECT& r = face.rect;
    const auto inFace = [&](int32_t x, int32_t y) {
      return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    std::vector<uint8_t> luma(static_cast<size_t>(w) * h), vu(static_cast<size_t>(w) * h / 2);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        luma[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(
            !inFace(x, y) ? 128
            : x < (r.left + r.right) / 2
                ? 130
                : 70 + 130 * (y - r.top) / (r.bottom - r.top - 1));
    for (int32_t y = 0; y < h / 2; ++y)
      for (int32_t x = 0; x < w; x += 2) {
        const bool skin = inFace(x, 2 * y);
        vu[static_cast<size_t>(y) * w + x] = skin ? 152 : 128;      // V
        vu[static_cast<size_t>(y) * w + x + 1] = skin ? 110 : 128;  // U
      }
    std::vector<uint8_t> uv = vu;
    for (size_t i = 0; i + 1 < uv.size(); i += 2) std::swap(uv[i], uv[i + 1]);

    VelmarFilterKAZImage a;
    a.setParameter(VELMAR_PARAM_KEY_COMPLEXITY, &complexity);
    ASSERT_EQ(a.init(VELMAR_FILTER_PORTRAIT_LIGHT_2), 0);
    veltest::PinGLDriver();
    GlobalConfig& cfg = a.getInterface().getGLContext()->getGlobalConfig();
    // The frame's skin mask (compact rows) and light vote; what an earlier frame left there is
    // wiped first, so that a frame computing neither shows.
    const auto run = [&](int32_t format, int32_t uvStride, std::vector<uint8_t>* mask,
                         int32_t* vote) {
      const uint8_t* chroma = format == KAZ_FMT_NV12 ? uv.data() : vu.data();
      Image in(format, w, h,
               {Plane(luma.data(), w, h, w), Plane(chroma, w, h / 2, uvStride)});
      Image out(format, w, h, {Plane(kOutPad, w, h, w), Plane(kOutPad, w, h / 2, w)});
      const ExternalImage& m = cfg.m_miniSkinMask;
      if (m.pData != nullptr) memset(m.pData, 0, static_cast<size_t>(m.nStride) * m.nHeight);
      cfg.m_nLightDirection = -1;
      a.setFaceRect(&face, 1, w, h);
      const int32_t status = a.process(in.get(), out.get(), 0);
      mask->clear();
      for (int32_t row = 0; m.pData != nullptr && row < m.nHeight; ++row) {
        const uint8_t* p = m.pData + static_cast<size_t>(row) * m.nStride;
        mask->insert(mask->end(), p, p + m.nWidth);
      }
      *vote = cfg.m_nLightDirection;
      return status;
    };
    std::vector<uint8_t> want;
    int32_t wantVote = -1;
    ASSERT_EQ(run(KAZ_FMT_NV21, w, &want, &wantVote), 0);
    // The chroma decides: skin inside the rectangle only (a fifth of the image), and the vote
    // goes to the half whose skin is brighter.
    ASSERT_EQ(want.size(), static_cast<size_t>(320) * (320 * h / w));
    size_t skin = 0;
    for (uint8_t v : want) skin += v > 128;
    EXPECT_GT(skin, want.size() * 15 / 100);
    EXPECT_LT(skin, want.size() * 25 / 100);
    EXPECT_EQ(wantVote, 1);

    const struct Case {
      int32_t format, uvStride;
    } cases[] = {
        {KAZ_FMT_NV12, w},     {KAZ_FMT_NV12, w + 1}, {KAZ_FMT_NV12, w + 3},
        {KAZ_FMT_NV12, w + 2}, {KAZ_FMT_NV12, w + 4}, {KAZ_FMT_NV21, w + 1},
        {KAZ_FMT_NV21, w + 3}, {KAZ_FMT_NV21, w + 2}, {KAZ_FMT_NV21, w + 4},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << ", chroma stride w + "
                                      << c.uvStride - w);
      std::vector<uint8_t> got;
      int32_t vote = -1;
      ASSERT_EQ(run(c.format, c.uvStride, &got, &vote), 0);
      EXPECT_EQ(Differences(got, want), "") << "skin mask";
      EXPECT_EQ(vote, wantVote);
    }
    EXPECT_EQ(a.release(), 0);
  }
}

}  // namespace
