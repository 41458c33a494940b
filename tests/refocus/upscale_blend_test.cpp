// upscale_blend_test.cpp: the 2x upscale-and-blend kernels: hand-worked values, the edge-row
// blend, column 0 under its mask, the vector kernels against the pixel-by-pixel forms around the
// 8-column steps, band splits, and the two-band stage functions on their pool.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "refocus/refocus_internal.h"
#include "tests/util/test_data.h"

namespace {

// A plane of rows x cols bytes with stride cols + pad, exactly sized so that ASan sees a read
// past its last row.
struct Plane {
  int32_t cols, rows, stride;
  std::vector<uint8_t> b;
  Plane(int32_t c, int32_t r, int32_t pad = 0, uint8_t fill = 0)
      : cols(c), rows(r), stride(c + pad),
        b(r > 0 ? static_cast<size_t>(c + pad) * (r - 1) + c : 0, fill) {}
  uint8_t* row(int32_t y) { return b.data() + static_cast<ptrdiff_t>(y) * stride; }
  uint8_t& at(int32_t y, int32_t x) { return row(y)[x]; }
  void Random(std::mt19937& rng) {
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < cols; ++x) at(y, x) = static_cast<uint8_t>(rng());
  }
};

// Luma kernel case: source w x h, output 2w x 2h.
struct YCase {
  int32_t w, h;
  Plane src, alpha, sharp, dst;
  YCase(int32_t w_, int32_t h_, uint32_t seed, int32_t pad = 3)
      : w(w_), h(h_), src(w_, h_, pad), alpha(w_, h_, pad + 1), sharp(2 * w_, 2 * h_, pad + 2),
        dst(2 * w_, 2 * h_, pad, 0x5A) {
    std::mt19937 rng(seed);
    src.Random(rng);
    alpha.Random(rng);
    sharp.Random(rng);
  }
  // Rows [r0, r1) of the source with the given flags.
  int32_t Band(bool reference, int32_t r0, int32_t r1, int32_t first, int32_t last) {
    auto fn = reference ? ref::UpScale2RefineYRows : UpScale2RefineYRows;
    return fn(src.row(r0), alpha.row(r0), sharp.row(2 * r0), dst.row(2 * r0), w, r1 - r0,
              src.stride, alpha.stride, sharp.stride, dst.stride, first, last);
  }
};

struct UVCase {
  int32_t w, h;
  Plane c, d, alpha, sharp, dst;
  UVCase(int32_t w_, int32_t h_, uint32_t seed)
      : w(w_), h(h_), c(w_, h_, 5), d(w_, h_, 5), alpha(2 * w_, 2 * h_, 1),
        sharp(4 * w_, 2 * h_, 6), dst(4 * w_, 2 * h_, 2, 0xA5) {
    std::mt19937 rng(seed);
    c.Random(rng);
    d.Random(rng);
    alpha.Random(rng);
    sharp.Random(rng);
  }
  int32_t Band(bool reference, int32_t r0, int32_t r1, int32_t first, int32_t last) {
    auto fn = reference ? ref::UpScale2RefineUVRows : UpScale2RefineUVRows;
    return fn(c.row(r0), d.row(r0), alpha.row(2 * r0), sharp.row(2 * r0), dst.row(2 * r0), w,
              r1 - r0, c.stride, alpha.stride, sharp.stride, dst.stride, first, last);
  }
};

// Source rows A = (10, 20) over B = (30, 40): u = 18, 23 (output row 2y - 1) and 28, 33 (row 2y)
// at output columns 1 and 2.
TEST(UpScale2RefineYInner, WorkedValues) {
  struct Case {
    uint8_t a, p;
    int expected[4];
  };
  const Case cases[] = {{255, 0, {17, 22, 27, 32}}, {128, 200, {109, 111, 114, 116}},
                        {0, 77, {77, 77, 77, 77}}};
  for (bool reference : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(reference ? "ref" : "vector") + ", a " + std::to_string(c.a));
      Plane src(2, 2), alpha(2, 2, 0, c.a), sharp(4, 3, 0, c.p), dst(4, 3);
      src.at(0, 0) = 10, src.at(0, 1) = 20, src.at(1, 0) = 30, src.at(1, 1) = 40;
      // One source row (B) with A above it: output rows 1 and 2 of the buffers.
      (reference ? ref::UpScale2RefineYInner : UpScale2RefineYInner)(
          src.row(1), dst.row(2), 2, 1, src.stride, dst.stride, alpha.row(1), alpha.stride,
          sharp.row(2), sharp.stride);
      EXPECT_EQ(dst.at(1, 1), c.expected[0]);
      EXPECT_EQ(dst.at(1, 2), c.expected[1]);
      EXPECT_EQ(dst.at(2, 1), c.expected[2]);
      EXPECT_EQ(dst.at(2, 2), c.expected[3]);
      // Columns 0 and 3 take the nearer row's edge pixel, blended under their alpha.
      EXPECT_EQ(dst.at(1, 0), (10 * c.a + c.p * (256 - c.a)) >> 8);
      EXPECT_EQ(dst.at(2, 0), (30 * c.a + c.p * (256 - c.a)) >> 8);
      EXPECT_EQ(dst.at(1, 3), (20 * c.a + c.p * (256 - c.a)) >> 8);
      EXPECT_EQ(dst.at(2, 3), (40 * c.a + c.p * (256 - c.a)) >> 8);
    }
  }
}

TEST(BlendRowsY, EdgeRowFormula) {
  for (auto fn : {BlendRowsY, ref::BlendRowsY}) {
    struct Case {
      uint8_t u, p, a, expected;
    };
    const Case cases[] = {{10, 200, 128, 104}, {0, 255, 0, 254}, {99, 200, 0, 199},
                          {255, 0, 255, 254}, {10, 0, 255, 10}};
    std::vector<uint8_t> u(40), p(40), a(40);
    for (size_t i = 0; i < 40; ++i) {  // vector steps and scalar tail alike
      const Case& c = cases[i % 5];
      u[i] = c.u, p[i] = c.p, a[i] = c.a;
    }
    ASSERT_EQ(fn(u.data(), 40, p.data(), 40, a.data(), 40, 40, 1), 0);
    for (size_t i = 0; i < 40; ++i) EXPECT_EQ(u[i], cases[i % 5].expected) << i;
    EXPECT_EQ(fn(nullptr, 1, p.data(), 1, a.data(), 1, 1, 1), 5);
    EXPECT_EQ(fn(u.data(), 1, p.data(), 1, nullptr, 1, 1, 1), 5);
  }
}

// The first band doubles source row 0 into output row 0 before the edge blend; with a = 255 and
// p = 0 the blend keeps it.
TEST(UpScale2RefineYRows, FirstRowDoubled) {
  Plane src(3, 1), alpha(3, 1, 0, 255), sharp(6, 2, 0, 0), dst(6, 2);
  src.at(0, 0) = 10, src.at(0, 1) = 20, src.at(0, 2) = 30;
  ASSERT_EQ(UpScale2RefineYRows(src.row(0), alpha.row(0), sharp.row(0), dst.row(0), 3, 1,
                                src.stride, alpha.stride, sharp.stride, dst.stride, 1, 1),
            0);
  EXPECT_EQ(std::vector<uint8_t>(dst.row(0), dst.row(0) + 6),
            (std::vector<uint8_t>{10, 10, 20, 20, 30, 30}));
  EXPECT_EQ(std::vector<uint8_t>(dst.row(1), dst.row(1) + 6),
            (std::vector<uint8_t>{10, 10, 20, 20, 30, 30}));
  EXPECT_EQ(UpScale2RefineYRows(src.row(0), alpha.row(0), sharp.row(0), nullptr, 3, 1, 3, 3, 6, 6,
                                1, 1),
            5);
}

// Under a mask of 0 every inner output pixel is the sharp one, column 0 and pair 0 included; the
// first and last rows take (255 p + 128) >> 8.
TEST(UpScale2Refine, ZeroMaskKeepsSharpIncludingColumnZero) {
  YCase y(13, 5, 1);
  UVCase uv(11, 4, 2);
  for (Plane* a : {&y.alpha, &uv.alpha})
    for (uint8_t& v : a->b) v = 0;
  ASSERT_EQ(y.Band(false, 0, y.h, 1, 1), 0);
  ASSERT_EQ(uv.Band(false, 0, uv.h, 1, 1), 0);
  for (int32_t r = 0; r < 2 * y.h; ++r)
    for (int32_t x = 0; x < 2 * y.w; ++x) {
      const int p = y.sharp.at(r, x);
      const bool edge = r == 0 || r == 2 * y.h - 1;
      ASSERT_EQ(y.dst.at(r, x), edge ? (255 * p + 128) >> 8 : p) << r << "," << x;
    }
  for (int32_t r = 0; r < 2 * uv.h; ++r)
    for (int32_t x = 0; x < 4 * uv.w; ++x) {
      const int p = uv.sharp.at(r, x);
      const bool edge = r == 0 || r == 2 * uv.h - 1;
      ASSERT_EQ(uv.dst.at(r, x), edge ? (255 * p + 128) >> 8 : p) << r << "," << x;
    }
}

// Under a full mask column 0 and pair 0 take the blurred edge pixel, blended like the last column.
TEST(UpScale2Refine, FullMaskColumnZeroIsBlurredEdge) {
  YCase y(9, 3, 3);
  UVCase uv(9, 3, 4);
  for (Plane* a : {&y.alpha, &uv.alpha})
    for (uint8_t& v : a->b) v = 255;
  ASSERT_EQ(y.Band(false, 0, y.h, 1, 1), 0);
  ASSERT_EQ(uv.Band(false, 0, uv.h, 1, 1), 0);
  for (int32_t r = 1; r < 2 * y.h - 1; ++r) {
    const int s = y.src.at(r / 2, 0);  // the nearer source row
    EXPECT_EQ(y.dst.at(r, 0), (s * 255 + y.sharp.at(r, 0)) >> 8) << r;
    const int d = uv.d.at(r / 2, 0), c = uv.c.at(r / 2, 0);
    EXPECT_EQ(uv.dst.at(r, 0), (d * 255 + uv.sharp.at(r, 0)) >> 8) << r;
    EXPECT_EQ(uv.dst.at(r, 1), (c * 255 + uv.sharp.at(r, 1)) >> 8) << r;
  }
}

// Widths around the 8-column steps (1, 7, 8, 9, 16, 17, ...) and short band heights.
TEST(UpScale2Refine, VectorEqualsReference) {
  for (int32_t w : {1, 2, 7, 8, 9, 10, 16, 17, 25, 33, 64}) {
    for (int32_t h : {1, 2, 3, 6}) {
      SCOPED_TRACE("w " + std::to_string(w) + ", h " + std::to_string(h));
      const uint32_t seed = kaztest::Seed() + static_cast<uint32_t>(w * 16 + h);
      YCase vec(w, h, seed), ref(w, h, seed);
      ASSERT_EQ(vec.Band(false, 0, h, 1, 1), 0);
      ASSERT_EQ(ref.Band(true, 0, h, 1, 1), 0);
      ASSERT_EQ(vec.dst.b, ref.dst.b);
      UVCase uvVec(w, h, seed), uvRef(w, h, seed);
      ASSERT_EQ(uvVec.Band(false, 0, h, 1, 1), 0);
      ASSERT_EQ(uvRef.Band(true, 0, h, 1, 1), 0);
      ASSERT_EQ(uvVec.dst.b, uvRef.dst.b);
    }
  }
}

// Bands with flags (1, 0), (0, 0), ..., (0, 1) write every output row once and give the bytes of
// one call over the whole plane.
TEST(UpScale2Refine, BandsEqualOneCall) {
  const int32_t w = 21, h = 9;
  const std::vector<std::vector<int32_t>> splits = {{0, 4, 9}, {0, 1, 2, 8, 9}, {0, 3, 6, 9}};
  for (const auto& cut : splits) {
    SCOPED_TRACE("bands " + std::to_string(cut.size() - 1));
    YCase whole(w, h, 5), bands(w, h, 5);
    UVCase uvWhole(w, h, 6), uvBands(w, h, 6);
    ASSERT_EQ(whole.Band(false, 0, h, 1, 1), 0);
    ASSERT_EQ(uvWhole.Band(false, 0, h, 1, 1), 0);
    for (size_t i = 0; i + 1 < cut.size(); ++i) {
      const int32_t first = i == 0, last = i + 2 == cut.size();
      ASSERT_EQ(bands.Band(false, cut[i], cut[i + 1], first, last), 0);
      ASSERT_EQ(uvBands.Band(false, cut[i], cut[i + 1], first, last), 0);
    }
    EXPECT_EQ(whole.dst.b, bands.dst.b);
    EXPECT_EQ(uvWhole.dst.b, uvBands.dst.b);
  }
}

TEST(BlendRowsVU, EdgeBlendOfPackedPlanes) {
  const uint8_t c[2] = {10, 250}, d[2] = {200, 0}, alpha[2] = {128, 0};
  const uint8_t sharp[4] = {0, 255, 100, 255};
  uint8_t out[4] = {};
  BlendRowsVU(out, 4, sharp, 4, alpha, 2, 2, 1, c, d);
  EXPECT_EQ(out[0], (200 * 128 + 0 * 127 + 128) >> 8);
  EXPECT_EQ(out[1], (10 * 128 + 255 * 127 + 128) >> 8);
  EXPECT_EQ(out[2], (100 * 255 + 128) >> 8);
  EXPECT_EQ(out[3], 254);
}

// The stage functions split the rows into two bands on their own pool: R = 5 gives bands of 2 and
// 3 source rows, and the result equals one call; one row makes one band.
TEST(kazBokeh_UpScale2Refine, TwoBandsEqualOneCall) {
  for (int32_t h : {1, 2, 5}) {
    SCOPED_TRACE("rows " + std::to_string(h));
    YCase pooled(19, h, 7), whole(19, h, 7);
    ASSERT_EQ(kazBokeh_UpScale2RefileY(pooled.src.row(0), pooled.alpha.row(0),
                                       pooled.sharp.row(0), pooled.dst.row(0), pooled.w, h,
                                       pooled.src.stride, pooled.alpha.stride,
                                       pooled.sharp.stride, pooled.dst.stride),
              0);
    ASSERT_EQ(whole.Band(false, 0, h, 1, 1), 0);
    EXPECT_EQ(pooled.dst.b, whole.dst.b);

    UVCase uvPooled(12, h, 8), uvWhole(12, h, 8);
    ASSERT_EQ(kazBokeh_UpScale2RefineUV(uvPooled.c.row(0), uvPooled.d.row(0),
                                        uvPooled.alpha.row(0), uvPooled.sharp.row(0),
                                        uvPooled.dst.row(0), uvPooled.w, h, uvPooled.c.stride,
                                        uvPooled.alpha.stride, uvPooled.sharp.stride,
                                        uvPooled.dst.stride),
              0);
    ASSERT_EQ(uvWhole.Band(false, 0, h, 1, 1), 0);
    EXPECT_EQ(uvPooled.dst.b, uvWhole.dst.b);
  }
}

}  // namespace
