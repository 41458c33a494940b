// mask_refine_test.cpp: the back-camera mask refinement: the uncertain-pixel rules by face count,
// the three paths by the photo's shorter side (resize only, half size with the serial refinement,
// quarter size with the pooled one), the output cropped from the padded planes rather than
// squeezed, RGBA photos, strides, statuses, and failing threads and allocations.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "platform/system.h"
#include "refocus/kaz_refocus_effects.h"
#include "refocus/mask_refine.h"
#include "src/imgproc/kaz_convert.h"
#include "src/kaz_resize_bilinear.h"
#include "tests/refocus/effects_fixtures.h"

namespace {

using fx::PlaneImage;

int32_t ProcessDepth(PlaneImage& out, PlaneImage& photo, PlaneImage& mask, int32_t faceCount = 0,
                     const int32_t* rolls = nullptr, const KAZ_RECT* rects = nullptr) {
  return KAZ_BackCamera_ProcessDepth(out.img(), photo.img(), mask.img(), 0, faceCount, rolls,
                                     rects);
}

// A photo with a dark, reddish left part and a bright, bluish right part from column edge on.
void FillTwoTone(PlaneImage& photo, int32_t edge) {
  fx::FillPlanes(photo, [&](int p, int x, int y) {
    const bool left = (p == 0 ? x : (photo.img()->format == KAZ_FMT_YV12 ? 2 * x : x)) < edge;
    if (p == 0) return (left ? 50 : 210) + ((x + y) & 3);
    if (photo.img()->format == KAZ_FMT_YV12) return p == 1 ? (left ? 180 : 90) : (left ? 100 : 170);
    return (x & 1) ? (left ? 100 : 170) : (left ? 180 : 90);
  });
}

// A subject mask: 0 left of column edge (in mask columns), 255 from there on.
void FillSplitMask(PlaneImage& mask, int32_t edge, uint8_t subject = 0) {
  fx::FillPlanes(mask, [&](int, int x, int) { return x < edge ? subject : 255; });
}

// First column of the row where the mask reaches background (above 128).
int32_t Transition(const PlaneImage& out, int y) {
  for (int x = 0; x < out.img()->width; ++x)
    if (out.row(0, y)[x] > 128) return x;
  return out.img()->width;
}

TEST(MaskUncertain, Rules) {
  PlaneImage mask(KAZ_FMT_GRAY, 20, 6, 7, 128);
  fx::FillPlanes(mask, [](int, int x, int) { return x % 4 == 0 ? 128 : x * 12; });
  PlaneImage subject(KAZ_FMT_GRAY, 20, 6, 7, 128), background(KAZ_FMT_GRAY, 20, 6, 7, 128);
  for (PlaneImage* p : {&subject, &background})
    fx::FillPlanes(*p, [&](int, int x, int y) { return mask.row(0, y)[x]; });
  MaskUncertainToSubject(subject.img());
  MaskUncertainToBackground(background.img());
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint8_t v = mask.row(0, y)[x];
      EXPECT_EQ(subject.row(0, y)[x], v == 128 ? 0 : v);
      EXPECT_EQ(background.row(0, y)[x], v == 128 ? 255 : v);
    }
  // The stride gaps hold 128 too and are left alone.
  EXPECT_TRUE(fx::GapsAre(subject, 128));
  EXPECT_TRUE(fx::GapsAre(background, 128));
  MaskUncertainToSubject(nullptr);
}

// Below 512 the mask is only resized into out; the uncertain value follows the face count that
// normalisation leaves (faces outside 0..359 degrees and empty rectangles are dropped).
TEST(KAZ_BackCamera_ProcessDepth, UncertainPixelsByFaceCount) {
  PlaneImage photo(KAZ_FMT_NV21, 496, 368);
  FillTwoTone(photo, 248);
  PlaneImage mask(KAZ_FMT_GRAY, 64, 48, 9);
  fx::FillPlanes(mask, [](int, int x, int y) { return (x + y) % 3 == 0 ? 128 : (x * 4) & 255; });
  const int32_t rolls[3] = {0, 90, 270};
  const KAZ_RECT rects[3] = {{10, 10, 100, 100}, {200, 10, 300, 100}, {300, 10, 400, 100}};
  struct Case {
    int32_t faces;
    const int32_t* rolls;
    int uncertain;  // what 128 becomes
  };
  const int32_t dropped[3] = {0, 720, -5};
  const Case cases[] = {{0, rolls, 128}, {1, rolls, 255}, {2, rolls, 0},
                        {3, rolls, 0},   {3, dropped, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE("faces " + std::to_string(c.faces));
    PlaneImage out(KAZ_FMT_GRAY, 64, 48, 5, 0x99);  // the mask's size: the resize copies
    ASSERT_EQ(ProcessDepth(out, photo, mask, c.faces, c.rolls, rects), 0);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t v = mask.row(0, y)[x];
        ASSERT_EQ(out.row(0, y)[x], v == 128 ? c.uncertain : v) << x << "," << y;
      }
    EXPECT_TRUE(fx::GapsAre(out, 0x99));
  }
}

TEST(KAZ_BackCamera_ProcessDepth, SmallPhotoResizesTheMask) {
  PlaneImage photo(KAZ_FMT_NV21, 496, 368), mask(KAZ_FMT_GRAY, 256, 256);
  FillTwoTone(photo, 248);
  fx::FillPlanes(mask, [](int, int x, int y) { return (x * 3 + y) & 255; });
  PlaneImage out(KAZ_FMT_GRAY, 200, 150), expected(KAZ_FMT_GRAY, 200, 150);
  ASSERT_EQ(kazResizeBilinear(mask.img(), expected.img(), 2), 0);
  ASSERT_EQ(ProcessDepth(out, photo, mask), 0);
  EXPECT_EQ(fx::Pixels(out), fx::Pixels(expected));
}

// Half path (shorter side 512..1023): where the mask's edge meets an edge of the photo it stays
// sharp; across a flat photo the refinement spreads it.
TEST(KAZ_BackCamera_ProcessDepth, HalfPathFollowsThePhotoEdge) {
  const int32_t w = 1008, h = 768;
  PlaneImage edged(KAZ_FMT_NV21, w, h), flat(KAZ_FMT_NV21, w, h), mask(KAZ_FMT_GRAY, 256, 256);
  FillTwoTone(edged, 500);
  FillTwoTone(flat, 2000);
  FillSplitMask(mask, 127);  // column 500 of the photo
  PlaneImage out(KAZ_FMT_GRAY, w, h), soft(KAZ_FMT_GRAY, w, h);
  ASSERT_EQ(ProcessDepth(out, edged, mask), 0);
  ASSERT_EQ(ProcessDepth(soft, flat, mask), 0);
  for (int y = 40; y < h - 40; y += 50) {
    SCOPED_TRACE("row " + std::to_string(y));
    int ramp = 0, softRamp = 0;
    for (int x = 0; x < w; ++x) {
      ramp += out.row(0, y)[x] > 10 && out.row(0, y)[x] < 245;
      softRamp += soft.row(0, y)[x] > 10 && soft.row(0, y)[x] < 245;
    }
    EXPECT_LE(ramp, 4);
    EXPECT_GE(softRamp, 10);
    EXPECT_LE(std::abs(Transition(out, y) - 500), 3);
    EXPECT_EQ(out.row(0, y)[100], 0);
    EXPECT_EQ(out.row(0, y)[w - 100], 255);
  }
  // The serial refinement of the half path always compresses low values: both entries agree.
  PlaneImage kept(KAZ_FMT_GRAY, w, h);
  ASSERT_EQ(KAZ_BackCamera_ProcessDepthNoCompress(kept.img(), edged.img(), mask.img(), 0, 0,
                                                  nullptr, nullptr), 0);
  EXPECT_EQ(fx::Pixels(kept), fx::Pixels(out));
}

// Quarter path (shorter side 1024 and more): the pooled refinement on quarter-size planes keeps
// the edge; only the entry for the single-colour effect keeps low values (60) as they are.
TEST(KAZ_BackCamera_ProcessDepth, QuarterPathAndLowValues) {
  const int32_t w = 1024, h = 1024;
  PlaneImage photo(KAZ_FMT_NV21, w, h), mask(KAZ_FMT_GRAY, 256, 256);
  FillTwoTone(photo, 512);
  FillSplitMask(mask, 128, 60);
  PlaneImage out(KAZ_FMT_GRAY, 512, 512), kept(KAZ_FMT_GRAY, 512, 512);
  ASSERT_EQ(ProcessDepth(out, photo, mask), 0);
  ASSERT_EQ(KAZ_BackCamera_ProcessDepthNoCompress(kept.img(), photo.img(), mask.img(), 0, 0,
                                                  nullptr, nullptr), 0);
  for (int y = 20; y < 492; y += 40) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_LE(std::abs(Transition(out, y) - 256), 3);
    EXPECT_EQ(out.row(0, y)[60], 12);
    EXPECT_EQ(kept.row(0, y)[60], 60);
    EXPECT_EQ(out.row(0, y)[450], 255);
    EXPECT_EQ(kept.row(0, y)[450], 255);
  }
}

// A photo whose sides are not multiples of 16 is padded for the work; out receives the part of
// the refined plane that covers the photo (cropped, not squeezed with the padding), also when it
// has another size.
TEST(KAZ_BackCamera_ProcessDepth, PaddingIsCroppedNotSqueezed) {
  PlaneImage photo(KAZ_FMT_NV21, 1000, 752, 4), padded(KAZ_FMT_NV21, 1008, 752);
  FillTwoTone(photo, 700);
  fx::FillPlanes(padded, [&](int p, int x, int y) {
    if (x < 1000) return int(photo.row(p, y)[x]);
    return int(photo.row(p, y)[p == 0 ? 999 : 998 + (x & 1)]);
  });
  PlaneImage mask(KAZ_FMT_GRAY, 256, 256);
  fx::FillPlanes(mask, [](int, int x, int y) { return x < 160 + y / 8 ? 0 : 255; });
  PlaneImage out(KAZ_FMT_GRAY, 1000, 752, 24, 0x77), wide(KAZ_FMT_GRAY, 1008, 752);
  ASSERT_EQ(ProcessDepth(out, photo, mask), 0);
  ASSERT_EQ(ProcessDepth(wide, padded, mask), 0);
  for (int y = 0; y < 752; ++y)
    ASSERT_EQ(0, memcmp(out.row(0, y), wide.row(0, y), 1000)) << "row " << y;
  EXPECT_TRUE(fx::GapsAre(out, 0x77));

  PlaneImage half(KAZ_FMT_GRAY, 500, 376), expected(KAZ_FMT_GRAY, 500, 376);
  ASSERT_EQ(ProcessDepth(half, photo, mask), 0);
  ASSERT_EQ(kazResizeBilinear(out.img(), expected.img(), 2), 0);
  EXPECT_EQ(fx::Pixels(half), fx::Pixels(expected));
}

// An RGBA photo of odd sides is refined through the NV21 conversion of its even copy; out holds
// the photo's part of it.
TEST(KAZ_BackCamera_ProcessDepth, OddRgbaPhoto) {
  const int32_t w = 529, h = 513;
  PlaneImage rgba(KAZ_FMT_RGBA, w, h, 12), even(KAZ_FMT_RGBA, w + 1, h + 1);
  PlaneImage nv(KAZ_FMT_NV21, w + 1, h + 1);
  fx::FillPlanes(rgba, [](int, int x, int y) {
    const int px = x / 4, c = x % 4;
    return c == 3 ? 255 : (px < 300 ? 40 + 30 * c : 200 - 20 * c) + ((px + y) & 7);
  });
  fx::FillPlanes(even, [&](int, int x, int y) {
    return rgba.row(0, std::min(y, h - 1))[std::min(x, 4 * w - 4 + x % 4)];
  });
  ASSERT_EQ(kazRGBAToNV21(even.img(), nv.img()), 0);
  PlaneImage mask(KAZ_FMT_GRAY, 256, 256);
  FillSplitMask(mask, 141);  // column 300 of the 544 prepared columns
  PlaneImage out(KAZ_FMT_GRAY, w, h), expected(KAZ_FMT_GRAY, w + 1, h + 1);
  ASSERT_EQ(ProcessDepth(out, rgba, mask), 0);
  ASSERT_EQ(ProcessDepth(expected, nv, mask), 0);
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(0, memcmp(out.row(0, y), expected.row(0, y), w)) << "row " << y;
  EXPECT_LE(std::abs(Transition(out, 200) - 300), 3);
}

TEST(KAZ_BackCamera_ProcessDepth, Statuses) {
  PlaneImage mask(KAZ_FMT_GRAY, 64, 64), out(KAZ_FMT_GRAY, 64, 64, 0, 0x3C);
  const std::vector<uint8_t> before = fx::Pixels(out);
  for (int32_t format : {KAZ_FMT_GRAY, KAZ_FMT_BGR24, KAZ_FMT_I420}) {
    PlaneImage photo(format, 128, 96);
    EXPECT_EQ(ProcessDepth(out, photo, mask), -1) << format;
  }
  PlaneImage photo(KAZ_FMT_NV21, 128, 96), odd(KAZ_FMT_NV21, 130, 95);
  FillTwoTone(photo, 64);
  EXPECT_EQ(ProcessDepth(out, odd, mask), 3);
  EXPECT_EQ(KAZ_BackCamera_ProcessDepth(nullptr, photo.img(), mask.img(), 0, 0, nullptr, nullptr),
            3);
  EXPECT_EQ(KAZ_BackCamera_ProcessDepth(out.img(), photo.img(), mask.img(), 0, 1, nullptr,
                                        nullptr), 3);
  KAZ_IMAGE noChroma = *photo.img();
  noChroma.data[1] = nullptr;
  EXPECT_EQ(KAZ_BackCamera_ProcessDepth(out.img(), &noChroma, mask.img(), 0, 0, nullptr, nullptr),
            3);
  KAZ_IMAGE shortMask = *mask.img();
  shortMask.stride[0] = 32;
  EXPECT_EQ(KAZ_BackCamera_ProcessDepth(out.img(), photo.img(), &shortMask, 0, 0, nullptr,
                                        nullptr), 3);
  EXPECT_EQ(fx::Pixels(out), before);
  // Too small for the resize into out.
  PlaneImage tiny(KAZ_FMT_GRAY, 8, 8);
  EXPECT_EQ(ProcessDepth(tiny, photo, mask), 3);
}

// A worker thread that cannot start ends the call with 5 (a thread whose start failed is never
// joined) and leaves the output alone; a pool that cannot start leaves its work to the calling
// thread, with the same result.
TEST(KAZ_BackCamera_ProcessDepth, ThreadStartFailures) {
  PlaneImage photo(KAZ_FMT_NV21, 528, 528), mask(KAZ_FMT_GRAY, 256, 256);
  FillTwoTone(photo, 264);
  FillSplitMask(mask, 128);
  PlaneImage expected(KAZ_FMT_GRAY, 528, 528);
  ASSERT_EQ(ProcessDepth(expected, photo, mask), 0);
  int32_t fives = 0, zeros = 0;
  for (int nth = 1; nth <= 12; ++nth) {
    SCOPED_TRACE("start " + std::to_string(nth));
    PlaneImage out(KAZ_FMT_GRAY, 528, 528, 0, 0x5E);
    const std::vector<uint8_t> before = fx::Pixels(out);
    kazPlatformFailNthThreadStart(nth);
    const int32_t status = ProcessDepth(out, photo, mask);
    kazPlatformFailNthThreadStart(0);
    if (status == 5) {
      ++fives;
      EXPECT_EQ(fx::Pixels(out), before);
    } else {
      ASSERT_EQ(status, 0);
      ++zeros;
      EXPECT_EQ(fx::Pixels(out), fx::Pixels(expected));
    }
  }
  EXPECT_EQ(fives, 2);  // the two workers
  EXPECT_GE(zeros, 3);  // the pools' threads, and starts beyond the call
}

TEST(KAZ_BackCamera_ProcessDepth, AllocationFailures) {
  PlaneImage photo(KAZ_FMT_RGBA, 529, 513), mask(KAZ_FMT_GRAY, 250, 250);
  fx::FillBusy(photo, 3);
  FillSplitMask(mask, 125);
  PlaneImage out(KAZ_FMT_GRAY, 529, 513, 0, 0x4D);
  const std::vector<uint8_t> before = fx::Pixels(out);
  const int32_t roll = 0;
  const KAZ_RECT face = {10, 10, 100, 100};
  int32_t status = -1, failures = 0;
  for (int nth = 1; nth < 64 && status != 0; ++nth) {
    kazAllocFailNth(nth);
    status = ProcessDepth(out, photo, mask, 1, &roll, &face);
    kazAllocFailNth(0);
    if (status == 0) break;
    ++failures;
    EXPECT_EQ(status, 5) << "allocation " << nth;
    EXPECT_EQ(fx::Pixels(out), before) << "allocation " << nth;
  }
  EXPECT_EQ(status, 0);
  EXPECT_GE(failures, 5);  // mask copy, even copy, NV21 copy, prepared photo and mask
}

}  // namespace
