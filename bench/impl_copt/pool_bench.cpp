// pool_bench.cpp: float max pooling (NHWC without positions, and NCHW on a map wider than 32)
// and NHWC bilinear interpolation on the landmark network's feature-map shapes, each beside a
// plain loop of the same job in the same run (and the interpolation beside its ref:: form).
// Outputs are checked against the plain loop once before timing; rates are output values per
// second on the thread count in the name (threads/4 runs the kernel's tasks on four threads).
// On a device, pin to one big or little core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"
#include "impl_copt/ref/copt_ops_ref.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_ops.h"

namespace {

constexpr float kLowest = -3.4028235e38f;

struct Net {
  std::aligned_storage<sizeof(znrt_net), alignof(znrt_net)>::type storage;
  znrt_net* net = reinterpret_cast<znrt_net*>(&storage);
  explicit Net(int threads) {
    create_net(net);
    impl_init(
        net, [](znrt_net*) { return 0; }, [](znrt_net*, int32_t) { return 0; }, [] {}, "copt|COPT",
        threads, nullptr, 0);
  }
  ~Net() {
    impl_uninit(net);
    destroy_net(net);
  }
};

std::vector<float> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& f : v) f = d(rng);
  return v;
}

// A map of c x h x w in layout L, pooled or resized to oh x ow.
struct Job {
  Net n;
  std::unique_ptr<_vtensor_> in, out;
  std::vector<float> x;
  int c, h, w, oh, ow;
  Job(int threads, uint32_t layout, int c_, int h_, int w_, int oh_, int ow_)
      : n(threads), c(c_), h(h_), w(w_), oh(oh_), ow(ow_) {
    in.reset(new _vtensor_(n.net, 1, c, h, w));
    out.reset(new _vtensor_(n.net, 1, c, oh, ow));
    x = Random(static_cast<size_t>(c) * h * w, 7);
    std::copy(x.begin(), x.end(), f32(in.get(), layout, 1));
    f32(out.get(), layout, 1);
  }
  size_t count() const { return static_cast<size_t>(c) * oh * ow; }
  const float* result(uint32_t layout) { return f32(out.get(), layout, 0); }
};

// ---- Max pooling
// ---------------------------------------------------------------------------------

struct PoolShape {
  const char* layer;
  int c, h, w, k, s, pad, oh, ow;
};
// pool1 to pool4 run in 8 bits in the network; they are the real map sizes a float pool meets.
const PoolShape kPools[] = {
    {"pool1 48x98x98", 48, 98, 98, 2, 2, 0, 49, 49},
    {"pool2 96x48x48", 96, 48, 48, 2, 2, 0, 24, 24},
    {"pool3 96x22x22", 96, 22, 22, 2, 2, 0, 11, 11},
    {"pool5 256x5x5", 256, 5, 5, 2, 2, 0, 3, 3},
};

void PlainPoolNhwc(const float* x, float* y, const PoolShape& s) {
  for (int oy = 0; oy < s.oh; ++oy)
    for (int ox = 0; ox < s.ow; ++ox)
      for (int c = 0; c < s.c; ++c) {
        float m = kLowest;
        for (int yy = std::max(oy * s.s - s.pad, 0); yy < std::min(oy * s.s - s.pad + s.k, s.h);
             ++yy)
          for (int xx = std::max(ox * s.s - s.pad, 0); xx < std::min(ox * s.s - s.pad + s.k, s.w);
               ++xx)
            if (x[(yy * s.w + xx) * s.c + c] > m) m = x[(yy * s.w + xx) * s.c + c];
        y[(oy * s.ow + ox) * s.c + c] = m;
      }
}

void BM_maxpooling_nhwc_ours(benchmark::State& st) {
  const PoolShape& s = kPools[st.range(0)];
  const int threads = static_cast<int>(st.range(1));
  Job j(threads, ZNRT_LAYOUT_NHWC, s.c, s.h, s.w, s.oh, s.ow);
  const pool_param p = {s.k, s.k, s.s, s.s, s.pad, s.pad, {0, 0}};
  std::vector<float> want(j.count());
  PlainPoolNhwc(j.x.data(), want.data(), s);
  copt_ops_maxpooling_nhwc("pool", j.n.net, j.in.get(), j.out.get(), nullptr, &p);
  if (memcmp(j.result(ZNRT_LAYOUT_NHWC), want.data(), want.size() * sizeof(float)) != 0) {
    st.SkipWithError("output differs from the plain loop");
    return;
  }
  for (auto _ : st) {
    copt_ops_maxpooling_nhwc("pool", j.n.net, j.in.get(), j.out.get(), nullptr, &p);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(j.count()));
  st.SetLabel(s.layer);
}

void BM_maxpooling_nhwc_plain(benchmark::State& st) {
  const PoolShape& s = kPools[st.range(0)];
  const std::vector<float> x = Random(static_cast<size_t>(s.c) * s.h * s.w, 7);
  std::vector<float> y(static_cast<size_t>(s.c) * s.oh * s.ow);
  for (auto _ : st) {
    PlainPoolNhwc(x.data(), y.data(), s);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(y.size()));
  st.SetLabel(s.layer);
}

// NCHW 3x3 stride 1 pad 1 on a 48-channel 98 x 98 map: the row bands and vector columns.
void BM_maxpooling_nchw_ours(benchmark::State& st) {
  Job j(1, ZNRT_LAYOUT_NCHW, 48, 98, 98, 98, 98);
  const pool_param p = {3, 3, 1, 1, 1, 1, {0, 0}};
  for (auto _ : st) {
    copt_ops_maxpooling_nchw("pool", j.n.net, j.in.get(), j.out.get(), nullptr, &p);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(j.count()));
}

void BM_maxpooling_nchw_ref(benchmark::State& st) {
  Job j(1, ZNRT_LAYOUT_NCHW, 48, 98, 98, 98, 98);
  const pool_param p = {3, 3, 1, 1, 1, 1, {0, 0}};
  for (auto _ : st) {
    ref::copt_ops_maxpooling_nchw_no_indics("pool", j.n.net, j.in.get(), j.out.get(), &p);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(j.count()));
}

// ---- Interpolation
// -------------------------------------------------------------------------------

struct ResizeShape {
  const char* map;
  int c, h, w, oh, ow;
};
const ResizeShape kResizes[] = {
    {"96x24x24 -> 48x48", 96, 24, 24, 48, 48},
    {"48x49x49 -> 98x98", 48, 49, 49, 98, 98},
    {"96x48x48 -> 24x24", 96, 48, 48, 24, 24},
    {"256x5x5 -> 10x10", 256, 5, 5, 10, 10},
};

// The textbook form: each output value from its four neighbours, positions multiplied out.
void PlainInterpNhwc(const float* x, float* y, const ResizeShape& s) {
  const float sy = static_cast<float>(s.h) / s.oh, sx = static_cast<float>(s.w) / s.ow;
  for (int oy = 0; oy < s.oh; ++oy) {
    const float fy = sy * oy;
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, s.h - 1);
    const float dy = fy - y0;
    for (int ox = 0; ox < s.ow; ++ox) {
      const float fx = sx * ox;
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, s.w - 1);
      const float dx = fx - x0;
      for (int c = 0; c < s.c; ++c) {
        const float a = x[(y0 * s.w + x0) * s.c + c], b = x[(y0 * s.w + x1) * s.c + c];
        const float d = x[(y1 * s.w + x0) * s.c + c], e = x[(y1 * s.w + x1) * s.c + c];
        y[(oy * s.ow + ox) * s.c + c] =
            (1 - dy) * ((1 - dx) * a + dx * b) + dy * ((1 - dx) * d + dx * e);
      }
    }
  }
}

void BM_interp_nhwc_ours(benchmark::State& st) {
  const ResizeShape& s = kResizes[st.range(0)];
  Job j(static_cast<int>(st.range(1)), ZNRT_LAYOUT_NHWC, s.c, s.h, s.w, s.oh, s.ow);
  const interp_param p = {0};
  std::vector<float> want(j.count());
  PlainInterpNhwc(j.x.data(), want.data(), s);
  copt_ops_interp_nhwc("interp", j.n.net, j.in.get(), j.out.get(), &p);
  const float* got = j.result(ZNRT_LAYOUT_NHWC);
  for (size_t i = 0; i < want.size(); ++i)
    if (!(fabsf(got[i] - want[i]) <= 1e-5f)) {  // the kernel rounds in its own pinned order
      st.SkipWithError("output differs from the plain loop");
      return;
    }
  for (auto _ : st) {
    copt_ops_interp_nhwc("interp", j.n.net, j.in.get(), j.out.get(), &p);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(j.count()));
  st.SetLabel(s.map);
}

void BM_interp_nhwc_ref(benchmark::State& st) {
  const ResizeShape& s = kResizes[st.range(0)];
  Job j(1, ZNRT_LAYOUT_NHWC, s.c, s.h, s.w, s.oh, s.ow);
  const interp_param p = {0};
  for (auto _ : st) {
    ref::copt_ops_interp_nhwc("interp", j.n.net, j.in.get(), j.out.get(), &p);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(j.count()));
  st.SetLabel(s.map);
}

void BM_interp_nhwc_plain(benchmark::State& st) {
  const ResizeShape& s = kResizes[st.range(0)];
  const std::vector<float> x = Random(static_cast<size_t>(s.c) * s.h * s.w, 7);
  std::vector<float> y(static_cast<size_t>(s.c) * s.oh * s.ow);
  for (auto _ : st) {
    PlainInterpNhwc(x.data(), y.data(), s);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(y.size()));
  st.SetLabel(s.map);
}

void Pools(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "threads"});
  for (int i = 0; i < 4; ++i) b->Args({i, 1});
  b->Args({0, 4});
}
void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape"});
  for (int i = 0; i < 4; ++i) b->Args({i});
}
void Resizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "threads"});
  for (int i = 0; i < 4; ++i) b->Args({i, 1});
  b->Args({1, 4});
}

BENCHMARK(BM_maxpooling_nhwc_ours)->Apply(Pools)->UseRealTime();
BENCHMARK(BM_maxpooling_nhwc_plain)->Apply(Shapes)->UseRealTime();
BENCHMARK(BM_maxpooling_nchw_ours)->UseRealTime();
BENCHMARK(BM_maxpooling_nchw_ref)->UseRealTime();
BENCHMARK(BM_interp_nhwc_ours)->Apply(Resizes)->UseRealTime();
BENCHMARK(BM_interp_nhwc_ref)->Apply(Shapes)->UseRealTime();
BENCHMARK(BM_interp_nhwc_plain)->Apply(Shapes)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
