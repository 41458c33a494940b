// alloc_failure_portrait_light_test.cpp: kazPortraitLightProcess with one allocation failing in
// turn (tests/lumaveil/alloc_sweep.h), every one the library makes: only the allocations of the
// test binary's own code are counted (tests/util/failing_alloc.h), since the GL driver's are not
// the library's to mend. A call that fails must answer the header's status for it: 3 with the
// photo copied when the framework cannot start, 1, 4 or 5 with the output left as it was.
#include <EGL/egl.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/lumaveil_outline.h"
#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/alloc_sweep.h"
#include "tests/util/sample_photo.h"
#include "tests/velmar/gl_test_env.h"

#if KAZ_TEST_LEAK_CHECK
// The children check for leaks without thread-local storage among the roots. The records of
// dynamic thread-local blocks that a forked child inherits can hold a block the sanitizer
// misreads (a start address of a few kilobytes) once the GL driver's modules have used theirs,
// and scanning it crashes the leak check. Fewer roots can only report more, never hide a leak.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "use_tls=0";
}
// Without those roots the dynamic loader's own table of the objects it opened globally is seen
// only from its thread-local records: it is the loader's, not a leak.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:add_to_global_resize\n";
}
#endif

namespace {

using kaztest::AllocFailureTest;
using kaztest::CallUnderTest;
using kaztest::kAll;
using kaztest::PlaneImage;

// Portrait light on the bundled sample photo: 640 x 480 NV21 with the 512 x 512 photo in the
// middle of a grey frame (its last 32 rows cut), its face, and the subject mask and outlines of
// one depth call made on the handle beforehand with the light type set; lightParam 1 takes the
// RGBA read-back road instead of the shared GPU memory.
class PortraitLightCall : public CallUnderTest {
 public:
  static constexpr int32_t kW = 640, kH = 480, kLeft = (kW - 512) / 2;
  static constexpr uint8_t kPrefill = 7;

  PortraitLightCall(LumaveilHandle* h, int32_t lightType, int32_t lightParam)
      : h_(h), photo_(KAZ_FMT_NV21, kW, kH, 0, 128), out_(KAZ_FMT_NV21, kW, kH),
        mask_(KAZ_FMT_GRAY, 1, 1) {
    std::vector<uint8_t> rgb;
    int32_t w = 0, hgt = 0;
    if (!kaztest::LoadSamplePhoto(&rgb, &w, &hgt) || w != 512 || hgt < kH) return;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        const int32_t r = p[0], g = p[1], b = p[2];
        photo_.row(0, y)[kLeft + x] = static_cast<uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
        if ((x | y) & 1) continue;
        uint8_t* vu = photo_.row(1, y / 2) + kLeft + x;
        vu[0] = static_cast<uint8_t>(((128 * r - 107 * g - 21 * b) >> 8) + 128);
        vu[1] = static_cast<uint8_t>(((-43 * r - 85 * g + 128 * b) >> 8) + 128);
      }
    rect_ = kaztest::kSampleFace;
    rect_.left += kLeft;
    rect_.right += kLeft;
    int32_t dw = 0, dh = 0;
    if (kazLumaveilSetParam(h_, KAZ_PARAM_LIGHT_TYPE, &lightType) != 0 ||
        kazLumaveilSetParam(h_, KAZ_PARAM_LIGHT_PARAM, &lightParam) != 0 ||
        kazLumaveilGetDepthSize(h_, &dw, &dh) != 0) {
      return;
    }
    mask_ = PlaneImage(KAZ_FMT_GRAY, dw, dh);
    FaceList faces = {&rect_, 1, &roll_};
    if (kazLumaveilGetDepth(h_, photo_.img(), 0, &faces, mask_.img()) != 0) return;
    maskBytes_ = mask_.Bytes();
    const OutlineStore* store = h_->outlineStore;
    ready_ = store != nullptr && store->records[0].iOutlinesNum == 103 &&
             store->records[0].status == 0;
  }
  // The photo, its mask and the face's outlines are in place.
  bool Ready() const { return ready_; }

  int32_t Call() override {
    for (int p = 0; p < 2; ++p)
      for (int32_t y = 0; y < out_.rows(p); ++y) memset(out_.row(p, y), kPrefill, out_.rowBytes(p));
    int32_t orientation = 0;
    FaceList faces = {&rect_, 1, &roll_};
    return kazPortraitLightProcess(h_, photo_.img(), mask_.img(), out_.img(), &orientation,
                                   &faces);
  }
  std::vector<uint8_t> Result() override { return out_.Bytes(); }
  // 3: the framework could not start (the photo copied); 1: the frame failed and 4: no shared
  // buffer (out left as it was); 5: no memory.
  bool Documented(int32_t status) const override {
    return status == 0 || status == 1 || status == 3 || status == 4 || status == 5;
  }
  bool KeptOnFailure(int32_t status) override {
    const std::vector<uint8_t> bytes = out_.Bytes();
    if (status == 3) return bytes == photo_.Bytes();
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kPrefill; });
  }
  // The host's mask unchanged, no portrait-light handle kept, no context current and the
  // default display ended with the call's own context.
  bool KeptNothing() override {
    return mask_.Bytes() == maskBytes_ && h_->portraitLight == nullptr &&
           eglGetCurrentContext() == EGL_NO_CONTEXT &&
           !veltest::DisplayInitialised(eglGetDisplay(EGL_DEFAULT_DISPLAY));
  }
  kaztest::AllocationScope Scope() const override {
    return kaztest::AllocationScope::kTestBinary;
  }

 private:
  LumaveilHandle* h_;
  PlaneImage photo_, out_, mask_;
  std::vector<uint8_t> maskBytes_;
  KAZ_RECT rect_ = {};
  int32_t roll_ = 0;
  bool ready_ = false;
};

// Portrait light: every light type on the shared GPU-memory road, and light type 1 on the RGBA
// read-back road too (the roads differ only in how the frame is delivered).
struct LightRoad {
  int32_t lightType, lightParam;
};

class PortraitLightAllocFailure : public AllocFailureTest,
                                  public ::testing::WithParamInterface<LightRoad> {};

TEST_P(PortraitLightAllocFailure, EveryAllocation) {
  if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
  PortraitLightCall c(NewHandle(false), GetParam().lightType, GetParam().lightParam);
  ASSERT_TRUE(c.Ready()) << "no sample photo, or no outline from the depth call";
  Sweep(c, kAll);
}

INSTANTIATE_TEST_SUITE_P(Roads, PortraitLightAllocFailure,
                         ::testing::Values(LightRoad{0, 0}, LightRoad{1, 0}, LightRoad{1, 1},
                                           LightRoad{2, 0}, LightRoad{3, 0}),
                         [](const ::testing::TestParamInfo<LightRoad>& info) {
                           return "LightType" + std::to_string(info.param.lightType) +
                                  (info.param.lightParam == 1 ? "RgbaReadBack" : "SharedMemory");
                         });
}  // namespace
