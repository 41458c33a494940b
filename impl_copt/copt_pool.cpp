// copt_pool.cpp: float max pooling (NCHW and NHWC, with and without the positions of the
// maxima), the average-pooling entries that hand over to the engine's common operations, and
// max-unpooling through recorded positions (upsampling).
// Every maximum follows one rule: windows clipped to the input, values taken when strictly
// greater than the running maximum, which starts at the lowest finite float; so among equal
// values the first in row-major order wins, and an empty window gives -3.4028235e38 at
// position 0. The vector paths compare and select lane by lane and only change the order of work.
#include <string.h>

#include <algorithm>

#include "base/simd.h"
#include "impl_copt/copt_kernels.h"
#include "impl_copt/copt_ops_internal.h"
#include "znrt/znrt_common_ops.h"

namespace {

constexpr uint32_t L1 = ZNRT_LAYOUT_NCHW;
constexpr uint32_t L2 = ZNRT_LAYOUT_NHWC;

inline float32x4_t max_sel(float32x4_t m, float32x4_t x) {
  return vbslq_f32(vcgtq_f32(x, m), x, m);
}

// The clipped window [y0, y1) x [x0, x1) of output position (oy, ox).
struct Window {
  int64_t y0, y1, x0, x1;
};
inline Window window_of(const pool_param* p, int64_t oy, int64_t ox, int64_t ih, int64_t iw) {
  const int64_t hs = oy * p->stride_h - p->pad_top, ws = ox * p->stride_w - p->pad_left;
  return {std::max<int64_t>(hs, 0), std::min<int64_t>(hs + p->kernel_h, ih),
          std::max<int64_t>(ws, 0), std::min<int64_t>(ws + p->kernel_w, iw)};
}

// Maximum of one window of a plane (row stride iw), and its position h * iw + w.
inline float plane_max(const float* plane, int64_t iw, const Window& win, int64_t* pos) {
  float m = copt::kLowest;
  int64_t at = 0;
  for (int64_t y = win.y0; y < win.y1; ++y)
    for (int64_t x = win.x0; x < win.x1; ++x)
      if (plane[y * iw + x] > m) m = plane[y * iw + x], at = y * iw + x;
  if (pos != nullptr) *pos = at;
  return m;
}

// Output rows [first, end) of one plane, every window clipped.
void copt_ops_maxpooling_nchw_rows(const float* in, float* out, int64_t ih, int64_t iw, int64_t ow,
                                   const pool_param* p, int64_t first, int64_t end) {
  for (int64_t oy = first; oy < end; ++oy)
    for (int64_t ox = 0; ox < ow; ++ox)
      out[oy * ow + ox] = plane_max(in, iw, window_of(p, oy, ox, ih, iw), nullptr);
}

// Four output rows from oy0 whose windows lie inside the input vertically: clipped columns one
// by one, inner columns four at a time where their windows lie inside horizontally too.
void maxpool_band(const float* in, float* out, int64_t ih, int64_t iw, int64_t ow,
                  const pool_param* p, int64_t oy0) {
  const int64_t kh = p->kernel_h, kw = p->kernel_w, sh = p->stride_h, sw = p->stride_w;
  const int64_t pw = p->pad_left;
  int64_t vs = 0, ve = 0;  // vector columns [vs, ve)
  const bool s1 = sw == 1, s2 = sw == 2 && kh == 3 && kw == 3 && pw == 0;
  if (ow > 32 && (s1 || s2)) {
    const int64_t n4 = ow - 2 * pw >= 4 ? 4 * ((ow - 2 * pw) / 4) : 0;
    if (n4 >= 4 && pw >= 0 && pw * sw - pw >= 0 && (pw + n4 - 1) * sw - pw + kw <= iw)
      vs = pw, ve = pw + n4;
  }
  // Clipped columns (all of them when there is no vector path).
  for (int r = 0; r < 4; ++r) {
    const int64_t oy = oy0 + r;
    for (int64_t ox = 0; ox < vs; ++ox)
      out[oy * ow + ox] = plane_max(in, iw, window_of(p, oy, ox, ih, iw), nullptr);
    for (int64_t ox = ve; ox < ow; ++ox)
      out[oy * ow + ox] = plane_max(in, iw, window_of(p, oy, ox, ih, iw), nullptr);
  }
  for (int64_t ox = vs; ox < ve; ox += 4) {
    const int64_t ix0 = ox * sw - pw;
    if (s2 && ix0 + 2 + 8 > iw) {  // the de-interleaving load would read past the row
      for (int r = 0; r < 4; ++r)
        for (int64_t j = 0; j < 4; ++j)
          out[(oy0 + r) * ow + ox + j] =
              plane_max(in, iw, window_of(p, oy0 + r, ox + j, ih, iw), nullptr);
      continue;
    }
    float32x4_t m[4];
    for (int r = 0; r < 4; ++r) m[r] = vdupq_n_f32(copt::kLowest);
    for (int64_t ky = 0; ky < kh; ++ky)
      for (int64_t kx = 0; kx < kw; ++kx)
        for (int r = 0; r < 4; ++r) {
          const float* src = in + ((oy0 + r) * sh - p->pad_top + ky) * iw + ix0 + kx;
          m[r] = max_sel(m[r], s1 ? vld1q_f32(src) : vld2q_f32(src).val[0]);
        }
    for (int r = 0; r < 4; ++r) vst1q_f32(out + (oy0 + r) * ow + ox, m[r]);
  }
}

class copt_ops_maxpooling_nhwc_no_indics_task : public ZNRT::Task {
 public:
  copt_ops_maxpooling_nhwc_no_indics_task(float* out, const float* in, int32_t in_c, int32_t out_c,
                                          int32_t out_h, int32_t out_w, int32_t in_w, int32_t in_h,
                                          const pool_param* p, int32_t first, int32_t end)
      : out_(out),
        in_(in),
        in_c_(in_c),
        out_c_(out_c),
        out_h_(out_h),
        out_w_(out_w),
        in_w_(in_w),
        in_h_(in_h),
        pad_w_(p->pad_left),
        pad_h_(p->pad_top),
        stride_w_(p->stride_w),
        stride_h_(p->stride_h),
        kernel_w_(p->kernel_w),
        kernel_h_(p->kernel_h),
        first_(first),
        end_(end) {}

  // Units are output rows of every image: row u is row u % out_h of image u / out_h.
  void Run() override {
    const int64_t C = in_c_, IW = in_w_, IH = in_h_;
    for (int64_t u = first_; u < end_; ++u) {
      const int64_t b = u / out_h_, oh = u % out_h_;
      const float* img = in_ + b * IH * IW * C;
      float* row = out_ + (b * out_h_ + oh) * out_w_ * out_c_;
      const int64_t hs = oh * stride_h_ - pad_h_;
      const int64_t ky0 = std::max<int64_t>(0, -hs),
                    ky1 = std::min<int64_t>(kernel_h_ - 1, IH - 1 - hs);
      for (int64_t ow = 0; ow < out_w_; ++ow) {
        const int64_t ws = ow * stride_w_ - pad_w_;
        const int64_t kx0 = std::max<int64_t>(0, -ws),
                      kx1 = std::min<int64_t>(kernel_w_ - 1, IW - 1 - ws);
        pixel(img, row + ow * out_c_, hs, ky0, ky1, ws, kx0, kx1);
      }
    }
  }

 private:
  template <int Blocks>
  void block(const float* img, float* dst, int64_t c, int64_t hs, int64_t ky0, int64_t ky1,
             int64_t ws, int64_t kx0, int64_t kx1) const {
    float32x4_t m[Blocks];
    for (int j = 0; j < Blocks; ++j) m[j] = vdupq_n_f32(copt::kLowest);
    for (int64_t ky = ky0; ky <= ky1; ++ky)
      for (int64_t kx = kx0; kx <= kx1; ++kx) {
        const float* src = img + ((hs + ky) * in_w_ + ws + kx) * in_c_ + c;
        for (int j = 0; j < Blocks; ++j) m[j] = max_sel(m[j], vld1q_f32(src + 4 * j));
      }
    for (int j = 0; j < Blocks; ++j) vst1q_f32(dst + c + 4 * j, m[j]);
  }

  void pixel(const float* img, float* dst, int64_t hs, int64_t ky0, int64_t ky1, int64_t ws,
             int64_t kx0, int64_t kx1) const {
    const int64_t C = in_c_;
    int64_t c = 0;
    for (; c + 16 <= C; c += 16) block<4>(img, dst, c, hs, ky0, ky1, ws, kx0, kx1);
    for (; c + 8 <= C; c += 8) block<2>(img, dst, c, hs, ky0, ky1, ws, kx0, kx1);
    for (; c + 4 <= C; c += 4) block<1>(img, dst, c, hs, ky0, ky1, ws, kx0, kx1);
    for (; c < C; ++c) {
      float m = copt::kLowest;
      for (int64_t ky = ky0; ky <= ky1; ++ky)
        for (int64_t kx = kx0; kx <= kx1; ++kx) {
          const float v = img[((hs + ky) * in_w_ + ws + kx) * C + c];
          if (v > m) m = v;
        }
      dst[c] = m;
    }
  }

  float* out_;
  const float* in_;
  int32_t in_c_, out_c_, out_h_, out_w_, in_w_, in_h_;
  int32_t pad_w_, pad_h_, stride_w_, stride_h_, kernel_w_, kernel_h_;
  int32_t first_, end_;
};

// What every max pooling needs of its tensors (the same channel count, at least the output's
// images in the input, with positions an index tensor of the output's size), then the data: the
// input converted; output and positions converted in layout 1, relabelled in layout 2 (the
// positions in the index form 4). 1 when there is work, 0 when the output is empty, or a
// negative status.
int32_t pool_start(const char* func, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* index,
                   bool nhwc, const float** x, float** y, float** pos) {
  uint32_t icount = 0, total = 0;
  if (!copt::element_count_of(in, &icount) || !copt::element_count_of(out, &total))
    return copt::refuse(func, "bad dimensions");
  if (in->c != out->c || in->n < out->n) return copt::refuse(func, "input and output do not match");
  if (index != nullptr && !copt::holds(index, total))
    return copt::refuse(func, "index tensor too small");
  if (total == 0) return 0;
  const uint32_t layout = nhwc ? L2 : L1;
  *x = f32(in, layout, 0);
  *y = f32(out, layout, nhwc ? 1 : 0);
  if (index != nullptr) *pos = nhwc ? f32(index, ZNRT_LAYOUT_INDEX_NHWC, 1) : f32(index, L1, 0);
  if (*x == nullptr || *y == nullptr || (index != nullptr && *pos == nullptr))
    return copt::fetch_failure(net);
  return 1;
}

}  // namespace

// ---- Max pooling --------------------------------------------------------------------------------

int32_t copt_ops_maxpooling_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index, const pool_param* param) {
  return index != nullptr ? copt_ops_maxpooling_nchw_indics(name, net, in, out, index, param)
                          : copt_ops_maxpooling_nchw_no_indics(name, net, in, out, param);
}

int32_t copt_ops_maxpooling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index, const pool_param* param) {
  return index != nullptr ? copt_ops_maxpooling_nhwc_indics(name, net, in, out, index, param)
                          : copt_ops_maxpooling_nhwc_no_indics(name, net, in, out, param);
}

int32_t copt_ops_maxpooling_nchw_indics(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                        _vtensor_* index, const pool_param* param) {
  if (net == nullptr || in == nullptr || out == nullptr || index == nullptr || param == nullptr)
    return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  const float* x;
  float *y, *pos;
  const int32_t go = pool_start(__func__, net, in, out, index, false, &x, &y, &pos);
  if (go <= 0) return go;
  const int64_t ih = in->h, iw = in->w, oh = out->h, ow = out->w;
  for (int64_t q = 0; q < static_cast<int64_t>(out->n) * out->c; ++q) {
    const float* plane = x + q * ih * iw;
    for (int64_t oy = 0; oy < oh; ++oy)
      for (int64_t ox = 0; ox < ow; ++ox) {
        int64_t at = 0;
        const int64_t o = (q * oh + oy) * ow + ox;
        y[o] = plane_max(plane, iw, window_of(param, oy, ox, ih, iw), &at);
        pos[o] = static_cast<float>(at);
      }
  }
  return 0;
}

int32_t copt_ops_maxpooling_nchw_no_indics(const char*, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, const pool_param* p) {
  if (net == nullptr || in == nullptr || out == nullptr || p == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  const float* x;
  float *y, *unused;
  const int32_t go = pool_start(__func__, net, in, out, nullptr, false, &x, &y, &unused);
  if (go <= 0) return go;
  const int64_t ih = in->h, iw = in->w, oh = out->h, ow = out->w;
  const int64_t ph = p->pad_top, sh = p->stride_h, kh = p->kernel_h;
  // Rows above pad_h and below the last band are clipped; the bands between take four rows at a
  // time, and only when every window of the four lies inside the input vertically.
  const int64_t top = std::max<int64_t>(std::min(ph, oh), 0);
  const int64_t band_end = std::min(oh, oh - 2 * ph >= 4 ? ph + 4 * ((oh - 2 * ph) / 4) : top);
  auto band_inside = [&](int64_t oy) {
    if (kh < 1 || p->kernel_w < 1) return false;
    for (int64_t r = 0; r < 4; ++r) {
      const int64_t start = (oy + r) * sh - ph;
      if (start < 0 || start + kh > ih) return false;
    }
    return true;
  };
  for (int64_t q = 0; q < static_cast<int64_t>(out->n) * out->c; ++q) {
    const float* plane = x + q * ih * iw;
    float* dst = y + q * oh * ow;
    copt_ops_maxpooling_nchw_rows(plane, dst, ih, iw, ow, p, 0, top);
    int64_t oy = top;
    for (; oy + 4 <= band_end; oy += 4) {
      if (band_inside(oy))
        maxpool_band(plane, dst, ih, iw, ow, p, oy);
      else
        copt_ops_maxpooling_nchw_rows(plane, dst, ih, iw, ow, p, oy, oy + 4);
    }
    copt_ops_maxpooling_nchw_rows(plane, dst, ih, iw, ow, p, oy, oh);
  }
  return 0;
}

int32_t copt_ops_maxpooling_nhwc_indics(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                        _vtensor_* index, const pool_param* param) {
  if (net == nullptr || in == nullptr || out == nullptr || index == nullptr || param == nullptr)
    return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  // The positions point into the pooled input: an NCHW reader converts them through these.
  index->index_flag = 1;
  index->index_c = in->c, index->index_h = in->h, index->index_w = in->w;
  const float* x;
  float *y, *pos;
  const int32_t go = pool_start(__func__, net, in, out, index, true, &x, &y, &pos);
  if (go < 0) return go;
  if (go > 0) {
    const int64_t C = in->c, ih = in->h, iw = in->w, oh = out->h, ow = out->w;
    for (int64_t b = 0; b < out->n; ++b) {
      const float* img = x + b * ih * iw * C;
      for (int64_t oy = 0; oy < oh; ++oy)
        for (int64_t ox = 0; ox < ow; ++ox) {
          const Window win = window_of(param, oy, ox, ih, iw);
          const int64_t o = ((b * oh + oy) * ow + ox) * C;
          for (int64_t c = 0; c < C; ++c) {
            float m = copt::kLowest;
            int64_t at = 0;
            for (int64_t yy = win.y0; yy < win.y1; ++yy)
              for (int64_t xx = win.x0; xx < win.x1; ++xx) {
                const float v = img[(yy * iw + xx) * C + c];
                if (v > m) m = v, at = (yy * iw + xx) * C + c;
              }
            y[o + c] = m;
            pos[o + c] = static_cast<float>(at);
          }
        }
    }
  }
  commit_out_quant(out);
  return 0;
}

int32_t copt_ops_maxpooling_nhwc_no_indics(const char*, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, const pool_param* param) {
  if (net == nullptr || in == nullptr || out == nullptr || param == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  const float* x;
  float *y, *unused;
  const int32_t go = pool_start(__func__, net, in, out, nullptr, true, &x, &y, &unused);
  if (go <= 0) return go;
  const int32_t rows = out->n * out->h;  // every image, not only the first
  return copt::run_split(net, rows, copt::thread_count(net),
                         [&](int32_t, int32_t b, int32_t e) -> ZNRT::Task* {
                           return new (std::nothrow) copt_ops_maxpooling_nhwc_no_indics_task(
                               y, x, in->c, out->c, out->h, out->w, in->w, in->h, param, b, e);
                         });
}

// ---- Average pooling: the common operations count and compute --------------------------------

int32_t copt_ops_avgpooling_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 const pool_param* param) {
  return common_ops_avgpooling_f_nchw(name, net, in, out, param);
}
int32_t copt_ops_avgpooling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 const pool_param* param) {
  return common_ops_avgpooling_f_nhwc(name, net, in, out, param);
}

// ---- Upsampling ---------------------------------------------------------------------------------

// Per image: the output cleared, then each input value stored at the output-plane position the
// index tensor gives for it. Positions outside the plane are skipped and make the call fail.
int32_t copt_ops_upsampling_nchw(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index) {
  if (net == nullptr || in == nullptr || out == nullptr || index == nullptr) return ZNRT_E_NULL_ARG;
  if (znrt_kernel_enter(net)) return 0;
  uint32_t icount = 0, ocount = 0;
  if (!copt::element_count_of(in, &icount) || !copt::element_count_of(out, &ocount) ||
      !copt::holds(index, icount) || out->n < in->n || out->c < in->c)
    return copt::refuse(__func__, "tensors do not match");
  if (ocount == 0) return 0;
  const float* x = icount > 0 ? f32(in, L1, 0) : nullptr;
  const float* pos = icount > 0 ? f32(index, L1, 0) : nullptr;
  float* y = f32(out, L1, 0);
  if (y == nullptr || (icount > 0 && (x == nullptr || pos == nullptr)))
    return copt::fetch_failure(net);
  const int64_t ip = static_cast<int64_t>(in->h) * in->w;
  const int64_t op = static_cast<int64_t>(out->h) * out->w;
  const float plane = static_cast<float>(op);
  int64_t outside = 0;
  for (int64_t b = 0; b < in->n; ++b) {
    float* yb = y + b * out->c * op;
    memset(yb, 0, static_cast<size_t>(out->c * op) * sizeof(float));
    for (int64_t c = 0; c < in->c; ++c) {
      const float* xc = x + (b * in->c + c) * ip;
      const float* pc = pos + (b * in->c + c) * ip;
      float* yc = yb + c * op;
      for (int64_t i = 0; i < ip; ++i) {
        // Tested as a float, so that NaN and huge values never reach the conversion.
        if (!(pc[i] >= 0.0f && pc[i] < plane)) {
          ++outside;
          continue;
        }
        yc[static_cast<int64_t>(pc[i])] = xc[i];
      }
    }
  }
  if (outside > 0) {
    znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, __func__, __LINE__,
             "%lld positions outside the output plane of %lld", static_cast<long long>(outside),
             static_cast<long long>(op));
    return ZNRT_E_INVALID_ARG;
  }
  return 0;
}

// The unregistered second entry: the same call.
int32_t copt_ops_upsampling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index) {
  return copt_ops_upsampling_nchw(name, net, in, out, index);
}
