// convert_rows_test.cpp: the row-range converters through planar RGB, planar YUV 4:4:4 and HSV:
// the fixed-point sets and the HSV step on worked values, the set 1 / set 3 split by column, each
// row kernel against its reference around the vector block, strips against whole images, row
// ranges, refusals, the chroma stride of the NV21-to-HSV members, and OpenCV as an exact oracle.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "src/imgproc/convert_rows_internal.h"
#include "src/imgproc/kaz_convert_more.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::PlaneImage;

namespace {

void ExpectRGB(kazRGB got, int r, int g, int b) {
  EXPECT_EQ(r, got.r);
  EXPECT_EQ(g, got.g);
  EXPECT_EQ(b, got.b);
}

void Fill3(PlaneImage& img, int a, int b, int c) {
  const int v[3] = {a, b, c};
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < img.rows(p); ++y) memset(img.row(p, y), v[p], img.rowBytes(p));
}

// Random rows for the kernels, each offset by one byte from its allocation.
struct Rows {
  std::vector<std::vector<uint8_t>> bufs;
  Rows(int n, int bytes, std::mt19937& rng, bool random = true) {
    for (int i = 0; i < n; ++i) {
      bufs.emplace_back(bytes + 1, uint8_t(0xEE));
      if (random)
        for (auto& b : bufs.back()) b = static_cast<uint8_t>(rng());
    }
  }
  uint8_t* operator[](int i) { return bufs[i].data() + 1; }
  bool operator==(const Rows& o) const { return bufs == o.bufs; }
};

const int kWidths[] = {2, 6, 7, 8, 9, 14, 15, 16, 17, 18, 30, 33, 49, 1002};

}  // namespace

TEST(kazRgbToHsv, WorkedColours) {
  struct Case {
    uint8_t r, g, b, h, s, v;
  };
  const Case cases[] = {
      {255, 0, 0, 0, 255, 255},
      {0, 255, 0, 60, 255, 255},
      {0, 0, 255, 120, 255, 255},
      {255, 0, 255, 150, 255, 255},  // h = -255, t = -120862: -30 + 180
      {255, 255, 0, 30, 255, 255},
      {200, 100, 50, 10, 191, 200},
      {128, 128, 128, 0, 0, 128},
      {0, 0, 0, 0, 0, 0},
      {255, 255, 255, 0, 0, 255},
      {0, 255, 255, 90, 255, 255},  // green wins the tie with blue
      {10, 10, 0, 30, 255, 10},     // red wins the tie with green
  };
  for (const Case& c : cases) {
    uint8_t h, s, v;
    kazRgbToHsv({c.r, c.g, c.b}, &h, &s, &v);
    EXPECT_EQ(c.h, h) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(c.s, s) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(c.v, v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  EXPECT_EQ(0, kazHsvHueDiv[0]);
  EXPECT_EQ(122880, kazHsvHueDiv[1]);
  EXPECT_EQ(482, kazHsvHueDiv[255]);
  EXPECT_EQ(1044480, kazHsvSatDiv[1]);
  EXPECT_EQ(4096, kazHsvSatDiv[255]);
}

TEST(kazConvertRows, FixedPointSets) {
  ExpectRGB(kazYuvToRgbSet1(0, 128, 255), 178, 0, 0);
  ExpectRGB(kazYuvToRgbSet1(255, 0, 128), 255, 255, 28);
  ExpectRGB(kazYuvToRgbSet1(81, 90, 240), 238, 14, 14);
  EXPECT_EQ(74, kazYuvToRgbSet1(0, 12, 81).g);
  EXPECT_EQ(73, kazYuvToRgbSet3(0, 12, 81).g);
  EXPECT_EQ(6, kazYuvToRgbSet1(0, 0, 182).g);
  EXPECT_EQ(5, kazYuvToRgbSet3(0, 0, 182).g);
  ExpectRGB(kazYuvToRgbSet4(16, 128, 128), 0, 0, 0);
  ExpectRGB(kazYuvToRgbSet4(235, 128, 128), 255, 255, 255);
  ExpectRGB(kazYuvToRgbSet4(128, 128, 128), 130, 130, 130);
  ExpectRGB(kazYuvToRgbSet5(16, 128, 128), 16, 16, 16);
  // Set 3 keeps set 1's red and blue everywhere; only green may drop by one.
  for (int y = 0; y < 256; y += 5)
    for (int u = 0; u < 256; u += 3)
      for (int v = 0; v < 256; v += 3) {
        const kazRGB a = kazYuvToRgbSet1(y, u, v), b = kazYuvToRgbSet3(y, u, v);
        ASSERT_EQ(a.r, b.r);
        ASSERT_EQ(a.b, b.b);
        ASSERT_TRUE(a.g == b.g || a.g == b.g + 1) << y << "," << u << "," << v;
      }
  // Set 2: white and black, the U and V limits.
  EXPECT_EQ(255, kazLumaSet2(255, 255, 255));
  EXPECT_EQ(0, kazLumaSet2(0, 0, 0));
  EXPECT_EQ(255, kazVSet2(255, 0, 0));  // 256 limited
  EXPECT_EQ(255, kazUSet2(0, 0, 255));
  EXPECT_EQ(128, kazUSet2(0, 0, 0));
}

// Set 1 in the first 8 * floor(w / 8) columns of a row, set 3 in the rest.
TEST(kazYUV444ToHSV, VectorColumnsAndLeftoverColumnsDiffer) {
  // (0, 12, 81) is green: (60, 255, 74) against (60, 255, 73). (0, 0, 182) is red 76 with
  // green 6 or 5, which moves the hue.
  struct Case {
    int y, u, v, vectorG, loopG;
  } const cases[] = {{0, 12, 81, 74, 73}, {0, 0, 182, 6, 5}};
  for (const Case& c : cases) {
    for (int w : {3, 11, 16, 19}) {
      SCOPED_TRACE(testing::Message() << c.y << "," << c.u << "," << c.v << " width " << w);
      PlaneImage yuv(19, w, 3);
      Fill3(yuv, c.y, c.u, c.v);
      PlaneImage packed(33, w, 3), planar(34, w, 3);
      ASSERT_EQ(0, kazYUV444ToHSV(yuv.img(), packed.img()));
      ASSERT_EQ(0, kazYUV444ToHSVPlanar(yuv.img(), planar.img()));
      for (int x = 0; x < w; ++x) {
        const int g = x < (w & ~7) ? c.vectorG : c.loopG;
        kazRGB rgb = kazYuvToRgbSet1(c.y, c.u, c.v);
        rgb.g = static_cast<uint8_t>(g);
        uint8_t h, s, v;
        kazRgbToHsv(rgb, &h, &s, &v);
        EXPECT_EQ(h, packed.row(0, 2)[3 * x]) << x;
        EXPECT_EQ(v, packed.row(0, 2)[3 * x + 2]) << x;
        EXPECT_EQ(s, packed.row(0, 2)[3 * x + 1]) << x;
        EXPECT_EQ(h, planar.row(0, 1)[x]) << x;
        EXPECT_EQ(s, planar.row(1, 1)[x]) << x;
        EXPECT_EQ(v, planar.row(2, 1)[x]) << x;
      }
    }
  }
}

// Set 1's worked colours from YUV 4:4:4 (8 vector columns and a tail) and from NV21 (16 vector
// columns and a tail pair), into planes and into B, G, R bytes; set 2 back from those planes.
TEST(kazConvertRows, WorkedColoursThroughTheEntries) {
  struct Case {
    int y, u, v, r, g, b;
  } const cases[] = {
      {0, 128, 255, 178, 0, 0}, {255, 0, 128, 255, 255, 28}, {81, 90, 240, 238, 14, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "," << c.u << "," << c.v);
    PlaneImage yuv(19, 13, 2), rgb(35, 13, 2);
    Fill3(yuv, c.y, c.u, c.v);
    ASSERT_EQ(0, kazYUV444ToRGBPlanar(yuv.img(), rgb.img()));
    EXPECT_TRUE(rgb.RowAll(0, 0, c.r));
    EXPECT_TRUE(rgb.RowAll(1, 0, c.g));
    EXPECT_TRUE(rgb.RowAll(2, 0, c.b));

    PlaneImage nv21(18, 18, 2), planes(35, 18, 2), bgr(1, 18, 2);
    for (int y = 0; y < 2; ++y) memset(nv21.row(0, y), c.y, 18);
    for (int x = 0; x < 18; x += 2)
      nv21.row(1, 0)[x] = uint8_t(c.v), nv21.row(1, 0)[x + 1] = uint8_t(c.u);
    ASSERT_EQ(0, kazNV21ToRGBPlanar(nv21.img(), planes.img()));
    ASSERT_EQ(0, kazNV21ToBGRRound(nv21.img(), bgr.img()));
    for (int y = 0; y < 2; ++y) {
      EXPECT_TRUE(planes.RowAll(0, y, c.r) && planes.RowAll(1, y, c.g) && planes.RowAll(2, y, c.b));
      for (int x = 0; x < 18; ++x) {
        const uint8_t* p = bgr.row(0, y) + 3 * x;
        ASSERT_TRUE(p[0] == c.b && p[1] == c.g && p[2] == c.r) << x;
      }
    }

    PlaneImage back(19, 13, 2), grey(9, 13, 2);
    ASSERT_EQ(0, kazRGBPlanarToYUV444(rgb.img(), back.img()));
    ASSERT_EQ(0, kazRGBPlanarToGray(rgb.img(), grey.img()));
    EXPECT_TRUE(back.RowAll(0, 0, kazLumaSet2(c.r, c.g, c.b)));
    EXPECT_TRUE(back.RowAll(1, 0, kazUSet2(c.r, c.g, c.b)));
    EXPECT_TRUE(back.RowAll(2, 0, kazVSet2(c.r, c.g, c.b)));
    EXPECT_TRUE(grey.RowAll(0, 0, kazLumaSet2(c.r, c.g, c.b)));
  }
  // White goes back to (255, 128, 128).
  EXPECT_EQ(128, kazUSet2(255, 255, 255));
  EXPECT_EQ(128, kazVSet2(255, 255, 255));
}

// Three red pixels (V 255 after the limit) and one cyan (V 1): (766 + 2) >> 2 = 192, where a
// truncating mean would give 191.
TEST(kazRGBPlanarToNV21, ChromaIsTheRoundedMeanOfTheBlock) {
  PlaneImage rgb(35, 2, 2), nv21(18, 2, 2);
  Fill3(rgb, 255, 0, 0);
  rgb.row(0, 1)[1] = 0, rgb.row(1, 1)[1] = 255, rgb.row(2, 1)[1] = 255;
  ASSERT_EQ(1, kazVSet2(0, 255, 255));
  ASSERT_EQ(0, kazRGBPlanarToNV21(rgb.img(), nv21.img()));
  EXPECT_EQ(192, nv21.row(1, 0)[0]);
  const int u = (3 * kazUSet2(255, 0, 0) + kazUSet2(0, 255, 255) + 2) >> 2;
  EXPECT_EQ(u, nv21.row(1, 0)[1]);
  EXPECT_EQ(kazLumaSet2(0, 255, 255), nv21.row(0, 1)[1]);
}

TEST(kazNV21ToRGBPlanarRows, RowsPastTheSourceTakeItsLastPair) {
  PlaneImage nv21(18, 4, 4), rgb(35, 4, 8, 0, 0xEE), rgb2(35, 4, 4);
  nv21.Randomize(kaztest::Seed());
  ASSERT_EQ(0, kazNV21ToRGBPlanarRows(nv21.img(), rgb.img(), 4, 6));
  ASSERT_EQ(0, kazNV21ToRGBPlanar(nv21.img(), rgb2.img()));
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < 8; ++y) {
      if (y == 4 || y == 5) {
        EXPECT_EQ(0, memcmp(rgb.row(p, y), rgb2.row(p, y - 2), 4)) << p << " " << y;
      } else {
        EXPECT_TRUE(rgb.RowAll(p, y, 0xEE)) << p << " " << y;
      }
    }
  }
}

// Each kernel against its reference at widths around the vector blocks, both starting from the
// same pre-filled output rows; the whole buffers (one byte before, one after) must agree.
TEST(kazConvertRows, KernelsMatchTheReference) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  for (int w : kWidths) {
    SCOPED_TRACE(w);
    Rows in(6, 3 * w + 2, rng);
    auto check = [&](const char* what, int outs, int bytes,
                     const std::function<void(Rows&, bool)>& run) {
      Rows a(outs, bytes, rng, false), b(outs, bytes, rng, false);
      run(a, true);
      run(b, false);
      EXPECT_TRUE(a == b) << what;
    };
    const uint8_t* const p0[3] = {in[0], in[1], in[2]};
    const uint8_t* const p1[3] = {in[3], in[4], in[5]};
    const int we = w & ~1;
    check("NV21 to planar RGB", 6, w, [&](Rows& o, bool simd) {
      uint8_t* const d0[3] = {o[0], o[1], o[2]};
      uint8_t* const d1[3] = {o[3], o[4], o[5]};
      (simd ? kazNV21ToRGBPlanarRowPair : ref::kazNV21ToRGBPlanarRowPair)(in[0], in[1], in[2], d0,
                                                                          d1, we);
    });
    check("NV21 to BGR rounded", 2, 3 * w, [&](Rows& o, bool simd) {
      (simd ? kazNV21ToBGRRoundRowPair : ref::kazNV21ToBGRRoundRowPair)(in[0], in[1], in[2], o[0],
                                                                        o[1], we);
    });
    check("YUV 4:4:4 to planar RGB", 3, w, [&](Rows& o, bool simd) {
      uint8_t* const d[3] = {o[0], o[1], o[2]};
      (simd ? kazYUV444ToRGBPlanarRow : ref::kazYUV444ToRGBPlanarRow)(p0, d, w);
    });
    check("planar RGB to YUV 4:4:4", 3, w, [&](Rows& o, bool simd) {
      uint8_t* const d[3] = {o[0], o[1], o[2]};
      (simd ? kazRGBPlanarToYUV444Row : ref::kazRGBPlanarToYUV444Row)(p0, d, w);
    });
    check("planar RGB to NV21", 3, w, [&](Rows& o, bool simd) {
      (simd ? kazRGBPlanarToNV21RowPair : ref::kazRGBPlanarToNV21RowPair)(p0, p1, o[0], o[1], o[2],
                                                                          we);
    });
    check("planar RGB to grey", 1, w, [&](Rows& o, bool simd) {
      (simd ? kazRGBPlanarToGrayRow : ref::kazRGBPlanarToGrayRow)(p0, o[0], w);
    });
    check("YUV 4:4:4 to planar HSV", 3, w, [&](Rows& o, bool simd) {
      uint8_t* const d[3] = {o[0], o[1], o[2]};
      (simd ? kazYUV444ToHSVRow : ref::kazYUV444ToHSVRow)(p0, d, 1, w);
    });
    check("YUV 4:4:4 to packed HSV", 1, 3 * w, [&](Rows& o, bool simd) {
      uint8_t* const d[3] = {o[0], o[0] + 1, o[0] + 2};
      (simd ? kazYUV444ToHSVRow : ref::kazYUV444ToHSVRow)(p0, d, 3, w);
    });
    for (bool full : {false, true}) {
      check(full ? "NV21 to HSV, full range" : "NV21 to HSV, limited range", 2, 3 * w,
            [&](Rows& o, bool simd) {
              (simd ? kazNV21ToHSVRowPair : ref::kazNV21ToHSVRowPair)(in[0], in[1], in[2], o[0],
                                                                      o[1], we, full);
            });
    }
  }
}

// Strips with even bounds tile the whole image exactly, for every row kernel.
TEST(kazConvertRows, StripsTileTheWholeImage) {
  using Rows4 = std::function<int32_t(const KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t)>;
  struct Member {
    const char* name;
    int srcFormat, dstFormat;
    Rows4 fn;
  } const members[] = {
      {"kazNV21ToRGBPlanarRows", 18, 35, kazNV21ToRGBPlanarRows},
      {"kazNV21ToBGRRowsRound", 18, 1, kazNV21ToBGRRowsRound},
      {"kazYUV444ToRGBPlanarRows", 19, 35, kazYUV444ToRGBPlanarRows},
      {"kazRGBPlanarToYUV444Rows", 35, 19, kazRGBPlanarToYUV444Rows},
      {"kazRGBPlanarToNV21Rows", 35, 18, kazRGBPlanarToNV21Rows},
      {"kazRGBPlanarToGrayRows", 35, 9, kazRGBPlanarToGrayRows},
      {"kazYUV444ToHSVRows", 19, 33, kazYUV444ToHSVRows},
      {"kazYUV444ToHSVPlanarRows", 19, 34, kazYUV444ToHSVPlanarRows},
  };
  const int w = 38, h = 14;
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    PlaneImage src(m.srcFormat, w, h, 3);
    src.Randomize(kaztest::Seed() + m.srcFormat);
    PlaneImage whole(m.dstFormat, w, h, 2, 0xEE), strips(m.dstFormat, w, h, 2, 0xEE);
    ASSERT_EQ(0, m.fn(src.img(), whole.img(), 0, h));
    const int bounds[] = {0, 2, 6, 8, 14};
    for (int i = 0; i + 1 < 5; ++i) {
      ASSERT_EQ(0, m.fn(src.img(), strips.img(), bounds[i], bounds[i + 1]));
    }
    for (int p = 0; p < whole.planes(); ++p)
      for (int y = 0; y < whole.rows(p); ++y) {
        EXPECT_TRUE(whole.RowEquals(p, y, strips)) << p << " " << y;
        EXPECT_FALSE(whole.RowAll(p, y, 0xEE)) << p << " " << y;
      }
    // An empty range answers 0 and writes nothing.
    PlaneImage untouched(m.dstFormat, w, h, 0, 0xEE);
    EXPECT_EQ(0, m.fn(src.img(), untouched.img(), 6, 6));
    EXPECT_EQ(0, m.fn(src.img(), untouched.img(), 9, 3));
    for (int p = 0; p < untouched.planes(); ++p)
      for (int y = 0; y < untouched.rows(p); ++y) EXPECT_TRUE(untouched.RowAll(p, y, 0xEE));
  }
}

TEST(kazRGBPlanarToGrayRows, EndRowBeyondTheHeightIsCut) {
  PlaneImage rgb(35, 10, 4), a(9, 10, 4, 0, 0xEE), b(9, 10, 4, 0, 0xEE);
  rgb.Randomize(kaztest::Seed());
  EXPECT_EQ(0, kazRGBPlanarToGrayRows(rgb.img(), a.img(), 1, 100));
  EXPECT_EQ(0, kazRGBPlanarToGray(rgb.img(), b.img()));
  EXPECT_TRUE(a.RowAll(0, 0, 0xEE));
  for (int y = 1; y < 4; ++y) EXPECT_TRUE(a.RowEquals(0, y, b));
}

// Each case breaks one thing about an otherwise valid 8x8 pair; nothing may be written.
TEST(kazConvertRows, RefusalsWriteNothing) {
  using Rows4 = std::function<int32_t(const KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t)>;
  auto whole = [](int32_t (*f)(const KAZ_IMAGE*, KAZ_IMAGE*)) {
    return Rows4([f](const KAZ_IMAGE* s, KAZ_IMAGE* d, int32_t, int32_t) { return f(s, d); });
  };
  struct Case {
    const char* what;
    Rows4 fn;
    int srcFormat, sw, sh, dstFormat, dw, dh;
    int first, end;
    int nullSrcPlane, nullDstPlane;
    int ret;
  };
  const Case cases[] = {
      {"RGBPlanarToGray heights differ", kazRGBPlanarToGrayRows, 35, 8, 8, 9, 8, 6, 0, 6, -1, -1,
       3},
      {"RGBPlanarToGray widths differ", kazRGBPlanarToGrayRows, 35, 8, 8, 9, 9, 8, 0, 8, -1, -1, 3},
      {"RGBPlanarToGray one wide", kazRGBPlanarToGrayRows, 35, 1, 8, 9, 1, 8, 0, 8, -1, -1, 3},
      {"YUV444ToHSV into BGR", whole(kazYUV444ToHSV), 19, 8, 8, 1, 8, 8, 0, 0, -1, -1, 4},
      {"YUV444ToHSVPlanar from NV21", kazYUV444ToHSVPlanarRows, 18, 8, 8, 34, 8, 8, 0, 8, -1, -1,
       4},
      {"YUV444ToHSV source narrower", kazYUV444ToHSVRows, 19, 6, 8, 33, 8, 8, 0, 8, -1, -1, 3},
      {"YUV444ToHSV end beyond", kazYUV444ToHSVRows, 19, 8, 8, 33, 8, 8, 0, 9, -1, -1, 3},
      {"YUV444ToHSV null plane", kazYUV444ToHSVRows, 19, 8, 8, 33, 8, 8, 0, 8, 2, -1, 3},
      {"NV21ToHSVFullRange 6x5", whole(kazNV21ToHSVFullRange), 18, 8, 8, 33, 6, 5, 0, 0, -1, -1, 3},
      {"NV21ToHSVLimitedRange odd source", whole(kazNV21ToHSVLimitedRange), 18, 7, 8, 33, 6, 8, 0,
       0, -1, -1, 3},
      {"NV21ToHSV wrong format", whole(kazNV21ToHSVFullRange), 18, 8, 8, 1, 8, 8, 0, 0, -1, -1, 4},
      {"NV21ToHSV source smaller", whole(kazNV21ToHSVFullRange), 18, 6, 8, 33, 8, 8, 0, 0, -1, -1,
       3},
      {"NV21ToHSV null chroma", whole(kazNV21ToHSVFullRange), 18, 8, 8, 33, 8, 8, 0, 0, 1, -1, 3},
      {"NV21ToRGBPlanar odd dst width", kazNV21ToRGBPlanarRows, 18, 8, 8, 35, 7, 8, 0, 8, -1, -1,
       3},
      {"NV21ToBGRRound odd dst width", kazNV21ToBGRRowsRound, 18, 8, 8, 1, 7, 8, 0, 8, -1, -1, 3},
      {"NV21ToRGBPlanar negative first", kazNV21ToRGBPlanarRows, 18, 8, 8, 35, 8, 8, -2, 8, -1, -1,
       3},
      {"NV21ToRGBPlanar end beyond", kazNV21ToRGBPlanarRows, 18, 8, 8, 35, 8, 8, 0, 10, -1, -1, 3},
      {"NV21ToRGBPlanar source narrower", kazNV21ToRGBPlanarRows, 18, 6, 8, 35, 8, 8, 0, 8, -1, -1,
       3},
      {"NV21ToRGBPlanar wrong format", kazNV21ToRGBPlanarRows, 17, 8, 8, 35, 8, 8, 0, 8, -1, -1, 3},
      {"NV21ToRGBPlanar null dst plane", kazNV21ToRGBPlanarRows, 18, 8, 8, 35, 8, 8, 0, 8, -1, 2,
       3},
      {"NV21ToBGRRound source shorter", kazNV21ToBGRRowsRound, 18, 8, 4, 1, 8, 8, 0, 8, -1, -1, 3},
      {"NV21ToBGRRound one high", kazNV21ToBGRRowsRound, 18, 8, 1, 1, 8, 8, 0, 1, -1, -1, 3},
      {"YUV444ToRGBPlanar one wide", kazYUV444ToRGBPlanarRows, 19, 1, 8, 35, 1, 8, 0, 8, -1, -1, 3},
      {"YUV444ToRGBPlanar end beyond", kazYUV444ToRGBPlanarRows, 19, 8, 4, 35, 8, 8, 0, 8, -1, -1,
       3},
      {"RGBPlanarToYUV444 dst narrower", kazRGBPlanarToYUV444Rows, 35, 8, 8, 19, 6, 8, 0, 8, -1, -1,
       3},
      {"RGBPlanarToYUV444 one high", kazRGBPlanarToYUV444Rows, 35, 8, 1, 19, 8, 8, 0, 1, -1, -1, 3},
      {"RGBPlanarToNV21 odd source width", kazRGBPlanarToNV21Rows, 35, 7, 8, 18, 8, 8, 0, 8, -1, -1,
       3},
      {"RGBPlanarToNV21 odd source height", kazRGBPlanarToNV21Rows, 35, 8, 7, 18, 8, 8, 0, 6, -1,
       -1, 3},
      {"RGBPlanarToNV21 dst narrower", kazRGBPlanarToNV21Rows, 35, 8, 8, 18, 6, 8, 0, 8, -1, -1, 3},
      {"RGBPlanarToNV21 null chroma", kazRGBPlanarToNV21Rows, 35, 8, 8, 18, 8, 8, 0, 8, -1, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaneImage src(c.srcFormat, c.sw, c.sh);
    src.Randomize(5);
    PlaneImage dst(c.dstFormat, c.dw, c.dh, 0, 0xEE);
    if (c.nullSrcPlane >= 0) src.img()->data[c.nullSrcPlane] = nullptr;
    uint8_t* keep = c.nullDstPlane >= 0 ? dst.img()->data[c.nullDstPlane] : nullptr;
    if (c.nullDstPlane >= 0) dst.img()->data[c.nullDstPlane] = nullptr;
    EXPECT_EQ(c.ret, c.fn(src.img(), dst.img(), c.first, c.end));
    if (c.nullDstPlane >= 0) dst.img()->data[c.nullDstPlane] = keep;
    for (int p = 0; p < dst.planes(); ++p)
      for (int y = 0; y < dst.rows(p); ++y) EXPECT_TRUE(dst.RowAll(p, y, 0xEE)) << p << " " << y;
  }
  // Null records: 3 from every member, whole-image forms included.
  PlaneImage any(35, 8, 8);
  EXPECT_EQ(3, kazNV21ToRGBPlanar(nullptr, any.img()));
  EXPECT_EQ(3, kazRGBPlanarToGray(any.img(), nullptr));
  EXPECT_EQ(3, kazYUV444ToHSV(nullptr, nullptr));
  EXPECT_EQ(3, kazNV21ToHSVLimitedRange(nullptr, any.img()));
  EXPECT_EQ(3, kazRGBPlanarToNV21Rows(any.img(), nullptr, 0, 8));
  // A destination height of 0 answers 0 for the NV21-to-HSV members.
  PlaneImage nv21(18, 8, 8), none(33, 8, 0);
  EXPECT_EQ(0, kazNV21ToHSVFullRange(nv21.img(), none.img()));
}

// The NV21-to-HSV members step the chroma plane with its own stride.
TEST(kazNV21ToHSV, ChromaRowsFollowTheirOwnStride) {
  const int w = 20, h = 6;
  PlaneImage src(18, w, h);
  src.Randomize(kaztest::Seed());
  std::vector<uint8_t> chroma(40 * (h / 2), 0);
  for (int r = 0; r < h / 2; ++r) memcpy(chroma.data() + 40 * r, src.row(1, r), w);
  KAZ_IMAGE wide = *src.img();
  wide.data[1] = chroma.data();
  wide.stride[1] = 40;
  for (bool full : {false, true}) {
    PlaneImage a(33, w, h), b(33, w, h);
    ASSERT_EQ(0, (full ? kazNV21ToHSVFullRange : kazNV21ToHSVLimitedRange)(src.img(), a.img()));
    ASSERT_EQ(0, (full ? kazNV21ToHSVFullRange : kazNV21ToHSVLimitedRange)(&wide, b.img()));
    for (int y = 0; y < h; ++y) EXPECT_TRUE(a.RowEquals(0, y, b)) << y;
    for (int y = 0; y < h; y += 2) {
      std::vector<uint8_t> r0(3 * w), r1(3 * w);
      ref::kazNV21ToHSVRowPair(src.row(0, y), src.row(0, y + 1), src.row(1, y / 2), r0.data(),
                               r1.data(), w, full);
      EXPECT_EQ(0, memcmp(r0.data(), a.row(0, y), 3 * w));
      EXPECT_EQ(0, memcmp(r1.data(), a.row(0, y + 1), 3 * w));
    }
  }
}

#if KAZ_HAVE_ORACLES
// OpenCV's 8-bit RGB-to-HSV builds the same two tables and tie order, and its NV21-to-RGB uses
// the limited-range constants of set 4 with the same 20-bit rounding: both are exact oracles.
TEST(kazConvertRows, OpenCVGivesTheSameHSV) {
  const int w = 64, h = 30;  // a multiple of 8: every column takes set 1
  PlaneImage yuv(19, w, h);
  yuv.Randomize(kaztest::Seed());
  PlaneImage rgb(35, w, h), hsv(33, w, h);
  ASSERT_EQ(0, kazYUV444ToRGBPlanar(yuv.img(), rgb.img()));
  ASSERT_EQ(0, kazYUV444ToHSV(yuv.img(), hsv.img()));
  std::vector<cv::Mat> planes;
  for (int p = 0; p < 3; ++p)
    planes.emplace_back(h, w, CV_8UC1, rgb.img()->data[p], rgb.img()->stride[p]);
  cv::Mat packed, want;
  cv::merge(planes, packed);
  cv::cvtColor(packed, want, cv::COLOR_RGB2HSV);
  for (int y = 0; y < h; ++y) ASSERT_EQ(0, memcmp(want.ptr(y), hsv.row(0, y), 3 * w)) << y;

  PlaneImage nv21(18, w, h), hsv2(33, w, h);
  nv21.Randomize(kaztest::Seed() + 1);
  ASSERT_EQ(0, kazNV21ToHSVLimitedRange(nv21.img(), hsv2.img()));
  cv::Mat yuvMat(h * 3 / 2, w, CV_8UC1);
  for (int y = 0; y < h; ++y) memcpy(yuvMat.ptr(y), nv21.row(0, y), w);
  for (int y = 0; y < h / 2; ++y) memcpy(yuvMat.ptr(h + y), nv21.row(1, y), w);
  cv::Mat rgb2;
  cv::cvtColor(yuvMat, rgb2, cv::COLOR_YUV2RGB_NV21);
  cv::cvtColor(rgb2, want, cv::COLOR_RGB2HSV);
  for (int y = 0; y < h; ++y) ASSERT_EQ(0, memcmp(want.ptr(y), hsv2.row(0, y), 3 * w)) << y;
}
#endif
