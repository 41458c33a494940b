// qopt_pooling.cpp: 8-bit max pooling (optionally recording where each maximum came from),
// average pooling with its window-coefficient tables, and unpooling by recorded positions.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"
#include "impl_qopt/qopt_rows.h"
#include "znrt/znrt_numeric.h"

namespace {

class qopt_ops_maxpooling_nhwc_task : public ZNRT::Task {
 public:
  qopt_ops_maxpooling_nhwc_task(uint8_t* out, const uint8_t* in, float* index,
                                const qopt_maxpool_geom& g, int32_t row0, int32_t row1)
      : out_(out), in_(in), index_(index), g_(g), row0_(row0), row1_(row1) {}
  void Run() override { qopt_maxpool_rows(in_, out_, index_, g_, row0_, row1_); }

 private:
  uint8_t* out_;
  const uint8_t* in_;
  float* index_;
  qopt_maxpool_geom g_;
  int32_t row0_, row1_;
};

// Window coefficients of average pooling: out = clamp((O + S * M) >> Q) ~ floor(S / n + 0.5).
struct AvgCoef {
  int32_t M, O, Q;
};

// The rule in double precision, pre-shift from 24 (tables and counts above 256 alike).
AvgCoef avg_rule(int32_t n) {
  const double h = static_cast<double>(static_cast<float>(n * 0.5));
  double V = std::max(h + 256.0, static_cast<double>(n));
  int32_t P = 24;
  while (V > 0.5 && P > 0) {
    V *= 0.5;
    --P;
  }
  const int32_t D = qopt_round_sat(static_cast<double>(n) * ldexp(1.0, P));
  const int32_t Q = qopt_shift_below(D);
  const double r = ldexp(1.0, Q) / static_cast<double>(D);
  return {qopt_round_sat(r * ldexp(1.0, P)), qopt_round_sat(h * ldexp(1.0, P) * r), Q};
}

// The three tables of 256 entries (entry n - 1 for a window of n), built once.
struct AvgTables {
  AvgCoef e[256];
  AvgTables() {
    for (int32_t n = 1; n <= 256; ++n) e[n - 1] = avg_rule(n);
  }
};
AvgCoef avg_coef(int32_t n) {
  static const AvgTables tables;
  return n <= 256 ? tables.e[n - 1] : avg_rule(n);
}

// Average of one channel window: pixels in [h0, h1) x [w0, w1) of channel c.
inline uint8_t avg_value(const uint8_t* in, int64_t row_stride, int64_t col_stride, int32_t h0,
                         int32_t h1, int32_t w0, int32_t w1, const AvgCoef& k) {
  uint32_t S = 0;  // the 32-bit sum the multiply-add takes
  for (int32_t y = h0; y < h1; ++y)
    for (int32_t x = w0; x < w1; ++x) S += in[y * row_stride + x * col_stride];
  return static_cast<uint8_t>(
      qopt_clamp_u8(qopt_wrap_madd(k.O, static_cast<int32_t>(S), k.M) >> k.Q));
}

// One output plane of average pooling over a channel reached through the strides; the divisor
// counts the padded extent, the sum only real input.
void avg_plane(const uint8_t* in, uint8_t* out, int64_t in_row, int64_t in_col, int64_t out_row,
               int64_t out_col, int32_t in_h, int32_t in_w, int32_t out_h, int32_t out_w,
               const pool_param& p, int32_t pad_bottom, int32_t pad_right, const AvgCoef& full,
               int32_t N) {
  for (int32_t oy = 0; oy < out_h; ++oy)
    for (int32_t ox = 0; ox < out_w; ++ox) {
      int32_t h0 = oy * p.stride_h - p.pad_top;
      int32_t h1 = std::min(h0 + p.kernel_h, in_h + pad_bottom);
      int32_t w0 = ox * p.stride_w - p.pad_left;
      int32_t w1 = std::min(w0 + p.kernel_w, in_w + pad_right);
      const int32_t n = (h1 - h0) * (w1 - w0);
      h1 = std::min(h1, in_h);
      w1 = std::min(w1, in_w);
      h0 = std::max(h0, 0);
      w0 = std::max(w0, 0);
      uint8_t& o = out[oy * out_row + ox * out_col];
      if (n < 1 || h1 <= h0 || w1 <= w0) {  // a window outside the padded input: nothing to average
        o = 0;
        continue;
      }
      o = avg_value(in, in_row, in_col, h0, h1, w0, w1, n == N ? full : avg_coef(n));
    }
}

// pad_bottom and pad_right raised to at least pad_top and pad_left, in a local copy.
pool_param avg_record(const pool_param* param) {
  pool_param p = *param;
  if (p.pad_top > p.reserved[0]) p.reserved[0] = p.pad_top;
  if (p.pad_left > p.reserved[1]) p.reserved[1] = p.pad_left;
  return p;
}

bool valid_window(const pool_param* p) {
  return p != nullptr && p->kernel_h > 0 && p->kernel_w > 0 && p->stride_h > 0 && p->stride_w > 0;
}

}  // namespace

int32_t qopt_ops_maxpooling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index, const pool_param* param) {
  if (znrt_kernel_enter(net)) return 0;
  if (!valid_window(param) || out->c != in->c || out->n < in->n) return ZNRT_E_INVALID_ARG;
  if (index != nullptr) {
    if (element_count(index) < element_count(out)) return ZNRT_E_INVALID_ARG;
    index->index_flag = 1;
    index->index_c = in->c;
    index->index_h = in->h;
    index->index_w = in->w;
  }
  const qopt_maxpool_geom g = {in->c,           out->c,          out->w,         in->w,
                               in->h,           param->pad_left, param->pad_top, param->stride_w,
                               param->stride_h, param->kernel_w, param->kernel_h};
  const uint8_t* x = u8(in, ZNRT_LAYOUT_NHWC, 0);
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NHWC, 1) : nullptr;
  float* idx = nullptr;
  if (y != nullptr && index != nullptr) idx = f32(index, ZNRT_LAYOUT_INDEX_NHWC, 1);
  if (y == nullptr || (index != nullptr && idx == nullptr)) return ZNRT_E_OUT_OF_MEMORY;
  const uint32_t out_batch = static_cast<uint32_t>(out->c) * out->h * out->w;
  for (int32_t b = 0; b < in->n; ++b) {
    const uint8_t* xb = x + batch_offset_nchw(in, b);
    uint8_t* yb = y + batch_offset_nchw(out, b);
    float* ib = idx ? idx + static_cast<size_t>(b) * out_batch : nullptr;
    const int32_t st = qopt_run_split(net, out->h, [&](int32_t, int32_t r0, int32_t r1) {
      return new (std::nothrow) qopt_ops_maxpooling_nhwc_task(yb, xb, ib, g, r0, r1);
    });
    if (st != 0) return st;
  }
  if (!(in->scale == out->out_scale && in->zero_point == out->out_zero_point)) {
    const qopt_affine f =
        qopt_affine_plain(in->scale, in->zero_point, out->out_scale, out->out_zero_point);
    requantize_u8_to_u8(y, y, static_cast<int32_t>(element_count(out)), f.A, f.B, f.k);
  }
  commit_out_quant(out);
  return 0;
}

int32_t qopt_ops_avgpooling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 const pool_param* param) {
  if (znrt_kernel_enter(net)) return 0;
  if (!valid_window(param) || out->c != in->c || out->n > in->n) return ZNRT_E_INVALID_ARG;
  const pool_param p = avg_record(param);
  const uint8_t* x = u8(in, ZNRT_LAYOUT_NHWC, 0);
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NHWC, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int32_t N = p.kernel_h * p.kernel_w;
  const AvgCoef full = avg_coef(N);
  const int32_t nc = in->c;
  for (int32_t b = 0; b < out->n; ++b)
    for (int32_t c = 0; c < nc; ++c)
      avg_plane(x + batch_offset_nhwc(in, b) + c, y + batch_offset_nhwc(out, b) + c,
                static_cast<int64_t>(in->w) * nc, nc, static_cast<int64_t>(out->w) * nc, nc, in->h,
                in->w, out->h, out->w, p, p.reserved[0], p.reserved[1], full, N);
  commit_out_quant(out);
  return 0;
}

int32_t qopt_ops_avgpooling_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 const pool_param* param) {
  if (znrt_kernel_enter(net)) return 0;
  if (!valid_window(param) || out->c != in->c || out->n > in->n) return ZNRT_E_INVALID_ARG;
  const pool_param p = avg_record(param);
  const uint8_t* x = u8(in, ZNRT_LAYOUT_NCHW, 0);
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NCHW, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int32_t N = p.kernel_h * p.kernel_w;
  const AvgCoef full = avg_coef(N);
  for (int32_t b = 0; b < out->n; ++b)
    for (int32_t c = 0; c < in->c; ++c)
      avg_plane(x + plane_offset_nchw(in, b, c), y + plane_offset_nchw(out, b, c), in->w, 1, out->w,
                1, in->h, in->w, out->h, out->w, p, p.reserved[0], p.reserved[1], full, N);
  commit_out_quant(out);
  return 0;
}

namespace {

// Positions outside the output batch (or not numbers) are skipped: they name no element.
inline bool valid_position(float v, uint32_t limit) {
  return v >= 0.0f && v < static_cast<float>(limit);
}

}  // namespace

int32_t qopt_ops_upsampling_nhwc(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index) {
  if (znrt_kernel_enter(net)) return 0;
  const uint32_t in_batch = static_cast<uint32_t>(in->c) * in->h * in->w;
  const uint32_t out_batch = static_cast<uint32_t>(out->c) * out->h * out->w;
  if (index == nullptr || out->n < in->n || element_count(index) < element_count(in))
    return ZNRT_E_INVALID_ARG;
  const float* idx = f32(index, ZNRT_LAYOUT_INDEX_NHWC, 0);
  const uint8_t* x = idx ? u8(in, ZNRT_LAYOUT_NHWC, 0) : nullptr;
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NHWC, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const uint8_t fill = static_cast<uint8_t>(out->out_zero_point);
  for (int32_t b = 0; b < in->n; ++b) {
    const size_t io = batch_offset_nhwc(in, b);
    uint8_t* yb = y + batch_offset_nhwc(out, b);
    memset(yb, fill, out_batch);
    for (uint32_t k = 0; k < in_batch; ++k)
      if (valid_position(idx[io + k], out_batch))
        yb[static_cast<uint32_t>(idx[io + k])] = x[io + k];
  }
  commit_out_quant(out);
  return 0;
}

int32_t qopt_ops_upsampling_nchw(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                 _vtensor_* index) {
  if (znrt_kernel_enter(net)) return 0;
  const uint32_t in_plane = plane_size(in), out_plane = plane_size(out);
  if (index == nullptr || out->n < in->n || out->c < in->c ||
      element_count(index) < element_count(in))
    return ZNRT_E_INVALID_ARG;
  const float* idx = f32(index, ZNRT_LAYOUT_INDEX_NCHW, 0);
  const uint8_t* x = idx ? u8(in, ZNRT_LAYOUT_NCHW, 0) : nullptr;
  uint8_t* y = x ? u8(out, ZNRT_LAYOUT_NCHW, 1) : nullptr;
  if (y == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  memset(y, static_cast<uint8_t>(out->out_zero_point), element_count(out));
  for (int32_t b = 0; b < in->n; ++b)
    for (int32_t c = 0; c < in->c; ++c) {
      const size_t io = plane_offset_nchw(in, b, c);
      uint8_t* yp = y + plane_offset_nchw(out, b, c);
      for (uint32_t k = 0; k < in_plane; ++k)
        if (valid_position(idx[io + k], out_plane))
          yp[static_cast<uint32_t>(idx[io + k])] = x[io + k];
    }
  commit_out_quant(out);
  return 0;
}
