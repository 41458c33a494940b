// conv_nhwc_bench.cpp: copt_ops_conv_nhwc_3x3_s1x1_packed_V8 and the 1x1 kernels on the landmark
// network's layer shapes, each beside the generic kernel, the scalar reference (ref::) and a
// plain loop of the same layer, in GFLOPS (2 per multiply-add) on one thread unless the name
// says otherwise. Every output is checked against the plain loop once before timing.
// On a device, pin to one big or little core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/impl_copt/copt_bench_util.h"
#include "impl_copt/copt_kernels.h"
#include "impl_copt/ref/copt_conv_nhwc_ref.h"
#include "znrt/libznrt.h"
#include "znrt/znrt_ops.h"

namespace {

using Kernel = int32_t (*)(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_*, _vtensor_*,
                           const conv_param*);

struct Shape {
  const char* layer;  // the landmark layer it comes from
  int ci, ih, iw, co, k, pad;
  int oh() const { return ih + 2 * pad - k + 1; }
  int ow() const { return iw + 2 * pad - k + 1; }
  double flops() const { return 2.0 * oh() * ow() * co * ci * k * k; }
};

// 3x3 stride-1 layers. The landmark network's float 3x3 layers (38 and 43 outputs, width 5)
// cannot take the 8-channel kernel, so its 8-bit-part layers are used with the output count
// rounded up to a multiple of 8 and the width cut to a multiple of 4 where needed.
const Shape k3x3[] = {
    {"conv2_2_3x3 (49 -> 48 wide)", 48, 48, 48, 8, 3, 1},
    {"conv3_2_3x3 (15 -> 16 outputs)", 96, 24, 24, 16, 3, 1},
    {"conv5_2_3x3 (38 -> 40 outputs, 5 -> 8 wide)", 256, 5, 8, 40, 3, 1},
};
// 1x1 layers: the float part's own (V2 is what they run on) and 8-bit-part ones that the
// 8-channel kernels take.
const Shape k1x1[] = {
    {"conv5_1x1", 128, 5, 5, 256, 1, 0},
    {"conv5_4_1x1", 43, 5, 5, 256, 1, 0},
    {"loc3", 504, 1, 1, 102, 1, 0},
    {"conv3_1_1x1", 96, 24, 24, 96, 1, 0},
    {"conv4_3_1x1 (9x9 -> 8x8)", 128, 8, 8, 128, 1, 0},
};

using coptbench::Net;
using coptbench::Random;

// One layer's tensors (NHWC; weights [o][ky][kx][k]) and host copies for the plain loop.
struct Layer {
  Shape s;
  Net n;
  conv_param p;
  std::vector<float> x, w, b;
  std::unique_ptr<_vtensor_> in, out, wt, bt;
  Layer(const Shape& shape, int threads) : s(shape), n(threads) {
    p = {s.co, s.k, s.k, s.pad, s.pad, s.pad, s.pad, 1, 1, 1, 1, 1, {0, 0, 0}, -1.0f};
    x = Random(static_cast<size_t>(s.ci) * s.ih * s.iw, 1);
    w = Random(static_cast<size_t>(s.co) * s.ci * s.k * s.k, 2);
    b = Random(static_cast<size_t>(s.co), 3);
    in.reset(new _vtensor_(n.net, 1, s.ci, s.ih, s.iw));
    out.reset(new _vtensor_(n.net, 1, s.co, s.oh(), s.ow()));
    wt.reset(new _vtensor_(n.net, s.co, s.ci, s.k, s.k));
    bt.reset(new _vtensor_(n.net, 1, s.co, 1, 1));
    std::copy(x.begin(), x.end(), f32(in.get(), 2, 1));
    std::copy(w.begin(), w.end(), f32(wt.get(), 2, 1));
    std::copy(b.begin(), b.end(), f32(bt.get(), 1, 1));
  }
  int32_t Run(Kernel k) { return k("bench", n.net, in.get(), out.get(), wt.get(), bt.get(), &p); }
  const float* Output() { return f32(out.get(), 2, 0); }
};

// The layer as a plain loop over the unpadded input.
void PlainConv(const Shape& s, const float* x, const float* w, const float* b, float* y) {
  const int oh = s.oh(), ow = s.ow();
  for (int oy = 0; oy < oh; ++oy)
    for (int ox = 0; ox < ow; ++ox)
      for (int o = 0; o < s.co; ++o) {
        float acc = b[o];
        for (int ky = 0; ky < s.k; ++ky) {
          const int iy = oy - s.pad + ky;
          if (iy < 0 || iy >= s.ih) continue;
          for (int kx = 0; kx < s.k; ++kx) {
            const int ix = ox - s.pad + kx;
            if (ix < 0 || ix >= s.iw) continue;
            const float* px = x + (static_cast<size_t>(iy) * s.iw + ix) * s.ci;
            const float* pw = w + ((static_cast<size_t>(o) * s.k + ky) * s.k + kx) * s.ci;
            for (int c = 0; c < s.ci; ++c) acc += px[c] * pw[c];
          }
        }
        y[(static_cast<size_t>(oy) * ow + ox) * s.co + o] = acc;
      }
}

void SetRate(benchmark::State& state, const Shape& s) {
  state.counters["GFLOPS"] =
      benchmark::Counter(s.flops() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_kernel(benchmark::State& state, Kernel k, Shape s, int threads) {
  Layer layer(s, threads);
  if (layer.Run(k) != 0) {
    state.SkipWithError("kernel refused the layer");
    return;
  }
  std::vector<float> want(static_cast<size_t>(s.oh()) * s.ow() * s.co);
  PlainConv(s, layer.x.data(), layer.w.data(), layer.b.data(), want.data());
  const float* got = layer.Output();
  for (size_t i = 0; i < want.size(); ++i)
    if (!(fabs(got[i] - want[i]) <= 1e-3f * (1.0f + fabsf(want[i])))) {
      state.SkipWithError("output differs from the plain loop");
      return;
    }
  for (auto _ : state) {
    layer.Run(k);
    benchmark::DoNotOptimize(layer.out->data_f32);
  }
  SetRate(state, s);
}

void BM_plain(benchmark::State& state, Shape s) {
  std::vector<float> x = Random(static_cast<size_t>(s.ci) * s.ih * s.iw, 1);
  std::vector<float> w = Random(static_cast<size_t>(s.co) * s.ci * s.k * s.k, 2);
  std::vector<float> b = Random(static_cast<size_t>(s.co), 3);
  std::vector<float> y(static_cast<size_t>(s.oh()) * s.ow() * s.co);
  for (auto _ : state) {
    PlainConv(s, x.data(), w.data(), b.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  SetRate(state, s);
}

void Register(const std::string& prefix, const char* impl, const Shape& s,
              void (*fn)(benchmark::State&, Kernel, Shape, int), Kernel k, int threads = 1) {
  std::string name = prefix + "_" + impl + "/" + s.layer;
  if (threads != 1) name += "/threads:" + std::to_string(threads);
  benchmark::RegisterBenchmark(name.c_str(), fn, k, s, threads)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
}

void RegisterPlain(const std::string& prefix, const Shape& s) {
  benchmark::RegisterBenchmark((prefix + "_plain/" + s.layer).c_str(), BM_plain, s)
      ->Unit(benchmark::kMicrosecond);
}

const int kRegistered = [] {
  for (const Shape& s : k3x3) {
    const std::string p = "BM_copt_ops_conv_nhwc_3x3_s1x1_packed_V8";
    Register(p, "ours", s, BM_kernel, copt_ops_conv_nhwc_3x3_s1x1_packed_V8);
    Register(p, "ours", s, BM_kernel, copt_ops_conv_nhwc_3x3_s1x1_packed_V8, 4);
    Register(p, "generic", s, BM_kernel, copt_ops_conv_nhwc_generic);
    Register(p, "ref", s, BM_kernel, ref::copt_ops_conv_nhwc_3x3_s1x1_packed_V8);
    RegisterPlain(p, s);
  }
  struct OneByOne {
    const char* name;
    Kernel kernel, reference;
  } ones[] = {
      {"V2", copt_ops_conv_nhwc_1x1_s1x1_V2, ref::copt_ops_conv_nhwc_1x1_s1x1_V2},
      {"packed_V8_0", copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0,
       ref::copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0},
      {"packed_V8_1", copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1,
       ref::copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1},
  };
  for (const Shape& s : k1x1) {
    const std::string p = "BM_copt_ops_conv_nhwc_1x1";
    // The kernel the dispatcher picks for the shape is marked by the dispatcher's own entry.
    Register(p, "dispatch", s, BM_kernel, copt_ops_conv_nhwc);
    const bool v8 = s.ci % 4 == 0 && s.co % 8 == 0 && (s.ih * s.iw) % 4 == 0;
    for (const OneByOne& o : ones) {
      if (o.kernel != copt_ops_conv_nhwc_1x1_s1x1_V2 && !v8) continue;
      Register(p, (std::string(o.name) + "_ours").c_str(), s, BM_kernel, o.kernel);
      Register(p, (std::string(o.name) + "_ref").c_str(), s, BM_kernel, o.reference);
    }
    Register(p, "generic", s, BM_kernel, copt_ops_conv_nhwc_generic);
    RegisterPlain(p, s);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
