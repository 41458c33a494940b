// refocus_bench_scene.h: what the back-camera blur benchmarks share: the refocus scene of each
// photo size (NV21, 512 x 512 depth map, one face), the photo rate counter, and the per-stage
// wall times the pipeline's measurement seam reports.
#ifndef KAZ_BENCH_REFOCUS_REFOCUS_BENCH_SCENE_H
#define KAZ_BENCH_REFOCUS_REFOCUS_BENCH_SCENE_H

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "refocus/pipeline.h"
#include "tests/refocus/refocus_scene.h"

namespace refocus_bench {

constexpr int32_t kRadius = 100;
constexpr int32_t kDepthSide = 512;

inline refocus_scene::Scene& SceneFor(int32_t w, int32_t h) {
  static std::vector<std::unique_ptr<refocus_scene::Scene>> scenes;
  for (auto& s : scenes)
    if (s->w == w && s->h == h) return *s;
  scenes.emplace_back(new refocus_scene::Scene(
      refocus_scene::MakeScene(KAZ_FMT_NV21, w, h, kDepthSide, 1, 1)));
  return *scenes.back();
}

inline void SetRate(benchmark::State& state, int32_t w, int32_t h) {
  state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(w) * h / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Per-step wall time summed over the timed calls.
struct StageTimes {
  int64_t ns[kRefocusStepCount] = {};
  static void Hook(int32_t step, int64_t ns, void* user) {
    if (step >= 0 && step < kRefocusStepCount) static_cast<StageTimes*>(user)->ns[step] += ns;
  }
};

inline std::string StepName(int32_t step) {
  switch (step) {
    case kRefocusStepSetUp: return "setup";
    case kRefocusStepRefine: return "refine";
    case kRefocusStepBetween: return "between";
    case kRefocusStepCompose: return "compose";
    case kRefocusStepTexture: return "texture";
    case kRefocusStepPrepare: return "prepare";
    case kRefocusStepFinish: return "finish";
    default: return (step < 10 ? "s0" : "s") + std::to_string(step);
  }
}

// The steps' milliseconds per call as counters.
inline void ReportSteps(benchmark::State& state, const StageTimes& times) {
  for (int32_t step = 0; step < kRefocusStepCount; ++step)
    if (times.ns[step] > 0)
      state.counters[StepName(step) + "_ms"] =
          benchmark::Counter(static_cast<double>(times.ns[step]) / 1e6 / state.iterations());
}

// The floor of every case: a memcpy of the photo's two planes into out.
inline void CopyPhoto(const refocus_scene::Scene& s, refocus_scene::Image& out) {
  memcpy(out.row(0, 0), s.photo.row(0, 0), static_cast<size_t>(s.w) * s.h);
  memcpy(out.row(1, 0), s.photo.row(1, 0), static_cast<size_t>(s.w) * s.h / 2);
  benchmark::ClobberMemory();
}

inline void MemcpyPhoto(benchmark::State& state, int32_t w, int32_t h) {
  refocus_scene::Scene& s = SceneFor(w, h);
  refocus_scene::Image out(w, h, KAZ_FMT_NV21);
  for (auto _ : state) CopyPhoto(s, out);
  SetRate(state, w, h);
}

}  // namespace refocus_bench

#endif
