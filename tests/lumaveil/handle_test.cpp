// handle_test.cpp: the handle's creation and release, the properties read at creation, the key
// table of kazLumaveilSetParam, the version lines and the log levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refocus/kaz_refocus.h"
#include "tests/lumaveil/lumaveil_fixture.h"
#include "velmar/portrait_light_capture.h"

namespace {

using kaztest::HasLine;
using kaztest::Lines;
using kaztest::LogCapture;
using kaztest::LumaveilTest;

using HandleTest = LumaveilTest;

TEST_F(HandleTest, OnlyFlagsBitZeroSelectsTheFrontCamera) {
  const struct {
    uint32_t flags;
    bool front;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {0xFFFFFFFEu, false}};
  for (const auto& c : cases) {
    LogCapture cap;
    LumaveilHandle* h = nullptr;
    ASSERT_EQ(kazLumaveilInit(&h, c.flags), 0);
    EXPECT_EQ(h->isFront, c.front) << "flags " << c.flags;
    EXPECT_TRUE(HasLine(cap, c.front ? "FrontCamera 1" : "FrontCamera 0"));
    // Fresh handle: no segmentation, no light type, capture-effect-first on.
    EXPECT_EQ(h->segHandle, nullptr);
    EXPECT_FALSE(h->segInited);
    EXPECT_EQ(h->segMode, 0);
    EXPECT_EQ(h->lightType, -1);
    EXPECT_TRUE(h->captureEffectFirst);
    EXPECT_EQ(h->outlineStore, nullptr);
    kazLumaveilUninit(&h);
    EXPECT_EQ(h, nullptr);
  }
}

TEST_F(HandleTest, InitWithoutAPlaceForTheHandleIsRefusedAfterTheVersionLines) {
  gLumaveilLogLevel = 4;
  kazPropertySet("camera.bokeh.log_level", "0");
  LogCapture cap;
  EXPECT_EQ(kazLumaveilInit(nullptr, 1), 3);
  auto lines = Lines(cap);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5].second, "FrontCamera 1");
  EXPECT_EQ(lines[6], std::make_pair(6, std::string("invalid parameter!")));
  // A refused Init reads no property: the level stays as it was.
  EXPECT_EQ(gLumaveilLogLevel, 4);
}

TEST_F(HandleTest, EveryInitTakesTheLogLevelFromThePropertyOrOne) {
  kazLumaveilSetLogLevel(nullptr, 4);
  NewHandle(false);
  EXPECT_EQ(gLumaveilLogLevel, 1) << "an empty property sets the level back to 1";

  kazPropertySet("camera.bokeh.log_level", "0");
  NewHandle(true);
  EXPECT_EQ(gLumaveilLogLevel, 0);
  LogCapture cap;
  NewHandle(true);
  EXPECT_TRUE(Lines(cap).empty()) << "level 0 writes no error line";

  kazPropertySet("camera.bokeh.log_level", "4");
  NewHandle(false);
  EXPECT_EQ(gLumaveilLogLevel, 4);
}

TEST_F(HandleTest, CaptureEffectFirstPropertyIsReadAtInit) {
  const struct {
    const char* value;  // null: property absent
    bool expected;
  } cases[] = {{nullptr, true}, {"", true}, {"0", false}, {"abc", false}, {"1", true}, {"7", true}};
  for (const auto& c : cases) {
    if (c.value)
      kazPropertySet("camera.bokeh.captureEffectFirst", c.value);
    else
      kazPropertyClear("camera.bokeh.captureEffectFirst");
    LumaveilHandle* h = NewHandle(false);
    EXPECT_EQ(h->captureEffectFirst, c.expected) << (c.value ? c.value : "(absent)");
  }
}

TEST_F(HandleTest, SetParamKeyTable) {
  const struct {
    int32_t key, value, status;
    const char* line;  // the refusal line, or null
  } cases[] = {
      {0x201, 3, 0, nullptr},
      {0x201, 0, 0, nullptr},
      {0x201, 4, 3, "unsupported light type:4"},
      {0x201, -1, 3, "unsupported light type:-1"},
      {0x202, -77, 0, nullptr},
      {0x203, 0, 0, nullptr},
      {0x203, 1, 0, nullptr},
      {0x203, 2, 3, "unsupported key value:2"},
      {0x203, -1, 3, "unsupported key value:-1"},
      {0x1001, 7, 0, nullptr},
      {0x1001, 0, 0, nullptr},
      {0x1001, -5, 3, "invalid parameter!"},
      {0x300, 9, 0, nullptr},
      {0, 9, 0, nullptr},
  };
  for (const auto& c : cases) {
    LumaveilHandle* h = NewHandle(true);
    // Non-default starting values, so an unchanged field shows.
    h->lightType = 2;
    h->lightParam = 5;
    h->captureEffectFirst = true;
    h->segMode = 3;
    const LumaveilHandle before = *h;
    int32_t v = c.value;
    LogCapture cap;
    EXPECT_EQ(kazLumaveilSetParam(h, c.key, &v), c.status) << std::hex << c.key << " " << c.value;
    auto lines = Lines(cap);
    if (c.line) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], std::make_pair(6, std::string(c.line)));
    } else {
      EXPECT_TRUE(lines.empty());
    }
    const bool ok = c.status == 0;
    EXPECT_EQ(h->lightType, ok && c.key == 0x201 ? c.value : before.lightType);
    EXPECT_EQ(h->lightParam, ok && c.key == 0x202 ? c.value : before.lightParam);
    EXPECT_EQ(h->captureEffectFirst, ok && c.key == 0x203 ? c.value == 1 : before.captureEffectFirst);
    EXPECT_EQ(h->segMode, ok && c.key == 0x1001 ? c.value : before.segMode);
  }
}

TEST_F(HandleTest, SetParamRefusesNullHandleOrValueWhateverTheKey) {
  LumaveilHandle* h = NewHandle(false);
  int32_t v = 1;
  for (int32_t key : {0x201, 0x300}) {
    LogCapture cap;
    EXPECT_EQ(kazLumaveilSetParam(nullptr, key, &v), 3);
    EXPECT_EQ(kazLumaveilSetParam(h, key, nullptr), 3);
    auto lines = Lines(cap);
    ASSERT_EQ(lines.size(), 2u);
    char expect[128];
    snprintf(expect, sizeof expect, "invalid parameter: handle %p value %p",
             static_cast<void*>(nullptr), static_cast<void*>(&v));
    EXPECT_EQ(lines[0].second, expect);
    snprintf(expect, sizeof expect, "invalid parameter: handle %p value %p",
             static_cast<void*>(h), static_cast<void*>(nullptr));
    EXPECT_EQ(lines[1].second, expect);
  }
}

TEST_F(HandleTest, UninitReleasesOnlyWhatWasStartedAndClearsTheHostPointer) {
  // Never started: neither release function runs.
  for (bool front : {true, false}) {
    LumaveilHandle* h = nullptr;
    ASSERT_EQ(kazLumaveilInit(&h, front), 0);
    kazLumaveilUninit(&h);
    EXPECT_EQ(h, nullptr);
  }
  EXPECT_EQ(kazSegFrontRecord().releaseCalls, 0);
  EXPECT_EQ(kazSegBackRecord().uninitCalls, 0);

  // Started: the camera's own release, once.
  for (bool front : {true, false}) {
    LumaveilHandle* h = nullptr;
    ASSERT_EQ(kazLumaveilInit(&h, front), 0);
    int32_t w = 0, hh = 0;
    ASSERT_EQ(kazLumaveilGetDepthSize(h, &w, &hh), 0);
    gLumaveilLogLevel = 4;
    LogCapture cap;
    kazLumaveilUninit(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(kaztest::HasLineStarting(cap, "[KELO_PERFORMENCE capture] seg uninit cost time = "));
    gLumaveilLogLevel = 1;
  }
  EXPECT_EQ(kazSegFrontRecord().releaseCalls, 1);
  EXPECT_EQ(kazSegBackRecord().uninitCalls, 1);
  EXPECT_EQ(kazSegFrontRecord().liveHandles, 0);
  EXPECT_EQ(kazSegBackRecord().liveHandles, 0);

  // Nothing to release.
  kazLumaveilUninit(nullptr);
  LumaveilHandle* none = nullptr;
  kazLumaveilUninit(&none);
}

TEST_F(HandleTest, VersionLinesAndRecord) {
  LogCapture cap;
  testing::internal::CaptureStdout();
  const KAZ_VERSION v = kazLumaveilVersion();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 7);
  EXPECT_EQ(v.revision, 2301);
  EXPECT_EQ(v.reserved, 0);
  EXPECT_STREQ(v.version, "Lumaveil: V2.7.2301");
  EXPECT_STREQ(v.buildDate, "Lumaveil: Compiled on Jul  5 2021 at 10:58:34");
  const std::vector<std::pair<int, std::string>> expect = {
      {6, std::string("KELOBokehVersion Refocus Front: ") + KAZ_FRONTCAM_ImageRefocus_GetVerSion()},
      {6, std::string("KELOBokehVersion Refocus Back: ") + KAZ_BackCamera_ImageRefocus_GetVersion()},
      {6, std::string("KELOBokehVersion rpsegment: ") + librpVersion()},
      {6, std::string("KELOBokehVersion p2segment: ") + p2_version().version + "; " +
              p2_version().buildDate},
      {6, "KELOBokehVersion Lumaveil: V2.7.2301; Lumaveil: Compiled on Jul  5 2021 at 10:58:34"},
  };
  EXPECT_EQ(Lines(cap), expect);
  // Standard output gets the same texts, with no newline added.
  std::string joined;
  for (const auto& l : expect) joined += l.second;
  EXPECT_EQ(out, joined);
}

TEST_F(HandleTest, LevelZeroSilencesTheVersionLinesButNotTheRecord) {
  EXPECT_EQ(kazLumaveilSetLogLevel(nullptr, 0), 0);
  EXPECT_EQ(portraitLight_capture_GetLogLevel(), 0);
  LogCapture cap;
  const KAZ_VERSION v = kazLumaveilVersion();
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 7);
  EXPECT_EQ(v.revision, 2301);
  int32_t bad = 9;
  LumaveilHandle* h = NewHandle(false);
  gLumaveilLogLevel = 0;
  EXPECT_EQ(kazLumaveilSetParam(h, 0x201, &bad), 3);
  EXPECT_TRUE(Lines(cap).empty());
  EXPECT_EQ(kazLumaveilSetLogLevel(h, 4), 0);
  EXPECT_EQ(portraitLight_capture_GetLogLevel(), 4);
}

TEST_F(HandleTest, PropertyReadWithDefault) {
  char v[KAZ_PROP_VALUE_MAX];
  EXPECT_EQ(GetPropertyOr("camera.kelo.dump.portraitlight", v, "0"), 1);
  EXPECT_STREQ(v, "0");
  EXPECT_EQ(GetPropertyOr("camera.kelo.dump.portraitlight", v, nullptr), 0);
  const std::string longDefault(120, 'd');
  EXPECT_EQ(GetPropertyOr("camera.kelo.dump.portraitlight.path", v, longDefault.c_str()), 91);
  EXPECT_EQ(std::string(v), longDefault.substr(0, 91));
  kazPropertySet("camera.kelo.dump.portraitlight.path", "/sdcard");
  EXPECT_EQ(GetPropertyOr("camera.kelo.dump.portraitlight.path", v, "/data/vendor/camera"), 7);
  EXPECT_STREQ(v, "/sdcard");
}

TEST_F(HandleTest, UnreachedEntriesAnswerNotSupported) {
  LogCapture cap;
  EXPECT_EQ(LumaveilNotSupportA(), 2);
  EXPECT_EQ(LumaveilNotSupportB(), 2);
  auto lines = Lines(cap);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(6, std::string("Not support!")));
}

}  // namespace
