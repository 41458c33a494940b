// host_test.cpp: libkaz_luma_veil.so loaded with dlopen and driven through its exported names
// only, as a camera host does: the whole road on both cameras, the dumps under a device root set
// from the environment, and bad input answered with statuses.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kaz_luma_veil.h"
#include "tests/lib/host_api.h"
#include "tests/util/mask_regions.h"

extern "C" void kazHostCLayout(size_t out[10]);
extern "C" size_t kazHostCCallsCompile(void);

namespace {

// Planes of one photo or mask, each its own heap block of exactly the bytes the record spans, as
// a host allocates them: 4:2:0 chroma has (height + 1) / 2 rows of the width rounded up to even.
struct Image {
  KAZ_IMAGE rec = {};
  std::unique_ptr<uint8_t[]> blocks[2];
  size_t sizes[2] = {};

  Image(int32_t format, int32_t w, int32_t h, uint8_t fill = 0, uint8_t chromaFill = 128) {
    rec.format = format;
    rec.width = w;
    rec.height = h;
    const int32_t bpp = format == KAZ_FMT_RGBA ? 4 : 1;
    const size_t rows = h > 0 ? static_cast<size_t>(h) : 0;
    rec.stride[0] = w * bpp;
    Allocate(0, static_cast<size_t>(w > 0 ? rec.stride[0] : 0) * rows, fill);
    if (format == KAZ_FMT_NV21 || format == KAZ_FMT_NV12) {
      rec.stride[1] = w + (w & 1);
      Allocate(1, static_cast<size_t>(w > 0 ? rec.stride[1] : 0) * ((rows + 1) / 2), chromaFill);
    }
  }
  KAZ_IMAGE* get() { return &rec; }
  std::vector<uint8_t> Bytes(int p) const {
    return std::vector<uint8_t>(blocks[p].get(), blocks[p].get() + sizes[p]);
  }
  // A photo with a gradient and a ripple in luma and chroma, so a blur changes it.
  void Fill() {
    for (int p = 0; p < 2; ++p)
      for (size_t i = 0; i < sizes[p]; ++i)
        blocks[p][i] = static_cast<uint8_t>((i * (7 + 4 * p) + (i / rec.stride[p]) * 13) ^
                                            (i % 5 == 0 ? 0xFF : 0));
  }

 private:
  void Allocate(int p, size_t n, uint8_t fill) {
    blocks[p].reset(new uint8_t[n]);  // a distinct block even for 0 bytes
    sizes[p] = n;
    memset(blocks[p].get(), fill, n);
    rec.data[p] = blocks[p].get();
  }
};

// Luma (p 0) or chroma (p 1) sample of an NV21 image; chroma samples are the bytes of the pairs.
uint8_t Sample(const Image& img, int p, int x, int y) {
  return img.blocks[p][static_cast<size_t>(y) * img.rec.stride[p] + x];
}

// Deep subject and background of a photo by its mask, far enough from the edge that the blurs of
// the effects (mask blurs and the engine's own) reach no pixel of the other class.
std::vector<kaztest::Region> Regions(const Image& mask, const Image& photo, int margin) {
  return kaztest::DeepRegions(mask.blocks[0].get(), mask.rec.width, mask.rec.height,
                              mask.rec.stride[0], photo.rec.width, photo.rec.height, margin);
}

// Every luma sample of region r, and every chroma byte whose 2x2 block starts in it, passes
// pred(plane, x, y); otherwise the first failure.
template <typename Pred>
::testing::AssertionResult EveryIn(const std::vector<kaztest::Region>& regions, kaztest::Region r,
                                   const Image& photo, Pred pred) {
  const int w = photo.rec.width, h = photo.rec.height;
  size_t checked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (regions[static_cast<size_t>(y) * w + x] != r) continue;
      ++checked;
      if (!pred(0, x, y)) return ::testing::AssertionFailure() << "luma at " << x << "," << y;
      if ((x & 1) == 0 && (y & 1) == 0)
        for (int k = 0; k < 2; ++k)
          if (!pred(1, x + k, y / 2))
            return ::testing::AssertionFailure() << "chroma at " << x + k << "," << y / 2;
    }
  if (checked < static_cast<size_t>(w) * h / 20)
    return ::testing::AssertionFailure() << "only " << checked << " pixels in the region";
  return ::testing::AssertionSuccess();
}

// A photo-size mask: 0 inside an upright ellipse around the face, 255 outside.
void FillSubjectMask(Image* mask) {
  const int w = mask->rec.width, h = mask->rec.height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = (x - 0.5 * w) / (0.22 * w), v = (y - 0.5 * h) / (0.4 * h);
      mask->blocks[0][static_cast<size_t>(y) * mask->rec.stride[0] + x] =
          u * u + v * v <= 1.0 ? 0 : 255;
    }
}

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hosttest::Load(&api_); }
  static void TearDownTestSuite() { hosttest::Unload(&api_); }
  static hosttest::Api api_;
};

hosttest::Api HostTest::api_;

TEST_F(HostTest, OnlyThePublicNamesAreVisible) {
  for (const char* hidden : {"EnsureSegmentation", "DumpCaptureImage", "librpInit", "p2_init",
                             "KAZ_BackCamera_ImageRefocus", "__system_property_get",
                             "__k_android_log_print", "kazImageCreate"})
    EXPECT_EQ(dlsym(api_.lib, hidden), nullptr) << hidden;
  const KAZ_VERSION v = api_.version();
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 7);
  EXPECT_EQ(v.revision, 2301);
  EXPECT_STREQ(v.version, "Lumaveil: V2.7.2301");
}

TEST_F(HostTest, CAndCppSeeTheSameRecords) {
  size_t c[10];
  kazHostCLayout(c);
  const size_t cpp[10] = {sizeof(KAZ_IMAGE),        offsetof(KAZ_IMAGE, data),
                          offsetof(KAZ_IMAGE, stride), sizeof(KAZ_RECT),
                          sizeof(FaceList),         offsetof(FaceList, count),
                          offsetof(FaceList, rolls), sizeof(KAZ_VERSION),
                          sizeof(KAZ_BOKEH_PARAM),  offsetof(KAZ_BOKEH_PARAM, extra)};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c[i], cpp[i]) << i;
  EXPECT_EQ(c[0], 64u);
  EXPECT_EQ(c[3], 16u);
  EXPECT_EQ(c[7], 32u);
  EXPECT_GT(kazHostCCallsCompile(), 0u);
}

// Pixels this far from the mask's edge lie beyond every blur of the effects at the sizes below.
constexpr int kMargin = 24;

using kaztest::Region;

TEST_F(HostTest, WholeRoadOnBothCameras) {
  for (bool front : {true, false}) {
    SCOPED_TRACE(front ? "front" : "back");
    LumaveilHandle* h = nullptr;
    ASSERT_EQ(api_.init(&h, front ? 1u : 0u), 0);
    ASSERT_NE(h, nullptr);
    int32_t dw = 0, dh = 0;
    ASSERT_EQ(api_.getDepthSize(h, &dw, &dh), 0);
    EXPECT_EQ(dw, front ? 256 : 512);
    EXPECT_EQ(dh, front ? 256 : 512);

    // Wide enough for the feather's box blur of radius 80 on the back camera.
    const int w = 320, hgt = 240;
    Image in(KAZ_FMT_NV21, w, hgt), depth(KAZ_FMT_GRAY, dw, dh);
    in.Fill();
    KAZ_RECT rect = {120, 60, 200, 150};
    int32_t roll = 0;
    FaceList faces = {&rect, 1, &roll};
    ASSERT_EQ(api_.getDepth(h, in.get(), 0, &faces, depth.get()), 0);
    EXPECT_EQ(Sample(depth, 0, dw / 2, dh / 2), 0) << "subject";
    EXPECT_EQ(Sample(depth, 0, 0, 0), 255) << "background";
    const auto same = [&in](const Image& out) {
      return [&in, &out](int p, int x, int y) {
        return Sample(out, p, x, y) == Sample(in, p, x, y);
      };
    };

    // The blur keeps the subject as it is and smooths the background. Outputs start as bytes no
    // result has, so a byte left unwritten shows.
    Image out(KAZ_FMT_NV21, w, hgt, 0xA5, 0x5A);
    KAZ_BOKEH_PARAM param = {0, 60, nullptr};
    EXPECT_EQ(api_.process(h, in.get(), depth.get(), out.get(), &param, &faces), 0);
    const auto regions = Regions(depth, in, kMargin);
    EXPECT_TRUE(EveryIn(regions, Region::kSubject, in, same(out)));
    const double before = kaztest::MeanStep(in.blocks[0].get(), w, 1, w, hgt, regions,
                                            Region::kBackground);
    const double after = kaztest::MeanStep(out.blocks[0].get(), w, 1, w, hgt, regions,
                                           Region::kBackground);
    EXPECT_LT(after, 0.5 * before) << "mean step between background pixels";
    // A radius within -4..4 copies on both cameras.
    param.bokehRadius = 2;
    Image copy(KAZ_FMT_NV21, w, hgt, 0xA5, 0x5A);
    EXPECT_EQ(api_.process(h, in.get(), depth.get(), copy.get(), &param, &faces), 0);
    EXPECT_EQ(copy.Bytes(0), in.Bytes(0));
    EXPECT_EQ(copy.Bytes(1), in.Bytes(1));

    // Feather and single colour under a mask of the photo's size: the subject stays, the
    // background becomes white (luma 255, neutral chroma) or loses its colour and keeps its luma.
    // The back engine's feather blurs the mask by the strength, so it takes a small one.
    Image feather(KAZ_FMT_NV21, w, hgt, 0xA5, 0x5A), single(KAZ_FMT_NV21, w, hgt, 0xA5, 0x5A);
    Image mask(KAZ_FMT_GRAY, w, hgt);
    FillSubjectMask(&mask);
    const auto maskRegions = Regions(mask, in, kMargin);
    EXPECT_EQ(api_.processFeather(h, in.get(), mask.get(), 0, feather.get(), front ? 100 : 10, 255,
                                  &faces),
              0);
    EXPECT_TRUE(EveryIn(maskRegions, Region::kSubject, in, same(feather)));
    EXPECT_TRUE(EveryIn(maskRegions, Region::kBackground, in, [&](int p, int x, int y) {
      return Sample(feather, p, x, y) == (p == 0 ? 255 : 128);
    }));
    EXPECT_EQ(api_.singleColor(h, in.get(), mask.get(), 0, single.get(), &faces), 0);
    EXPECT_EQ(single.Bytes(0), in.Bytes(0)) << "the luma stays everywhere";
    EXPECT_TRUE(EveryIn(maskRegions, Region::kSubject, in, same(single)));
    EXPECT_TRUE(EveryIn(maskRegions, Region::kBackground, in, [&](int p, int x, int y) {
      return p == 0 || Sample(single, p, x, y) == 128;
    }));

    Image refined(KAZ_FMT_GRAY, w, hgt);
    EXPECT_EQ(api_.segmentation(h, in.get(), depth.get(), 0, &faces, refined.get()), 0);
    EXPECT_EQ(Sample(refined, 0, w / 2, hgt / 2), 0) << "subject";
    api_.uninit(&h);
    EXPECT_EQ(h, nullptr);
  }
}

TEST_F(HostTest, DumpsGoUnderTheDeviceRootFromTheEnvironment) {
  char tmpl[] = "/tmp/kaz_host_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  setenv("KAZ_DEVICE_ROOT", root.c_str(), 1);
  setenv("KAZ_PROP_CAMERA_BOKEH_DUMPCAPTURE", "1", 1);
  LumaveilHandle* h = nullptr;
  ASSERT_EQ(api_.init(&h, 0), 0);
  int32_t dw = 0, dh = 0;
  ASSERT_EQ(api_.getDepthSize(h, &dw, &dh), 0);
  Image in(KAZ_FMT_NV21, 64, 32), depth(KAZ_FMT_GRAY, dw, dh);
  ASSERT_EQ(api_.getDepth(h, in.get(), 90, nullptr, depth.get()), 0);
  api_.uninit(&h);
  unsetenv("KAZ_PROP_CAMERA_BOKEH_DUMPCAPTURE");
  unsetenv("KAZ_DEVICE_ROOT");
  std::vector<std::string> names;
  for (const auto& e :
       std::filesystem::directory_iterator(root + "/data/vendor/camera/bokeh_capture"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 2u);
  std::filesystem::remove_all(root);
}

TEST_F(HostTest, BadInputIsAnsweredWithStatuses) {
  LumaveilHandle* fh = nullptr;
  LumaveilHandle* bh = nullptr;
  ASSERT_EQ(api_.init(&fh, 1), 0);
  ASSERT_EQ(api_.init(&bh, 0), 0);
  Image in(KAZ_FMT_NV21, 32, 16), out(KAZ_FMT_NV21, 32, 16), mask(KAZ_FMT_GRAY, 16, 16);
  Image tall(KAZ_FMT_NV21, 16, 32), rgba(KAZ_FMT_RGBA, 32, 16), odd(KAZ_FMT_NV21, 31, 16),
      oddOut(KAZ_FMT_NV21, 31, 16), yv12(KAZ_FMT_YV12, 32, 16);
  KAZ_BOKEH_PARAM param = {0, 50, nullptr};
  FaceList noArrays = {nullptr, 3, nullptr};
  KAZ_RECT r = {1, 1, 8, 8};
  FaceList noRolls = {&r, 1, nullptr};
  int32_t roll = 0;
  FaceList negative = {&r, -7, &roll};
  EXPECT_EQ(api_.init(nullptr, 0), 3);
  for (LumaveilHandle* h : {fh, bh}) {
    EXPECT_EQ(api_.process(nullptr, in.get(), mask.get(), out.get(), &param, nullptr), 3);
    EXPECT_EQ(api_.process(h, in.get(), mask.get(), out.get(), nullptr, nullptr), 3);
    EXPECT_EQ(api_.process(h, in.get(), mask.get(), tall.get(), &param, nullptr), 3);
    EXPECT_EQ(api_.process(h, in.get(), in.get(), out.get(), &param, nullptr), 4);
    EXPECT_EQ(api_.process(h, yv12.get(), mask.get(), out.get(), &param, nullptr), 4);
    EXPECT_EQ(api_.process(h, in.get(), mask.get(), out.get(), &param, &noArrays), 3);
    EXPECT_EQ(api_.processFeather(h, in.get(), mask.get(), 0, out.get(), 50, 0, &noRolls), 3);
    EXPECT_EQ(api_.singleColor(h, in.get(), mask.get(), 0, out.get(), &noArrays), 3);
    EXPECT_EQ(api_.segmentation(h, in.get(), nullptr, 0, nullptr, out.get()), 3);
    EXPECT_EQ(api_.segmentation(h, in.get(), mask.get(), 0, &noArrays, out.get()), 3);
    EXPECT_EQ(api_.getDepth(h, nullptr, 0, nullptr, mask.get()), 3);
    EXPECT_EQ(api_.getDepthSize(h, nullptr, nullptr), 3);
    EXPECT_EQ(api_.setParam(h, 0x201, nullptr), 3);
    // A negative count means no faces.
    param.bokehRadius = 0;
    EXPECT_EQ(api_.process(h, in.get(), mask.get(), out.get(), &param, &negative), 0);
    param.bokehRadius = 50;
  }
  // The front engine refuses what it cannot walk: mixed 4:2:0 orders, odd sides.
  EXPECT_EQ(api_.process(fh, rgba.get(), mask.get(), out.get(), &param, nullptr), 4);
  EXPECT_EQ(api_.process(fh, odd.get(), mask.get(), oddOut.get(), &param, nullptr), 4);
  api_.uninit(&fh);
  api_.uninit(&bh);
}

// Host-made records with one defect each, on a fresh handle per case and camera: every call
// answers a documented status, and a refusal leaves the output as it was, while an accepted copy
// writes every byte the output record holds.
TEST_F(HostTest, HostMadeRecordsGetDocumentedStatusesAndWholeOutputs) {
  enum Call { kCopy, kNoFace, kBlur, kSegmentation, kGetDepth };
  enum Defect { kNone, kNullLuma, kNullChroma, kShortLuma, kShortChroma, kFormat99 };
  const struct {
    const char* what;
    Call call;
    int32_t format, w, h;
    Defect defect;
    int32_t status;
  } cases[] = {
      {"copy road, odd width and height", kCopy, KAZ_FMT_NV21, 641, 481, kNone, 4},
      {"copy road, odd height", kCopy, KAZ_FMT_NV21, 640, 481, kNone, 4},
      {"no face left, odd width", kNoFace, KAZ_FMT_NV21, 641, 480, kNone, 4},
      {"copy road, odd RGBA is whole rows", kCopy, KAZ_FMT_RGBA, 641, 481, kNone, 0},
      {"copy road, even NV21", kCopy, KAZ_FMT_NV21, 640, 480, kNone, 0},
      {"blur road, 0x0", kBlur, KAZ_FMT_NV21, 0, 0, kNone, 3},
      {"copy road, 0x0", kCopy, KAZ_FMT_NV21, 0, 0, kNone, 3},
      {"segmentation, photo format 99", kSegmentation, KAZ_FMT_NV21, 64, 48, kFormat99, 4},
      {"depth, photo without luma", kGetDepth, KAZ_FMT_NV21, 64, 48, kNullLuma, 3},
      {"depth, photo without chroma", kGetDepth, KAZ_FMT_NV21, 64, 48, kNullChroma, 3},
      {"depth, luma stride below the width", kGetDepth, KAZ_FMT_NV21, 64, 48, kShortLuma, 3},
      {"depth, chroma stride below the width", kGetDepth, KAZ_FMT_NV21, 64, 48, kShortChroma, 3},
      {"depth, RGBA stride of one byte a pixel", kGetDepth, KAZ_FMT_RGBA, 64, 48, kShortLuma, 3},
      {"depth, 0x0 photo", kGetDepth, KAZ_FMT_NV21, 0, 0, kNone, 3},
      {"depth, photo format 99", kGetDepth, KAZ_FMT_NV21, 64, 48, kFormat99, 4},
      {"depth, odd 4:2:0 width", kGetDepth, KAZ_FMT_NV21, 65, 48, kNone, 4},
      {"depth, RGBA photo", kGetDepth, KAZ_FMT_RGBA, 64, 48, kNone, 0},
      {"depth, NV21 photo", kGetDepth, KAZ_FMT_NV21, 64, 48, kNone, 0},
  };
  for (const auto& c : cases) {
    for (bool front : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (front ? ", front" : ", back"));
      LumaveilHandle* h = nullptr;
      ASSERT_EQ(api_.init(&h, front ? 1u : 0u), 0);
      int32_t dw = 0, dh = 0;
      ASSERT_EQ(api_.getDepthSize(h, &dw, &dh), 0);
      Image in(c.format, c.w, c.h);
      in.Fill();
      switch (c.defect) {
        case kNullLuma: in.rec.data[0] = nullptr; break;
        case kNullChroma: in.rec.data[1] = nullptr; break;
        case kShortLuma: in.rec.stride[0] = c.w - 1; break;
        case kShortChroma: in.rec.stride[1] = c.w - 1; break;
        case kFormat99: in.rec.format = 99; break;
        case kNone: break;
      }
      KAZ_RECT rect = {c.w / 4, c.h / 4, c.w / 2, c.h / 2};
      int32_t roll = 0;
      FaceList faces = {&rect, 1, &roll};
      const bool maskOut = c.call == kSegmentation || c.call == kGetDepth;
      Image out(maskOut ? KAZ_FMT_GRAY : c.format, c.call == kGetDepth ? dw : c.w,
                c.call == kGetDepth ? dh : c.h, 0xA5, 0x5A);
      Image depth(KAZ_FMT_GRAY, dw, dh);
      int32_t st = -1000;
      KAZ_BOKEH_PARAM param = {0, c.call == kCopy ? 2 : 60, nullptr};
      switch (c.call) {
        case kCopy:
        case kBlur: st = api_.process(h, in.get(), depth.get(), out.get(), &param, &faces); break;
        case kNoFace:
          st = api_.process(h, in.get(), depth.get(), out.get(), &param, nullptr);
          break;
        case kSegmentation:
          st = api_.segmentation(h, in.get(), depth.get(), 0, &faces, out.get());
          break;
        case kGetDepth: st = api_.getDepth(h, in.get(), 0, &faces, out.get()); break;
      }
      EXPECT_EQ(st, c.status);
      for (int p = 0; p < 2; ++p) {
        const std::vector<uint8_t> bytes = out.Bytes(p);
        if (c.status != 0) {
          EXPECT_EQ(std::count(bytes.begin(), bytes.end(), p == 0 ? 0xA5 : 0x5A),
                    static_cast<long>(bytes.size()))
              << "plane " << p << " of a refused call changed";
        } else if (!maskOut) {
          EXPECT_EQ(bytes, in.Bytes(p)) << "plane " << p << " of the copy";
        }
      }
      api_.uninit(&h);
    }
  }
}

}  // namespace
