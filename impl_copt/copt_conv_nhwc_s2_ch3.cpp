// copt_conv_nhwc_s2_ch3.cpp: the float NHWC three-channel stride-2 convolutions with 3x3 and 5x5
// windows (C_out and output width multiples of 4, bias): weights repacked per call in blocks of
// four output channels (pack_3x3_ch3_rows4 / pack_5x5_ch3_rows4), output rows split over tasks,
// each task rolling its own window of S zero-padded input rows. A step is 4 output pixels x 4
// output channels; a value starts at the bias and adds its products in the order ky, kx, c.
// Window of output row y: input rows 2y - pad_top ... 2y - pad_top + S - 1, a row outside the
// input being zeros, for both sizes (the 5x5 form does not assume pad_top 2 and an input of
// exactly twice the output height: it would read a row past the input for an odd height).
// Every image of the batch is computed.
#include <string.h>

#include "impl_copt/copt_conv_nhwc_internal.h"
#include "impl_copt/copt_kernels.h"
#include "znrt/znrt_numeric.h"

using copt::act4;
using copt::mul_add4_n;

namespace {

// The three channels of one tap added to a pixel's four output channels, in channel order.
inline float32x4_t tap3(float32x4_t acc, const float32x4x3_t& wv, const float* px) {
  acc = mul_add4_n(acc, wv.val[0], px[0]);
  acc = mul_add4_n(acc, wv.val[1], px[1]);
  return mul_add4_n(acc, wv.val[2], px[2]);
}

template <int S>
class ch3_s2_task : public ZNRT::Task {
 public:
  float* out;
  const float* in;  // image b, 3 channels
  float* area;      // S padded rows of pw * 3 floats, 16-byte aligned
  const float* packed;
  const float* bias;
  int32_t in_c, out_c, out_w, in_w, pad_left, pad_right, in_h, pad_top;
  int32_t act_enabled;
  float hi;
  int32_t first_row, end_row;

  void Run() override {
    const int32_t pw = pad_left + in_w + pad_right;
    const int64_t row_floats = static_cast<int64_t>(pw) * 3;
    float* slot[S];
    for (int32_t i = 0; i < S; ++i) slot[i] = area + i * row_floats;
    for (int32_t y = first_row; y < end_row; ++y) {
      const int32_t r = 2 * y - pad_top;
      if (y == first_row) {
        for (int32_t i = 0; i < S; ++i) fill(slot[i], r + i, row_floats);
      } else {
        // Stride 2: the rows from the third slot on move up two slots; the two top slots are
        // reused for the two new rows.
        float* old0 = slot[0];
        float* old1 = slot[1];
        for (int32_t i = 0; i + 2 < S; ++i) slot[i] = slot[i + 2];
        slot[S - 2] = old0;
        slot[S - 1] = old1;
        for (int32_t i = S - 2; i < S; ++i) fill(slot[i], r + i, row_floats);
      }
      compute_row(y, slot);
    }
  }

 private:
  void fill(float* dst, int32_t row, int64_t row_floats) const {
    if (row >= 0 && row < in_h)
      pad_row(in + static_cast<int64_t>(row) * in_w * 3, dst, in_w, 3, pad_left, pad_right);
    else
      memset(dst, 0, static_cast<size_t>(row_floats) * sizeof(float));
  }

  void compute_row(int32_t y, float* const* slot) const {
    for (int32_t x = 0; x < out_w; x += 4)
      for (int32_t o = 0; o < out_c; o += 4) {
        const float* blk = packed + (o / 4) * 12 * S * S;
        const float32x4_t b4 = vld1q_f32(bias + o);
        float32x4_t a0 = b4, a1 = b4, a2 = b4, a3 = b4;  // pixels x .. x + 3 (named: see Tile8x4)
        for (int32_t ky = 0; ky < S; ++ky)
          for (int32_t kx = 0; kx < S; ++kx) {
            // One structured load: the three 4-lane weight vectors of the tap, one per channel.
            const float32x4x3_t wv = vld3q_f32(blk + (ky * S + kx) * 12);
            const float* px = slot[ky] + (2 * x + kx) * 3;  // pixel x; the next ones 6 floats on
            a0 = tap3(a0, wv, px);
            a1 = tap3(a1, wv, px + 6);
            a2 = tap3(a2, wv, px + 12);
            a3 = tap3(a3, wv, px + 18);
          }
        float* dst = out + (static_cast<int64_t>(y) * out_w + x) * out_c + o;
        vst1q_f32(dst, act4(a0, act_enabled, hi));
        vst1q_f32(dst + out_c, act4(a1, act_enabled, hi));
        vst1q_f32(dst + 2 * out_c, act4(a2, act_enabled, hi));
        vst1q_f32(dst + 3 * out_c, act4(a3, act_enabled, hi));
      }
  }
};

template <int S, class Task>
int32_t ch3_s2_kernel(znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* weights,
                      _vtensor_* bias, const conv_param* p) {
  const float hi = copt::capped_bound(static_cast<int32_t>(out->fused), out->fuse_bound);
  copt::ConvData d;
  int32_t st = copt::fetch_biased(net, in, out, weights, bias, ZNRT_LAYOUT_NHWC, &d);
  if (st != 0) return st;
  const int32_t threads = copt::thread_count(net), co = out->c, oh = out->h, ow = out->w;
  const int64_t pw = static_cast<int64_t>(p->pad_left) + in->w + p->pad_right;
  const int64_t area_floats = 3 * pw * S + 4;
  float* base = copt::alloc_floats(net, threads * area_floats + 3LL * S * S * co, 32);
  if (base == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  float* packed = copt::align16(base + threads * area_floats);
  if (S == 3)
    pack_3x3_ch3_rows4(d.w, packed, co);
  else
    pack_5x5_ch3_rows4(d.w, packed, co);
  for (int32_t b = 0; b < out->n && st == 0; ++b) {
    const float* src = d.in + static_cast<int64_t>(b) * in->h * in->w * 3;
    float* dst = d.out + static_cast<int64_t>(b) * oh * ow * co;
    st = copt::run_split(net, oh, threads, [&](int32_t i, int32_t r0, int32_t r1) {
      auto* t = new (std::nothrow) Task();
      if (t == nullptr) return static_cast<ZNRT::Task*>(nullptr);
      t->out = dst;
      t->in = src;
      t->area = copt::align16(base + i * area_floats);
      t->packed = packed;
      t->bias = d.bias;
      t->in_c = in->c;
      t->out_c = co;
      t->out_w = ow;
      t->in_w = in->w;
      t->pad_left = p->pad_left;
      t->pad_right = p->pad_right;
      t->in_h = in->h;
      t->pad_top = p->pad_top;
      t->act_enabled = static_cast<int32_t>(out->fused);
      t->hi = hi;
      t->first_row = r0;
      t->end_row = r1;
      return static_cast<ZNRT::Task*>(t);
    });
  }
  mem_free(net, base);
  return st;
}

}  // namespace

class copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4_task : public ch3_s2_task<3> {};
class copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4_task : public ch3_s2_task<5> {};

int32_t copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4(const char*, znrt_net* net, _vtensor_* in,
                                                  _vtensor_* out, _vtensor_* weights,
                                                  _vtensor_* bias, const conv_param* p) {
  return ch3_s2_kernel<3, copt_ops_conv_nhwc_3x3_s2x2_ch3_packed_V4_task>(net, in, out, weights,
                                                                          bias, p);
}

int32_t copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4(const char*, znrt_net* net, _vtensor_* in,
                                                  _vtensor_* out, _vtensor_* weights,
                                                  _vtensor_* bias, const conv_param* p) {
  return ch3_s2_kernel<5, copt_ops_conv_nhwc_5x5_s2x2_ch3_packed_V4_task>(net, in, out, weights,
                                                                          bias, p);
}
