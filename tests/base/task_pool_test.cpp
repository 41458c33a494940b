// task_pool_test.cpp: the ring-queue task pool: ids and their wrap, the full task ring, waits in
// any order, the full done ring, destroy, worker counts, names and CPU masks, failed creation.
#include "base/kaz_task_pool.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/task_pool_internal.h"
#include "tests/base/soc_emulation.h"

namespace {

using kaztest::AffinityRecorder;
using kaztest::LingeringThreadsNamed;
using kaztest::PhoneEmulation;

// Holds the tasks that pass through it until opened; counts who arrived.
class Gate {
 public:
  // The flag is not cleared again, so tasks that reach the gate after this pass straight through.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Counts the arrival before blocking, so AwaitArrivals can return while the task is still held.
  // Held tasks and the test thread share one condition variable, hence notify_all: waking a single
  // waiter could pick another held task and leave the test asleep.
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void AwaitArrivals(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return arrived_ >= n; });
  }
  // Adapts Pass to the pool's task signature. The gate is passed as a bare pointer, so it has to
  // outlive the task.
  static int32_t Task(void* gate) {
    static_cast<Gate*>(gate)->Pass();
    return 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int arrived_ = 0;
};

// The non-zero return matters to the tests that expect 0 from kazTaskPoolWait: it shows that the
// wait does not hand back the task's own result.
int32_t Count(void* counter) {
  static_cast<std::atomic<int>*>(counter)->fetch_add(1);
  return 7;  // ignored by the pool
}

int32_t Nothing(void*) { return 0; }

// Locks for the read because AwaitStop polls the flag while another thread is inside
// kazTaskPoolDestroy.
int32_t ReadStop(kazTaskPool* pool) {
  pthread_mutex_lock(&pool->queueMutex);
  int32_t stop = pool->stop;
  pthread_mutex_unlock(&pool->queueMutex);
  return stop;
}

// Spins until another thread's destroy has raised the flag, and would spin forever without one.
// The caller must keep a worker held meanwhile, so that destroy cannot finish and the pool stays
// valid for the polling.
void AwaitStop(kazTaskPool* pool) {
  while (ReadStop(pool) == 0) std::this_thread::yield();
}

// Copies the uncollected ids from the oldest slot on, without removing them. The index wraps: with
// 32 slots, a head of 30 and a count of 4, it reads slots 30, 31, 0 and 1.
std::vector<int32_t> PendingIds(kazTaskPool* pool) {
  pthread_mutex_lock(&pool->doneMutex);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < pool->doneCount; ++i)
    ids.push_back(pool->done[(pool->doneHead + i) % KAZ_TASK_POOL_RING].id);
  pthread_mutex_unlock(&pool->doneMutex);
  return ids;
}

// Holds the pool's only worker at the gate, then fills the task ring behind it; answers the ids,
// the gate's first.
std::vector<int32_t> HoldWorkerAndFillRing(kazTaskPool* pool, Gate* gate, std::atomic<int>* ran) {
  std::vector<int32_t> ids{kazTaskPoolSubmit(pool, Gate::Task, gate)};
  // The gate task must have left the task ring before the fill starts. Otherwise it would still
  // take a slot and the last of the 32 submits below could be refused.
  gate->AwaitArrivals(1);
  for (int i = 0; i < KAZ_TASK_POOL_RING; ++i) ids.push_back(kazTaskPoolSubmit(pool, Count, ran));
  return ids;
}

// The pending ids in cyclic order, starting at the smallest.
std::vector<int32_t> PendingCycle(kazTaskPool* pool) {
  // Rotation keeps the neighbours' order, so ids read as 3, 4, 0, 1 become 0, 1, 3, 4, while a
  // swapped pair would still show. The tests can then compare contents without depending on which
  // slot is the head.
  std::vector<int32_t> ids = PendingIds(pool);
  std::rotate(ids.begin(), std::min_element(ids.begin(), ids.end()), ids.end());
  return ids;
}

class TaskPoolTest : public testing::Test {
 protected:
  // Built anew for each test before its body creates a pool. The worker counts and CPU masks
  // expected below rest on these eight CPUs with 4 to 7 as the big ones.
  PhoneEmulation phone_{8, kaztest::kBigCores4To7, ""};
};

TEST_F(TaskPoolTest, IdsCountUpAndWrapAfterTheLargest) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 2, 0, 0, "ids");
  ASSERT_NE(pool, nullptr);
  for (int32_t want = 0; want < 3; ++want) {
    int32_t id = kazTaskPoolSubmit(pool, Nothing, nullptr);
    EXPECT_EQ(id, want);
    EXPECT_EQ(kazTaskPoolWait(pool, id), 0);
  }
  // The counter is set directly while nothing is in flight. Ids 0 to 2 have already been
  // collected, so the 0 and 1 issued after the wrap cannot be mistaken for older pending ones.
  pool->nextId = KAZ_TASK_POOL_MAX_ID;  // as after 2^31 - 4 more submits
  int32_t last = kazTaskPoolSubmit(pool, Nothing, nullptr);
  int32_t wrapped = kazTaskPoolSubmit(pool, Nothing, nullptr);
  // The largest id is one below INT32_MAX, so 0x7FFFFFFF is skipped and the next submit starts
  // again at 0.
  EXPECT_EQ(last, 0x7FFFFFFE);
  EXPECT_EQ(wrapped, 0);
  EXPECT_EQ(kazTaskPoolSubmit(pool, Nothing, nullptr), 1);
  EXPECT_EQ(kazTaskPoolWait(pool, last), 0);
  EXPECT_EQ(kazTaskPoolWait(pool, wrapped), 0);
  EXPECT_EQ(kazTaskPoolWait(pool, 1), 0);
  EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
}

TEST_F(TaskPoolTest, FullTaskRingRefusesThe33rdSubmit) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 1, 0, 0, "full");
  ASSERT_NE(pool, nullptr);
  Gate gate;
  std::atomic<int> ran{0};
  std::vector<int32_t> ids = HoldWorkerAndFillRing(pool, &gate, &ran);
  for (int i = 0; i <= KAZ_TASK_POOL_RING; ++i) EXPECT_EQ(ids[i], i);
  // The gate task has left the ring and 32 counting tasks fill it, so this submit is the 34th
  // overall but the 33rd to ask for a slot.
  EXPECT_EQ(kazTaskPoolSubmit(pool, Count, &ran), KAZ_TASK_POOL_FULL);
  gate.Open();
  // There are 33 ids for 32 done slots. Collecting them while the worker runs makes the room it
  // needs to deliver the last one.
  for (int32_t id : ids) EXPECT_EQ(kazTaskPoolWait(pool, id), 0);
  EXPECT_EQ(ran.load(), KAZ_TASK_POOL_RING);  // the refused task was not queued
  EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
}

TEST_F(TaskPoolTest, WaitsInAnyOrderKeepTheOtherIdsInPlace) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 1, 0, 0, "order");
  ASSERT_NE(pool, nullptr);
  std::atomic<int> ran{0};
  std::vector<int32_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(kazTaskPoolSubmit(pool, Count, &ran));
  EXPECT_EQ(kazTaskPoolWait(pool, ids[5]), 0);  // one worker: the last to finish
  // Every other id finished before it and still waits, in finishing order.
  EXPECT_EQ(PendingCycle(pool), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // Takes an id from the middle of the ring, so the ones behind it have to close the gap without
  // changing order.
  EXPECT_EQ(kazTaskPoolWait(pool, ids[2]), 0);
  EXPECT_EQ(PendingCycle(pool), (std::vector<int32_t>{0, 1, 3, 4}));
  for (int i : {4, 3, 1, 0}) EXPECT_EQ(kazTaskPoolWait(pool, ids[i]), 0);
  EXPECT_TRUE(PendingIds(pool).empty());
  EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
}

// 33 finished ids with nobody collecting them: the worker holds the 33rd until there is room, and
// a wait for it answers -2 instead of hanging; once an earlier id is collected it arrives.
TEST_F(TaskPoolTest, FullDoneRingHoldsTheIdAndWaitReportsIt) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 1, 0, 0, "done");
  ASSERT_NE(pool, nullptr);
  Gate gate;
  std::atomic<int> ran{0};
  std::vector<int32_t> ids = HoldWorkerAndFillRing(pool, &gate, &ran);
  gate.Open();
  // Ids 0 to 31 fill the done ring and the worker is left with 32. This wait has to come before
  // any id is collected, since freeing a slot would let 32 arrive and the answer would be 0.
  EXPECT_EQ(kazTaskPoolWait(pool, ids[32]), KAZ_TASK_POOL_UNREACHABLE);
  EXPECT_EQ(PendingIds(pool).size(), 32u);
  EXPECT_EQ(kazTaskPoolWait(pool, ids[0]), 0);
  EXPECT_EQ(kazTaskPoolWait(pool, ids[32]), 0);
  for (int i = 1; i < 32; ++i) EXPECT_EQ(kazTaskPoolWait(pool, ids[i]), 0);
  EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
}

TEST_F(TaskPoolTest, DestroyReleasesAWorkerHoldingAnIdForAFullRing) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 1, 0, 0, "lost");
  ASSERT_NE(pool, nullptr);
  Gate gate;
  std::atomic<int> ran{0};
  // The ids are dropped on purpose: nobody waits, so the done ring stays full until destroy.
  HoldWorkerAndFillRing(pool, &gate, &ran);
  gate.Open();
  // All 33 have run: 32 ids fill the done ring and the worker holds the last one.
  while (ran.load() < KAZ_TASK_POOL_RING) std::this_thread::yield();
  testing::internal::CaptureStdout();
  EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
  // Pushes buffered stdio output out before the capture is read.
  fflush(stdout);
  // A single line is expected: the id the worker could not deliver is reported, while the 32
  // uncollected ones in the done ring are not.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Task lost\n");
}

TEST_F(TaskPoolTest, WaitForAnIdNeverIssuedFails) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 1, 0, 0, "never");
  ASSERT_NE(pool, nullptr);
  // Id 0 is the first that will be issued, but nothing has been submitted yet, so the wait has to
  // answer at once instead of blocking for it.
  EXPECT_EQ(kazTaskPoolWait(pool, 0), KAZ_TASK_POOL_UNREACHABLE);
  EXPECT_EQ(kazTaskPoolWait(pool, KAZ_TASK_POOL_FULL), KAZ_TASK_POOL_UNREACHABLE);  // a refused submit
  int32_t id = kazTaskPoolSubmit(pool, Nothing, nullptr);
  EXPECT_EQ(kazTaskPoolWait(pool, id + 1), KAZ_TASK_POOL_UNREACHABLE);
  // The failed wait for the following id must not have consumed this one.
  EXPECT_EQ(kazTaskPoolWait(pool, id), 0);
  EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
}

TEST_F(TaskPoolTest, DestroyFinishesRunningTasksAndDropsQueuedOnes) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 1, 0, 0, "drop");
  ASSERT_NE(pool, nullptr);
  Gate gate;
  std::atomic<int> ran{0};
  kazTaskPoolSubmit(pool, Gate::Task, &gate);
  // Makes sure the gate task is running, not queued; a queued one would be dropped by destroy and
  // would hold nothing up.
  gate.AwaitArrivals(1);
  for (int i = 0; i < 5; ++i) kazTaskPoolSubmit(pool, Count, &ran);
  // A starting value that differs from the expected 0, so a result that was not written would
  // show. It is read only after the join, which orders the destroyer's write before the read.
  int32_t result = -100;
  std::thread destroyer([&] { result = kazTaskPoolDestroy(pool); });
  // Without this the call below could get in first and become the destroy that does the joining,
  // which would hang on the closed gate.
  AwaitStop(pool);
  // The first destroy is still joining the held worker.
  EXPECT_EQ(kazTaskPoolDestroy(pool), KAZ_TASK_POOL_STOPPING);
  // Opened only after the second destroy has answered, because from here on the first one can
  // finish and release the pool.
  gate.Open();
  destroyer.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ran.load(), 0);
}

TEST_F(TaskPoolTest, NullPool) {
  EXPECT_EQ(kazTaskPoolSubmit(nullptr, Nothing, nullptr), KAZ_TASK_POOL_NULL);
  EXPECT_EQ(kazTaskPoolWait(nullptr, 0), KAZ_TASK_POOL_NULL);
  EXPECT_EQ(kazTaskPoolDestroy(nullptr), KAZ_TASK_POOL_NULL);
}

TEST_F(TaskPoolTest, NullTaskFunctionStillFinishes) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 1, 0, 0, "null");
  ASSERT_NE(pool, nullptr);
  int32_t id = kazTaskPoolSubmit(pool, nullptr, nullptr);
  EXPECT_EQ(kazTaskPoolWait(pool, id), 0);
  EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
}

TEST_F(TaskPoolTest, WorkerCounts) {
  struct Case {
    long online;
    int32_t threads;
    int32_t workers;
  };
  // A positive request is limited by the 8 configured CPUs, so 40 gives 8 even with 32 online.
  // Zero follows the online count with its own limit of 16, so it can exceed the configured count.
  const Case cases[] = {
      {8, 20, 8},   // at most the configured CPUs
      {8, 3, 3},
      {8, 0, 8},    // one per online CPU...
      {32, 0, 16},  // ...at most 16
      {32, 40, 8},
      {8, -5, 1},   // a pool always has a worker
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("online " + std::to_string(c.online) + " threads " + std::to_string(c.threads));
    kazPlatformSetCpuCounts(8, c.online);
    kazTaskPool* pool = kazTaskPoolCreate(nullptr, c.threads, 0, 0, nullptr);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->workerCount, c.workers);
    std::atomic<int> ran{0};
    EXPECT_EQ(kazTaskPoolWait(pool, kazTaskPoolSubmit(pool, Count, &ran)), 0);
    EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
  }
}

TEST_F(TaskPoolTest, WorkersBindToTheBigCoresOnlyWhenAsked) {
  // The 2 shows that the flag is compared with 1 and not merely tested for being non-zero.
  for (int32_t bind : {1, 0, 2}) {
    SCOPED_TRACE("bind " + std::to_string(bind));
    // A fresh recorder per round keeps the requests of one pool out of the next one's count.
    AffinityRecorder rec;
    kazTaskPool* pool = kazTaskPoolCreate(nullptr, 3, bind, 0, "bind");
    ASSERT_NE(pool, nullptr);
    for (int32_t i = 0; i < pool->workerCount; ++i) {
      const kazTaskPoolWorkerInfo* w = pool->workers[i];
      if (bind == 1) {
        // Nine bytes are compared for a length of eight, so the byte just past the mask is checked
        // to be zero too.
        EXPECT_EQ(w->maskLength, 8);
        EXPECT_EQ(std::vector<uint8_t>(w->cpuMask, w->cpuMask + 9),
                  (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 0}));
      } else {
        EXPECT_EQ(w->maskLength, 0);
      }
    }
    EXPECT_EQ(kazTaskPoolDestroy(pool), 0);  // every worker has bound itself by now
    auto r = rec.requests();
    ASSERT_EQ(r.size(), bind == 1 ? 3u : 0u);
    for (const auto& q : r) EXPECT_EQ(q.Cpus(), (std::vector<int>{4, 5, 6, 7}));
  }
}

TEST_F(TaskPoolTest, GivenMasksBindUpTo64Cpus) {
  struct Case {
    int32_t length;
    bool binds;
  };
  // Longer than the largest length tried, with CPU 2 alone set; length 3 is therefore the shortest
  // prefix that still contains it.
  std::vector<uint8_t> mask(200, 0);
  mask[2] = 1;
  for (const Case& c : std::vector<Case>{{3, true}, {64, true}, {65, false}, {128, false}, {0, false}}) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    AffinityRecorder rec;
    kazTaskPool* pool = kazTaskPoolCreateWithMask(nullptr, 2, 0, nullptr, mask.data(), c.length);
    ASSERT_NE(pool, nullptr);
    // Storing and binding have different limits: at 65 the mask is still copied into the worker
    // but no affinity request follows, while at 128 it is not even stored.
    EXPECT_EQ(pool->workers[0]->cpuMask[2], c.length >= 3 && c.length < 128 ? 1 : 0);
    EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
    auto r = rec.requests();
    ASSERT_EQ(r.size(), c.binds ? 2u : 0u);
    for (const auto& q : r) EXPECT_EQ(q.Cpus(), std::vector<int>{2});
  }
}

// Runs on the worker, because PR_GET_NAME reads the calling thread's name. The kernel writes at
// most 16 bytes including the terminator, so the buffer is large enough.
int32_t RecordName(void* out) {
  char name[17] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  *static_cast<std::string*>(out) = name;
  return 0;
}

TEST_F(TaskPoolTest, WorkersCarryTheGivenOrDefaultName) {
  const std::pair<const char*, const char*> cases[] = {
      {"kazBokeh_ShineMap", "kazBokeh_ShineM"},  // the system keeps 15 characters
      {"stage", "stage"},
      {nullptr, "kazBaseDefault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    kazTaskPool* pool = kazTaskPoolCreate(nullptr, 1, 0, 0, c.first);
    ASSERT_NE(pool, nullptr);
    std::string seen;
    // The string belongs to this loop round, so the wait must return before it is read or goes out
    // of scope.
    EXPECT_EQ(kazTaskPoolWait(pool, kazTaskPoolSubmit(pool, RecordName, &seen)), 0);
    EXPECT_EQ(seen, c.second);
    EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
  }
}

// A worker that cannot start: the ones already started are stopped and joined, and everything is
// released (the sanitizer build checks the blocks).
TEST_F(TaskPoolTest, FailedStartLeavesNoThreads) {
  // Four workers are requested, so the failure falls on each start in turn, from none running yet
  // to three already running.
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE("failing start " + std::to_string(nth));
    kazPlatformFailNthThreadStart(nth);
    EXPECT_EQ(kazTaskPoolCreate(nullptr, 4, 1, 0, "kazFailStart"), nullptr);
    kazPlatformFailNthThreadStart(0);
    // The name is 12 characters long and so survives the 15-character limit, which lets leftover
    // threads be found by it.
    EXPECT_EQ(LingeringThreadsNamed("kazFailStart"), 0);
  }
}

TEST_F(TaskPoolTest, FailedAllocationLeavesNoThreads) {
  // Own allocator, pool, thread array and 3 worker records: 6 allocations.
  for (int nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE("failing allocation " + std::to_string(nth));
    kazAllocFailNth(nth);
    EXPECT_EQ(kazTaskPoolCreate(nullptr, 3, 0, 0, "kazFailAlloc"), nullptr);
    kazAllocFailNth(0);
    EXPECT_EQ(LingeringThreadsNamed("kazFailAlloc"), 0);
  }
  // Creation makes six allocations, so a failure set for the seventh is not reached and the pool
  // is built. This confirms that the loop above covered them all.
  kazAllocFailNth(7);
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, 3, 0, 0, "kazFailAlloc");
  // Disarms the pending failure before the pool is used or destroyed, so it cannot strike a later
  // allocation.
  kazAllocFailNth(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
}

TEST_F(TaskPoolTest, CallerAllocatorServesThePool) {
  kazAllocator alloc = kazAllocatorCreate();
  ASSERT_NE(alloc, nullptr);
  kazTaskPool* pool = kazTaskPoolCreateSimple(alloc, 2, 1);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->callerAlloc, alloc);
  // With a caller's allocator the pool creates none of its own, so destroying the pool leaves that
  // allocator to the caller.
  EXPECT_EQ(pool->ownAlloc, nullptr);
  std::atomic<int> ran{0};
  std::vector<int32_t> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(kazTaskPoolSubmit(pool, Count, &ran));
  for (int32_t id : ids) EXPECT_EQ(kazTaskPoolWait(pool, id), 0);
  EXPECT_EQ(ran.load(), 4);
  EXPECT_EQ(kazTaskPoolDestroy(pool), 0);
  // Comes after the pool's destruction, because the pool's memory was served by this allocator.
  kazAllocatorDestroy(alloc);
}

}  // namespace
