// lumaveil_bench.cpp: the back-camera blur as a host gets it, through kazLumaveilProcess on a
// handle: the handle's default road (capture effect first) and the road with key 0x203 at 0, at
// 4000 x 3000 and 1920 x 1440 (NV21, 512 x 512 depth map, one face, radius 100), beside a memcpy
// of the photo in the same run. Each case reports the wall time of every pipeline stage and of the
// steps between them, the minor page faults of one call, the working memory kept between calls,
// the peak of the heap bytes a first call holds at once (every heap block is counted: this program
// stands in for the allocator's entry points) and the peak resident memory it adds, and its time
// as a multiple of the memcpy measured in the same process. Each case also reports its fastest
// repetition ("min"), the steadiest figure on a machine that others share.
//
// Run with --benchmark_repetitions=7 for medians. On a device, run it from a big core (e.g.
// taskset -c 7): the pool binds its workers to the big cores.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/kaz_soc.h"
#include "bench/refocus/refocus_bench_scene.h"
#include "kaz_luma_veil.h"
#include "refocus/driver.h"
#include "refocus/pipeline.h"
#include "refocus/work_memory.h"
#include "tests/refocus/refocus_scene.h"
#include "tests/util/libc_allocator.h"

// ---- Heap accounting: the allocator's entry points, counted, over the C library's own ----

namespace {

std::atomic<int64_t> gHeapLive{0};
std::atomic<int64_t> gHeapPeak{0};

void* Counted(void* p) {
  if (p != nullptr) {
    const int64_t live = gHeapLive.fetch_add(static_cast<int64_t>(malloc_usable_size(p)),
                                             std::memory_order_relaxed) +
                         static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = gHeapPeak.load(std::memory_order_relaxed);
    while (live > peak &&
           !gHeapPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
  }
  return p;
}

void Uncount(void* p) {
  if (p != nullptr)
    gHeapLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t n) { return Counted(__libc_malloc(n)); }
void* calloc(size_t n, size_t size) { return Counted(__libc_calloc(n, size)); }
void* realloc(void* p, size_t n) {
  if (p == nullptr) return malloc(n);
  const int64_t before = static_cast<int64_t>(malloc_usable_size(p));
  void* q = __libc_realloc(p, n);
  if (q == nullptr) return nullptr;  // p is still live
  gHeapLive.fetch_sub(before, std::memory_order_relaxed);
  return Counted(q);
}
void free(void* p) {
  Uncount(p);
  __libc_free(p);
}
void* memalign(size_t align, size_t n) { return Counted(__libc_memalign(align, n)); }
void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void** out, size_t align, size_t n) {
  void* p = memalign(align, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void* valloc(size_t n) { return memalign(4096, n); }
void* pvalloc(size_t n) { return memalign(4096, (n + 4095) & ~size_t{4095}); }
}

namespace {

using refocus_scene::Image;
using refocus_scene::Scene;

using refocus_bench::kRadius;
using refocus_bench::SceneFor;
using refocus_bench::SetRate;
using refocus_bench::StageTimes;

long MinorFaults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// A field of /proc/self/status in kB, -1 when absent.
long StatusKb(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long v = -1;
  const size_t n = strlen(field);
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, field, n) == 0) v = atol(line + n);
  fclose(f);
  return v;
}

// Resets the process's peak resident size to its current size; false where the kernel refuses.
bool ResetPeakRss() {
  FILE* f = fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = fputs("5", f) >= 0;
  return fclose(f) == 0 && ok;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Median time of a memcpy of the photo's planes into out.
double MemcpySeconds(const Scene& s, Image& out) {
  std::vector<double> t;
  for (int k = 0; k < 15; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    refocus_bench::CopyPhoto(s, out);
    t.push_back(Seconds(std::chrono::steady_clock::now() - t0));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// road 1: a fresh handle as it comes (capture effect first); road 0: key 0x203 set to 0.
void BM_kazLumaveilProcess(benchmark::State& state) {
  const int32_t road = static_cast<int32_t>(state.range(0));
  const int32_t w = static_cast<int32_t>(state.range(1)), h = static_cast<int32_t>(state.range(2));
  Scene& s = SceneFor(w, h);
  Image out(w, h, KAZ_FMT_NV21);
  LumaveilHandle* handle = nullptr;
  if (kazLumaveilInit(&handle, 0) != 0) {
    state.SkipWithError("init failed");
    return;
  }
  if (road == 0) {
    int32_t off = 0;
    kazLumaveilSetParam(handle, KAZ_PARAM_CAPTURE_EFFECT_FIRST, &off);
  }
  FaceList faces{s.faces.data(), static_cast<int32_t>(s.faces.size()), s.rolls.data()};
  KAZ_BOKEH_PARAM param{0, kRadius, nullptr};
  auto call = [&] {
    return kazLumaveilProcess(handle, s.photo.img(), s.depth.img(), out.img(), &param, &faces);
  };
  if (call() != 0) {
    state.SkipWithError("process failed");
    kazLumaveilUninit(&handle);
    return;
  }

  StageTimes times;
  SetRefocusStageHook(&StageTimes::Hook, &times);
  const long faults0 = MinorFaults();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(call());
  const double callSeconds = Seconds(std::chrono::steady_clock::now() - t0) / state.iterations();
  const long faults = MinorFaults() - faults0;
  SetRefocusStageHook(nullptr, nullptr);

  // What the timed calls keep between calls; then one more call, on an empty cache (as the first
  // call after kazLumaveilInit), for the heap it holds and the resident memory it adds at their
  // peaks.
  state.counters["kept_MB"] = static_cast<double>(WorkMemoryKeptBytes()) / (1 << 20);
  WorkMemoryDrop();
  const long rss0 = StatusKb("VmRSS:");
  const bool rssPeak = ResetPeakRss();
  const int64_t heap0 = gHeapLive.load();
  gHeapPeak.store(heap0);
  call();
  state.counters["heap_MB"] = static_cast<double>(gHeapPeak.load() - heap0) / (1 << 20);
  if (rssPeak) state.counters["rss_MB"] = static_cast<double>(StatusKb("VmHWM:") - rss0) / 1024.0;
  state.counters["x_memcpy"] = callSeconds / MemcpySeconds(s, out);
  kazLumaveilUninit(&handle);

  SetRate(state, w, h);
  state.counters["threads"] = BokehThreadCount(kazGetRecommendedThreadNum(), kazGetCpuNum());
  state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
  refocus_bench::ReportSteps(state, times);
}

void BM_memcpy_photo(benchmark::State& state) {
  refocus_bench::MemcpyPhoto(state, static_cast<int32_t>(state.range(1)),
                             static_cast<int32_t>(state.range(2)));
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Roads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"road", "w", "h"});
  for (int road : {1, 0}) b->Args({road, 4000, 3000})->Args({road, 1920, 1440});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Min);
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"road", "w", "h"})->Args({0, 4000, 3000})->Args({0, 1920, 1440});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Min);
}

BENCHMARK(BM_kazLumaveilProcess)->Apply(Roads);
BENCHMARK(BM_memcpy_photo)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
