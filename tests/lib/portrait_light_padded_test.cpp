// portrait_light_padded_test.cpp: portrait light on records whose rows are longer than the image,
// through libkaz_luma_veil.so loaded with dlopen. A camera host may hand luma, chroma, mask and
// output planes with bytes after each row; the relit picture must not depend on them. The bundled
// sample photo and its face go through kazLumaveilGetDepth once (the outline engine fills the
// handle's outlines, so the face masks take part), then through kazPortraitLightProcess compact
// and padded, on both output roads (shared GPU memory, and RGBA read-back with light parameter
// 1), as NV21 and NV12: every padded call gives the bytes of the compact call and leaves the
// output's padding as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "kaz_luma_veil.h"
#include "tests/lib/host_gl.h"
#include "tests/util/padded_plane.h"
#include "tests/util/test_data.h"
#include "tests/velmar/gl_test_env.h"

#if defined(KAZ_HAVE_PNG)
#include <png.h>
#endif

namespace {

// The part of the 512 x 512 sample around its face: small enough to keep the calls quick, the
// whole face inside, and not 320 wide, the width of the framework's small copies, which a row
// copy would make.
constexpr int32_t kCropX = 64, kCropY = 0, kW = 384, kH = 288;
constexpr KAZ_RECT kFace = {168 - kCropX, 62 - kCropY, 282 - kCropX, 188 - kCropY};
constexpr uint8_t kOutPad = 0xEE;

using kaztest::Differences;
using Plane = kaztest::PaddedPlane;
using Record = kaztest::PaddedImage;

#if defined(KAZ_HAVE_PNG)
uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5)); }
#endif

// The crop of the sample as compact full-range BT.601 luma and V,U rows (chroma of the 2 x 2
// block's mean); false without a PNG reader or the file.
bool LoadSample(std::vector<uint8_t>* luma, std::vector<uint8_t>* vu) {
#if !defined(KAZ_HAVE_PNG)
  (void)luma;
  (void)vu;
  return false;
#else
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, kaztest::DataPath("astronaut.png").c_str())) {
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  const size_t sw = image.width;
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) ||
      image.width < kCropX + kW || image.height < kCropY + kH) {
    return false;
  }
  luma->assign(static_cast<size_t>(kW) * kH, 0);
  vu->assign(static_cast<size_t>(kW) * kH / 2, 0);
  for (int32_t y = 0; y < kH; y += 2)
    for (int32_t x = 0; x < kW; x += 2) {
      double r = 0, g = 0, b = 0;
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t px = x + (k & 1), py = y + k / 2;
        const uint8_t* p = &rgb[((kCropY + py) * sw + kCropX + px) * 3];
        (*luma)[static_cast<size_t>(py) * kW + px] = Clamp(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        r += p[0] / 4.0;
        g += p[1] / 4.0;
        b += p[2] / 4.0;
      }
      uint8_t* c = &(*vu)[static_cast<size_t>(y / 2) * kW + x];
      c[0] = Clamp(0.5 * r - 0.41869 * g - 0.08131 * b + 128);
      c[1] = Clamp(-0.16875 * r - 0.33126 * g + 0.5 * b + 128);
    }
  return true;
#endif
}

class PortraitLightPadded : public hosttest::PortraitLightSuite {
 protected:
  void SetUp() override {
    PortraitLightSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(LoadSample(&luma_, &vu_));
  }

  std::vector<uint8_t> luma_, vu_;
};

TEST_F(PortraitLightPadded, PaddedRowsGiveTheCompactPictureOnBothRoads) {
  const int32_t w = kW;
  KAZ_RECT rect = kFace;
  int32_t roll = 0;
  FaceList faces = {&rect, 1, &roll};
  // One depth call: the subject mask, and the face's outlines in the handle for every call after.
  LumaveilHandle* h = nullptr;
  ASSERT_EQ(api_.init(&h, 0u), 0);
  int32_t type = 0;
  ASSERT_EQ(api_.setParam(h, KAZ_PARAM_LIGHT_TYPE, &type), 0);
  int32_t mw = 0, mh = 0;
  ASSERT_EQ(api_.getDepthSize(h, &mw, &mh), 0);
  Record photo(KAZ_FMT_NV21, kW, kH, {Plane(luma_.data(), kW, kH, kW), Plane(vu_.data(), kW, kH / 2, kW)});
  Record depth(KAZ_FMT_GRAY, mw, mh, {Plane(uint8_t{0}, mw, mh, mw)});
  ASSERT_EQ(api_.getDepth(h, photo.get(), 0, &faces, depth.get()), 0);
  const std::vector<uint8_t> mask = depth.planes[0].compact();

  const struct Case {
    const char* what;
    int32_t yStride, uvStride, maskStride, outYStride, outUVStride;
  } cases[] = {
      {"luma w + 1", w + 1, w, mw, w, w},
      {"luma w + 3", w + 3, w, mw, w, w},
      {"luma 2w", 2 * w, w, mw, w, w},
      {"luma 4w", 4 * w, w, mw, w, w},
      {"chroma w + 1 (odd)", w, w + 1, mw, w, w},
      {"chroma w + 3 (odd)", w, w + 3, mw, w, w},
      {"chroma w + 2 (even)", w, w + 2, mw, w, w},
      {"mask 4w", w, w, 4 * mw, w, w},
      {"output w + 3, 2w + 1", w, w, mw, w + 3, 2 * w + 1},
      {"everything padded", 2 * w + 1, w + 3, 4 * mw + 1, w + 5, 2 * w},
  };
  for (int32_t param : {0, 1}) {
    ASSERT_EQ(api_.setParam(h, KAZ_PARAM_LIGHT_PARAM, &param), 0);
    for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
      SCOPED_TRACE(testing::Message() << (param == 1 ? "RGBA read-back" : "shared memory")
                                      << ", format " << format);
      std::vector<uint8_t> chroma = vu_;
      if (format == KAZ_FMT_NV12) {
        for (size_t i = 0; i + 1 < chroma.size(); i += 2) std::swap(chroma[i], chroma[i + 1]);
      }
      const auto relight = [&](int32_t ys, int32_t uvs, int32_t ms, Record* out) {
        Record in(format, kW, kH, {Plane(luma_.data(), kW, kH, ys), Plane(chroma.data(), kW, kH / 2, uvs)});
        Record m(KAZ_FMT_GRAY, mw, mh, {Plane(mask.data(), mw, mh, ms)});
        int32_t orientation = 0;
        return api_.portraitLight(h, in.get(), m.get(), out->get(), &orientation, &faces);
      };
      const auto output = [&](int32_t ys, int32_t uvs) {
        return Record(format, kW, kH,
                      {Plane(kOutPad, kW, kH, ys), Plane(kOutPad, kW, kH / 2, uvs)});
      };
      Record want = output(w, w);
      ASSERT_EQ(relight(w, w, mw, &want), 0);
      // Relit: the face's luma moved.
      size_t changed = 0;
      for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
          changed += want.planes[0].bytes[static_cast<size_t>(y) * w + x] != luma_[y * w + x];
      EXPECT_GT(changed, static_cast<size_t>((rect.right - rect.left) * (rect.bottom - rect.top) / 2));
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record got = output(c.outYStride, c.outUVStride);
        ASSERT_EQ(relight(c.yStride, c.uvStride, c.maskStride, &got), 0);
        EXPECT_EQ(Differences(got.planes[0].compact(), want.planes[0].compact()), "") << "luma";
        EXPECT_EQ(Differences(got.planes[1].compact(), want.planes[1].compact()), "") << "chroma";
        EXPECT_TRUE(got.planes[0].paddingIs(kOutPad));
        EXPECT_TRUE(got.planes[1].paddingIs(kOutPad));
      }
    }
  }
  api_.uninit(&h);
}

}  // namespace
