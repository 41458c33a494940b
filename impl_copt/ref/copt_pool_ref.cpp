// copt_pool_ref.cpp: scalar references of the float max pooling without positions and of the
// NHWC interpolation.
#include <algorithm>

#include "impl_copt/ref/copt_ops_ref.h"
#include "znrt/libznrt.h"

namespace ref {

namespace {

constexpr float kLowest = -3.4028235e38f;

// The maximum of the clipped window, taken with a strict comparison in row-major order.
float window_max(const float* x, int64_t ih, int64_t iw, int64_t stride_x, const pool_param* p,
                 int64_t oy, int64_t ox) {
  const int64_t hs = oy * p->stride_h - p->pad_top, ws = ox * p->stride_w - p->pad_left;
  float m = kLowest;
  for (int64_t y = std::max<int64_t>(hs, 0); y < std::min<int64_t>(hs + p->kernel_h, ih); ++y)
    for (int64_t xx = std::max<int64_t>(ws, 0); xx < std::min<int64_t>(ws + p->kernel_w, iw); ++xx)
      if (x[(y * iw + xx) * stride_x] > m) m = x[(y * iw + xx) * stride_x];
  return m;
}

}  // namespace

int32_t copt_ops_maxpooling_nchw_no_indics(const char*, znrt_net*, _vtensor_* in, _vtensor_* out,
                                           const pool_param* p) {
  const float* x = f32(in, 1, 0);
  float* y = f32(out, 1, 0);
  if (x == nullptr || y == nullptr) return -1;
  const int64_t ih = in->h, iw = in->w, oh = out->h, ow = out->w;
  for (int64_t q = 0; q < static_cast<int64_t>(out->n) * out->c; ++q)
    for (int64_t oy = 0; oy < oh; ++oy)
      for (int64_t ox = 0; ox < ow; ++ox)
        y[(q * oh + oy) * ow + ox] = window_max(x + q * ih * iw, ih, iw, 1, p, oy, ox);
  return 0;
}

int32_t copt_ops_maxpooling_nhwc_no_indics(const char*, znrt_net*, _vtensor_* in, _vtensor_* out,
                                           const pool_param* p) {
  const float* x = f32(in, 2, 0);
  float* y = f32(out, 2, 1);
  if (x == nullptr || y == nullptr) return -1;
  const int64_t ih = in->h, iw = in->w, oh = out->h, ow = out->w, C = in->c;
  for (int64_t b = 0; b < out->n; ++b)
    for (int64_t oy = 0; oy < oh; ++oy)
      for (int64_t ox = 0; ox < ow; ++ox)
        for (int64_t c = 0; c < C; ++c)
          y[((b * oh + oy) * ow + ox) * C + c] =
              window_max(x + b * ih * iw * C + c, ih, iw, C, p, oy, ox);
  return 0;
}

// Row y0 and its lower neighbour, each sampled at the accumulated column positions as
// a + dx * (b - a), then (1 - dy) * A + dy * B.
int32_t copt_ops_interp_nhwc(const char*, znrt_net*, _vtensor_* in, _vtensor_* out,
                             const interp_param* param) {
  if (in->h == out->h && in->w == out->w) {
    copy_to(in, out);
    return 0;
  }
  const float* x = f32(in, 2, 0);
  float* y = f32(out, 2, 1);
  if (x == nullptr || y == nullptr) return -1;
  const bool align = param->align_corners != 0;
  auto step = [align](int64_t i, int64_t o) {
    if (o < 2) return 0.0f;
    return align ? static_cast<float>(i - 1) / static_cast<float>(o - 1)
                 : static_cast<float>(i) / static_cast<float>(o);
  };
  const int64_t ih = in->h, iw = in->w, oh = out->h, ow = out->w, C = in->c;
  const float sy = step(ih, oh), sx = step(iw, ow);
  for (int64_t b = 0; b < out->n; ++b)
    for (int64_t oy = 0; oy < oh; ++oy) {
      const float fy = sy * static_cast<float>(oy);
      const int64_t y0 = std::min<int64_t>(static_cast<int64_t>(fy), ih - 1);
      const int64_t y1 = y0 < ih - 1 ? y0 + 1 : y0;
      const float dy = fy - static_cast<float>(y0);
      float fx = 0.0f;
      for (int64_t ox = 0; ox < ow; ++ox, fx += sx) {
        const int64_t x0 = std::min<int64_t>(static_cast<int64_t>(fx), iw - 1);
        const int64_t x1 = x0 < iw - 1 ? x0 + 1 : x0;
        const float dx = fx - static_cast<float>(x0);
        for (int64_t c = 0; c < C; ++c) {
          const float* r0 = x + ((b * ih + y0) * iw) * C + c;
          const float* r1 = x + ((b * ih + y1) * iw) * C + c;
          const float A = r0[x0 * C] + dx * (r0[x1 * C] - r0[x0 * C]);
          const float B = r1[x0 * C] + dx * (r1[x1 * C] - r1[x0 * C]);
          y[((b * oh + oy) * ow + ox) * C + c] = (1.0f - dy) * A + dy * B;
        }
      }
    }
  return 0;
}

}  // namespace ref
