// net_twin.h: an independent double-precision twin of the embedded networks for the tests. Spy
// kernels on the 8-bit (30) and float (28) backends record what every layer of one run read and
// wrote; the twin recomputes each layer in double precision from the recorded inputs with the
// dequantised weights (laid out as the weight blocks document them) and bounds the difference:
//   8-bit outputs: half an output step for the final rounding, plus 1/64 step for the kernels'
//     fixed-point multipliers (they keep at least 20 fractional bits, 2^-12 step over 255 terms),
//     the twin clamped to what 8 bits of that quantisation can hold;
//   max pooling: exact (the output keeps the input's quantisation);
//   float outputs: 2^-17 of the sum of the magnitudes of the terms (float32 accumulation over at
//     most 4608 terms), plus 1e-7.
// A convolution whose kernel applied the following in-place ReLU (the engine's fusion) is compared
// with the ReLU applied. It also checks the wiring: every layer reads exactly what its producer
// wrote.
#ifndef KAZ_TESTS_FACEOUTLINE_NET_TWIN_H
#define KAZ_TESTS_FACEOUTLINE_NET_TWIN_H

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "faceoutline/net_driver.h"
#include "znrt/libznrt_common.h"

namespace nettwin {

// A tensor's values in NHWC order, dequantised.
struct Snap {
  int32_t n = 0, c = 0, h = 0, w = 0;
  bool u8 = false;
  bool fused = false;  // the producer applied the following in-place ReLU itself
  double scale = 0.0;
  int32_t zero_point = 0;
  std::vector<double> v;
  double at(int32_t y, int32_t x, int32_t ch) const { return v[(size_t(y) * w + x) * c + ch]; }
};

inline Snap SnapTensor(const _vtensor_* t, bool pending) {
  Snap s;
  s.n = t->n, s.c = t->c, s.h = t->h, s.w = t->w;
  const size_t count = size_t(t->n) * t->c * t->h * t->w;
  s.v.assign(count, 0.0);
  s.u8 = t->dtype == ZNRT_DTYPE_U8;
  s.fused = t->fused != 0;
  s.scale = pending ? t->out_scale : t->scale;
  s.zero_point = pending ? t->out_zero_point : t->zero_point;
  const bool nchw = t->layout == ZNRT_LAYOUT_NCHW;
  for (int32_t y = 0; y < t->h; ++y)
    for (int32_t x = 0; x < t->w; ++x)
      for (int32_t ch = 0; ch < t->c; ++ch) {
        const size_t at = nchw ? (size_t(ch) * t->h + y) * t->w + x : (size_t(y) * t->w + x) * t->c + ch;
        const size_t to = (size_t(y) * t->w + x) * t->c + ch;
        if (s.u8)
          s.v[to] = (double(t->data_u8[at]) - s.zero_point) * s.scale;
        else if (t->dtype == ZNRT_DTYPE_F32)
          s.v[to] = t->data_f32[at];
        else
          ADD_FAILURE() << "unexpected element type of " << t->name;
      }
  return s;
}

struct Call {
  std::vector<Snap> in;
  Snap out;
  int32_t backend = 0;
};

// Records of the last non-prepare run, by layer name.
inline std::map<std::string, Call>& Calls() {
  static std::map<std::string, Call> calls;
  return calls;
}

template <int Kind>
typename znrt_op_kernel<Kind>::fn& Real(int backend) {
  static typename znrt_op_kernel<Kind>::fn real[2] = {};
  return real[backend == 30 ? 1 : 0];
}

template <int B>
int32_t SpyData(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* mean,
                float scale) {
  if (net->prepare_mode) return Real<ZNRT_OP_DATA>(B)(name, net, in, out, mean, scale);
  Call& c = Calls()[name];
  c = Call{{SnapTensor(in, false)}, {}, B};
  const int32_t st = Real<ZNRT_OP_DATA>(B)(name, net, in, out, mean, scale);
  if (st == 0) c.out = SnapTensor(out, true);
  return st;
}

template <int B>
int32_t SpyConv(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w,
                _vtensor_* b, const conv_param* p) {
  if (net->prepare_mode) return Real<ZNRT_OP_CONV>(B)(name, net, in, out, w, b, p);
  Call& c = Calls()[name];
  c = Call{{SnapTensor(in, false)}, {}, B};
  const int32_t st = Real<ZNRT_OP_CONV>(B)(name, net, in, out, w, b, p);
  if (st == 0) c.out = SnapTensor(out, true);
  return st;
}

template <int B>
int32_t SpyPrelu(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* s) {
  if (net->prepare_mode) return Real<ZNRT_OP_PRELU>(B)(name, net, in, out, s);
  Call& c = Calls()[name];
  c = Call{{SnapTensor(in, false)}, {}, B};
  const int32_t st = Real<ZNRT_OP_PRELU>(B)(name, net, in, out, s);
  if (st == 0) c.out = SnapTensor(out, true);
  return st;
}

template <int B>
int32_t SpyRelu(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  if (net->prepare_mode) return Real<ZNRT_OP_RELU>(B)(name, net, in, out);
  Call& c = Calls()[name];
  c = Call{{SnapTensor(in, false)}, {}, B};
  const int32_t st = Real<ZNRT_OP_RELU>(B)(name, net, in, out);
  if (st == 0) c.out = SnapTensor(out, true);
  return st;
}

template <int B>
int32_t SpyEsum(const char* name, znrt_net* net, tensor_list* ins, _vtensor_* out) {
  if (net->prepare_mode) return Real<ZNRT_OP_ESUM>(B)(name, net, ins, out);
  Call& c = Calls()[name];
  c = Call{{}, {}, B};
  for (_vtensor_* t : *ins) c.in.push_back(SnapTensor(t, false));
  const int32_t st = Real<ZNRT_OP_ESUM>(B)(name, net, ins, out);
  if (st == 0) c.out = SnapTensor(out, true);
  return st;
}

template <int B>
int32_t SpyPool(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* idx,
                const pool_param* p) {
  if (net->prepare_mode) return Real<ZNRT_OP_MAXPOOLING>(B)(name, net, in, out, idx, p);
  Call& c = Calls()[name];
  c = Call{{SnapTensor(in, false)}, {}, B};
  const int32_t st = Real<ZNRT_OP_MAXPOOLING>(B)(name, net, in, out, idx, p);
  if (st == 0) c.out = SnapTensor(out, true);
  return st;
}

template <int Kind>
void Swap(znrt_net* net, int backend, typename znrt_op_kernel<Kind>::fn spy) {
  auto& table = net->kernel_tables[Kind];
  if (table.count(backend) == 0) return;
  Real<Kind>(backend) = reinterpret_cast<typename znrt_op_kernel<Kind>::fn>(table.at(backend));
  register_kernel<Kind>(net, backend, spy);
}

template <int B>
void SpyOn(znrt_net* net) {
  Swap<ZNRT_OP_DATA>(net, B, &SpyData<B>);
  Swap<ZNRT_OP_CONV>(net, B, &SpyConv<B>);
  Swap<ZNRT_OP_PRELU>(net, B, &SpyPrelu<B>);
  Swap<ZNRT_OP_RELU>(net, B, &SpyRelu<B>);
  Swap<ZNRT_OP_ESUM>(net, B, &SpyEsum<B>);
  Swap<ZNRT_OP_MAXPOOLING>(net, B, &SpyPool<B>);
}

// Puts spies on both backends of a started network and forgets earlier records.
inline void Spy(znrt_net* net) {
  Calls().clear();
  SpyOn<28>(net);
  SpyOn<30>(net);
}

// The real values of a blob.
inline std::vector<double> Dequantised(const NetWeights& weights, const NetBlob& b, size_t index) {
  std::vector<double> v(b.count());
  const uint8_t* p = weights.data() + b.offset;
  const NetQuant& q = weights.quant[index];
  for (size_t k = 0; k < v.size(); ++k) {
    if (b.type == kBlobU8) {
      v[k] = (double(p[k]) - q.zero_point) * q.scale;
    } else if (b.type == kBlobI32) {
      int32_t i;
      memcpy(&i, p + 4 * k, 4);
      v[k] = double(i) * q.scale;
    } else {
      float f;
      memcpy(&f, p + 4 * k, 4);
      v[k] = f;
    }
  }
  return v;
}

// The twin of one layer: expected outputs (NHWC) and the magnitude of their terms.
struct Expected {
  Snap shape;
  std::vector<double> v, mag;
};

// Weight bytes in the order the network documents: NHWC (kernel rows, kernel columns, input
// channels per output channel) or NCHW (input channels, kernel rows, kernel columns).
enum WeightOrder { kWeightsNhwc, kWeightsNchw };

inline Expected TwinLayer(const NetPlan& plan, const NetWeights& weights, WeightOrder order,
                          const NetStep& s, const std::vector<Snap>& in, int32_t sample) {
  const NetLayer& l = *s.layer;
  const Snap& x = in[0];
  Expected e;
  e.shape.n = 1;
  e.shape.c = l.kind == kNetConv ? l.c : x.c;
  auto side = [&](int32_t v) {
    if (l.kind == kNetConv) return (v + 2 * l.pad - l.kernel) / l.stride + 1;
    if (l.kind == kNetMaxPool) return (v - 2 + 1) / 2 + 1;  // ceil((v - 2) / 2) + 1
    return v;
  };
  e.shape.h = side(x.h);
  e.shape.w = side(x.w);
  const size_t count = size_t(e.shape.h) * e.shape.w * e.shape.c;
  e.v.assign(count, NAN);
  e.mag.assign(count, 0.0);
  std::vector<double> wt, bias, slope, mean;
  if (s.weight >= 0) wt = Dequantised(weights, plan.blobs()[s.weight], s.weight);
  if (s.bias >= 0) bias = Dequantised(weights, plan.blobs()[s.bias], s.bias);
  if (s.slope >= 0) slope = Dequantised(weights, plan.blobs()[s.slope], s.slope);
  const bool nhwc_weights = order == kWeightsNhwc;
  const int32_t groups = l.kind == kNetConv ? l.group : 1;
  const int32_t icg = x.c / groups, ocg = e.shape.c / groups;
  for (size_t at = 0; at < count; at += size_t(sample)) {
    const int32_t ch = int32_t(at % e.shape.c);
    const int32_t xo = int32_t(at / e.shape.c % e.shape.w);
    const int32_t yo = int32_t(at / e.shape.c / e.shape.w);
    double v = 0.0, mag = 0.0;
    switch (l.kind) {
      case kNetData:
        v = (x.at(yo, xo, ch) - wt[ch]) * double(plan.model().data_scale);
        mag = fabs(v);
        break;
      case kNetConv: {
        const int32_t g = ch / ocg;
        v = bias[ch];
        mag = fabs(v);
        for (int32_t ky = 0; ky < l.kernel; ++ky)
          for (int32_t kx = 0; kx < l.kernel; ++kx) {
            const int32_t sy = yo * l.stride + ky - l.pad, sx = xo * l.stride + kx - l.pad;
            if (sy < 0 || sy >= x.h || sx < 0 || sx >= x.w) continue;  // real zero padding
            for (int32_t k = 0; k < icg; ++k) {
              const size_t wi = nhwc_weights
                                    ? ((size_t(ch) * l.kernel + ky) * l.kernel + kx) * icg + k
                                    : ((size_t(ch) * icg + k) * l.kernel + ky) * l.kernel + kx;
              const double term = wt[wi] * x.at(sy, sx, g * icg + k);
              v += term;
              mag += fabs(term);
            }
          }
        break;
      }
      case kNetPRelu: {
        const double a = x.at(yo, xo, ch);
        v = a >= 0.0 ? a : slope[ch] * a;
        mag = fabs(a);
        break;
      }
      case kNetRelu:
        v = std::max(x.at(yo, xo, ch), 0.0);
        mag = fabs(v);
        break;
      case kNetSum:
        v = x.at(yo, xo, ch) + in[1].at(yo, xo, ch);
        mag = fabs(x.at(yo, xo, ch)) + fabs(in[1].at(yo, xo, ch));
        break;
      case kNetMaxPool: {
        v = -INFINITY;
        for (int32_t ky = 0; ky < 2; ++ky)
          for (int32_t kx = 0; kx < 2; ++kx) {
            const int32_t sy = 2 * yo + ky, sx = 2 * xo + kx;
            if (sy < x.h && sx < x.w) v = std::max(v, x.at(sy, sx, ch));  // only what lies inside
          }
        mag = fabs(v);
        break;
      }
    }
    e.v[at] = v;
    e.mag[at] = mag;
  }
  return e;
}

struct LayerStats {
  size_t checked = 0, clipped = 0;  // clipped: the twin lies outside what 8 bits can hold
  size_t distinct = 0;              // distinct output values
  double worst = 0.0;               // largest error over its bound
};

// Checks every layer of the recorded run against the twin; sample > 1 checks every sample-th
// output element only (emulated targets). Returns the statistics by layer name.
inline std::map<std::string, LayerStats> CheckRun(const NetPlan& plan, const NetWeights& weights,
                                                  WeightOrder order, const Snap& image,
                                                  int32_t sample) {
  std::map<std::string, LayerStats> stats;
  const std::map<std::string, Call>& calls = Calls();
  const std::vector<NetStep>& steps = plan.steps();
  for (size_t i = 0; i < steps.size(); ++i) {
    const NetStep& s = steps[i];
    const NetLayer& l = *s.layer;
    SCOPED_TRACE(l.name);
    const auto it = calls.find(l.name);
    if (it == calls.end() || it->second.out.v.empty()) {
      ADD_FAILURE() << "layer did not run";
      continue;
    }
    const Call& c = it->second;
    EXPECT_EQ(c.backend, l.backend);
    // Wiring: each input is exactly what its producer wrote (the image for the data layer).
    const int32_t srcs[2] = {s.src0, s.src1};
    for (size_t k = 0; k < c.in.size() && k < 2; ++k) {
      const std::vector<double>& want =
          srcs[k] < 0 ? image.v : calls.at(steps[size_t(srcs[k])].layer->name).out.v;
      EXPECT_TRUE(c.in[k].v == want) << "input " << k << " is not its producer's output";
    }
    const Expected e = TwinLayer(plan, weights, order, s, c.in, sample);
    if (c.out.h != e.shape.h || c.out.w != e.shape.w || c.out.c != e.shape.c ||
        c.out.v.size() != e.v.size()) {
      ADD_FAILURE() << "output " << c.out.c << "x" << c.out.h << "x" << c.out.w << ", twin "
                    << e.shape.c << "x" << e.shape.h << "x" << e.shape.w;
      continue;
    }
    LayerStats& st = stats[l.name];
    const double lo = (0 - c.out.zero_point) * c.out.scale, hi = (255 - c.out.zero_point) * c.out.scale;
    // Below zero before an in-place ReLU is what the ReLU removes anyway: not counted as clipped.
    const bool relu_next = i + 1 < steps.size() && steps[i + 1].layer->kind == kNetRelu;
    int failures = 0;
    for (size_t at = 0; at < e.v.size(); at += size_t(sample)) {
      double want = e.v[at], bound;
      if (l.kind == kNetConv && c.out.fused) want = std::max(want, 0.0);
      if (c.out.u8) {
        if ((want < lo && !(relu_next && lo >= 0.0)) || want > hi) ++st.clipped;
        want = std::min(hi, std::max(lo, want));
        bound = l.kind == kNetMaxPool ? 1e-12 : c.out.scale * (0.5 + 1.0 / 64);
      } else {
        bound = e.mag[at] * (1.0 / 131072) + 1e-7;
      }
      const double err = fabs(c.out.v[at] - want);
      st.worst = std::max(st.worst, err / bound);
      ++st.checked;
      if (err > bound && ++failures <= 3)
        ADD_FAILURE() << "element " << at << ": engine " << c.out.v[at] << ", twin " << want
                      << ", bound " << bound;
    }
    std::vector<double> values = c.out.v;
    std::sort(values.begin(), values.end());
    st.distinct = size_t(std::unique(values.begin(), values.end()) - values.begin());
  }
  return stats;
}

// One run of a started network on a random side x side image at a stride padded by pad bytes,
// with spies on both backends, checked layer by layer; the layer names and their statistics.
// The network's outputs go to out.
inline std::map<std::string, LayerStats> RunChecked(znrt_net* net, const NetPlan& plan,
                                                    const NetWeights& weights, WeightOrder order,
                                                    int side, int pad, uint32_t seed,
                                                    std::vector<float>* out) {
  Spy(net);
  const int stride = 3 * side + pad;
  std::vector<uint8_t> img(size_t(stride) * side);
  uint32_t s = seed;
  for (uint8_t& b : img) b = uint8_t((s = s * 1664525u + 1013904223u) >> 24);
  Snap image;
  image.n = 1, image.c = 3, image.h = side, image.w = side;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < 3 * side; ++x) image.v.push_back(img[size_t(y) * stride + x]);
  const float* r = NetRunImage(net, img.data(), side, side, stride);
  EXPECT_NE(r, nullptr);
  if (r == nullptr) return {};
  out->assign(r, r + net->outputs[0].c);
  return CheckRun(plan, weights, order, image, 1);
}

// The run says something: at most a tenth of a layer clipped, and every layer of at least 512 outputs takes
// at least 8 distinct values.
inline void ExpectInformative(const std::map<std::string, LayerStats>& stats) {
  for (const auto& [name, st] : stats) {
    EXPECT_LE(st.clipped * 10, st.checked) << name;
    if (st.checked >= 512) {
      EXPECT_GE(st.distinct, 8u) << name;
    }
  }
}

}  // namespace nettwin

#endif
