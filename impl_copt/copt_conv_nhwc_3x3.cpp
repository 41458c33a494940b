// copt_conv_nhwc_3x3.cpp: the float NHWC eight-channel packed convolutions (C_in a multiple of
// 4, C_out of 8, output width of 4, bias): copt_ops_conv_nhwc_3x3_s1x1_packed_V8 (3x3 stride 1,
// tasks over output rows, channel-group packing) and copt_ops_conv_nhwc_packed_V8 (any window and
// stride, calling thread, tap-major packing). Both step 4 output pixels x 8 output channels
// (eight 4-lane accumulators started at the bias); they add the same products in different
// orders, so their results may differ in the last bit. Every image of the batch is computed.
#include "impl_copt/copt_conv_nhwc_internal.h"
#include "impl_copt/copt_kernels.h"

using copt::accumulate8x4;
using copt::store8x4;

namespace {

// Channel I of a group for the four pixels: the 8 packed weights times each pixel's value
// (lane I of its group vector), multiplied by lane and then added.
template <int I>
inline void channel_step(copt::Tile8x4& t, float32x4_t x0, float32x4_t x1, float32x4_t x2,
                         float32x4_t x3, const float* wt) {
  const float32x4_t w0 = vld1q_f32(wt + I * 8), w1 = vld1q_f32(wt + I * 8 + 4);
  t.a00 = vaddq_f32(t.a00, vmulq_laneq_f32(w0, x0, I));
  t.a01 = vaddq_f32(t.a01, vmulq_laneq_f32(w1, x0, I));
  t.a10 = vaddq_f32(t.a10, vmulq_laneq_f32(w0, x1, I));
  t.a11 = vaddq_f32(t.a11, vmulq_laneq_f32(w1, x1, I));
  t.a20 = vaddq_f32(t.a20, vmulq_laneq_f32(w0, x2, I));
  t.a21 = vaddq_f32(t.a21, vmulq_laneq_f32(w1, x2, I));
  t.a30 = vaddq_f32(t.a30, vmulq_laneq_f32(w0, x3, I));
  t.a31 = vaddq_f32(t.a31, vmulq_laneq_f32(w1, x3, I));
}

}  // namespace

// Order per value: kernel row ky, channel group g, kernel column kx, channel i of the group;
// the 96 packed floats of one (ky, g) are read strictly in order.
class copt_ops_conv_nhwc_3x3_s1x1_packed_V8_task : public ZNRT::Task, public copt::RowTaskFields {
 public:
  void Run() override {
    const int32_t groups = k / 4;
    const int64_t block = 8 * static_cast<int64_t>(kernel_h) * kernel_w * k;
    for (int32_t y = first_row; y < end_row; ++y)
      for (int32_t x = 0; x < out_w; x += 4)
        for (int32_t o = 0; o < out_c; o += 8) {
          copt::Tile8x4 t(bias + o);
          const float* blk = w + (o / 8) * block;
          for (int32_t ky = 0; ky < kernel_h; ++ky) {
            const float* row = in + (static_cast<int64_t>(y) * stride_h + ky) * row_width * in_c +
                               static_cast<int64_t>(x) * stride_w * in_c;
            for (int32_t g = 0; g < groups; ++g)
              for (int32_t kx = 0; kx < kernel_w; ++kx) {
                const float* wt =
                    blk + ((static_cast<int64_t>(ky) * groups + g) * kernel_w + kx) * 32;
                // The group's four channels of each pixel.
                const float* px = row + kx * in_c + 4 * g;
                const float32x4_t x0 = vld1q_f32(px), x1 = vld1q_f32(px + in_c);
                const float32x4_t x2 = vld1q_f32(px + 2 * in_c), x3 = vld1q_f32(px + 3 * in_c);
                channel_step<0>(t, x0, x1, x2, x3, wt);
                channel_step<1>(t, x0, x1, x2, x3, wt);
                channel_step<2>(t, x0, x1, x2, x3, wt);
                channel_step<3>(t, x0, x1, x2, x3, wt);
              }
          }
          store8x4(t, out + (static_cast<int64_t>(y) * out_w + x) * out_c + o, out_c, act_enabled,
                   act_bound);
        }
  }
};

int32_t copt_ops_conv_nhwc_3x3_s1x1_packed_V8(const char*, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                              const conv_param* p) {
  copt::ConvData d;
  copt::ReadImage read(net, in, p);
  int32_t st = copt::open_padded(net, in, out, weights, bias, read, &d);
  if (st != 0) return st;
  float* packed =
      copt::alloc_floats(net, static_cast<int64_t>(out->c) * weights->h * weights->w * weights->c);
  if (packed == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  pack_rows8_c4(d.w, packed, weights->w, weights->h, weights->c, out->c);
  st = copt::run_row_tasks<copt_ops_conv_nhwc_3x3_s1x1_packed_V8_task>(net, in, out, weights, p, d,
                                                                       read, packed);
  mem_free(net, packed);
  return st;
}

// Order per value: ky, kx, then every channel k.
int32_t copt_ops_conv_nhwc_packed_V8(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                     _vtensor_* weights, _vtensor_* bias, const conv_param* p) {
  copt::ConvData d;
  copt::ReadImage read(net, in, p);
  const int32_t st = copt::open_padded(net, in, out, weights, bias, read, &d);
  if (st != 0) return st;
  const int32_t kh = weights->h, kw = weights->w, k = weights->c, ci = in->c;
  const int32_t oh = out->h, ow = out->w, co = out->c;
  const int64_t taps = static_cast<int64_t>(kh) * kw;
  float* packed = copt::alloc_floats(net, static_cast<int64_t>(co) * taps * k);
  if (packed == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  pack_rows8(d.w, packed, kw, kh, k, co);
  const int32_t enabled = static_cast<int32_t>(out->fused);
  const float bound = out->fuse_bound;
  const int64_t pixel_step = static_cast<int64_t>(p->stride_w) * ci;
  for (int32_t b = 0; b < out->n; ++b) {
    const float* img = read.image(d.in, b);
    float* dst = d.out + static_cast<int64_t>(b) * oh * ow * co;
    for (int32_t y = 0; y < oh; ++y)
      for (int32_t x = 0; x < ow; x += 4)
        for (int32_t o = 0; o < co; o += 8) {
          copt::Tile8x4 t(d.bias + o);
          const float* blk = packed + (o / 8) * taps * k * 8;
          for (int32_t ky = 0; ky < kh; ++ky)
            for (int32_t kx = 0; kx < kw; ++kx) {
              const float* px = img + ((static_cast<int64_t>(y) * p->stride_h + ky) * read.width() +
                                       static_cast<int64_t>(x) * p->stride_w + kx) *
                                          ci;
              accumulate8x4(t, px, pixel_step, blk + (ky * kw + kx) * static_cast<int64_t>(k) * 8,
                            k);
            }
          store8x4(t, dst + (static_cast<int64_t>(y) * ow + x) * co + o, co, enabled, bound);
        }
  }
  mem_free(net, packed);
  return 0;
}
