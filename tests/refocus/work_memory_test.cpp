// work_memory_test.cpp: the cache of working blocks: a block given back serves the next request
// of a fitting size and no request much smaller, the cache never keeps more than its limit (the
// oldest blocks go first), small and foreign blocks are not kept, and dropping frees every kept
// block while blocks in use stay valid.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "refocus/work_memory.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

class WorkMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { WorkMemoryDrop(); }
  void TearDown() override { WorkMemoryDrop(); }
};

TEST_F(WorkMemoryTest, GivenBlockServesFittingRequestsOnly) {
  uint8_t* a = WorkMemoryTake(4 * kMiB);
  ASSERT_NE(a, nullptr);
  // Aligned, with slack a row beyond either end may be read from.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  memset(a - 4096, 1, 4 * kMiB + 8192);
  ASSERT_TRUE(WorkMemoryGive(a));
  EXPECT_EQ(WorkMemoryKeptBytes(), 4 * kMiB);

  // An eighth smaller still fits; three eighths smaller does not and gets a block of its own.
  uint8_t* b = WorkMemoryTake(7 * kMiB / 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, a);
  EXPECT_EQ(WorkMemoryKeptBytes(), 0u);
  ASSERT_TRUE(WorkMemoryGive(b));
  uint8_t* c = WorkMemoryTake(5 * kMiB / 2);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_EQ(WorkMemoryKeptBytes(), 4 * kMiB);
  // Larger than the kept block: fresh memory.
  uint8_t* d = WorkMemoryTake(5 * kMiB);
  EXPECT_NE(d, a);
  EXPECT_TRUE(WorkMemoryGive(c));
  EXPECT_TRUE(WorkMemoryGive(d));
  EXPECT_EQ(WorkMemoryKeptBytes(), 4 * kMiB + 5 * kMiB / 2 + 5 * kMiB);

  // A block given twice, or never taken, is not the cache's.
  EXPECT_FALSE(WorkMemoryGive(d));
  int local = 0;
  EXPECT_FALSE(WorkMemoryGive(&local));
  EXPECT_TRUE(WorkMemoryGive(nullptr));
}

TEST_F(WorkMemoryTest, KeepsAtMostTheLimitOldestFirst) {
  const size_t block = 24 * kMiB;
  const size_t n = kWorkMemoryLimit / block + 2;
  std::vector<uint8_t*> blocks;
  for (size_t i = 0; i < n; ++i) {
    blocks.push_back(WorkMemoryTake(block));
    ASSERT_NE(blocks.back(), nullptr);
  }
  for (uint8_t* p : blocks) ASSERT_TRUE(WorkMemoryGive(p));
  EXPECT_LE(WorkMemoryKeptBytes(), kWorkMemoryLimit);
  EXPECT_EQ(WorkMemoryKeptBytes(), (kWorkMemoryLimit / block) * block);
  // The newest came back last and is kept; the first ones were freed to make room.
  uint8_t* again = WorkMemoryTake(block);
  EXPECT_NE(again, blocks.front());
  EXPECT_TRUE(WorkMemoryGive(again));

  // Blocks too small to be worth keeping are freed at once.
  uint8_t* small = WorkMemoryTake(kWorkMemoryMinBlock / 2);
  ASSERT_NE(small, nullptr);
  const size_t before = WorkMemoryKeptBytes();
  EXPECT_TRUE(WorkMemoryGive(small));
  EXPECT_EQ(WorkMemoryKeptBytes(), before);
}

TEST_F(WorkMemoryTest, DropFreesKeptBlocksAndLeavesBlocksInUse) {
  uint8_t* kept = WorkMemoryTake(2 * kMiB);
  uint8_t* used = WorkMemoryTake(2 * kMiB);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(used, nullptr);
  ASSERT_TRUE(WorkMemoryGive(kept));
  WorkMemoryDrop();
  EXPECT_EQ(WorkMemoryKeptBytes(), 0u);
  memset(used, 7, 2 * kMiB);  // still ours
  EXPECT_TRUE(WorkMemoryGive(used));
  EXPECT_EQ(WorkMemoryKeptBytes(), 2 * kMiB);
}

// Leases give back everything they took when they end; planes and images over blocks have the
// sizes and layouts of their ordinary forms.
TEST_F(WorkMemoryTest, LeasesPlanesAndImages) {
  {
    WorkLeases leases;
    Mat m;
    LeaseMat(leases, m, 600, 1000, 4);  // int32 elements
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(m.step, 4000);
    EXPECT_EQ(m.owns, 0);
    Mat tooBig;
    LeaseMat(leases, tooBig, 70000, 70000, 0);
    EXPECT_EQ(tooBig.data, nullptr);
    EXPECT_EQ(WorkMemoryKeptBytes(), 0u);
  }
  EXPECT_EQ(WorkMemoryKeptBytes(), size_t{600} * 4000);

  KAZ_IMAGE img = CreateWorkImage(1000, 600, KAZ_FMT_YV12);
  ASSERT_NE(img.data[0], nullptr);
  EXPECT_EQ(img.stride[0], 1000);
  EXPECT_EQ(img.data[1], img.data[0] + 600000);
  EXPECT_EQ(img.data[2], img.data[1] + 150000);
  EXPECT_EQ(img.stride[2], 500);
  FreeWorkImage(&img);
  EXPECT_EQ(img.data[0], nullptr);
  EXPECT_EQ(CreateWorkImage(999, 600, KAZ_FMT_NV21).data[0], nullptr);  // odd 4:2:0 side
  EXPECT_EQ(CreateWorkImage(1000, 600, KAZ_FMT_RGBA).data[0], nullptr);
}

}  // namespace
