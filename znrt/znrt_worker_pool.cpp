// znrt_worker_pool.cpp: task hand-over, worker threads and their waits, pool growth, and the
// float thread-group registry.
#include "znrt/znrt_worker_pool.h"

#include <stdlib.h>
#include <time.h>

#include <new>

#include "platform/system.h"
#include "znrt/libznrt.h"

namespace ZNRT {

Task::~Task() = default;

Worker::Worker() {
  pthread_cond_init(&cond, nullptr);
  pthread_mutex_init(&mutex, nullptr);
}

Worker::~Worker() {
  if (started) {
    pthread_mutex_lock(&mutex);
    if (state.load(std::memory_order_relaxed) == kWorkerExit) abort();  // stopped twice
    state.store(kWorkerExit, std::memory_order_release);
    pthread_cond_signal(&cond);
    pthread_mutex_unlock(&mutex);
    pthread_join(thread, nullptr);
  }
  pthread_cond_destroy(&cond);
  pthread_mutex_destroy(&mutex);
}

}  // namespace ZNRT

namespace {

// Polls burn a fixed block of no-ops; 32,000,000 of them (500,000 polls) is the spin budget.
constexpr uint64_t kSpinBudget = 32000000;

inline void spin_64_nops() {
  for (int i = 0; i < 64; ++i) __asm__ __volatile__("nop");
}

// The calling thread never blocks: it polls, and sleeps 1 ms whenever the budget runs out.
void wait_pending_zero(std::atomic<uint64_t>& pending) {
  if (pending.load(std::memory_order_acquire) == 0) return;
  uint64_t budget = 0;
  for (;;) {
    spin_64_nops();
    budget += 64;
    if (budget > kSpinBudget) {
      struct timespec ts = {0, 1000000};
      nanosleep(&ts, nullptr);
      budget = 0;
    }
    if (pending.load(std::memory_order_acquire) == 0) return;
  }
}

// A ready worker spins 500,000 polls, then blocks on its condition variable.
void wait_while_ready(ZNRT::Worker* w) {
  uint64_t budget = 0;
  while (w->state.load(std::memory_order_acquire) == ZNRT::kWorkerReady) {
    if (budget > kSpinBudget - 1) {
      pthread_mutex_lock(&w->mutex);
      while (w->state.load(std::memory_order_relaxed) == ZNRT::kWorkerReady)
        pthread_cond_wait(&w->cond, &w->mutex);
      pthread_mutex_unlock(&w->mutex);
      return;
    }
    spin_64_nops();
    budget += 64;
  }
}

// Runs the task under the held mutex, then reports ready.
void run_and_report(ZNRT::Worker* w) {
  if (w->task) w->task->Run();
  w->task = nullptr;
  w->state.store(ZNRT::kWorkerReady, std::memory_order_release);
  pthread_cond_signal(&w->cond);
  pthread_mutex_unlock(&w->mutex);
  w->pending->fetch_sub(1, std::memory_order_acq_rel);
}

void* worker_entry(void* arg) {
  worker_thread_loop(static_cast<ZNRT::Worker*>(arg));
  return nullptr;
}

}  // namespace

void worker_thread_loop(ZNRT::Worker* w) {
  pthread_mutex_lock(&w->mutex);
  run_and_report(w);  // the start-up transition to ready
  for (;;) {
    uint32_t s = w->state.load(std::memory_order_acquire);
    if (s == ZNRT::kWorkerReady) {
      wait_while_ready(w);
      s = w->state.load(std::memory_order_acquire);
    }
    if (s == ZNRT::kWorkerExit) return;
    if (s != ZNRT::kWorkerHasWork) abort();  // the pool never produces another state here
    pthread_mutex_lock(&w->mutex);
    if (w->state.load(std::memory_order_relaxed) != ZNRT::kWorkerHasWork) abort();
    run_and_report(w);
  }
}

void create_workers(ZNRT::WorkerPool* pool, uint64_t count) {
  if (pool == nullptr || pool->workers.size() >= count) return;
  pool->pending.store(count - pool->workers.size(), std::memory_order_release);
  pool->workers.reserve(count);
  while (pool->workers.size() < count) {
    ZNRT::Worker* w = new (std::nothrow) ZNRT::Worker();
    bool ok = w != nullptr;
    if (ok) {
      w->pending = &pool->pending;
      ok = !kazPlatformThreadStartShouldFail() &&
           pthread_create(&w->thread, nullptr, &worker_entry, w) == 0;
      w->started = ok;
    }
    if (!ok) {
      // No ready report will come for this worker or the ones after it: take them off the count
      // instead of waiting for ever. Their tasks run on the calling thread.
      delete w;
      pool->pending.fetch_sub(count - pool->workers.size(), std::memory_order_acq_rel);
      break;
    }
    pool->workers.push_back(w);
  }
  wait_pending_zero(pool->pending);
}

void execute_tasks(ZNRT::WorkerPool* pool, std::vector<ZNRT::Task*>& tasks) {
  const size_t n = tasks.size();
  if (n == 0) return;
  size_t handed = 0;
  if (pool != nullptr && n > 1) {
    create_workers(pool, n - 1);
    handed = pool->workers.size() < n - 1 ? pool->workers.size() : n - 1;
    pool->pending.store(handed, std::memory_order_release);
    for (size_t i = 0; i < handed; ++i) {
      ZNRT::Worker* w = pool->workers[i];
      pthread_mutex_lock(&w->mutex);
      w->task = tasks[i];
      w->state.store(ZNRT::kWorkerHasWork, std::memory_order_release);
      pthread_cond_signal(&w->cond);
      pthread_mutex_unlock(&w->mutex);
    }
  }
  for (size_t i = handed; i < n; ++i)
    if (tasks[i]) tasks[i]->Run();
  if (pool != nullptr) wait_pending_zero(pool->pending);
  for (ZNRT::Task* t : tasks) delete t;
}

void destroy_worker_pool(ZNRT::WorkerPool* pool) {
  if (pool == nullptr) return;
  for (ZNRT::Worker* w : pool->workers) delete w;
  pool->workers.clear();
  delete pool;
}

ZNRT::WorkerPool* group0(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr ||
      net->backend_state->thread_groups == nullptr)
    return nullptr;
  return net->backend_state->thread_groups->pools[0];
}

void* group_scratch(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr ||
      net->backend_state->thread_groups == nullptr)
    return nullptr;
  ZNRT::thread_groups* g = net->backend_state->thread_groups;
  const int64_t largest = g->largest_weight_count > 0 ? g->largest_weight_count : 0;
  const int64_t bytes = 4 * largest + 16;
  if (g->scratch != nullptr && static_cast<int64_t>(g->scratch_bytes) >= bytes) return g->scratch;
  if (g->scratch != nullptr) {  // a larger weight tensor came after the first allocation
    mem_free(net, g->scratch);
    g->scratch = nullptr;
    g->scratch_bytes = 0;
  }
  void* p = bytes <= 0x7FFFFFFF ? mem_alloc(net, static_cast<int32_t>(bytes)) : nullptr;
  if (p == nullptr) {
    ZNRT_LOGE("group_scratch of %lld bytes failed", static_cast<long long>(bytes));
    net->status = ZNRT_E_OUT_OF_MEMORY;
    return nullptr;
  }
  g->scratch = p;
  g->scratch_bytes = static_cast<size_t>(bytes);
  return p;
}

void create_thread_groups(ZNRT::thread_groups** slot) {
  if (slot == nullptr || *slot != nullptr) return;
  ZNRT::thread_groups* g = new (std::nothrow) ZNRT::thread_groups();
  if (g == nullptr) return;
  // The slot owns the groups before their map takes an entry, which may raise std::bad_alloc:
  // free_thread_groups then finds them.
  *slot = g;
  ZNRT::WorkerPool*& pool = g->pools[0];
  pool = new (std::nothrow) ZNRT::WorkerPool();
}

void free_thread_groups(znrt_net* net) {
  if (net == nullptr || net->backend_state == nullptr ||
      net->backend_state->thread_groups == nullptr)
    return;
  ZNRT::thread_groups* g = net->backend_state->thread_groups;
  for (auto& entry : g->pools) destroy_worker_pool(entry.second);
  g->pools.clear();
  if (g->scratch != nullptr) mem_free(net, g->scratch);
  delete g;
  net->backend_state->thread_groups = nullptr;
}
