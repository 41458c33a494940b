// copt_data.cpp: the float data layer: an 8-bit image becomes the network's float input,
// (x - mean[c]) * scale per channel.
// The bulk of each plane (NCHW) or of the pixels (NHWC), the largest multiple of eight, takes
// x * scale + (-(mean * scale)) with the product of mean and scale formed once per channel; the
// rest takes (x - mean) * scale. The two forms may differ in the last bit; both are kept.
#include <algorithm>

#include "base/simd.h"
#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"

namespace {

// Eight bytes as two float vectors.
inline void widen8(uint8x8_t v, float32x4_t* lo, float32x4_t* hi) {
  const uint16x8_t w = vmovl_u8(v);
  *lo = vcvtq_f32_u32(vmovl_u16(vget_low_u16(w)));
  *hi = vcvtq_f32_u32(vmovl_u16(vget_high_u16(w)));
}

// The NHWC task: pixels [first, end) of 1 or 3 channels. The bulk boundary is counted over all
// pixels, not per task, so that every thread count gives the same values.
class copt_ops_data_nhwc_task : public ZNRT::Task {
 public:
  copt_ops_data_nhwc_task(const uint8_t* in, float* out, const float* mean, float scale,
                          int32_t channels, int32_t first, int32_t end, int32_t bulk_end)
      : in_(in),
        out_(out),
        mean_(mean),
        scale_(scale),
        channels_(channels),
        first_(first),
        end_(end),
        bulk_end_(bulk_end) {}

  void Run() override {
    const int64_t C = channels_;
    float neg[3];
    for (int64_t c = 0; c < C; ++c) neg[c] = -(mean_[c] * scale_);
    int64_t p = first_;
    const int64_t bulk = std::min<int64_t>(end_, bulk_end_);
    const float32x4_t s = vdupq_n_f32(scale_);
    for (; p + 8 <= bulk; p += 8) {
      if (C == 3) {
        const uint8x8x3_t v = vld3_u8(in_ + p * 3);
        float32x4x3_t lo, hi;
        for (int c = 0; c < 3; ++c) {
          widen8(v.val[c], &lo.val[c], &hi.val[c]);
          const float32x4_t n = vdupq_n_f32(neg[c]);
          lo.val[c] = vaddq_f32(vmulq_f32(lo.val[c], s), n);
          hi.val[c] = vaddq_f32(vmulq_f32(hi.val[c], s), n);
        }
        vst3q_f32(out_ + p * 3, lo);
        vst3q_f32(out_ + p * 3 + 12, hi);
      } else {
        float32x4_t lo, hi;
        widen8(vld1_u8(in_ + p), &lo, &hi);
        const float32x4_t n = vdupq_n_f32(neg[0]);
        vst1q_f32(out_ + p, vaddq_f32(vmulq_f32(lo, s), n));
        vst1q_f32(out_ + p + 4, vaddq_f32(vmulq_f32(hi, s), n));
      }
    }
    for (; p < bulk; ++p)
      for (int64_t c = 0; c < C; ++c)
        out_[p * C + c] = static_cast<float>(in_[p * C + c]) * scale_ + neg[c];
    for (; p < end_; ++p)
      for (int64_t c = 0; c < C; ++c)
        out_[p * C + c] = (static_cast<float>(in_[p * C + c]) - mean_[c]) * scale_;
  }

 private:
  const uint8_t* in_;
  float* out_;
  const float* mean_;
  float scale_;
  int32_t channels_;
  int32_t first_, end_;
  int32_t bulk_end_;  // pixels below it take the bulk form
};

// The data layer's start: checks and the data (bytes and means in the layout, the NCHW output
// converted, the NHWC one relabelled). 1 when there is work, 0 when the call is done, or a
// negative status.
int32_t data_start(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* mean,
                   bool nhwc, const uint8_t** x, const float** m, float** y, uint32_t* total) {
  if (net == nullptr || in == nullptr || out == nullptr || mean == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  if (!copt::element_count_of(in, total) || !copt::holds(out, *total))
    return copt::refuse(func, "output smaller than input");
  if (*total == 0) return 0;
  if (!copt::holds(mean, in->c)) return copt::refuse(func, "fewer means than channels");
  const uint32_t layout = nhwc ? ZNRT_LAYOUT_NHWC : ZNRT_LAYOUT_NCHW;
  *x = u8(in, layout, 0);
  *m = f32(mean, layout, 0);
  *y = f32(out, layout, nhwc ? 1 : 0);
  if (*x == nullptr || *m == nullptr || *y == nullptr) return copt::fetch_failure(net);
  return 1;
}

}  // namespace

int32_t copt_ops_data_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale) {
  const uint8_t* x;
  const float* m;
  float* y;
  uint32_t total = 0;
  const int32_t go = data_start(__func__, net, in, out, mean, false, &x, &m, &y, &total);
  if (go <= 0) return go;
  const int64_t plane = static_cast<int64_t>(in->h) * in->w, bulk = plane / 8 * 8;
  const float32x4_t s = vdupq_n_f32(scale);
  // Every image (the layer is defined per image; batch 1 is the common case).
  for (int64_t q = 0; q < static_cast<int64_t>(in->n) * in->c; ++q) {
    const int64_t c = q % in->c;
    const uint8_t* src = x + q * plane;
    float* dst = y + q * plane;
    const float neg = -(m[c] * scale);
    const float32x4_t n = vdupq_n_f32(neg);
    int64_t i = 0;
    for (; i < bulk; i += 8) {
      float32x4_t lo, hi;
      widen8(vld1_u8(src + i), &lo, &hi);
      vst1q_f32(dst + i, vaddq_f32(vmulq_f32(lo, s), n));
      vst1q_f32(dst + i + 4, vaddq_f32(vmulq_f32(hi, s), n));
    }
    for (; i < plane; ++i) dst[i] = (static_cast<float>(src[i]) - m[c]) * scale;
  }
  return 0;
}

int32_t copt_ops_data_nhwc(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* mean, float scale) {
  const uint8_t* x;
  const float* m;
  float* y;
  uint32_t total = 0;
  const int32_t go = data_start(__func__, net, in, out, mean, true, &x, &m, &y, &total);
  if (go <= 0) return go;
  const int32_t C = in->c;
  if (C == 1 || C == 3) {
    // Pixels of every image; the NHWC images lie one after another.
    const int32_t pixels = static_cast<int32_t>(total / static_cast<uint32_t>(C));
    const int32_t bulk_end = pixels / 8 * 8;
    return copt::run_split(
        net, pixels, copt::thread_count(net), [&](int32_t, int32_t b, int32_t e) -> ZNRT::Task* {
          return new (std::nothrow) copt_ops_data_nhwc_task(x, y, m, scale, C, b, e, bulk_end);
        });
  }
  for (uint32_t i = 0; i < total; ++i)
    y[i] = (static_cast<float>(x[i]) - m[i % static_cast<uint32_t>(C)]) * scale;
  return 0;
}
