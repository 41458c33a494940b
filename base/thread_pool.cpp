// thread_pool.cpp: start-up, worker loops of the three wait modes and shutdown of the task-queue
// thread pool.
#include "base/kaz_thread_pool.h"

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "base/kaz_soc.h"
#include "platform/system.h"

namespace {

constexpr int32_t kDefaultSpinLimitUs = 100000;
constexpr const char* kDefaultName = "kazBaseDefault";
constexpr int32_t kMaskBytes = 128;

int64_t NowUs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t{tv.tv_sec} * 1000000 + tv.tv_usec;
}

// One turn of a hot spin: tells the core that this is a wait loop (a sibling hardware thread
// gets its share, the loop costs less power) without giving up the core.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// The clock is read once every this many turns of a hot spin: reading it costs more than a
// turn, and the spin limit is far longer than the turns in between.
constexpr uint32_t kClockTurns = 64;

// The one error a pool's construction raises.
[[noreturn]] void RaiseStartFailure(std::error_code code) {
  throw std::system_error(code, "thread constructor failed");
}

}  // namespace

kazBaseVer_1_1_91_kazThreadPool::kazBaseVer_1_1_91_kazThreadPool(int32_t threadCount,
                                                                 int32_t waitMode,
                                                                 const char* pstrThreadName,
                                                                 int32_t priority) try {
  uint8_t bigCores[kMaskBytes] = {};
  const uint8_t* m = nullptr;
  int32_t length = 0;
  if (waitMode == KAZ_WAIT_SPIN) {
    int32_t first, last;
    int32_t known = kazGetBigCoreRange(&first, &last);
    length = std::max(last, -1) + 1;
    if (known)
      for (int32_t i = std::max(first, 0); i <= std::min(last, kMaskBytes - 1); ++i) bigCores[i] = 1;
    m = bigCores;
  }
  kazStartThreads(threadCount, m, length, pstrThreadName, waitMode, priority, kDefaultSpinLimitUs);
} catch (const std::bad_alloc&) {
  // The queue takes its first block before any worker starts.
  RaiseStartFailure(std::make_error_code(std::errc::not_enough_memory));
}

kazBaseVer_1_1_91_kazThreadPool::kazBaseVer_1_1_91_kazThreadPool(
    int32_t threadCount, const uint8_t* mask, int32_t maskLength, const char* pstrThreadName,
    int32_t waitMode, int32_t priority, int32_t spinLimitUs) try {
  kazStartThreads(threadCount, mask, maskLength, pstrThreadName, waitMode, priority, spinLimitUs);
} catch (const std::bad_alloc&) {
  RaiseStartFailure(std::make_error_code(std::errc::not_enough_memory));
}

kazBaseVer_1_1_91_kazThreadPool::~kazBaseVer_1_1_91_kazThreadPool() { StopAndJoin(); }

void kazBaseVer_1_1_91_kazThreadPool::kazStartThreads(int32_t count, const uint8_t* m,
                                                      int32_t maskLength,
                                                      const char* pstrThreadName, int32_t mode,
                                                      int32_t priority, int32_t spinLimitUs) {
  const char* given = pstrThreadName != nullptr ? pstrThreadName : kDefaultName;
  printf("pstrThreadName = %s\n", given);
  memset(name, 0, sizeof name);
  strncpy(name, given, sizeof name - 1);

  // Lengths of 128 and more use the whole mask; a missing mask or a length below 1 means none.
  int32_t length = 0;
  if (m != nullptr && maskLength > 0) length = maskLength < kMaskBytes ? maskLength : kMaskBytes;
  memset(mask, 0, sizeof mask);
  memset(inverseMask, 0, sizeof inverseMask);
  maskedCount = 0;
  for (int32_t i = 0; i < length; ++i) {
    mask[i] = m[i];
    inverseMask[i] = m[i] == 0;
    maskedCount += m[i] != 0;
  }

  allowFlag = 1;
  waitMode = mode;
  pauseFlag = 0;
  threadCount = std::min(std::max(count, 1), 64);

  // A start that fails for want of memory (the thread's state, the vector) is a failed start too.
  std::error_code failure;
  try {
    threads.reserve(threadCount);
    for (int32_t i = 0; i < threadCount; ++i) {
      if (kazPlatformThreadStartShouldFail()) {
        failure = std::make_error_code(std::errc::resource_unavailable_try_again);
        break;
      }
      StartRecord rec{this, length, priority, spinLimitUs, i, maskedCount};
      threads.emplace_back(&kazBaseVer_1_1_91_kazThreadPool::Worker, this, rec);
    }
  } catch (const std::system_error& e) {
    failure = e.code();
  } catch (...) {
    failure = std::make_error_code(std::errc::not_enough_memory);
  }
  if (failure) {
    // No destructor runs for a pool whose constructor throws: stop the workers already started.
    StopAndJoin();
    RaiseStartFailure(failure);
  }
}

int32_t kazBaseVer_1_1_91_kazThreadPool::kazGetParallelNum() const {
  return maskedCount < 1 ? threadCount : std::min(maskedCount, threadCount);
}

int32_t kazBaseVer_1_1_91_kazThreadPool::kazGetThreadNum() const {
  return static_cast<int32_t>(threads.size());
}

int32_t kazBaseVer_1_1_91_kazThreadPool::kazPause() {
  pauseFlag = 1;
  return 0;
}

int32_t kazBaseVer_1_1_91_kazThreadPool::kazResume() {
  pauseFlag = 0;
  return 0;
}

void kazBaseVer_1_1_91_kazThreadPool::StopAndJoin() {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    stopFlag = 1;
  }
  if (waitMode != KAZ_WAIT_SPIN) queueCondition.notify_all();
  // Workers leave only once the queue is empty, so every task submitted before this runs.
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
}

bool kazBaseVer_1_1_91_kazThreadPool::MayTake(bool maskWorker) const {
  return maskedCount < 1 || maskWorker || allowFlag.load() != 0;
}

void kazBaseVer_1_1_91_kazThreadPool::Push(std::function<void()> call) {
  if (waitMode != KAZ_WAIT_SPIN) {
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      queue.push_back(std::move(call));
      pendingCount.fetch_add(1);
    }
    // While the allow flag is cleared only mask workers may take the task; a wake-up that reached
    // another worker would be lost, so wake them all.
    if (maskedCount >= 1 && allowFlag.load() == 0)
      queueCondition.notify_all();
    else
      queueCondition.notify_one();
    return;
  }
  uint8_t expected = 0;
  while (!spinByte.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
    expected = 0;
    while (spinByte.load(std::memory_order_relaxed) != 0) SpinPause();
  }
  // A push that runs out of memory leaves the queue as it was; the byte must not stay taken.
  try {
    queue.push_back(std::move(call));
  } catch (...) {
    spinByte.store(0, std::memory_order_release);
    throw;
  }
  pendingCount.fetch_add(1);
  spinByte.store(0, std::memory_order_release);
}

std::function<void()> kazBaseVer_1_1_91_kazThreadPool::PopFront() {
  std::function<void()> call = std::move(queue.front());
  queue.pop_front();
  pendingCount.fetch_sub(1);
  return call;
}

void kazBaseVer_1_1_91_kazThreadPool::Worker(StartRecord rec) {
  bool maskWorker = rec.index < rec.maskedCount;
  if (rec.maskLength >= 1) kazBindCpuMask(maskWorker ? mask : inverseMask, rec.maskLength);
  kazPlatformSetThreadName(name);
  if (rec.priority != 0) setpriority(PRIO_PROCESS, 0, rec.priority);
  for (;;) {
    bool stay;
    switch (waitMode) {
      case KAZ_WAIT_SPIN:
        stay = PassSpin(rec, maskWorker);
        break;
      case KAZ_WAIT_SPIN_THEN_CONDITION:
        if (maskWorker) SpinUntilWork(rec, maskWorker);
        stay = PassCondition(maskWorker);
        break;
      default:
        stay = PassCondition(maskWorker);
        break;
    }
    if (!stay) return;
  }
}

bool kazBaseVer_1_1_91_kazThreadPool::PassCondition(bool maskWorker) {
  std::unique_lock<std::mutex> lock(queueMutex);
  queueCondition.wait(lock, [&] { return stopFlag.load() != 0 || (!queue.empty() && MayTake(maskWorker)); });
  // Woken by the stop: leave once nothing is left that this worker may take (the mask workers
  // drain the rest).
  if (queue.empty() || !MayTake(maskWorker)) return false;
  std::function<void()> call = PopFront();
  lock.unlock();
  call();
  return true;
}

int64_t kazBaseVer_1_1_91_kazThreadPool::SpinUntilWork(const StartRecord& rec, bool maskWorker) {
  int64_t start = NowUs();
  // Mask workers keep the big cores hot for the spin limit; everything else polls.
  bool cold = !maskWorker;
  for (uint32_t turn = 1; pendingCount.load(std::memory_order_acquire) == 0; ++turn) {
    if (stopFlag.load() != 0) break;
    if (pauseFlag.load() == 1) usleep(1);
    if (!cold && turn % kClockTurns == 0 && NowUs() - start > rec.spinLimitUs) cold = true;
    if (cold)
      usleep(100);
    else
      SpinPause();
  }
  return start;
}

bool kazBaseVer_1_1_91_kazThreadPool::PassSpin(const StartRecord& rec, bool maskWorker) {
  int64_t start = SpinUntilWork(rec, maskWorker);
  bool pausedAtStart = pauseFlag.load() == 1;
  // Test before test-and-set: waiting workers only read the byte, so its cache line is not
  // torn between them while the holder (often the thread queueing the next task) works.
  while (spinByte.load(std::memory_order_relaxed) != 0 ||
         spinByte.exchange(1, std::memory_order_acquire) != 0) {
    bool hot = maskWorker && NowUs() - start <= rec.spinLimitUs;
    if (!hot || pausedAtStart)
      usleep(100);
    else
      SpinPause();
  }
  if (queue.empty() || !MayTake(maskWorker)) {
    spinByte.store(0, std::memory_order_release);
    return stopFlag.load() == 0;
  }
  std::function<void()> call = PopFront();
  spinByte.store(0, std::memory_order_release);
  call();
  return true;
}
