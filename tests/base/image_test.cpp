// image_test.cpp: plane layouts of kazImageCreate, release, and the base library's version.
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/kaz_alloc.h"
#include "base/kaz_image.h"
#include "tests/base/guarded_block.h"
#include "tests/util/log_capture.h"

namespace {

static_assert(sizeof(KAZ_IMAGE) == 64, "the record is shared with the host");

// The block size is the guarded allocator's size word in front of data[0].
int32_t BlockSize(const KAZ_IMAGE& img) { return kaztest::SizeWord(img.data[0]); }

bool AllZero(const KAZ_IMAGE& img) {
  KAZ_IMAGE zero;
  memset(&zero, 0, sizeof zero);
  return memcmp(&img, &zero, sizeof img) == 0;
}

struct LayoutCase {
  int32_t format, w, h;
  int32_t stride[3];
  int64_t off1, off2;  // offsets of data[1], data[2] from data[0]; -1 for null
  int32_t bytes;
};

// Every code with a layout, at 16 x 8 (w*h = 128) unless the case says otherwise.
// clang-format off
const LayoutCase kLayouts[] = {
    {9, 16, 8, {16, 0, 0}, -1, -1, 128},     {9, 17, 8, {17, 0, 0}, -1, -1, 136},
    {1, 16, 8, {48, 0, 0}, -1, -1, 384},     {2, 16, 8, {48, 0, 0}, -1, -1, 384},
    {33, 16, 8, {48, 0, 0}, -1, -1, 384},    {22, 16, 8, {32, 0, 0}, -1, -1, 256},
    {24, 16, 8, {32, 0, 0}, -1, -1, 256},    {44, 16, 8, {32, 0, 0}, -1, -1, 256},
    {4, 16, 8, {64, 0, 0}, -1, -1, 512},     {6, 16, 8, {64, 0, 0}, -1, -1, 512},
    {7, 16, 8, {64, 0, 0}, -1, -1, 512},     {21, 16, 8, {64, 0, 0}, -1, -1, 512},
    {23, 16, 8, {64, 0, 0}, -1, -1, 512},    {25, 16, 8, {64, 0, 0}, -1, -1, 512},
    {26, 16, 8, {128, 0, 0}, -1, -1, 1024},  {8, 16, 8, {16, 8, 8}, 128, 160, 192},
    {20, 16, 8, {16, 8, 8}, 128, 160, 192},  {17, 16, 8, {16, 16, 0}, 128, -1, 192},
    {18, 16, 8, {16, 16, 0}, 128, -1, 192},  {10, 16, 8, {32, 32, 0}, 256, -1, 384},
    {11, 16, 8, {32, 32, 0}, 256, -1, 384},  {19, 16, 8, {16, 16, 16}, 128, 256, 384},
    {34, 16, 8, {16, 16, 16}, 128, 256, 384}, {35, 16, 8, {16, 16, 16}, 128, 256, 384},
    {50, 16, 8, {16, 16, 0}, 128, -1, 256},  {51, 16, 8, {16, 16, 0}, 128, -1, 256},
    {50, 16, 7, {16, 16, 0}, 112, -1, 224},  // only the width must be even
    {8, 6, 2, {6, 3, 3}, 12, 15, 18},        {9, 0, 10, {0, 0, 0}, -1, -1, 0},
    {18, 0, 10, {0, 0, 0}, 0, -1, 0},
};
// clang-format on

}  // namespace

TEST(kazImageCreate, LayoutOfEveryFormatCode) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    KAZ_IMAGE img = kazImageCreate(c.w, c.h, c.format);
    ASSERT_NE(img.data[0], nullptr);
    EXPECT_EQ(img.format, c.format);
    EXPECT_EQ(img.width, c.w);
    EXPECT_EQ(img.height, c.h);
    EXPECT_EQ(img.reserved, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(img.stride[i], c.stride[i]) << "stride " << i;
    EXPECT_EQ(img.stride[3], 0);
    EXPECT_EQ(img.data[3], nullptr);
    const int64_t offs[2] = {c.off1, c.off2};
    for (int i = 0; i < 2; ++i) {
      if (offs[i] < 0) {
        EXPECT_EQ(img.data[i + 1], nullptr) << "plane " << i + 1;
      } else {
        EXPECT_EQ(img.data[i + 1] - img.data[0], offs[i]) << "plane " << i + 1;
      }
    }
    EXPECT_EQ(BlockSize(img), c.bytes);
    // Every byte of the block is the caller's: filling it must not touch a guard.
    memset(img.data[0], 0xA5, static_cast<size_t>(c.bytes));
    kaztest::LogCapture log;
    EXPECT_EQ(kazImageFree(&img), 0);
    EXPECT_TRUE(log.texts().empty());
  }
}

TEST(kazImageCreate, OddSidesKeepTheRecordButGetNoPlanes) {
  const int32_t cases[][3] = {{17, 8, 18}, {16, 7, 17}, {16, 7, 20}, {15, 8, 8},
                              {16, 7, 10}, {15, 8, 11}, {15, 8, 50}, {15, 7, 51}};
  for (const auto& c : cases) {
    KAZ_IMAGE img = kazImageCreate(c[0], c[1], c[2]);
    SCOPED_TRACE("format " + std::to_string(c[2]));
    EXPECT_EQ(img.format, c[2]);
    EXPECT_EQ(img.width, c[0]);
    EXPECT_EQ(img.height, c[1]);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(img.data[i], nullptr);
      EXPECT_EQ(img.stride[i], 0);
    }
    EXPECT_EQ(kazImageFree(&img), 3);
  }
}

TEST(kazImageCreate, UnknownCodesGiveTheAllZeroRecord) {
  // clang-format off
  const int32_t codes[] = {INT32_MIN, -1, 0, 3, 5, 12, 13, 14, 15, 16, 27, 28, 29, 30, 31, 32,
                           36, 37, 38, 39, 40, 41, 42, 43, 45, 46, 47, 48, 49, 52, 100};
  // clang-format on
  for (int32_t code : codes) EXPECT_TRUE(AllZero(kazImageCreate(16, 8, code))) << "format " << code;
}

// Sides from outside are checked in 64 bits: a negative side or a block or stride past int32
// gives the all-zero record instead of a short block.
TEST(kazImageCreate, NegativeOrOversizedSidesGiveTheAllZeroRecord) {
  // clang-format off
  const int32_t cases[][3] = {
      {-16, 8, 9},  {16, -8, 18}, {-1, -1, 50}, {INT32_MIN, 2, 7},
      {65536, 65537, 9},     // w*h wraps to 65536 in 32 bits
      {46341, 46341, 9},     // 2,147,488,281 bytes
      {40000, 20000, 7},     // 4*w*h = 3.2e9
      {1 << 30, 2, 17},      // (3*w*h)/2 = 3.2e9
      {0x20000000, 0, 26},   // empty block, but the stride 8w does not fit
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_TRUE(AllZero(kazImageCreate(c[0], c[1], c[2])))
        << c[0] << "x" << c[1] << " format " << c[2];
}

TEST(kazImageCreate, NoMemoryGivesTheAllZeroRecord) {
  kazAllocFailNth(1);
  KAZ_IMAGE img = kazImageCreate(16, 8, 18);
  kazAllocFailNth(0);
  EXPECT_TRUE(AllZero(img));
}

TEST(kazImageFree, ReleasesOnceAndLeavesTheOtherFields) {
  EXPECT_EQ(kazImageFree(nullptr), 3);
  KAZ_IMAGE img = kazImageCreate(16, 8, 8);
  KAZ_IMAGE before = img;
  EXPECT_EQ(kazImageFree(&img), 0);
  EXPECT_EQ(img.data[0], nullptr);
  EXPECT_EQ(img.data[1], before.data[1]);
  EXPECT_EQ(img.data[2], before.data[2]);
  EXPECT_EQ(memcmp(img.stride, before.stride, sizeof img.stride), 0);
  EXPECT_EQ(img.format, 8);
  EXPECT_EQ(kazImageFree(&img), 3);  // second free is harmless
}

TEST(kazImageFreeBuffer, ReleasesButKeepsData0) {
  EXPECT_EQ(kazImageFreeBuffer(nullptr), 3);
  KAZ_IMAGE empty = kazImageCreate(16, 8, 3);
  EXPECT_EQ(kazImageFreeBuffer(&empty), 3);
  KAZ_IMAGE img = kazImageCreate(16, 8, 9);
  uint8_t* p = img.data[0];
  EXPECT_EQ(kazImageFreeBuffer(&img), 0);
  EXPECT_EQ(img.data[0], p);
}

TEST(kazBaseVersion, AnswersTheSameRecordOnEveryCall) {
  for (int i = 0; i < 2; ++i) {
    KAZ_VERSION v = kazBaseVersion();
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 1);
    EXPECT_EQ(v.revision, 91);
    EXPECT_EQ(v.reserved, 0);
    EXPECT_STREQ(v.version, "kaz_base_1.1.91");
    EXPECT_STREQ(v.buildDate, "Nov 22 2019");
  }
}
