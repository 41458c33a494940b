// entry_test.cpp: the back-camera refocus entry: its plain-copy road for NV21, NV12, YV12 and RGBA
// with host strides, its refusals in order, core binding around the call, the options it fills and
// the version text; and CopyImage on its own.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "refocus/kaz_refocus.h"
#include "refocus/refocus_internal.h"
#include "tests/base/soc_emulation.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::PlaneImage;

// True when every pixel row of every plane of a equals b's.
bool SamePixels(const PlaneImage& a, const PlaneImage& b) {
  for (int p = 0; p < a.planes(); ++p)
    for (int y = 0; y < a.rows(p); ++y)
      if (!a.RowEquals(p, y, b)) return false;
  return true;
}

bool Untouched(const PlaneImage& img, uint8_t fill) {
  for (int p = 0; p < img.planes(); ++p)
    for (int y = 0; y < img.rows(p); ++y)
      if (!img.RowAll(p, y, fill)) return false;
  return true;
}

struct CopyCase {
  int32_t format;
  int32_t inPad, outPad;  // bytes beyond the pixels in each row of in and of out
  int32_t radius;
  int32_t faceCount;
  std::vector<int32_t> rolls;
};

std::string Describe(const CopyCase& c) {
  return "format " + std::to_string(c.format) + ", pads " + std::to_string(c.inPad) + "/" +
         std::to_string(c.outPad) + ", radius " + std::to_string(c.radius) + ", faces " +
         std::to_string(c.faceCount);
}

// The copy road: a radius of -4..4, or no face left after normalisation, copies the pixels of in
// into out exactly, for every photo format, whatever the two images' strides.
TEST(KAZ_BackCamera_ImageRefocus, CopyRoadIsByteIdentical) {
  const std::vector<CopyCase> cases = {
      {KAZ_FMT_NV21, 0, 0, 4, 2, {0, 90}},
      {KAZ_FMT_NV21, 16, 16, -4, 1, {0}},
      {KAZ_FMT_NV21, 8, 40, 0, 0, {}},
      {KAZ_FMT_NV21, 24, 0, 100, 2, {360, -1}},  // both faces dropped
      {KAZ_FMT_NV12, 32, 32, 3, 1, {180}},
      {KAZ_FMT_NV12, 0, 12, 50, 1, {400}},
      {KAZ_FMT_YV12, 10, 30, 2, 1, {270}},
      {KAZ_FMT_RGBA, 0, 0, 0, 0, {}},
      {KAZ_FMT_RGBA, 12, 12, 4, 2, {10, 20}},  // equal wide strides: one block
      {KAZ_FMT_RGBA, 4, 20, 1, 1, {0}},        // different strides: row by row
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    const int32_t w = 38, h = 22;
    PlaneImage in(c.format, w, h, c.inPad), out(c.format, w, h, c.outPad, 0xA5);
    PlaneImage depth(KAZ_FMT_GRAY, 16, 16);
    in.Randomize(kaztest::Seed());
    std::vector<KAZ_RECT> rects(c.faceCount, KAZ_RECT{4, 4, 20, 20});
    EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out.img(), in.img(), depth.img(), c.radius, 1, 0,
                                          c.faceCount, c.rolls.data(), rects.data(), false,
                                          nullptr, true),
              0);
    EXPECT_TRUE(SamePixels(in, out));
  }
}

// Refusals in their order, each leaving the output as it was.
TEST(KAZ_BackCamera_ImageRefocus, Refusals) {
  PlaneImage in(KAZ_FMT_NV21, 32, 16), out(KAZ_FMT_NV21, 32, 16, 0, 7);
  PlaneImage out12(KAZ_FMT_NV12, 32, 16, 0, 7), small(KAZ_FMT_NV21, 16, 16, 0, 7);
  PlaneImage grayIn(KAZ_FMT_GRAY, 32, 16), grayOut(KAZ_FMT_GRAY, 32, 16, 0, 7);
  PlaneImage depth(KAZ_FMT_GRAY, 16, 16);
  in.Randomize(1);
  int32_t rolls[2] = {0, 0};
  KAZ_RECT rects[2] = {{0, 0, 8, 8}, {8, 0, 16, 8}};

  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(nullptr, in.img(), depth.img(), 0, 1, 0, 0, nullptr,
                                        nullptr, false, nullptr, true), 3);
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out.img(), nullptr, depth.img(), 0, 1, 0, 0, nullptr,
                                        nullptr, false, nullptr, true), 3);
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out.img(), in.img(), nullptr, 0, 1, 0, 0, nullptr,
                                        nullptr, false, nullptr, true), 3);
  // Neither image of a photo format.
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(grayOut.img(), grayIn.img(), depth.img(), 0, 1, 0, 0,
                                        nullptr, nullptr, false, nullptr, true), 4);
  // Faces announced without their arrays.
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out.img(), in.img(), depth.img(), 0, 1, 0, 2, nullptr,
                                        rects, false, nullptr, true), 3);
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out.img(), in.img(), depth.img(), 0, 1, 0, 2, rolls,
                                        nullptr, false, nullptr, true), 3);
  // The copy road between records of different format or size.
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out12.img(), in.img(), depth.img(), 0, 1, 0, 0, nullptr,
                                        nullptr, false, nullptr, true), 3);
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(small.img(), in.img(), depth.img(), 0, 1, 0, 0, nullptr,
                                        nullptr, false, nullptr, true), 3);
  // One photo format among the two passes the first check; the copy then finds two formats.
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(grayOut.img(), in.img(), depth.img(), 0, 1, 0, 0, nullptr,
                                        nullptr, false, nullptr, true), 3);
  EXPECT_TRUE(Untouched(out, 7));
  EXPECT_TRUE(Untouched(out12, 7));
  EXPECT_TRUE(Untouched(small, 7));
  EXPECT_TRUE(Untouched(grayOut, 7));
}

// The blur road: a radius of 5 or more with a face left. NV12 into NV21 would swap the chroma, so
// that pair is refused before any work; the output stays untouched on that road whatever it
// answers here.
TEST(KAZ_BackCamera_ImageRefocus, BlurRoadKeepsOutputOnRefusal) {
  PlaneImage in(KAZ_FMT_NV21, 64, 32), out12(KAZ_FMT_NV12, 64, 32, 0, 9);
  PlaneImage out21(KAZ_FMT_NV21, 64, 32, 0, 9), depth(KAZ_FMT_GRAY, 16, 16);
  in.Randomize(2);
  int32_t rolls[1] = {0};
  KAZ_RECT rects[1] = {{10, 4, 30, 24}};
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out12.img(), in.img(), depth.img(), 5, 1, 0, 1, rolls,
                                        rects, false, nullptr, true), 4);
  EXPECT_TRUE(Untouched(out12, 9));
  EXPECT_EQ(KAZ_BackCamera_ImageRefocusDirect(out12.img(), in.img(), depth.img(), 0, 1, 0, 1,
                                              rolls, rects, nullptr, true), 4);
  EXPECT_TRUE(Untouched(out12, 9));
  // The variant entry blurs with its own threshold; the default of the main entry stays.
  EXPECT_EQ(gMaskThresholdDefault, 80);
  const int32_t st = KAZ_BackCamera_ImageRefocus(out21.img(), in.img(), depth.img(), 5, 1, 0, 1,
                                                 rolls, rects, false, nullptr, true);
  if (st != 0) {
    EXPECT_TRUE(Untouched(out21, 9));
  }
}

// The caller's face arrays are only read: the entry normalises private copies.
TEST(KAZ_BackCamera_ImageRefocus, LeavesCallerFacesAlone) {
  PlaneImage in(KAZ_FMT_NV21, 32, 16), out(KAZ_FMT_NV21, 32, 16), depth(KAZ_FMT_GRAY, 16, 16);
  int32_t rolls[3] = {44, 360, 200};
  KAZ_RECT rects[3] = {{-10, -10, 5, 5}, {0, 0, 4, 4}, {20, 2, 100, 100}};
  const std::vector<int32_t> rollsBefore(rolls, rolls + 3);
  KAZ_RECT rectsBefore[3];
  memcpy(rectsBefore, rects, sizeof rects);
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out.img(), in.img(), depth.img(), 0, 1, 0, 3, rolls, rects,
                                        false, nullptr, true), 0);
  EXPECT_EQ(std::vector<int32_t>(rolls, rolls + 3), rollsBefore);
  EXPECT_EQ(memcmp(rects, rectsBefore, sizeof rects), 0);
}

// The calling thread asks for the big cores first and for all configured CPUs last, on the copy
// road too; refused requests (as in a container) change no result, and an early refusal binds
// nothing.
TEST(KAZ_BackCamera_ImageRefocus, BindsBigCoresThenAllCpus) {
  kaztest::PhoneEmulation phone(8, kaztest::kBigCores4To7, "");
  PlaneImage in(KAZ_FMT_NV21, 32, 16), out(KAZ_FMT_NV21, 32, 16), depth(KAZ_FMT_GRAY, 16, 16);
  in.Randomize(3);
  for (int result : {0, -1}) {
    SCOPED_TRACE("affinity call answers " + std::to_string(result));
    kaztest::AffinityRecorder rec(result);
    EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out.img(), in.img(), depth.img(), 0, 1, 0, 0, nullptr,
                                          nullptr, false, nullptr, true), 0);
    EXPECT_TRUE(SamePixels(in, out));
    const auto req = rec.requests();
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req.front().Cpus(), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(req.back().Cpus(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    rec.clear();
    EXPECT_EQ(KAZ_BackCamera_ImageRefocus(out.img(), nullptr, depth.img(), 0, 1, 0, 0, nullptr,
                                          nullptr, false, nullptr, true), 3);
    EXPECT_TRUE(rec.requests().empty());
  }
}

// The build's date and time as the compiler spells them: "Mmm dd yyyy" and "hh:mm:ss".
bool LooksLikeBuildStamp(const std::string& s) {
  const std::string shape = "Aaa 00 0000 00:00:00";
  if (s.size() != shape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i], k = shape[i];
    const bool ok = k == 'A'   ? (c >= 'A' && c <= 'Z')
                    : k == 'a' ? (c >= 'a' && c <= 'z')
                    : k == '0' ? ((c >= '0' && c <= '9') || (i == 4 && c == ' '))
                               : c == k;
    if (!ok) return false;
  }
  return true;
}

TEST(KAZ_BackCamera_ImageRefocus_GetVersion, Text) {
  const std::string v = KAZ_BackCamera_ImageRefocus_GetVersion();
  const std::string head = "KAZ_BackCamera_ImageRefocus Version V1.2.54 Compiled at ";
  ASSERT_EQ(v.compare(0, head.size(), head), 0) << v;
  EXPECT_TRUE(LooksLikeBuildStamp(v.substr(head.size()))) << v;
  EXPECT_EQ(v.size(), 76u);
  EXPECT_EQ(KAZ_BackCamera_ImageRefocus_GetVersion(), KAZ_BackCamera_ImageRefocus_GetVersion());
}

// The RGBA copy carries whole rows of four bytes per pixel and reports success.
TEST(CopyImage, RgbaRowsAreWhole) {
  PlaneImage in(KAZ_FMT_RGBA, 9, 5, 12), out(KAZ_FMT_RGBA, 9, 5, 4, 0xEE);
  in.Randomize(4);
  EXPECT_EQ(CopyImage(out.img(), in.img()), 0);
  EXPECT_TRUE(SamePixels(in, out));
}

TEST(CopyImage, Statuses) {
  PlaneImage a(KAZ_FMT_NV21, 16, 8), b(KAZ_FMT_NV21, 16, 8, 0, 3);
  PlaneImage g(KAZ_FMT_GRAY, 16, 8), g2(KAZ_FMT_GRAY, 16, 8, 0, 3);
  EXPECT_EQ(CopyImage(nullptr, a.img()), 3);
  EXPECT_EQ(CopyImage(b.img(), nullptr), 3);
  KAZ_IMAGE noPlane = *a.img();
  noPlane.data[1] = nullptr;
  EXPECT_EQ(CopyImage(b.img(), &noPlane), 3);
  KAZ_IMAGE narrow = *a.img();
  narrow.stride[0] = 15;
  EXPECT_EQ(CopyImage(b.img(), &narrow), 3);
  KAZ_IMAGE taller = *a.img();
  taller.height = 10;
  EXPECT_EQ(CopyImage(b.img(), &taller), 3);
  // An empty image is refused (3), and so is a 4:2:0 one with an odd side (4), whose chroma rows
  // no copy of height / 2 rows would cover.
  KAZ_IMAGE odd = *a.img(), oddOut = *b.img();
  odd.height = oddOut.height = 7;
  EXPECT_EQ(CopyImage(&oddOut, &odd), 4);
  odd.height = oddOut.height = 0;
  EXPECT_EQ(CopyImage(&oddOut, &odd), 3);
  // Formats outside the photo formats are refused before anything is written.
  EXPECT_EQ(CopyImage(g2.img(), g.img()), 4);
  EXPECT_TRUE(Untouched(g2, 3));
  EXPECT_TRUE(Untouched(b, 3));
}

long FileSize(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  fclose(f);
  return n;
}

// The first dump of the process empties its file, later ones append; a name that does not fit
// the 256-byte path writes nothing.
TEST(DumpGrayRaw, EmptiesOnceThenAppends) {
  char dir[] = "/tmp/kaz_refocus_dumpXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = std::string(dir) + "/plane";
  const std::string path = base + "_5x3_8Bit.gray";
  FILE* junk = fopen(path.c_str(), "wb");
  ASSERT_NE(junk, nullptr);
  fputs("junk that the first dump removes", junk);
  fclose(junk);
  Mat plane(3, 5, 0);
  DumpGrayRaw(&plane, base.c_str());
  EXPECT_EQ(FileSize(path), 15);
  DumpGrayRaw(&plane, base.c_str());
  EXPECT_EQ(FileSize(path), 30);
  const std::string longName = std::string(dir) + "/" + std::string(260, 'n');
  DumpGrayRaw(&plane, longName.c_str());
  remove(path.c_str());
  EXPECT_EQ(rmdir(dir), 0);  // nothing else was written there
}

}  // namespace
