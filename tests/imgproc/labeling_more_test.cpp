// labeling_more_test.cpp: equal-value region labelling against a flood fill (regions, order,
// boxes, counts, value flag and left neighbour), the region filters and the two mask clean-ups
// on their worked masks, the pool form, refusals, short maps, label exhaustion, and failures to
// make the label image or working memory.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_thread_pool.h"
#include "src/imgproc/kaz_labeling_more.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

using kaztest::PlaneImage;

namespace {

// Checks the region labelling and the filters built on it, on small masks whose outcome is worked
// out by hand or by an independent flood fill. Labelling writes provisional labels into a 16-bit
// label image and returns a table whose map turns them into final region numbers, so label image
// and table must come from the same run. The region filters take that pair and rewrite the mask,
// while the kazMask calls take just the mask. A test frees the tables it gets from successful
// runs, and sets kazAllocFailNth back to 0 after each call it made fail.
struct Mask {
  // pad counts extra bytes per row. The label image has two bytes per pixel, so it gets twice the
  // padding and both images are padded by the same number of pixels.
  Mask(int w, int h, uint8_t v = 0, int pad = 0) : src(9, w, h, pad, v), label(24, w, h, 2 * pad) {}
  int W() const { return src.img()->width; }
  int H() const { return src.img()->height; }
  uint8_t& At(int x, int y) { return src.row(0, y)[x]; }
  uint8_t At(int x, int y) const { return src.row(0, y)[x]; }
  void Rect(int x, int y, int w, int h, uint8_t v) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) At(i, j) = v;
  }
  uint16_t Label(int x, int y) const {
    return reinterpret_cast<const uint16_t*>(label.row(0, y))[x];
  }
  // Row padding is left out, so comparing two results compares image pixels alone.
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> v;
    for (int y = 0; y < H(); ++y) v.insert(v.end(), src.row(0, y), src.row(0, y) + W());
    return v;
  }
  PlaneImage src;
  PlaneImage label;
};

struct Region {
  int minX, minY, maxX, maxY, count;
  // The region's pixel with the lowest key in FloodValues. It need not be the box corner: a region
  // of (2,1) and (1,2) has the corner (1,1), which is not part of it.
  int firstX, firstY;
};

// 8-connected regions of equal value, numbered by their first pixel in the order provisional
// labels are handed out: row 0, then column 0, then the interior rows from x = 1.
struct ValueRegions {
  std::vector<int> id;  // per pixel, 1-based
  // The region with id k is at index k - 1.
  std::vector<Region> regions;
};

// Works in two steps: a raster scan floods each region under a temporary number and notes its
// lowest key, then the regions are sorted by that key and the ids rewritten.
ValueRegions FloodValues(const Mask& m) {
  const int w = m.W(), h = m.H();
  ValueRegions out;
  out.id.assign(static_cast<size_t>(w) * h, 0);
  std::vector<std::tuple<int, int, int>> keys;
  // Tuples compare element by element, so the leading 0, 1 or 2 puts row 0 before column 0 before
  // the interior. In a 3 x 3 mask (0,2) gives (1,2,0) and comes before (1,1) with (2,1,1),
  // although a raster scan meets (1,1) first.
  auto key = [](int x, int y) {
    return y == 0 ? std::make_tuple(0, 0, x) : x == 0 ? std::make_tuple(1, y, 0)
                                                      : std::make_tuple(2, y, x);
  };
  std::vector<Region> found;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Temporary ids start at 1, so 0 means not visited yet.
      if (out.id[static_cast<size_t>(y) * w + x]) continue;
      const int tmp = static_cast<int>(found.size()) + 1;
      Region r = {x, y, x, y, 0, x, y};
      auto first = key(x, y);
      std::vector<std::pair<int, int>> stack = {{x, y}};
      out.id[static_cast<size_t>(y) * w + x] = tmp;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++r.count;
        r.minX = std::min(r.minX, px), r.maxX = std::max(r.maxX, px);
        r.minY = std::min(r.minY, py), r.maxY = std::max(r.maxY, py);
        // The seed is the first pixel in raster order, not by key, so each pixel of the region has
        // to be tried. A region seeded at (1,1) that also holds (0,2) ends with (0,2) as its first
        // pixel.
        if (key(px, py) < first) first = key(px, py), r.firstX = px, r.firstY = py;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            // The range test must come before At, which does no bounds check. Comparing with the
            // seed is enough, because every pixel on the stack has the seed's value.
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || m.At(nx, ny) != m.At(x, y)) continue;
            int& l = out.id[static_cast<size_t>(ny) * w + nx];
            if (l) continue;
            // Marked when pushed, not when popped, so a pixel goes on the stack once and the count
            // stays exact.
            l = tmp;
            stack.push_back({nx, ny});
          }
      }
      found.push_back(r);
      keys.push_back(first);
    }
  // Renumber by first-pixel key.
  std::vector<int> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Keys are unique, as each encodes its own pixel and a pixel belongs to one region. No ties
  // arise, so an unstable sort still gives one fixed order.
  std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  std::vector<int> rank(found.size());
  for (size_t k = 0; k < order.size(); ++k) {
    // rank is the inverse of order: with order {1, 0}, the region found second becomes number 1
    // and the one found first number 2.
    rank[order[k]] = static_cast<int>(k) + 1;
    out.regions.push_back(found[order[k]]);
  }
  // The flood left no pixel at 0, so l - 1 is a valid index.
  for (int& l : out.id) l = rank[l - 1];
  return out;
}

TEST(kazLabelValueRegions, MatchesFloodFillOnTwoValuedMasks) {
  SCOPED_TRACE(kaztest::Seed());
  std::mt19937 rng(kaztest::Seed());
  for (int w : {1, 2, 3, 9, 10, 17, 26}) {
    for (int h : {1, 2, 7, 19}) {
      for (int percent : {15, 50, 85}) {
        // Makes the commoner value the fill at 15 and 85 percent, and match the other of the two
        // values, so both polarities are run.
        const uint8_t fill = percent == 85 ? 255 : 0, match = 255 - fill;
        // Three padding bytes per mask row make the row step differ from the width, which shows up
        // code that mixes the two.
        Mask m(w, h, 0, 3);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            m.At(x, y) = static_cast<int>(rng() % 100) < percent ? 255 : 0;
        SCOPED_TRACE(testing::Message() << w << "x" << h << " " << percent << "%");
        const ValueRegions want = FloodValues(m);
        kazRegionTable t = kazLabelValueRegions(m.src.img(), fill, match, m.label.img());
        ASSERT_EQ(t.regionCount, static_cast<int>(want.regions.size()));
        ASSERT_NE(t.labelMap, nullptr);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // A provisional label. Several of them may belong to one region, so it is compared
            // with the expected id only after going through labelMap.
            const int l = m.Label(x, y);
            ASSERT_GE(l, 1);
            ASSERT_LT(l, t.labelMapSize);
            ASSERT_EQ(t.labelMap[l], want.id[static_cast<size_t>(y) * w + x]) << x << "," << y;
          }
        for (int k = 0; k < t.regionCount; ++k) {
          const kazRegion& r = t.regions[k];
          const Region& e = want.regions[k];
          ASSERT_EQ(std::make_tuple(r.label, r.minX, r.minY, r.maxX, r.maxY, r.pixelCount),
                    std::make_tuple(k + 1, e.minX, e.minY, e.maxX, e.maxY, e.count))
              << k;
          // The expected flag is read from the mask after the call, so this also relies on
          // labelling leaving the source pixels as they were.
          ASSERT_EQ(r.matchesValue, m.At(e.firstX, e.firstY) == match ? 1 : 0) << k;
          if (e.firstX == 0 && e.firstY == 0) {
            // The region that holds (0,0) has nothing to its left or above it.
            ASSERT_EQ(r.neighbourLabel, -1);
            continue;
          }
          // The region left of the first pixel (above it in column 0).
          const int nx = e.firstX == 0 ? 0 : e.firstX - 1;
          const int ny = e.firstX == 0 ? e.firstY - 1 : e.firstY;
          ASSERT_GE(r.neighbourLabel, 1);
          // neighbourLabel is a provisional label too and needs the map. For a first pixel at
          // (4,2) the neighbour is (3,2), for (0,5) it is (0,4).
          ASSERT_EQ(t.labelMap[r.neighbourLabel], want.id[static_cast<size_t>(ny) * w + nx]) << k;
        }
        kazRegionTableFree(&t);
      }
    }
  }
}

TEST(kazLabelValueRegions, WorkedCasesAndFailures) {
  Mask m(100, 100);
  m.Rect(0, 3, 1, 7, 200);
  kazRegionTable t = kazLabelValueRegions(m.src.img(), 0, 200, m.label.img());
  ASSERT_EQ(t.regionCount, 2);
  // The background holds (0,0) and is region 1, so the line is the second entry.
  const kazRegion& line = t.regions[1];
  EXPECT_EQ(std::make_tuple(line.minX, line.minY, line.maxX, line.maxY, line.pixelCount),
            std::make_tuple(0, 3, 0, 9, 7));
  EXPECT_EQ(line.matchesValue, 1);
  EXPECT_EQ(t.regions[0].matchesValue, 0);
  kazRegionTableFree(&t);

  // The map reaches the prefill entry fill * 257 even when fewer labels were used.
  Mask flat(4, 4, 9);
  t = kazLabelValueRegions(flat.src.img(), 9, 1, flat.label.img());
  ASSERT_EQ(t.regionCount, 1);
  EXPECT_EQ(t.labelMapSize, 2);
  // 9 * 257 is 2313, or 0x0909, the 16-bit label whose two bytes are both 9. That is far past
  // labelMapSize, which is 2 here, so the size does not tell how much was allocated.
  t.labelMap[9 * 257] = 7;  // a write the allocation must hold (ASan checks)
  kazRegionTableFree(&t);

  // Isolated pixels: 300 x 300 regions plus the background need more than 65534 labels.
  Mask dots(600, 600);
  for (int y = 0; y < 600; y += 2)
    for (int x = 0; x < 600; x += 2) dots.At(x, y) = 1;
  t = kazLabelValueRegions(dots.src.img(), 0, 1, dots.label.img());
  EXPECT_TRUE(!t.regions && !t.regionCount && !t.labelMap && !t.labelMapSize);
  Mask few(600, 300);
  for (int y = 0; y < 300; y += 2)
    for (int x = 0; x < 600; x += 2) few.At(x, y) = 1;
  t = kazLabelValueRegions(few.src.img(), 0, 1, few.label.img());
  // 150 rows of 300 isolated pixels make 45000 regions, and the background adds one.
  EXPECT_EQ(t.regionCount, 300 * 150 + 1);
  kazRegionTableFree(&t);

  // Label images that do not fit the source give the all-zero table.
  PlaneImage grey(9, 100, 100), shortLabel(24, 100, 99);
  // In turn a wrong format, one row too few, and no image at all.
  for (KAZ_IMAGE* label : {grey.img(), shortLabel.img(), static_cast<KAZ_IMAGE*>(nullptr)}) {
    t = kazLabelValueRegions(m.src.img(), 0, 200, label);
    EXPECT_TRUE(!t.regions && !t.labelMap && !t.labelMapSize);
  }
  for (int nth = 1; nth <= 4; ++nth) {  // table, map, order list, regions
    kazAllocFailNth(nth);
    t = kazLabelValueRegions(m.src.img(), 0, 200, m.label.img());
    kazAllocFailNth(0);
    EXPECT_TRUE(!t.regions && !t.labelMap && !t.labelMapSize) << nth;
  }
}

TEST(kazMaskRemoveLargeRegions, SmallBlobsTakeTheFillValue) {
  Mask m(60, 50);
  m.Rect(5, 5, 10, 5, 80);     // 50 pixels of 80
  m.Rect(30, 20, 25, 20, 255); // 500 pixels
  // The limit of 100 lies between the two blobs. The small one goes from 80 to 255, so a kept
  // region is rewritten and does not retain its own value.
  ASSERT_EQ(kazMaskRemoveLargeRegions(m.src.img(), 0, 255, 100), 0);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool small = x >= 5 && x < 15 && y >= 5 && y < 10;
      ASSERT_EQ(m.At(x, y), small ? 255 : 0) << x << "," << y;
    }
}

TEST(kazMaskFillHolesRemoveSmall, HolesFilledAndSmallBlobsRemoved) {
  Mask m(40, 30);
  m.Rect(5, 5, 12, 12, 255);  // ring of 255 ...
  m.Rect(8, 8, 6, 6, 0);      // ... around a hole of 0
  m.Rect(25, 10, 5, 2, 255);  // an isolated 10-pixel blob
  // The hole has 36 pixels, more than the limit of 20, and is filled all the same. The limit
  // decides about the blob of 10.
  ASSERT_EQ(kazMaskFillHolesRemoveSmall(m.src.img(), 0, 255, 20), 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool square = x >= 5 && x < 17 && y >= 5 && y < 17;
      ASSERT_EQ(m.At(x, y), square ? 255 : 0) << x << "," << y;
    }
  // Without a background region that spans the image nothing changes.
  Mask framed(20, 20, 255);
  framed.Rect(5, 5, 4, 4, 0);
  const auto before = framed.Pixels();
  ASSERT_EQ(kazMaskFillHolesRemoveSmall(framed.src.img(), 0, 255, 20), 0);
  EXPECT_EQ(framed.Pixels(), before);
}

TEST(kazMaskCleanUp, LabelImageThatCannotBeMadeIsReported) {
  char nullText[32];
  // The text printed for a null pointer differs between C libraries, so it is produced here rather
  // than written into the expected line.
  snprintf(nullText, sizeof nullText, "%p", static_cast<void*>(nullptr));
  const struct {
    bool fillHoles;
    const char* line;
  } kCases[] = {{false, "src/imgproc/kaz_labeling 2043 kazImage.data[0]="},
                {true, "src/imgproc/kaz_labeling 1978 kazImage.data[0]="}};
  for (const auto& c : kCases) {
    Mask m(16, 16);
    m.Rect(2, 2, 3, 3, 255);
    const auto before = m.Pixels();
    kaztest::LogCapture log;
    testing::internal::CaptureStdout();
    kazAllocFailNth(1);
    const int32_t ret = c.fillHoles ? kazMaskFillHolesRemoveSmall(m.src.img(), 0, 255, 20)
                                    : kazMaskRemoveLargeRegions(m.src.img(), 0, 255, 20);
    kazAllocFailNth(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, 5);
    EXPECT_EQ(m.Pixels(), before);
    const auto lines = log.texts("LOG_DBG");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(c.line) + nullText + "\n");
    EXPECT_EQ(out, lines[0]);
  }
  EXPECT_EQ(kazMaskRemoveLargeRegions(nullptr, 0, 255, 1), 3);
  EXPECT_EQ(kazMaskFillHolesRemoveSmall(nullptr, 0, 255, 1), 3);
}

TEST(kazMaskFillHolesRemoveSmall, EveryFailedAllocationLeavesTheMaskOrFinishesIt) {
  Mask want(40, 30);
  want.Rect(5, 5, 12, 12, 255);
  Mask src(40, 30);
  src.Rect(5, 5, 12, 12, 255);
  src.Rect(8, 8, 6, 6, 0);
  src.Rect(25, 10, 5, 2, 255);
  const auto before = src.Pixels();
  bool sawFive = false;
  for (int nth = 1; nth <= 8; ++nth) {
    Mask m(40, 30);
    // One copy covers the whole mask only because both masks are built without row padding.
    memcpy(m.src.row(0, 0), src.src.row(0, 0), 40 * 30);
    kazAllocFailNth(nth);
    testing::internal::CaptureStdout();
    const int32_t ret = kazMaskFillHolesRemoveSmall(m.src.img(), 0, 255, 20);
    testing::internal::GetCapturedStdout();
    kazAllocFailNth(0);
    ASSERT_TRUE(ret == 0 || ret == 5) << nth;
    sawFive |= ret == 5;
    // A return of 5 must leave the mask as it was. A return of 0 may go with the old mask or the
    // finished one, but a half-cleaned mask fails either way.
    ASSERT_TRUE(m.Pixels() == before || (ret == 0 && m.Pixels() == want.Pixels())) << nth;
  }
  // Without this the loop would also pass if no round ever reached a reported failure.
  EXPECT_TRUE(sawFive);
}

// A 0/255 mask with blobs labelled by the region labelling (background 0).
struct Labelled {
  explicit Labelled(int w, int h) : m(w, h) {}
  // The caller frees the table. The label image stays in m, where the filters expect it along with
  // that table.
  kazRegionTable Run() { return kazLabelRegions(m.src.img(), 0, m.label.img()); }
  Mask m;
};

TEST(kazRegionsRemoveSmallParallel, BorderFlagAndPool) {
  auto pool = std::make_unique<kazBaseVer_1_1_91_kazThreadPool>(4, KAZ_WAIT_CONDITION,
                                                               "kazRegionsTest", 0);
  for (int inset : {0, 1}) {
    Labelled l(20, 10);
    // Columns 17 to 19 for inset 0, reaching the last column, and 16 to 18 for inset 1. Both blobs
    // are below the limit of 10, so only the border contact decides.
    l.m.Rect(20 - 3 - inset, 4, 3, 2, 255);  // 6 pixels, touching the right border or not
    l.m.Rect(2, 2, 8, 6, 255);               // 48 pixels
    kazRegionTable t = l.Run();
    ASSERT_EQ(t.regionCount, 2);
    ASSERT_EQ(kazRegionsRemoveSmallParallel(pool.get(), l.m.src.img(), 0, 255, l.m.label.img(),
                                            10, &t, 0),
              0);
    EXPECT_EQ(l.m.At(18 - inset, 4), inset == 0 ? 255 : 0) << inset;
    EXPECT_EQ(l.m.At(2, 2), 255);
    kazRegionTableFree(&t);
  }
  // With the flag (kazRegionsRemoveSmall) a border blob goes too; pool and no pool agree.
  Labelled a(20, 10), b(20, 10);
  for (Labelled* l : {&a, &b}) {
    l->m.Rect(17, 4, 3, 2, 255);
    l->m.Rect(2, 2, 8, 6, 200);
  }
  kazRegionTable ta = a.Run(), tb = b.Run();
  ASSERT_EQ(kazRegionsRemoveSmall(a.m.src.img(), 0, 255, a.m.label.img(), 10, &ta), 0);
  ASSERT_EQ(kazRegionsRemoveSmallParallel(pool.get(), b.m.src.img(), 0, 255, b.m.label.img(), 10,
                                          &tb, 1),
            0);
  EXPECT_EQ(a.m.At(18, 4), 0);
  EXPECT_EQ(a.m.At(2, 2), 255);
  EXPECT_EQ(a.m.Pixels(), b.m.Pixels());
  // Three filter calls have been given this pool by now, so its futures do not pile up from call
  // to call.
  EXPECT_EQ(pool->futures.size(), 4u);
  kazRegionTableFree(&ta);
  kazRegionTableFree(&tb);
}

TEST(kazRegionsWriteRowsTask, WritesItsRowsOnly) {
  // The strips of a 10-row mask on 4 tasks: rows 0-1, 2-4, 5-6, 7-9.
  const int kRows[][2] = {{0, 2}, {2, 5}, {5, 7}, {7, 10}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(10 * i / 4, kRows[i][0]);
    EXPECT_EQ(10 * (i + 1) / 4, kRows[i][1]);
  }
  Labelled l(12, 10);
  l.m.Rect(0, 0, 12, 10, 255);
  kazRegionTable t = l.Run();
  ASSERT_EQ(t.regionCount, 1);
  uint16_t map[2] = {0, 77};
  for (int i = 0; i < 4; ++i) {
    const kazRegionsWriteTask task = {l.m.src.img(), l.m.label.img(), map, t.labelMapSize,
                                      kRows[i][0], kRows[i][1]};
    ASSERT_EQ(kazRegionsWriteRowsTask(&task), 0);
    // Rows of earlier tasks keep 77 and later rows are still 255. After task 1, rows 0 to 4 hold
    // 77 and rows 5 to 9 hold 255.
    for (int y = 0; y < 10; ++y) EXPECT_EQ(l.m.At(3, y), y < kRows[i][1] ? 77 : 255) << i;
  }
  kazRegionTableFree(&t);
}

TEST(kazRegionsRemoveLarge, KeptRegionsTakeTheFillValueWhateverTheirNumber) {
  // Background value 2 equals the label of the kept region 2.
  Labelled l(30, 10);
  l.m.Rect(1, 1, 10, 8, 255);  // 80 pixels: removed
  l.m.Rect(20, 2, 3, 3, 255);  // 9 pixels: kept
  kazRegionTable t = l.Run();
  ASSERT_EQ(t.regionCount, 2);
  // Removed region 1 gets the label 2, the same as the kept region's own number, so the label
  // alone cannot tell them apart. The kept one must still come out as 255.
  ASSERT_EQ(kazRegionsRemoveLarge(l.m.src.img(), 2, 255, l.m.label.img(), 50, &t), 0);
  EXPECT_EQ(l.m.At(5, 5), 2);
  EXPECT_EQ(l.m.At(21, 3), 255);
  EXPECT_EQ(l.m.At(0, 0), 2);
  EXPECT_EQ(t.regions[0].label, 2);  // removed regions carry the background value
  kazRegionTableFree(&t);
}

TEST(kazRegionFilters, EmptyTablesAndRefusals) {
  // The value 5 is neither of the two values passed to the filters, so a stray write would show.
  Mask m(10, 10, 5);
  const auto before = m.Pixels();
  kazRegionTable empty = {nullptr, 0, nullptr, 0};
  EXPECT_EQ(kazRegionsRemoveLarge(m.src.img(), 0, 255, m.label.img(), 1, &empty), 0);
  EXPECT_EQ(kazRegionsRemoveSmall(m.src.img(), 0, 255, m.label.img(), 1, &empty), 0);
  EXPECT_EQ(kazValueRegionsClean(m.src.img(), 0, 255, m.label.img(), &empty, 1), 0);
  EXPECT_EQ(kazRegionsFillHoles(m.src.img(), 0, 255, m.label.img(), &empty), 0);
  EXPECT_EQ(kazRegionTableApply(3, m.label.img(), &empty), 0);
  EXPECT_EQ(m.Pixels(), before);
  PlaneImage grey(9, 10, 10), shortLabel(24, 10, 9);
  EXPECT_EQ(kazRegionsRemoveLarge(m.src.img(), 0, 255, grey.img(), 1, &empty), 3);
  EXPECT_EQ(kazRegionsRemoveLarge(m.src.img(), 0, 255, shortLabel.img(), 1, &empty), 3);
  EXPECT_EQ(kazRegionsRemoveLarge(nullptr, 0, 255, m.label.img(), 1, &empty), 3);
  EXPECT_EQ(kazRegionsRemoveLarge(m.src.img(), 0, 255, m.label.img(), 1, nullptr), 3);
  EXPECT_EQ(kazRegionTableApply(3, nullptr, &empty), 3);
  // The end row is exclusive: 10 is the highest that fits this image, and 11 is refused.
  EXPECT_EQ(kazRegionTableApplyRows(3, m.label.img(), &empty, 0, 11), 3);
  kazRegionTable broken = {nullptr, 2, nullptr, 3};  // regions claimed but no map
  EXPECT_EQ(kazRegionsFillHoles(m.src.img(), 0, 255, m.label.img(), &broken), 3);
}

TEST(kazRegionsFillHoles, FrameAndOtherValues) {
  Mask m(20, 12);
  m.Rect(4, 3, 8, 6, 255);
  m.Rect(6, 5, 3, 2, 0);  // a hole
  kazRegionTable t = kazLabelValueRegions(m.src.img(), 0, 255, m.label.img());
  ASSERT_EQ(t.regionCount, 3);
  // The region that spans the image takes the first value, 10, and the blob and its hole take the
  // second, 0. Outside pixels were 0 before, so a pixel left unwritten there would fail.
  ASSERT_EQ(kazRegionsFillHoles(m.src.img(), 10, 0, m.label.img(), &t), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 4 && x < 12 && y >= 3 && y < 9;
      ASSERT_EQ(m.At(x, y), inside ? 0 : 10) << x << "," << y;
    }
  kazRegionTableFree(&t);

  // A map shorter than other * 257 + 1 entries: the prefill entry is not written.
  Mask n(8, 8);
  n.Rect(2, 2, 3, 3, 255);
  kazRegionTable s = kazLabelRegions(n.src.img(), 0, n.label.img());
  ASSERT_EQ(s.regionCount, 1);
  // The box runs from 0 to 7 on both axes of an 8 x 8 mask, while the count stays at the blob's
  // real 9 pixels.
  s.regions[0] = {1, 0, 0, 7, 7, 9, 0, 0};  // claim that it spans the image
  // With 200 as the other value the prefill entry would be 200 * 257 = 51400, far beyond a map for
  // one small blob.
  ASSERT_EQ(kazRegionsFillHoles(n.src.img(), 1, 200, n.label.img(), &s), 0);
  EXPECT_EQ(n.At(3, 3), 1);
  EXPECT_EQ(n.At(0, 0), 200);
  kazRegionTableFree(&s);
}

TEST(kazRegionTableApply, MapsEveryLabelAndTheBackground) {
  Mask m(16, 6);
  m.Rect(1, 1, 3, 3, 255);
  m.Rect(9, 1, 3, 3, 255);
  kazRegionTable t = kazLabelRegions(m.src.img(), 0, m.label.img());
  ASSERT_EQ(t.regionCount, 2);
  ASSERT_EQ(kazRegionTableApplyRows(9, m.label.img(), &t, 0, 2), 0);
  EXPECT_EQ(m.Label(0, 0), 9);
  EXPECT_EQ(m.Label(10, 1), 2);
  EXPECT_EQ(m.Label(0, 3), 0);  // not in the rows
  // Rows 0 and 1 already hold mapped values, so the checks after this look at rows 2 and 5, which
  // the first pass left alone.
  ASSERT_EQ(kazRegionTableApply(9, m.label.img(), &t), 0);
  EXPECT_EQ(m.Label(2, 2), 1);
  EXPECT_EQ(m.Label(0, 5), 9);
  kazRegionTableFree(&t);
}

}  // namespace
