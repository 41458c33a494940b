// labeling_test.cpp: kazLabelRegions / kazRegionTableFree: worked examples, the left-border
// diagonal, small images, label exhaustion, refused records, allocation failures, and the final
// partition, boxes and counts against a flood fill (all builds) and OpenCV (native only).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_labeling.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::PlaneImage;

namespace {

// Bounds are inclusive, so a lone pixel at the origin is {0, 0, 0, 0, 1}. Equality covers the
// count as well, so two regions with the same box but a different number of pixels do not pass as
// equal.
struct Box {
  int minX, minY, maxX, maxY, count;
  bool operator==(const Box& o) const {
    return std::tie(minX, minY, maxX, maxY, count) ==
           std::tie(o.minX, o.minY, o.maxX, o.maxY, o.count);
  }
};

// A grey mask with its label image, labelled on demand.
struct Mask {
  // The label plane holds 16-bit pixels, hence twice the padding of the grey plane. It starts
  // filled with 0xEE, so a pixel the labeller fails to write reads as 0xEEEE and not as a
  // believable background 0.
  Mask(int w, int h, uint8_t bg = 0, int pad = 0)
      : src(9, w, h, pad, bg), label(24, w, h, 2 * pad, 0xEE), background(bg) {}
  void Set(int x, int y, uint8_t v = 255) { src.row(0, y)[x] = v; }
  bool Fg(int x, int y) const { return src.row(0, y)[x] != background; }
  // Gives the provisional label as stored in the image. Pixels of one region may hold different
  // values here; only labelMap[Label(x, y)] gives the final region number.
  uint16_t Label(int x, int y) const {
    return reinterpret_cast<const uint16_t*>(label.row(0, y))[x];
  }
  // Each call hands the caller a new table to release with kazRegionTableFree. The label plane is
  // not refilled with 0xEE between calls.
  kazRegionTable Run() { return kazLabelRegions(src.img(), background, label.img()); }

  PlaneImage src;
  PlaneImage label;
  uint8_t background;
};

// Recognises the result of a failed call. An empty mask that was labelled successfully differs
// from it by a non-null labelMap with one entry, so regionCount == 0 alone does not tell the two
// apart.
bool AllZero(const kazRegionTable& t) {
  return t.regions == nullptr && t.regionCount == 0 && t.labelMap == nullptr && t.labelMapSize == 0;
}

Box BoxOf(const kazRegion& r) { return {r.minX, r.minY, r.maxX, r.maxY, r.pixelCount}; }

// 8-connected flood fill. Regions are numbered by the position of their first pixel in the order
// provisional labels are handed out: row 0, then column 0, then the interior rows from x = 1.
struct Reference {
  std::vector<int> label;  // per pixel, 0 for background
  std::vector<Box> boxes;  // entry k for label k + 1
};

// Works in two passes: the first gives components temporary ids in plain raster order, the second
// renumbers them by their smallest key. It reads only the grey plane, so it may run before or
// after the labelling.
Reference FloodFill(const Mask& m) {
  const int w = m.src.img()->width, h = m.src.img()->height;
  std::vector<int> comp(static_cast<size_t>(w) * h, 0);
  std::vector<Box> boxes;
  std::vector<std::tuple<int, int, int>> firstKey;
  // Tuples compare left to right, so the first element ranks row 0, then column 0, then the
  // interior. For example (0, 7) gives (1, 7, 0) and sorts before (3, 1), which gives (2, 1, 3),
  // although (3, 1) comes first in raster order.
  auto key = [](int x, int y) {
    return y == 0   ? std::make_tuple(0, 0, x)
           : x == 0 ? std::make_tuple(1, y, 0)
                    : std::make_tuple(2, y, x);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!m.Fg(x, y) || comp[y * w + x]) continue;
      const int id = static_cast<int>(boxes.size()) + 1;
      Box b = {x, y, x, y, 0};
      auto first = key(x, y);
      std::vector<std::pair<int, int>> stack = {{x, y}};
      // A pixel is marked when it is pushed, not when it is popped. Otherwise several neighbours
      // could push it and b.count would come out too high.
      comp[y * w + x] = id;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        ++b.count;
        b.minX = std::min(b.minX, px);
        b.maxX = std::max(b.maxX, px);
        b.minY = std::min(b.minY, py);
        b.maxY = std::max(b.maxY, py);
        // The pixel that starts the fill need not have the smallest key. With (1, 3) and (0, 4)
        // the scan starts at (1, 3), key (2, 3, 1), but (0, 4) has (1, 4, 0), which decides the
        // region's number.
        first = std::min(first, key(px, py));
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            // The range tests must come first, as they guard the reads in Fg and comp. The centre
            // pixel, dx = dy = 0, needs no test of its own because it is already marked.
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || !m.Fg(nx, ny) || comp[ny * w + nx]) {
              continue;
            }
            comp[ny * w + nx] = id;
            stack.push_back({nx, ny});
          }
      }
      boxes.push_back(b);
      firstKey.push_back(first);
    }
  std::vector<int> order(boxes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Components share no pixel, so no two keys are equal and the order is fully determined even
  // though std::sort is not stable.
  std::sort(order.begin(), order.end(), [&](int a, int b) { return firstKey[a] < firstKey[b]; });
  std::vector<int> rank(boxes.size());
  Reference ref;
  for (size_t k = 0; k < order.size(); ++k) {
    // Inverts order: order[k] is the old index of the region that becomes number k + 1, and rank
    // gives the new number for an old index. comp holds index + 1, hence the - 1 in the lookup
    // below.
    rank[order[k]] = static_cast<int>(k) + 1;
    ref.boxes.push_back(boxes[order[k]]);
  }
  ref.label.resize(comp.size());
  for (size_t i = 0; i < comp.size(); ++i) ref.label[i] = comp[i] ? rank[comp[i] - 1] : 0;
  return ref;
}

// The contract callers rely on, then the result against the flood fill.
void ExpectMatchesFloodFill(Mask& m) {
  const int w = m.src.img()->width, h = m.src.img()->height;
  kazRegionTable t = m.Run();
  const Reference ref = FloodFill(m);
  ASSERT_GE(t.labelMapSize, 1);
  // Fatal on purpose: the loop below indexes ref.boxes by k and would run past its end if the
  // table had more regions than the reference.
  ASSERT_EQ(t.regionCount, static_cast<int>(ref.boxes.size()));
  for (int k = 0; k < t.regionCount; ++k) {
    EXPECT_EQ(t.regions[k].label, k + 1);
    EXPECT_EQ(BoxOf(t.regions[k]), ref.boxes[k]) << "region " << k + 1;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // p is provisional, so it is not compared with the reference directly. It is first checked
      // to lie in 1..labelMapSize - 1, which makes the labelMap lookup valid, and only the mapped
      // value must match.
      const uint16_t p = m.Label(x, y);
      if (!m.Fg(x, y)) {
        ASSERT_EQ(p, 0) << x << "," << y;
        continue;
      }
      ASSERT_GE(p, 1) << x << "," << y;
      ASSERT_LT(p, t.labelMapSize) << x << "," << y;
      ASSERT_EQ(t.labelMap[p], ref.label[y * w + x]) << x << "," << y;
    }
  EXPECT_EQ(kazRegionTableFree(&t), 0);
}

// Random blobs: filled ellipses and rectangles, thin diagonal strokes towards column 0, and dots.
void DrawBlobs(Mask& m, uint32_t seed, int blobs) {
  std::mt19937 rng(seed);
  const int w = m.src.img()->width, h = m.src.img()->height;
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Draws again until the value differs from the background; otherwise a shape could silently
  // erase pixels instead of adding foreground.
  auto value = [&]() {
    uint8_t v;
    do {
      v = static_cast<uint8_t>(rnd(0, 255));
    } while (v == m.background);
    return v;
  };
  for (int i = 0; i < blobs; ++i) {
    const int cx = rnd(0, w - 1), cy = rnd(0, h - 1);
    // A radius may be 0, which gives a single row, column or pixel. The max keeps a radius of 1
    // possible when a side is shorter than 6 and the division yields 0.
    const int rx = rnd(0, std::max(1, w / 6)), ry = rnd(0, std::max(1, h / 6));
    const int kind = rnd(0, 3);
    const uint8_t v = value();
    for (int y = std::max(0, cy - ry); y <= std::min(h - 1, cy + ry); ++y)
      for (int x = std::max(0, cx - rx); x <= std::min(w - 1, cx + rx); ++x) {
        // With rx = 0 the loop visits only x = cx, so the offset is 0 and the division must be
        // avoided; the same holds for ry.
        const double dx = rx ? double(x - cx) / rx : 0, dy = ry ? double(y - cy) / ry : 0;
        // Kind 0 is clipped to an ellipse, kind 1 loses every seventh anti-diagonal, kind 2 stays
        // a full rectangle, and kind 3 draws nothing here because its stroke follows after the
        // loops.
        if (kind == 0 && dx * dx + dy * dy > 1.0) continue;
        if (kind == 1 && ((x + y) % 7 == 0)) continue;  // rectangle with diagonal holes
        if (kind == 3) continue;
        m.Set(x, y, v);
      }
    if (kind == 3) {  // a diagonal stroke down and to the left
      for (int s = 0; s < rx + ry + 2; ++s) {
        const int x = cx - s, y = cy + s;
        // x only falls and y only grows along the stroke, so once it has left the image it cannot
        // come back. The stroke has at least 2 pixels before clipping, even with both radii 0.
        if (x < 0 || y >= h) break;
        m.Set(x, y, v);
      }
    }
  }
  // Integer division: a 9 x 1 mask gets no dots, an 8 x 8 mask gets one, and a 160 x 120 mask gets
  // 384. Dots may land on existing shapes.
  for (int i = 0; i < w * h / 50; ++i) m.Set(rnd(0, w - 1), rnd(0, h - 1), value());
}

}  // namespace

// Success without regions still returns a label map, whose single entry is for label 0, so the
// caller has something to free. Because the plane started as 0xEE, the zeros prove that every
// pixel was written.
TEST(kazLabelRegions, EmptyMaskSucceedsAndClearsLabels) {
  for (auto [w, h] : {std::pair<int, int>{64, 32}, {100, 8}, {3, 3}, {1, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Mask m(w, h);
    kazRegionTable t = m.Run();
    EXPECT_EQ(t.regions, nullptr);
    EXPECT_EQ(t.regionCount, 0);
    ASSERT_NE(t.labelMap, nullptr);
    EXPECT_EQ(t.labelMapSize, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) EXPECT_EQ(m.Label(x, y), 0);
    EXPECT_EQ(kazRegionTableFree(&t), 0);
    EXPECT_TRUE(AllZero(t));
  }
}

// Regions are listed in the expected final order, so entry k must carry label k + 1. A change in
// the numbering rule therefore fails here even when the partition is still right.
TEST(kazLabelRegions, WorkedExamples) {
  struct Case {
    const char* what;
    int w, h;
    std::vector<std::pair<int, int>> pixels;
    std::vector<Box> regions;
  };
  std::vector<std::pair<int, int>> line, uShape, twoStarts;
  for (int y = 2; y <= 9; ++y) line.push_back({0, y});
  // Arms at x = 10..11 and 20..21 from row 5 to 14, joined by rows 15..16: 2*2*10 + 12*2 pixels.
  for (int y = 5; y <= 16; ++y)
    for (int x = 10; x <= 21; ++x)
      if (y >= 15 || x <= 11 || x >= 20) uShape.push_back({x, y});
  twoStarts = {{3, 1}, {4, 1}, {0, 7}, {0, 8}};
  const Case cases[] = {
      {"single pixel at the origin", 200, 100, {{0, 0}}, {{0, 0, 0, 0, 1}}},
      {"interior diagonal joins", 100, 100, {{5, 3}, {6, 4}}, {{5, 3, 6, 4, 2}}},
      // Left-border diagonal: (0,4) touches (1,3) at a corner and joins it.
      {"left-border diagonal joins", 100, 100, {{1, 3}, {0, 4}}, {{0, 3, 1, 4, 2}}},
      {"vertical line in column 0", 100, 100, line, {{0, 2, 0, 9, 8}}},
      {"U shape", 40, 20, uShape, {{10, 5, 21, 16, 64}}},
      // Column 0 is numbered before the interior rows.
      {"numbering order", 20, 12, twoStarts, {{0, 7, 0, 8, 2}, {3, 1, 4, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mask m(c.w, c.h);
    for (auto [x, y] : c.pixels) m.Set(x, y);
    kazRegionTable t = m.Run();
    ASSERT_EQ(t.regionCount, static_cast<int>(c.regions.size()));
    for (size_t k = 0; k < c.regions.size(); ++k) {
      EXPECT_EQ(t.regions[k].label, static_cast<int>(k) + 1);
      EXPECT_EQ(BoxOf(t.regions[k]), c.regions[k]) << "region " << k + 1;
    }
    for (auto [x, y] : c.pixels) {
      ASSERT_LT(m.Label(x, y), t.labelMapSize);
      EXPECT_GE(t.labelMap[m.Label(x, y)], 1);
    }
    // With a single pixel the first provisional label handed out is 1, and it must map to region
    // 1.
    if (std::string(c.what) == "single pixel at the origin") {
      EXPECT_EQ(t.labelMap[1], 1);
    }
    if (std::string(c.what) == "U shape") {
      // The arms start with separate provisional labels that meet at the bottom.
      EXPECT_NE(m.Label(10, 5), m.Label(20, 5));
      EXPECT_EQ(t.labelMap[m.Label(10, 5)], t.labelMap[m.Label(20, 5)]);
    }
    EXPECT_EQ(kazRegionTableFree(&t), 0);
  }
}

TEST(kazLabelRegions, SmallImagesNeedNoReserve) {
  // Fewer than 24 pixels with a first-row pixel, and an image 8 rows high: both label fine.
  struct Case {
    int w, h;
    std::vector<std::pair<int, int>> pixels;
    int regions;
  };
  // In the 3 x 3 case the corners are two pixels apart, so nothing touches and four regions
  // remain, while the 2 x 2 diagonal joins into one.
  const Case cases[] = {
      {4, 5, {{1, 0}}, 1},
      {2, 2, {{0, 0}, {1, 1}}, 1},
      {3, 3, {{0, 0}, {2, 0}, {0, 2}, {2, 2}}, 4},
      {100, 8, {}, 0},
      {100, 8, {{0, 0}, {50, 3}, {99, 7}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Mask m(c.w, c.h);
    for (auto [x, y] : c.pixels) m.Set(x, y);
    kazRegionTable t = m.Run();
    // Needed for the row with no pixels: its count of 0 would also fit a failed call.
    EXPECT_FALSE(AllZero(t));
    EXPECT_EQ(t.regionCount, c.regions);
    kazRegionTableFree(&t);
  }
}

TEST(kazLabelRegions, FailsOnlyWhenLabelsRunOut) {
  // Isolated dots on a grid spaced 2 apart: 300 x 220 = 66000 provisional labels, more than the
  // 65534 a 16-bit label image can carry.
  Mask m(600, 440);
  for (int y = 0; y < 440; y += 2)
    for (int x = 0; x < 600; x += 2) m.Set(x, y);
  kazRegionTable t = m.Run();
  EXPECT_TRUE(AllZero(t));
  EXPECT_EQ(kazRegionTableFree(&t), 0);

  // 65534 dots fit exactly: a 1000 x 1000 image still labels them.
  Mask big(1000, 1000);
  // A row holds 500 dots, so 131 full rows give 65500 and the next one adds the last 34. Both
  // loops test the limit, so filling stops at exactly 65534; the map then has 65535 entries,
  // counting entry 0.
  int dots = 0;
  for (int y = 0; y < 1000 && dots < 65534; y += 2)
    for (int x = 0; x < 1000 && dots < 65534; x += 2, ++dots) big.Set(x, y);
  t = big.Run();
  EXPECT_EQ(t.regionCount, 65534);
  EXPECT_EQ(t.labelMapSize, 65535);
  kazRegionTableFree(&t);
}

// The source is solid foreground, so a call that got past the checks would have labels to write.
// The intact 0xEE fill shows that a refusal leaves the label plane untouched. In the overlap case
// a row needs 16 * 2 = 32 bytes but the stride is 30.
TEST(kazLabelRegions, RefusesUnusableRecords) {
  struct Case {
    const char* what;
    int srcW, srcH, labW, labH, labFormat;
    bool nullSrc, nullLabel, nullSrcPlane, nullLabelPlane;
    int labelStride;  // 0: as laid out
  };
  const Case cases[] = {
      {"null source", 16, 8, 16, 8, 24, true, false, false, false, 0},
      {"null label image", 16, 8, 16, 8, 24, false, true, false, false, 0},
      {"null source plane", 16, 8, 16, 8, 24, false, false, true, false, 0},
      {"null label plane", 16, 8, 16, 8, 24, false, false, false, true, 0},
      {"label narrower", 16, 8, 15, 8, 24, false, false, false, false, 0},
      {"label shorter", 16, 8, 16, 7, 24, false, false, false, false, 0},
      {"label of one byte per pixel", 16, 8, 16, 8, 9, false, false, false, false, 0},
      {"label rows overlap", 16, 8, 16, 8, 24, false, false, false, false, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneImage src(9, c.srcW, c.srcH, 0, 255);
    PlaneImage lab(c.labFormat, c.labW, c.labH, 0, 0xEE);
    lab.img()->format = c.labFormat;
    if (c.nullSrcPlane) src.img()->data[0] = nullptr;
    if (c.nullLabelPlane) lab.img()->data[0] = nullptr;
    if (c.labelStride) lab.img()->stride[0] = c.labelStride;
    kazRegionTable t =
        kazLabelRegions(c.nullSrc ? nullptr : src.img(), 0, c.nullLabel ? nullptr : lab.img());
    EXPECT_TRUE(AllZero(t));
    if (!c.nullLabelPlane) {
      // Puts back the stride the plane was laid out with, so that RowAll looks at the real rows
      // after the overlap case changed it.
      lab.img()->stride[0] = lab.rowBytes(0);
      for (int y = 0; y < lab.rows(0); ++y) EXPECT_TRUE(lab.RowAll(0, y, 0xEE));
    }
  }
  // A null table is an error, 3, whereas freeing an all-zero table returns 0, so callers may free
  // the result of a failed call.
  EXPECT_EQ(kazRegionTableFree(nullptr), 3);
}

TEST(kazLabelRegions, AllocationFailureGivesZeroTable) {
  // Four blocks per call: working table, label map, order list, regions.
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    Mask m(32, 16);
    // Foreground is needed to reach the regions block: an empty mask returns regions as null.
    m.Set(3, 3);
    m.Set(20, 9);
    // Armed only once the mask is ready, so the count starts with the labelling call, and switched
    // off right after it so that the free and the next round are unaffected.
    kazAllocFailNth(nth);
    kazRegionTable t = m.Run();
    kazAllocFailNth(0);
    EXPECT_TRUE(AllZero(t));
    EXPECT_EQ(kazRegionTableFree(&t), 0);
  }
  Mask m(32, 16);
  m.Set(3, 3);
  kazAllocFailNth(5);  // beyond the call: it succeeds
  kazRegionTable t = m.Run();
  kazAllocFailNth(0);
  EXPECT_EQ(t.regionCount, 1);
  kazRegionTableFree(&t);
}

TEST(kazLabelRegionsPool, TakesAndReturnsPoolBlocks) {
  kazMemPool* pool = kazMemPoolCreate(1 << 20);
  ASSERT_NE(pool, nullptr);
  Mask m(48, 40);
  DrawBlobs(m, kaztest::Seed(), 6);
  const Reference ref = FloodFill(m);
  kazRegionTable t = kazLabelRegionsPool(pool, m.src.img(), 0, m.label.img());
  ASSERT_EQ(t.regionCount, static_cast<int>(ref.boxes.size()));
  for (int k = 0; k < t.regionCount; ++k) EXPECT_EQ(BoxOf(t.regions[k]), ref.boxes[k]);
  EXPECT_GT(kazMemPoolGetUsed(pool), 0);  // the label map and the regions stay with the caller
  EXPECT_EQ(kazRegionTableFreePool(pool, &t), 0);
  EXPECT_TRUE(AllZero(t));
  // Zero shows that the call's temporary blocks went back as well, not only the two blocks held by
  // the table.
  EXPECT_EQ(kazMemPoolGetUsed(pool), 0);
  EXPECT_EQ(kazRegionTableFreePool(pool, nullptr), 3);
  kazMemPoolDestroy(pool);
}

TEST(kazLabelRegions, RandomBlobsMatchFloodFill) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  struct Case {
    int w, h, blobs;
    uint8_t bg;
    int pad;
  };
  // Widths around the 8-pixel blocks and the run rule, single rows and columns, a padded stride,
  // and a background that is not 0.
  const Case cases[] = {{1, 9, 3, 0, 0},     {2, 7, 3, 0, 0},    {9, 1, 3, 0, 0},
                        {8, 8, 4, 0, 0},     {9, 9, 4, 0, 0},    {10, 6, 4, 0, 0},
                        {16, 12, 5, 0, 0},   {17, 13, 5, 0, 3},  {25, 9, 6, 7, 0},
                        {33, 21, 8, 0, 0},   {64, 48, 12, 0, 5}, {97, 61, 20, 200, 0},
                        {160, 120, 40, 0, 0}};
  for (const Case& c : cases) {
    for (int rep = 0; rep < 4; ++rep) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rep " << rep);
      Mask m(c.w, c.h, c.bg, c.pad);
      // The seed varies with repetition and width, and the base seed is in the trace, so a failing
      // mask can be drawn again.
      DrawBlobs(m, seed + rep * 131 + c.w, c.blobs);
      ExpectMatchesFloodFill(m);
      // A fatal assertion inside the helper only leaves the helper, so the loops have to be ended
      // here.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(kazLabelRegions, SolidRunsUseOneRegion) {
  // Full rows of foreground over many blocks, with a notch in column 0 and the last column.
  for (int w : {16, 17, 24, 31, 40}) {
    SCOPED_TRACE(w);
    Mask m(w, 10);
    // Values run from 1 to 250 and are never the background 0; x = 39, y = 8 gives 1 + 312 % 250 =
    // 63. Neighbours of different value must still join, since anything other than the background
    // is foreground.
    for (int y = 1; y < 9; ++y)
      for (int x = 0; x < w; ++x) m.Set(x, y, static_cast<uint8_t>(1 + (x * y) % 250));
    // The two notches do not cut the band, so one region of 8 * w - 2 pixels remains, 126 for w =
    // 16.
    m.Set(0, 4, 0);
    m.Set(w - 1, 6, 0);
    ExpectMatchesFloodFill(m);
  }
}

#if KAZ_HAVE_ORACLES
TEST(kazLabelRegions, AgreesWithOpenCVConnectedComponents) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int rep = 0; rep < 6; ++rep) {
    SCOPED_TRACE(rep);
    const int w = 211 + rep * 13, h = 157 + rep * 7;
    Mask m(w, h);
    DrawBlobs(m, seed + rep, 60);
    kazRegionTable t = m.Run();
    ASSERT_FALSE(AllZero(t));

    cv::Mat bin(h, w, CV_8U);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bin.at<uint8_t>(y, x) = m.Fg(x, y) ? 255 : 0;
    cv::Mat labels, stats, centroids;
    // n includes OpenCV's background label 0, hence n - 1 regions.
    const int n = cv::connectedComponentsWithStats(bin, labels, stats, centroids, 8, CV_32S);
    ASSERT_EQ(t.regionCount, n - 1);

    // The two labellings must be one partition: a bijection between final labels.
    std::map<int, int> oursToCv, cvToOurs;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!m.Fg(x, y)) continue;
        const int a = t.labelMap[m.Label(x, y)], b = labels.at<int>(y, x);
        // insert keeps an existing entry, so the first pixel of a label fixes its partner and
        // later pixels are checked against it. Both maps are needed: if one OpenCV region were
        // split into labels 1 and 2, oursToCv would stay consistent and only cvToOurs would show
        // the clash.
        auto [ia, newA] = oursToCv.insert({a, b});
        auto [ib, newB] = cvToOurs.insert({b, a});
        ASSERT_EQ(ia->second, b) << x << "," << y;
        ASSERT_EQ(ib->second, a) << x << "," << y;
      }
    for (int k = 0; k < t.regionCount; ++k) {
      // The numbers can differ, because row 0 and column 0 are numbered first here, so statistics
      // are looked up through the map. at() throws if a region in the table has no pixel in the
      // image.
      const int c = oursToCv.at(k + 1);
      const kazRegion& r = t.regions[k];
      EXPECT_EQ(r.minX, stats.at<int>(c, cv::CC_STAT_LEFT));
      EXPECT_EQ(r.minY, stats.at<int>(c, cv::CC_STAT_TOP));
      // maxX and maxY are inclusive while OpenCV stores width and height, hence the + 1.
      EXPECT_EQ(r.maxX - r.minX + 1, stats.at<int>(c, cv::CC_STAT_WIDTH));
      EXPECT_EQ(r.maxY - r.minY + 1, stats.at<int>(c, cv::CC_STAT_HEIGHT));
      EXPECT_EQ(r.pixelCount, stats.at<int>(c, cv::CC_STAT_AREA));
    }
    kazRegionTableFree(&t);
  }
}
#endif
