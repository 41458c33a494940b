// convert_yuv420_test.cpp: the further whole-image YUV 4:2:0 <-> packed RGB converters: worked
// colours, the float luma grouping by column, the integer members against the formulas and the
// float ones against their scalar reference at widths around the vector block, odd sizes, the
// plane reorder, and the refusals (including images too small for the other's walk).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "src/imgproc/convert_nv21_rows.h"
#include "src/imgproc/convert_yuv420_rows.h"
#include "src/imgproc/kaz_convert.h"
#include "src/imgproc/kaz_convert_more.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <libyuv.h>
#endif

using kaztest::PlaneImage;

namespace {

// Saturates the formula results, which can leave the byte range: Y = 255 with V = 255 gives R =
// 255 + 1.402 * 127 = 433, compared as 255.
int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The integer arithmetic of the NV21 converters, pixel by pixel through their scalar rows.
void IntYuvToRgb(int y, int u, int v, int out[3]) {
  // The row pair works on two luma rows sharing one chroma pair, so the one luma value is doubled
  // across and the same row is passed for both. V goes first in the pair; swapping the two would
  // exchange the red and blue contributions.
  const uint8_t luma[2] = {uint8_t(y), uint8_t(y)}, vu[2] = {uint8_t(v), uint8_t(u)};
  uint8_t bgr[6], unused[6];
  ref::kazNV21ToBGRRowPair(luma, luma, vu, bgr, unused, 2);
  // The row writes B, G, R, while callers of this helper index R, G, B.
  out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0];
}
// Runs a one-pixel row. Its single pixel sits at column 0, an even column, so it yields a chroma
// pair as well as a luma byte.
void IntRgbToYuv(int r, int g, int b, int* y, int* u, int* v) {
  const uint8_t rgba[4] = {uint8_t(r), uint8_t(g), uint8_t(b), 0};
  uint8_t luma, vu[2];
  ref::kazRGBAToNV21Row(rgba, &luma, vu, 1);
  *y = luma, *v = vu[0], *u = vu[1];
}

// A w x h view one byte into a larger image, so loads are unaligned and strides wider than rows.
KAZ_IMAGE Inset(PlaneImage& big, int32_t w, int32_t h) {
  // Copies only the descriptor. The pixels still belong to the larger image, which has to outlive
  // the view, and the strides stay those of the larger image.
  KAZ_IMAGE v = *big.img();
  v.width = w;
  v.height = h;
  // The shift is one byte, not one pixel, so callers make the larger image at least one column
  // wider than the view. In an interleaved chroma plane it also turns the second byte of a stored
  // pair into the first of the view's pair, which does no harm because converter and checks read
  // through the same view.
  for (int p = 0; p < big.planes(); ++p) v.data[p] += 1;
  return v;
}

// Here x counts units of bpp bytes, so with the default of 1 it is a byte offset, as the
// interleaved chroma plane needs. The row offset is computed in 64 bits before it is added to the
// pointer.
const uint8_t* At(const KAZ_IMAGE& img, int p, int x, int y, int bpp = 1) {
  return img.data[p] + static_cast<int64_t>(y) * img.stride[p] + bpp * x;
}

// Chroma (U, V) of pixel (x, y) in an NV21 or I420 source.
void ChromaOf(const KAZ_IMAGE& s, int x, int y, int* u, int* v) {
  // In the interleaved plane the pair of column x starts at byte x rounded down to even: columns 4
  // and 5 both read bytes 4 (V) and 5 (U). With separate planes the same columns read byte 2 of
  // plane 1 for U and of plane 2 for V.
  if (s.format == 18) {
    const uint8_t* vu = At(s, 1, x & ~1, y / 2);
    *v = vu[0];
    *u = vu[1];
  } else {
    *u = *At(s, 1, x / 2, y / 2);
    *v = *At(s, 2, x / 2, y / 2);
  }
}

// Byte positions of R, G, B in the packed formats.
struct Order {
  int bpp, r, g, b;
};
// Gives byte offsets within a pixel, so one comparison loop can serve both channel orders: R is at
// byte 2 for format 1 and at byte 0 for format 2.
Order OrderOf(int format) {
  switch (format) {
    case 1:
      return {3, 2, 1, 0};
    case 2:
      return {3, 0, 1, 2};
    default:
      return {4, 0, 1, 2};
  }
}

// Lengths just below, at and just above multiples of 16 exercise both the vector block and the
// leftover columns, and 2 is the least width with a whole chroma pair. The long ones leave
// remainders too: 515 = 32 * 16 + 3 and 1030 = 64 * 16 + 6.
const int kWidths[] = {2, 3, 15, 16, 17, 18, 31, 32, 33, 47, 515, 1030};

}  // namespace

TEST(kazConvertYuv420, WorkedColours) {
  // (B, G, R) = (0, 0, 255) gives the Y, U, V of kazRGBAToNV21 on red.
  PlaneImage bgr(1, 2, 2), rgb(2, 2, 2);
  // All four pixels get the same red, so the result does not depend on which pixel of the block
  // supplies the chroma.
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = bgr.row(0, i / 2) + 3 * (i % 2);
    p[0] = 0, p[1] = 0, p[2] = 255;
    uint8_t* q = rgb.row(0, i / 2) + 3 * (i % 2);
    q[0] = 255, q[1] = 0, q[2] = 0;
  }
  PlaneImage nv21(18, 2, 2), i420(8, 2, 2);
  ASSERT_EQ(0, kazBGRToNV21(bgr.img(), nv21.img()));
  // The integer arithmetic gives 75 for red where the float members give 76 (0.299 * 255 =
  // 76.245), so this value tells the two families apart.
  EXPECT_EQ(75, nv21.row(0, 0)[0]);
  // V saturates: (255 - 75) * 0.713 + 128 is about 256.3. U is (0 - 75) * 0.564 + 128, about 85.7,
  // and truncates to 85.
  EXPECT_EQ(255, nv21.row(1, 0)[0]);
  EXPECT_EQ(85, nv21.row(1, 0)[1]);
  ASSERT_EQ(0, kazRGBToI420(rgb.img(), i420.img()));
  EXPECT_EQ(75, i420.row(0, 1)[1]);
  // The planar destination keeps U in plane 1 and V in plane 2, the reverse of the byte order
  // within an NV21 pair.
  EXPECT_EQ(85, i420.row(1, 0)[0]);
  EXPECT_EQ(255, i420.row(2, 0)[0]);

  // Y = 0, U = 128, V = 255: R = 178 from every YUV-to-RGB member.
  PlaneImage yuv(18, 2, 2), yuvPlanar(8, 2, 2);
  for (int y = 0; y < 2; ++y) memset(yuv.row(0, y), 0, 2), memset(yuvPlanar.row(0, y), 0, 2);
  // With V - 128 = 127, red is 1.402 * 127 = 178.05. Green is about -90.7 and clamps to 0, and
  // blue stays at the luma, 0.
  yuv.row(1, 0)[0] = 255, yuv.row(1, 0)[1] = 128;
  yuvPlanar.row(1, 0)[0] = 128, yuvPlanar.row(2, 0)[0] = 255;
  PlaneImage out3(1, 2, 2), out3rgb(2, 2, 2), outF(1, 2, 2), out4(7, 2, 2), out4r(7, 2, 2);
  ASSERT_EQ(0, kazI420ToBGR(yuvPlanar.img(), out3.img()));
  ASSERT_EQ(0, kazNV21ToRGB(yuv.img(), out3rgb.img()));
  ASSERT_EQ(0, kazNV21ToBGRFloat(yuv.img(), outF.img()));
  ASSERT_EQ(0, kazNV21ToRGBAFloat(yuv.img(), out4.img(), 9));
  ASSERT_EQ(0, kazNV21ToRGBAFloatRound(yuv.img(), out4r.img(), 9));
  // Bytes 3 to 5 are the second pixel of the row, which shows that the one chroma pair also
  // reaches the odd column.
  for (const PlaneImage* o : {&out3, &outF}) {
    EXPECT_EQ(0, o->row(0, 1)[3]);
    EXPECT_EQ(0, o->row(0, 1)[4]);
    EXPECT_EQ(178, o->row(0, 1)[5]);
  }
  const uint8_t rgbExp[3] = {178, 0, 0};
  EXPECT_EQ(0, memcmp(rgbExp, out3rgb.row(0, 1) + 3, 3));
  // The fourth byte is the alpha argument passed by the caller, 9 here, and does not come from the
  // source image.
  const uint8_t rgbaExp[4] = {178, 0, 0, 9};
  EXPECT_EQ(0, memcmp(rgbaExp, out4.row(0, 1) + 4, 4));
  EXPECT_EQ(0, memcmp(rgbaExp, out4r.row(0, 1) + 4, 4));

  // Y = 100, U = 128, V = 129: r = 101.402 and g = 99.286 truncate and round alike.
  for (int y = 0; y < 2; ++y) memset(yuv.row(0, y), 100, 2);
  // Only V changes. U still holds 128 from the setup above, which keeps blue equal to the luma,
  // 100.
  yuv.row(1, 0)[0] = 129;
  ASSERT_EQ(0, kazNV21ToRGBAFloat(yuv.img(), out4.img(), 0));
  ASSERT_EQ(0, kazNV21ToRGBAFloatRound(yuv.img(), out4r.img(), 0));
  const uint8_t near[4] = {101, 99, 100, 0};
  EXPECT_EQ(0, memcmp(near, out4.row(0, 0), 4));
  EXPECT_EQ(0, memcmp(near, out4r.row(0, 0), 4));
}

// Columns 0-15 of a 17-wide row sum the luma as pR + (pB + pG), column 16 as (pR + pG) + pB; for
// these colours the two differ in the last bit and the truncated (or rounded) luma by one.
TEST(kazRGBAToNV21Float, LumaGroupingDependsOnTheColumn) {
  struct Case {
    uint8_t r, g, b;
    bool round;
    // vectorY is expected in columns 0 to 15 and loopY in column 16.
    int vectorY, loopY, u, v;  // u, v < 0: not checked
  };
  // The split colours have a real-valued luma exactly on a decision point, so the last bit of the
  // float sum picks the result. (1, 233, 245) sums to 0.299 + 136.771 + 27.93 = 165, which
  // truncates to 164 if the sum falls just short. (1, 63, 230) sums to 63.5, which rounds to 63 or
  // 64.
  const Case cases[] = {
      {255, 255, 255, false, 255, 255, 128, 128}, {255, 0, 0, false, 76, 76, 85, 255},
      {37, 37, 37, false, 37, 36, -1, -1},        {1, 233, 245, false, 164, 165, -1, -1},
      {1, 63, 230, true, 63, 64, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    // Each pixel of both images has the same colour, so a luma difference within a row can come
    // only from the column.
    PlaneImage rgba(7, 17, 2), bgr(1, 17, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 17; ++x) {
        uint8_t* p = rgba.row(0, y) + 4 * x;
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 0;
        uint8_t* q = bgr.row(0, y) + 3 * x;
        q[0] = c.b, q[1] = c.g, q[2] = c.r;
      }
    // The 17-pixel row needs nine chroma pairs, 18 bytes, so the destination width is rounded up
    // to even.
    PlaneImage a(18, 18, 2), b(18, 18, 2);
    ASSERT_EQ(0, c.round ? kazRGBAToNV21FloatRound(rgba.img(), a.img())
                         : kazRGBAToNV21Float(rgba.img(), a.img()));
    // The BGR member truncates, so it is compared with the RGBA one only in the truncating cases.
    // Equal rows show that the column rule does not depend on the source's channel order.
    if (!c.round) {
      ASSERT_EQ(0, kazBGRToNV21Float(bgr.img(), b.img()));
      for (int y = 0; y < 2; ++y) EXPECT_TRUE(a.RowEquals(0, y, b));
      EXPECT_TRUE(a.RowEquals(1, 0, b));
    }
    // Column 17 exists only because the width was rounded up; no source pixel gives it a luma
    // value, so the loop stops before it.
    for (int x = 0; x < 17; ++x) EXPECT_EQ(x < 16 ? c.vectorY : c.loopY, a.row(0, 1)[x]) << x;
    // Chroma is listed only for the colours whose two luma groupings agree, so the same pair is
    // expected in all nine positions, including the last, which comes from column 16 alone.
    if (c.u >= 0) {
      for (int x = 0; x < 18; x += 2) {
        EXPECT_EQ(c.v, a.row(1, 0)[x]);
        EXPECT_EQ(c.u, a.row(1, 0)[x + 1]);
      }
    }
  }
}

// The integer members against the arithmetic of the NV21 converters, on unaligned views with wide
// strides; bytes outside the walked area keep the fill.
TEST(kazConvertYuv420, IntegerMembersUseTheNV21Arithmetic) {
  const uint32_t seed = kaztest::Seed();
  // Puts the seed into the failure message, so that a failing random image can be produced again.
  SCOPED_TRACE(seed);
  struct Member {
    const char* name;
    int srcFormat, dstFormat;
    std::function<int32_t(const KAZ_IMAGE*, KAZ_IMAGE*)> fn;
  };
  const Member members[] = {
      {"kazI420ToBGR", 8, 1, kazI420ToBGR},  {"kazNV21ToRGB", 18, 2, kazNV21ToRGB},
      {"kazBGRToNV21", 1, 18, kazBGRToNV21}, {"kazRGBToNV21", 2, 18, kazRGBToNV21},
      {"kazBGRToI420", 1, 8, kazBGRToI420},  {"kazRGBToI420", 2, 8, kazRGBToI420},
  };
  for (const Member& m : members) {
    const bool toRgb = m.dstFormat <= 2;
    for (int w : kWidths) {
      for (int h : {2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << m.name << " " << w << "x" << h);
        // RGB sources walk themselves into an NV21 image of even sides; I420 destinations are
        // walked, with a source of the same size.
        const bool walksSrc = m.dstFormat == 18;
        const int sw = w, sh = h;
        const int dw = walksSrc ? w + (w & 1) : w, dh = walksSrc ? h + (h & 1) : h;
        // Source and destination get different row padding, so a converter that used one stride
        // for both would read or write the wrong rows.
        PlaneImage bigS(m.srcFormat, sw + 2, sh + 2, 3);
        bigS.Randomize(seed + w * 31 + h);
        const KAZ_IMAGE src = Inset(bigS, sw, sh);
        PlaneImage bigD(m.dstFormat, dw + 2, dh + 2, 5, 0xEE);
        KAZ_IMAGE dst = Inset(bigD, dw, dh);
        ASSERT_EQ(0, m.fn(&src, &dst));
        if (toRgb) {
          const Order o = OrderOf(m.dstFormat);
          for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
              const uint8_t* p = At(dst, 0, x, y, 3);
              // Only whole 2x2 blocks are written, so in a 3x5 destination column 2 and row 4 must
              // still hold the fill.
              if (x >= (dw & ~1) || y >= (dh & ~1)) {
                ASSERT_TRUE(p[0] == 0xEE && p[1] == 0xEE && p[2] == 0xEE) << x << "," << y;
                continue;
              }
              int u, v, c[3];
              ChromaOf(src, x, y, &u, &v);
              IntYuvToRgb(*At(src, 0, x, y), u, v, c);
              ASSERT_TRUE(p[o.r] == c[0] && p[o.g] == c[1] && p[o.b] == c[2]) << x << "," << y;
            }
          continue;
        }
        // In this direction the packed image is the source, so the byte order is looked up from
        // its format.
        const Order o = OrderOf(m.srcFormat);
        for (int y = 0; y < dh; ++y)
          for (int x = 0; x < dw; ++x) {
            const uint8_t luma = *At(dst, 0, x, y);
            // The column or row added by rounding up has no source pixel, so its luma byte must
            // keep the fill.
            if (x >= sw || y >= sh) {
              ASSERT_EQ(0xEE, luma) << x << "," << y;
              continue;
            }
            const uint8_t* p = At(src, 0, x, y, 3);
            int ly, u, v;
            IntRgbToYuv(p[o.r], p[o.g], p[o.b], &ly, &u, &v);
            ASSERT_EQ(ly, luma) << x << "," << y;
            // Chroma is taken from the top-left pixel of each 2x2 block, not averaged. With a 3x5
            // source, pixel (2, 4) alone decides pair 1 of chroma row 2.
            if (x % 2 != 0 || y % 2 != 0) continue;
            int gotU, gotV;
            ChromaOf(dst, x, y, &gotU, &gotV);
            ASSERT_EQ(u, gotU) << x << "," << y;
            ASSERT_EQ(v, gotV) << x << "," << y;
          }
      }
    }
  }
}

// The float members against their scalar row reference (which holds the column rule), run over
// whole images on unaligned views; and the reference against the real-valued formulas within one.
TEST(kazConvertYuv420, FloatMembersMatchTheReference) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  for (int w : kWidths) {
    for (int h : {2, 3}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      PlaneImage bigYuv(18, w + 2, h + 2, 3);
      bigYuv.Randomize(seed + 5 * w + h);
      // The view is rounded up to even sides so that its chroma covers an odd output.
      const KAZ_IMAGE yuv = Inset(bigYuv, w + (w & 1), h + (h & 1));
      // Member 0 writes 3-byte BGR, member 1 truncating RGBA and member 2 rounding RGBA; the same
      // numbering picks the layout and the rounding flag given to the reference.
      for (int member = 0; member < 3; ++member) {
        const int fmt = member == 0 ? 1 : 7;
        PlaneImage bigOut(fmt, w + 1, h + 1, 4, 0xEE), want(fmt, w, h, 0, 0xEE);
        KAZ_IMAGE out = Inset(bigOut, w, h);
        const kazPackedLayout l = member == 0 ? kazLayoutBGR24 : kazLayoutRGBA;
        const int32_t st = member == 0   ? kazNV21ToBGRFloat(&yuv, &out)
                           : member == 1 ? kazNV21ToRGBAFloat(&yuv, &out, 0x44)
                                         : kazNV21ToRGBAFloatRound(&yuv, &out, 0x44);
        ASSERT_EQ(0, st);
        // The reference runs on whole row pairs only. With h = 3 the last row of want keeps its
        // fill, so the comparison below also proves that the converter left that row alone.
        for (int y = 0; y + 1 < h; y += 2) {
          ref::kazNV21ToPackedFloatRowPair(At(yuv, 0, 0, y), At(yuv, 0, 0, y + 1),
                                           At(yuv, 1, 0, y / 2), want.row(0, y), want.row(0, y + 1),
                                           w, l, 0x44, member == 2);
        }
        for (int y = 0; y < h; ++y)
          ASSERT_EQ(0, memcmp(want.row(0, y), At(out, 0, 0, y), want.rowBytes(0)))
              << "member " << member << " row " << y;
      }
      // The opposite direction, with the members in the same order: BGR, truncating RGBA, rounding
      // RGBA.
      for (int member = 0; member < 3; ++member) {
        const int fmt = member == 0 ? 1 : 7;
        PlaneImage bigIn(fmt, w + 2, h + 2, 2);
        bigIn.Randomize(seed + 11 * w + h + member);
        const KAZ_IMAGE in = Inset(bigIn, w, h);
        const int dw = w + (w & 1), dh = h + (h & 1);
        PlaneImage bigOut(18, dw + 1, dh + 1, 3, 0xEE), want(18, dw, dh, 0, 0xEE);
        KAZ_IMAGE out = Inset(bigOut, dw, dh);
        const kazPackedLayout l = member == 0 ? kazLayoutBGR24 : kazLayoutRGBA;
        const int32_t st = member == 0   ? kazBGRToNV21Float(&in, &out)
                           : member == 1 ? kazRGBAToNV21Float(&in, &out)
                                         : kazRGBAToNV21FloatRound(&in, &out);
        ASSERT_EQ(0, st);
        // Only even rows supply chroma; odd rows pass a null chroma pointer and produce luma
        // alone. For h = 3, rows 0 and 2 fill chroma rows 0 and 1.
        for (int y = 0; y < h; ++y) {
          ref::kazPackedToNV21FloatRow(At(in, 0, 0, y), want.row(0, y),
                                       y % 2 == 0 ? want.row(1, y / 2) : nullptr, w, l,
                                       member == 2);
        }
        // Full rounded-up rows are compared, so the padding column and row must match the
        // reference's untouched fill as well.
        for (int y = 0; y < dh; ++y)
          ASSERT_EQ(0, memcmp(want.row(0, y), At(out, 0, 0, y), dw)) << "luma row " << y;
        for (int y = 0; y < dh / 2; ++y)
          ASSERT_EQ(0, memcmp(want.row(1, y), At(out, 1, 0, y), dw)) << "chroma row " << y;
      }
    }
  }
}

// Anchors the scalar reference to the formulas themselves; agreement between converter and
// reference alone would not show a mistake common to both.
TEST(kazConvertYuv420, FloatReferenceIsCloseToTheRealFormulas) {
  std::mt19937 rng(kaztest::Seed());
  uint8_t px[4 * 64], y[64], vu[64];
  for (int i = 0; i < 64 * 4; ++i) px[i] = static_cast<uint8_t>(rng());
  ref::kazPackedToNV21FloatRow(px, y, vu, 64, kazLayoutRGBA, false);
  for (int x = 0; x < 64; ++x) {
    const double r = px[4 * x], g = px[4 * x + 1], b = px[4 * x + 2];
    const double ly = 0.299 * r + 0.587 * g + 0.114 * b;
    // The tolerance of one is needed because a float sum can land just under a whole number, as
    // grey 37 does when it truncates to 36.
    EXPECT_NEAR(std::floor(ly), y[x], 1.0) << x;
    // The expected chroma starts from the luma the row produced, not from the real-valued one, so
    // a luma step of one is not counted again in the chroma.
    if (x % 2 == 0) {
      EXPECT_NEAR(Clamp(int(std::floor((r - y[x]) * 0.713 + 128))), vu[x], 1.0) << x;
      EXPECT_NEAR(Clamp(int(std::floor((b - y[x]) * 0.564 + 128))), vu[x + 1], 1.0) << x;
    }
  }
  uint8_t y0[64], y1[64], out0[4 * 64], out1[4 * 64];
  for (int i = 0; i < 64; ++i)
    y0[i] = uint8_t(rng()), y1[i] = uint8_t(rng()), vu[i] = uint8_t(rng());
  // Rounding is on here, which is why the expected values use lround. Both output rows must be
  // supplied, though only the first is compared.
  ref::kazNV21ToPackedFloatRowPair(y0, y1, vu, out0, out1, 64, kazLayoutRGBA, 0, true);
  for (int x = 0; x < 64; ++x) {
    const double v = vu[x & ~1] - 128.0, u = vu[(x & ~1) + 1] - 128.0;
    const double want[3] = {y0[x] + 1.402 * v, y0[x] - 0.71414 * v - 0.34414 * u,
                            y0[x] + 1.772 * u};
    // Stops at three channels, since the fourth byte is alpha and has no formula.
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(Clamp(int(std::lround(want[c]))), out0[4 * x + c], 1.0) << x << " " << c;
  }
}

// Odd sides: the 2x2 walk of a 4x4 source leaves row and column 4 of a 5x5 destination alone; an
// odd 5x5 source fills the chroma of its trailing column and row in a 6x6 destination.
TEST(kazConvertYuv420, OddSizes) {
  PlaneImage nv21(18, 4, 4), i420(8, 4, 4);
  nv21.Randomize(kaztest::Seed());
  i420.Randomize(kaztest::Seed() + 1);
  // A 5x5 destination is walked as 4x4, so the 4x4 sources are large enough to be accepted.
  PlaneImage a(1, 5, 5, 0, 0xEE), b(2, 5, 5, 0, 0xEE), c(7, 5, 5, 0, 0xEE);
  ASSERT_EQ(0, kazI420ToBGR(i420.img(), a.img()));
  ASSERT_EQ(0, kazNV21ToRGB(nv21.img(), b.img()));
  ASSERT_EQ(0, kazNV21ToRGBAFloatRound(nv21.img(), c.img(), 1));
  for (const PlaneImage* o : {&a, &b, &c}) {
    const int bpp = o->img()->format == 7 ? 4 : 3;
    EXPECT_TRUE(o->RowAll(0, 4, 0xEE));
    for (int y = 0; y < 4; ++y)
      for (int k = 0; k < bpp; ++k) EXPECT_EQ(0xEE, o->row(0, y)[4 * bpp + k]);
  }
  PlaneImage bgr(1, 5, 5);
  bgr.Randomize(kaztest::Seed() + 2);
  PlaneImage d(18, 6, 6, 0, 0xEE), e(18, 6, 6, 0, 0xEE);
  ASSERT_EQ(0, kazBGRToNV21(bgr.img(), d.img()));
  ASSERT_EQ(0, kazBGRToNV21Float(bgr.img(), e.img()));
  for (const PlaneImage* o : {&d, &e}) {
    // Luma row 5 and column 5 have no source pixel and keep the fill, even though the chroma
    // belonging to them is written.
    EXPECT_TRUE(o->RowAll(0, 5, 0xEE));
    for (int y = 0; y < 5; ++y) EXPECT_EQ(0xEE, o->row(0, y)[5]);
  }
  // Pixel (4, 4) alone feeds chroma pair 2 of chroma row 2.
  const uint8_t* p = bgr.row(0, 4);
  int ly, u, v;
  // Pixel 4 occupies bytes 12 to 14 of the row in B, G, R order, so red is at byte 14.
  IntRgbToYuv(p[14], p[13], p[12], &ly, &u, &v);
  EXPECT_EQ(v, d.row(1, 2)[4]);
  EXPECT_EQ(u, d.row(1, 2)[5]);
  // Five pixels give five luma bytes but three chroma pairs, hence six bytes; the last pair comes
  // from column 4.
  uint8_t wantY[5], wantVU[6];
  ref::kazPackedToNV21FloatRow(p, wantY, wantVU, 5, kazLayoutBGR24, false);
  EXPECT_EQ(wantVU[4], e.row(1, 2)[4]);
  EXPECT_EQ(wantVU[5], e.row(1, 2)[5]);
}

TEST(kazNV21ToYV12, InverseOfTheInterleave) {
  // The counts are chroma pairs rather than pixels, chosen around 16 and 32 because the reordering
  // works on pairs.
  for (int pairs : {1, 15, 16, 17, 33}) {
    for (int h : {2, 4, 6}) {
      const int w = 2 * pairs;
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      PlaneImage big(18, w + 2, h + 2, 3);
      big.Randomize(kaztest::Seed() + pairs + h);
      const KAZ_IMAGE src = Inset(big, w, h);
      PlaneImage yv12(20, w, h, 5, 0xEE), back(18, w, h, 1, 0xEE);
      ASSERT_EQ(0, kazNV21ToYV12(&src, yv12.img()));
      for (int r = 0; r < h / 2; ++r)
        for (int i = 0; i < pairs; ++i) {
          ASSERT_EQ(At(src, 1, 2 * i, r)[0], yv12.row(1, r)[i]);  // V plane first
          ASSERT_EQ(At(src, 1, 2 * i, r)[1], yv12.row(2, r)[i]);
        }
      // Converting back checks the luma too, which the plane comparison above does not look at.
      ASSERT_EQ(0, kazYV12ToNV21(yv12.img(), back.img()));
      for (int y = 0; y < h; ++y) ASSERT_EQ(0, memcmp(At(src, 0, 0, y), back.row(0, y), w));
      for (int r = 0; r < h / 2; ++r) ASSERT_EQ(0, memcmp(At(src, 1, 0, r), back.row(1, r), w));
#if KAZ_HAVE_ORACLES
      // libyuv's NV21 split into (U, V) planes must give the same planes, swapped.
      std::vector<uint8_t> yy(w * h), uu(pairs * h / 2), vv(pairs * h / 2);
      libyuv::NV21ToI420(src.data[0], src.stride[0], src.data[1], src.stride[1], yy.data(), w,
                         uu.data(), pairs, vv.data(), pairs, w, h);
      for (int r = 0; r < h / 2; ++r) {
        ASSERT_EQ(0, memcmp(vv.data() + r * pairs, yv12.row(1, r), pairs));
        ASSERT_EQ(0, memcmp(uu.data() + r * pairs, yv12.row(2, r), pairs));
      }
#endif
    }
  }
}

// Each case breaks one thing about an otherwise valid pair; nothing may be written.
TEST(kazConvertYuv420, RefusalsWriteNothing) {
  using Fn = std::function<int32_t(const KAZ_IMAGE*, KAZ_IMAGE*)>;
  // One signature for all members; those that take an alpha value are wrapped in lambdas that fix
  // it at 1.
  struct Member {
    const char* name;
    int srcFormat, dstFormat;
    Fn fn;
    // nullCode is expected for a missing image or plane and badCode for a wrong format or size.
    // Most members return 3 for both, while kazRGBToI420 and kazNV21ToYV12 return -1 and -2.
    int nullCode, badCode;
    bool walksSrc;  // the destination must cover the source, else the other way round
  };
  const Member members[] = {
      {"kazBGRToNV21", 1, 18, kazBGRToNV21, 3, 3, true},
      {"kazRGBToNV21", 2, 18, kazRGBToNV21, 3, 3, true},
      {"kazBGRToI420", 1, 8, kazBGRToI420, 3, 3, false},
      {"kazRGBToI420", 2, 8, kazRGBToI420, -1, -2, false},
      {"kazI420ToBGR", 8, 1, kazI420ToBGR, 3, 3, false},
      {"kazNV21ToRGB", 18, 2, kazNV21ToRGB, 3, 3, false},
      {"kazNV21ToBGRFloat", 18, 1, kazNV21ToBGRFloat, 3, 3, false},
      {"kazNV21ToRGBAFloat", 18, 7,
       [](const KAZ_IMAGE* s, KAZ_IMAGE* d) { return kazNV21ToRGBAFloat(s, d, 1); }, 3, 3, false},
      {"kazNV21ToRGBAFloatRound", 18, 7,
       [](const KAZ_IMAGE* s, KAZ_IMAGE* d) { return kazNV21ToRGBAFloatRound(s, d, 1); }, 3, 3,
       false},
      {"kazBGRToNV21Float", 1, 18, kazBGRToNV21Float, 3, 3, true},
      {"kazRGBAToNV21Float", 7, 18, kazRGBAToNV21Float, 3, 3, true},
      {"kazRGBAToNV21FloatRound", 7, 18, kazRGBAToNV21FloatRound, 3, 3, true},
      {"kazNV21ToYV12", 18, 20, kazNV21ToYV12, -1, -2, false},
  };
  // The loop below runs from the first to the last enumerator by value, so a new case has to be
  // placed between them to be tried.
  enum Break {
    kNullSrc,
    kNullDst,
    kSrcFormat,
    kDstFormat,
    kNarrow,
    kLow,
    kNullSrcPlane,
    kNullDstPlane,
    kTooSmall
  };
  for (const Member& m : members) {
    for (int br = kNullSrc; br <= kTooSmall; ++br) {
      SCOPED_TRACE(testing::Message() << m.name << " case " << br);
      int sw = 8, sh = 8, dw = 8, dh = 8;
      // For members that walk the source, the 8x8 destination still covers a one-pixel-wide image,
      // so only the minimum width can cause the refusal. The one-row destination of the next case
      // does the same for members that walk the destination.
      if (br == kNarrow) sw = 1;
      if (br == kLow) dh = 1;
      // Shrinks whichever image has to cover the other: 6 columns against 8, still even and above
      // the minimum, so only the coverage check can refuse it.
      if (br == kTooSmall) (m.walksSrc ? dw : sw) = 6;
      PlaneImage src(br == kSrcFormat ? 9 : m.srcFormat, sw, sh);
      src.Randomize(3);
      PlaneImage dst(br == kDstFormat ? 9 : m.dstFormat, dw, dh, 0, 0xEE);
      // Only the last plane is cleared. For two- and three-plane formats the luma pointer stays
      // valid, so the refusal requires a check of the later planes.
      if (br == kNullSrcPlane) src.img()->data[src.planes() - 1] = nullptr;
      // The pointer is saved before it may be cleared and put back after the call, because the
      // fill check below reads through it.
      uint8_t* keep = dst.img()->data[dst.planes() - 1];
      if (br == kNullDstPlane) dst.img()->data[dst.planes() - 1] = nullptr;
      const bool isNull =
          br == kNullSrc || br == kNullDst || br == kNullSrcPlane || br == kNullDstPlane;
      EXPECT_EQ(isNull ? m.nullCode : m.badCode,
                m.fn(br == kNullSrc ? nullptr : src.img(), br == kNullDst ? nullptr : dst.img()));
      dst.img()->data[dst.planes() - 1] = keep;
      for (int p = 0; p < dst.planes(); ++p)
        for (int y = 0; y < dst.rows(p); ++y) EXPECT_TRUE(dst.RowAll(p, y, 0xEE));
    }
  }
}
