// composition_bench.cpp: the final composition of a 4000 x 3000 NV21 photo from half-size blurred
// planes on the 3-thread "BokehBack" pool, and the plain-copy road of the back-camera entry, each
// beside a memcpy of the photo's bytes in the same run (MPix/s of the photo). On a device, run it
// from a big core (e.g. taskset -c 7): the pool binds its workers to the big cores.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <vector>

#include "base/kaz_thread_pool.h"
#include "refocus/kaz_refocus.h"
#include "refocus/refocus_internal.h"

namespace {

const int kW = 4000, kH = 3000;

struct Photo {
  std::vector<uint8_t> luma, vu;
  KAZ_IMAGE img{};
  explicit Photo(uint32_t seed) : luma(kW * kH), vu(kW * kH / 2) {
    std::mt19937 rng(seed);
    for (auto& b : luma) b = static_cast<uint8_t>(rng());
    for (auto& b : vu) b = static_cast<uint8_t>(rng());
    img.format = KAZ_FMT_NV21;
    img.width = kW;
    img.height = kH;
    img.data[0] = luma.data();
    img.data[1] = vu.data();
    img.stride[0] = kW;
    img.stride[1] = kW;
  }
};

void FillRandom(Mat& m, std::mt19937& rng) {
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) m.data[y * m.step + x] = static_cast<uint8_t>(rng());
}

void SetRate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_RefineResult_ours(benchmark::State& state) {
  Photo in(1), out(2);
  Mat mask(kH / 2, kW / 2, 0), maskCopy(kH / 2, kW / 2, 0), blurY(kH / 2, kW / 2, 0);
  Mat blurU(kH / 4, kW / 4, 0), blurV(kH / 4, kW / 4, 0), maskQuarter;
  std::mt19937 rng(3);
  for (Mat* m : {&maskCopy, &blurY, &blurU, &blurV}) FillRandom(*m, rng);
  DepthOfFieldOptions options{};
  options.maskThreshold = 80;
  options.maskBoxRadius = 2;
  options.maskSmoothRadius = 5;
  KAZ_RECT bodies[1] = {{800, 200, 1200, 800}};
  kazBaseVer_1_1_91_kazThreadPool pool(3, 1, "BokehBack", 0);
  state.counters["tasks"] = pool.kazGetParallelNum();
  for (auto _ : state) {
    state.PauseTiming();
    maskCopy.copyDataTo(mask);  // the composition rewrites its mask
    state.ResumeTiming();
    const int32_t st = RefineResult(&pool, options, mask, blurY, blurU, blurV, &out.img, &in.img,
                                    nullptr, 1, maskQuarter, bodies);
    if (st != 0) state.SkipWithError("RefineResult failed");
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_EntryCopyRoad_ours(benchmark::State& state) {
  Photo in(4), out(5);
  uint8_t depthByte[256 * 256] = {};
  KAZ_IMAGE depth{};
  depth.format = KAZ_FMT_GRAY;
  depth.width = depth.height = 256;
  depth.data[0] = depthByte;
  depth.stride[0] = 256;
  for (auto _ : state) {
    const int32_t st = KAZ_BackCamera_ImageRefocus(&out.img, &in.img, &depth, 0, 1, 0, 0, nullptr,
                                                   nullptr, false, nullptr, true);
    if (st != 0) state.SkipWithError("copy road failed");
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

// The photo's bytes (luma and chroma planes) copied once.
void BM_memcpy_photo(benchmark::State& state) {
  Photo in(6), out(7);
  for (auto _ : state) {
    memcpy(out.luma.data(), in.luma.data(), in.luma.size());
    memcpy(out.vu.data(), in.vu.data(), in.vu.size());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

}  // namespace

BENCHMARK(BM_RefineResult_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EntryCopyRoad_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_memcpy_photo)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
