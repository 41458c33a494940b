// worker_pool_test.cpp: the fork-join pool: who runs which task, growth, deletion, workers that
// cannot start, the float thread-group registry and its scratch buffer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "tests/znrt/znrt_test_util.h"
#include "znrt/znrt_worker_pool.h"

using znrttest::NoForward;
using znrttest::NoInit;
using znrttest::NoRelease;
using znrttest::OwnedNet;

namespace {

// These tests hand execute_tasks lists of tasks that note the thread they ran on, then compare
// those notes with the pool's worker handles and with the calling thread. Round builds such a
// list, and g_deleted counts destroyed RecordTasks, so a test that reads it sets it to zero first.
// The later tests go through an OwnedNet to the thread-group registry: how group0 finds its pool,
// how group_scratch sizes its buffer and how free_thread_groups tears both down. The thread-start
// failure hook is also shared state and must be switched back off after use.
std::atomic<int> g_deleted{0};

// Records which thread ran it and how often.
class RecordTask : public ZNRT::Task {
 public:
  RecordTask(std::vector<pthread_t>* where, size_t slot, std::atomic<int>* runs)
      : where_(where), slot_(slot), runs_(runs) {}
  // The tests with RecordTask do not delete the tasks they pass in, so this count shows that
  // execute_tasks does.
  ~RecordTask() override { g_deleted.fetch_add(1); }
  // Writes need no lock: each task has its own slot, and the vector is not resized while tasks
  // run.
  void Run() override {
    (*where_)[slot_] = pthread_self();
    runs_->fetch_add(1);
  }

 private:
  std::vector<pthread_t>* where_;
  size_t slot_;
  std::atomic<int>* runs_;
};

// The tasks keep pointers to ran_on and runs, so a Round has to stay in place and outlive the
// execute_tasks call that runs its list. It has no destructor for the tasks: a list that is never
// executed would leak.
struct Round {
  std::vector<pthread_t> ran_on;
  std::atomic<int> runs{0};
  std::vector<ZNRT::Task*> tasks;
  explicit Round(size_t n) : ran_on(n) {
    for (size_t i = 0; i < n; ++i) tasks.push_back(new RecordTask(&ran_on, i, &runs));
  }
};

// A set, so its size equals the worker count only if the thread handles differ.
std::set<pthread_t> Workers(const ZNRT::WorkerPool& pool) {
  std::set<pthread_t> out;
  for (const ZNRT::Worker* w : pool.workers) out.insert(w->thread);
  return out;
}

}  // namespace

TEST(execute_tasks, OneTaskRunsOnTheCallerWithoutWorkers) {
  ZNRT::WorkerPool* pool = new ZNRT::WorkerPool();
  g_deleted = 0;
  Round r(1);
  execute_tasks(pool, r.tasks);
  EXPECT_EQ(r.runs.load(), 1);
  EXPECT_TRUE(pthread_equal(r.ran_on[0], pthread_self()));
  EXPECT_TRUE(pool->workers.empty());
  EXPECT_EQ(pool->pending.load(), 0u);
  EXPECT_EQ(g_deleted.load(), 1);
  destroy_worker_pool(pool);
}

TEST(execute_tasks, TaskIGoesToWorkerIAndTheLastToTheCaller) {
  ZNRT::WorkerPool* pool = new ZNRT::WorkerPool();
  g_deleted = 0;
  Round r(3);
  execute_tasks(pool, r.tasks);
  // Three tasks need two workers, since the caller takes the last one. ASSERT stops the test here
  // because the next checks index into workers.
  ASSERT_EQ(pool->workers.size(), 2u);
  EXPECT_EQ(r.runs.load(), 3);
  EXPECT_TRUE(pthread_equal(r.ran_on[0], pool->workers[0]->thread));
  EXPECT_TRUE(pthread_equal(r.ran_on[1], pool->workers[1]->thread));
  EXPECT_TRUE(pthread_equal(r.ran_on[2], pthread_self()));
  EXPECT_EQ(g_deleted.load(), 3);
  // Once execute_tasks returns, the workers must be back in the ready state, able to take the next
  // list.
  for (const ZNRT::Worker* w : pool->workers) EXPECT_EQ(w->state.load(), ZNRT::kWorkerReady);

  // A shorter list afterwards: the pool keeps its workers, only the first receives work.
  Round shorter(2);
  execute_tasks(pool, shorter.tasks);
  EXPECT_EQ(pool->workers.size(), 2u);
  EXPECT_TRUE(pthread_equal(shorter.ran_on[0], pool->workers[0]->thread));
  EXPECT_TRUE(pthread_equal(shorter.ran_on[1], pthread_self()));
  // A longer one grows it.
  Round longer(5);
  execute_tasks(pool, longer.tasks);
  EXPECT_EQ(pool->workers.size(), 4u);
  EXPECT_EQ(longer.runs.load(), 5);
  destroy_worker_pool(pool);
}

TEST(execute_tasks, NullEntriesAreSkipped) {
  ZNRT::WorkerPool* pool = new ZNRT::WorkerPool();
  g_deleted = 0;
  Round r(3);
  delete r.tasks[1];
  r.tasks[1] = nullptr;
  // Deleting tasks[1] by hand has already raised the counter to 1, so it is cleared again. Only
  // the two remaining tasks may count from here.
  g_deleted = 0;
  execute_tasks(pool, r.tasks);
  EXPECT_EQ(r.runs.load(), 2);
  EXPECT_EQ(g_deleted.load(), 2);
  destroy_worker_pool(pool);
}

TEST(execute_tasks, WorkersThatCannotStartLeaveTheirTasksToTheCaller) {
  struct Case {
    int fail_nth;  // which thread start fails
    // Expected pool size after the failure. Four tasks ask for three workers, and growth stops at
    // the first failed start: if the second fails, one worker remains although a third start would
    // have succeeded.
    size_t workers;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}};
  for (const Case& c : cases) {
    ZNRT::WorkerPool* pool = new ZNRT::WorkerPool();
    kazPlatformFailNthThreadStart(c.fail_nth);
    Round r(4);
    execute_tasks(pool, r.tasks);  // must not wait for a worker that never reports
    // Zero turns the failure off, so that the next list can start the missing threads.
    kazPlatformFailNthThreadStart(0);
    EXPECT_EQ(pool->workers.size(), c.workers) << c.fail_nth;
    EXPECT_EQ(r.runs.load(), 4);
    // With one worker, task 0 runs there and tasks 1, 2 and 3 must all have run on the caller.
    for (size_t i = c.workers; i < 4; ++i) EXPECT_TRUE(pthread_equal(r.ran_on[i], pthread_self()));
    // The next list grows the pool to full strength.
    Round again(4);
    execute_tasks(pool, again.tasks);
    EXPECT_EQ(pool->workers.size(), 3u);
    EXPECT_EQ(again.runs.load(), 4);
    destroy_worker_pool(pool);
  }
}

TEST(execute_tasks, NullPoolRunsEverythingOnTheCaller) {
  Round r(3);
  execute_tasks(nullptr, r.tasks);
  EXPECT_EQ(r.runs.load(), 3);
  for (pthread_t t : r.ran_on) EXPECT_TRUE(pthread_equal(t, pthread_self()));
}

namespace {

// Adds into its own range of the output: tasks of one list never share a byte.
class RangeTask : public ZNRT::Task {
 public:
  RangeTask(std::vector<int>* out, size_t begin, size_t end, int add)
      : out_(out), begin_(begin), end_(end), add_(add) {}
  // Plain ints without atomics: the sums come out right only if execute_tasks makes one round's
  // writes visible to the next round and to the caller.
  void Run() override {
    for (size_t i = begin_; i < end_; ++i) (*out_)[i] += add_;
  }

 private:
  std::vector<int>* out_;
  size_t begin_, end_;
  int add_;
};

}  // namespace

TEST(execute_tasks, ManyRoundsSeeEveryWriteAndWakeBlockedWorkers) {
  ZNRT::WorkerPool* pool = new ZNRT::WorkerPool();
  std::vector<int> out(1000, 0);
  for (int round = 0; round < 200; ++round) {
    std::vector<ZNRT::Task*> tasks;
    // 1000 / 4 gives ranges of 250. The last range ends at out.size(), so a remainder would still
    // be covered.
    const size_t t = 4, per = out.size() / t;
    for (size_t i = 0; i < t; ++i)
      tasks.push_back(new RangeTask(&out, i * per, i + 1 == t ? out.size() : (i + 1) * per, 1));
    execute_tasks(pool, tasks);
    if (round == 100) usleep(300000);  // long enough for idle workers to block (or nearly)
  }
  // 200 rounds add 1 each; a lost write or a skipped task leaves some element below 200.
  for (int v : out) ASSERT_EQ(v, 200);
  EXPECT_EQ(Workers(*pool).size(), 3u);
  destroy_worker_pool(pool);
}

TEST(group0, NullWithoutTheRegistry) {
  EXPECT_EQ(group0(nullptr), nullptr);
  EXPECT_EQ(group_scratch(nullptr), nullptr);
  OwnedNet net;
  EXPECT_EQ(group0(net.net()), nullptr);
  free_thread_groups(net.net());  // nothing to do
  create_thread_groups(&net->backend_state->thread_groups);
  ZNRT::WorkerPool* pool = group0(net.net());
  ASSERT_NE(pool, nullptr);
  // The slot is already filled, so the call must not replace the registry, or the pool pointer
  // taken above would no longer match.
  create_thread_groups(&net->backend_state->thread_groups);  // already set: kept
  EXPECT_EQ(group0(net.net()), pool);
  // A missing group entry is inserted empty and answers null.
  destroy_worker_pool(pool);
  // Drops the pointer to the pool just destroyed, so that the net's teardown cannot meet it again.
  net->backend_state->thread_groups->pools.clear();
  EXPECT_EQ(group0(net.net()), nullptr);
  EXPECT_EQ(net->backend_state->thread_groups->pools.count(0), 1u);
  create_thread_groups(nullptr);
}

TEST(group_scratch, SizedFromTheLargestWeightAndRegrown) {
  OwnedNet net;
  ASSERT_EQ(impl_init(net.net(), NoInit, NoForward, NoRelease, "COPT", 1, nullptr, 0), 0);
  ZNRT::thread_groups* g = net->backend_state->thread_groups;
  void* a = group_scratch(net.net());
  ASSERT_NE(a, nullptr);
  // The sizes fit 4 bytes per weight plus 16: a count of 0 gives 16, and a count of 100 gives 4 *
  // 100 + 16 = 416.
  EXPECT_EQ(g->scratch_bytes, 16u);
  EXPECT_EQ(group_scratch(net.net()), a);
  g->largest_weight_count = 100;
  void* b = group_scratch(net.net());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(g->scratch_bytes, 416u);
  // Touches the last of the 416 bytes.
  static_cast<uint8_t*>(b)[415] = 1;
  EXPECT_EQ(group_scratch(net.net()), b);
  EXPECT_EQ(net->status, 0);
}

TEST(group_scratch, FailedAllocationIsReportedNotHandedOut) {
  // Static, so the memory given to impl_init outlives the net that uses it.
  alignas(32) static uint8_t block[256];
  OwnedNet net;
  ASSERT_EQ(impl_init(net.net(), NoInit, NoForward, NoRelease, "COPT", 1, block, sizeof block), 0);
  net->backend_state->thread_groups->largest_weight_count = 1000;  // 4016 bytes: past the pool
  kaztest::LogCapture cap;
  EXPECT_EQ(group_scratch(net.net()), nullptr);
  EXPECT_EQ(net->status, ZNRT_E_OUT_OF_MEMORY);
  // The slot stays null after the failure, so there is no unusable buffer to reuse on a later
  // call.
  EXPECT_EQ(net->backend_state->thread_groups->scratch, nullptr);
}

TEST(free_thread_groups, JoinsEveryWorkerAndClearsTheSlot) {
  OwnedNet net;
  ASSERT_EQ(impl_init(net.net(), NoInit, NoForward, NoRelease, "QOPT|COPT", 4, nullptr, 0), 0);
  for (ZNRT::WorkerPool* pool : {group0(net.net()), net->backend_state->qopt_pools.at(0)}) {
    Round r(4);
    execute_tasks(pool, r.tasks);
    EXPECT_EQ(pool->workers.size(), 3u);
  }
  group_scratch(net.net());
  free_thread_groups(net.net());
  EXPECT_EQ(net->backend_state->thread_groups, nullptr);
  // The slot is null by now, so a second call has to be harmless.
  free_thread_groups(net.net());
  net.uninit();  // the 8-bit pool's workers are joined here
  // backend_state can still be read after uninit, because destroy_net runs only in OwnedNet's
  // destructor.
  EXPECT_TRUE(net->backend_state->qopt_pools.empty());
}
