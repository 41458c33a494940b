// border_test.cpp: CopyMakeBorder: the rules of codes 0..4 on rows, columns and corners (one and
// three channels), the statuses of the special cases, borders wider than the source, and dst
// buffers that are reused or viewed by src.
#include "cpufilters/border.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/cpufilters/cpufilters_fixture.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/core.hpp>
#endif

using kaztest::FillRandom;
using kaztest::FirstMismatch;

namespace {

// One row of letters through a border of left = right = 2.
std::string PadRow(const char* row, int32_t code) {
  const int32_t w = static_cast<int32_t>(strlen(row));
  Mat src(1, w, 0);
  memcpy(src.data, row, w);
  Mat dst;
  EXPECT_EQ(CopyMakeBorder(src, dst, 0, 0, 2, 2, code, nullptr), 0);
  std::string s(reinterpret_cast<const char*>(dst.data), dst.cols);
  return s.substr(0, 2) + "|" + s.substr(2, w) + "|" + s.substr(2 + w);
}

// The source index that a border row or column k = 1, 2, ... outside the centre takes, as the
// rule table names it (valid while k is within the source).
int32_t TableIndex(int32_t code, int32_t n, int32_t k, bool before) {
  switch (code) {
    case 1:
      return before ? 0 : n - 1;
    case 2:
      return before ? k - 1 : n - k;
    case 3:
      return before ? n - k : k - 1;
    default:
      return before ? k : n - 1 - k;
  }
}

int32_t TableAxis(int32_t code, int32_t n, int32_t margin, int32_t i) {
  if (i < margin) return TableIndex(code, n, margin - i, true);
  if (i >= margin + n) return TableIndex(code, n, i - margin - n + 1, false);
  return i - margin;
}

}  // namespace

TEST(CopyMakeBorder, OneRowRulesOfCodes1To4) {
  EXPECT_EQ(PadRow("abcd", 1), "aa|abcd|dd");
  EXPECT_EQ(PadRow("abcd", 2), "ba|abcd|dc");
  EXPECT_EQ(PadRow("abcd", 3), "cd|abcd|ab");
  EXPECT_EQ(PadRow("abcd", 4), "cb|abcd|cb");
}

TEST(CopyMakeBorder, RowsAboveAndBelow) {
  Mat src(4, 1, 0);
  for (int i = 0; i < 4; ++i) src.data[i] = static_cast<uint8_t>(i);
  struct Case {
    int32_t code;
    std::vector<int> rows;  // source row of each destination row
  } cases[] = {
      {4, {2, 1, 0, 1, 2, 3, 2, 1}},
      {3, {2, 3, 0, 1, 2, 3, 0, 1}},
      {2, {1, 0, 0, 1, 2, 3, 3, 2}},
      {1, {0, 0, 0, 1, 2, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    Mat dst;
    ASSERT_EQ(CopyMakeBorder(src, dst, 2, 2, 0, 0, c.code, nullptr), 0);
    ASSERT_EQ(dst.rows, 8);
    for (int y = 0; y < 8; ++y)
      EXPECT_EQ(dst.data[y * dst.step], c.rows[y]) << "code " << c.code << " row " << y;
  }
}

// Every pixel, corners included, against the rule table, for one and three channels and unequal
// margins; the three bytes of a pixel move together.
TEST(CopyMakeBorder, EveryPixelFollowsTheTable) {
  const int32_t h = 7, w = 9, top = 3, bottom = 5, left = 6, right = 2;
  for (int32_t type : {0, 16}) {
    const int32_t px = type == 16 ? 3 : 1;
    Mat src(h, w, type);
    FillRandom(src, 7 + type);
    for (int32_t code = 1; code <= 4; ++code) {
      Mat dst;
      ASSERT_EQ(CopyMakeBorder(src, dst, top, bottom, left, right, code, nullptr), 0);
      ASSERT_EQ(dst.rows, h + top + bottom);
      ASSERT_EQ(dst.cols, w + left + right);
      ASSERT_EQ(dst.typeCode, type);
      for (int32_t y = 0; y < dst.rows; ++y) {
        for (int32_t x = 0; x < dst.cols; ++x) {
          const int32_t sy = TableAxis(code, h, top, y), sx = TableAxis(code, w, left, x);
          for (int32_t c = 0; c < px; ++c) {
            ASSERT_EQ(dst.data[y * dst.step + x * px + c], src.data[sy * src.step + sx * px + c])
                << "type " << type << " code " << code << " at (" << y << ", " << x << ")";
          }
        }
      }
    }
  }
}

TEST(CopyMakeBorder, ReplicateCornerIsTheNearestSourceCorner) {
  Mat src(3, 3, 0);
  for (int i = 0; i < 9; ++i) src.data[i] = static_cast<uint8_t>(10 + i);
  Mat dst;
  ASSERT_EQ(CopyMakeBorder(src, dst, 2, 2, 2, 2, 1, nullptr), 0);
  EXPECT_EQ(dst.data[0], 10);
  EXPECT_EQ(dst.data[dst.cols - 1], 12);
  EXPECT_EQ(dst.data[(dst.rows - 1) * dst.step], 16);
  EXPECT_EQ(dst.data[(dst.rows - 1) * dst.step + dst.cols - 1], 18);
}

TEST(CopyMakeBorder, ConstantTruncatesAndKeepsTheLowByte) {
  Mat src(2, 2, 0);
  memset(src.data, 7, 4);
  struct Case {
    double value;
    uint8_t expect;
  } cases[] = {{255.9, 255}, {256.0, 0}, {-1.0, 255}, {300.7, 44}, {0.99, 0}};
  for (const Case& c : cases) {
    Mat dst;
    ASSERT_EQ(CopyMakeBorder(src, dst, 1, 1, 1, 1, 0, &c.value), 0);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        const bool centre = y >= 1 && y <= 2 && x >= 1 && x <= 2;
        EXPECT_EQ(dst.data[y * dst.step + x], centre ? 7 : c.expect) << c.value;
      }
    }
  }
  Mat src3(1, 2, 16);
  memset(src3.data, 1, 6);
  const double rgb[3] = {10, 20, 30};
  Mat dst3;
  ASSERT_EQ(CopyMakeBorder(src3, dst3, 1, 0, 1, 1, 0, rgb), 0);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      if (y == 1 && (x == 1 || x == 2)) continue;
      const uint8_t* p = dst3.data + y * dst3.step + 3 * x;
      EXPECT_EQ(p[0], 10);
      EXPECT_EQ(p[1], 20);
      EXPECT_EQ(p[2], 30);
    }
  }
}

TEST(CopyMakeBorder, SpecialCasesCopyOrAllocateOnly) {
  Mat src(3, 5, 0);
  FillRandom(src, 3);
  auto centreMatches = [&](const Mat& dst, int32_t top, int32_t left) {
    for (int32_t y = 0; y < 3; ++y)
      if (memcmp(dst.data + (y + top) * dst.step + left, src.data + y * src.step, 5) != 0)
        return false;
    return true;
  };
  {  // All four sizes 0: a fresh copy, status 3.
    Mat dst;
    EXPECT_EQ(CopyMakeBorder(src, dst, 0, 0, 0, 0, 4, nullptr), 3);
    ASSERT_NE(dst.data, nullptr);
    EXPECT_NE(dst.data, src.data);
    EXPECT_EQ(FirstMismatch(dst, src), "");
  }
  {  // Border code 7 and code 0 without a value: the centre only, status 0.
    for (int32_t code : {7, -1, 0}) {
      Mat dst;
      EXPECT_EQ(CopyMakeBorder(src, dst, 1, 2, 3, 4, code, nullptr), 0) << code;
      EXPECT_EQ(dst.rows, 6);
      EXPECT_EQ(dst.cols, 12);
      EXPECT_TRUE(centreMatches(dst, 1, 3)) << code;
    }
  }
  {  // A four-byte type: allocated with the padded size, nothing written, status 0.
    Mat src4(3, 5, 4);
    Mat dst;
    EXPECT_EQ(CopyMakeBorder(src4, dst, 1, 1, 2, 2, 4, nullptr), 0);
    ASSERT_NE(dst.data, nullptr);
    EXPECT_EQ(dst.rows, 5);
    EXPECT_EQ(dst.cols, 9);
    EXPECT_EQ(dst.typeCode, 4);
  }
  {  // Refusals: negative sizes, a source without data.
    Mat dst, empty;
    EXPECT_EQ(CopyMakeBorder(src, dst, -1, 0, 0, 0, 4, nullptr), 3);
    EXPECT_EQ(CopyMakeBorder(empty, dst, 1, 1, 1, 1, 4, nullptr), 3);
    EXPECT_EQ(dst.data, nullptr);
  }
}

// Margins wider than the source keep folding by the rule instead of reading outside it.
TEST(CopyMakeBorder, BordersWiderThanTheSourceFold) {
  Mat src(1, 3, 0);
  memcpy(src.data, "abc", 3);
  struct Case {
    int32_t code;
    const char* expect;
  } cases[] = {
      {4, "babcb|abc|babcb"},
      {2, "bccba|abc|cbaab"},
      {3, "bcabc|abc|abcab"},
      {1, "aaaaa|abc|ccccc"},
  };
  for (const Case& c : cases) {
    Mat dst;
    ASSERT_EQ(CopyMakeBorder(src, dst, 0, 0, 5, 5, c.code, nullptr), 0);
    std::string s(reinterpret_cast<const char*>(dst.data), 13);
    EXPECT_EQ(s.substr(0, 5) + "|" + s.substr(5, 3) + "|" + s.substr(8), c.expect) << c.code;
  }
  Mat one(1, 1, 0);
  one.data[0] = 9;
  Mat dst;
  ASSERT_EQ(CopyMakeBorder(one, dst, 3, 3, 3, 3, 4, nullptr), 0);
  for (int32_t i = 0; i < 49; ++i) EXPECT_EQ(dst.data[i], 9);
}

// dst's old buffer is released only after the copy: a source that views it still reads valid
// bytes, and a reused dst leaks nothing (the sanitizer build checks both).
TEST(CopyMakeBorder, ReusedAndSelfViewingDestination) {
  Mat m(4, 4, 0);
  for (int i = 0; i < 16; ++i) m.data[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(CopyMakeBorder(m, m, 1, 1, 1, 1, 1, nullptr), 0);
  ASSERT_EQ(m.rows, 6);
  EXPECT_EQ(m.owns, 1);
  EXPECT_EQ(m.data[0], 0);
  EXPECT_EQ(m.data[5 * m.step + 5], 15);
  ASSERT_EQ(CopyMakeBorder(m, m, 1, 1, 1, 1, 1, nullptr), 0);
  EXPECT_EQ(m.rows, 8);
  EXPECT_EQ(m.data[7 * m.step + 7], 15);
}

#if KAZ_HAVE_ORACLES
TEST(CopyMakeBorder, MatchesOpenCvForCodes1To4) {
  const int cvCodes[5] = {0, cv::BORDER_REPLICATE, cv::BORDER_REFLECT, cv::BORDER_WRAP,
                          cv::BORDER_REFLECT_101};
  for (int32_t type : {0, 16}) {
    Mat src(11, 13, type);
    FillRandom(src, 40 + type);
    const cv::Mat cvSrc(11, 13, type == 16 ? CV_8UC3 : CV_8UC1, src.data, src.step);
    for (int32_t code = 1; code <= 4; ++code) {
      Mat dst;
      ASSERT_EQ(CopyMakeBorder(src, dst, 4, 7, 10, 3, code, nullptr), 0);
      cv::Mat expect;
      cv::copyMakeBorder(cvSrc, expect, 4, 7, 10, 3, cvCodes[code]);
      EXPECT_EQ(
          kaztest::FirstMismatch(dst.data, dst.step, expect.data, static_cast<int32_t>(expect.step),
                                 dst.cols * (type ? 3 : 1), dst.rows),
          "")
          << "type " << type << " code " << code;
    }
  }
}
#endif
