// qopt_conv_depthwise.cpp: the 8-bit depthwise convolutions: the family's dispatcher, the
// generic kernel (any window, stride and padding, on the calling thread) and the two 3x3
// kernels over blocks of 8 channels (stride 1 and stride 2) whose tasks keep a window of three
// widened input rows.
// Weights in layout 6: tap (ky, kx) of channel ch at (ky * KW + kx) * CH + ch.
#include <string.h>

#include "impl_qopt/qopt_conv_internal.h"

int32_t qopt_ops_depthwiseconv_nhwc(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                                    _vtensor_* w, _vtensor_* b, const conv_param* p) {
  if (net->prepare_mode) return 0;
  const int32_t st = qopt_conv_check(layer, in, out, w, b, p);
  if (st != 0) return st;
  // The chosen kernel's status goes up: a refused layer or a missing buffer must stop the net.
  return qopt_conv_entry_of(qopt_depthwise_pick(in, b, p)).fn(layer, net, in, out, w, b, p);
}

// ---- Generic ---------------------------------------------------------------------------------

int32_t qopt_ops_depthwiseconv_nhwc_generic(const char* layer, znrt_net* net, _vtensor_* in,
                                            _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                            const conv_param* p) {
  if (net->prepare_mode) return 0;
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (L.empty) return qopt_conv_done(out);
  const int32_t CH = L.C;
  const int32_t c16 = CH / 16 * 16, c8 = CH / 8 * 8;
  const int16x8_t vzi = vdupq_n_s16(static_cast<int16_t>(L.zi));
  const int16x8_t vzw = vdupq_n_s16(static_cast<int16_t>(L.zw));
  auto widen = [](uint8x8_t x, int16x8_t z) {
    return vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(x)), z);
  };
  for (int32_t img = 0; img < L.n; ++img) {
    const uint8_t* src = L.in + img * L.in_image();
    for (int32_t oy = 0; oy < L.OH; ++oy) {
      const int32_t y0 = oy * L.sh - L.pt;
      const int32_t ky0 = y0 < 0 ? -y0 : 0;
      const int32_t ky1 = L.KH - 1 < L.H - 1 - y0 ? L.KH - 1 : L.H - 1 - y0;
      for (int32_t ox = 0; ox < L.OW; ++ox) {
        const int32_t x0 = ox * L.sw - L.pl;
        const int32_t kx0 = x0 < 0 ? -x0 : 0;
        const int32_t kx1 = L.KW - 1 < L.W - 1 - x0 ? L.KW - 1 : L.W - 1 - x0;
        uint8_t* dst = L.out + img * L.out_image() + (static_cast<int64_t>(oy) * L.OW + ox) * L.OC;
        auto tap = [&](int32_t ky, int32_t kx, int32_t ch, const uint8_t** x, const uint8_t** wt) {
          *x = src + ((static_cast<int64_t>(y0 + ky) * L.W) + x0 + kx) * CH + ch;
          *wt = L.w + static_cast<int64_t>(ky * L.KW + kx) * CH + ch;
        };
        int32_t ch = 0;
        // Blocks of 16, then one of 8: rounding half up (the tail rounds half away; both kept).
        for (; ch < c16; ch += 16) {
          int32x4_t acc[4];
          for (int32_t i = 0; i < 4; ++i) acc[i] = qopt_bias4(L.bias, ch + 4 * i, 4);
          for (int32_t ky = ky0; ky <= ky1; ++ky)
            for (int32_t kx = kx0; kx <= kx1; ++kx) {
              const uint8_t *x, *wt;
              tap(ky, kx, ch, &x, &wt);
              const uint8x16_t xv = vld1q_u8(x), wv = vld1q_u8(wt);
              const int16x8_t xl = widen(vget_low_u8(xv), vzi), xh = widen(vget_high_u8(xv), vzi);
              const int16x8_t wl = widen(vget_low_u8(wv), vzw), wh = widen(vget_high_u8(wv), vzw);
              acc[0] = vmlal_s16(acc[0], vget_low_s16(xl), vget_low_s16(wl));
              acc[1] = vmlal_high_s16(acc[1], xl, wl);
              acc[2] = vmlal_s16(acc[2], vget_low_s16(xh), vget_low_s16(wh));
              acc[3] = vmlal_high_s16(acc[3], xh, wh);
            }
          vst1q_u8(dst + ch, qopt_conv_out16_up(acc[0], acc[1], acc[2], acc[3], L.q, L.s, L.zo));
        }
        for (; ch < c8; ch += 8) {
          int32x4_t a0 = qopt_bias4(L.bias, ch, 4), a1 = qopt_bias4(L.bias, ch + 4, 4);
          for (int32_t ky = ky0; ky <= ky1; ++ky)
            for (int32_t kx = kx0; kx <= kx1; ++kx) {
              const uint8_t *x, *wt;
              tap(ky, kx, ch, &x, &wt);
              const int16x8_t xs = widen(vld1_u8(x), vzi), ws = widen(vld1_u8(wt), vzw);
              a0 = vmlal_s16(a0, vget_low_s16(xs), vget_low_s16(ws));
              a1 = vmlal_high_s16(a1, xs, ws);
            }
          vst1_u8(dst + ch, qopt_conv_out8_up(a0, a1, L.q, L.s, L.zo));
        }
        // The last CH mod 8 channels one by one: rounding half away from zero.
        for (; ch < CH; ++ch) {
          uint32_t acc = L.bias != nullptr ? static_cast<uint32_t>(L.bias[ch]) : 0u;
          for (int32_t ky = ky0; ky <= ky1; ++ky)
            for (int32_t kx = kx0; kx <= kx1; ++kx) {
              const uint8_t *x, *wt;
              tap(ky, kx, ch, &x, &wt);
              acc += static_cast<uint32_t>((*x - L.zi) * (*wt - L.zw));
            }
          dst[ch] =
              static_cast<uint8_t>(qopt_requantize_away(static_cast<int32_t>(acc), L.q, L.s, L.zo));
        }
      }
    }
  }
  return qopt_conv_done(out);
}

// ---- 3x3 over blocks of 8 channels, with tasks -------------------------------------------------

namespace {

// Shared by the two task classes: a window of three padded rows of (L + W + R) * CH int16.
struct Dw3x3Job {
  const uint8_t* in;   // the image
  uint8_t* out;        // the image's output
  const int16_t* w16;  // 9 * CH widened weights
  const int32_t* bias;
  int32_t s, q, zo, zi, CH, OC, OH, OW, H, W, pl, pr, pt, stride;
  qopt_act act;
  bool round_up;  // stride 2 rounds half up, stride 1 half away from zero (pinned)
};

class Dw3x3Task : public ZNRT::Task {
 public:
  Dw3x3Task(const Dw3x3Job& job, int16_t* window, int32_t first, int32_t end)
      : j_(job), window_(window), first_(first), end_(end) {}
  void Run() override;

 private:
  void Fill(int16_t* row, int32_t y) const {
    const int32_t len = (j_.pl + j_.W + j_.pr) * j_.CH;
    if (y < 0 || y >= j_.H) {
      memset(row, 0, sizeof(int16_t) * static_cast<size_t>(len));
      return;
    }
    qopt_widen_row_q(j_.in + static_cast<int64_t>(y) * j_.W * j_.CH, row, j_.W * j_.CH, j_.zi,
                     j_.pl * j_.CH, j_.pr * j_.CH);
  }
  Dw3x3Job j_;
  int16_t* window_;
  int32_t first_, end_;
};

void Dw3x3Task::Run() {
  if (first_ >= end_) return;
  const int64_t len = static_cast<int64_t>(j_.pl + j_.W + j_.pr) * j_.CH;
  int16_t* rows[3] = {window_, window_ + len, window_ + 2 * len};
  const int32_t CH = j_.CH;
  for (int32_t oy = first_; oy < end_; ++oy) {
    // Filter row ky meets input row oy * stride - pad_top + ky; rows outside the input are 0.
    const int32_t y0 = oy * j_.stride - j_.pt;
    if (oy == first_) {
      for (int32_t ky = 0; ky < 3; ++ky) Fill(rows[ky], y0 + ky);
    } else if (j_.stride == 1) {
      int16_t* old0 = rows[0];
      rows[0] = rows[1], rows[1] = rows[2], rows[2] = old0;
      Fill(rows[2], y0 + 2);
    } else {
      int16_t *old0 = rows[0], *old1 = rows[1];
      rows[0] = rows[2], rows[1] = old1, rows[2] = old0;
      Fill(rows[1], y0 + 1);
      Fill(rows[2], y0 + 2);
    }
    for (int32_t ox = 0; ox < j_.OW; ++ox) {
      const int64_t px = static_cast<int64_t>(ox) * j_.stride;
      uint8_t* dst = j_.out + (static_cast<int64_t>(oy) * j_.OW + ox) * j_.OC;
      for (int32_t ch = 0; ch < CH; ch += 8) {
        int32x4_t a0 = vld1q_s32(j_.bias + ch), a1 = vld1q_s32(j_.bias + ch + 4);
        for (int32_t ky = 0; ky < 3; ++ky)
          for (int32_t kx = 0; kx < 3; ++kx) {
            const int16x8_t x = vld1q_s16(rows[ky] + (px + kx) * CH + ch);
            const int16x8_t wt = vld1q_s16(j_.w16 + (ky * 3 + kx) * CH + ch);
            a0 = vmlal_s16(a0, vget_low_s16(x), vget_low_s16(wt));
            a1 = vmlal_high_s16(a1, x, wt);
          }
        const uint8x8_t v = j_.round_up ? qopt_conv_out8_up(a0, a1, j_.q, j_.s, j_.zo)
                                        : qopt_conv_out8_away(a0, a1, j_.q, j_.s, j_.zo);
        vst1_u8(dst + ch, qopt_conv_act8(v, j_.act));
      }
    }
  }
}

// One task class per kernel, as the pool runs them.
class qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_task final : public Dw3x3Task {
 public:
  using Dw3x3Task::Dw3x3Task;
};
class qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8_task final : public Dw3x3Task {
 public:
  using Dw3x3Task::Dw3x3Task;
};

template <class TaskClass>
int32_t Dw3x3(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w,
              _vtensor_* b, const conv_param* p, int32_t stride, const char* kernel) {
  if (net->prepare_mode) return 0;
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (L.C % 8 != 0 || L.KH != 3 || L.KW != 3 || L.sh != stride || L.sw != stride || b == nullptr)
    return qopt_conv_refuse(layer, kernel);
  if (L.empty) return qopt_conv_done(out);
  const int32_t T = qopt_threads(net);
  const int64_t window = 3 * static_cast<int64_t>(L.C) * (L.pl + L.W + L.pr);
  qopt_scratch scratch(net, 2 * (T * window + 9 * static_cast<int64_t>(L.C)));
  if (!scratch) return ZNRT_E_OUT_OF_MEMORY;
  int16_t* w16 = scratch.s16(T * window);
  qopt_widen_q(L.w, w16, 9 * L.C, L.zw);
  // One task unless every task gets at least 4 (stride 1) or 8 (stride 2) output rows.
  const int32_t tasks = L.OH / T < (stride == 1 ? 4 : 8) ? 1 : T;
  Dw3x3Job job{nullptr, nullptr, w16, L.bias, L.s,  L.q,  L.zo, L.zi,   L.C,   L.OC,
               L.OH,    L.OW,    L.H, L.W,    L.pl, L.pr, L.pt, stride, L.act, stride == 2};
  return qopt_conv_run_images(
      net, out, L, L.OH, tasks,
      [&](int32_t img) {
        job.in = L.in + img * L.in_image();
        job.out = L.out + img * L.out_image();
      },
      [&](int32_t i, int32_t r0, int32_t r1) {
        return new (std::nothrow) TaskClass(job, scratch.s16(i * window), r0, r1);
      });
}

}  // namespace

int32_t qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8(const char* layer, znrt_net* net, _vtensor_* in,
                                                _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                                const conv_param* p) {
  return Dw3x3<qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8_task>(
      layer, net, in, out, w, b, p, 1, "qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8");
}

int32_t qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8(const char* layer, znrt_net* net, _vtensor_* in,
                                                _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                                const conv_param* p) {
  return Dw3x3<qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8_task>(
      layer, net, in, out, w, b, p, 2, "qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8");
}
