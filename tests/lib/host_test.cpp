// host_test.cpp: libkaz_luma_veil.so loaded with dlopen and driven through its exported names
// only, as a camera host does: the whole road on both cameras, the dumps under a device root set
// from the environment, and bad input answered with statuses.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kaz_luma_veil.h"

extern "C" void kazHostCLayout(size_t out[10]);
extern "C" size_t kazHostCCallsCompile(void);

namespace {

struct Api {
  void* lib = nullptr;
  decltype(&kazLumaveilInit) init = nullptr;
  decltype(&kazLumaveilUninit) uninit = nullptr;
  decltype(&kazLumaveilSetParam) setParam = nullptr;
  decltype(&kazLumaveilVersion) version = nullptr;
  decltype(&kazLumaveilSetLogLevel) setLogLevel = nullptr;
  decltype(&kazLumaveilGetDepthSize) getDepthSize = nullptr;
  decltype(&kazLumaveilGetDepth) getDepth = nullptr;
  decltype(&kazLumaveilProcess) process = nullptr;
  decltype(&kazLumaveilProcessFeather) processFeather = nullptr;
  decltype(&kazImageSingleColorBackground) singleColor = nullptr;
  decltype(&kazLumaveilSegmentation) segmentation = nullptr;
};

template <typename T>
void Resolve(void* lib, const char* name, T* fn) {
  *fn = reinterpret_cast<T>(dlsym(lib, name));
  ASSERT_NE(*fn, nullptr) << name << ": " << dlerror();
}

// Planes of one photo or mask, each a vector of its own (rows as long as the pixels need).
struct Image {
  KAZ_IMAGE rec = {};
  std::vector<uint8_t> planes[2];

  Image(int32_t format, int32_t w, int32_t h) {
    rec.format = format;
    rec.width = w;
    rec.height = h;
    const int32_t bpp = format == KAZ_FMT_RGBA ? 4 : 1;
    planes[0].assign(static_cast<size_t>(w) * bpp * h, 0);
    rec.data[0] = planes[0].data();
    rec.stride[0] = w * bpp;
    if (format == KAZ_FMT_NV21 || format == KAZ_FMT_NV12) {
      planes[1].assign(static_cast<size_t>(w) * (h / 2), 128);
      rec.data[1] = planes[1].data();
      rec.stride[1] = w;
    }
  }
  KAZ_IMAGE* get() { return &rec; }
  // A photo with a gradient and a ripple, so a blur changes it.
  void Fill() {
    for (size_t i = 0; i < planes[0].size(); ++i)
      planes[0][i] = static_cast<uint8_t>((i * 7 + (i / rec.stride[0]) * 13) ^ (i % 5 == 0 ? 0xFF : 0));
  }
};

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL", "0", 1);
    api_.lib = dlopen(KAZ_LUMA_VEIL_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(api_.lib, nullptr) << dlerror();
    Resolve(api_.lib, "kazLumaveilInit", &api_.init);
    Resolve(api_.lib, "kazLumaveilUninit", &api_.uninit);
    Resolve(api_.lib, "kazLumaveilSetParam", &api_.setParam);
    Resolve(api_.lib, "kazLumaveilVersion", &api_.version);
    Resolve(api_.lib, "kazLumaveilSetLogLevel", &api_.setLogLevel);
    Resolve(api_.lib, "kazLumaveilGetDepthSize", &api_.getDepthSize);
    Resolve(api_.lib, "kazLumaveilGetDepth", &api_.getDepth);
    Resolve(api_.lib, "kazLumaveilProcess", &api_.process);
    Resolve(api_.lib, "kazLumaveilProcessFeather", &api_.processFeather);
    Resolve(api_.lib, "kazImageSingleColorBackground", &api_.singleColor);
    Resolve(api_.lib, "kazLumaveilSegmentation", &api_.segmentation);
    api_.setLogLevel(nullptr, 0);
  }
  static void TearDownTestSuite() {
    if (api_.lib) dlclose(api_.lib);
    unsetenv("KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL");
  }
  static Api api_;
};

Api HostTest::api_;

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
    EXPECT_EQ(depth.planes[0][static_cast<size_t>(dh / 2) * dw + dw / 2], 0) << "subject";
    EXPECT_EQ(depth.planes[0][0], 255) << "background";

    Image out(KAZ_FMT_NV21, w, hgt);
    KAZ_BOKEH_PARAM param = {0, 60, nullptr};
    EXPECT_EQ(api_.process(h, in.get(), depth.get(), out.get(), &param, &faces), 0);
    EXPECT_NE(out.planes[0], in.planes[0]) << "the background is blurred";
    // A radius within -4..4 copies on both cameras.
    param.bokehRadius = 2;
    Image copy(KAZ_FMT_NV21, w, hgt);
    EXPECT_EQ(api_.process(h, in.get(), depth.get(), copy.get(), &param, &faces), 0);
    EXPECT_EQ(copy.planes[0], in.planes[0]);
    EXPECT_EQ(copy.planes[1], in.planes[1]);

    Image feather(KAZ_FMT_NV21, w, hgt), single(KAZ_FMT_NV21, w, hgt), mask(KAZ_FMT_GRAY, w, hgt);
    const int32_t fst = api_.processFeather(h, in.get(), depth.get(), 0, feather.get(), 80, 200,
                                            &faces);
    const int32_t sst = api_.singleColor(h, in.get(), depth.get(), 0, single.get(), &faces);
    const int32_t gst = api_.segmentation(h, in.get(), depth.get(), 0, &faces, mask.get());
    EXPECT_EQ(fst, 0);
    EXPECT_EQ(sst, 0);
    EXPECT_EQ(gst, 0);
    EXPECT_EQ(mask.planes[0][static_cast<size_t>(hgt / 2) * w + w / 2], 0) << "subject";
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

}  // namespace
