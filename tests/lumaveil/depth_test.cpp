// depth_test.cpp: the lazy start of the segmentation libraries, the depth map size and the depth
// map on both cameras, with their failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/lumaveil_fixture.h"

namespace {

using kaztest::HasLine;
using kaztest::HasLineStarting;
using kaztest::Lines;
using kaztest::LogCapture;
using kaztest::PlaneImage;

using DepthTest = kaztest::LumaveilTest;

// The front camera answers 256x256 by itself, yet the size call is also what starts its library.
// Two rounds run so that the second meets a started handle: the size must come out the same, while
// the record still shows one init and one pair of start parameters.
TEST_F(DepthTest, FrontSizeIsFixedAndTheFirstCallStartsTheLibraryOnce) {
  LumaveilHandle* h = NewHandle(true);
  gLumaveilLogLevel = 4;
  LogCapture cap;
  for (int i = 0; i < 2; ++i) {
    int32_t w = 0, hh = 0;
    EXPECT_EQ(kazLumaveilGetDepthSize(h, &w, &hh), 0);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(hh, 256);
  }
  const SegFrontRecord& r = kazSegFrontRecord();
  EXPECT_EQ(r.initCalls, 1);
  EXPECT_EQ(r.initModelPath, "");
  EXPECT_EQ(r.initThreads, 4);
  EXPECT_EQ(r.initMode, 1);
  ASSERT_EQ(r.params.size(), 2u);
  EXPECT_EQ(r.params[0], std::make_pair(std::string("capture-version"), std::string("3")));
  EXPECT_EQ(r.params[1], std::make_pair(std::string("foreground-belief"), std::string("160")));
  EXPECT_TRUE(h->segInited);
  EXPECT_TRUE(HasLineStarting(cap, "[KELO_PERFORMENCE capture] (isFront:1) seg init time: "));
  // A front handle must leave the back camera's library alone, so the other record stays at zero.
  EXPECT_EQ(kazSegBackRecord().initCalls, 0);
}

// A start parameter that the library refuses is logged with its status and then passed over: with
// 7 and -2 returned, the start still answers 0 and marks the handle as started. The orientation
// set before a capture is stricter, as its refusal ends the depth call.
TEST_F(DepthTest, FrontStartGoesOnPastRefusedParameters) {
  kazSegFrontSetParamStatus("capture-version", 7);
  kazSegFrontSetParamStatus("foreground-belief", -2);
  LumaveilHandle* h = NewHandle(true);
  LogCapture cap;
  EXPECT_EQ(EnsureSegmentation(h), 0);
  EXPECT_TRUE(HasLine(cap, "(527): librpSetParam capture-version ret = 7!"));
  EXPECT_TRUE(HasLine(cap, "(531): librpSetParam foreground-belief ret = -2!"));
  EXPECT_TRUE(h->segInited);
  EXPECT_EQ(EnsureSegmentation(nullptr), 3);
}

// The library starts at the first size call and takes the mode and log level at that moment, so
// both have to be set earlier. The level arrives through the property, the mode through
// kazLumaveilSetParam.
TEST_F(DepthTest, BackSizeComesFromTheLibraryWhichStartsWithTheModeAndLevel) {
  kazSegBackSetOutputSize(320, 240);
  kazPropertySet("camera.bokeh.log_level", "4");
  LumaveilHandle* h = NewHandle(false);
  int32_t mode = 7;
  ASSERT_EQ(kazLumaveilSetParam(h, 0x1001, &mode), 0);
  LogCapture cap;
  int32_t w = 0, hh = 0;
  EXPECT_EQ(kazLumaveilGetDepthSize(h, &w, &hh), 0);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(hh, 240);
  EXPECT_TRUE(HasLine(cap, "mode 7"));
  EXPECT_TRUE(HasLine(cap, "output_size 320x240"));
  EXPECT_EQ(kazSegBackRecord().lastInit.logLevel, 4);
  EXPECT_EQ(kazSegBackRecord().lastInit.segMode, 7);
  // A mode set after the start changes nothing; the library is not started again.
  mode = 2;
  // Setting the parameter still succeeds after the start, but the running library keeps mode 7.
  ASSERT_EQ(kazLumaveilSetParam(h, 0x1001, &mode), 0);
  EXPECT_EQ(kazLumaveilGetDepthSize(h, &w, &hh), 0);
  EXPECT_EQ(kazSegBackRecord().initCalls, 1);
  EXPECT_EQ(kazSegBackRecord().lastInit.segMode, 7);
  // The size is asked of the library on each call and not remembered from the first: two size
  // calls against one init.
  EXPECT_EQ(kazSegBackRecord().sizeCalls, 2);
}

TEST_F(DepthTest, GetDepthSizeRefusesNullPointers) {
  LumaveilHandle* h = NewHandle(false);
  int32_t w = -1, hh = -1;
  LogCapture cap;
  EXPECT_EQ(kazLumaveilGetDepthSize(nullptr, &w, &hh), 3);
  EXPECT_EQ(kazLumaveilGetDepthSize(h, nullptr, &hh), 3);
  EXPECT_EQ(kazLumaveilGetDepthSize(h, &w, nullptr), 3);
  // These refusals are logged without raising the level, one line for each call, unlike those of
  // kazLumaveilGetDepth, which need level 4.
  EXPECT_EQ(Lines(cap).size(), 3u);
  EXPECT_TRUE(HasLine(cap, "invalid parameter!"));
  // The pointers are checked before the lazy start, so a refused call starts no library. The width
  // also stays at -1, although two of the three calls were given a valid pointer to it.
  EXPECT_EQ(kazSegBackRecord().initCalls, 0);
  EXPECT_EQ(w, -1);
}

TEST_F(DepthTest, FailedStartLeavesTheHandleUsableAndIsRetried) {
  for (bool front : {true, false}) {
    SCOPED_TRACE(front ? "front" : "back");
    // Both switches are set again in each pass because the first pass ends by clearing them.
    kazSegFrontFailInit(true);
    kazSegBackFailInit(true);
    LumaveilHandle* h = NewHandle(front);
    LogCapture cap;
    int32_t w = 0, hh = 0;
    // The front camera answers its fixed size even without a library.
    EXPECT_EQ(kazLumaveilGetDepthSize(h, &w, &hh), front ? 0 : 2);
    EXPECT_TRUE(HasLine(cap, "librpInit failed!"));
    PlaneImage in(18, 64, 32), depth(9, 256, 256);
    EXPECT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, depth.img()), 2);
    EXPECT_FALSE(h->segInited);
    EXPECT_EQ(h->segHandle, nullptr);

    kazSegFrontFailInit(false);
    kazSegBackFailInit(false);
    // The back library's map size has to agree with the 256x256 depth image made above.
    kazSegBackSetOutputSize(256, 256);
    EXPECT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, depth.img()), 0);
    EXPECT_TRUE(h->segInited);
    // Each call on a handle that is not started tries again: the size call and the first depth
    // call fail, the second depth call succeeds, which makes three inits.
    EXPECT_EQ(front ? kazSegFrontRecord().initCalls : kazSegBackRecord().initCalls, 3);
  }
  // Both passes' handles are still held by the fixture, so they are released here before the live
  // counts are read. The loop takes references because Uninit works on the address of the stored
  // pointer.
  for (LumaveilHandle*& h : handles_) kazLumaveilUninit(&h);
  EXPECT_EQ(kazSegFrontRecord().liveHandles, 0);
  EXPECT_EQ(kazSegBackRecord().liveHandles, 0);
}

TEST_F(DepthTest, GetDepthRefusalIsADebugLine) {
  LumaveilHandle* h = NewHandle(false);
  PlaneImage in(18, 64, 32), depth(9, 512, 512);
  {
    // The inner scope ends this capture before the next one begins, so the single line expected at
    // level 4 cannot be mixed with output from here.
    LogCapture cap;
    EXPECT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, nullptr), 3);
    EXPECT_EQ(kazLumaveilGetDepth(h, nullptr, 0, nullptr, depth.img()), 3);
    EXPECT_EQ(kazLumaveilGetDepth(nullptr, in.img(), 0, nullptr, depth.img()), 3);
    EXPECT_TRUE(Lines(cap).empty()) << "nothing at level 1";
  }
  gLumaveilLogLevel = 4;
  LogCapture cap;
  EXPECT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, nullptr), 3);
  ASSERT_EQ(Lines(cap).size(), 1u);
  EXPECT_EQ(Lines(cap)[0], std::make_pair(3, std::string("invalid parameter!")));
  EXPECT_EQ(kazSegBackRecord().initCalls, 0);
}

TEST_F(DepthTest, BackDepthIsTheLibrarysSmoothSubjectMask) {
  LumaveilHandle* h = NewHandle(false);
  int32_t w = 0, hh = 0;
  ASSERT_EQ(kazLumaveilGetDepthSize(h, &w, &hh), 0);
  PlaneImage in(18, 64, 48), depth(9, w, hh, 0, 77);
  gLumaveilLogLevel = 4;
  LogCapture cap;
  ASSERT_EQ(kazLumaveilGetDepth(h, in.img(), 270, nullptr, depth.img()), 0);
  EXPECT_EQ(kazSegBackRecord().processOrientation, 270);
  // The library is handed the caller's own image, not a copy, hence the comparison of pointers.
  EXPECT_EQ(kazSegBackRecord().processIn, in.img());
  // Subject in the middle, background at the corners, every step between them small.
  EXPECT_EQ(depth.row(0, hh / 2)[w / 2], 0);
  EXPECT_EQ(depth.row(0, 0)[0], 255);
  EXPECT_EQ(depth.row(0, hh - 1)[w - 1], 255);
  // Only neighbours within a row are compared. With steps of at most 31, going from 0 to 255 takes
  // at least nine pixels (8 * 31 = 248), so a hard-edged mask would fail with a step of 255.
  int maxStep = 0;
  for (int y = 0; y < hh; ++y)
    for (int x = 1; x < w; ++x)
      maxStep = std::max(maxStep, std::abs(depth.row(0, y)[x] - depth.row(0, y)[x - 1]));
  EXPECT_LT(maxStep, 32);
  char line[96];
  snprintf(line, sizeof line, "KAZ:Input depth:%p, width=%d, height=%d",
           static_cast<void*>(depth.img()), w, hh);
  EXPECT_TRUE(HasLine(cap, line));
  EXPECT_TRUE(HasLine(cap, "KAZ:Input imageIn:width=64, height=48"));
  EXPECT_TRUE(HasLine(cap, "KAZ:Input orientation:270,"));
  EXPECT_TRUE(HasLineStarting(cap, "[KELO_PERFORMENCE capture] (isFront:0) seg process cost time: "));
}

// Whatever status the library gives, negative or positive, comes back from the depth call
// unchanged. Each block uses a new handle, but the statuses set on the libraries carry over from
// one block to the next.
TEST_F(DepthTest, LibraryFailuresAreReportedAndReturned) {
  PlaneImage in(18, 64, 32), depth(9, 256, 256);
  {
    LumaveilHandle* h = NewHandle(false);
    kazSegBackSetOutputSize(256, 256);
    kazSegBackSetProcessStatus(-9);
    LogCapture cap;
    EXPECT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, depth.img()), -9);
    EXPECT_TRUE(HasLine(cap, "././../../src/kaz_luma_veil(629): p2_process ret = -9"));
  }
  {
    LumaveilHandle* h = NewHandle(true);
    kazSegFrontSetCaptureStatus(6);
    LogCapture cap;
    EXPECT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, depth.img()), 6);
    EXPECT_TRUE(HasLine(cap, "././../../src/kaz_luma_veil(623): librpCaptureModel ret = 6"));
  }
  {
    LumaveilHandle* h = NewHandle(true);
    // Clears the 6 left by the block above, so that only the refused orientation can make this
    // call fail.
    kazSegFrontSetCaptureStatus(0);
    kazSegFrontSetParamStatus("orientation", 11);
    gLumaveilLogLevel = 4;
    // The record counts captures across handles and the block above already made one, so the check
    // compares with this count and not with zero.
    const int captures = kazSegFrontRecord().captureCalls;
    LogCapture cap;
    EXPECT_EQ(kazLumaveilGetDepth(h, in.img(), 180, nullptr, depth.img()), 11);
    EXPECT_TRUE(HasLine(cap, "././../../src/kaz_luma_veil(617): librpSetParam(orientation, 180) ret = 11!"));
    EXPECT_FALSE(HasLineStarting(cap, "[KELO_PERFORMENCE capture] (isFront:1) seg process"));
    EXPECT_EQ(kazSegFrontRecord().captureCalls, captures);
  }
}

TEST_F(DepthTest, FrontDepthSetsTheOrientationOnEveryCall) {
  LumaveilHandle* h = NewHandle(true);
  PlaneImage in(18, 64, 32), depth(9, 256, 256);
  ASSERT_EQ(kazLumaveilGetDepth(h, in.img(), 90, nullptr, depth.img()), 0);
  ASSERT_EQ(kazLumaveilGetDepth(h, in.img(), -45, nullptr, depth.img()), 0);
  const auto& params = kazSegFrontRecord().params;
  // Two parameters come from the start, then one orientation from each depth call, so the angles
  // sit at indexes 2 and 3. The -45 is passed on as it is, without being brought into 0 to 359.
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[2], std::make_pair(std::string("orientation"), std::string("90")));
  EXPECT_EQ(params[3], std::make_pair(std::string("orientation"), std::string("-45")));
  EXPECT_EQ(kazSegFrontRecord().captureCalls, 2);
  EXPECT_EQ(kazSegFrontRecord().captureDepth, depth.img());
  EXPECT_EQ(depth.row(0, 255)[128], 0) << "the shoulders reach the bottom edge";
}

// The same call with 90 is made twice: without a light type the handle's orientation stays 0, and
// once the type is set it becomes 90.
TEST_F(DepthTest, OrientationIsKeptOnlyWithALightType) {
  LumaveilHandle* h = NewHandle(false);
  int32_t w, hh;
  ASSERT_EQ(kazLumaveilGetDepthSize(h, &w, &hh), 0);
  PlaneImage in(18, 64, 32), depth(9, w, hh);
  ASSERT_EQ(kazLumaveilGetDepth(h, in.img(), 90, nullptr, depth.img()), 0);
  EXPECT_EQ(h->orientation, 0);
  int32_t type = 2;
  ASSERT_EQ(kazLumaveilSetParam(h, 0x201, &type), 0);
  ASSERT_EQ(kazLumaveilGetDepth(h, in.img(), 90, nullptr, depth.img()), 0);
  EXPECT_EQ(h->orientation, 90);
  // No outline thread is left on the handle when the call returns; the face list here is null.
  EXPECT_EQ(h->outlineThread, nullptr);
}

}  // namespace
