// bilinear_exact_test.cpp: the exact 2x / 4x kernels: vector rows against the scalar rows, whole
// planes against the per-pixel model, hand-worked values, and their memory failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/kaz_resize_bilinear.h"
#include "src/kaz_resize_bilinear_rows.h"
#include "tests/imgproc/resize_model.h"
#include "tests/util/guard_buffer.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::GuardBuffer;
using kaztest::Plane8;
namespace model = kaztest::model;

// One row function seen as: `inRows` source rows of inBytes(w) bytes, `outRows` output rows of
// outBytes(w) bytes.
struct RowFn {
  const char* name;
  int inRows;
  std::function<size_t(int)> inBytes;
  int outRows;
  std::function<size_t(int)> outBytes;
  using Call = std::function<void(const uint8_t*, ptrdiff_t, uint8_t*, ptrdiff_t, int)>;
  Call simd, ref;
};

std::vector<RowFn> RowFns() {
  auto same = [](size_t k) { return [k](int w) { return k * size_t(w); }; };
  return {
      {"H2", 1, same(1), 1, same(2),
       [](const uint8_t* s, ptrdiff_t, uint8_t* o, ptrdiff_t, int w) { kazExactH2Row(s, o, w); },
       [](const uint8_t* s, ptrdiff_t, uint8_t* o, ptrdiff_t, int w) { ref::kazExactH2Row(s, o, w); }},
      {"Up2Band", 2, same(1), 2, same(2),
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t os, int w) {
         kazExactUp2BandRow(s, s + ss, o, o + os, w);
       },
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t os, int w) {
         ref::kazExactUp2BandRow(s, s + ss, o, o + os, w);
       }},
      {"Up2Band9331", 2, same(1), 2, same(2),
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t os, int w) {
         kazExactUp2Band9331Row(s, s + ss, o, o + os, w);
       },
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t os, int w) {
         ref::kazExactUp2Band9331Row(s, s + ss, o, o + os, w);
       }},
      {"H4", 1, same(1), 1, same(4),
       [](const uint8_t* s, ptrdiff_t, uint8_t* o, ptrdiff_t, int w) { kazExactH4Row(s, o, w); },
       [](const uint8_t* s, ptrdiff_t, uint8_t* o, ptrdiff_t, int w) { ref::kazExactH4Row(s, o, w); }},
      {"Up4Band", 2, same(1), 4, same(4),
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t os, int w) {
         kazExactUp4BandRows(s, s + ss, o, os, w);
       },
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t os, int w) {
         ref::kazExactUp4BandRows(s, s + ss, o, os, w);
       }},
      {"Down2", 2, same(2), 1, same(1),
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) { kazExactDown2Row(s, s + ss, o, w); },
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) {
         ref::kazExactDown2Row(s, s + ss, o, w);
       }},
      {"Down4", 4, same(4), 1, same(1),
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) { kazExactDown4Row(s, ss, o, w); },
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) { ref::kazExactDown4Row(s, ss, o, w); }},
      {"Down2UV", 2, same(4), 1, same(2),
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) { kazExactDown2UVRow(s, s + ss, o, w); },
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) {
         ref::kazExactDown2UVRow(s, s + ss, o, w);
       }},
      {"Down4UV", 4, same(8), 1, same(2),
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) { kazExactDown4UVRow(s, ss, o, w); },
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) {
         ref::kazExactDown4UVRow(s, ss, o, w);
       }},
      {"SplitUV", 1, same(2), 2, same(1),
       [](const uint8_t* s, ptrdiff_t, uint8_t* o, ptrdiff_t os, int w) { kazExactSplitUVRow(s, o, o + os, w); },
       [](const uint8_t* s, ptrdiff_t, uint8_t* o, ptrdiff_t os, int w) {
         ref::kazExactSplitUVRow(s, o, o + os, w);
       }},
      {"MergeUV", 2, same(1), 1, same(2),
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) { kazExactMergeUVRow(s, s + ss, o, w); },
       [](const uint8_t* s, ptrdiff_t ss, uint8_t* o, ptrdiff_t, int w) {
         ref::kazExactMergeUVRow(s, s + ss, o, w);
       }},
  };
}

// Vector and scalar rows agree byte for byte around every block size (8 and 16 lanes), on sources
// one byte off alignment with wide strides; outputs start as different bytes and end at a guard
// page, so an unwritten or stray byte shows.
TEST(ExactRows, VectorMatchesScalar) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const RowFn& f : RowFns()) {
    for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 25, 31, 32, 33, 53, 2000}) {
      SCOPED_TRACE(std::string(f.name) + " w=" + std::to_string(w));
      const ptrdiff_t inStride = ptrdiff_t(f.inBytes(w)) + 37;
      auto src = kaztest::RandomBytes(size_t(inStride) * f.inRows + 1, seed + w);
      const size_t ob = f.outBytes(w);
      GuardBuffer a(ob * f.outRows, 0x11), b(ob * f.outRows, 0x22);
      f.simd(src.data() + 1, inStride, a.data(), ptrdiff_t(ob), w);
      f.ref(src.data() + 1, inStride, b.data(), ptrdiff_t(ob), w);
      ASSERT_EQ(0, memcmp(a.data(), b.data(), ob * f.outRows));
    }
  }
}

// Extremes: rows of 0 and 255 next to each other exercise the widest intermediate sums.
TEST(ExactRows, VectorMatchesScalarAtExtremes) {
  for (const RowFn& f : RowFns()) {
    const int w = 37;
    const ptrdiff_t inStride = ptrdiff_t(f.inBytes(w));
    std::vector<uint8_t> src(size_t(inStride) * f.inRows);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (i / 3) % 2 ? 255 : 0;
    const size_t ob = f.outBytes(w);
    std::vector<uint8_t> a(ob * f.outRows, 1), b(ob * f.outRows, 2);
    f.simd(src.data(), inStride, a.data(), ptrdiff_t(ob), w);
    f.ref(src.data(), inStride, b.data(), ptrdiff_t(ob), w);
    EXPECT_EQ(a, b) << f.name;
  }
}

struct PlaneCase {
  int w, h;
};

// Whole planes through each grey kernel equal the per-pixel model, with every byte written.
TEST(ExactKernels, GreyPlanesMatchModel) {
  const uint32_t seed = kaztest::Seed();
  for (PlaneCase c : {PlaneCase{8, 3}, {9, 5}, {17, 4}, {33, 7}, {40, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Plane8 s = kaztest::RandomPlane(c.w, c.h, seed + c.w);
    auto run = [&](int ow, int oh, const std::function<void(uint8_t*, ptrdiff_t)>& fn) {
      auto r = kaztest::RunTwice(9, ow, oh, 0, ow, oh, [&](KAZ_IMAGE* d) {
        fn(d->data[0], d->stride[0]);
        return 0;
      });
      EXPECT_TRUE(std::all_of(r.mask.v.begin(), r.mask.v.end(), [](uint8_t m) { return m; }));
      return r.bytes;
    };
    const Plane8 up2 = run(2 * c.w, 2 * c.h, [&](uint8_t* d, ptrdiff_t ds) {
      kazBilinearUp2Rows(d, s.v.data(), c.w, c.h, c.w, ds, 1, 1);
    });
    EXPECT_EQ("", kaztest::FirstMismatch(up2, model::Up2(model::Samples(s), c.w, c.h, true)));
    const Plane8 up4 = run(4 * c.w, 4 * c.h, [&](uint8_t* d, ptrdiff_t ds) {
      kazBilinearUp4Rows(s.v.data(), d, c.w, c.h, c.w, ds, 4 * c.h, 1, 1);
    });
    EXPECT_EQ("", kaztest::FirstMismatch(up4, model::Up4(model::Samples(s), c.w, c.h)));
    if (c.h >= 4) {
      const Plane8 d2 = run(c.w / 2, c.h / 2, [&](uint8_t* d, ptrdiff_t ds) {
        kazBilinearDown2Rows(d, s.v.data(), c.w, c.h & ~1, c.w, ds);
      });
      EXPECT_EQ("", kaztest::FirstMismatch(d2, model::Down2(model::Samples(s), c.w / 2, c.h / 2)));
      const Plane8 d4 = run(c.w / 4, c.h / 4, [&](uint8_t* d, ptrdiff_t ds) {
        kazBilinearDown4Rows(d, s.v.data(), c.w, c.h & ~3, c.w, ds);
      });
      EXPECT_EQ("", kaztest::FirstMismatch(d4, model::Down4(model::Samples(s), c.w / 4, c.h / 4)));
    }
  }
}

// Chroma kernels: per channel the grey arithmetic (2x upscale: 9:3:3:1 inside, the H2 cascade on
// the first and last rows); the channels never mix.
TEST(ExactKernels, ChromaPlanesMatchModel) {
  const uint32_t seed = kaztest::Seed();
  for (PlaneCase c : {PlaneCase{8, 2}, {9, 3}, {16, 4}, {21, 8}, {5, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + " pairs x" + std::to_string(c.h));
    const Plane8 s = kaztest::RandomPlane(2 * c.w, c.h, seed + c.w);
    auto run = [&](int pairs, int rows, const std::function<int(uint8_t*, ptrdiff_t)>& fn) {
      auto r = kaztest::RunTwice(41, pairs, rows, 0, 2 * pairs, rows,
                                 [&](KAZ_IMAGE* d) { return fn(d->data[0], d->stride[0]); });
      EXPECT_EQ(0, r.status);
      EXPECT_TRUE(std::all_of(r.mask.v.begin(), r.mask.v.end(), [](uint8_t m) { return m; }));
      return r.bytes;
    };
    const Plane8 up2 = run(2 * c.w, 2 * c.h, [&](uint8_t* d, ptrdiff_t ds) {
      return kazBilinearUp2UVRows(d, s.v.data(), c.w, c.h, 2 * c.w, ds, 1, 1);
    });
    const Plane8 want2 = model::Interleave(model::Up2(model::Channel(s, 0), c.w, c.h, false),
                                           model::Up2(model::Channel(s, 1), c.w, c.h, false));
    EXPECT_EQ("", kaztest::FirstMismatch(up2, want2));
    const Plane8 up4 = run(4 * c.w, 4 * c.h, [&](uint8_t* d, ptrdiff_t ds) {
      return kazBilinearUp4UVRows(s.v.data(), d, c.w, c.h, 2 * c.w, ds, 1, 1);
    });
    const Plane8 want4 = model::Interleave(model::Up4(model::Channel(s, 0), c.w, c.h),
                                           model::Up4(model::Channel(s, 1), c.w, c.h));
    EXPECT_EQ("", kaztest::FirstMismatch(up4, want4));
    if (c.h >= 4) {
      const Plane8 d2 = run(c.w / 2, c.h / 2, [&](uint8_t* d, ptrdiff_t ds) {
        kazBilinearDown2UVRows(d, s.v.data(), 2 * c.w, c.h & ~1, 2 * c.w, ds);
        return 0;
      });
      EXPECT_EQ("", kaztest::FirstMismatch(
                        d2, model::Interleave(model::Down2(model::Channel(s, 0), c.w / 2, c.h / 2),
                                              model::Down2(model::Channel(s, 1), c.w / 2, c.h / 2))));
      const Plane8 d4 = run(c.w / 4, c.h / 4, [&](uint8_t* d, ptrdiff_t ds) {
        kazBilinearDown4UVRows(d, s.v.data(), 2 * c.w, c.h & ~3, 2 * c.w, ds);
        return 0;
      });
      EXPECT_EQ("", kaztest::FirstMismatch(
                        d4, model::Interleave(model::Down4(model::Channel(s, 0), c.w / 4, c.h / 4),
                                              model::Down4(model::Channel(s, 1), c.w / 4, c.h / 4))));
    }
  }
}

// Upscale bands called on ranges [R, R + 2n) (2x) or [R, R + 4n) (4x) tile the plane: every row
// is written by exactly one range, with the whole-plane bytes.
TEST(ExactKernels, UpscaleBandsTileThePlane) {
  const int w = 19, h = 12;
  const Plane8 s = kaztest::RandomPlane(w, h, kaztest::Seed());
  const Plane8 whole2 = model::Up2(model::Samples(s), w, h, true);
  const Plane8 whole4 = model::Up4(model::Samples(s), w, h);
  for (std::vector<int> cuts : {std::vector<int>{0, 1, 2, 3, 12}, {0, 4, 5, 11, 12}, {0, 12},
                                {0, 6, 12}}) {
    for (int factor : {2, 4}) {
      const Plane8& whole = factor == 2 ? whole2 : whole4;
      Plane8 owner(whole.w, whole.h, 0), bytes(whole.w, whole.h, 0);
      for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int r0 = cuts[i], n = cuts[i + 1] - cuts[i];  // source rows of this range
        if (n == 0) continue;
        const bool first = r0 == 0, last = cuts[i + 1] == h;
        auto r = kaztest::RunTwice(9, whole.w, whole.h, 0, whole.w, whole.h, [&](KAZ_IMAGE* d) {
          const ptrdiff_t ds = d->stride[0];
          if (factor == 2) {
            kazBilinearUp2Rows(d->data[0] + 2 * r0 * ds, s.v.data() + r0 * w, w, n, w, ds, first, last);
          } else {
            kazBilinearUp4Rows(s.v.data() + r0 * w, d->data[0] + 4 * r0 * ds, w, n, w, ds, 4 * n,
                               first, last);
          }
          return 0;
        });
        for (size_t k = 0; k < r.mask.v.size(); ++k) {
          if (!r.mask.v[k]) continue;
          owner.v[k] += 1;
          bytes.v[k] = r.bytes.v[k];
        }
      }
      SCOPED_TRACE("factor " + std::to_string(factor) + " cuts " + std::to_string(cuts.size()));
      EXPECT_TRUE(std::all_of(owner.v.begin(), owner.v.end(), [](uint8_t o) { return o == 1; }));
      EXPECT_EQ("", kaztest::FirstMismatch(bytes, whole));
    }
  }
}

TEST(ExactKernels, WorkedValues) {
  // A constant plane stays constant through both upscales, edge columns and rows 0, 1 included.
  {
    const Plane8 s(10, 3, 77);
    Plane8 d2(20, 6), d4(40, 12);
    kazBilinearUp2Rows(d2.v.data(), s.v.data(), 10, 3, 10, 20, 1, 1);
    kazBilinearUp4Rows(s.v.data(), d4.v.data(), 10, 3, 10, 40, 12, 1, 1);
    EXPECT_EQ(d2, Plane8(20, 6, 77));
    EXPECT_EQ(d4, Plane8(40, 12, 77));
  }
  // 2x: a band's edge columns come from their own row only; 4x: edge columns are mixed vertically.
  {
    Plane8 s(9, 2, 0);
    for (int x = 0; x < 9; ++x) s.at(x, 1) = 255;
    Plane8 d2(18, 4), d4(36, 8);
    kazBilinearUp2Rows(d2.v.data(), s.v.data(), 9, 2, 9, 18, 1, 1);
    kazBilinearUp4Rows(s.v.data(), d4.v.data(), 9, 2, 9, 36, 8, 1, 1);
    EXPECT_EQ(0, d2.at(0, 1));    // row 1 is the top of the band: a[0]
    EXPECT_EQ(255, d2.at(0, 2));  // row 2 its bottom: b[0]
    EXPECT_EQ((7 * 0 + 1 * 255 + 4) >> 3, d4.at(0, 2));
    EXPECT_EQ((1 * 0 + 7 * 255 + 4) >> 3, d4.at(35, 5));
  }
  // 4x upscale: rows 0, 1 depend on source row 0 only, the last two rows on the last source row.
  {
    Plane8 s = kaztest::RandomPlane(12, 4, 5), t = s;
    for (int x = 0; x < 12; ++x) t.at(x, 1) = t.at(x, 2) = uint8_t(s.at(x, 1) ^ 0x5A);
    Plane8 a(48, 16), b(48, 16);
    kazBilinearUp4Rows(s.v.data(), a.v.data(), 12, 4, 12, 48, 16, 1, 1);
    kazBilinearUp4Rows(t.v.data(), b.v.data(), 12, 4, 12, 48, 16, 1, 1);
    for (int y : {0, 1, 14, 15}) {
      EXPECT_TRUE(std::equal(&a.at(0, y), &a.at(0, y) + 48, &b.at(0, y))) << "row " << y;
    }
  }
  // 4x downscale rounds twice: 2x2 sums 2, 2, 2, 0 give means 1, 1, 1, 0 and (3 + 2) >> 2 = 1,
  // where one division of 6 by 16 would give 0.
  {
    const uint8_t block[16] = {1, 1, 0, 1, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    uint8_t out = 9;
    kazBilinearDown4Rows(&out, block, 4, 4, 4, 1);
    EXPECT_EQ(1, out);
  }
  // Chroma downscales keep the channels apart.
  {
    std::vector<uint8_t> s(4 * 32);
    for (size_t i = 0; i < s.size(); ++i) s[i] = i & 1 ? 255 : 0;
    std::vector<uint8_t> d2(16), d4(8);
    kazBilinearDown2UVRows(d2.data(), s.data(), 32, 2, 32, 16);
    kazBilinearDown4UVRows(d4.data(), s.data(), 32, 4, 32, 8);
    for (size_t i = 0; i < d2.size(); ++i) EXPECT_EQ(i & 1 ? 255 : 0, d2[i]);
    for (size_t i = 0; i < d4.size(); ++i) EXPECT_EQ(i & 1 ? 255 : 0, d4[i]);
  }
  // 2x chroma upscale of one row that is first and last: both rows are H2 of it, per channel.
  {
    const Plane8 s = kaztest::RandomPlane(2 * 11, 1, 9);
    Plane8 d(44, 2);
    ASSERT_EQ(0, kazBilinearUp2UVRows(d.v.data(), s.v.data(), 11, 1, 22, 44, 1, 1));
    for (int y = 0; y < 2; ++y)
      for (int k = 0; k < 22; ++k)
        for (int c = 0; c < 2; ++c) {
          EXPECT_EQ(model::H2([&](int x) { return int(s.at(2 * x + c, 0)); }, 11, k), d.at(2 * k + c, y));
        }
  }
  // Split: NV21 U (odd bytes) into the first plane, V into the second.
  {
    const uint8_t vu[6] = {10, 20, 11, 21, 12, 22};
    uint8_t first[3], second[3];
    kazSplitUVRows(first, second, vu, 3, 1, 6, 3);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 3), (std::vector<uint8_t>{20, 21, 22}));
    EXPECT_EQ(std::vector<uint8_t>(second, second + 3), (std::vector<uint8_t>{10, 11, 12}));
  }
}

// kazBilinearUp2Band: 9:3:3:1 between a row and the one above it, or H2 rows when first / last.
TEST(ExactKernels, Up2Band) {
  const Plane8 s = kaztest::RandomPlane(13, 2, 3);
  Plane8 out(26, 3, 0);
  kazBilinearUp2Band(out.v.data() + 26, s.v.data() + 13, 13, 13, 26, 0, 1);
  const Plane8 whole = model::Up2(model::Samples(s), 13, 2, false);
  for (int k = 0; k < 26; ++k) {
    EXPECT_EQ(whole.at(k, 1), out.at(k, 0));  // band top (row -1 of the call)
    EXPECT_EQ(whole.at(k, 2), out.at(k, 1));  // band bottom
    EXPECT_EQ(whole.at(k, 3), out.at(k, 2));  // the last row, H2 of source row 1
  }
}

// Working memory of the chroma upscales: each allocation failing in turn answers 5, writes
// nothing and names the missing buffer (2x: lines 1088, 1089) or image (4x: lines 1989-1992).
TEST(ExactKernels, ChromaUpscalesReportMissingMemory) {
  const Plane8 s = kaztest::RandomPlane(2 * 16, 4, 1);
  for (int factor : {2, 4}) {
    std::vector<std::string> lines;
    int failures = 0;
    for (int nth = 1; nth < 20; ++nth) {
      kaztest::LogCapture log;
      kazAllocFailNth(nth);
      auto r = kaztest::RunTwice(41, factor * 16, factor * 4, 0, factor * 32, factor * 4, [&](KAZ_IMAGE* d) {
        const int st = factor == 2
                           ? kazBilinearUp2UVRows(d->data[0], s.v.data(), 16, 4, 32, d->stride[0], 1, 1)
                           : kazBilinearUp4UVRows(s.v.data(), d->data[0], 16, 4, 32, d->stride[0], 1, 1);
        kazAllocFailNth(nth);  // the second run fails the same allocation
        return st;
      });
      kazAllocFailNth(0);
      if (r.status == 0) break;
      ++failures;
      EXPECT_EQ(5, r.status);
      EXPECT_TRUE(std::none_of(r.mask.v.begin(), r.mask.v.end(), [](uint8_t m) { return m; }));
      for (const std::string& t : log.texts("LOG_DBG")) lines.push_back(t);
    }
    SCOPED_TRACE("factor " + std::to_string(factor));
    EXPECT_EQ(4, failures);  // two images and two buffers, or four images
    auto has = [&](const std::string& text) {
      return std::count(lines.begin(), lines.end(), text) > 0;
    };
    if (factor == 2) {
      EXPECT_TRUE(has("src/kaz_resize_bilinear 1088 ptr=(nil)\n"));
      EXPECT_TRUE(has("src/kaz_resize_bilinear 1089 ptr=(nil)\n"));
    } else {
      for (int line = 1989; line <= 1992; ++line) {
        EXPECT_TRUE(has("src/kaz_resize_bilinear " + std::to_string(line) + " kazImage.data[0]=(nil)\n"));
      }
    }
  }
}

}  // namespace
