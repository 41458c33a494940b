// copt_batchnorm.cpp: float batch normalisation ((x - mean[c]) / divisor[c], the divisors given
// as they are: no square root, no epsilon) and the per-channel scale (x * scale[c] + bias[c]).
// The NHWC normalisation multiplies by one reciprocal per channel instead of dividing.
#include <algorithm>

#include "base/simd.h"
#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

namespace {

class copt_ops_batchnorm_nhwc_task : public ZNRT::Task {
 public:
  copt_ops_batchnorm_nhwc_task(const float* in, float* out, const float* recip, const float* mean,
                               int32_t channels, int32_t first, int32_t end)
      : in_(in),
        out_(out),
        recip_(recip),
        mean_(mean),
        channels_(channels),
        first_(first),
        end_(end) {}
  void Run() override {
    const int64_t C = channels_;
    for (int64_t p = first_; p < end_; ++p) {
      const float* x = in_ + p * C;
      float* y = out_ + p * C;
      int64_t c = 0;
      for (; c + 4 <= C; c += 4)
        vst1q_f32(y + c, vmulq_f32(vsubq_f32(vld1q_f32(x + c), vld1q_f32(mean_ + c)),
                                   vld1q_f32(recip_ + c)));
      for (; c < C; ++c) y[c] = (x[c] - mean_[c]) * recip_[c];
    }
  }

 private:
  const float* in_;
  float* out_;
  const float* recip_;
  const float* mean_;
  int32_t channels_;
  int32_t first_, end_;
};

int32_t check_channels(const char* func, const _vtensor_* in, const _vtensor_* out,
                       const _vtensor_* a, const _vtensor_* b, uint32_t* total) {
  if (!copt::element_count_of(in, total) || !copt::holds(out, *total))
    return copt::refuse(func, "output smaller than input");
  if (*total > 0 && (!copt::holds(a, in->c) || (b != nullptr && !copt::holds(b, in->c))))
    return copt::refuse(func, "fewer per-channel values than channels");
  return 0;
}

// The scale's start: checks, the per-channel values (layout 1) and the output as a copy of the
// input, converted to the layout (the copy holds the input's values in the input's layout) and
// then changed in place, so a layer with a separate output leaves its input as it was. 1 when
// there is work, 0 when the call is done, or a negative status.
int32_t scale_start(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out,
                    _vtensor_* scale, _vtensor_* bias, uint32_t layout, const float** s,
                    const float** b, float** y) {
  if (net == nullptr || in == nullptr || out == nullptr || scale == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t total = 0;
  if (!copt::element_count_of(in, &total) ||
      (total > 0 && (!copt::holds(scale, in->c) || (bias != nullptr && !copt::holds(bias, in->c)))))
    return copt::refuse(func, "fewer per-channel values than channels");
  if (total == 0) return 0;
  *s = f32(scale, ZNRT_LAYOUT_NCHW, 0);
  *b = bias != nullptr ? f32(bias, ZNRT_LAYOUT_NCHW, 0) : nullptr;
  if (in != out) copy_to(in, out);
  *y = f32(out, layout, 0);
  if (*s == nullptr || *y == nullptr || (bias != nullptr && *b == nullptr))
    return copt::fetch_failure(net);
  return 1;
}

}  // namespace

int32_t copt_ops_batchnorm_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor) {
  if (net == nullptr || in == nullptr || out == nullptr || mean == nullptr || divisor == nullptr)
    return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t total = 0;
  if (int32_t st = check_channels(__func__, in, out, mean, divisor, &total)) return st;
  if (total == 0) return 0;
  const float* x = f32(in, ZNRT_LAYOUT_NCHW, 0);
  float* y = f32(out, ZNRT_LAYOUT_NCHW, 0);
  const float* m = f32(mean, ZNRT_LAYOUT_NCHW, 0);
  const float* d = f32(divisor, ZNRT_LAYOUT_NCHW, 0);
  if (x == nullptr || y == nullptr || m == nullptr || d == nullptr) return copt::fetch_failure(net);
  const uint32_t plane = static_cast<uint32_t>(in->h) * static_cast<uint32_t>(in->w);
  const uint32_t C = static_cast<uint32_t>(in->c);
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t c = (i / plane) % C;
    y[i] = (x[i] - m[c]) / d[c];
  }
  return 0;
}

int32_t copt_ops_batchnorm_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* mean, _vtensor_* divisor) {
  if (net == nullptr || in == nullptr || out == nullptr || mean == nullptr || divisor == nullptr)
    return ZNRT_E_NULL_ARG;
  ++net->layer_count;
  uint32_t total = 0;
  if (int32_t st = check_channels(__func__, in, out, mean, divisor, &total)) return st;
  if (total == 0) return 0;
  // Fetched in the prepare pass too, so the constant tensors are converted once. The input is
  // converted like every other input: it may come in layout 1 or as 8-bit data.
  const float* m = f32(mean, ZNRT_LAYOUT_NCHW, 0);
  const float* d = f32(divisor, ZNRT_LAYOUT_NCHW, 0);
  const float* x = f32(in, ZNRT_LAYOUT_NHWC, 0);
  float* y = f32(out, ZNRT_LAYOUT_NHWC, 1);
  if (x == nullptr || y == nullptr || m == nullptr || d == nullptr) return copt::fetch_failure(net);
  if (net->prepare_mode) return 0;
  const int32_t C = in->c;
  float* recip = copt::alloc_floats(net, C);
  if (recip == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  for (int32_t c = 0; c < C; ++c) recip[c] = 1.0f / d[c];
  const int32_t pixels = static_cast<int32_t>(total / static_cast<uint32_t>(C));  // every image
  const int32_t st = copt::run_split(
      net, pixels, copt::thread_count(net), [&](int32_t, int32_t b, int32_t e) -> ZNRT::Task* {
        return new (std::nothrow) copt_ops_batchnorm_nhwc_task(x, y, recip, m, C, b, e);
      });
  mem_free(net, recip);
  return st;
}

int32_t copt_ops_scale_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale, _vtensor_* bias) {
  const float *s, *b;
  float* y;
  const int32_t go = scale_start(__func__, net, in, out, scale, bias, ZNRT_LAYOUT_NCHW, &s, &b, &y);
  if (go <= 0) return go;
  const int64_t plane = static_cast<int64_t>(out->h) * out->w;
  for (int64_t q = 0; q < static_cast<int64_t>(out->n) * out->c; ++q) {
    const int64_t c = q % out->c;
    const float sc = s[c], bc = b != nullptr ? b[c] : 0.0f;
    float* p = y + q * plane;
    for (int64_t i = 0; i < plane; ++i) p[i] = p[i] * sc + bc;
  }
  return 0;
}

int32_t copt_ops_scale_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                            _vtensor_* scale, _vtensor_* bias) {
  const float *s, *b;
  float* y;
  const int32_t go = scale_start(__func__, net, in, out, scale, bias, ZNRT_LAYOUT_NHWC, &s, &b, &y);
  if (go <= 0) return go;
  const int64_t C = out->c;
  const int64_t pixels = static_cast<int64_t>(out->n) * out->h * out->w;
  for (int64_t p = 0; p < pixels; ++p)
    for (int64_t c = 0; c < C; ++c) {
      float v = s[c] * y[p * C + c];
      y[p * C + c] = v;
      if (b != nullptr) y[p * C + c] = v + b[c];
    }
  return 0;
}
