// portrait_light_host_test.cpp: portrait light end to end through libkaz_luma_veil.so loaded with
// dlopen, as a camera host drives it: the bundled sample photo and its face through
// kazLumaveilGetDepth with a light type set (the outline engine fills the handle's outlines),
// then kazPortraitLightProcess for light types 0 to 3 on both output roads (shared GPU memory, and
// RGBA read-back with light parameter 1), and the statuses of bad input. The relit photos are
// written as PNG files under the build tree (KAZ_ARTEFACT_DIR) for a person to look at.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kaz_luma_veil.h"
#include "tests/lib/host_gl.h"
#include "tests/util/test_data.h"
#include "tests/velmar/gl_test_env.h"

#if defined(KAZ_HAVE_PNG)
#include <png.h>
#endif

namespace {

// A host image: planes in vectors, the record over them.
struct Image {
  KAZ_IMAGE rec = {};
  std::vector<uint8_t> planes[2];
  Image(int32_t format, int32_t w, int32_t h) {
    rec.format = format;
    rec.width = w;
    rec.height = h;
    const int32_t bpp = format == KAZ_FMT_RGBA ? 4 : 1;
    rec.stride[0] = w * bpp;
    planes[0].assign(static_cast<size_t>(rec.stride[0]) * h, 0);
    rec.data[0] = planes[0].data();
    if (format == KAZ_FMT_NV21 || format == KAZ_FMT_NV12) {
      rec.stride[1] = w;
      planes[1].assign(static_cast<size_t>(w) * h / 2, 128);
      rec.data[1] = planes[1].data();
    }
  }
  KAZ_IMAGE* get() { return &rec; }
};

#if defined(KAZ_HAVE_PNG)
bool ReadPngRgba(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  rgba->resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr) != 0;
}
#else
bool ReadPngRgba(const std::string&, int*, int*, std::vector<uint8_t>*) { return false; }
#endif

uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5)); }

// Full-range BT.601 NV21 of an RGBA picture (chroma from the top-left pixel of each 2 x 2 block).
void ToNv21(const std::vector<uint8_t>& rgba, int w, Image* out) {
  const int h = out->rec.height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < out->rec.width; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      const double r = p[0], g = p[1], b = p[2];
      out->planes[0][static_cast<size_t>(y) * out->rec.width + x] =
          Clamp(0.299 * r + 0.587 * g + 0.114 * b);
      if ((x & 1) == 0 && (y & 1) == 0) {
        uint8_t* vu = &out->planes[1][static_cast<size_t>(y / 2) * out->rec.width + x];
        vu[0] = Clamp(0.5 * r - 0.41869 * g - 0.08131 * b + 128);
        vu[1] = Clamp(-0.16875 * r - 0.33126 * g + 0.5 * b + 128);
      }
    }
}

// The NV21 image as an RGB PNG.
bool WritePng(const std::string& path, const Image& img) {
#if !defined(KAZ_HAVE_PNG)
  (void)path;
  (void)img;
  return false;
#else
  const int w = img.rec.width, h = img.rec.height;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double Y = img.planes[0][static_cast<size_t>(y) * w + x];
      const uint8_t* vu = &img.planes[1][static_cast<size_t>(y / 2) * w + (x & ~1)];
      const double v = vu[0] - 128.0, u = vu[1] - 128.0;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = Clamp(Y + 1.402 * v);
      p[1] = Clamp(Y - 0.34413 * u - 0.71414 * v);
      p[2] = Clamp(Y + 1.772 * u);
    }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
#endif
}

class PortraitLightHost : public hosttest::PortraitLightSuite {
 protected:
  void SetUp() override {
    PortraitLightSuite::SetUp();
    if (IsSkipped()) return;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPngRgba(kaztest::DataPath("astronaut.png"), &w, &h, &rgba_));
    width_ = w & ~1;
    height_ = h & ~1;
    sourceWidth_ = w;
  }

  // A handle with the light type and parameter set, after its depth call on the photo: the mask
  // in depth and the outlines in the handle.
  LumaveilHandle* Prepared(int32_t type, int32_t param, Image* photo, Image** depth) {
    LumaveilHandle* h = nullptr;
    EXPECT_EQ(api_.init(&h, 0u), 0);
    EXPECT_EQ(api_.setParam(h, KAZ_PARAM_LIGHT_TYPE, &type), 0);
    EXPECT_EQ(api_.setParam(h, KAZ_PARAM_LIGHT_PARAM, &param), 0);
    int32_t dw = 0, dh = 0;
    EXPECT_EQ(api_.getDepthSize(h, &dw, &dh), 0);
    *depth = new Image(KAZ_FMT_GRAY, dw, dh);
    EXPECT_EQ(api_.getDepth(h, photo->get(), 0, &faces_, (*depth)->get()), 0);
    return h;
  }

  std::vector<uint8_t> rgba_;
  int width_ = 0, height_ = 0, sourceWidth_ = 0;
  KAZ_RECT rect_ = {168, 62, 282, 188};  // the sample's face
  int32_t roll_ = 0;
  FaceList faces_ = {&rect_, 1, &roll_};
};

TEST_F(PortraitLightHost, RelightsTheSampleForEveryLightTypeOnBothOutputRoads) {
  const std::string dir = KAZ_ARTEFACT_DIR;
  std::filesystem::create_directories(dir);
  Image photo(KAZ_FMT_NV21, width_, height_);
  ToNv21(rgba_, sourceWidth_, &photo);
  WritePng(dir + "/sample.png", photo);
  for (int32_t type = 0; type < 4; ++type) {
    std::vector<uint8_t> roads[2];
    for (int32_t param : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "light type " << type << ", light parameter " << param);
      Image* depth = nullptr;
      LumaveilHandle* h = Prepared(type, param, &photo, &depth);
      Image out(KAZ_FMT_NV21, width_, height_);
      int32_t orientation = 0;
      EXPECT_EQ(api_.portraitLight(h, photo.get(), depth->get(), out.get(), &orientation, &faces_),
                0);
      EXPECT_EQ(faces_.count, 1);
      // Relit: most of the face's pixels changed.
      size_t changed = 0, total = 0;
      for (int y = rect_.top; y < rect_.bottom; ++y)
        for (int x = rect_.left; x < rect_.right; ++x, ++total) {
          const size_t i = static_cast<size_t>(y) * width_ + x;
          changed += out.planes[0][i] != photo.planes[0][i];
        }
      EXPECT_GT(changed, total / 2);
      roads[param] = out.planes[0];
      roads[param].insert(roads[param].end(), out.planes[1].begin(), out.planes[1].end());
      EXPECT_TRUE(WritePng(dir + "/relit_type" + std::to_string(type) +
                               (param == 1 ? "_rgba_readback.png" : "_shared_memory.png"),
                           out));
      api_.uninit(&h);
      delete depth;
    }
    // Both roads give one image: the same luma, and chroma in the same V,U order. Their chroma
    // is subsampled apart (the shared buffer averages each 2 x 2 block, the read-back packer
    // blends two rows at the block's first column), so on the photo's detail single chroma bytes
    // differ; their means per channel agree, which a swapped order would not on this photo.
    const size_t luma = static_cast<size_t>(width_) * height_;
    int worstLuma = 0;
    double mean[2][2] = {};
    for (size_t i = 0; i < roads[0].size(); ++i) {
      if (i < luma) {
        worstLuma = std::max(worstLuma, std::abs(roads[0][i] - roads[1][i]));
      } else {
        for (int r = 0; r < 2; ++r) mean[r][(i - luma) & 1] += roads[r][i];
      }
    }
    EXPECT_LE(worstLuma, 2) << "light type " << type;
    const double pairs = static_cast<double>(roads[0].size() - luma) / 2;
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(mean[0][c] / pairs, mean[1][c] / pairs, 1.0) << "light type " << type;
    }
    // V and U lie further apart than twice the tolerance, so a swap would show.
    EXPECT_GT(std::abs(mean[0][0] - mean[0][1]) / pairs, 2.5) << "light type " << type;
  }
}

TEST_F(PortraitLightHost, BadInputIsAnsweredWithStatuses) {
  Image photo(KAZ_FMT_NV21, width_, height_);
  ToNv21(rgba_, sourceWidth_, &photo);
  Image* depth = nullptr;
  LumaveilHandle* h = Prepared(1, 0, &photo, &depth);
  Image out(KAZ_FMT_NV21, width_, height_), small(KAZ_FMT_NV21, width_ - 2, height_),
      rgbaOut(KAZ_FMT_RGBA, width_, height_), rgbaIn(KAZ_FMT_RGBA, width_, height_),
      yv12(KAZ_FMT_YV12, width_, height_);
  int32_t orientation = 0;
  const auto call = [&](LumaveilHandle* handle, Image* in, Image* mask, Image* o,
                        int32_t* orient, FaceList* faces) {
    return api_.portraitLight(handle, in ? in->get() : nullptr, mask ? mask->get() : nullptr,
                              o ? o->get() : nullptr, orient, faces);
  };
  LumaveilHandle* unlit = nullptr;
  ASSERT_EQ(api_.init(&unlit, 0u), 0);
  LumaveilHandle* noDepth = nullptr;
  ASSERT_EQ(api_.init(&noDepth, 0u), 0);
  int32_t type = 2;
  ASSERT_EQ(api_.setParam(noDepth, KAZ_PARAM_LIGHT_TYPE, &type), 0);
  FaceList noRects = {nullptr, 1, &roll_};
  const struct {
    const char* what;
    int32_t got, want;
  } cases[] = {
      {"null handle", call(nullptr, &photo, depth, &out, &orientation, &faces_), 3},
      {"null orientation", call(h, &photo, depth, &out, nullptr, &faces_), 3},
      {"null faces", call(h, &photo, depth, &out, &orientation, nullptr), 3},
      {"sizes differ", call(h, &photo, depth, &small, &orientation, &faces_), 3},
      {"mask not grey", call(h, &photo, &out, &out, &orientation, &faces_), 4},
      {"output YV12", call(h, &photo, depth, &yv12, &orientation, &faces_), 4},
      {"faces without rectangles", call(h, &photo, depth, &out, &orientation, &noRects), 3},
      {"light type not set", call(unlit, &photo, depth, &out, &orientation, &faces_), 3},
      {"no depth call: no outlines", call(noDepth, &photo, depth, &out, &orientation, &faces_), 3},
      {"NV21 in, RGBA out", call(h, &photo, depth, &rgbaOut, &orientation, &faces_), 3},
      {"RGBA in and out", call(h, &rgbaIn, depth, &rgbaOut, &orientation, &faces_), 4},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  api_.uninit(&h);
  api_.uninit(&unlit);
  api_.uninit(&noDepth);
  delete depth;
}

}  // namespace
