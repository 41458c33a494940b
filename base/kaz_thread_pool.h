// kaz_thread_pool.h: the task-queue thread pool: named workers, optionally bound to the big cores,
// take callables from one first-in-first-out queue; kazAddTask hands back a future of the int
// result. Batch drivers split work into kazGetParallelNum tasks and OR the results.
#ifndef KAZ_BASE_THREAD_POOL_H
#define KAZ_BASE_THREAD_POOL_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Wait modes: how idle workers wait and what guards the queue.
enum {
  KAZ_WAIT_CONDITION = 0,  // mutex and condition variable
  KAZ_WAIT_SPIN = 1,       // spin byte; workers poll
  KAZ_WAIT_SPIN_THEN_CONDITION = 2,
};

class kazBaseVer_1_1_91_kazThreadPool {
 public:
  // Mode 1 binds the workers to the big-core range; the spin limit is 100 ms. A null name gives
  // "kazBaseDefault". Raises std::system_error ("thread constructor failed"), and nothing else,
  // when a worker cannot start or memory is short, after stopping the ones already started.
  kazBaseVer_1_1_91_kazThreadPool(int32_t threadCount, int32_t waitMode, const char* pstrThreadName,
                                  int32_t priority);
  // The same with the CPU byte mask (non-zero = allowed) and the spin limit given directly.
  kazBaseVer_1_1_91_kazThreadPool(int32_t threadCount, const uint8_t* mask, int32_t maskLength,
                                  const char* pstrThreadName, int32_t waitMode, int32_t priority,
                                  int32_t spinLimitUs);
  // Runs every queued task, then joins the workers.
  ~kazBaseVer_1_1_91_kazThreadPool();

  kazBaseVer_1_1_91_kazThreadPool(const kazBaseVer_1_1_91_kazThreadPool&) = delete;
  kazBaseVer_1_1_91_kazThreadPool& operator=(const kazBaseVer_1_1_91_kazThreadPool&) = delete;

  void kazStartThreads(int32_t threadCount, const uint8_t* mask, int32_t maskLength,
                       const char* pstrThreadName, int32_t waitMode, int32_t priority,
                       int32_t spinLimitUs);
  // Tasks per batch: the thread count, or fewer when only the mask workers may run them.
  int32_t kazGetParallelNum() const;
  int32_t kazGetThreadNum() const;
  // The pause flag only slows idle spinning workers down.
  int32_t kazPause();
  int32_t kazResume();

  // Raises std::bad_alloc when memory is short; the queue, its lock and counts stay as they were.
  template <class F>
  std::future<int> kazAddTask(F&& f);

  // Fields in this order. The futures and the allow flag belong to the batch driver, which
  // touches them only between batches.
  std::vector<std::future<int>> futures;
  std::atomic<int32_t> allowFlag{1};  // 0: workers outside the mask take no task
  std::vector<std::thread> threads;
  std::deque<std::function<void()>> queue;
  std::mutex queueMutex;  // guards the queue in modes 0 and 2
  std::condition_variable queueCondition;
  std::atomic<int32_t> stopFlag{0};
  int32_t waitMode = KAZ_WAIT_CONDITION;
  std::atomic<int32_t> pauseFlag{0};
  std::atomic<uint8_t> spinByte{0};  // guards the queue in mode 1
  int32_t threadCount = 0;
  char name[256] = {};
  uint8_t mask[128] = {};
  uint8_t inverseMask[128] = {};
  int32_t maskedCount = 0;
  // Queue length for the workers that poll without the lock.
  std::atomic<int32_t> pendingCount{0};

 private:
  struct StartRecord {
    kazBaseVer_1_1_91_kazThreadPool* pool;
    int32_t maskLength;
    int32_t priority;
    int32_t spinLimitUs;
    int32_t index;
    int32_t maskedCount;
  };

  void Worker(StartRecord rec);
  void StopAndJoin();
  bool MayTake(bool maskWorker) const;
  void Push(std::function<void()> call);

  // One pass of the worker loop per mode; false when the worker leaves.
  bool PassCondition(bool maskWorker);
  bool PassSpin(const StartRecord& rec, bool maskWorker);
  // Idle wait of the spinning modes, until there is work or a stop; answers its start time.
  int64_t SpinUntilWork(const StartRecord& rec, bool maskWorker);
  // Takes the front task; the caller holds the queue's guard.
  std::function<void()> PopFront();
};

template <class F>
std::future<int> kazBaseVer_1_1_91_kazThreadPool::kazAddTask(F&& f) {
  // A fresh packaged task has exactly one future, so get_future cannot fail here.
  auto task = std::make_shared<std::packaged_task<int()>>(std::forward<F>(f));
  std::future<int> result = task->get_future();
  Push([task] { (*task)(); });
  return result;
}

#endif
