// guided_refine_test.cpp: the depth refinement by the colour guided filter: the Mat form of the
// colour filter against the filter on image records, the refinement against the composition of
// its steps (guides R, G, B from the photo, radius 10, subsample 2, eps 0.001, 3x3 median, copy
// into the reference plane, resize), a mask edge pulled onto the photo's edge, a reference plane
// with a wider step, refusals and missing memory.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "base/kaz_alloc.h"
#include "cpufilters/plane_utils.h"
#include "refocus/refocus_internal.h"
#include "src/imgproc/kaz_guidedfilter.h"

namespace {

void Fill(Mat& m, uint32_t seed, int lo, int hi) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) m.data[y * m.step + x] = static_cast<uint8_t>(d(rng));
}

bool Same(const Mat& a, const Mat& b) {
  if (a.rows != b.rows || a.cols != b.cols) return false;
  for (int32_t y = 0; y < a.rows; ++y)
    if (memcmp(a.data + y * a.step, b.data + y * b.step, a.cols) != 0) return false;
  return true;
}

// A photo whose luma steps from dark to bright at column edge, with neutral chroma and noise.
struct Photo {
  Mat y, u, v;
  Photo(int32_t h, int32_t w, int32_t edge, uint32_t seed) : y(h, w, 0), u(h, w, 0), v(h, w, 0) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) {
        y.data[r * y.step + c] = static_cast<uint8_t>((c < edge ? 60 : 190) + noise(rng));
        u.data[r * u.step + c] = static_cast<uint8_t>(128 + noise(rng));
        v.data[r * v.step + c] = static_cast<uint8_t>(128 + noise(rng));
      }
  }
};

TEST(GuidedFilterMats, IsTheColourFilterOverViewsOfThePlanes) {
  const int32_t h = 40, w = 48;
  Mat g0(h, w, 0), g1(h, w, 0), g2(h, w, 0), in(h, w, 0), out(h, w, 0), want(h, w, 0);
  Fill(g0, 1, 0, 255);
  Fill(g1, 2, 0, 255);
  Fill(g2, 3, 0, 255);
  Fill(in, 4, 0, 255);
  ASSERT_EQ(GuidedFilterMats(g0, g1, g2, in, out, 6, 2, 0.01f), 0);
  const KAZ_IMAGE i0 = MatToImage(g0), i1 = MatToImage(g1), i2 = MatToImage(g2);
  const KAZ_IMAGE ii = MatToImage(in);
  KAZ_IMAGE o = MatToImage(want);
  ASSERT_EQ(kazGuidedFilterColorPlanes(&i0, &i1, &i2, &ii, &o, 6, 2, 0.01f), 0);
  EXPECT_TRUE(Same(out, want));
  // The filter's own refusals come back; a plane of another element size is refused first.
  Mat small(14, w, 0), wide(h, w, 4);
  EXPECT_EQ(GuidedFilterMats(small, small, small, small, small, 6, 2, 0.01f), 3);
  EXPECT_EQ(GuidedFilterMats(g0, g1, g2, wide, out, 6, 2, 0.01f), 3);
  EXPECT_EQ(GuidedFilterMats(g0, g1, Mat(), in, out, 6, 2, 0.01f), 3);
}

TEST(GuidedfilterBGR_Median, TheCompositionOfItsSteps) {
  const int32_t h = 48, w = 64;
  Photo ph(h, w, 30, 7);
  Mat depth(h, w, 0), ref(h, w, 0), out(24, 32, 0);
  Fill(depth, 8, 0, 255);
  ASSERT_EQ(GuidedfilterBGR_Median(depth, ref, out, ph.y, ph.u, ph.v), 0);

  Mat b(h, w, 0), g(h, w, 0), r(h, w, 0), t(h, w, 0), o(h, w, 0), small(24, 32, 0);
  YuvToBgrPlanes(ph.y, ph.u, ph.v, b, g, r, 0, h);
  const KAZ_IMAGE ir = MatToImage(r), ig = MatToImage(g), ib = MatToImage(b);
  const KAZ_IMAGE id = MatToImage(depth);
  KAZ_IMAGE it = MatToImage(t);
  ASSERT_EQ(kazGuidedFilterColorPlanes(&ir, &ig, &ib, &id, &it, 10, 2, 0.001f), 0);
  ASSERT_EQ(MedianFilter3x3(t.data, o.data, w, h), 0);
  ASSERT_EQ(MatResizeGray(o, small, small.size()), 0);
  EXPECT_TRUE(Same(ref, o));
  EXPECT_TRUE(Same(out, small));
}

TEST(GuidedfilterBGR_Median, PutsTheMaskEdgeOnThePhotosEdge) {
  // The photo steps between columns 29 and 30, the mask three columns to the left or to the
  // right of it: after the refinement the steepest step of every row lies on the photo's edge.
  const int32_t h = 64, w = 72;
  Photo ph(h, w, 30, 9);
  for (int32_t maskEdge : {27, 33}) {
    SCOPED_TRACE(maskEdge);
    Mat depth(h, w, 0), ref(h, w, 0), out(h, w, 0);
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) depth.data[r * depth.step + c] = c < maskEdge ? 0 : 255;
    ASSERT_EQ(GuidedfilterBGR_Median(depth, ref, out, ph.y, ph.u, ph.v), 0);
    for (int32_t r = 8; r < h - 8; ++r) {
      const uint8_t* row = ref.data + r * ref.step;
      int32_t at = 0;
      for (int32_t c = 1; c < w; ++c)
        if (row[c] - row[c - 1] > row[at] - (at > 0 ? row[at - 1] : row[at])) at = c;
      EXPECT_EQ(at, 30) << "row " << r;
      EXPECT_GT(row[30] - row[29], 60) << "row " << r;
    }
  }
}

TEST(GuidedfilterBGR_Median, WiderReferenceStepRefusalsAndMissingMemory) {
  const int32_t h = 40, w = 48;
  Photo ph(h, w, 20, 3);
  Mat depth(h, w, 0), packed(h, w, 0), out(h, w, 0);
  Fill(depth, 4, 0, 255);
  ASSERT_EQ(GuidedfilterBGR_Median(depth, packed, out, ph.y, ph.u, ph.v), 0);
  // A reference plane with 16 spare bytes per row gets the same rows; the spare bytes stay.
  const int32_t step = w + 16;
  std::vector<uint8_t> buf(size_t(step) * h, 0xEE);
  Mat ref(h, w, 0, buf.data());
  ref.step = step;
  ASSERT_EQ(GuidedfilterBGR_Median(depth, ref, out, ph.y, ph.u, ph.v), 0);
  EXPECT_TRUE(Same(ref, packed));
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = w; c < step; ++c) ASSERT_EQ(buf[r * step + c], 0xEE);

  // Planes of another size or element type, or missing: 3 with ref and out untouched.
  Mat other(h, w + 2, 0), wide(h, w, 4), none;
  Mat untouched(h, w, 0), outUntouched(h, w, 0);
  memset(untouched.data, 0x5A, size_t(h) * w);
  memset(outUntouched.data, 0x5A, size_t(h) * w);
  EXPECT_EQ(GuidedfilterBGR_Median(other, untouched, outUntouched, ph.y, ph.u, ph.v), 3);
  EXPECT_EQ(GuidedfilterBGR_Median(depth, untouched, outUntouched, ph.y, other, ph.v), 3);
  EXPECT_EQ(GuidedfilterBGR_Median(depth, untouched, outUntouched, ph.y, ph.u, wide), 3);
  EXPECT_EQ(GuidedfilterBGR_Median(depth, untouched, none, ph.y, ph.u, ph.v), 3);
  Mat small(12, w, 0), smallRef(12, w, 0), sy(12, w, 0);
  EXPECT_EQ(GuidedfilterBGR_Median(small, smallRef, out, sy, sy, sy), 3);  // 12 / 2 rows < 8
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      ASSERT_EQ(untouched.data[r * w + c], 0x5A);
      ASSERT_EQ(outUntouched.data[r * w + c], 0x5A);
    }

  // Each allocation of the filter and the resize failing in turn: 5, and out is not written.
  for (int nth = 1;; ++nth) {
    kazAllocFailNth(nth);
    const int32_t st = GuidedfilterBGR_Median(depth, untouched, outUntouched, ph.y, ph.u, ph.v);
    kazAllocFailNth(0);
    if (st == 0) break;
    ASSERT_EQ(st, 5) << "allocation " << nth;
    for (int32_t i = 0; i < h * w; ++i) ASSERT_EQ(outUntouched.data[i], 0x5A) << nth;
    ASSERT_LT(nth, 40);
  }
}

}  // namespace
