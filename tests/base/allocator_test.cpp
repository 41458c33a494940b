// allocator_test.cpp: guard layout and damage reports of the guarded allocator, its handle, the
// page-mapping routines and the allocation-failure seam.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "base/kaz_alloc.h"
#include "tests/base/guarded_block.h"
#include "tests/util/log_capture.h"

namespace {

using kaztest::ExpectGuards;
using kaztest::SizeWord;

// What one call wrote to the log (all lines must be priority 6, tag "LOG_DBG") and to stdout.
struct Reports {
  std::vector<std::string> log;
  std::string out;
};

template <class F>
Reports Capture(F&& f) {
  kaztest::LogCapture cap;
  testing::internal::CaptureStdout();
  f();
  Reports r;
  r.out = testing::internal::GetCapturedStdout();
  for (const auto& line : cap.lines()) {
    EXPECT_EQ(line.prio, 6);
    EXPECT_EQ(line.tag, "LOG_DBG");
    r.log.push_back(line.text);
  }
  return r;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l;
  return s;
}

}  // namespace

TEST(iacMalloc, SizeWordAndGuardsSurroundTheCallersBytes) {
  for (int32_t n : {0, 1, 10, 100, 4097}) {
    SCOPED_TRACE(n);
    void* p = iacMalloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    ExpectGuards(p, n);  // for n = 0 the tail guard starts at p itself
    Reports r = Capture([&] { iacFree(p); });
    EXPECT_TRUE(r.log.empty());
    EXPECT_EQ(r.out, "");
  }
}

// n - 48 would leave no room for the header and guards, and n + 48 must not wrap.
TEST(iacMalloc, RefusesSizesTheBlockCannotHold) {
  for (int32_t n : {-1, -48, -49, INT32_MIN, INT32_MAX - 47, INT32_MAX})
    EXPECT_EQ(iacMalloc(n), nullptr) << n;
}

struct DamageCase {
  const char* name;
  int32_t n;
  std::vector<std::pair<int32_t, uint8_t>> writes;  // offset from the caller's address, byte
  std::vector<std::string> reports;
};

TEST(iacFree, ReportsEachDamagedGuardByteInPositionOrder) {
  std::vector<std::string> all_tail;
  std::vector<std::pair<int32_t, uint8_t>> zero_tail;
  for (int i = 0; i < 16; ++i) {
    all_tail.push_back("iac memory overflow tail " + std::to_string(2 * (i + 1)) + " to 0\n");
    zero_tail.push_back({24 + i, 0});
  }
  const DamageCase cases[] = {
      {"one past the end", 10, {{10, 7}}, {"iac memory overflow tail 2 to 7\n"}},
      {"one before the start", 10, {{-1, 0}}, {"iac memory overflow head 32 to 0\n"}},
      {"whole tail cleared", 24, zero_tail, all_tail},
      // Head and tail interleave by position: tail 1, head 3, tail 5.
      {"interleaved",
       8,
       {{-16 + 3, 1}, {8 + 1, 9}, {8 + 5, 200}},
       {"iac memory overflow tail 4 to 9\n", "iac memory overflow head 8 to 1\n",
        "iac memory overflow tail 12 to 200\n"}},
      {"the spare bytes after the size word are not watched", 4, {{-28, 0}, {-17, 99}}, {}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* p = static_cast<uint8_t*>(iacMalloc(c.n));
    ASSERT_NE(p, nullptr);
    for (const auto& w : c.writes) p[w.first] = w.second;
    // The block is released whatever the guards held; the leak checker of the sanitizer build
    // would report it otherwise.
    Reports r = Capture([&] { iacFree(p); });
    EXPECT_EQ(r.log, c.reports);
    EXPECT_EQ(r.out, Joined(c.reports));
  }
  Capture([] { iacFree(nullptr); });
}

TEST(iacRealloc, KeepsContentsAndMovesTheTailGuard) {
  auto* p = static_cast<uint8_t*>(iacMalloc(10));
  for (int i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(100 + i);
  p = static_cast<uint8_t*>(iacRealloc(p, 20));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 100 + i);
  ExpectGuards(p, 20);
  p = static_cast<uint8_t*>(iacRealloc(p, 5));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], 100 + i);
  ExpectGuards(p, 5);
  EXPECT_TRUE(Capture([&] { iacFree(p); }).log.empty());

  void* q = iacRealloc(nullptr, 12);  // a null block behaves as iacMalloc
  ASSERT_NE(q, nullptr);
  ExpectGuards(q, 12);
  iacFree(q);
}

TEST(iacRealloc, FailureLeavesTheOldBlockValid) {
  auto* p = static_cast<uint8_t*>(iacMalloc(10));
  memset(p, 0x5A, 10);
  kazAllocFailNth(1);
  EXPECT_EQ(iacRealloc(p, 1000), nullptr);
  kazAllocFailNth(0);
  EXPECT_EQ(iacRealloc(p, -1), nullptr);
  EXPECT_EQ(iacRealloc(p, INT32_MAX), nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0x5A);
  ExpectGuards(p, 10);
  EXPECT_TRUE(Capture([&] { iacFree(p); }).log.empty());
}

TEST(kazAllocator, HandleIsAGuardedBlockWithItsLastBytesCleared) {
  kazAllocator a = kazAllocatorCreate();
  ASSERT_NE(a, nullptr);
  ExpectGuards(a, 56);
  const auto* u = reinterpret_cast<const uint8_t*>(a);
  for (int i = 40; i < 56; ++i) EXPECT_EQ(u[i], 0) << i;

  void* p = kazAllocatorMalloc(a, 30);
  ASSERT_NE(p, nullptr);
  ExpectGuards(p, 30);
  kazAllocatorFree(nullptr, p);  // releases nothing: p stays usable
  memset(p, 1, 30);
  kazAllocatorFree(a, nullptr);
  EXPECT_TRUE(Capture([&] { kazAllocatorFree(a, p); }).log.empty());
  EXPECT_TRUE(Capture([&] { kazAllocatorDestroy(a); }).log.empty());
  kazAllocatorDestroy(nullptr);

  kazAllocFailNth(1);
  EXPECT_EQ(kazAllocatorCreate(), nullptr);
}

TEST(kazAllocator, MallocFailureIsReported) {
  kazAllocator a = kazAllocatorCreate();
  for (bool refused : {false, true}) {
    void* p = reinterpret_cast<void*>(1);
    Reports r = Capture([&] {
      if (!refused) kazAllocFailNth(1);
      p = kazAllocatorMalloc(a, refused ? -5 : 64);
    });
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(r.log, std::vector<std::string>{"Malloc Creat Error!\n"});
    EXPECT_EQ(r.out, "Malloc Creat Error!\n");
  }
  kazAllocatorDestroy(a);
}

TEST(kazMapAlloc, MappingKeepsItsLengthInFront) {
  auto* p = static_cast<uint8_t*>(kazMapAlloc(100));
  ASSERT_NE(p, nullptr);
  int32_t len;
  memcpy(&len, p - 4, sizeof len);
  EXPECT_EQ(len, 104);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p - 4) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
  memset(p, 0xEE, 100);
  kazMapFree(p);
  kazMapFree(nullptr);
  EXPECT_EQ(kazMapInit(), 0);

  EXPECT_EQ(kazMapAlloc(-1), nullptr);
  EXPECT_EQ(kazMapAlloc(INT32_MAX), nullptr);
  kazAllocFailNth(1);
  EXPECT_EQ(kazMapAlloc(16), nullptr);
}

TEST(kazAllocFailNth, FailsExactlyTheNthSystemAllocation) {
  kazAllocFailNth(3);
  void* a = iacMalloc(8);
  kazAllocator h = kazAllocatorCreate();
  void* c = kazMapAlloc(8);  // the third: fails
  void* d = iacMalloc(8);    // disarmed again
  EXPECT_NE(a, nullptr);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  iacFree(a);
  kazAllocatorDestroy(h);
  iacFree(d);

  kazAllocFailNth(1);
  kazAllocFailNth(0);  // disarms
  void* e = iacMalloc(8);
  EXPECT_NE(e, nullptr);
  iacFree(e);
  EXPECT_EQ(iacMalloc(-1), nullptr);  // a refused size is no system allocation
  kazAllocFailNth(2);
  EXPECT_EQ(iacMalloc(-1), nullptr);
  void* f = iacMalloc(8);
  EXPECT_EQ(iacMalloc(8), nullptr);
  iacFree(f);
}

TEST(kazAllocFailNth, OneFailureAmongManyThreads) {
  constexpr int kThreads = 6, kEach = 500;
  std::atomic<int> failures{0};
  kazAllocFailNth(kThreads * kEach / 2);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        void* p = iacMalloc(32);
        if (p == nullptr) failures.fetch_add(1);
        iacFree(p);
      }
    });
  }
  for (auto& t : pool) t.join();
  kazAllocFailNth(0);
  EXPECT_EQ(failures.load(), 1);
}
