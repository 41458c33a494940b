// effects_bench.cpp: the back-camera calls beside the large blur: the small-image blur (four
// threads in two pairs) at 1008 x 756 and 640 x 480, and the mask refinement, feather and
// single-colour background at 4000 x 3000, each beside a memcpy of the same photo in the same run.
// Every case runs 5 repetitions and reports mean, median and deviation in milliseconds plus MPix/s
// of the photo. On a device, run it from a big core (e.g. taskset -c 7): the pools and the
// pipeline's threads bind themselves to the big cores.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "refocus/kaz_refocus.h"
#include "refocus/kaz_refocus_effects.h"

namespace {

// A portrait: a smooth subject in the middle third, a textured background; planes packed.
struct Photo {
  int32_t w, h;
  std::vector<uint8_t> luma, vu;
  KAZ_IMAGE img{};
  Photo(int32_t width, int32_t height) : w(width), h(height), luma(size_t(w) * h), vu(size_t(w) * h / 2) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        luma[size_t(y) * w + x] = Subject(x, y) ? uint8_t(120 + (y >> 5)) : uint8_t((x * 7 + y * 3) ^ (x >> 3));
    for (int32_t y = 0; y < h / 2; ++y)
      for (int32_t x = 0; x < w; ++x) vu[size_t(y) * w + x] = uint8_t(Subject(x, 2 * y) ? 140 : 100 + (x & 31));
    img.format = KAZ_FMT_NV21;
    img.width = w;
    img.height = h;
    img.data[0] = luma.data();
    img.data[1] = vu.data();
    img.stride[0] = w;
    img.stride[1] = w;
  }
  bool Subject(int32_t x, int32_t y) const {
    return x >= w / 3 && x < 2 * w / 3 && y >= h / 5 && y < h;
  }
  KAZ_RECT Face() const { return KAZ_RECT{w * 2 / 5, h / 4, w * 3 / 5, h / 2}; }
  size_t Bytes() const { return luma.size() + vu.size(); }
};

// One grey plane of w x h: 0 (subject) inside the photo's subject, 255 elsewhere, 128 along the
// subject's outline (undecided).
struct Mask {
  std::vector<uint8_t> bytes;
  KAZ_IMAGE img{};
  Mask(int32_t w, int32_t h) : bytes(size_t(w) * h) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const bool in = x >= w / 3 && x < 2 * w / 3 && y >= h / 5;
        const bool edge = in && (x < w / 3 + 2 || x >= 2 * w / 3 - 2 || y < h / 5 + 2);
        bytes[size_t(y) * w + x] = edge ? 128 : in ? 0 : 255;
      }
    img.format = KAZ_FMT_GRAY;
    img.width = w;
    img.height = h;
    img.data[0] = bytes.data();
    img.stride[0] = w;
  }
};

void SetRate(benchmark::State& state, const Photo& p) {
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(p.w) * p.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_SmallBlur_ours(benchmark::State& state) {
  Photo in(int32_t(state.range(0)), int32_t(state.range(1))), out(in.w, in.h);
  Mask depth(256, 256);
  const int32_t roll = 0;
  const KAZ_RECT face = in.Face();
  for (auto _ : state) {
    const int32_t st = KAZ_BackCamera_ImageRefocus(&out.img, &in.img, &depth.img, 100, 1, 0, 1,
                                                   &roll, &face, false, nullptr, true);
    if (st != 0) state.SkipWithError("blur failed");
    benchmark::ClobberMemory();
  }
  SetRate(state, in);
}

void BM_ProcessDepth_ours(benchmark::State& state) {
  Photo in(int32_t(state.range(0)), int32_t(state.range(1)));
  Mask mask(512, 512), out(in.w, in.h);
  const int32_t roll = 0;
  const KAZ_RECT face = in.Face();
  for (auto _ : state) {
    const int32_t st = KAZ_BackCamera_ProcessDepth(&out.img, &in.img, &mask.img, 0, 1, &roll, &face);
    if (st != 0) state.SkipWithError("refinement failed");
    benchmark::ClobberMemory();
  }
  SetRate(state, in);
}

void BM_Feather_ours(benchmark::State& state) {
  Photo in(int32_t(state.range(0)), int32_t(state.range(1))), out(in.w, in.h);
  Mask mask(512, 512);
  for (auto _ : state) {
    const int32_t st = KAZ_BackCamera_GetFeatherEffect(&out.img, &in.img, &mask.img, 20, 0, 40, 0,
                                                       nullptr, nullptr);
    if (st != 0) state.SkipWithError("feather failed");
    benchmark::ClobberMemory();
  }
  SetRate(state, in);
}

// A raw 512 x 512 segmentation mask: the single colour refines it against the photo first.
void BM_SingleColor_ours(benchmark::State& state) {
  Photo in(int32_t(state.range(0)), int32_t(state.range(1))), out(in.w, in.h);
  Mask mask(512, 512);
  const int32_t roll = 0;
  const KAZ_RECT face = in.Face();
  for (auto _ : state) {
    const int32_t st =
        KAZ_BackCamera_SingleColorBackground(&out.img, &in.img, &mask.img, 0, 1, &roll, &face);
    if (st != 0) state.SkipWithError("single colour failed");
    benchmark::ClobberMemory();
  }
  SetRate(state, in);
}

// The photo's bytes (luma and chroma planes) copied once.
void BM_memcpy_photo(benchmark::State& state) {
  Photo in(int32_t(state.range(0)), int32_t(state.range(1))), out(in.w, in.h);
  for (auto _ : state) {
    memcpy(out.luma.data(), in.luma.data(), in.luma.size());
    memcpy(out.vu.data(), in.vu.data(), in.vu.size());
    benchmark::ClobberMemory();
  }
  SetRate(state, in);
}

void Common(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

void SmallShapes(benchmark::internal::Benchmark* b) {
  Common(b->Args({1008, 756})->Args({640, 480}));
}

void LargeShape(benchmark::internal::Benchmark* b) { Common(b->Args({4000, 3000})); }

void AllShapes(benchmark::internal::Benchmark* b) {
  Common(b->Args({1008, 756})->Args({640, 480})->Args({4000, 3000}));
}

}  // namespace

BENCHMARK(BM_SmallBlur_ours)->Apply(SmallShapes);
BENCHMARK(BM_ProcessDepth_ours)->Apply(LargeShape);
BENCHMARK(BM_Feather_ours)->Apply(LargeShape);
BENCHMARK(BM_SingleColor_ours)->Apply(LargeShape);
BENCHMARK(BM_memcpy_photo)->Apply(AllShapes);

BENCHMARK_MAIN();
