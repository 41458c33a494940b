// thread_pool_test.cpp: the task-queue thread pool: clamps, names, the big-core mask and its
// inverse, the allow flag, batches ORing their results, draining on destruction in every wait
// mode, exceptions through the futures, a failed worker start, and starts and pushes that run
// out of memory.
#include "base/kaz_thread_pool.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <exception>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/base/soc_emulation.h"
#include "tests/util/failing_alloc.h"

namespace {

using kaztest::AffinityRecorder;
using kaztest::LingeringThreadsNamed;
using kaztest::PhoneEmulation;
using Pool = kazBaseVer_1_1_91_kazThreadPool;

const std::vector<int> kBig = {4, 5, 6, 7};
const std::vector<int> kLittle = {0, 1, 2, 3};
const uint8_t kBigMask[8] = {0, 0, 0, 0, 1, 1, 1, 1};

class ThreadPoolTest : public testing::Test {
 protected:
  PhoneEmulation phone_{8, kaztest::kBigCores4To7, ""};
};

// The batch pattern of the drivers: empty the futures, submit one task per value, OR the results.
int RunBatch(Pool& pool, const std::vector<int>& values, bool maskWorkersOnly) {
  pool.futures.clear();
  if (maskWorkersOnly) pool.allowFlag = 0;
  for (int v : values) pool.futures.push_back(pool.kazAddTask([v] { return v; }));
  int status = 0;
  for (auto& f : pool.futures) status |= f.get();
  return status;
}

TEST_F(ThreadPoolTest, ThreadCountIsClampedTo1To64) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {-3, 1}, {1, 1}, {5, 5}, {64, 64}, {100, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Pool pool(c.first, KAZ_WAIT_CONDITION, "clamp", 0);
    EXPECT_EQ(pool.threadCount, c.second);
    EXPECT_EQ(pool.kazGetThreadNum(), c.second);
    EXPECT_EQ(pool.kazGetParallelNum(), c.second);  // no mask in mode 0
    EXPECT_EQ(RunBatch(pool, {1, 2}, false), 3);
  }
}

TEST_F(ThreadPoolTest, NameIsStoredUpTo255CharactersAndPrintedWhole) {
  std::string longName(300, 'n');
  for (int i = 0; i < 300; ++i) longName[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* given;
    std::string printed, stored, worker;
  };
  const Case cases[] = {
      {longName.c_str(), longName, longName.substr(0, 255), longName.substr(0, 15)},
      {"BokehBack", "BokehBack", "BokehBack", "BokehBack"},
      {nullptr, "kazBaseDefault", "kazBaseDefault", "kazBaseDefault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    testing::internal::CaptureStdout();
    Pool pool(1, KAZ_WAIT_CONDITION, c.given, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pstrThreadName = " + c.printed + "\n");
    EXPECT_EQ(std::string(pool.name), c.stored);
    std::string seen;
    pool.kazAddTask([&seen] {
          char name[17] = {};
          prctl(PR_GET_NAME, name, 0, 0, 0);
          seen = name;
          return 0;
        })
        .get();
    EXPECT_EQ(seen, c.worker);
  }
}

// Which CPUs each thread asked for, from the recorded requests.
std::map<std::thread::id, std::vector<int>> BindingsByThread(const AffinityRecorder& rec) {
  std::map<std::thread::id, std::vector<int>> m;
  for (const auto& r : rec.requests()) m[r.thread] = r.Cpus();
  return m;
}

TEST_F(ThreadPoolTest, SpinningPoolsSplitWorkersBetweenTheMaskAndItsInverse) {
  struct Case {
    int32_t mode, threads;
    int32_t maskedCount, parallel;
    int bigWorkers, littleWorkers;
  };
  const Case cases[] = {
      {KAZ_WAIT_SPIN, 3, 4, 3, 3, 0},
      {KAZ_WAIT_SPIN, 6, 4, 4, 4, 2},
      {KAZ_WAIT_CONDITION, 6, 0, 6, 0, 0},  // no mask: nobody is bound
      {KAZ_WAIT_SPIN_THEN_CONDITION, 6, 0, 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " threads " + std::to_string(c.threads));
    AffinityRecorder rec;
    {
      Pool pool(c.threads, c.mode, "split", 0);
      EXPECT_EQ(pool.maskedCount, c.maskedCount);
      EXPECT_EQ(pool.kazGetParallelNum(), c.parallel);
      if (c.mode == KAZ_WAIT_SPIN) {
        EXPECT_EQ(std::vector<uint8_t>(pool.mask, pool.mask + 9),
                  (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 0}));
        EXPECT_EQ(std::vector<uint8_t>(pool.inverseMask, pool.inverseMask + 9),
                  (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 0, 0, 0}));
      }
    }  // joined: every worker has bound itself
    int big = 0, little = 0;
    for (const auto& b : BindingsByThread(rec)) {
      big += b.second == kBig;
      little += b.second == kLittle;
    }
    EXPECT_EQ(big, c.bigWorkers);
    EXPECT_EQ(little, c.littleWorkers);
    EXPECT_EQ(rec.requests().size(), static_cast<size_t>(c.bigWorkers + c.littleWorkers));
  }
}

// With the allow flag cleared only the workers on the mask run tasks, in every wait mode (modes 0
// and 2 get their mask from the second constructor).
TEST_F(ThreadPoolTest, ClearedAllowFlagKeepsWorkersOffTheMaskIdle) {
  for (int32_t mode : {KAZ_WAIT_SPIN, KAZ_WAIT_CONDITION, KAZ_WAIT_SPIN_THEN_CONDITION}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    AffinityRecorder rec;
    std::vector<std::thread::id> ranOn(60);
    {
      Pool pool(6, kBigMask, 8, "allow", mode, 0, 100000);
      EXPECT_EQ(pool.kazGetParallelNum(), 4);
      pool.futures.clear();
      pool.allowFlag = 0;
      for (size_t i = 0; i < ranOn.size(); ++i)
        pool.futures.push_back(pool.kazAddTask([&ranOn, i] {
          ranOn[i] = std::this_thread::get_id();
          return 0;
        }));
      for (auto& f : pool.futures) EXPECT_EQ(f.get(), 0);
      // One task at a time, mostly to sleeping workers: a wake-up that reached only a worker off
      // the mask would leave the task queued for good.
      for (int i = 0; i < 200; ++i) {
        auto f = pool.kazAddTask([&ranOn] {
          ranOn[0] = std::this_thread::get_id();
          return 1;
        });
        EXPECT_EQ(f.get(), 1);
      }
    }
    auto bindings = BindingsByThread(rec);
    ASSERT_EQ(bindings.size(), 6u);
    for (const auto& id : ranOn) EXPECT_EQ(bindings[id], kBig);
  }
}

TEST_F(ThreadPoolTest, BatchesOrTheirResults) {
  struct Case {
    std::vector<int> results;
    int status;
  };
  const Case cases[] = {{{0, 4, 0}, 4}, {{3, 4}, 7}, {{0, 0, 0, 0}, 0}, {{1, 2, 4, 8, 16}, 31}};
  for (int32_t mode : {KAZ_WAIT_CONDITION, KAZ_WAIT_SPIN, KAZ_WAIT_SPIN_THEN_CONDITION}) {
    Pool pool(3, mode, "batch", 0);
    for (bool maskOnly : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " status " + std::to_string(c.status));
        EXPECT_EQ(RunBatch(pool, c.results, maskOnly), c.status);
      }
    }
  }
}

// The only worker is held until the destructor has set the stop flag, so the other tasks are
// still queued when it begins; all of them run before it returns.
TEST_F(ThreadPoolTest, DestructorRunsEveryQueuedTask) {
  for (int32_t mode : {KAZ_WAIT_CONDITION, KAZ_WAIT_SPIN, KAZ_WAIT_SPIN_THEN_CONDITION}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    std::atomic<int> ran{0};
    {
      Pool pool(1, mode, "drain", 0);
      Pool* p = &pool;
      pool.kazAddTask([p] {
        while (p->stopFlag.load() == 0) std::this_thread::yield();
        return 0;
      });
      for (int i = 0; i < 50; ++i) pool.kazAddTask([&ran] { return ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
  }
}

TEST_F(ThreadPoolTest, TaskExceptionReachesItsFuture) {
  for (int32_t mode : {KAZ_WAIT_CONDITION, KAZ_WAIT_SPIN}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Pool pool(1, mode, "throw", 0);
    auto failing = pool.kazAddTask([]() -> int { throw std::runtime_error("strip failed"); });
    std::exception_ptr caught;
    try {
      failing.get();
    } catch (...) {
      caught = std::current_exception();
    }
    // The worker carries on. Its next task also orders its release of the failed task before the
    // message is read here.
    EXPECT_EQ(pool.kazAddTask([] { return 5; }).get(), 5);
    ASSERT_TRUE(caught);
    try {
      std::rethrow_exception(caught);
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "strip failed");
    }
  }
}

TEST_F(ThreadPoolTest, FailedWorkerStartRaisesAfterJoiningTheStartedOnes) {
  for (int32_t mode : {KAZ_WAIT_CONDITION, KAZ_WAIT_SPIN, KAZ_WAIT_SPIN_THEN_CONDITION}) {
    for (int nth : {1, 3}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " failing start " + std::to_string(nth));
      kazPlatformFailNthThreadStart(nth);
      try {
        Pool pool(4, mode, "kazFailPool", 0);
        ADD_FAILURE() << "no exception";
      } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("thread constructor failed"), std::string::npos);
        EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
      }
      kazPlatformFailNthThreadStart(0);
      EXPECT_EQ(LingeringThreadsNamed("kazFailPool"), 0);
    }
  }
}

// Every allocation of a pool's construction failing in turn (the queue, the thread vector, a
// thread's state): the constructor raises the thread-creation error, and the workers it had
// started are gone. The
// spinning mode comes first: there the workers left behind end the process at once.
TEST_F(ThreadPoolTest, WorkerStartOutOfMemoryRaisesTheThreadError) {
  for (int32_t mode : {KAZ_WAIT_SPIN, KAZ_WAIT_CONDITION, KAZ_WAIT_SPIN_THEN_CONDITION}) {
    int raised = 0;
    for (long nth = 1;; ++nth) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " failing allocation " + std::to_string(nth));
      bool built = false;
      kaztest::StartAllocationCount(nth);
      try {
        Pool pool(4, mode, "kazOomPool", 0);
        built = kaztest::AllocationsFailed() == 0;
        kaztest::StopAllocationCount();
      } catch (const std::system_error& e) {
        kaztest::StopAllocationCount();
        ++raised;
        EXPECT_NE(std::string(e.what()).find("thread constructor failed"), std::string::npos);
        EXPECT_EQ(e.code(), std::errc::not_enough_memory);
      } catch (...) {
        kaztest::StopAllocationCount();
        ADD_FAILURE() << "another exception";
      }
      EXPECT_EQ(LingeringThreadsNamed("kazOomPool"), 0);
      if (built || nth == 100) break;
    }
    // The vector and the four threads' states at least.
    EXPECT_GE(raised, 5) << "mode " << mode;
  }
}

// A push that fails for want of memory, at every allocation of one kazAddTask and with the queue
// at every fill around a block boundary: the submitter hears of it, the guard is free again, the
// queue and its count are as they were, and the pool goes on.
TEST_F(ThreadPoolTest, FailedPushLeavesTheQueueAndItsGuardAsTheyWere) {
  for (int32_t mode : {KAZ_WAIT_SPIN, KAZ_WAIT_CONDITION, KAZ_WAIT_SPIN_THEN_CONDITION}) {
    int failedPushes = 0;
    for (int fill = 0; fill < 18; ++fill) {
      for (long nth = 1; nth <= 6; ++nth) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " fill " + std::to_string(fill) +
                     " failing allocation " + std::to_string(nth));
        std::atomic<bool> hold{true};
        std::atomic<int> ran{0};
        Pool pool(1, mode, "kazOomPush", 0);
        // The only worker waits in its first task, so the queue holds still.
        std::future<int> blocker = pool.kazAddTask([&hold] {
          while (hold.load()) std::this_thread::yield();
          return 0;
        });
        while (pool.pendingCount.load() != 0) std::this_thread::yield();
        for (int i = 0; i < fill; ++i) pool.kazAddTask([&ran] { return ++ran; });

        std::future<int> extra;
        bool threw = false;
        kaztest::StartAllocationCount(nth);
        try {
          extra = pool.kazAddTask([&ran] { return ++ran; });
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        kaztest::StopAllocationCount();
        EXPECT_EQ(threw, kaztest::AllocationsFailed() == 1);
        const int32_t queued = fill + (threw ? 0 : 1);
        EXPECT_EQ(pool.pendingCount.load(), queued);
        EXPECT_EQ(static_cast<int32_t>(pool.queue.size()), queued);
        if (pool.spinByte.load() != 0) {
          ADD_FAILURE() << "the spin byte stayed taken";
          pool.spinByte.store(0);  // lets the rest of the test end
        }
        if (pool.queueMutex.try_lock())
          pool.queueMutex.unlock();
        else
          ADD_FAILURE() << "the mutex stayed locked";
        failedPushes += threw;

        hold = false;
        EXPECT_EQ(pool.kazAddTask([] { return 7; }).get(), 7);
        EXPECT_EQ(blocker.get(), 0);
        if (!threw) {
          EXPECT_GT(extra.get(), 0);
        }
        EXPECT_EQ(ran.load(), queued);
      }
    }
    EXPECT_GT(failedPushes, 0) << "mode " << mode;
  }
}

TEST_F(ThreadPoolTest, PausedSpinningPoolStillRunsTasks) {
  Pool pool(2, KAZ_WAIT_SPIN, "pause", 0);
  EXPECT_EQ(pool.kazPause(), 0);
  EXPECT_EQ(RunBatch(pool, {1, 2}, true), 3);
  EXPECT_EQ(pool.kazResume(), 0);
  EXPECT_EQ(RunBatch(pool, {4, 8}, true), 12);
}

TEST_F(ThreadPoolTest, PrioritySetsTheWorkersNiceValue) {
  int own = getpriority(PRIO_PROCESS, 0);
  // Raising the nice value needs no privilege; 0 leaves the inherited one.
  for (int32_t priority : {19, 0}) {
    SCOPED_TRACE(priority);
    Pool pool(1, KAZ_WAIT_CONDITION, "nice", priority);
    EXPECT_EQ(pool.kazAddTask([] { return getpriority(PRIO_PROCESS, 0); }).get(),
              priority != 0 ? 19 : own);
  }
}

}  // namespace
