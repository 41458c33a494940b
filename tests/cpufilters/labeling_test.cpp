// labeling_test.cpp: bitmaps, union-find labelling with boxes (diagonal touch, U shapes, many
// labels, overflow), the clean-up of regions with large boxes, and the same-format row copy.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_image.h"
#include "cpufilters/labeling.h"
#include "cpufilters/mat.h"
#include "tests/cpufilters/cpufilters_fixture.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A 16-bit bitmap filled from a 0/1 picture given row by row.
struct Bits {
  Bitmap* b = nullptr;
  Bits(int32_t w, int32_t h) : b(BitmapCreate(w, h, 16, 1)) {
    for (int32_t y = 0; y < h; ++y) memset(b->rows[y], 0, b->rowBytes);
  }
  explicit Bits(const std::vector<std::string>& pic)
      : Bits(static_cast<int32_t>(pic[0].size()), static_cast<int32_t>(pic.size())) {
    for (size_t y = 0; y < pic.size(); ++y) {
      for (size_t x = 0; x < pic[y].size(); ++x)
        set(static_cast<int32_t>(y), static_cast<int32_t>(x), pic[y][x] == '#');
    }
  }
  ~Bits() { BitmapFree(&b); }
  void set(int32_t y, int32_t x, uint16_t v) { reinterpret_cast<uint16_t*>(b->rows[y])[x] = v; }
  int16_t get(int32_t y, int32_t x) const {
    return reinterpret_cast<const int16_t*>(b->rows[y])[x];
  }
};

struct Labelled {
  int32_t count = 0;
  std::vector<ComponentBox> boxes;
};

Labelled Label(const Bits& src, Bits& labels, int32_t bg = 0) {
  ComponentBox* out = reinterpret_cast<ComponentBox*>(0x1);
  Labelled r;
  r.count = LabelComponents(src.b, bg, labels.b, &out);
  if (r.count > 0) {
    EXPECT_NE(out, nullptr);
    r.boxes.assign(out, out + r.count);
  } else {
    EXPECT_EQ(out, nullptr);
  }
  AlignedFree(out);
  return r;
}

void ExpectBox(const ComponentBox& b, int32_t label, int32_t x0, int32_t y0, int32_t x1,
               int32_t y1) {
  EXPECT_EQ(b.label, label);
  EXPECT_EQ(b.x0, x0);
  EXPECT_EQ(b.y0, y0);
  EXPECT_EQ(b.x1, x1);
  EXPECT_EQ(b.y1, y1);
}

}  // namespace

TEST(BitmapCreate, RowBytesRule) {
  struct Case {
    int32_t width, bits, channels, rowBytes;
  };
  const Case cases[] = {{3, 16, 1, 8}, {4, 16, 1, 8}, {3, 32, 1, 12}, {5, 8, 1, 8},
                        {1, 8, 3, 4},  {7, 8, 3, 24}, {4, 8, 1, 4},   {0, 16, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.bits);
    Bitmap* b = BitmapCreate(c.width, 3, c.bits, c.channels);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->rowBytes, c.rowBytes);
    EXPECT_EQ(b->totalBytes, 3 * c.rowBytes);
    EXPECT_EQ(b->rows[2], b->data + 2 * c.rowBytes);
    EXPECT_EQ(b->bitsPerPixel, c.bits);
    EXPECT_EQ(b->channels, c.channels);
    BitmapFree(&b);
    EXPECT_EQ(b, nullptr);
  }
  BitmapFree(nullptr);
  Bitmap* none = nullptr;
  BitmapFree(&none);
  EXPECT_EQ(BitmapCreate(-1, 3, 16, 1), nullptr);
  EXPECT_EQ(BitmapCreate(1 << 20, 1 << 12, 16, 1), nullptr);  // more than int32 bytes
}

TEST(LabelComponents, SmallShapes) {
  struct Case {
    std::vector<std::string> pic;
    std::vector<ComponentBox> boxes;
  };
  const Case cases[] = {
      {{"....", "....", "...."}, {}},
      {{".#", "#."}, {{1, 0, 0, 1, 1}}},  // touching only diagonally
      {{"#.", ".#"}, {{1, 0, 0, 1, 1}}},
      {{"...", "...", "#..", "#..", "#..", "#..", "#..", "#..", "#..", "#.."}, {{1, 0, 2, 0, 9}}},
      // A U whose arms meet only in the bottom row; a separate dot comes second.
      {{"#...#..#", "#...#...", "#...#...", "#####..."}, {{1, 0, 0, 4, 3}, {2, 7, 0, 7, 0}}},
      // A right arm that starts first in scan order and joins through an upper-right neighbour.
      {{"...#", "..#.", ".#..", "#..."}, {{1, 0, 0, 3, 3}}},
      // Column 0 joins through its upper-right neighbour below row 1.
      {{"..", ".#", "#."}, {{1, 0, 1, 1, 2}}},
      {{"#.", "..", ".#", "#.", "..", ".#", "#."},
       {{1, 0, 0, 0, 0}, {2, 0, 2, 1, 3}, {3, 0, 5, 1, 6}}},
      {{"#"}, {{1, 0, 0, 0, 0}}},
      {{"##.##", ".....", "#.#.#"},
       {{1, 0, 0, 1, 0}, {2, 3, 0, 4, 0}, {3, 0, 2, 0, 2}, {4, 2, 2, 2, 2}, {5, 4, 2, 4, 2}}},
      // A W: several unions in one row, the last one deep in the chain.
      {{"#.#.#.#", "#.#.#.#", ".#.#.#."}, {{1, 0, 0, 6, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pic[0] << " / " << c.pic.size() << " rows");
    Bits src(c.pic);
    Bits labels(src.b->width, src.b->height);
    const Labelled r = Label(src, labels);
    ASSERT_EQ(r.count, static_cast<int32_t>(c.boxes.size()));
    for (size_t k = 0; k < c.boxes.size(); ++k) {
      const ComponentBox& w = c.boxes[k];
      ExpectBox(r.boxes[k], w.label, w.x0, w.y0, w.x1, w.y1);
    }
    // Set pixels carry the label of the box that covers them; the others the background.
    for (int32_t y = 0; y < src.b->height; ++y) {
      for (int32_t x = 0; x < src.b->width; ++x) {
        const int16_t l = labels.get(y, x);
        if (c.pic[y][x] != '#') {
          ASSERT_EQ(l, 0);
          continue;
        }
        ASSERT_GE(l, 1);
        const ComponentBox& b = r.boxes[l - 1];
        EXPECT_TRUE(x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) << y << "," << x;
      }
    }
  }
}

TEST(LabelComponents, BackgroundValueOtherThanZero) {
  // Elements equal to bg are background; labels are written over a bg-filled bitmap, and a final
  // label equal to bg still marks its pixels (the source tells them apart).
  Bits src({"##.", "...", "..#"});
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) src.set(y, x, src.get(y, x) ? 9 : 2);
  }
  Bits labels(3, 3);
  const Labelled r = Label(src, labels, 2);
  ASSERT_EQ(r.count, 2);
  EXPECT_EQ(labels.get(0, 0), 1);
  EXPECT_EQ(labels.get(0, 1), 1);
  EXPECT_EQ(labels.get(2, 2), 2);
  EXPECT_EQ(labels.get(1, 1), 2);  // background holds bg, which equals label 2 here
}

TEST(LabelComponents, ManyIsolatedPixelsAreLabelled) {
  // 100 x 100 with every other pixel of every other row set: 2,500 components. A fixed reserve of
  // 1,024 labels would refuse this image; the table is sized by what the scan can need.
  Bits src(100, 100);
  for (int32_t y = 0; y < 100; y += 2) {
    for (int32_t x = 0; x < 100; x += 2) src.set(y, x, 1);
  }
  Bits labels(100, 100);
  const Labelled r = Label(src, labels);
  ASSERT_EQ(r.count, 2500);
  ExpectBox(r.boxes[0], 1, 0, 0, 0, 0);
  ExpectBox(r.boxes[2499], 2500, 98, 98, 98, 98);
  EXPECT_EQ(labels.get(2, 4), 101);  // 50 in row 0, 49 in column 0, then row 2
}

TEST(LabelComponents, MoreComponentsThanLabelsIsAnError) {
  // 400 x 400 dots need 40,000 labels; 16-bit signed labels stop at 32,767.
  Bits src(400, 400);
  for (int32_t y = 0; y < 400; y += 2) {
    for (int32_t x = 0; x < 400; x += 2) src.set(y, x, 1);
  }
  Bits labels(400, 400);
  ComponentBox* out = reinterpret_cast<ComponentBox*>(0x1);
  EXPECT_EQ(LabelComponents(src.b, 0, labels.b, &out), kLabelOverflow);
  EXPECT_EQ(out, nullptr);
  // Just below the limit works.
  Bits fits(362, 362);  // 181 x 181 = 32,761 dots
  for (int32_t y = 0; y < 362; y += 2) {
    for (int32_t x = 0; x < 362; x += 2) fits.set(y, x, 1);
  }
  Bits l2(362, 362);
  EXPECT_EQ(Label(fits, l2).count, 32761);
}

TEST(LabelComponents, RefusesUnusableBitmaps) {
  Bits a(4, 4), b(5, 4);
  ComponentBox* out = nullptr;
  EXPECT_EQ(LabelComponents(a.b, 0, b.b, &out), kLabelBadInput);
  EXPECT_EQ(LabelComponents(nullptr, 0, b.b, &out), kLabelBadInput);
  EXPECT_EQ(LabelComponents(a.b, 0, a.b, nullptr), kLabelBadInput);
  Bitmap* wide = BitmapCreate(4, 4, 32, 1);
  EXPECT_EQ(LabelComponents(wide, 0, a.b, &out), kLabelBadInput);
  BitmapFree(&wide);
}

TEST(LabelComponents, MatchesConnectedComponentsOnRandomMasks) {
#if KAZ_HAVE_ORACLES
  // Partition and inclusive boxes against the 8-connected oracle (labels renumbered).
  for (int32_t density : {30, 50, 65}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << "density " << density << " seed " << seed);
      const int32_t w = 37 + static_cast<int32_t>(seed) * 5,
                    h = 29 + static_cast<int32_t>(seed) * 3;
      std::mt19937 rng(seed * 977 + density);
      cv::Mat mask(h, w, CV_8UC1);
      Bits src(w, h);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const bool on = static_cast<int32_t>(rng() % 100) < density;
          mask.at<uint8_t>(y, x) = on ? 1 : 0;
          src.set(y, x, on);
        }
      }
      cv::Mat cvLabels, stats, centroids;
      const int n = cv::connectedComponentsWithStats(mask, cvLabels, stats, centroids, 8, CV_32S);
      Bits labels(w, h);
      const Labelled r = Label(src, labels);
      ASSERT_EQ(r.count, n - 1);
      std::map<int, int> ours;  // oracle label -> our label
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const int c = cvLabels.at<int>(y, x);
          const int l = labels.get(y, x);
          if (c == 0) {
            ASSERT_EQ(l, 0);
            continue;
          }
          auto it = ours.emplace(c, l).first;
          ASSERT_EQ(it->second, l) << "split component at " << y << "," << x;
        }
      }
      std::set<int> distinct;
      for (auto& kv : ours) distinct.insert(kv.second);
      ASSERT_EQ(distinct.size(), ours.size()) << "merged components";
      for (auto& kv : ours) {
        const ComponentBox& b = r.boxes[kv.second - 1];
        EXPECT_EQ(b.label, kv.second);
        EXPECT_EQ(b.x0, stats.at<int>(kv.first, cv::CC_STAT_LEFT));
        EXPECT_EQ(b.y0, stats.at<int>(kv.first, cv::CC_STAT_TOP));
        EXPECT_EQ(b.x1, b.x0 + stats.at<int>(kv.first, cv::CC_STAT_WIDTH) - 1);
        EXPECT_EQ(b.y1, b.y0 + stats.at<int>(kv.first, cv::CC_STAT_HEIGHT) - 1);
      }
    }
  }
#else
  GTEST_SKIP() << "needs the OpenCV oracle";
#endif
}

TEST(UnionLabels, UnitesUnderTheSmallerRootAndCompresses) {
  // Chains 4 -> 2 -> 1 and 5 -> 3.
  ComponentBox t[6] = {{0, 0, 0, 0, 0},  {1, 0, 0, 1, 1}, {1, 5, 5, 6, 6},
                       {3, 10, 0, 11, 1}, {2, 2, 2, 2, 2}, {3, 20, 20, 21, 21}};
  EXPECT_EQ(FindLabelRoot(t, 4), 1);
  EXPECT_EQ(FindLabelRoot(t, 5), 3);
  EXPECT_EQ(UnionLabels(t, 5, 4), 1);
  EXPECT_EQ(t[5].label, 1);
  EXPECT_EQ(t[3].label, 1);
  EXPECT_EQ(t[4].label, 1);
  EXPECT_EQ(t[2].label, 1);
  // The root's box covers the old root 3's box.
  EXPECT_EQ(t[1].x1, 11);
  EXPECT_EQ(UnionLabels(t, 2, 2), 1);

  ComponentBox s[4] = {{0, 0, 0, 0, 0}, {1, 4, 4, 4, 4}, {2, 9, 9, 9, 9}, {2, 1, 1, 1, 1}};
  SetLabelRoot(s, 3, 1);
  EXPECT_EQ(s[3].label, 1);
  EXPECT_EQ(s[2].label, 1);
  EXPECT_EQ(s[1].x1, 9);
  EXPECT_EQ(s[1].x0, 4);
}

TEST(KeepLargestComponent, KeepsTheBestScoringComponent) {
  // 32-bit source: a 3 x 3 square (box 2 x 2 = 4) and a 5-wide line (box 4 x 0 = 0).
  Bitmap* src = BitmapCreate(8, 6, 32, 1);
  ASSERT_NE(src, nullptr);
  memset(src->data, 0, src->totalBytes);
  auto set = [&](int y, int x) { reinterpret_cast<uint32_t*>(src->rows[y])[x] = 7; };
  for (int x = 0; x < 5; ++x) set(0, x);
  for (int y = 3; y < 6; ++y) {
    for (int x = 4; x < 7; ++x) set(y, x);
  }
  ComponentBox box = {};
  EXPECT_EQ(KeepLargestComponent(src, nullptr, 0, &box), 9);
  EXPECT_EQ(box.x0, 4);
  EXPECT_EQ(box.y0, 3);
  EXPECT_EQ(box.x1, 6);
  EXPECT_EQ(box.y1, 5);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(src->rows[4])[5], 255u);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(src->rows[0])[0], 0u);

  // With weights the line can win: count weight bytes equal to 1 inside [x0, x1) x [y0, y1).
  for (int x = 0; x < 5; ++x) set(0, x);
  for (int y = 3; y < 6; ++y) {
    for (int x = 4; x < 7; ++x) set(y, x);
  }
  Bitmap* weight = BitmapCreate(8, 6, 8, 1);
  memset(weight->data, 0, weight->totalBytes);
  // No weight byte is 1, so no component scores above 0 and the first one wins.
  EXPECT_EQ(KeepLargestComponent(src, weight, 0, &box), 5);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.x1, 4);
  BitmapFree(&weight);
  BitmapFree(&src);
  EXPECT_EQ(KeepLargestComponent(nullptr, nullptr, 0, &box), 0);
}

namespace {

// A mask with a square region of side a x b at (x, y).
void Rect(Mat& m, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t v) {
  for (int32_t r = y; r < y + h; ++r) memset(m.data + r * m.step + x, v, w);
}

}  // namespace

TEST(CleanMaskByComponents, RegionsWithLargeBoxesAreCleared) {
  // Threshold 100: 11 x 11 ((10 x 10) = 100) stays, 12 x 11 ((11 x 10) = 110) goes, a 200-long
  // line ((199 x 0) = 0) stays. The mask is a view with a wider stride than its width.
  std::vector<uint8_t> buf(60 * 256, 0);
  KAZ_IMAGE img = {};
  img.format = 9;
  img.width = 230;
  img.height = 60;
  img.data[0] = buf.data();
  img.stride[0] = 256;
  Mat mask;
  ImageToMat(img, mask);
  Rect(mask, 2, 2, 11, 11, 200);
  Rect(mask, 30, 2, 12, 11, 90);
  Rect(mask, 10, 40, 200, 1, 255);
  for (int32_t y = 0; y < 60; ++y) buf[y * 256 + 240] = 33;  // outside the mask's width
  ASSERT_EQ(CleanMaskByComponents(mask, 0, 255, 100), 0);
  EXPECT_EQ(buf[2 * 256 + 2], 200);
  EXPECT_EQ(buf[12 * 256 + 12], 200);
  EXPECT_EQ(buf[5 * 256 + 35], 0);
  EXPECT_EQ(buf[12 * 256 + 41], 0);
  EXPECT_EQ(buf[40 * 256 + 209], 255);
  for (int32_t y = 0; y < 60; ++y) EXPECT_EQ(buf[y * 256 + 240], 33);
}

// Random blobs on rows of several widths (background runs of every length, blobs starting and
// ending anywhere in a group of eight, in the last pixels short of a group), against a flood fill
// of the 8-connected regions and their boxes.
TEST(CleanMaskByComponents, MatchesAFloodFillOfTheRegions) {
  std::mt19937 rng(11);
  for (const int32_t w : {7, 8, 9, 23, 64, 77}) {
    for (int trial = 0; trial < 6; ++trial) {
      const int32_t h = 21;
      Mat m(h, w, 0);
      Rect(m, 0, 0, w, h, 0);
      std::uniform_int_distribution<int32_t> px(0, w - 1), py(0, h - 1), size(1, 9), val(1, 255);
      for (int i = 0; i < 10; ++i) {
        const int32_t x = px(rng), y = py(rng);
        Rect(m, x, y, std::min(size(rng), w - x), std::min(size(rng), h - y),
             static_cast<uint8_t>(val(rng)));
      }
      std::vector<uint8_t> expected(static_cast<size_t>(h) * w);
      for (int32_t y = 0; y < h; ++y) memcpy(&expected[y * w], m.data + y * m.step, w);
      std::vector<int32_t> region(expected.size(), -1);
      for (int32_t start = 0; start < h * w; ++start) {
        if (expected[start] == 0 || region[start] >= 0) continue;
        std::vector<int32_t> stack{start}, members;
        region[start] = start;
        int32_t x0 = w, y0 = h, x1 = -1, y1 = -1;
        while (!stack.empty()) {
          const int32_t q = stack.back();
          stack.pop_back();
          members.push_back(q);
          const int32_t qx = q % w, qy = q / w;
          x0 = std::min(x0, qx), x1 = std::max(x1, qx);
          y0 = std::min(y0, qy), y1 = std::max(y1, qy);
          for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
              const int32_t nx = qx + dx, ny = qy + dy;
              if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
              const int32_t nq = ny * w + nx;
              if (expected[nq] != 0 && region[nq] < 0) region[nq] = start, stack.push_back(nq);
            }
        }
        if ((x1 - x0) * (y1 - y0) > 12)
          for (const int32_t q : members) expected[q] = 0;
      }
      ASSERT_EQ(CleanMaskByComponents(m, 0, 255, 12), 0);
      SCOPED_TRACE(testing::Message() << "w " << w << " trial " << trial);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          ASSERT_EQ(m.data[y * m.step + x], expected[y * w + x]) << x << ", " << y;
    }
  }
}

TEST(CleanMaskByComponents, LabelsEqualToBgOrFillChangeNothing) {
  // Background 1: the first region gets final label 1; it is small and must stay. With fill equal
  // to bg nothing but the large region is cleared either.
  for (int32_t fill : {255, 1}) {
    SCOPED_TRACE(fill);
    Mat m(20, 40, 0);
    memset(m.data, 1, 20 * 40);
    Rect(m, 1, 1, 3, 3, 50);
    Rect(m, 10, 1, 20, 15, 60);
    ASSERT_EQ(CleanMaskByComponents(m, 1, fill, 30), 0);
    EXPECT_EQ(m.data[2 * 40 + 2], 50);
    EXPECT_EQ(m.data[5 * 40 + 15], 1);
    EXPECT_EQ(m.data[19 * 40 + 39], 1);
  }
}

TEST(CleanMaskByComponents, FailuresAreReported) {
  Mat m(16, 16, 0);
  memset(m.data, 0, 256);
  Rect(m, 2, 2, 10, 10, 9);
  std::vector<uint8_t> before(m.data, m.data + 256);
  // First system allocation: the label image; second: the labelling's table.
  for (int32_t nth : {1, 2}) {
    SCOPED_TRACE(nth);
    kazAllocFailNth(nth);
    EXPECT_EQ(CleanMaskByComponents(m, 0, 255, 4), 5);
    kazAllocFailNth(0);
    EXPECT_EQ(std::vector<uint8_t>(m.data, m.data + 256), before);
  }
  Mat empty;
  EXPECT_EQ(CleanMaskByComponents(empty, 0, 255, 4), 3);
  // An empty mask is labelled fine: no region, nothing changes.
  Mat zero(8, 8, 0);
  memset(zero.data, 0, 64);
  EXPECT_EQ(CleanMaskByComponents(zero, 0, 255, 4), 0);
  EXPECT_EQ(CleanImageByComponents(nullptr, 0, 255, 4), 3);
}

TEST(CopyImageSameFormat, CopiesEachPlaneAtItsStrides) {
  struct Case {
    int32_t format, planes;
  };
  for (const Case c : {Case{9, 1}, Case{18, 2}, Case{17, 2}, Case{20, 3}}) {
    SCOPED_TRACE(c.format);
    const int32_t w = 10, h = 6;
    KAZ_IMAGE src = kazImageCreate(w, h, c.format);
    ASSERT_NE(src.data[0], nullptr);
    KAZ_IMAGE dst = src;
    std::vector<uint8_t> d0(h * 16, 0xEE), d1(h / 2 * 16, 0xEE), d2(h / 2 * 8, 0xEE);
    dst.data[0] = d0.data();
    dst.stride[0] = 16;
    dst.data[1] = d1.data();
    dst.stride[1] = c.format == 20 ? 8 : 16;
    if (c.format == 20) {
      dst.data[1] = d2.data();
      dst.data[2] = d1.data();
      dst.stride[2] = 16;
    }
    const int32_t rowBytes[3] = {w, c.format == 20 ? w / 2 : w, w / 2};
    const int32_t rows[3] = {h, h / 2, h / 2};
    for (int32_t p = 0; p < c.planes; ++p) {
      for (int32_t y = 0; y < rows[p]; ++y) {
        for (int32_t x = 0; x < rowBytes[p]; ++x) {
          src.data[p][y * src.stride[p] + x] = static_cast<uint8_t>(p * 100 + y * 10 + x);
        }
      }
    }
    ASSERT_EQ(CopyImageSameFormat(&dst, &src), 0);
    for (int32_t p = 0; p < c.planes; ++p) {
      for (int32_t y = 0; y < rows[p]; ++y) {
        for (int32_t x = 0; x < rowBytes[p]; ++x) {
          ASSERT_EQ(dst.data[p][y * dst.stride[p] + x], p * 100 + y * 10 + x)
              << p << ":" << y << "," << x;
        }
        if (rowBytes[p] < dst.stride[p]) {
          EXPECT_EQ(dst.data[p][y * dst.stride[p] + rowBytes[p]], 0xEE);
        }
      }
    }
    kazImageFree(&src);
  }
}

TEST(CopyImageSameFormat, EqualStridesStillCopy) {
  // Two separate grey images with the same stride: the rows are copied (the buffers differ).
  KAZ_IMAGE a = kazImageCreate(8, 4, 9), b = kazImageCreate(8, 4, 9);
  memset(a.data[0], 5, 32);
  memset(b.data[0], 0, 32);
  EXPECT_EQ(CopyImageSameFormat(&b, &a), 0);
  EXPECT_EQ(b.data[0][31], 5);
  EXPECT_EQ(CopyImageSameFormat(&a, &a), 0);  // same bytes: nothing to do

  KAZ_IMAGE c = kazImageCreate(9, 4, 9), rgba = kazImageCreate(8, 4, 7);
  EXPECT_EQ(CopyImageSameFormat(&c, &a), 3);     // widths differ
  EXPECT_EQ(CopyImageSameFormat(&rgba, &a), 3);  // formats differ
  EXPECT_EQ(CopyImageSameFormat(&rgba, &rgba), 4);
  EXPECT_EQ(CopyImageSameFormat(nullptr, &a), 3);
  kazImageFree(&a);
  kazImageFree(&b);
  kazImageFree(&c);
  kazImageFree(&rgba);
}
