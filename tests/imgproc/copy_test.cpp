// copy_test.cpp: kazImageCopy / kazImageCopyRows (row ranges, 4:2:0 rounding, strides, refusals)
// and kazImageFormatInfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/imgproc/kaz_copy.h"
#include "tests/imgproc/plane_image.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

using kaztest::PlaneImage;

namespace {

// The same text is expected both in the log and on standard output, including the returned code 4
// and the newline.
const char kUnsupportedLine[] = "././../../src/imgproc/kaz_copy.cpp 120 ret=4\n";

// Rows of the 4:2:0 chroma plane that a luma row range [a, b) owns after rounding up to even.
int Even(int v) { return v + (v & 1); }

}  // namespace

TEST(kazImageFormatInfo, AnswersForEveryCode) {
  struct Case {
    int32_t format, ret, planes, channels, bytes;
  };
  // Format 18 is reported as one plane with one channel, although its images here carry a separate
  // chroma plane, so the plane count must not be used to walk an NV21 image.
  const Case cases[] = {
      {1, 0, 1, 3, 1},  {2, 0, 1, 3, 1},  {33, 0, 1, 3, 1}, {9, 0, 1, 1, 1},  {18, 0, 1, 1, 1},
      {19, 0, 3, 1, 1}, {35, 0, 3, 1, 1}, {21, 0, 1, 1, 4}, {22, 0, 1, 1, 2}, {23, 0, 1, 1, 4},
      {24, 0, 1, 1, 2}, {25, 0, 1, 1, 4}, {26, 0, 1, 1, 8}, {41, 0, 1, 2, 1},
      // Not accepted: outputs stay at 1.
      {4, 4, 1, 1, 1},  {6, 4, 1, 1, 1},  {7, 4, 1, 1, 1},  {8, 4, 1, 1, 1},  {10, 4, 1, 1, 1},
      {11, 4, 1, 1, 1}, {17, 4, 1, 1, 1}, {20, 4, 1, 1, 1}, {34, 4, 1, 1, 1}, {44, 4, 1, 1, 1},
      {50, 4, 1, 1, 1}, {51, 4, 1, 1, 1}, {0, 4, 1, 1, 1},  {27, 4, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Everything but the format stays zero, including sizes and plane pointers, so the answer has
    // to come from the format alone.
    KAZ_IMAGE img = {};
    img.format = c.format;
    // No case expects 77, so a result of 1 proves that the outputs are written even when the
    // format is refused.
    int32_t p = 77, ch = 77, b = 77;
    EXPECT_EQ(kazImageFormatInfo(&img, &p, &ch, &b), c.ret);
    EXPECT_EQ(p, c.planes);
    EXPECT_EQ(ch, c.channels);
    EXPECT_EQ(b, c.bytes);
  }
  int32_t p = 0, ch = 0, b = 0;
  EXPECT_EQ(kazImageFormatInfo(nullptr, &p, &ch, &b), 3);
  KAZ_IMAGE img = {};
  img.format = 9;
  // A null output pointer is refused with the same code as a null image, even though the format is
  // accepted.
  EXPECT_EQ(kazImageFormatInfo(&img, nullptr, &ch, &b), 3);
}

TEST(kazImageCopyRows, Nv21RangesRoundUpToEvenRows) {
  // rows [0,3) copy luma 0-3 and chroma 0-1; rows [1,3) copy luma 2-3 and chroma 1.
  struct Case {
    int row0, row1;
    std::vector<int> luma, chroma;
  };
  // Both ends round up to even. Range [3, 4) becomes [4, 4) and copies nothing, yet still returns
  // 0, as does the empty range [2, 2).
  const Case cases[] = {{0, 3, {0, 1, 2, 3}, {0, 1}}, {1, 3, {2, 3}, {1}}, {0, 1, {0, 1}, {0}},
                        {2, 2, {}, {}},               {3, 4, {}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row0 << ".." << c.row1);
    PlaneImage src(18, 4, 4);
    src.Randomize(kaztest::Seed());
    PlaneImage dst(18, 4, 4, 0, 0xEE);
    ASSERT_EQ(kazImageCopyRows(dst.img(), src.img(), c.row0, c.row1), 0);
    for (int y = 0; y < 4; ++y) {
      const bool want = std::find(c.luma.begin(), c.luma.end(), y) != c.luma.end();
      // Checked in both directions: a row outside the range must also differ from the random
      // source, and then hold nothing but the fill.
      EXPECT_EQ(dst.RowEquals(0, y, src), want) << "luma row " << y;
      if (!want) {
        EXPECT_TRUE(dst.RowAll(0, y, 0xEE)) << "luma row " << y;
      }
    }
    for (int y = 0; y < 2; ++y) {
      const bool want = std::find(c.chroma.begin(), c.chroma.end(), y) != c.chroma.end();
      EXPECT_EQ(dst.RowEquals(1, y, src), want) << "chroma row " << y;
      if (!want) {
        EXPECT_TRUE(dst.RowAll(1, y, 0xEE)) << "chroma row " << y;
      }
    }
  }
}

TEST(kazImageCopyRows, AdjacentStripsTileExactly) {
  // Each strip [0,b) writes exactly the rows below its rounded end; [b,h) then completes the copy.
  const int32_t formats[] = {9, 18, 1, 19, 24, 41, 26};
  for (int32_t f : formats) {
    // NV21 gets an even height so that a rounded end stays inside the image; with 9 rows, b = 9
    // would round to 10.
    const int h = f == 18 ? 10 : 9;
    for (int b = 0; b <= h; ++b) {
      SCOPED_TRACE(testing::Message() << "format " << f << " b " << b);
      PlaneImage src(f, 6, h, 3);
      src.Randomize(kaztest::Seed() + b);
      PlaneImage dst(f, 6, h, 5, 0xEE);
      ASSERT_EQ(kazImageCopyRows(dst.img(), src.img(), 0, b), 0);
      const int end = f == 18 ? Even(b) : b;
      for (int p = 0; p < dst.planes(); ++p) {
        // The chroma plane has half the rows: b = 3 rounds to 4, so luma rows 0 to 3 and chroma
        // rows 0 and 1 are written. The planes of the other formats use b unchanged.
        const int rowsWritten = (f == 18 && p == 1) ? end / 2 : end;
        for (int y = 0; y < dst.rows(p); ++y) {
          if (y < rowsWritten) {
            EXPECT_TRUE(dst.RowEquals(p, y, src)) << "plane " << p << " row " << y;
          } else {
            EXPECT_TRUE(dst.RowAll(p, y, 0xEE)) << "plane " << p << " row " << y;
          }
        }
      }
      // The second strip's start rounds the same way as the first one's end, so for b = 3 it
      // begins at row 4 and no row is left out.
      ASSERT_EQ(kazImageCopyRows(dst.img(), src.img(), b, h), 0);
      for (int p = 0; p < dst.planes(); ++p)
        for (int y = 0; y < dst.rows(p); ++y) EXPECT_TRUE(dst.RowEquals(p, y, src));
    }
  }
}

TEST(kazImageCopy, GreyWithDifferentStridesKeepsGaps) {
  PlaneImage src(9, 7, 5, 1);
  src.Randomize(kaztest::Seed());
  // Padding of 1 and 9 bytes gives strides of 8 and 16, so the copy has to go row by row; bytes 7
  // to 15 of a destination row are gap and must survive.
  PlaneImage dst(9, 7, 5, 9, 0xEE);
  ASSERT_EQ(kazImageCopy(dst.img(), src.img()), 0);
  for (int y = 0; y < 5; ++y) {
    EXPECT_TRUE(dst.RowEquals(0, y, src));
    if (y < 4) {
      for (int x = 7; x < 16; ++x) EXPECT_EQ(dst.row(0, y)[x], 0xEE) << "gap of row " << y;
    }
  }
}

TEST(kazImageCopyRows, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    int32_t srcFormat, dstFormat, dstW, dstH, row0, row1;
    int nullPlane;  // -1: none; else plane index of src to null
    int ret;
    // Only an unsupported format is logged; bad sizes, ranges and null planes are refused with 3
    // in silence.
    bool logged;
  };
  const Case cases[] = {
      {"RGBA unsupported", 7, 7, 8, 4, 0, 4, -1, 4, true},
      {"I420 unsupported", 8, 8, 8, 4, 0, 4, -1, 4, true},
      {"NV12 unsupported", 17, 17, 8, 4, 0, 4, -1, 4, true},
      {"grey vs NV21", 9, 18, 8, 4, 0, 4, -1, 3, false},
      {"width differs", 9, 9, 6, 4, 0, 4, -1, 3, false},
      {"height differs", 9, 9, 8, 6, 0, 4, -1, 3, false},
      {"row1 beyond source", 9, 9, 8, 4, 0, 5, -1, 3, false},
      {"negative row0", 9, 9, 8, 4, -2, 2, -1, 3, false},
      {"negative row1", 9, 9, 8, 4, -4, -2, -1, 3, false},
      {"null luma", 18, 18, 8, 4, 0, 4, 0, 3, false},
      {"null NV21 chroma", 18, 18, 8, 4, 0, 4, 1, 3, false},
      {"null third planar plane", 35, 35, 8, 4, 0, 4, 2, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The source is 8x4 in every case, so the size cases vary the destination alone.
    PlaneImage src(c.srcFormat, 8, 4);
    src.Randomize(1);
    PlaneImage dst(c.dstFormat, c.dstW, c.dstH, 0, 0xEE);
    if (c.nullPlane >= 0) src.img()->data[c.nullPlane] = nullptr;
    kaztest::LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(kazImageCopyRows(dst.img(), src.img(), c.row0, c.row1), c.ret);
    // Ends the capture before any assertion can leave the test, since GoogleTest allows only one
    // stdout capture at a time and the next pass starts another.
    const std::string out = testing::internal::GetCapturedStdout();
    for (int p = 0; p < dst.planes(); ++p)
      for (int y = 0; y < dst.rows(p); ++y) EXPECT_TRUE(dst.RowAll(p, y, 0xEE));
    const auto lines = log.lines();
    if (c.logged) {
      // Fatal on purpose: the checks after it index the first line, which must exist.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].prio, 6);
      EXPECT_EQ(lines[0].tag, "LOG_DBG");
      EXPECT_EQ(lines[0].text, kUnsupportedLine);
      EXPECT_EQ(out, kUnsupportedLine);
    } else {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(out, "");
    }
  }
  PlaneImage img(9, 4, 4);
  EXPECT_EQ(kazImageCopy(nullptr, img.img()), 3);
  EXPECT_EQ(kazImageCopy(img.img(), nullptr), 3);
}
