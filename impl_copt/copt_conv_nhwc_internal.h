// copt_conv_nhwc_internal.h: what the float NHWC convolution files share: the fused activation
// clamp (scalar and 4-lane forms, equal lane for lane), the padded read image, the task split on
// the float group-0 pool, and the tensor views the kernels and their references take.
// The call contract (layer count, prepare pass, fusion marks, task split) is znrt/znrt_kernel.h.
#ifndef KAZ_IMPL_COPT_COPT_CONV_NHWC_INTERNAL_H
#define KAZ_IMPL_COPT_COPT_CONV_NHWC_INTERNAL_H

#include <stdint.h>

#include <new>
#include <vector>

#include "base/simd.h"
#include "znrt/libznrt.h"
#include "znrt/libznrt_common.h"
#include "znrt/znrt_kernel.h"
#include "znrt/znrt_ops.h"
#include "znrt/znrt_worker_pool.h"

namespace copt {

// Upper clamp of the kernels that cap an open bound: the bound when the activation is on and
// the bound is 0 or above, else 1e8.
constexpr float kOpenCap = 100000000.0f;
inline float capped_bound(int32_t enabled, float bound) {
  return enabled != 0 && bound >= 0.0f ? bound : kOpenCap;
}

// Fused activation: max with 0, then min with the bound when it is 0 or above (a negative or
// NaN bound leaves the top open). FMAX / FMIN semantics, so a NaN value propagates.
inline float act(float v, int32_t enabled, float bound) {
  if (enabled == 0) return v;
  v = kaz_fmax_f32(v, 0.0f);
  return bound >= 0.0f ? kaz_fmin_f32(v, bound) : v;
}
inline float32x4_t act4(float32x4_t v, int32_t enabled, float bound) {
  if (enabled == 0) return v;
  v = kaz_vmaxq_f32(v, vdupq_n_f32(0.0f));
  return bound >= 0.0f ? kaz_vminq_f32(v, vdupq_n_f32(bound)) : v;
}

// acc + a * b, rounded twice: the only multiply-add the float kernels use.
inline float32x4_t mul_add4(float32x4_t acc, float32x4_t a, float32x4_t b) {
  return vaddq_f32(acc, vmulq_f32(a, b));
}
inline float32x4_t mul_add4_n(float32x4_t acc, float32x4_t a, float b) {
  return vaddq_f32(acc, vmulq_n_f32(a, b));
}

// Lane j: (l0 + l1) + (l2 + l3) of accumulator j (two pairwise adds).
inline float32x4_t reduce4x4(float32x4_t a0, float32x4_t a1, float32x4_t a2, float32x4_t a3) {
  return vpaddq_f32(vpaddq_f32(a0, a1), vpaddq_f32(a2, a3));
}

// Four output pixels x eight output channels as eight 4-lane accumulators (pixel p, half h is
// a<p><h>), started at the bias. Named members rather than an array: an array of vectors stays
// in memory in the emulated (non-Arm) build. add8x4 adds one row of eight weights times each
// pixel's value; store8x4 clamps and stores.
struct Tile8x4 {
  float32x4_t a00, a01, a10, a11, a20, a21, a30, a31;
  explicit Tile8x4(const float* bias8) {
    a00 = a10 = a20 = a30 = vld1q_f32(bias8);
    a01 = a11 = a21 = a31 = vld1q_f32(bias8 + 4);
  }
};
inline void add8x4(Tile8x4& t, float32x4_t w0, float32x4_t w1, float x0, float x1, float x2,
                   float x3) {
  t.a00 = mul_add4_n(t.a00, w0, x0);
  t.a01 = mul_add4_n(t.a01, w1, x0);
  t.a10 = mul_add4_n(t.a10, w0, x1);
  t.a11 = mul_add4_n(t.a11, w1, x1);
  t.a20 = mul_add4_n(t.a20, w0, x2);
  t.a21 = mul_add4_n(t.a21, w1, x2);
  t.a30 = mul_add4_n(t.a30, w0, x3);
  t.a31 = mul_add4_n(t.a31, w1, x3);
}
// For each of k packed rows of eight weights in order, the row times each pixel's value
// (pixel p's values at x + p * pixel_step).
inline void accumulate8x4(Tile8x4& t, const float* x, int64_t pixel_step, const float* rows8,
                          int32_t k) {
  const float *x0 = x, *x1 = x + pixel_step, *x2 = x1 + pixel_step, *x3 = x2 + pixel_step;
  for (int32_t c = 0; c < k; ++c)
    add8x4(t, vld1q_f32(rows8 + c * 8), vld1q_f32(rows8 + c * 8 + 4), x0[c], x1[c], x2[c], x3[c]);
}
inline void store8x4(const Tile8x4& t, float* out, int32_t out_c, int32_t enabled, float bound) {
  const float32x4_t v[8] = {t.a00, t.a01, t.a10, t.a11, t.a20, t.a21, t.a30, t.a31};
  for (int32_t p = 0; p < 4; ++p) {
    vst1q_f32(out + p * out_c, act4(v[2 * p], enabled, bound));
    vst1q_f32(out + p * out_c + 4, act4(v[2 * p + 1], enabled, bound));
  }
}

// Float data of one convolution call, fetched in the layouts its kernels read (input and
// weights layout 2, or 6 for depthwise weights; output layout 2 relabelled; bias layout 1).
struct ConvData {
  const float* in = nullptr;
  float* out = nullptr;
  const float* w = nullptr;
  const float* bias = nullptr;  // null without a bias tensor
};
// 0, or the engine's failure when a buffer cannot be had (the net's own status when a layout
// conversion set one, else ZNRT_E_OUT_OF_MEMORY).
int32_t fetch_conv(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                   _vtensor_* bias, uint32_t weight_layout, ConvData* d);
int32_t fetch_failure(const znrt_net* net);
// fetch_conv for the kernels that need a bias: ZNRT_E_INVALID_ARG without one.
int32_t fetch_biased(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                     _vtensor_* bias, uint32_t weight_layout, ConvData* d);

// The image a kernel reads for one batch image: the input image itself, or, when any pad is
// positive, a zero-padded copy in one mem_alloc buffer reused for every image.
class ReadImage {
 public:
  ReadImage(znrt_net* net, const _vtensor_* in, const conv_param* p);
  ~ReadImage();
  ReadImage(const ReadImage&) = delete;
  ReadImage& operator=(const ReadImage&) = delete;
  bool ok() const { return ok_; }
  // Image b of src (an NHWC buffer of the input's dimensions), padded when needed.
  const float* image(const float* src, int32_t b);
  int32_t width() const { return width_; }    // pixels per row
  int32_t height() const { return height_; }  // rows

 private:
  znrt_net* net_;
  const _vtensor_* in_;
  const conv_param* p_;
  float* buffer_ = nullptr;
  bool padded_ = false;
  bool ok_ = true;
  int32_t width_ = 0, height_ = 0;
};

// A buffer from mem_alloc of count floats plus slack bytes, refused above the 32-bit size.
float* alloc_floats(znrt_net* net, int64_t count, int64_t slack_bytes = 0);
// p rounded up to the next multiple of 16 bytes.
inline float* align16(void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<float*>((a + 15) & ~static_cast<uintptr_t>(15));
}

// Makes `count` tasks with make(i, begin, end) over [0, total) split as the contract says
// (chunk = total / count, the last takes the remainder) and runs them on the float group-0
// pool. 0, or ZNRT_E_OUT_OF_MEMORY when a task cannot be made (then none runs).
template <class Make>
int32_t run_split(znrt_net* net, int32_t total, int32_t count, Make make) {
  if (count < 1) count = 1;
  std::vector<ZNRT::Task*> list;
  try {
    list.reserve(static_cast<size_t>(count));
  } catch (...) {
    return ZNRT_E_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t begin, end;
    znrt_split(total, count, i, &begin, &end);
    ZNRT::Task* t = make(i, begin, end);
    if (t == nullptr) {
      for (ZNRT::Task* done : list) delete done;
      return ZNRT_E_OUT_OF_MEMORY;
    }
    list.push_back(t);
  }
  execute_tasks(group0(net), list);
  return 0;
}

inline int32_t thread_count(const znrt_net* net) { return net->nthread < 1 ? 1 : net->nthread; }

// The bias (required), the tensors and the read image of a kernel that reads a padded copy:
// 0, ZNRT_E_INVALID_ARG without a bias, or the fetch's or the padded copy's failure.
int32_t open_padded(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                    _vtensor_* bias, const ReadImage& read, ConvData* d);

// What a task computing output rows [first_row, end_row) of one image of a direct convolution
// over its read image holds (the four-channel and the 3x3 eight-channel kernels).
struct RowTaskFields {
  float* out;
  const float* in;  // the read image
  const float* w;   // weights, plain or packed
  const float* bias;
  int32_t in_c, k, out_c, out_h, out_w, row_width, kernel_w, kernel_h, stride_w, stride_h;
  int32_t act_enabled;
  float act_bound;
  int32_t first_row, end_row;
};

// Every image of the output through `Task` (a ZNRT::Task with RowTaskFields) tasks over its
// rows, one per thread; `w` is what the tasks take as weights.
template <class Task>
int32_t run_row_tasks(znrt_net* net, const _vtensor_* in, const _vtensor_* out,
                      const _vtensor_* weights, const conv_param* p, const ConvData& d,
                      ReadImage& read, const float* w) {
  const int32_t oh = out->h, ow = out->w, co = out->c;
  int32_t st = 0;
  for (int32_t b = 0; b < out->n && st == 0; ++b) {
    const float* img = read.image(d.in, b);
    float* dst = d.out + static_cast<int64_t>(b) * oh * ow * co;
    st = run_split(net, oh, thread_count(net), [&](int32_t, int32_t r0, int32_t r1) {
      Task* t = new (std::nothrow) Task();
      if (t == nullptr) return static_cast<ZNRT::Task*>(nullptr);
      *static_cast<RowTaskFields*>(t) = {dst,
                                         img,
                                         w,
                                         d.bias,
                                         in->c,
                                         weights->c,
                                         co,
                                         oh,
                                         ow,
                                         read.width(),
                                         weights->w,
                                         weights->h,
                                         p->stride_w,
                                         p->stride_h,
                                         static_cast<int32_t>(out->fused),
                                         out->fuse_bound,
                                         r0,
                                         r1};
      return static_cast<ZNRT::Task*>(t);
    });
  }
  return st;
}

using ConvKernel = int32_t (*)(const char*, znrt_net*, _vtensor_*, _vtensor_*, _vtensor_*,
                               _vtensor_*, const conv_param*);
// The kernel copt_ops_conv_nhwc calls in a run pass for a layer that passed its checks; null
// for a layer it refuses (the status in *refusal, the reason logged).
ConvKernel conv_nhwc_route(const char* name, const _vtensor_* in, const _vtensor_* out,
                           const conv_param* p, bool has_bias, bool depthwise, int32_t* refusal);
// The kernel copt_ops_depthwiseconv_nhwc calls.
ConvKernel depthwise_route(const _vtensor_* in, const _vtensor_* out, const conv_param* p,
                           bool has_bias);

}  // namespace copt

#endif
