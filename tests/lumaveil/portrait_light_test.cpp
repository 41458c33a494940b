// portrait_light_test.cpp: kazPortraitLightProcess: its checks and statuses, the outline views
// over the handle's store, the host's records left as they were, the dumps under the device
// root, the timing line, and relighting on the GPU (skipped under the emulator, where the
// software renderer is too slow). Outlines are placed in the store directly, as a depth call's
// worker leaves them; the whole road through the depth call is the shared library's test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "platform/properties.h"
#include "tests/lumaveil/lumaveil_fixture.h"
#include "tests/velmar/gl_pin.h"
#include "tests/velmar/gl_test_env.h"

namespace {

using kaztest::HasLine;
using kaztest::HasLineStarting;
using kaztest::LogCapture;
using kaztest::LumaveilTest;

constexpr int32_t kW = 96, kH = 72;

// A capture: NV21 in and out, a grey subject mask, up to 7 face rectangles.
struct Capture {
  KAZ_IMAGE in = {}, out = {}, mask = {};
  KAZ_RECT rects[7] = {};
  int32_t rolls[7] = {};
  FaceList faces = {rects, 1, rolls};
  int32_t orientation = 0;
  explicit Capture(int32_t outFormat = KAZ_FMT_NV21, int32_t inFormat = KAZ_FMT_NV21) {
    in = kazImageCreate(kW, kH, inFormat);
    out = kazImageCreate(kW, kH, outFormat);
    mask = kazImageCreate(kW / 2, kH / 2, KAZ_FMT_GRAY);
    const size_t inBytes = static_cast<size_t>(in.stride[0]) * kH;
    for (size_t i = 0; i < inBytes; ++i) in.data[0][i] = static_cast<uint8_t>(50 + i % 140);
    if (in.data[1] != nullptr) memset(in.data[1], 128, static_cast<size_t>(in.stride[1]) * kH / 2);
    memset(out.data[0], 7, static_cast<size_t>(out.stride[0]) * kH);
    memset(mask.data[0], 30, static_cast<size_t>(mask.stride[0]) * mask.height);
    for (KAZ_RECT& r : rects) r = {kW / 4, kH / 5, 3 * kW / 4, 4 * kH / 5};
  }
  ~Capture() {
    kazImageFree(&in);
    kazImageFree(&out);
    kazImageFree(&mask);
  }
  bool outUntouched() const {
    for (int32_t i = 0; i < out.stride[0] * kH; ++i)
      if (out.data[0][i] != 7) return false;
    return true;
  }
};

// The store of a depth call's worker for this file's frame (lumaveil_fixture.h).
void PlaceOutlines(LumaveilHandle* h, int32_t n, int32_t count) {
  kaztest::PlaceOutlines(h, n, count, kW, kH);
}

class PortraitLightTest : public LumaveilTest {
 protected:
  LumaveilHandle* LitHandle(int32_t type = 0) {
    LumaveilHandle* h = NewHandle(false);
    EXPECT_EQ(kazLumaveilSetParam(h, KAZ_PARAM_LIGHT_TYPE, &type), 0);
    return h;
  }
  // True under the emulator; else the GL driver is pinned (gl_pin.h).
  bool SkipGL() {
    if (veltest::GLEmulated()) return true;
    EXPECT_TRUE(veltest::PinGLDriverOnce()) << "no EGL context on the surfaceless platform";
    return false;
  }
  std::string PortraitDumpFolder() const { return root_ + "/data/vendor/camera"; }
  std::vector<std::string> PortraitDumps() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(PortraitDumpFolder(), ec))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PortraitLightTest, BadInputsGetTheirStatusesBeforeAnyWork) {
  LumaveilHandle* h = LitHandle();
  struct Case {
    const char* what;
    int32_t status;
    const char* line;  // or null
  };
  const auto run = [&](Capture& c, LumaveilHandle* handle, bool nullMask = false,
                       bool nullOrientation = false) {
    return kazPortraitLightProcess(handle, &c.in, nullMask ? nullptr : &c.mask, &c.out,
                                   nullOrientation ? nullptr : &c.orientation, &c.faces);
  };
  {
    Capture c;
    LogCapture cap;
    EXPECT_EQ(run(c, nullptr), 3);
    EXPECT_EQ(run(c, h, true), 3);
    EXPECT_EQ(run(c, h, false, true), 3);
    EXPECT_EQ(kazPortraitLightProcess(h, &c.in, &c.mask, &c.out, &c.orientation, nullptr), 3);
    EXPECT_TRUE(HasLine(cap, "invalid parameter!"));
    EXPECT_TRUE(c.outUntouched());
  }
  {
    Capture c;
    kazImageFree(&c.out);
    c.out = kazImageCreate(kW + 2, kH, KAZ_FMT_NV21);
    LogCapture cap;
    EXPECT_EQ(run(c, h), 3);
    EXPECT_TRUE(HasLine(cap, "invalid parameter! imageIn size: 96,72, imageOut size: 98, 72"));
  }
  const struct {
    int32_t in, out, mask, status;
  } formats[] = {{KAZ_FMT_GRAY, KAZ_FMT_NV21, KAZ_FMT_GRAY, 4},
                 {KAZ_FMT_NV21, KAZ_FMT_I420, KAZ_FMT_GRAY, 4},
                 {KAZ_FMT_NV21, KAZ_FMT_NV21, KAZ_FMT_RGBA, 4}};
  for (const auto& f : formats) {
    Capture c;
    c.in.format = f.in;
    c.out.format = f.out;
    c.mask.format = f.mask;
    LogCapture cap;
    EXPECT_EQ(run(c, h), f.status) << f.in << " " << f.out << " " << f.mask;
    EXPECT_TRUE(kaztest::Lines(cap).empty());  // no message for a format
  }
  {
    // Records without their planes, an odd 4:2:0 side, a list that announces faces without its
    // rectangles: refused before anything reads them.
    Capture a, b, d, e;
    a.in.data[1] = nullptr;
    EXPECT_EQ(run(a, h), 3);
    uint8_t* maskPlane = b.mask.data[0];
    b.mask.data[0] = nullptr;
    EXPECT_EQ(run(b, h), 3);
    b.mask.data[0] = maskPlane;
    d.in.width = d.out.width = kW - 1;
    EXPECT_EQ(run(d, h), 4);
    e.faces.rects = nullptr;
    LogCapture cap;
    EXPECT_EQ(run(e, h), 3);
    EXPECT_TRUE(HasLine(cap, "invalid parameter!"));
  }
  {
    // A light type never set: 3, and no dump although one is asked for.
    LumaveilHandle* unset = NewHandle(false);
    kazPropertySet("camera.kelo.dump.portraitlight", "1");
    Capture c;
    LogCapture cap;
    EXPECT_EQ(run(c, unset), 3);
    EXPECT_TRUE(HasLine(cap, "invalid light type:-1"));
    EXPECT_TRUE(PortraitDumps().empty());
    kazPropertyClear("camera.kelo.dump.portraitlight");
  }
}

TEST_F(PortraitLightTest, AMaskCopyThatCannotBeHadAnswersOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer stops an allocation this large instead of failing it";
#else
  // A mask record whose rows would span 2^60 bytes: its copy cannot be made, before anything
  // reads the mask's bytes.
  LumaveilHandle* h = LitHandle();
  Capture c;
  c.mask.stride[0] = 1 << 30;
  c.mask.height = 1 << 30;
  LogCapture cap;
  EXPECT_EQ(kazPortraitLightProcess(h, &c.in, &c.mask, &c.out, &c.orientation, &c.faces), 5);
  EXPECT_TRUE(HasLine(cap, "out of memory!"));
  EXPECT_TRUE(c.outUntouched());
  c.mask.stride[0] = kW / 2;
  c.mask.height = kH / 2;
#endif
}

TEST_F(PortraitLightTest, WithoutOutlinesTheFrameworkRefusesAndTheOutputStays) {
  if (SkipGL()) GTEST_SKIP() << "GL does not run under the emulator";
  LumaveilHandle* h = LitHandle(1);
  Capture c;
  gLumaveilLogLevel = 4;
  LogCapture cap;
  EXPECT_EQ(kazPortraitLightProcess(h, &c.in, &c.mask, &c.out, &c.orientation, &c.faces), 3);
  EXPECT_TRUE(c.outUntouched());
  EXPECT_TRUE(HasLine(cap, "portraitlight process failed,error code :3"));
  // The timing line comes with a failed call too.
  EXPECT_TRUE(HasLineStarting(cap, "kelo portraitlight capture in bokeh process cost time: "));
  EXPECT_EQ(h->portraitLight, nullptr);
}

TEST_F(PortraitLightTest, RelightsFromTheStoreWithoutChangingTheHostsRecords) {
  if (SkipGL()) GTEST_SKIP() << "GL does not run under the emulator";
  for (int32_t type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    LumaveilHandle* h = LitHandle(type);
    PlaceOutlines(h, 5, 103);
    Capture c;
    c.faces.count = 7;  // the framework sees five
    c.orientation = 95;
    std::vector<uint8_t> mask(c.mask.data[0], c.mask.data[0] + c.mask.stride[0] * c.mask.height);
    EXPECT_EQ(kazPortraitLightProcess(h, &c.in, &c.mask, &c.out, &c.orientation, &c.faces), 0);
    EXPECT_FALSE(c.outUntouched());
    EXPECT_EQ(c.faces.count, 7);
    EXPECT_EQ(c.orientation, 95);
    EXPECT_TRUE(std::equal(mask.begin(), mask.end(), c.mask.data[0]));
    // The store is only read: a second call sees the same outlines.
    Capture again;
    EXPECT_EQ(kazPortraitLightProcess(h, &again.in, &again.mask, &again.out, &again.orientation,
                                      &again.faces),
              0);
    EXPECT_NE(h->outlineStore, nullptr);
  }
}

TEST_F(PortraitLightTest, FailedDetectionViewsAndFormatsTheFrameworkRefuses) {
  if (SkipGL()) GTEST_SKIP() << "GL does not run under the emulator";
  {
    // Counts 0 (detection failed): views inside the store with zero counts; relit without faces.
    LumaveilHandle* h = LitHandle(2);
    PlaceOutlines(h, 2, 0);
    Capture c;
    c.faces.count = 2;
    EXPECT_EQ(kazPortraitLightProcess(h, &c.in, &c.mask, &c.out, &c.orientation, &c.faces), 0);
    EXPECT_FALSE(c.outUntouched());
  }
  LumaveilHandle* h = LitHandle(0);
  PlaceOutlines(h, 1, 103);
  {
    // NV21 in and RGBA out pass the interface's checks; the framework takes one format only.
    Capture c(KAZ_FMT_RGBA);
    EXPECT_EQ(kazPortraitLightProcess(h, &c.in, &c.mask, &c.out, &c.orientation, &c.faces), 3);
    EXPECT_TRUE(c.outUntouched());
  }
  {
    // RGBA in and out: the relighting reads 4:2:0 planes only.
    Capture c(KAZ_FMT_RGBA, KAZ_FMT_RGBA);
    EXPECT_EQ(kazPortraitLightProcess(h, &c.in, &c.mask, &c.out, &c.orientation, &c.faces), 4);
    EXPECT_TRUE(c.outUntouched());
  }
}

TEST_F(PortraitLightTest, DumpsAppendBothImagesUnderTheDeviceRoot) {
  if (SkipGL()) GTEST_SKIP() << "GL does not run under the emulator";
  ASSERT_TRUE(std::filesystem::create_directories(PortraitDumpFolder()));
  kazPropertySet("camera.kelo.dump.portraitlight", "1");
  LumaveilHandle* h = LitHandle(3);
  PlaceOutlines(h, 1, 103);
  const uintmax_t nv21 = static_cast<uintmax_t>(kW) * kH * 3 / 2;
  for (int call = 1; call <= 2; ++call) {
    Capture c;
    ASSERT_EQ(kazPortraitLightProcess(h, &c.in, &c.mask, &c.out, &c.orientation, &c.faces), 0);
    const std::vector<std::string> files = PortraitDumps();
    ASSERT_EQ(files.size(), 2u * call);
    // One stamp per call: "<stamp>_portraitlight_in_96x72.nv21" and "..._type3_out_96x72.nv21".
    const std::string& in = files[2 * call - 2];
    const std::string& out = files[2 * call - 1];
    const std::string stamp = in.substr(0, in.find('_'));
    EXPECT_EQ(in, stamp + "_portraitlight_in_96x72.nv21");
    EXPECT_EQ(out, stamp + "_portraitlight_type3_out_96x72.nv21");
    EXPECT_EQ(std::filesystem::file_size(PortraitDumpFolder() + "/" + in), nv21);
    EXPECT_EQ(std::filesystem::file_size(PortraitDumpFolder() + "/" + out), nv21);
  }
  // A folder that climbs out of the root, or a name that does not fit, is refused.
  const struct {
    const char* folder;
    const char* line;
  } refused[] = {
      {"/data/../../etc", "portraitlight dump folder refused: /data/../../etc"},
      {"data/vendor", "portraitlight dump folder refused: data/vendor"},
      {"/data/vendor/camera/a_rather_long_folder_name_that_leaves_no_room_for_the_stamp",
       "portraitlight dump file name too long!"},
  };
  for (const auto& r : refused) {
    kazPropertySet("camera.kelo.dump.portraitlight.path", r.folder);
    Capture c;
    LogCapture cap;
    EXPECT_EQ(kazPortraitLightProcess(h, &c.in, &c.mask, &c.out, &c.orientation, &c.faces), 0);
    EXPECT_TRUE(HasLine(cap, r.line)) << r.folder;
  }
  EXPECT_EQ(PortraitDumps().size(), 4u);
}

}  // namespace
