// copt_interp.cpp: float bilinear interpolation in NCHW (one pass per pixel) and NHWC (rows
// interpolated horizontally into two scratch rows per task, rebuilt only when the sampled input
// row changes, then blended vertically). The two layouts may differ in the last bit: the NHWC
// form accumulates the column position and blends as a + dx * (b - a).
#include <string.h>

#include <algorithm>

#include "base/simd.h"
#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

namespace {

// Steps and sample positions of one axis: step 0 for an output extent below 2, so that a
// single output row or column samples input 0.
inline float step_of(int32_t in_extent, int32_t out_extent, bool align_corners) {
  if (out_extent < 2) return 0.0f;
  return align_corners ? static_cast<float>(in_extent - 1) / static_cast<float>(out_extent - 1)
                       : static_cast<float>(in_extent) / static_cast<float>(out_extent);
}

// Integer part (at most extent - 1, which it never exceeds for positions the steps give), the
// fraction, and the neighbour, clamped to the last row or column.
struct Sample {
  int64_t i0, i1;
  float d;
};
inline Sample sample(float f, int64_t extent) {
  int64_t i0 = static_cast<int64_t>(f);
  if (i0 > extent - 1) i0 = extent - 1;
  return {i0, i0 < extent - 1 ? i0 + 1 : i0, f - static_cast<float>(i0)};
}

// What both layouts do first: the copy between equal sizes, the checks, the data (input converted;
// NHWC output relabelled) and the steps. 1 when there is resampling to do, 0 when the call is done,
// or a negative status.
int32_t interp_start(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out,
                     const interp_param* param, bool nhwc, const float** x, float** y, float* sy,
                     float* sx) {
  if (net == nullptr || in == nullptr || out == nullptr || param == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  if (in->h == out->h && in->w == out->w) {
    copy_to(in, out);
    return 0;
  }
  uint32_t icount = 0, total = 0;
  if (!copt::element_count_of(in, &icount) || !copt::element_count_of(out, &total))
    return copt::refuse(func, "bad dimensions");
  if (in->n != out->n || in->c != out->c)
    return copt::refuse(func, "input and output do not match");
  if (total == 0) return 0;
  if (in->h < 1 || in->w < 1) return copt::refuse(func, "empty input");
  const uint32_t layout = nhwc ? ZNRT_LAYOUT_NHWC : ZNRT_LAYOUT_NCHW;
  *x = f32(in, layout, 0);
  *y = f32(out, layout, nhwc ? 1 : 0);
  if (*x == nullptr || *y == nullptr) return copt::fetch_failure(net);
  const bool align = param->align_corners != 0;
  *sy = step_of(in->h, out->h, align);
  *sx = step_of(in->w, out->w, align);
  return 1;
}

class copt_ops_interp_nhwc_task : public ZNRT::Task {
 public:
  copt_ops_interp_nhwc_task(const float* in, float* out, float* row_a, float* row_b, int32_t in_w,
                            int32_t in_h, int32_t in_c, int32_t out_w, int32_t out_c, float sx,
                            float sy, int32_t first, int32_t end)
      : in_(in),
        out_(out),
        row_a_(row_a),
        row_b_(row_b),
        in_w_(in_w),
        in_h_(in_h),
        in_c_(in_c),
        out_w_(out_w),
        out_c_(out_c),
        sx_(sx),
        sy_(sy),
        first_(first),
        end_(end) {}

  void Run() override {
    const int64_t n = static_cast<int64_t>(out_w_) * in_c_;
    int64_t prev = -1;
    for (int64_t y = first_; y < end_; ++y) {
      const Sample s = sample(sy_ * static_cast<float>(y), in_h_);
      if (s.i0 != prev) {
        horizontal(in_ + s.i0 * in_w_ * in_c_, row_a_);
        horizontal(in_ + s.i1 * in_w_ * in_c_, row_b_);
        prev = s.i0;
      }
      float* dst = out_ + y * out_w_ * out_c_;
      const float wa = 1.0f - s.d, wb = s.d;
      int64_t i = 0;
      for (; i + 4 <= n; i += 4)
        vst1q_f32(dst + i, vaddq_f32(vmulq_n_f32(vld1q_f32(row_a_ + i), wa),
                                     vmulq_n_f32(vld1q_f32(row_b_ + i), wb)));
      for (; i < n; ++i) dst[i] = wa * row_a_[i] + wb * row_b_[i];
    }
  }

 private:
  // One input row sampled at every output column: a + dx * (b - a) per channel, the column
  // position grown by sx per column.
  void horizontal(const float* src, float* dst) const {
    const int64_t C = in_c_;
    float fx = 0.0f;
    for (int64_t x = 0; x < out_w_; ++x, fx += sx_) {
      const Sample s = sample(fx, in_w_);
      const float* a = src + s.i0 * C;
      const float* b = src + s.i1 * C;
      float* d = dst + x * C;
      int64_t c = 0;
      for (; c + 4 <= C; c += 4) {
        const float32x4_t va = vld1q_f32(a + c);
        vst1q_f32(d + c, vaddq_f32(va, vmulq_n_f32(vsubq_f32(vld1q_f32(b + c), va), s.d)));
      }
      for (; c < C; ++c) d[c] = a[c] + s.d * (b[c] - a[c]);
    }
  }

  const float* in_;
  float* out_;
  float* row_a_;
  float* row_b_;
  int32_t in_w_, in_h_, in_c_, out_w_, out_c_;
  float sx_, sy_;
  int32_t first_, end_;
};

}  // namespace

int32_t copt_ops_interp_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             const interp_param* param) {
  const float* x;
  float* y;
  float sy, sx;
  const int32_t go = interp_start(__func__, net, in, out, param, false, &x, &y, &sy, &sx);
  if (go <= 0) return go;
  const int64_t ih = in->h, iw = in->w, oh = out->h, ow = out->w;
  const int64_t planes = static_cast<int64_t>(out->n) * out->c;
  for (int64_t oy = 0; oy < oh; ++oy) {
    const Sample v = sample(sy * static_cast<float>(oy), ih);
    for (int64_t ox = 0; ox < ow; ++ox) {
      const Sample u = sample(sx * static_cast<float>(ox), iw);
      for (int64_t q = 0; q < planes; ++q) {
        const float* p = x + q * ih * iw;
        const float p00 = p[v.i0 * iw + u.i0], p01 = p[v.i0 * iw + u.i1];
        const float p10 = p[v.i1 * iw + u.i0], p11 = p[v.i1 * iw + u.i1];
        y[(q * oh + oy) * ow + ox] = (1.0f - v.d) * ((1.0f - u.d) * p00 + u.d * p01) +
                                     v.d * ((1.0f - u.d) * p10 + u.d * p11);
      }
    }
  }
  return 0;
}

int32_t copt_ops_interp_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                             const interp_param* param) {
  const float* x;
  float* y;
  float sy, sx;
  const int32_t go = interp_start(__func__, net, in, out, param, true, &x, &y, &sy, &sx);
  if (go <= 0) return go;
  const int32_t tasks = copt::thread_count(net);
  const int64_t row = static_cast<int64_t>(out->w) * out->c;
  float* scratch = copt::alloc_floats(net, 2 * row * tasks);
  if (scratch == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int64_t in_image = static_cast<int64_t>(in->h) * in->w * in->c;
  const int64_t out_image = static_cast<int64_t>(out->h) * row;
  int32_t st = 0;
  for (int64_t b = 0; b < out->n && st == 0; ++b)
    st = copt::run_split(
        net, out->h, tasks, [&](int32_t i, int32_t first, int32_t end) -> ZNRT::Task* {
          float* a = scratch + 2 * i * row;
          return new (std::nothrow)
              copt_ops_interp_nhwc_task(x + b * in_image, y + b * out_image, a, a + row, in->w,
                                        in->h, in->c, out->w, out->c, sx, sy, first, end);
        });
  mem_free(net, scratch);
  return st;
}
