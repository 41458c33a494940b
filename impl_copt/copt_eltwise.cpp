// copt_eltwise.cpp: the float element-wise kernels: ReLU and bounded ReLU (with their fusion
// into a marked convolution), PReLU, power, sums, products, the broadcasting multiply, and the
// swish and named-map entries that hand over to the engine's common operations.
// NCHW entries work in layout 1 with the output converted, NHWC entries in layout 2 with the
// output only relabelled. Vector bodies equal the ref:: forms lane for lane.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "base/simd.h"
#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"
#include "znrt/znrt_common_ops.h"

namespace {

constexpr uint32_t L1 = ZNRT_LAYOUT_NCHW;
constexpr uint32_t L2 = ZNRT_LAYOUT_NHWC;

class copt_ops_relu_tensor_task : public ZNRT::Task {
 public:
  copt_ops_relu_tensor_task(const float* in, float* out, int32_t first, int32_t end, float bound)
      : in_(in), out_(out), first_(first), end_(end), bound_(bound) {}
  void Run() override {
    int32_t i = first_;
    for (; i + 4 <= end_; i += 4) vst1q_f32(out_ + i, copt::act4(vld1q_f32(in_ + i), 1, bound_));
    for (; i < end_; ++i) out_[i] = copt::act(in_[i], 1, bound_);
  }

 private:
  const float* in_;
  float* out_;
  int32_t first_, end_;
  float bound_;  // negative: no upper bound
};

// ReLU and bounded ReLU share everything but the bound they record and clamp with.
int32_t relu_body(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out, float bound,
                  uint32_t layout, int overwrite) {
  if (net == nullptr || in == nullptr || out == nullptr) return ZNRT_E_NULL_ARG;
  // An in-place activation on a tensor whose convolution can clamp hands the clamp over to it.
  if (in == out && in->fuse_hint == 2) {
    in->fused = 1;
    in->fuse_bound = bound;
  }
  if (znrt_kernel_enter(net)) return 0;
  // The producing convolution has clamped already; only an in-place call may rely on that.
  if (in == out && in->fused != 0) return 0;
  uint32_t total = 0;
  if (!copt::element_count_of(in, &total) || !copt::holds(out, total))
    return copt::refuse(func, "output smaller than input");
  if (total == 0) return 0;
  const float* x = f32(in, layout, 0);
  float* y = f32(out, layout, overwrite);
  if (x == nullptr || y == nullptr) return copt::fetch_failure(net);
  return copt::run_split(net, static_cast<int32_t>(total), copt::thread_count(net),
                         [&](int32_t, int32_t b, int32_t e) -> ZNRT::Task* {
                           return new (std::nothrow) copt_ops_relu_tensor_task(x, y, b, e, bound);
                         });
}

// max(x, 0) + slope * min(x, 0), product and sum rounded separately.
inline float prelu1(float x, float s) { return kaz_fmax_f32(x, 0.0f) + s * kaz_fmin_f32(x, 0.0f); }
inline float32x4_t prelu4(float32x4_t x, float32x4_t s) {
  const float32x4_t z = vdupq_n_f32(0.0f);
  return vaddq_f32(kaz_vmaxq_f32(x, z), vmulq_f32(s, kaz_vminq_f32(x, z)));
}

class copt_ops_power_tensor_task : public ZNRT::Task {
 public:
  copt_ops_power_tensor_task(const float* in, float* out, float scale, float shift, float power,
                             int32_t first, int32_t end)
      : in_(in), out_(out), scale_(scale), shift_(shift), power_(power), first_(first), end_(end) {}
  void Run() override {
    int32_t i = first_;
    if (fabsf(power_ - 1.0f) < 1e-6f) {
      const float32x4_t s = vdupq_n_f32(scale_), t = vdupq_n_f32(shift_);
      for (; i + 4 <= end_; i += 4)
        vst1q_f32(out_ + i, vaddq_f32(vmulq_f32(vld1q_f32(in_ + i), s), t));
      for (; i < end_; ++i) out_[i] = in_[i] * scale_ + shift_;
    } else {
      for (; i < end_; ++i) out_[i] = powf(in_[i] * scale_ + shift_, power_);
    }
  }

 private:
  const float* in_;
  float* out_;
  float scale_, shift_, power_;
  int32_t first_, end_;
};

class copt_ops_esum_tensor_task : public ZNRT::Task {
 public:
  copt_ops_esum_tensor_task(float* out, const float* const in[4], int32_t count, int32_t first,
                            int32_t end)
      : out_(out), in_{in[0], in[1], in[2], in[3]}, count_(count), first_(first), end_(end) {}
  void Run() override {
    switch (count_) {
      case 2:
        run<2>();
        break;
      case 3:
        run<3>();
        break;
      default:
        run<4>();
        break;
    }
  }

 private:
  // Left to right: ((in0 + in1) + in2) + in3.
  template <int K>
  void run() {
    int32_t j = first_;
    for (; j + 4 <= end_; j += 4) {
      float32x4_t v = vaddq_f32(vld1q_f32(in_[0] + j), vld1q_f32(in_[1] + j));
      if (K > 2) v = vaddq_f32(v, vld1q_f32(in_[2] + j));
      if (K > 3) v = vaddq_f32(v, vld1q_f32(in_[3] + j));
      vst1q_f32(out_ + j, v);
    }
    for (; j < end_; ++j) {
      float v = in_[0][j] + in_[1][j];
      if (K > 2) v = v + in_[2][j];
      if (K > 3) v = v + in_[3][j];
      out_[j] = v;
    }
  }

  float* out_;
  const float* in_[4];
  int32_t count_;
  int32_t first_, end_;
};

// The product of the inputs in list order, on the calling thread; every input holds the
// output's element count.
int32_t emul_compute(const char* func, znrt_net* net, tensor_list* inputs, _vtensor_* out,
                     uint32_t layout, int overwrite) {
  if (inputs->empty()) return copt::refuse(func, "no input");
  uint32_t total = 0;
  if (!copt::element_count_of(out, &total)) return copt::refuse(func, "bad output dimensions");
  for (const _vtensor_* t : *inputs)
    if (!copt::holds(t, total)) return copt::refuse(func, "input smaller than output");
  if (total == 0) return 0;
  const float* x0 = f32((*inputs)[0], layout, 0);
  float* y = f32(out, layout, overwrite);
  if (x0 == nullptr || y == nullptr) return copt::fetch_failure(net);
  if (x0 != y) memmove(y, x0, static_cast<size_t>(total) * sizeof(float));
  for (size_t k = 1; k < inputs->size(); ++k) {
    const float* x = f32((*inputs)[k], layout, 0);
    if (x == nullptr) return copt::fetch_failure(net);
    for (uint32_t j = 0; j < total; ++j) y[j] = x[j] * y[j];
  }
  return 0;
}

// Broadcasting multiply of inputs[0] (a) and inputs[1] (b), element (n, c, h, w) of each taken
// at its own dimensions; one side of one value per channel takes the fast forms.
int32_t mul_body(const char* func, znrt_net* net, tensor_list* inputs, _vtensor_* out,
                 uint32_t layout, int overwrite) {
  if (net == nullptr || out == nullptr || !copt::valid_list(inputs)) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  if (inputs->size() < 2) return copt::refuse(func, "needs two inputs");
  _vtensor_* a = (*inputs)[0];
  _vtensor_* b = (*inputs)[1];
  // Equal shapes: the product of the same layout, with its own output flag, over the whole list.
  if (copt::same_dims(a, b))
    return emul_compute(func, net, inputs, out, layout, layout == L2 ? 1 : 0);
  uint32_t total = 0;
  if (!copt::element_count_of(out, &total)) return copt::refuse(func, "bad output dimensions");
  if (total == 0) return 0;
  const bool nhwc = layout == L2;
  const int64_t N = out->n, C = out->c, P = static_cast<int64_t>(out->h) * out->w;
  const bool a_per_channel = a->h == 1 && a->w == 1;
  if (a_per_channel || (b->h == 1 && b->w == 1)) {
    _vtensor_* vec = a_per_channel ? a : b;
    _vtensor_* map = a_per_channel ? b : a;
    if (vec->n < 1 || vec->c < C || !copt::holds(vec, static_cast<uint64_t>(vec->n) * vec->c) ||
        !copt::holds(map, total))
      return copt::refuse(func, "inputs do not fit the output");
    const float* v = f32(vec, layout, 0);
    const float* m = f32(map, layout, 0);
    float* y = f32(out, layout, overwrite);
    if (v == nullptr || m == nullptr || y == nullptr) return copt::fetch_failure(net);
    for (int64_t n = 0; n < N; ++n) {
      const float* vn = v + std::min<int64_t>(n, vec->n - 1) * vec->c;
      for (int64_t p = 0; p < P; ++p)
        for (int64_t c = 0; c < C; ++c) {
          const int64_t i = nhwc ? (n * P + p) * C + c : (n * C + c) * P + p;
          y[i] = m[i] * vn[c];
        }
    }
    return 0;
  }
  if (a->n < 1 || a->c < 1 || a->h < 1 || a->w < 1 || b->n < 1 || b->c < 1 || b->h < 1 ||
      b->w < 1 || !copt::holds(a, 1) || !copt::holds(b, 1))
    return copt::refuse(func, "empty input");
  const float* pa = f32(a, layout, 0);
  const float* pb = f32(b, layout, 0);
  float* y = f32(out, layout, overwrite);
  if (pa == nullptr || pb == nullptr || y == nullptr) return copt::fetch_failure(net);
  auto at = [nhwc](const _vtensor_* t, const float* d, int64_t n, int64_t c, int64_t h, int64_t w) {
    n = std::min<int64_t>(n, t->n - 1), c = std::min<int64_t>(c, t->c - 1);
    h = std::min<int64_t>(h, t->h - 1), w = std::min<int64_t>(w, t->w - 1);
    return nhwc ? d[((n * t->h + h) * t->w + w) * t->c + c]
                : d[((n * t->c + c) * t->h + h) * t->w + w];
  };
  const int64_t H = out->h, W = out->w;
  for (int64_t n = 0; n < N; ++n)
    for (int64_t c = 0; c < C; ++c)
      for (int64_t h = 0; h < H; ++h)
        for (int64_t w = 0; w < W; ++w) {
          const int64_t i = nhwc ? ((n * H + h) * W + w) * C + c : ((n * C + c) * H + h) * W + w;
          y[i] = at(a, pa, n, c, h, w) * at(b, pb, n, c, h, w);
        }
  return 0;
}

}  // namespace

// ---- ReLU, bounded ReLU -------------------------------------------------------------------------

int32_t copt_ops_relu_tensor(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             uint32_t layout, int overwrite) {
  return relu_body(__func__, net, in, out, -1.0f, layout, overwrite);
}

int32_t copt_ops_reluma_tensor(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                               float bound, uint32_t layout, int overwrite) {
  return relu_body(__func__, net, in, out, bound, layout, overwrite);
}

int32_t copt_ops_relu_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return copt_ops_relu_tensor(name, net, in, out, L1, 0);
}
int32_t copt_ops_relu_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return copt_ops_relu_tensor(name, net, in, out, L2, 1);
}
int32_t copt_ops_reluma_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             float bound) {
  return copt_ops_reluma_tensor(name, net, in, out, bound, L1, 0);
}
int32_t copt_ops_reluma_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             float bound) {
  return copt_ops_reluma_tensor(name, net, in, out, bound, L2, 1);
}

// ---- PReLU --------------------------------------------------------------------------------------

// Element i takes the slope of channel (i / plane) mod C, C the input's channel count.
int32_t copt_ops_prelu_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope) {
  if (net == nullptr || in == nullptr || out == nullptr || slope == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t total = 0;
  if (!copt::element_count_of(out, &total) || !copt::holds(in, total) ||
      (total > 0 && (in->c < 1 || !copt::holds(slope, in->c))))
    return copt::refuse(__func__, "input or slopes smaller than the output needs");
  if (total == 0) return 0;
  const float* x = f32(in, L1, 0);
  float* y = f32(out, L1, 0);
  const float* s = f32(slope, L1, 0);
  if (x == nullptr || y == nullptr || s == nullptr) return copt::fetch_failure(net);
  const uint32_t plane = static_cast<uint32_t>(out->h) * static_cast<uint32_t>(out->w);
  for (uint32_t first = 0, q = 0; first < total; first += plane, ++q) {
    const uint32_t end = std::min(total, first + plane);
    const float sc = s[q % static_cast<uint32_t>(in->c)];
    const float32x4_t sv = vdupq_n_f32(sc);
    uint32_t i = first;
    for (; i + 4 <= end; i += 4) vst1q_f32(y + i, prelu4(vld1q_f32(x + i), sv));
    for (; i < end; ++i) y[i] = prelu1(x[i], sc);
  }
  return 0;
}

// out[p * out.c + c] from in[p * in.c + c] over (output n) x (input plane) pixels.
int32_t copt_ops_prelu_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* slope) {
  if (net == nullptr || in == nullptr || out == nullptr || slope == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  const int64_t pixels = static_cast<int64_t>(out->n) * in->h * in->w;
  const int64_t ic = in->c, oc = out->c;
  if (pixels < 0 || oc < 0 || ic < oc || !copt::holds(in, pixels * ic) ||
      !copt::holds(out, pixels * oc) || !copt::holds(slope, oc))
    return copt::refuse(__func__, "tensors do not fit");
  if (pixels == 0 || oc == 0) return 0;
  const float* x = f32(in, L2, 0);
  float* y = f32(out, L2, 1);
  const float* s = f32(slope, L1, 0);
  if (x == nullptr || y == nullptr || s == nullptr) return copt::fetch_failure(net);
  for (int64_t p = 0; p < pixels; ++p) {
    const float* xp = x + p * ic;
    float* yp = y + p * oc;
    int64_t c = 0;
    for (; c + 4 <= oc; c += 4) vst1q_f32(yp + c, prelu4(vld1q_f32(xp + c), vld1q_f32(s + c)));
    for (; c < oc; ++c) yp[c] = prelu1(xp[c], s[c]);
  }
  return 0;
}

// ---- Power
// ----------------------------------------------------------------------------------------

int32_t copt_ops_power_tensor(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                              const power_param* param) {
  if (net == nullptr || in == nullptr || out == nullptr || param == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t total = 0;
  if (!copt::element_count_of(out, &total) || !copt::holds(in, total))
    return copt::refuse(__func__, "input smaller than output");
  if (total == 0) return 0;
  // Both backends read and write layout 1; an NHWC consumer's accessor converts back.
  const float* x = f32(in, L1, 0);
  float* y = f32(out, L1, 0);
  if (x == nullptr || y == nullptr) return copt::fetch_failure(net);
  const float scale = fabsf(param->scale - 1.0f) < 1e-6f ? 1.0f : param->scale;
  const float shift = param->shift, power = param->power;
  return copt::run_split(net, static_cast<int32_t>(total), copt::thread_count(net),
                         [&](int32_t, int32_t b, int32_t e) -> ZNRT::Task* {
                           return new (std::nothrow)
                               copt_ops_power_tensor_task(x, y, scale, shift, power, b, e);
                         });
}

int32_t copt_ops_power_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            const power_param* param) {
  return copt_ops_power_tensor(name, net, in, out, param);
}
int32_t copt_ops_power_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            const power_param* param) {
  return copt_ops_power_tensor(name, net, in, out, param);
}

// ---- Sum
// ------------------------------------------------------------------------------------------

int32_t copt_ops_esum_tensor(const char*, znrt_net* net, tensor_list* inputs, _vtensor_* out,
                             uint32_t layout, int overwrite) {
  if (net == nullptr || out == nullptr || !copt::valid_list(inputs)) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t total = 0;
  if (!copt::element_count_of(out, &total)) return copt::refuse(__func__, "bad output dimensions");
  const size_t k = inputs->size();
  if (k >= 2 && k <= 4) {
    const float* x[4] = {nullptr, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < k; ++i)
      if (!copt::holds((*inputs)[i], total))
        return copt::refuse(__func__, "input smaller than output");
    if (total == 0) return 0;
    // Inputs before the output: an output that is also an input is read in its own layout.
    for (size_t i = 0; i < k; ++i)
      if ((x[i] = f32((*inputs)[i], layout, 0)) == nullptr) return copt::fetch_failure(net);
    float* y = f32(out, layout, overwrite);
    if (y == nullptr) return copt::fetch_failure(net);
    return copt::run_split(net, static_cast<int32_t>(total), copt::thread_count(net),
                           [&](int32_t, int32_t b, int32_t e) -> ZNRT::Task* {
                             return new (std::nothrow)
                                 copt_ops_esum_tensor_task(y, x, static_cast<int32_t>(k), b, e);
                           });
  }
  // Any other count: from zero, each input added in list order over its own elements.
  if (total == 0) return 0;
  const float* x0 = k > 0 ? f32((*inputs)[0], layout, 0) : nullptr;
  if (k > 0 && x0 == nullptr) return copt::fetch_failure(net);
  float* y = f32(out, layout, overwrite);
  if (y == nullptr) return copt::fetch_failure(net);
  uint32_t n0 = 0;
  if (k > 0) copt::element_count_of((*inputs)[0], &n0);
  n0 = std::min(n0, total);
  // 0 + x, so that an output that is the first input keeps its values.
  for (uint32_t j = 0; j < n0; ++j) y[j] = 0.0f + x0[j];
  for (uint32_t j = n0; j < total; ++j) y[j] = 0.0f;
  for (size_t i = 1; i < k; ++i) {
    const float* x = f32((*inputs)[i], layout, 0);
    if (x == nullptr) return copt::fetch_failure(net);
    uint32_t n = 0;
    copt::element_count_of((*inputs)[i], &n);
    n = std::min(n, total);
    for (uint32_t j = 0; j < n; ++j) y[j] = y[j] + x[j];
  }
  return 0;
}

int32_t copt_ops_esum_nchw(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return copt_ops_esum_tensor(name, net, inputs, out, L1, 0);
}
int32_t copt_ops_esum_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return copt_ops_esum_tensor(name, net, inputs, out, L2, 1);
}

// ---- Product, broadcasting multiply -----------------------------------------------------------

int32_t copt_ops_emul_tensor(const char*, znrt_net* net, tensor_list* inputs, _vtensor_* out,
                             uint32_t layout, int overwrite) {
  if (net == nullptr || out == nullptr || !copt::valid_list(inputs)) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  return emul_compute("copt_ops_emul_tensor", net, inputs, out, layout, overwrite);
}

int32_t copt_ops_emul_nchw(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return copt_ops_emul_tensor(name, net, inputs, out, L1, 0);
}
int32_t copt_ops_emul_nhwc(const char* name, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return copt_ops_emul_tensor(name, net, inputs, out, L2, 1);
}

int32_t copt_ops_mul_nchw(const char*, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return mul_body(__func__, net, inputs, out, L1, 1);
}
int32_t copt_ops_mul_nhwc(const char*, znrt_net* net, tensor_list* inputs, _vtensor_* out) {
  return mul_body(__func__, net, inputs, out, L2, 1);
}

// ---- Swish, named maps: the common operations count and compute ------------------------------

int32_t copt_ops_swish_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return common_ops_swish_tensor_f(name, net, in, out, L1, 0);
}
int32_t copt_ops_swish_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out) {
  return common_ops_swish_tensor_f(name, net, in, out, L2, 1);
}
int32_t copt_ops_nolinear_map_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   const char* type, _vtensor_* record) {
  return common_ops_nolinear_map_tensor_f(name, net, in, out, type, record, L1, 0);
}
int32_t copt_ops_nolinear_map_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                   const char* type, _vtensor_* record) {
  return common_ops_nolinear_map_tensor_f(name, net, in, out, type, record, L2, 1);
}
