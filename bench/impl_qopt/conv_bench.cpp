// conv_bench.cpp: every 8-bit convolution kernel on a layer shape of the embedded networks (or,
// for the kernels they never reach, a shape of the same size), beside the generic kernel of its
// kind and the plain scalar loop of its reference, in the same run, on one thread as the
// networks run. Each output is checked against the reference once before timing.
// On a device, pin to one big or little core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>
#include <math.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "impl_qopt/qopt_conv_internal.h"
#include "znrt/libznrt.h"

namespace {

// One row of the table: the kernel's id, the input's height, width and channels, the output
// channels, then kernel size and strides (height before width) and the padding as top, left,
// bottom, right. The rows are positional initialisers, so reordering these fields silently changes
// their meaning.
struct Shape {
  qopt_conv_id id;
  const char* layer;
  int H, W, C, OC, KH, KW, sh, sw, pt, pl, pb, pr;
  bool depthwise;
};

// Pastes the id prefix onto a kernel's name, so a row reads as the kernel it times.
#define ID(name) QOPT_CONV_ID_##name
// Kernel names give width before height while the fields give height first: the 1x5_s1x2 row
// therefore has KH 5, KW 1, sh 2, sw 1.
const Shape kShapes[] = {
    {ID(qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3), "landmark_conv1", 200, 200, 3, 3, 3, 3, 1, 1, 1,
     1, 1, 1, false},
    {ID(qopt_ops_directconv_nhwc_3x3_s2x2_ch3), "normface_conv1", 64, 64, 3, 16, 3, 3, 2, 2, 1, 1,
     1, 1, false},
    {ID(qopt_ops_directconv_nhwc_5x5_s2x2_ch3), "5x5_s2_on_64x64x3", 64, 64, 3, 16, 5, 5, 2, 2, 2,
     2, 2, 2, false},
    {ID(qopt_ops_directconv_nhwc_1x5_s1x2_ch3), "5x1_on_64x64x3", 64, 64, 3, 16, 5, 1, 2, 1, 2, 0,
     2, 0, false},
    {ID(qopt_ops_directconv_nhwc_1x3_s1x2_ch3), "3x1_on_64x64x3", 64, 64, 3, 16, 3, 1, 2, 1, 1, 0,
     1, 0, false},
    {ID(qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8), "normface_dw_s1", 32, 32, 96, 96, 3, 3, 1, 1, 1,
     1, 1, 1, true},
    {ID(qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8), "normface_dw_s2", 32, 32, 96, 96, 3, 3, 2, 2, 1,
     1, 1, 1, true},
    {ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0), "normface_expand", 32, 32, 16, 96, 1, 1, 1,
     1, 0, 0, 0, 0, false},
    {ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1), "normface_expand", 32, 32, 16, 96, 1, 1, 1,
     1, 0, 0, 0, 0, false},
    {ID(qopt_ops_conv_nhwc_1x1_s1x1_packed_n4), "landmark_1x1_to_12", 25, 25, 32, 12, 1, 1, 1, 1, 0,
     0, 0, 0, false},
    {ID(qopt_ops_conv_nhwc_1x1_s1x1_common), "normface_last_1x1", 16, 16, 96, 6, 1, 1, 1, 1, 0, 0,
     0, 0, false},
    {ID(qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3), "1x1_s2_on_64x64x3", 64, 64, 3, 16, 1, 1, 2,
     2, 0, 0, 0, 0, false},
    {ID(qopt_ops_conv_nhwc_packed_n8_c4), "landmark_3x3_to_8", 50, 50, 32, 8, 3, 3, 1, 1, 1, 1, 1,
     1, false},
    {ID(qopt_ops_conv_nhwc_Xx1_packed_n8_c4), "1x3_on_50x50x32", 50, 50, 32, 16, 1, 3, 1, 1, 0, 1,
     0, 1, false},
    {ID(qopt_ops_conv_nhwc_packed_n8_c4_h1_w1), "normface_4x4", 4, 4, 192, 256, 4, 4, 1, 1, 0, 0, 0,
     0, false},
    {ID(qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4), "3x3_on_48x48x32", 48, 48, 32, 16, 3, 3, 1, 1,
     1, 1, 1, 1, false},
    {ID(qopt_ops_conv_nhwc_packed_c4), "landmark_3x3_to_18", 50, 50, 32, 18, 3, 3, 1, 1, 1, 1, 1, 1,
     false},
    {ID(qopt_ops_conv_nhwc_packed_n4_c4_w4), "3x3_on_48x48x32_to_12", 48, 48, 32, 12, 3, 3, 1, 1, 1,
     1, 1, 1, false},
};
#undef ID

// The integer division drops a last partial step: 64 rows padded by 1 and 1, kernel 3, stride 2
// give 63 / 2 + 1 = 32.
int OutDim(int in, int a, int b, int k, int s) { return (in + a + b - k) / s + 1; }

// One layer on a one-thread net with the 8-bit backend, filled once from a fixed seed.
class Bench {
 public:
  // The net has to exist before the tensors, which are built on it. The fixed seed gives every
  // kernel timed on a shape the same input, weights and bias.
  explicit Bench(const Shape& s) {
    create_net(net());
    impl_init(
        net(), [](znrt_net*) { return 0; }, [](znrt_net*, int32_t) { return 0; }, [] {}, "QOPT", 1,
        nullptr, 0);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    // Input values summed into one output value: 3 * 3 * 32 = 288 for a 3x3 layer on 32 channels,
    // but 9 for a depthwise one, where an output sees a single channel.
    const int K = s.KH * s.KW * (s.depthwise ? 1 : s.C);
    in_.reset(new _vtensor_(net(), 1, s.C, s.H, s.W));
    w_.reset(new _vtensor_(net(), s.OC, s.depthwise ? 1 : s.C, s.KH, s.KW));
    b_.reset(new _vtensor_(net(), 1, s.OC, 1, 1));
    out_.reset(new _vtensor_(net(), 1, s.OC, OutDim(s.H, s.pt, s.pb, s.KH, s.sh),
                             OutDim(s.W, s.pl, s.pr, s.KW, s.sw)));
    for (_vtensor_* t : {in_.get(), w_.get()}) {
      uint8_t* d = u8(t, t == w_.get() ? 1 : 2, 1);
      for (uint32_t i = 0; i < element_count(t); ++i) d[i] = static_cast<uint8_t>(byte(rng));
    }
    set_quant(in_.get(), 120, 0.0f, 0.0f, 0.05f);
    set_quant(w_.get(), 128, 0.0f, 0.0f, 0.02f);
    int32_t* bias = i32(b_.get(), 1, 1);
    // Spans -5000 to 5200, so both signs occur.
    for (int i = 0; i < s.OC; ++i) bias[i] = byte(rng) * 40 - 5000;
    // A sum of K random products spreads roughly with sqrt(K), so the output scale grows alike:
    // about 0.41 for K = 9 and 2.32 for K = 288. With one fixed scale, large layers would clamp at
    // 0 and 255 and hide differences from the comparison.
    set_out_quant(out_.get(), 100, 0.0f, 0.0f,
                  static_cast<float>(0.05 * 0.02 * 5476.0 * sqrt(static_cast<double>(K)) / 40.0));
    p_ = {s.OC,      s.KH, s.KW, s.pt, s.pl, s.pb, s.pr, s.sh, s.sw, 1, 1, s.depthwise ? s.C : 1,
          {0, 0, 0}, -1.0f};
    // Border positions count in full, padding included: 50 * 50 * 8 outputs at K = 288 make 5.76
    // million.
    macs_ = static_cast<double>(element_count(out_.get())) * K;
  }
  ~Bench() {
    // Members would otherwise be destroyed after this body, when the net they were built on is
    // already gone.
    in_.reset(), w_.reset(), b_.reset(), out_.reset();
    impl_uninit(net());
    destroy_net(net());
  }
  // Each call overwrites the same output tensor.
  int32_t Run(qopt_conv_fn fn) {
    return fn("bench", net(), in_.get(), out_.get(), w_.get(), b_.get(), &p_);
  }
  // Returns a copy, so one kernel's result survives the next Run.
  std::vector<uint8_t> Bytes() {
    const uint8_t* y = u8(out_.get(), 2, 0);
    return std::vector<uint8_t>(y, y + element_count(out_.get()));
  }
  double macs() const { return macs_; }

 private:
  znrt_net* net() { return reinterpret_cast<znrt_net*>(&storage_); }
  std::aligned_storage<sizeof(znrt_net), alignof(znrt_net)>::type storage_;
  std::unique_ptr<_vtensor_> in_, w_, b_, out_;
  conv_param p_;
  double macs_ = 0;
};

// Runs the reference first and keeps its bytes, then tries the kernel once, all outside the timed
// loop. A refusal or mismatch skips the benchmark with an error.
void Time(benchmark::State& state, const Shape& s, qopt_conv_fn fn) {
  Bench bench(s);
  const qopt_conv_entry& e = qopt_conv_entry_of(s.id);
  if (bench.Run(e.ref) != 0) return state.SkipWithError("the reference refused the layer");
  const std::vector<uint8_t> want = bench.Bytes();
  if (bench.Run(fn) != 0) return state.SkipWithError("the kernel refused the layer");
  // Only the table's own kernel must match byte for byte; the generic one just has to accept the
  // layer.
  if (fn == e.fn && bench.Bytes() != want)
    return state.SkipWithError("the kernel differs from its reference");
  for (auto _ : state) benchmark::DoNotOptimize(bench.Run(fn));
  state.counters["MAC/s"] =
      benchmark::Counter(bench.macs(), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Shape& s : kShapes) {
    const qopt_conv_entry& e = qopt_conv_entry_of(s.id);
    const qopt_conv_fn generic =
        s.depthwise ? qopt_ops_depthwiseconv_nhwc_generic : qopt_ops_conv_nhwc_generic;
    const std::string base = std::string("BM_") + e.name + "/" + s.layer;
    // The lambda outlives this loop: it may hold s by reference because kShapes is static, but
    // must copy the function pointer out of impl.
    for (auto impl : {std::make_pair("ours", e.fn), std::make_pair("generic", generic),
                      std::make_pair("ref", e.ref)})
      benchmark::RegisterBenchmark(
          (base + "/" + impl.first).c_str(),
          [&s, fn = impl.second](benchmark::State& st) { Time(st, s, fn); })
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
  }
  // Registration comes first, since the run below covers only what is registered by then.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
