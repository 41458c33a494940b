// pool_bench.cpp: submit-to-completion latency of one empty task on the ring-queue pool and on the
// task-queue pool (wait modes 0 and 1), beside a std::thread started and joined per task.
// Each pool is created once; an iteration is one submit and its wait. On a device, pin the
// benchmark to a big core (e.g. taskset -c 7) and compare mode 1, which keeps the workers hot,
// with mode 0, which pays a wake-up per task.
#include <benchmark/benchmark.h>

#include <thread>

#include "base/kaz_task_pool.h"
#include "base/kaz_thread_pool.h"

namespace {

int32_t EmptyTask(void*) { return 0; }

void BM_kazTaskPool_ours(benchmark::State& state) {
  kazTaskPool* pool = kazTaskPoolCreate(nullptr, static_cast<int32_t>(state.range(0)), 0, 0, "bench");
  if (pool == nullptr) {
    state.SkipWithError("pool not created");
    return;
  }
  for (auto _ : state) {
    int32_t id = kazTaskPoolSubmit(pool, EmptyTask, nullptr);
    if (kazTaskPoolWait(pool, id) != 0) state.SkipWithError("wait failed");
  }
  kazTaskPoolDestroy(pool);
  state.counters["threads"] = static_cast<double>(state.range(0));
  state.SetItemsProcessed(state.iterations());
}

void ThreadPool(benchmark::State& state, int32_t mode) {
  kazBaseVer_1_1_91_kazThreadPool pool(static_cast<int32_t>(state.range(0)), mode, "bench", 0);
  for (auto _ : state) {
    int result = pool.kazAddTask([] { return 0; }).get();
    benchmark::DoNotOptimize(result);
  }
  state.counters["threads"] = static_cast<double>(pool.kazGetThreadNum());
  state.SetItemsProcessed(state.iterations());
}

void BM_kazThreadPool_mode0_ours(benchmark::State& state) { ThreadPool(state, KAZ_WAIT_CONDITION); }
void BM_kazThreadPool_mode1_ours(benchmark::State& state) { ThreadPool(state, KAZ_WAIT_SPIN); }

// Peer: no pool at all, one thread per task.
void BM_stdThread_peer(benchmark::State& state) {
  for (auto _ : state) {
    std::thread t([] { benchmark::ClobberMemory(); });
    t.join();
  }
  state.counters["threads"] = 1;
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_kazTaskPool_ours)->ArgNames({"threads"})->Arg(1)->Arg(3)->UseRealTime();
BENCHMARK(BM_kazThreadPool_mode0_ours)->ArgNames({"threads"})->Arg(1)->Arg(3)->UseRealTime();
BENCHMARK(BM_kazThreadPool_mode1_ours)->ArgNames({"threads"})->Arg(1)->Arg(3)->UseRealTime();
BENCHMARK(BM_stdThread_peer)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
