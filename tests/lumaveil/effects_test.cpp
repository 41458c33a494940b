// effects_test.cpp: the four image effect calls: refusals in their order, the clamps, the face
// copy, the hand-over to each camera's engine and the lines they write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/lumaveil_fixture.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::HasLine;
using kaztest::HasLineStarting;
using kaztest::Lines;
using kaztest::LogCapture;
using kaztest::PlaneImage;

// Lets a test run the same case through all four effect calls by index. Call() hides their
// different argument orders, and EngineCalls() tells whether a case got past the interface to the
// front engine.
class EffectsTest : public kaztest::LumaveilTest {
 protected:
  // Runs the call named by which (0 Process, 1 Feather, 2 SingleColor, 3 Segmentation).
  int32_t Call(int which, LumaveilHandle* h, KAZ_IMAGE* in, KAZ_IMAGE* mask, KAZ_IMAGE* out,
               FaceList* faces, int32_t radiusOrStrength = 50) {
    // One number serves as the blur radius of Process and the strength of ProcessFeather; the
    // other two calls take neither, so it has no effect on them.
    KAZ_BOKEH_PARAM param = {0, radiusOrStrength, nullptr};
    switch (which) {
      case 0: return kazLumaveilProcess(h, in, mask, out, &param, faces);
      case 1: return kazLumaveilProcessFeather(h, in, mask, 0, out, radiusOrStrength, 0, faces);
      case 2: return kazImageSingleColorBackground(h, in, mask, 0, out, faces);
      default: return kazLumaveilSegmentation(h, in, mask, 0, faces, out);
    }
  }

  // Adds up the front engine's counters since the last kazFrontcamReset(). Calls on a back camera
  // handle are not counted, so a zero says something only for a front handle.
  int EngineCalls() const {
    int n = 0;
    for (int c : kazFrontcamRecord().calls) n += c;
    return n;
  }
};

// Indexed by the same number as Call(), so the order here must follow its switch.
constexpr const char* kCallNames[] = {"Process", "ProcessFeather", "SingleColorBackground",
                                      "Segmentation"};

TEST_F(EffectsTest, MissingPointersAreRefusedBeforeAnyEngineCall) {
  LumaveilHandle* h = NewHandle(true);
  PlaneImage in(18, 16, 8), mask(9, 8, 8), out(18, 16, 8);
  for (int which = 0; which < 4; ++which) {
    // Values 0 to 3 drop the handle, the photo, the mask and the output in turn, which makes 16
    // refusals over the four calls.
    for (int missing = 0; missing < 4; ++missing) {
      LogCapture cap;
      EXPECT_EQ(Call(which, missing == 0 ? nullptr : h, missing == 1 ? nullptr : in.img(),
                     missing == 2 ? nullptr : mask.img(), missing == 3 ? nullptr : out.img(),
                     nullptr),
                3)
          << kCallNames[which] << " missing " << missing;
      // The count is asserted first because the next line indexes the list, and a refusal must
      // write exactly one line.
      ASSERT_EQ(Lines(cap).size(), 1u);
      EXPECT_EQ(Lines(cap)[0], std::make_pair(6, std::string("invalid parameter!")));
    }
  }
  LogCapture cap;
  // The blur parameters exist only in Process, and Call() passes a valid set each time, so their
  // absence needs a direct call.
  EXPECT_EQ(kazLumaveilProcess(h, in.img(), mask.img(), out.img(), nullptr, nullptr), 3);
  EXPECT_TRUE(HasLine(cap, "invalid parameter!"));
  // The counters are not reset in this test, so the zero covers every refusal above.
  EXPECT_EQ(EngineCalls(), 0);
}

TEST_F(EffectsTest, SizeAndFormatTestsInOrder) {
  LumaveilHandle* h = NewHandle(true);
  // Rows cover one reason each, except the second: there the photo and mask formats would earn a 4
  // as well, and the 3 with the size line shows that sizes are tested first.
  const struct {
    int32_t inFormat, inW, inH, outFormat, outW, outH, maskFormat;
    int32_t status;     // of the three checked calls; -1: the engine decides
    const char* line;   // refusal line or null
  } cases[] = {
      {18, 64, 32, 18, 32, 64, 9, 3, "invalid parameter! imageIn size: 64,32, imageOut size: 32, 64"},
      // Sizes come before formats.
      {9, 64, 32, 18, 64, 16, 8, 3, "invalid parameter! imageIn size: 64,32, imageOut size: 64, 16"},
      {9, 16, 8, 18, 16, 8, 9, 4, nullptr},
      {18, 16, 8, 20, 16, 8, 9, 4, nullptr},
      {18, 16, 8, 18, 16, 8, 8, 4, nullptr},
      {1, 16, 8, 7, 16, 8, 9, 4, nullptr},
      // Each image is tested by itself: NV12 into NV21 passes to the engine.
      {17, 16, 8, 18, 16, 8, 9, -1, nullptr},
      {7, 16, 8, 18, 16, 8, 9, -1, nullptr},
      {7, 16, 8, 7, 16, 8, 9, -1, nullptr},
  };
  for (const auto& c : cases) {
    PlaneImage in(c.inFormat, c.inW, c.inH), out(c.outFormat, c.outW, c.outH),
        mask(c.maskFormat, 8, 8);
    // Stops before index 3: Segmentation makes none of these checks and has its own test below.
    for (int which = 0; which < 3; ++which) {
      // Without the reset, an engine call from an earlier row would be counted in the later ones.
      kazFrontcamReset();
      LogCapture cap;
      const int32_t st = Call(which, h, in.img(), mask.img(), out.img(), nullptr);
      SCOPED_TRACE(std::string(kCallNames[which]) + " in " + std::to_string(c.inFormat) +
                   " out " + std::to_string(c.outFormat) + " mask " +
                   std::to_string(c.maskFormat));
      if (c.status >= 0) {
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(EngineCalls(), 0);
        if (c.line) {
          ASSERT_EQ(Lines(cap).size(), 1u);
          EXPECT_EQ(Lines(cap)[0], std::make_pair(6, std::string(c.line)));
        } else {
          // A format refusal, status 4, is silent, unlike a size refusal.
          EXPECT_TRUE(Lines(cap).empty());
        }
      } else {
        EXPECT_EQ(EngineCalls(), 1);
        // Addresses are compared, not contents: the engine must get the caller's own image
        // records.
        EXPECT_EQ(kazFrontcamRecord().in, in.img());
        EXPECT_EQ(kazFrontcamRecord().out, out.img());
        EXPECT_EQ(kazFrontcamRecord().mask, mask.img());
      }
    }
  }
}

TEST_F(EffectsTest, SegmentationLeavesFormatsAndSizesToTheEngine) {
  for (bool front : {true, false}) {
    LumaveilHandle* h = NewHandle(front);
    // The three sizes all differ and the photo has an odd height, so the size test of the other
    // calls would have refused this set with 3.
    PlaneImage in(1, 30, 7), mask(9, 5, 5), out(9, 12, 12);
    gLumaveilLogLevel = 4;
    LogCapture cap;
    const int32_t st = Call(3, h, in.img(), mask.img(), out.img(), nullptr);
    EXPECT_NE(st, 0) << "a BGR photo is refused by the engine, not the interface";
    char line[160];
    // The expected line carries a fixed number and a function name for each camera, 1037 or 1042,
    // and is compared in full. A changed number in the library's message has to be changed here
    // too.
    snprintf(line, sizeof line, "././../../src/kaz_luma_veil(%d): %s ret = %d",
             front ? 1037 : 1042,
             front ? "KAZ_FRONTCAM_ProcessDepth" : "KAZ_BackCamera_ProcessDepth", st);
    EXPECT_TRUE(HasLine(cap, line)) << line;
    // Only the start is compared because the elapsed time varies. The line is due even though the
    // engine failed.
    EXPECT_TRUE(HasLineStarting(cap, std::string("[KELO_PERFORMENCE capture] (isFront:") +
                                         (front ? "1" : "0") +
                                         ") ProcessDepth process cost time: "));
    gLumaveilLogLevel = 1;
  }
  // Two calls ran, one per camera, and the front engine saw just its own.
  EXPECT_EQ(kazFrontcamRecord().calls[kFrontcamProcessDepth], 1);
}

TEST_F(EffectsTest, FaceListsAreCopiedCappedAndChecked) {
  std::vector<KAZ_RECT> rects;
  std::vector<int32_t> rolls;
  for (int i = 0; i < 8; ++i) {
    // Each field gets a different value, so a face taken from the wrong index or a swapped field
    // shows up in the comparison.
    rects.push_back({i, 10 + i, 20 + i, 30 + i});
    rolls.push_back(90 * i);
  }
  // The arrays matter only for a positive count: -1 with both arrays null passes as no faces,
  // while 2 without rectangles gives 3. Eight faces are cut to six.
  const struct {
    const char* what;
    bool list;
    int32_t count;
    bool rectsNull, rollsNull;
    int32_t status;  // 0: reaches the engine
    int32_t passed;  // face count the engine sees
  } cases[] = {
      {"no list", false, 0, false, false, 0, 0},
      {"count 0", true, 0, false, false, 0, 0},
      {"negative count", true, -3, false, false, 0, 0},
      {"negative count, no arrays", true, -1, true, true, 0, 0},
      {"three faces", true, 3, false, false, 0, 3},
      {"eight faces", true, 8, false, false, 0, 6},
      {"rectangles missing", true, 2, true, false, 3, 0},
      {"rolls missing", true, 1, false, true, 3, 0},
  };
  LumaveilHandle* h = NewHandle(true);
  PlaneImage in(18, 16, 8), mask(9, 8, 8), out(18, 16, 8);
  for (const auto& c : cases) {
    FaceList fl = {c.rectsNull ? nullptr : rects.data(), c.count,
                   c.rollsNull ? nullptr : rolls.data()};
    for (int which = 0; which < 4; ++which) {
      SCOPED_TRACE(std::string(c.what) + ", " + kCallNames[which]);
      // Clears the recorded faces along with the counters, so that the checks below see this call
      // alone.
      kazFrontcamReset();
      LogCapture cap;
      const int32_t st = Call(which, h, in.img(), mask.img(), out.img(), c.list ? &fl : nullptr);
      if (c.status != 0) {
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(EngineCalls(), 0);
        EXPECT_TRUE(HasLine(cap, "invalid parameter!"));
        // A refused call never reached the engine, so there is no record to look at.
        continue;
      }
      if (which != 3) {
        EXPECT_EQ(st, 0);  // the mask refinement wants a grey output
      }
      EXPECT_EQ(EngineCalls(), 1);
      if (which != 0) continue;  // the front engine takes faces only with the blur
      const FrontcamRecord& r = kazFrontcamRecord();
      EXPECT_EQ(r.faceCount, c.passed);
      // Asserted because the loop below indexes the recorded arrays up to this count.
      ASSERT_EQ(r.rects.size(), static_cast<size_t>(c.passed));
      for (int i = 0; i < c.passed; ++i) {
        // Comparing by index shows that the first six of eight faces are kept, in their order.
        EXPECT_EQ(r.rolls[i], rolls[i]);
        EXPECT_EQ(r.rects[i].left, rects[i].left);
        EXPECT_EQ(r.rects[i].bottom, rects[i].bottom);
      }
      // Copies, never the host's arrays.
      EXPECT_NE(r.rollsPtr, rolls.data());
      EXPECT_NE(r.rectsPtr, rects.data());
    }
  }
}

TEST_F(EffectsTest, FrontProcessClampsTheRadiusAndLogsTheRawOne) {
  LumaveilHandle* h = NewHandle(true);
  PlaneImage in(18, 16, 8), mask(9, 8, 8), out(18, 16, 8);
  std::vector<KAZ_RECT> rects(8, KAZ_RECT{1, 2, 3, 4});
  std::vector<int32_t> rolls = {0, 90, 180, 270, 10, 20, 30, 40};
  FaceList fl = {rects.data(), 8, rolls.data()};
  // The radius is held to 0..100: -20 becomes 0, 250 becomes 100, and 37 goes through as it is.
  for (auto [raw, clamped] : {std::pair{-20, 0}, std::pair{250, 100}, std::pair{37, 37}}) {
    gLumaveilLogLevel = 4;
    LogCapture cap;
    // The last field is just some address that is not null. The engine must still see a null text,
    // which shows that the field is not handed on.
    KAZ_BOKEH_PARAM param = {90, raw, reinterpret_cast<void*>(&rects)};
    ASSERT_EQ(kazLumaveilProcess(h, in.img(), mask.img(), out.img(), &param, &fl), 0);
    const FrontcamRecord& r = kazFrontcamRecord();
    EXPECT_EQ(r.radius, clamped);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.text, nullptr);
    char line[160];
    // The log shows the host's value, so for 250 the line says 250 while the engine gets 100. The
    // 90 is the first field of param.
    snprintf(line, sizeof line,
             "imageIn:stride=16, width=16, height=8, orientation=90, bokehRadius=%d", raw);
    EXPECT_TRUE(HasLine(cap, line));
    snprintf(line, sizeof line, "depth:%p, width=8, height=8", static_cast<void*>(mask.img()));
    EXPECT_TRUE(HasLine(cap, line));
    EXPECT_TRUE(HasLine(cap, std::string("Refocus Version Front: ") +
                                 KAZ_FRONTCAM_ImageRefocus_GetVerSion()));
    EXPECT_TRUE(HasLineStarting(cap, "Refocus Version Back: KAZ_BackCamera_ImageRefocus Version "));
    int faceLines = 0;
    for (const auto& l : Lines(cap))
      if (l.second.rfind("bokeh face ", 0) == 0) ++faceLines;
    // Eight faces go in and six are logged, so the cap comes before the logging.
    EXPECT_EQ(faceLines, 6);
    // Index 5 is the last face kept, and 20 is the sixth entry of rolls.
    EXPECT_TRUE(HasLine(cap, "bokeh face 5, ori = 20, left = 1, top = 2, right = 3, bottom = 4"));
    // The effectFirst line belongs to the back camera's path, as the next test shows.
    EXPECT_FALSE(HasLineStarting(cap, "ImageRefocus effectFirst"));
    EXPECT_TRUE(HasLineStarting(cap, "[KELO_PERFORMENCE capture] (isFront:1) Refocus cost time: "));
    // Refusals and engine failures carry a 6, so this also shows that none was logged.
    for (const auto& l : Lines(cap)) EXPECT_EQ(l.first, 3) << l.second;
  }
  // At level 1 the blur writes nothing when it succeeds.
  gLumaveilLogLevel = 1;
  // A new capture, since those of the loop ended with each pass and their lines must not count
  // here.
  LogCapture cap;
  KAZ_BOKEH_PARAM param = {0, 50, nullptr};
  ASSERT_EQ(kazLumaveilProcess(h, in.img(), mask.img(), out.img(), &param, &fl), 0);
  EXPECT_TRUE(Lines(cap).empty());
}

TEST_F(EffectsTest, BackProcessHandsOverCaptureEffectFirstAndReportsTheEngineStatus) {
  LumaveilHandle* h = NewHandle(false);
  PlaneImage in(18, 32, 16), mask(9, 8, 8), out(18, 32, 16, 0, 0xAB);
  in.Randomize(kaztest::Seed());
  KAZ_RECT rect = {4, 4, 20, 12};
  int32_t roll = 0;
  FaceList fl = {&rect, 1, &roll};
  gLumaveilLogLevel = 4;
  {
    // A radius within -4..4 makes the back engine copy the photo.
    LogCapture cap;
    // Radius 3 falls in the copy range, which lets the output be compared with the photo byte for
    // byte.
    KAZ_BOKEH_PARAM param = {0, 3, nullptr};
    EXPECT_EQ(kazLumaveilProcess(h, in.img(), mask.img(), out.img(), &param, &fl), 0);
    // Nothing has set the option on this handle yet, so 1 is what a new handle starts with.
    EXPECT_TRUE(HasLine(cap, "ImageRefocus effectFirst = 1"));
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < in.rows(p); ++y) ASSERT_TRUE(in.RowEquals(p, y, out)) << p << " " << y;
    EXPECT_TRUE(HasLineStarting(cap, "[KELO_PERFORMENCE capture] (isFront:0) Refocus cost time: "));
  }
  int32_t off = 0;
  // Parameter 0x203 turns the option off; the log line of the next block changes from 1 to 0 with
  // it.
  ASSERT_EQ(kazLumaveilSetParam(h, 0x203, &off), 0);
  {
    // NV12 into NV21 passes the interface; the engine's copy refuses it.
    PlaneImage nv12(17, 32, 16);
    LogCapture cap;
    KAZ_BOKEH_PARAM param = {0, 3, nullptr};
    // The radius stays at 3 on purpose, since it is the copy that turns down two different
    // formats.
    const int32_t st = kazLumaveilProcess(h, nv12.img(), mask.img(), out.img(), &param, &fl);
    EXPECT_NE(st, 0);
    EXPECT_TRUE(HasLine(cap, "ImageRefocus effectFirst = 0"));
    // The exact status is left open, but the logged number must be the one the caller got.
    EXPECT_TRUE(HasLine(cap, "ImageRefocus process ret = " + std::to_string(st)));
  }
  EXPECT_EQ(kazFrontcamRecord().calls[kFrontcamRefocus], 0);
}

TEST_F(EffectsTest, FeatherClampsStrengthAndWritesOnlyItsFailureLine) {
  LumaveilHandle* h = NewHandle(true);
  PlaneImage in(7, 8, 8), mask(9, 8, 8), out(7, 8, 8);
  // Strength has the same 0..100 range as the blur radius: 150 becomes 100, -3 becomes 0.
  for (auto [raw, clamped] : {std::pair{150, 100}, std::pair{-3, 0}, std::pair{64, 64}}) {
    gLumaveilLogLevel = 4;
    LogCapture cap;
    EXPECT_EQ(kazLumaveilProcessFeather(h, in.img(), mask.img(), 7, out.img(), raw, 3, nullptr), 0);
    EXPECT_EQ(kazFrontcamRecord().strength, clamped);
    EXPECT_TRUE(Lines(cap).empty()) << "no debug, timing or dump lines";
  }
  gLumaveilLogLevel = 1;
  // Makes the front engine return 5. The log level is back at 1 by now, so the failure line is
  // shown not to depend on the debug level.
  kazFrontcamSetStatus(kFrontcamFeather, 5);
  LogCapture cap;
  EXPECT_EQ(kazLumaveilProcessFeather(h, in.img(), mask.img(), 0, out.img(), 50, 0, nullptr), 5);
  ASSERT_EQ(Lines(cap).size(), 1u);
  EXPECT_EQ(Lines(cap)[0], std::make_pair(6, std::string("GetFeatherEffect process ret = 5")));
}

TEST_F(EffectsTest, SingleColorTimesTheEngineAndReportsItsFailure) {
  LumaveilHandle* h = NewHandle(true);
  PlaneImage in(17, 8, 8), mask(9, 8, 8), out(17, 8, 8);
  gLumaveilLogLevel = 4;
  kazFrontcamSetStatus(kFrontcamSingleColor, 9);
  LogCapture cap;
  EXPECT_EQ(kazImageSingleColorBackground(h, in.img(), mask.img(), 0, out.img(), nullptr), 9);
  // The order matters: the failure line comes first and the timing line follows, so the time is
  // logged for a failed call too.
  auto lines = Lines(cap);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(6, std::string("SingleColorBackground process ret = 9")));
  EXPECT_EQ(lines[1].first, 3);
  // rfind with position 0 looks only at the start of the text, which leaves the measured time out
  // of the comparison.
  EXPECT_EQ(lines[1].second.rfind("[KELO_PERFORMENCE capture] (isFront:1) SingleColor process time: ", 0), 0u);
}

}  // namespace
