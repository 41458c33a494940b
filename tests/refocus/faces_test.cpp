// faces_test.cpp: face normalisation (roll snapping, clipping, dropping with the shift of later
// faces), per-face body rectangles, body rectangles against a mask, the mask bounding box and the
// rectangles tightened to it.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "refocus/refocus_internal.h"

namespace {

bool operator==(const KAZ_RECT& a, const KAZ_RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Str(const KAZ_RECT& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

// A one-channel mask filled with v.
struct MaskPlane {
  Mat m;
  MaskPlane(int32_t rows, int32_t cols, uint8_t v) : m(rows, cols, 0) {
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < cols; ++x) at(y, x) = v;
  }
  uint8_t& at(int32_t y, int32_t x) { return m.data[static_cast<ptrdiff_t>(y) * m.step + x]; }
};

TEST(NormalizeFaces, RollSnapping) {
  struct Case {
    int32_t roll;
    int32_t snapped;  // -1: dropped
  };
  const Case cases[] = {{0, 0},     {44, 0},    {45, 90},   {134, 90}, {135, 180},
                        {224, 180}, {225, 270}, {314, 270}, {315, 0},  {359, 0},
                        {-1, -1},   {360, -1},  {-400, -1}, {1000, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("roll " + std::to_string(c.roll));
    int32_t count = 1, roll = c.roll;
    KAZ_RECT r{10, 10, 20, 20};
    NormalizeFaces(&count, &roll, &r, 100, 100);
    if (c.snapped < 0) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(roll, 0);
      EXPECT_TRUE(r == (KAZ_RECT{0, 0, 0, 0}));
    } else {
      EXPECT_EQ(count, 1);
      EXPECT_EQ(roll, c.snapped);
    }
  }
}

TEST(NormalizeFaces, ClippingToTheImage) {
  struct Case {
    KAZ_RECT in;
    KAZ_RECT out;  // {0, 0, 0, 0} with kept false: dropped
    bool kept;
  };
  const Case cases[] = {
      {{-10, -10, 5, 5}, {0, 0, 5, 5}, true},
      {{100, 50, 100, 80}, {}, false},         // zero width
      {{30, 60, 90, 60}, {}, false},           // zero height
      {{150, 10, 300, 90}, {150, 10, 200, 90}, true},  // right edge becomes exactly the width
      {{10, 90, 40, 500}, {10, 90, 40, 100}, true},    // bottom edge exactly the height
      {{250, 10, 300, 20}, {}, false},         // wholly right of the image
      {{-30, -30, -5, -5}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(c.in));
    int32_t count = 1, roll = 0;
    KAZ_RECT r = c.in;
    NormalizeFaces(&count, &roll, &r, 200, 100);
    EXPECT_EQ(count, c.kept ? 1 : 0);
    EXPECT_TRUE(r == (c.kept ? c.out : KAZ_RECT{0, 0, 0, 0})) << Str(r);
  }
}

// Dropping faces moves the later ones down and zeroes the vacated slots at the end.
TEST(NormalizeFaces, DroppingShiftsLaterFaces) {
  int32_t count = 5;
  int32_t rolls[5] = {10, 360, 100, -5, 300};
  KAZ_RECT rects[5] = {{0, 0, 10, 10}, {1, 1, 11, 11}, {2, 2, 12, 12}, {3, 3, 13, 13},
                       {4, 4, 14, 14}};
  NormalizeFaces(&count, rolls, rects, 100, 100);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<int32_t>(rolls, rolls + 5), (std::vector<int32_t>{0, 90, 270, 0, 0}));
  EXPECT_TRUE(rects[0] == (KAZ_RECT{0, 0, 10, 10}));
  EXPECT_TRUE(rects[1] == (KAZ_RECT{2, 2, 12, 12}));
  EXPECT_TRUE(rects[2] == (KAZ_RECT{4, 4, 14, 14}));
  EXPECT_TRUE(rects[3] == (KAZ_RECT{0, 0, 0, 0}));
  EXPECT_TRUE(rects[4] == (KAZ_RECT{0, 0, 0, 0}));

  // The middle face of three: the third moves into the second slot.
  int32_t n3 = 3;
  int32_t r3[3] = {0, 0, 180};
  KAZ_RECT f3[3] = {{0, 0, 10, 10}, {5, 5, 5, 9}, {20, 20, 30, 30}};
  NormalizeFaces(&n3, r3, f3, 100, 100);
  EXPECT_EQ(n3, 2);
  EXPECT_EQ(r3[1], 180);
  EXPECT_TRUE(f3[1] == (KAZ_RECT{20, 20, 30, 30}));
  EXPECT_TRUE(f3[2] == (KAZ_RECT{0, 0, 0, 0}));

  int32_t none = 0;
  NormalizeFaces(&none, rolls, rects, 100, 100);
  EXPECT_EQ(none, 0);
}

// Body rectangles per face after normalisation, rounded down to multiples of 4.
TEST(BodyRectsFromFaces, Orientations) {
  struct Case {
    int32_t roll;
    KAZ_RECT expected;
  };
  // Face {100, 100, 140, 160}, one face: sw 60, sh 90, dx 20, dy 30.
  const Case cases[] = {{0, {80, 8, 160, 128}},
                        {90, {40, 68, 120, 188}},
                        {180, {80, 128, 160, 248}},
                        {270, {120, 68, 200, 188}},
                        {300, {120, 68, 200, 188}}};  // 300 snaps to 270
  for (const Case& c : cases) {
    SCOPED_TRACE("roll " + std::to_string(c.roll));
    const int32_t roll = c.roll;
    const KAZ_RECT face{100, 100, 140, 160};
    KAZ_RECT out{-1, -1, -1, -1};
    BodyRectsFromFaces(&out, 1000, 1000, 1, &roll, &face);
    EXPECT_TRUE(out == c.expected) << Str(out);
  }
  // Near the corner the edges clamp to the image (the face is first clipped to {2, 3, 42, 50});
  // dropped faces do not count.
  const int32_t rolls[2] = {0, 360};
  const KAZ_RECT faces[2] = {{2, 3, 42, 63}, {10, 10, 20, 20}};
  KAZ_RECT out[2] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
  BodyRectsFromFaces(out, 50, 50, 2, rolls, faces);
  EXPECT_TRUE(out[0] == (KAZ_RECT{0, 0, 48, 24})) << Str(out[0]);
  EXPECT_TRUE(out[1] == (KAZ_RECT{-1, -1, -1, -1}));
}

TEST(BodyRectFromFace, Orientations) {
  MaskPlane mask(300, 400, 200);
  const KAZ_RECT face{100, 100, 140, 160};
  struct Case {
    int32_t n, orientation;
    KAZ_RECT expected;
  };
  const Case cases[] = {{1, 0, {80, 10, 160, 130}},   {1, 180, {80, 130, 160, 250}},
                        {1, 90, {40, 70, 120, 190}},  {1, 270, {120, 70, 200, 190}},
                        {1, 45, {120, 70, 200, 190}}, {2, 0, {85, 10, 155, 130}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", orientation " + std::to_string(c.orientation));
    KAZ_RECT out;
    BodyRectFromFace(&out, &mask.m, face, c.n, c.orientation);
    EXPECT_TRUE(out == c.expected) << Str(out);
  }
  // A face at the corner clamps to 0 and to the mask's sides.
  KAZ_RECT out;
  BodyRectFromFace(&out, &mask.m, KAZ_RECT{380, 0, 400, 30}, 3, 180);
  EXPECT_TRUE(out == (KAZ_RECT{374, 15, 400, 75})) << Str(out);
}

// With one face, a 0 along a long side widens that side by the whole W3 (or H3).
TEST(BodyRectFromFace, SingleFaceWidensOverBackground) {
  const KAZ_RECT face{100, 100, 140, 160};
  {
    MaskPlane mask(300, 400, 200);
    mask.at(50, 80) = 0;  // column 80, inside rows 10 .. 129
    KAZ_RECT out;
    BodyRectFromFace(&out, &mask.m, face, 1, 0);
    EXPECT_TRUE(out == (KAZ_RECT{20, 10, 160, 130})) << Str(out);
    mask.at(129, 159) = 0;  // column 159 too: the right edge becomes min(160 + 60, 400)
    BodyRectFromFace(&out, &mask.m, face, 1, 0);
    EXPECT_TRUE(out == (KAZ_RECT{20, 10, 220, 130})) << Str(out);
    BodyRectFromFace(&out, &mask.m, face, 2, 0);  // two faces: no test
    EXPECT_TRUE(out == (KAZ_RECT{85, 10, 155, 130})) << Str(out);
  }
  {
    MaskPlane mask(300, 400, 200);
    mask.at(130, 80) = 0;  // row 130 is the bottom edge + 1: outside the tested rows
    KAZ_RECT out;
    BodyRectFromFace(&out, &mask.m, face, 1, 0);
    EXPECT_TRUE(out == (KAZ_RECT{80, 10, 160, 130})) << Str(out);
  }
  {
    MaskPlane mask(300, 400, 200);
    mask.at(70, 60) = 0;    // top row of {40, 70, 120, 190}
    mask.at(189, 100) = 0;  // bottom row
    KAZ_RECT out;
    BodyRectFromFace(&out, &mask.m, face, 1, 90);
    EXPECT_TRUE(out == (KAZ_RECT{40, 0, 120, 280})) << Str(out);
  }
}

TEST(MaskBoundingBox, WhitensWhatItWalks) {
  MaskPlane mask(4, 4, 230);
  mask.at(2, 1) = 100;
  mask.at(3, 3) = 219 + 1;  // 220 counts as outside the content
  KAZ_RECT box;
  MaskBoundingBox(&mask.m, &box);
  EXPECT_TRUE(box == (KAZ_RECT{1, 2, 1, 2})) << Str(box);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(mask.at(y, x), (y == 2 && x == 1) ? 100 : 255);

  MaskPlane empty(3, 5, 240);
  MaskBoundingBox(&empty.m, &box);
  EXPECT_TRUE(box == (KAZ_RECT{5, 3, 0, 0})) << Str(box);
  EXPECT_EQ(empty.at(1, 2), 255);
}

TEST(RefineRectsByMask, TightensToContent) {
  MaskPlane mask(40, 40, 255);
  for (int32_t y = 10; y < 20; ++y)
    for (int32_t x = 12; x < 22; ++x) mask.at(y, x) = 50;
  // Crop {8, 8, 30, 30}: content at crop columns 4 .. 13 and rows 2 .. 11, box {4, 2, 13, 11}
  // rounded to {4, 2, 12, 10}.
  KAZ_RECT rects[4] = {{8, 8, 30, 30}, {9, 9, 31, 31}, {4, 4, 5, 10}, {30, 30, 38, 38}};
  RefineRectsByMask(4, &mask.m, rects, false);
  EXPECT_TRUE(rects[0] == (KAZ_RECT{24, 20, 40, 36})) << Str(rects[0]);
  EXPECT_TRUE(rects[1] == (KAZ_RECT{24, 20, 40, 36})) << Str(rects[1]);  // rounded to the same
  EXPECT_TRUE(rects[2] == (KAZ_RECT{4, 4, 5, 10}));    // empty after rounding: unchanged
  EXPECT_TRUE(rects[3] == (KAZ_RECT{30, 30, 38, 38}));  // no content: unchanged
  KAZ_RECT scaled = {8, 8, 30, 30};
  RefineRectsByMask(1, &mask.m, &scaled, true);
  EXPECT_TRUE(scaled == (KAZ_RECT{48, 40, 80, 72})) << Str(scaled);
  // The mask itself is not whitened.
  EXPECT_EQ(mask.at(10, 12), 50);
  EXPECT_EQ(mask.at(8, 8), 255);
  KAZ_RECT outside = {30, 30, 60, 60};
  RefineRectsByMask(1, &mask.m, &outside, false);
  EXPECT_TRUE(outside == (KAZ_RECT{30, 30, 60, 60}));
}

}  // namespace
