// mem_pool_test.cpp: cell arithmetic, first fit, merging and resizing of the arena pool, its
// null-pool forwarding and its use from several threads.
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_mem_pool.h"
#include "tests/base/guarded_block.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::ExpectGuards;

uint8_t* At(kazMemPool* pool, int offset) { return reinterpret_cast<uint8_t*>(pool) + offset; }

// A pool of 1024 bytes over an 8-aligned block: one free body of 992 bytes. Caller bytes start
// 48 bytes into a cell (16-byte header, then the guarded layout), and a request for n bytes
// takes a body of n + 48 rounded up to 8.
class PoolTest : public testing::Test {
 protected:
  void SetUp() override {
    pool_ = kazMemPoolCreate(1024);
    ASSERT_NE(pool_, nullptr);
  }
  void TearDown() override { kazMemPoolDestroy(pool_); }
  int32_t MaxFree() { return kazMemPoolGetMaxFree(pool_); }
  int32_t Used() { return kazMemPoolGetUsed(pool_); }
  kazMemPool* pool_ = nullptr;
};

}  // namespace

TEST_F(PoolTest, CellArithmeticOfTheWorkedExample) {
  EXPECT_EQ(MaxFree(), 992);
  EXPECT_EQ(Used(), 0);
  void* a = kazMemPoolAlloc(pool_, 10);
  EXPECT_EQ(a, At(pool_, 48));
  ExpectGuards(a, 10);
  EXPECT_EQ(Used(), 64);
  EXPECT_EQ(MaxFree(), 912);
  void* b = kazMemPoolAlloc(pool_, 1);  // (1 + 55) & ~7 = 56
  EXPECT_EQ(b, At(pool_, 16 + 64 + 48));
  EXPECT_EQ(Used(), 64 + 56);
  EXPECT_EQ(MaxFree(), 912 - 56 - 16);
}

TEST_F(PoolTest, SplitOnlyWhenTheRestHoldsAHeaderAnd32Bytes) {
  struct Case {
    int32_t n, used, max_free;
  } cases[] = {
      {904, 992, 0},   // body 952: 40 left over, handed out whole
      {896, 944, 32},  // body 944: 48 left over, split into a header and 32 bytes
      {944, 992, 0},   // the whole body
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    void* p = kazMemPoolAlloc(pool_, c.n);
    ASSERT_NE(p, nullptr);
    ExpectGuards(p, c.n);
    EXPECT_EQ(Used(), c.used);
    EXPECT_EQ(MaxFree(), c.max_free);
    kazMemPoolFree(pool_, p);
    EXPECT_EQ(MaxFree(), 992);
  }
}

TEST_F(PoolTest, NeighboursFreedInEitherOrderMergeIntoOneBody) {
  for (bool first_a : {true, false}) {
    SCOPED_TRACE(first_a ? "a then b" : "b then a");
    void* a = kazMemPoolAlloc(pool_, 100);
    void* b = kazMemPoolAlloc(pool_, 200);
    void* c = kazMemPoolAlloc(pool_, 50);
    kazMemPoolFree(pool_, first_a ? a : b);
    kazMemPoolFree(pool_, first_a ? b : a);
    EXPECT_EQ(Used(), 104);  // c alone
    EXPECT_EQ(MaxFree(), 992 - 104 - 16 - (152 + 16 + 248 + 16));
    // a and b became one body in front of c: it takes exactly their two cells.
    void* ab = kazMemPoolAlloc(pool_, 152 + 16 + 248 - 48);
    EXPECT_EQ(ab, a);
    kazMemPoolFree(pool_, ab);
    kazMemPoolFree(pool_, c);
    EXPECT_EQ(MaxFree(), 992);
    EXPECT_EQ(Used(), 0);
  }
}

TEST_F(PoolTest, FirstFitTakesTheEarliestFreeBodyThatIsLargeEnough) {
  void* a = kazMemPoolAlloc(pool_, 100);
  void* b = kazMemPoolAlloc(pool_, 100);
  void* c = kazMemPoolAlloc(pool_, 100);
  kazMemPoolFree(pool_, b);
  void* small = kazMemPoolAlloc(pool_, 40);  // fits in b's body
  EXPECT_EQ(small, b);
  void* big = kazMemPoolAlloc(pool_, 200);  // does not: goes after c
  EXPECT_GT(static_cast<uint8_t*>(big), static_cast<uint8_t*>(c));
  for (void* p : {a, small, c, big}) kazMemPoolFree(pool_, p);
  EXPECT_EQ(MaxFree(), 992);
}

TEST_F(PoolTest, RefusedRequestsLeaveThePoolAsItWas) {
  // Negative sizes would place the size word and guards in front of the cell.
  for (int32_t n : {-1, -48, -50, INT32_MIN, INT32_MAX, 945}) {
    EXPECT_EQ(kazMemPoolAlloc(pool_, n), nullptr) << n;
    EXPECT_EQ(Used(), 0);
    EXPECT_EQ(MaxFree(), 992);
  }
  // An address the pool never handed out, or has already taken back, is left alone.
  void* a = kazMemPoolAlloc(pool_, 10);
  int local = 0;
  kazMemPoolFree(pool_, &local);
  kazMemPoolFree(pool_, static_cast<uint8_t*>(a) + 8);
  EXPECT_EQ(Used(), 64);
  kazMemPoolFree(pool_, a);
  kazMemPoolFree(pool_, a);
  EXPECT_EQ(Used(), 0);
  EXPECT_EQ(MaxFree(), 992);
}

TEST(kazMemPoolCreate, RefusesSizesWithoutRoomAndMissingMemory) {
  EXPECT_EQ(kazMemPoolCreate(-1), nullptr);
  EXPECT_EQ(kazMemPoolCreate(0), nullptr);
  EXPECT_EQ(kazMemPoolCreate(39), nullptr);  // (39 - 32) & ~7 = 0
  kazMemPool* tiny = kazMemPoolCreate(40);   // an 8-byte body that no request fits
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(kazMemPoolGetMaxFree(tiny), 8);
  EXPECT_EQ(kazMemPoolAlloc(tiny, 0), nullptr);
  kazMemPoolDestroy(tiny);
  kazMemPoolDestroy(nullptr);
  kazAllocFailNth(1);
  EXPECT_EQ(kazMemPoolCreate(1024), nullptr);
}

TEST_F(PoolTest, DamagedGuardsAreReportedAndTheCellFreed) {
  auto* p = static_cast<uint8_t*>(kazMemPoolAlloc(pool_, 20));
  p[-2] = 0;
  p[20] = 77;
  kaztest::LogCapture log;
  testing::internal::CaptureStdout();
  kazMemPoolFree(pool_, p);
  std::string out = testing::internal::GetCapturedStdout();
  const std::vector<std::string> want = {"iac memory overflow tail 2 to 77\n",
                                         "iac memory overflow head 30 to 0\n"};
  EXPECT_EQ(log.texts("LOG_DBG"), want);
  EXPECT_EQ(out, want[0] + want[1]);
  EXPECT_EQ(Used(), 0);
}

TEST(kazMemPool, NullPoolIsTheGuardedAllocator) {
  auto* p = static_cast<uint8_t*>(kazMemPoolAlloc(nullptr, 100));
  ASSERT_NE(p, nullptr);
  ExpectGuards(p, 100);
  memset(p, 3, 100);
  p = static_cast<uint8_t*>(kazMemPoolRealloc(nullptr, p, 0));  // iacRealloc: a 0-byte block
  ASSERT_NE(p, nullptr);
  ExpectGuards(p, 0);
  p[0] = 9;
  kaztest::LogCapture log;
  testing::internal::CaptureStdout();
  kazMemPoolFree(nullptr, p);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.texts(), std::vector<std::string>{"iac memory overflow tail 2 to 9\n"});
  EXPECT_EQ(kazMemPoolGetMaxFree(nullptr), 3);
  EXPECT_EQ(kazMemPoolGetUsed(nullptr), 3);
}

TEST_F(PoolTest, ReallocInPlaceAndByMoving) {
  // Shrinking gives back a tail worth a cell; the tail joins the free rest.
  auto* a = static_cast<uint8_t*>(kazMemPoolAlloc(pool_, 400));  // body 448
  for (int i = 0; i < 400; ++i) a[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(kazMemPoolRealloc(pool_, a, 10), a);
  ExpectGuards(a, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], i);
  EXPECT_EQ(Used(), 64);
  EXPECT_EQ(MaxFree(), 992 - 64 - 16);

  // A small shrink keeps the body whole but moves the tail guard.
  EXPECT_EQ(kazMemPoolRealloc(pool_, a, 5), a);
  ExpectGuards(a, 5);
  EXPECT_EQ(Used(), 64);

  // Growing takes the free successor in place, splitting off what is left.
  EXPECT_EQ(kazMemPoolRealloc(pool_, a, 200), a);  // body 248
  ExpectGuards(a, 200);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], i);
  EXPECT_EQ(Used(), 248);
  EXPECT_EQ(MaxFree(), 992 - 248 - 16);

  // With a used successor the block moves: contents copied, old cell freed.
  memset(a + 5, 0x77, 195);
  void* b = kazMemPoolAlloc(pool_, 10);
  auto* moved = static_cast<uint8_t*>(kazMemPoolRealloc(pool_, a, 300));  // body 352
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  ExpectGuards(moved, 300);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(moved[i], i);
  for (int i = 5; i < 200; ++i) ASSERT_EQ(moved[i], 0x77) << i;
  EXPECT_EQ(Used(), 64 + 352);

  // No room anywhere, a zero size and a negative size: null, and the block stays as it was.
  for (int32_t n : {5000, 0, -1}) {
    EXPECT_EQ(kazMemPoolRealloc(pool_, moved, n), nullptr) << n;
    ExpectGuards(moved, 300);
  }
  EXPECT_EQ(Used(), 64 + 352);

  void* fresh = kazMemPoolRealloc(pool_, nullptr, 16);  // null address: allocate
  ASSERT_NE(fresh, nullptr);
  ExpectGuards(fresh, 16);
  kaztest::LogCapture log;
  for (void* p : {b, static_cast<void*>(moved), fresh}) kazMemPoolFree(pool_, p);
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(Used(), 0);
  EXPECT_EQ(MaxFree(), 992);
}

// Pools may be shared between threads; every operation serialises on kazMemPoolMutex.
TEST(kazMemPool, SharedBetweenThreads) {
  kazMemPool* pool = kazMemPoolCreate(1 << 16);
  ASSERT_NE(pool, nullptr);
  const int32_t full = kazMemPoolGetMaxFree(pool);
  constexpr int kThreads = 4, kRounds = 400;
  std::vector<std::thread> threads;
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(kaztest::Seed() + static_cast<uint32_t>(t));
      std::vector<std::pair<uint8_t*, int32_t>> held;
      for (int i = 0; i < kRounds; ++i) {
        int32_t n = static_cast<int32_t>(rng() % 300);
        auto* p = static_cast<uint8_t*>(kazMemPoolAlloc(pool, n));
        if (p != nullptr) {
          memset(p, t + 1, static_cast<size_t>(n));
          held.push_back({p, n});
        }
        if (held.size() > 8 || (p == nullptr && !held.empty())) {
          auto [q, m] = held.front();
          for (int32_t k = 0; k < m; ++k) bad[t] += q[k] != t + 1;
          kazMemPoolFree(pool, q);
          held.erase(held.begin());
        }
      }
      for (auto [q, m] : held) kazMemPoolFree(pool, q);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
  EXPECT_EQ(kazMemPoolGetUsed(pool), 0);
  EXPECT_EQ(kazMemPoolGetMaxFree(pool), full);
  kazMemPoolDestroy(pool);
}
