// copt_conv_nhwc_1x1.cpp: the float NHWC 1x1 stride-1 convolutions: V2 (any channel counts,
// tasks over output channels), packed (4-channel blocks, calling thread), packed_V8_0 (8-channel
// blocks in the registry's scratch, tasks over pixel groups) and packed_V8_1 (8-channel blocks
// packed per task, tasks over channel blocks). Output pixel p is computed from input pixel p.
// Packed blocks: P4[o4*K + k*4 + j] = W[o4 + j][k], P8[o8*K + k*8 + j] = W[o8 + j][k]
// (copt_pack.cpp). Every image of the batch is computed.
#include "impl_copt/copt_conv_nhwc_internal.h"
#include "impl_copt/copt_kernels.h"

using copt::act;
using copt::act4;
using copt::mul_add4;
using copt::mul_add4_n;

namespace {

int64_t image_floats(const _vtensor_* t) { return static_cast<int64_t>(t->h) * t->w * t->c; }

// Four pixels x eight channels of the V8 kernels: values start at the bias, then for every k
// in order each gets P8 row k times the pixel's x[k]; clamp; store.
inline void block8_4px(const float* x, int32_t in_c, const float* p8, int32_t k, const float* bias8,
                       float* y, int32_t out_c, int32_t enabled, float bound) {
  copt::Tile8x4 t(bias8);
  copt::accumulate8x4(t, x, in_c, p8, k);
  copt::store8x4(t, y, out_c, enabled, bound);
}

}  // namespace

// ---- V2 ----------------------------------------------------------------------------------------
// Blocks of four channels from the task's first channel: four 4-lane dot products over K
// rounded down to 4, each ended as (l0 + l1) + (l2 + l3), plus the bias vector (zeros without
// one), then the tail products in order. Single channels: (l2 + l3) + (l0 + l1), the tail
// products, then the bias. Both are kept on purpose: the two forms differ in the last bit.

class copt_ops_conv_nhwc_1x1_s1x1_V2_task : public ZNRT::Task {
 public:
  float* out;
  const float* in;
  const float* w;
  const float* bias;  // null: no bias
  int32_t in_c, k, out_c, h, width;
  int32_t act_enabled;
  float act_bound;
  int32_t first_channel, end_channel;

  // Channels [o, o + 4) of pixels [p, p + P).
  template <int P>
  void Block4(int32_t o, int32_t p, int32_t k4) const {
    const float32x4_t b4 = bias != nullptr ? vld1q_f32(bias + o) : vdupq_n_f32(0.0f);
    const float* x[P];
    float32x4_t a[P][4];
#pragma GCC unroll 2
    for (int32_t i = 0; i < P; ++i) {
      x[i] = in + static_cast<int64_t>(p + i) * in_c;
      a[i][0] = a[i][1] = a[i][2] = a[i][3] = vdupq_n_f32(0.0f);
    }
    // With K below 4 the sums are zero: (0 + 0) + (0 + 0).
    const float* w0 = w + static_cast<int64_t>(o) * k;
    const float *w1 = w0 + k, *w2 = w1 + k, *w3 = w2 + k;
    for (int32_t c = 0; c < k4; c += 4) {
      const float32x4_t v0 = vld1q_f32(w0 + c), v1 = vld1q_f32(w1 + c);
      const float32x4_t v2 = vld1q_f32(w2 + c), v3 = vld1q_f32(w3 + c);
#pragma GCC unroll 2
      for (int32_t i = 0; i < P; ++i) {
        const float32x4_t xv = vld1q_f32(x[i] + c);
        a[i][0] = mul_add4(a[i][0], xv, v0);
        a[i][1] = mul_add4(a[i][1], xv, v1);
        a[i][2] = mul_add4(a[i][2], xv, v2);
        a[i][3] = mul_add4(a[i][3], xv, v3);
      }
    }
#pragma GCC unroll 2
    for (int32_t i = 0; i < P; ++i) {
      float32x4_t r = vaddq_f32(copt::reduce4x4(a[i][0], a[i][1], a[i][2], a[i][3]), b4);
      if (k4 < k) {
        float v[4];
        vst1q_f32(v, r);
        for (int32_t c = k4; c < k; ++c)
          for (int32_t j = 0; j < 4; ++j)
            v[j] += x[i][c] * w[static_cast<int64_t>(o + j) * k + c];
        r = vld1q_f32(v);
      }
      r = act4(r, act_enabled, act_bound);
      vst1q_f32(out + static_cast<int64_t>(p + i) * out_c + o, r);
    }
  }

  void Run() override {
    const int32_t k4 = k >= 4 ? k & ~3 : 0;
    const int32_t pixels = h * width;
    const int32_t block_end = first_channel + ((end_channel - first_channel) & ~3);
    for (int32_t o = first_channel; o < block_end; o += 4) {
      // Two pixels a step, then the last one: eight independent sums keep the adds from
      // waiting on each other; each sum takes its products in the one-pixel order.
      int32_t p = 0;
      for (; p + 2 <= pixels; p += 2) Block4<2>(o, p, k4);
      if (p < pixels) Block4<1>(o, p, k4);
    }
    for (int32_t o = block_end; o < end_channel; ++o) {
      const float* wo = w + static_cast<int64_t>(o) * k;
      for (int32_t p = 0; p < pixels; ++p) {
        const float* x = in + static_cast<int64_t>(p) * in_c;
        float v = 0.0f;
        if (k4 > 0) {
          float32x4_t acc = vdupq_n_f32(0.0f);
          for (int32_t c = 0; c < k4; c += 4)
            acc = mul_add4(acc, vld1q_f32(x + c), vld1q_f32(wo + c));
          v = (vgetq_lane_f32(acc, 2) + vgetq_lane_f32(acc, 3)) +
              (vgetq_lane_f32(acc, 0) + vgetq_lane_f32(acc, 1));
        }
        for (int32_t c = k4; c < k; ++c) v += x[c] * wo[c];
        if (bias != nullptr) v += bias[o];
        out[static_cast<int64_t>(p) * out_c + o] = act(v, act_enabled, act_bound);
      }
    }
  }
};

int32_t copt_ops_conv_nhwc_1x1_s1x1_V2(const char*, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                       _vtensor_* weights, _vtensor_* bias, const conv_param*) {
  copt::ConvData d;
  int32_t st = copt::fetch_conv(net, in, out, weights, bias, ZNRT_LAYOUT_NHWC, &d);
  for (int32_t b = 0; b < out->n && st == 0; ++b) {
    const float* src = d.in + b * image_floats(in);
    float* dst = d.out + b * image_floats(out);
    st =
        copt::run_split(net, out->c, copt::thread_count(net), [&](int32_t, int32_t c0, int32_t c1) {
          auto* t = new (std::nothrow) copt_ops_conv_nhwc_1x1_s1x1_V2_task();
          if (t == nullptr) return static_cast<ZNRT::Task*>(nullptr);
          t->out = dst;
          t->in = src;
          t->w = d.w;
          t->bias = d.bias;
          t->in_c = in->c;
          t->k = weights->c;
          t->out_c = out->c;
          t->h = out->h;
          t->width = out->w;
          t->act_enabled = static_cast<int32_t>(out->fused);
          t->act_bound = out->fuse_bound;
          t->first_channel = c0;
          t->end_channel = c1;
          return static_cast<ZNRT::Task*>(t);
        });
  }
  return st;
}

// ---- packed (4-channel blocks, calling thread) -------------------------------------------------

int32_t copt_ops_conv_nhwc_1x1_s1x1_packed(const char*, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                           const conv_param*) {
  copt::ConvData d;
  int32_t st = copt::fetch_biased(net, in, out, weights, bias, ZNRT_LAYOUT_NHWC, &d);
  if (st != 0) return st;
  const int32_t ci = in->c, k = weights->c, co = out->c, h = out->h, width = out->w;
  float* p4 = copt::alloc_floats(net, static_cast<int64_t>(co) * ci);
  if (p4 == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  pack_rows4(d.w, p4, ci, co);
  const int32_t row = (width + 3) & ~3;
  for (int32_t b = 0; b < out->n; ++b) {
    const float* src = d.in + b * image_floats(in);
    float* dst = d.out + b * image_floats(out);
    for (int32_t o4 = 0; o4 < co; o4 += 4) {
      const float* blk = p4 + static_cast<int64_t>(o4) * ci;
      const float32x4_t b4 = vld1q_f32(d.bias + o4);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < width; x += 4) {
          const float* px = src + (static_cast<int64_t>(y) * row + x) * ci;
          float32x4_t acc[4] = {b4, b4, b4, b4};
          for (int32_t c = 0; c < k; ++c) {
            const float32x4_t wv = vld1q_f32(blk + c * 4);
            for (int32_t i = 0; i < 4; ++i) acc[i] = mul_add4_n(acc[i], wv, px[i * ci + c]);
          }
          float* py = dst + (static_cast<int64_t>(y) * row + x) * co + o4;
          for (int32_t i = 0; i < 4; ++i)
            vst1q_f32(py + i * co, act4(acc[i], static_cast<int32_t>(out->fused), out->fuse_bound));
        }
    }
  }
  mem_free(net, p4);
  return 0;
}

// ---- packed_V8_0 (weights packed once per call into the registry's scratch)
// -----------------------

class copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0_task : public ZNRT::Task {
 public:
  float* out;
  const float* in;
  const float* packed;  // 16-byte aligned start of the scratch
  const float* bias;
  int32_t in_c, k, out_c, h, width;
  int32_t act_enabled;
  float act_bound;
  int32_t first_pixel, end_pixel;

  void Run() override {
    for (int32_t p = first_pixel; p < end_pixel; p += 4)
      for (int32_t o8 = 0; o8 < out_c; o8 += 8)
        block8_4px(in + static_cast<int64_t>(p) * in_c, in_c,
                   packed + static_cast<int64_t>(o8) * in_c, k, bias + o8,
                   out + static_cast<int64_t>(p) * out_c + o8, out_c, act_enabled, act_bound);
  }
};

int32_t copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0(const char*, znrt_net* net, _vtensor_* in,
                                                _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                                const conv_param*) {
  copt::ConvData d;
  int32_t st = copt::fetch_biased(net, in, out, weights, bias, ZNRT_LAYOUT_NHWC, &d);
  if (st != 0) return st;
  const int32_t ci = in->c, co = out->c, pixels = out->h * out->w;
  const int64_t need = static_cast<int64_t>(co) * ci;
  if (net->backend_state == nullptr || net->backend_state->thread_groups == nullptr ||
      need > 0x1FFFFFFB)
    return ZNRT_E_INVALID_ARG;
  // Called through the dispatcher the count already covers this layer; called on its own it
  // must not find a scratch too small for its copy.
  ZNRT::thread_groups* g = net->backend_state->thread_groups;
  if (need > g->largest_weight_count) g->largest_weight_count = static_cast<int32_t>(need);
  void* scratch = group_scratch(net);
  if (scratch == nullptr) return copt::fetch_failure(net);
  float* p8 = copt::align16(scratch);
  pack_rows8(d.w, p8, 1, 1, ci, co);
  const int32_t threads = copt::thread_count(net);
  const int32_t q = pixels / 4 / threads;
  for (int32_t b = 0; b < out->n && st == 0; ++b) {
    const float* src = d.in + b * image_floats(in);
    float* dst = d.out + b * image_floats(out);
    std::vector<ZNRT::Task*> list;
    for (int32_t i = 0; i < threads; ++i) {
      const bool last = i + 1 == threads;
      if (!last && q < 1) continue;  // with no whole group per task the last does all
      auto* t = new (std::nothrow) copt_ops_conv_nhwc_1x1_s1x1_packed_V8_0_task();
      if (t == nullptr) {
        for (ZNRT::Task* done : list) delete done;
        return ZNRT_E_OUT_OF_MEMORY;
      }
      t->out = dst;
      t->in = src;
      t->packed = p8;
      t->bias = d.bias;
      t->in_c = ci;
      t->k = weights->c;
      t->out_c = co;
      t->h = out->h;
      t->width = out->w;
      t->act_enabled = static_cast<int32_t>(out->fused);
      t->act_bound = out->fuse_bound;
      t->first_pixel = i * 4 * q;
      t->end_pixel = last ? pixels : (i + 1) * 4 * q;
      list.push_back(t);
    }
    execute_tasks(group0(net), list);
  }
  return st;
}

// ---- packed_V8_1 (each task packs one block at a time into its own slice)
// ------------------------

class copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1_task : public ZNRT::Task {
 public:
  float* out;
  const float* in;
  const float* w;  // unpacked, rows of K
  float* slice;    // 8 * C_in floats, 16-byte aligned
  const float* bias;
  int32_t in_c, k, out_c, h, width;
  int32_t act_enabled;
  float hi;  // the upper clamp: the bound, or 1e8 for an open one
  int32_t first_channel, end_channel;

  void Run() override {
    const int32_t pixels = h * width;
    for (int32_t o8 = first_channel; o8 < end_channel; o8 += 8) {
      pack_rows8(w + static_cast<int64_t>(o8) * k, slice, 1, 1, in_c, 8);
      for (int32_t p = 0; p + 4 <= pixels; p += 4)
        block8_4px(in + static_cast<int64_t>(p) * in_c, in_c, slice, k, bias + o8,
                   out + static_cast<int64_t>(p) * out_c + o8, out_c, act_enabled, hi);
    }
  }
};

int32_t copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1(const char*, znrt_net* net, _vtensor_* in,
                                                _vtensor_* out, _vtensor_* weights, _vtensor_* bias,
                                                const conv_param*) {
  copt::ConvData d;
  int32_t st = copt::fetch_biased(net, in, out, weights, bias, ZNRT_LAYOUT_NHWC, &d);
  if (st != 0) return st;
  const int32_t ci = in->c, co = out->c, threads = copt::thread_count(net);
  const float hi = copt::capped_bound(static_cast<int32_t>(out->fused), out->fuse_bound);
  const int64_t slice_floats = 8 * static_cast<int64_t>(ci) + 6;
  float* base = copt::alloc_floats(net, slice_floats * threads, 16);
  if (base == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int32_t q = co / 8 / threads;
  const int32_t tasks = q < 8 ? 1 : threads;
  for (int32_t b = 0; b < out->n && st == 0; ++b) {
    const float* src = d.in + b * image_floats(in);
    float* dst = d.out + b * image_floats(out);
    st = copt::run_split(net, co, tasks, [&](int32_t i, int32_t, int32_t) {
      auto* t = new (std::nothrow) copt_ops_conv_nhwc_1x1_s1x1_packed_V8_1_task();
      if (t == nullptr) return static_cast<ZNRT::Task*>(nullptr);
      t->out = dst;
      t->in = src;
      t->w = d.w;
      t->slice = copt::align16(base + i * slice_floats);
      t->bias = d.bias;
      t->in_c = ci;
      t->k = weights->c;
      t->out_c = co;
      t->h = out->h;
      t->width = out->w;
      t->act_enabled = static_cast<int32_t>(out->fused);
      t->hi = hi;
      // Blocks of 8q channels; the last task ends at C_out.
      t->first_channel = tasks == 1 ? 0 : 8 * q * i;
      t->end_channel = tasks == 1 || i + 1 == tasks ? co : 8 * q * (i + 1);
      return static_cast<ZNRT::Task*>(t);
    });
  }
  mem_free(net, base);
  return st;
}
