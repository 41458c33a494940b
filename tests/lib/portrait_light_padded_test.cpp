// portrait_light_padded_test.cpp: portrait light on records whose rows are longer than the image,
// through libkaz_luma_veil.so loaded with dlopen. A camera host may hand luma, chroma, mask and
// output planes with bytes after each row; the relit picture must not depend on them. The bundled
// sample photo and its face go through kazLumaveilGetDepth once (the outline engine fills the
// handle's outlines, so the face masks take part), then through kazPortraitLightProcess compact
// and padded, on both output roads (shared GPU memory, and RGBA read-back with light parameter
// 1), as NV21 and NV12: every padded call gives the bytes of the compact call and leaves the
// output's padding as it was, also when every plane ends right after its last row's width.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kaz_luma_veil.h"
#include "tests/lib/host_gl.h"
#include "tests/util/padded_plane.h"
#include "tests/util/temp_folder.h"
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
    // One depth call: the subject mask, and the face's outlines in the handle for every call
    // after.
    ASSERT_EQ(api_.init(&h_, 0u), 0);
    int32_t type = 0;
    ASSERT_EQ(api_.setParam(h_, KAZ_PARAM_LIGHT_TYPE, &type), 0);
    ASSERT_EQ(api_.getDepthSize(h_, &mw_, &mh_), 0);
    Record photo(KAZ_FMT_NV21, kW, kH,
                 {Plane(luma_.data(), kW, kH, kW), Plane(vu_.data(), kW, kH / 2, kW)});
    Record depth(KAZ_FMT_GRAY, mw_, mh_, {Plane(uint8_t{0}, mw_, mh_, mw_)});
    ASSERT_EQ(api_.getDepth(h_, photo.get(), 0, &faces_, depth.get()), 0);
    mask_ = depth.planes[0].compact();
  }
  void TearDown() override {
    if (h_ != nullptr) api_.uninit(&h_);
  }

  // The sample's chroma rows in the order of format.
  std::vector<uint8_t> Chroma(int32_t format) const {
    std::vector<uint8_t> chroma = vu_;
    if (format == KAZ_FMT_NV12) {
      for (size_t i = 0; i + 1 < chroma.size(); i += 2) std::swap(chroma[i], chroma[i + 1]);
    }
    return chroma;
  }
  // The sample photo and the mask at these strides.
  Record Photo(int32_t format, const std::vector<uint8_t>& chroma, int32_t ys, int32_t uvs) {
    return Record(format, kW, kH,
                  {Plane(luma_.data(), kW, kH, ys), Plane(chroma.data(), kW, kH / 2, uvs)});
  }
  Record Mask(int32_t stride) {
    return Record(KAZ_FMT_GRAY, mw_, mh_, {Plane(mask_.data(), mw_, mh_, stride)});
  }
  static Record Output(int32_t format, int32_t ys, int32_t uvs) {
    return Record(format, kW, kH, {Plane(kOutPad, kW, kH, ys), Plane(kOutPad, kW, kH / 2, uvs)});
  }
  int32_t Relight(KAZ_IMAGE* in, KAZ_IMAGE* mask, KAZ_IMAGE* out) {
    int32_t orientation = 0;
    return api_.portraitLight(h_, in, mask, out, &orientation, &faces_);
  }

  std::vector<uint8_t> luma_, vu_, mask_;
  KAZ_RECT rect_ = kFace;
  int32_t roll_ = 0;
  FaceList faces_ = {&rect_, 1, &roll_};
  LumaveilHandle* h_ = nullptr;
  int32_t mw_ = 0, mh_ = 0;
};

TEST_F(PortraitLightPadded, PaddedRowsGiveTheCompactPictureOnBothRoads) {
  const int32_t w = kW, mw = mw_;
  const KAZ_RECT rect = rect_;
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
    ASSERT_EQ(api_.setParam(h_, KAZ_PARAM_LIGHT_PARAM, &param), 0);
    for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
      SCOPED_TRACE(testing::Message() << (param == 1 ? "RGBA read-back" : "shared memory")
                                      << ", format " << format);
      const std::vector<uint8_t> chroma = Chroma(format);
      const auto relight = [&](int32_t ys, int32_t uvs, int32_t ms, Record* out) {
        Record in = Photo(format, chroma, ys, uvs);
        Record m = Mask(ms);
        return Relight(in.get(), m.get(), out->get());
      };
      Record want = Output(format, w, w);
      ASSERT_EQ(relight(w, w, mw, &want), 0);
      // Relit: the face's luma moved.
      size_t changed = 0;
      for (int32_t y = rect.top; y < rect.bottom; ++y)
        for (int32_t x = rect.left; x < rect.right; ++x)
          changed += want.planes[0].bytes[static_cast<size_t>(y) * w + x] != luma_[y * w + x];
      EXPECT_GT(changed, static_cast<size_t>((rect.right - rect.left) * (rect.bottom - rect.top) / 2));
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record got = Output(format, c.outYStride, c.outUVStride);
        ASSERT_EQ(relight(c.yStride, c.uvStride, c.maskStride, &got), 0);
        EXPECT_EQ(Differences(got.planes[0].compact(), want.planes[0].compact()), "") << "luma";
        EXPECT_EQ(Differences(got.planes[1].compact(), want.planes[1].compact()), "") << "chroma";
        EXPECT_TRUE(got.planes[0].paddingIs(kOutPad));
        EXPECT_TRUE(got.planes[1].paddingIs(kOutPad));
      }
    }
  }
}

// The portrait-light dumps on, into the folder "dumps" under a device root, while it lives.
struct DumpSwitch {
  explicit DumpSwitch(const std::string& root) {
    setenv("KAZ_DEVICE_ROOT", root.c_str(), 1);
    setenv("KAZ_PROP_CAMERA_KELO_DUMP_PORTRAITLIGHT", "1", 1);
    setenv("KAZ_PROP_CAMERA_KELO_DUMP_PORTRAITLIGHT_PATH", "/dumps", 1);
  }
  ~DumpSwitch() {
    unsetenv("KAZ_DEVICE_ROOT");
    unsetenv("KAZ_PROP_CAMERA_KELO_DUMP_PORTRAITLIGHT");
    unsetenv("KAZ_PROP_CAMERA_KELO_DUMP_PORTRAITLIGHT_PATH");
  }
};

// A host may allocate a padded plane as (rows - 1) x stride + width bytes. Photo, mask and output
// in such blocks, each against an inaccessible page: the compact call's picture, with the dumps
// off and on; a dump keeps its file's byte count (height x stride a plane, half for chroma) and
// holds zeros where the last row's padding would be.
TEST_F(PortraitLightPadded, PlanesEndingAtTheirLastRowsWidthAreReadWithinIt) {
  const int32_t w = kW;
  kaztest::TempFolder root("portrait_light_dumps");
  ASSERT_TRUE(root.ok());
  const std::string folder = root.dir() + "/dumps";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // The dumps found in the folder, by name, each removed.
  const auto takeDumps = [&folder]() {
    std::map<std::string, std::vector<uint8_t>> files;
    if (DIR* d = opendir(folder.c_str())) {
      while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = folder + "/" + e->d_name;
        files[e->d_name] = kaztest::TempFolder::Read(path);
        unlink(path.c_str());
      }
      closedir(d);
    }
    return files;
  };
  // A tight record's planes as the dump routine writes them: height x stride bytes of luma and
  // half of it of chroma, the bytes after the last row's width zero.
  const auto dumped = [](const kaztest::TightImage& t) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 2; ++i) {
      const uint8_t* p = t.blocks[i]->data();
      bytes.insert(bytes.end(), p, p + t.blocks[i]->size());
      bytes.resize(bytes.size() + static_cast<size_t>(kH) * t.rec.stride[i] / (i == 0 ? 1 : 2) -
                       t.blocks[i]->size(),
                   0);
    }
    return bytes;
  };
  // Every plane padded, the mask at an odd stride.
  const int32_t yStride = 2 * w + 1, uvStride = w + 3, maskStride = 4 * mw_ + 1;
  const int32_t outYStride = w + 5, outUVStride = 2 * w;
  for (int32_t param : {0, 1}) {
    ASSERT_EQ(api_.setParam(h_, KAZ_PARAM_LIGHT_PARAM, &param), 0);
    for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
      const std::vector<uint8_t> chroma = Chroma(format);
      Record want = Output(format, w, w);
      {
        Record in = Photo(format, chroma, w, w);
        Record m = Mask(mw_);
        ASSERT_EQ(Relight(in.get(), m.get(), want.get()), 0);
      }
      for (bool dump : {false, true}) {
        SCOPED_TRACE(testing::Message() << (param == 1 ? "RGBA read-back" : "shared memory")
                                        << ", format " << format
                                        << (dump ? ", dumps on" : ", dumps off"));
        std::unique_ptr<DumpSwitch> dumps;
        if (dump) dumps = std::make_unique<DumpSwitch>(root.dir());
        Record inRows = Photo(format, chroma, yStride, uvStride);
        Record maskRows = Mask(maskStride);
        Record got = Output(format, outYStride, outUVStride);
        kaztest::TightImage in(inRows), mask(maskRows), out(got);
        ASSERT_EQ(Relight(in.get(), mask.get(), out.get()), 0);
        out.CopyTo(&got);
        EXPECT_EQ(Differences(got.planes[0].compact(), want.planes[0].compact()), "") << "luma";
        EXPECT_EQ(Differences(got.planes[1].compact(), want.planes[1].compact()), "") << "chroma";
        EXPECT_TRUE(got.planes[0].paddingIs(kOutPad));
        EXPECT_TRUE(got.planes[1].paddingIs(kOutPad));
        const auto files = takeDumps();
        if (!dump) {
          EXPECT_TRUE(files.empty());
          continue;
        }
        ASSERT_EQ(files.size(), 2u);
        for (const auto& f : files) {
          const bool input = f.first.find("_portraitlight_in_") != std::string::npos;
          EXPECT_TRUE(f.second == dumped(input ? in : out)) << f.first;
        }
      }
    }
  }
  rmdir(folder.c_str());
}

}  // namespace
