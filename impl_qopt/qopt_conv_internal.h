// qopt_conv_internal.h: what the 8-bit convolution files share: the entries listed in
// qopt_conv_kernels.inc with their scalar references (namespace ref), the dispatchers' choices,
// the opened layer (data pointers, geometry, requantisation constants), per-call scratch, the
// weight and input packers, and the vector steps of the packed kernels.
// Read qopt_kernels.h (contract) and qopt_requant.h (arithmetic) first.
#ifndef KAZ_IMPL_QOPT_QOPT_CONV_INTERNAL_H
#define KAZ_IMPL_QOPT_QOPT_CONV_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "base/simd.h"
#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_requant.h"

typedef int32_t (*qopt_conv_fn)(const char* name, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                _vtensor_* weights, _vtensor_* bias, const conv_param* param);

#define QOPT_CONV_KERNEL(name, fused)                                                         \
  int32_t name(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w, \
               _vtensor_* b, const conv_param* p);
#include "impl_qopt/qopt_conv_kernels.inc"

// Plain single-thread loops that compute what each entry of the same name computes, byte for
// byte: the convolution itself, with the entry's rounding form, fused activation and pixel
// mapping. The tests and benchmarks hold the vector kernels against them.
namespace ref {
#include "impl_qopt/qopt_conv_kernels.inc"
// The dispatcher's choice, then the reference of the chosen kernel.
int32_t qopt_ops_conv_nhwc(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                           _vtensor_* w, _vtensor_* b, const conv_param* p);

// What distinguishes the references: the rounding of the right shift, whether a ReLU recorded
// on the output is applied, and how output pixels find their input.
enum class qopt_ref_round {
  kAway,            // half away from zero
  kUp,              // half up
  kDepthwiseBlocks  // half up for the channels in blocks of 8, half away for the rest
};
struct qopt_ref_form {
  qopt_ref_round round = qopt_ref_round::kAway;
  bool fused = false;
  bool pixel_map = false;  // output pixel p from input pixel p (the stride-1 packed 1x1 kernels)
};
// The convolution in plain loops: every tap of the window at (oy * stride_h - pad_top + ky,
// ox * stride_w - pad_left + kx) inside the input (the others are the zero point), bias first,
// int32 sums, the requantisation of the form. Every image of the output.
int32_t qopt_ref_conv(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w,
                      _vtensor_* b, const conv_param* p, const qopt_ref_form& form);
}  // namespace ref
#undef QOPT_CONV_KERNEL

enum qopt_conv_id : int32_t {
#define QOPT_CONV_KERNEL(name, fused) QOPT_CONV_ID_##name,
#include "impl_qopt/qopt_conv_kernels.inc"
#undef QOPT_CONV_KERNEL
  QOPT_CONV_ID_COUNT
};

struct qopt_conv_entry {
  const char* name;
  qopt_conv_fn fn;
  qopt_conv_fn ref;
  int32_t fused;  // applies a ReLU recorded on its output
};
const qopt_conv_entry& qopt_conv_entry_of(qopt_conv_id id);

// ---- Choices (no tensor data is read) ---------------------------------------------------------

// Kernel height and width 1 and all four pads 0.
bool qopt_is_pointwise(const conv_param* p);
// Rows 1 to 16 of the dispatcher's table: one of the leaves, or a family dispatcher.
qopt_conv_id qopt_conv_pick(const _vtensor_* in, const _vtensor_* out, const _vtensor_* bias,
                            const conv_param* p);
qopt_conv_id qopt_depthwise_pick(const _vtensor_* in, const _vtensor_* bias, const conv_param* p);
qopt_conv_id qopt_conv_1x1_pick(const _vtensor_* in, const _vtensor_* out, const _vtensor_* bias,
                                const conv_param* p);
// The kernel that finally computes the layer (through the family dispatchers).
qopt_conv_id qopt_conv_leaf_pick(const _vtensor_* in, const _vtensor_* out, const _vtensor_* bias,
                                 const conv_param* p);

// ---- The opened layer ------------------------------------------------------------------------

struct qopt_conv_layer {
  const uint8_t* in = nullptr;    // NHWC, every image
  uint8_t* out = nullptr;         // NHWC
  const uint8_t* w = nullptr;     // layout 2 (oc, ky, kx, ic), depthwise layout 6 (ky, kx, ch)
  const int32_t* bias = nullptr;  // null without a bias
  int32_t n = 0;                  // images computed: the output's n
  int32_t H = 0, W = 0, C = 0;    // input
  int32_t OC = 0, OH = 0, OW = 0;
  int32_t KH = 0, KW = 0, CW = 0;  // the weight tensor's h, w, c
  int32_t pt = 0, pl = 0, pb = 0, pr = 0, sh = 1, sw = 1;
  int32_t Hp = 0, Wp = 0;  // padded input
  int32_t zi = 0, zw = 0, zo = 0;
  int32_t q = 0, s = 0;  // layer multiplier M = (weights scale * input scale) / output scale
  qopt_act act;          // a ReLU recorded on the output (act.enabled 0 without one)
  bool empty = false;    // nothing to write: no image, channel, row or column
  int64_t in_image() const { return static_cast<int64_t>(H) * W * C; }
  int64_t out_image() const { return static_cast<int64_t>(OH) * OW * OC; }
};

// Shapes that every convolution kernel can compute without leaving its arrays: non-null
// tensors and record, weights of (OC, IC, KH, KW) (depthwise (C, 1, KH, KW) with OC = C), at
// least OC biases, strides and kernel sizes of at least 1, pads of at least 0, no more images
// out than in, and output sizes within the padded input. ZNRT_E_INVALID_ARG (logged with the
// layer's name) otherwise, 0 when the layer is sound.
int32_t qopt_conv_check(const char* layer, const _vtensor_* in, const _vtensor_* out,
                        const _vtensor_* w, const _vtensor_* b, const conv_param* p);
// qopt_conv_check, then the multiplier, then the tensors in the layouts the kernels read (input
// 2, weights 2 or depthwise 6, bias 1, output 2 to be written). A status when the layer is
// refused (a multiplier outside (0, 1) included) or a buffer cannot be had; on an empty layer
// nothing is opened.
int32_t qopt_conv_open(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                       _vtensor_* w, _vtensor_* b, const conv_param* p, qopt_conv_layer* L);
// A kernel's own precondition on the layer (what the dispatcher's row guarantees): when it does
// not hold the kernel logs and refuses the layer instead of leaving its arrays.
int32_t qopt_conv_refuse(const char* layer, const char* kernel);
// The end of every kernel: the output's pending quantisation becomes current; 0.
inline int32_t qopt_conv_done(_vtensor_* out) {
  commit_out_quant(out);
  return 0;
}

// Every image of the layer in turn: image(img) points the tasks' data at image img (staging it
// where the kernel stages), then `tasks` tasks over [0, total), made by make(i, begin, end),
// run on the group-0 pool. A status stops the loop; at the end the output's pending
// quantisation becomes current.
template <class Image, class Make>
int32_t qopt_conv_run_images(znrt_net* net, _vtensor_* out, const qopt_conv_layer& L, int32_t total,
                             int32_t tasks, Image image, Make make) {
  for (int32_t img = 0; img < L.n; ++img) {
    image(img);
    const int32_t st = qopt_run_split(net, total, tasks, make);
    if (st != 0) return st;
  }
  return qopt_conv_done(out);
}

// Working memory of one call from the net (mem_alloc), returned when it goes out of scope; null
// when the size is not in 1..INT32_MAX or the net has none.
class qopt_scratch {
 public:
  qopt_scratch(znrt_net* net, int64_t bytes);
  ~qopt_scratch();
  qopt_scratch(const qopt_scratch&) = delete;
  qopt_scratch& operator=(const qopt_scratch&) = delete;
  explicit operator bool() const { return ptr_ != nullptr; }
  int16_t* s16(int64_t element_offset = 0) const {
    return static_cast<int16_t*>(ptr_) + element_offset;
  }
  void* get() const { return ptr_; }

 private:
  znrt_net* net_;
  void* ptr_ = nullptr;
};

// Task count T: the net's thread count, at least 1.
inline int32_t qopt_threads(const znrt_net* net) { return net->nthread < 1 ? 1 : net->nthread; }

// What the tasks of the packed kernels read (qopt_conv_packed.cpp, qopt_conv_packed_tail.cpp).
struct qopt_packed_job {
  uint8_t* out = nullptr;           // the image's output
  const int16_t* padded = nullptr;  // the padded int16 image
  const uint8_t* in = nullptr;      // the input image (one-row kernel)
  const int16_t* w = nullptr;       // packed weights
  const int32_t* bias = nullptr;
  const int16_t* const* table = nullptr;  // window rows per pixel (packed_c4)
  int32_t s = 0, q = 0, zo = 0, zi = 0;
  int32_t C = 0, KH = 0, KW = 0, sh = 1, sw = 1, pt = 0, pl = 0, pr = 0;
  int32_t OC = 0, OH = 0, OW = 0, H = 0, W = 0, Wp = 0;
  qopt_act act;
};
qopt_packed_job qopt_packed_job_of(const qopt_conv_layer& L);
// The two scratch blocks of a kernel that stages the padded int16 image: that image (one image
// of the layer) and wcount weights packed by pack; the job points at both. Empty (false) when
// either block cannot be had.
typedef void (*qopt_weight_packer)(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH,
                                   int32_t Cin, int32_t Cout, int32_t zw);
class qopt_packed_scratch {
 public:
  qopt_packed_scratch(znrt_net* net, const qopt_conv_layer& L, int64_t wcount,
                      qopt_weight_packer pack);
  explicit operator bool() const { return padded_ && weights_; }
  int16_t* padded() const { return padded_.s16(); }
  // The packed weights, for qopt_prepare_n8.
  int16_t* weights() const { return weights_.s16(); }
  qopt_packed_job job;

 private:
  qopt_scratch padded_, weights_;
};
// Points the job at image img of the layer and, when padded is given, stages the image there as
// the padded int16 image.
void qopt_packed_stage(const qopt_conv_layer& L, int32_t img, qopt_packed_job* job,
                       int16_t* padded);

// ---- Packers and staging (qopt_pack.cpp) --------------------------------------------------------
// All int16 values are byte - zero point; lanes beyond the channel count of a partial block are
// written as 0 (they are never stored).

// Interleaved rows: rows [lanes * b, lanes * b + lanes) of N rows of K bytes become block b of
// Kp * lanes values, dst[(b * Kp + k) * lanes + j] = src[(lanes * b + j) * K + k] - zp for
// k < K; rows k in [K, Kp) are 0. Blocks: ceil(N / lanes).
void qopt_pack_rows_q(const uint8_t* src, int16_t* dst, int32_t K, int32_t N, int32_t zp,
                      int32_t lanes, int32_t Kp);
// n8 blocks of a layout-2 weight tensor: ((b * KH * KW + p) * Cin + ic) * 8 + j.
void pack_weights_n8_q(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH, int32_t Cin,
                       int32_t Cout, int32_t zw);
void pack_weights_n4_q(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH, int32_t Cin,
                       int32_t Cout, int32_t zw);
void pack_weights_n16_q(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH, int32_t Cin,
                        int32_t Cout, int32_t zw);
// 3x3 blocks of 8: ((((b * KH + ky) * (Cin / 4) + g) * KW + kx) * 4 + c) * 8 + j.
void pack_weights_3x3_n8_c4_q(const uint8_t* w, int16_t* dst, int32_t KW, int32_t KH, int32_t Cin,
                              int32_t Cout, int32_t zw);
// 1x1 weights of N rows of K: [block][k][8 or 4].
void pack_weights_1x1_n8_q(const uint8_t* w, int16_t* dst, int32_t K, int32_t N, int32_t zp);
void pack_weights_1x1_n4_q(const uint8_t* w, int16_t* dst, int32_t K, int32_t N, int32_t zp);
// The 8-row interleave of bytes: dst[8b * K + k * 8 + j] = src[(8b + j) * K + k].
void pack_rows8_u8(const uint8_t* src, uint8_t* dst, int32_t K, int32_t N);
// ceil(n / 4) groups of 4 pixels: per quad of 4 channels the quad of pixel 0, 1, 2, 3 (16
// values); pixel i read at src + i * step * CN; channels from CN and pixels from n are 0.
void pack_input_c4_w4_q(const uint8_t* src, int16_t* dst, int32_t CN, int32_t zp, int32_t n,
                        int32_t step);
// Pairs of pixels: per quad the quad of pixel 0 then of pixel 1; a pair every 8 * ceil(CN / 4)
// values (2 * CN for channel counts that are multiples of 4).
void pack_input_c4_w2_q(const uint8_t* src, int16_t* dst, int32_t CN, int32_t zp, int32_t n);
// Three-channel weights (Co, taps, 3) in blocks of N channels:
// packed[b * (3 * N * taps) + t * 3N + j * 3 + c].
void pack_weights_3x3_ch3_n4_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co);
void pack_weights_5x5_ch3_n4_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co);
void pack_weights_1x5_ch3_n8_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co);
void pack_weights_1x3_ch3_n8_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co);
void pack_weights_1x5_ch3_n4_q(const uint8_t* w, int16_t* packed, int32_t zw, int32_t Co);
// count bytes - zp as int16.
void qopt_widen_q(const uint8_t* src, int16_t* dst, int32_t count, int32_t zp);
// One padded row: left zeros, the count widened values, right zeros (all in elements).
void qopt_widen_row_q(const uint8_t* src, int16_t* dst, int32_t count, int32_t zp, int32_t left,
                      int32_t right);
// The padded int16 image of one NHWC image: pad_top rows of zeros, each row padded by
// pad_left and pad_right pixels of zeros, pad_bottom rows of zeros.
void pad_widen_image_q(const uint8_t* image, int16_t* padded, int32_t zp, int32_t width,
                       int32_t height, int32_t channels, int32_t pad_left, int32_t pad_right,
                       int32_t pad_top, int32_t pad_bottom);
// above * len zeros, rows * len widened values, below * len zeros.
void pad_widen_rows_q(const uint8_t* rows, int16_t* out, int32_t zp, int32_t row_count,
                      int32_t row_len, int32_t above, int32_t below);

// ---- Vector steps ------------------------------------------------------------------------------

// qopt_requantize_away / _up on 8 lanes (two quads) and 16 lanes (four quads).
inline uint8x8_t qopt_conv_out8_away(int32x4_t a0, int32x4_t a1, int32_t q, int32_t s, int32_t z) {
  return qopt_add_narrow8_v(qopt_rshift_away_v(qopt_high_mul_v(a0, q), s),
                            qopt_rshift_away_v(qopt_high_mul_v(a1, q), s), z);
}
inline uint8x8_t qopt_conv_out8_up(int32x4_t a0, int32x4_t a1, int32_t q, int32_t s, int32_t z) {
  return qopt_add_narrow8_v(qopt_rshift_up_v(qopt_high_mul_v(a0, q), s),
                            qopt_rshift_up_v(qopt_high_mul_v(a1, q), s), z);
}
inline uint8x16_t qopt_conv_out16_away(int32x4_t a0, int32x4_t a1, int32x4_t a2, int32x4_t a3,
                                       int32_t q, int32_t s, int32_t z) {
  return qopt_add_narrow_v(qopt_rshift_away_v(qopt_high_mul_v(a0, q), s),
                           qopt_rshift_away_v(qopt_high_mul_v(a1, q), s),
                           qopt_rshift_away_v(qopt_high_mul_v(a2, q), s),
                           qopt_rshift_away_v(qopt_high_mul_v(a3, q), s), z);
}
inline uint8x16_t qopt_conv_out16_up(int32x4_t a0, int32x4_t a1, int32x4_t a2, int32x4_t a3,
                                     int32_t q, int32_t s, int32_t z) {
  return qopt_add_narrow_v(
      qopt_rshift_up_v(qopt_high_mul_v(a0, q), s), qopt_rshift_up_v(qopt_high_mul_v(a1, q), s),
      qopt_rshift_up_v(qopt_high_mul_v(a2, q), s), qopt_rshift_up_v(qopt_high_mul_v(a3, q), s), z);
}
// qopt_act_finish on 8 and 16 bytes.
inline uint8x8_t qopt_conv_act8(uint8x8_t x, const qopt_act& act) {
  if (!act.enabled) return x;
  return vget_low_u8(qopt_act_apply_v(vcombine_u8(x, x), act));
}
inline uint8x16_t qopt_conv_act16(uint8x16_t x, const qopt_act& act) {
  return act.enabled ? qopt_act_apply_v(x, act) : x;
}

// Bias of lanes [oc, oc + lanes) with the lanes from `avail` on 0 (never read past the array).
inline int32x4_t qopt_bias4(const int32_t* bias, int32_t oc, int32_t avail) {
  if (bias == nullptr || avail <= 0) return vdupq_n_s32(0);
  if (avail >= 4) return vld1q_s32(bias + oc);
  int32_t t[4] = {0, 0, 0, 0};
  for (int32_t j = 0; j < avail; ++j) t[j] = bias[oc + j];
  return vld1q_s32(t);
}

// acc plus the eight products x[i] * w[i], for an accumulator whose lanes are summed at the end
// (which lane takes which product is free): two multiply-accumulates on Arm, one pairwise one
// elsewhere.
inline int32x4_t qopt_dot8(int32x4_t acc, int16x8_t x, int16x8_t w) {
#if KAZ_HAVE_NEON
  return vmlal_high_s16(vmlal_s16(acc, vget_low_s16(x), vget_low_s16(w)), x, w);
#else
  return kaz_vmlal_pairs_s16(acc, x, w);
#endif
}

#if KAZ_HAVE_NEON
// Multiply-accumulate of 8 weight lanes against 4 pixels: pixel p reads quads of 4 values from
// r[p], r[p] + step, ...; the weights are 8 lanes per value, one quad of values after the
// other. acc[2p] holds lanes 0-3 of pixel p, acc[2p + 1] lanes 4-7. int16 x int16 -> int32.
inline void qopt_mac_n8_x4(int32x4_t acc[8], const int16_t* const r[4], int32_t step,
                           const int16_t* w, int32_t quads) {
  for (int32_t k = 0; k < quads; ++k, w += 32) {
    const int16x4_t x0 = vld1_s16(r[0] + k * step), x1 = vld1_s16(r[1] + k * step);
    const int16x4_t x2 = vld1_s16(r[2] + k * step), x3 = vld1_s16(r[3] + k * step);
#define QOPT_MAC8_LANE(t)                                          \
  {                                                                \
    const int16x8_t wt = vld1q_s16(w + 8 * (t));                   \
    const int16x4_t lo = vget_low_s16(wt), hi = vget_high_s16(wt); \
    acc[0] = vmlal_lane_s16(acc[0], lo, x0, t);                    \
    acc[1] = vmlal_lane_s16(acc[1], hi, x0, t);                    \
    acc[2] = vmlal_lane_s16(acc[2], lo, x1, t);                    \
    acc[3] = vmlal_lane_s16(acc[3], hi, x1, t);                    \
    acc[4] = vmlal_lane_s16(acc[4], lo, x2, t);                    \
    acc[5] = vmlal_lane_s16(acc[5], hi, x2, t);                    \
    acc[6] = vmlal_lane_s16(acc[6], lo, x3, t);                    \
    acc[7] = vmlal_lane_s16(acc[7], hi, x3, t);                    \
  }
    QOPT_MAC8_LANE(0)
    QOPT_MAC8_LANE(1)
    QOPT_MAC8_LANE(2)
    QOPT_MAC8_LANE(3)
#undef QOPT_MAC8_LANE
  }
}
// The same for one pixel; one pair of partial sums per lane of the quad, so the
// multiply-accumulates do not wait on each other (integer sums: the order is free).
inline void qopt_mac_n8_x1(int32x4_t acc[2], const int16_t* r, int32_t step, const int16_t* w,
                           int32_t quads) {
  int32x4_t part[8] = {acc[0], acc[1]};
  for (int32_t i = 2; i < 8; ++i) part[i] = vdupq_n_s32(0);
  for (int32_t k = 0; k < quads; ++k, w += 32) {
    const int16x4_t x = vld1_s16(r + k * step);
#define QOPT_MAC8_LANE(t)                                                           \
  {                                                                                 \
    const int16x8_t wt = vld1q_s16(w + 8 * (t));                                    \
    part[2 * (t)] = vmlal_lane_s16(part[2 * (t)], vget_low_s16(wt), x, t);          \
    part[2 * (t) + 1] = vmlal_lane_s16(part[2 * (t) + 1], vget_high_s16(wt), x, t); \
  }
    QOPT_MAC8_LANE(0)
    QOPT_MAC8_LANE(1)
    QOPT_MAC8_LANE(2)
    QOPT_MAC8_LANE(3)
#undef QOPT_MAC8_LANE
  }
  acc[0] = vaddq_s32(vaddq_s32(part[0], part[2]), vaddq_s32(part[4], part[6]));
  acc[1] = vaddq_s32(vaddq_s32(part[1], part[3]), vaddq_s32(part[5], part[7]));
}
// 4 weight lanes against 4 pixels; the weights' lanes lie wstride values apart per input value
// (4 for n4 blocks, 8 for the first half of n8 blocks). acc[p] holds pixel p.
inline void qopt_mac_n4_x4(int32x4_t acc[4], const int16_t* const r[4], int32_t step,
                           const int16_t* w, int32_t wstride, int32_t quads) {
  for (int32_t k = 0; k < quads; ++k, w += 4 * wstride) {
    const int16x4_t x0 = vld1_s16(r[0] + k * step), x1 = vld1_s16(r[1] + k * step);
    const int16x4_t x2 = vld1_s16(r[2] + k * step), x3 = vld1_s16(r[3] + k * step);
#define QOPT_MAC4_LANE(t)                             \
  {                                                   \
    const int16x4_t wt = vld1_s16(w + wstride * (t)); \
    acc[0] = vmlal_lane_s16(acc[0], wt, x0, t);       \
    acc[1] = vmlal_lane_s16(acc[1], wt, x1, t);       \
    acc[2] = vmlal_lane_s16(acc[2], wt, x2, t);       \
    acc[3] = vmlal_lane_s16(acc[3], wt, x3, t);       \
  }
    QOPT_MAC4_LANE(0)
    QOPT_MAC4_LANE(1)
    QOPT_MAC4_LANE(2)
    QOPT_MAC4_LANE(3)
#undef QOPT_MAC4_LANE
  }
}
inline void qopt_mac_n4_x1(int32x4_t* acc, const int16_t* r, int32_t step, const int16_t* w,
                           int32_t wstride, int32_t quads) {
  for (int32_t k = 0; k < quads; ++k, w += 4 * wstride) {
    const int16x4_t x = vld1_s16(r + k * step);
    *acc = vmlal_lane_s16(*acc, vld1_s16(w), x, 0);
    *acc = vmlal_lane_s16(*acc, vld1_s16(w + wstride), x, 1);
    *acc = vmlal_lane_s16(*acc, vld1_s16(w + 2 * wstride), x, 2);
    *acc = vmlal_lane_s16(*acc, vld1_s16(w + 3 * wstride), x, 3);
  }
}
#else
// Off Arm the same sums come from pairs of products: the weights of input values (0, 1) and
// (2, 3) of a quad are interleaved per output lane, each pixel's value pair is broadcast, and
// one pairwise multiply-accumulate (PMADDWD) adds two products per lane. The sums are exact
// integer sums, so their order does not change a byte. The accumulators stay in locals.
namespace qopt_pairs {
// Broadcasts of the value pairs (0, 1) and (2, 3) of a quad.
inline int16x8_t pair01(int16x4_t x) {
  return vreinterpretq_s16_s32(vdupq_lane_s32(vreinterpret_s32_s16(x), 0));
}
inline int16x8_t pair23(int16x4_t x) {
  return vreinterpretq_s16_s32(vdupq_lane_s32(vreinterpret_s32_s16(x), 1));
}
// Four lanes of weights wa (value 2i) and wb (value 2i + 1) interleaved.
inline int16x8_t zip4(const int16_t* wa, const int16_t* wb) {
  const int16x4_t a = vld1_s16(wa), b = vld1_s16(wb);
  return vcombine_s16(vzip1_s16(a, b), vzip2_s16(a, b));
}
// One quad x of a pixel into 4 lanes with the interleaved weights of its value pairs.
inline int32x4_t mac4(int32x4_t a, int16x4_t x, int16x8_t w01, int16x8_t w23) {
  return kaz_vmlal_pairs_s16(kaz_vmlal_pairs_s16(a, pair01(x), w01), pair23(x), w23);
}
// One quad x of a pixel into its 8 lanes a0 (0-3) and a1 (4-7), weights interleaved per pair
// (qopt_prepare_n8 has stored each 32-value block so: lanes 0-3 of values 0 and 1, lanes 4-7 of
// them, then the same of values 2 and 3).
struct n8 {
  int16x8_t w01l, w01h, w23l, w23h;
  explicit n8(const int16_t* w)
      : w01l(vld1q_s16(w)), w01h(vld1q_s16(w + 8)), w23l(vld1q_s16(w + 16)),
        w23h(vld1q_s16(w + 24)) {}
  void mac(int32x4_t& a0, int32x4_t& a1, int16x4_t x) const {
    a0 = mac4(a0, x, w01l, w23l);
    a1 = mac4(a1, x, w01h, w23h);
  }
};
}  // namespace qopt_pairs

inline void qopt_mac_n8_x4(int32x4_t acc[8], const int16_t* const r[4], int32_t step,
                           const int16_t* w, int32_t quads) {
  int32x4_t a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
  int32x4_t a4 = acc[4], a5 = acc[5], a6 = acc[6], a7 = acc[7];
  const int16_t *r0 = r[0], *r1 = r[1], *r2 = r[2], *r3 = r[3];
  for (int32_t k = 0; k < quads; ++k, w += 32) {
    const qopt_pairs::n8 wt(w);
    const int64_t at = static_cast<int64_t>(k) * step;
    wt.mac(a0, a1, vld1_s16(r0 + at));
    wt.mac(a2, a3, vld1_s16(r1 + at));
    wt.mac(a4, a5, vld1_s16(r2 + at));
    wt.mac(a6, a7, vld1_s16(r3 + at));
  }
  acc[0] = a0, acc[1] = a1, acc[2] = a2, acc[3] = a3;
  acc[4] = a4, acc[5] = a5, acc[6] = a6, acc[7] = a7;
}
inline void qopt_mac_n8_x1(int32x4_t acc[2], const int16_t* r, int32_t step, const int16_t* w,
                           int32_t quads) {
  int32x4_t a0 = acc[0], a1 = acc[1];
  for (int32_t k = 0; k < quads; ++k, w += 32)
    qopt_pairs::n8(w).mac(a0, a1, vld1_s16(r + static_cast<int64_t>(k) * step));
  acc[0] = a0, acc[1] = a1;
}
namespace qopt_pairs {
// 4 lanes against 4 pixels: weights(k, &w01, &w23) gives quad k's interleaved weight pairs.
template <class Weights>
inline void mac4_x4(int32x4_t acc[4], const int16_t* const r[4], int32_t step, int32_t quads,
                    Weights weights) {
  int32x4_t a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
  const int16_t *r0 = r[0], *r1 = r[1], *r2 = r[2], *r3 = r[3];
  for (int32_t k = 0; k < quads; ++k) {
    int16x8_t w01, w23;
    weights(k, &w01, &w23);
    const int64_t at = static_cast<int64_t>(k) * step;
    a0 = mac4(a0, vld1_s16(r0 + at), w01, w23);
    a1 = mac4(a1, vld1_s16(r1 + at), w01, w23);
    a2 = mac4(a2, vld1_s16(r2 + at), w01, w23);
    a3 = mac4(a3, vld1_s16(r3 + at), w01, w23);
  }
  acc[0] = a0, acc[1] = a1, acc[2] = a2, acc[3] = a3;
}
}  // namespace qopt_pairs
inline void qopt_mac_n4_x4(int32x4_t acc[4], const int16_t* const r[4], int32_t step,
                           const int16_t* w, int32_t wstride, int32_t quads) {
  qopt_pairs::mac4_x4(acc, r, step, quads, [=](int32_t k, int16x8_t* w01, int16x8_t* w23) {
    const int16_t* q = w + static_cast<int64_t>(k) * 4 * wstride;
    *w01 = qopt_pairs::zip4(q, q + wstride);
    *w23 = qopt_pairs::zip4(q + 2 * wstride, q + 3 * wstride);
  });
}
// qopt_mac_n4_x4 on the first half (lanes 0-3) of prepared n8 blocks.
inline void qopt_mac_n8_half_x4(int32x4_t acc[4], const int16_t* const r[4], int32_t step,
                                const int16_t* w, int32_t quads) {
  qopt_pairs::mac4_x4(acc, r, step, quads, [=](int32_t k, int16x8_t* w01, int16x8_t* w23) {
    const int16_t* q = w + static_cast<int64_t>(k) * 32;
    *w01 = vld1q_s16(q), *w23 = vld1q_s16(q + 16);
  });
}
inline void qopt_mac_n4_x1(int32x4_t* acc, const int16_t* r, int32_t step, const int16_t* w,
                           int32_t wstride, int32_t quads) {
  int32x4_t a = *acc;
  for (int32_t k = 0; k < quads; ++k, w += 4 * wstride) {
    a = qopt_pairs::mac4(a, vld1_s16(r + static_cast<int64_t>(k) * step),
                         qopt_pairs::zip4(w, w + wstride),
                         qopt_pairs::zip4(w + 2 * wstride, w + 3 * wstride));
  }
  *acc = a;
}
#endif

// Weights packed in n8 blocks (count values, 32 per quad of input values) as the multiply-
// accumulates of 8 lanes read them: unchanged on Arm; off Arm each block's lanes interleaved per
// pair of values once, here, instead of at every use.
inline void qopt_prepare_n8(int16_t* w, int64_t count) {
#if KAZ_HAVE_NEON
  (void)w, (void)count;
#else
  for (int64_t i = 0; i + 32 <= count; i += 32) {
    const int16x8_t w0 = vld1q_s16(w + i), w1 = vld1q_s16(w + i + 8);
    const int16x8_t w2 = vld1q_s16(w + i + 16), w3 = vld1q_s16(w + i + 24);
    vst1q_s16(w + i, vzip1q_s16(w0, w1));
    vst1q_s16(w + i + 8, vzip2q_s16(w0, w1));
    vst1q_s16(w + i + 16, vzip1q_s16(w2, w3));
    vst1q_s16(w + i + 24, vzip2q_s16(w2, w3));
  }
#endif
}

// Stores lanes [4i, 4i + 4) of v at dst + i * step, i = 0..3 (four pixels of 4 channels).
inline void qopt_store_4x4(uint8_t* dst, int64_t step, uint8x16_t v) {
  uint8_t t[16];
  vst1q_u8(t, v);
  for (int32_t i = 0; i < 4; ++i) memcpy(dst + i * step, t + 4 * i, 4);
}

// Stores the first count (0..8) bytes of v.
inline void qopt_store_bytes(uint8_t* dst, uint8x8_t v, int32_t count) {
  if (count >= 8) {
    vst1_u8(dst, v);
    return;
  }
  uint8_t t[8];
  vst1_u8(t, v);
  for (int32_t i = 0; i < count; ++i) dst[i] = t[i];
}

#endif
