// worker_pool_bench.cpp: fork-join latency of execute_tasks for lists of 1, 2 and 4 empty tasks
// (n - 1 workers, the caller runs the last), beside a plain loop that runs the same tasks on the
// calling thread. Workers stay hot between iterations, as between the layers of a network.
// On a device, pin the process to the big cores (e.g. taskset -c 4-7) to get stable figures.
#include <benchmark/benchmark.h>

#include <vector>

#include "znrt/znrt_worker_pool.h"

namespace {

class EmptyTask : public ZNRT::Task {
 public:
  void Run() override { benchmark::ClobberMemory(); }
};

std::vector<ZNRT::Task*> MakeTasks(int n) {
  std::vector<ZNRT::Task*> tasks;
  for (int i = 0; i < n; ++i) tasks.push_back(new EmptyTask());
  return tasks;
}

void BM_execute_tasks_ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ZNRT::WorkerPool* pool = new ZNRT::WorkerPool();
  for (auto _ : state) {
    std::vector<ZNRT::Task*> tasks = MakeTasks(n);
    execute_tasks(pool, tasks);
  }
  state.counters["threads"] = n;
  destroy_worker_pool(pool);
}

void BM_execute_tasks_plain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<ZNRT::Task*> tasks = MakeTasks(n);
    for (ZNRT::Task* t : tasks) t->Run();
    for (ZNRT::Task* t : tasks) delete t;
  }
  state.counters["threads"] = 1;
}

}  // namespace

BENCHMARK(BM_execute_tasks_ours)->ArgName("tasks")->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK(BM_execute_tasks_plain)->ArgName("tasks")->Arg(1)->Arg(2)->Arg(4)->UseRealTime();
BENCHMARK_MAIN();
