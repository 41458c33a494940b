// qopt_conv_packed.cpp: the 8-bit convolutions on weights packed in blocks of 8 output channels
// for input channel counts that are multiples of 4: any window and stride (packed_n8_c4, tasks
// over rows, fused ReLU), one-row windows on a widened row per task (Xx1, fused ReLU), a
// one-pixel output (h1_w1, tasks over channel blocks) and 3x3 stride 1 over groups of 4 pixels
// (3x3_s1x1_w4). The windows read the padded int16 image in place: filter row ky of pixel
// (oy, ox) is the run of KW * C values at padded pixel (oy * stride_h + ky, ox * stride_w).
#include <string.h>

#include "impl_qopt/qopt_conv_internal.h"

qopt_packed_job qopt_packed_job_of(const qopt_conv_layer& L) {
  qopt_packed_job j;
  j.bias = L.bias, j.s = L.s, j.q = L.q, j.zo = L.zo, j.zi = L.zi;
  j.C = L.C, j.KH = L.KH, j.KW = L.KW, j.sh = L.sh, j.sw = L.sw;
  j.pt = L.pt, j.pl = L.pl, j.pr = L.pr;
  j.OC = L.OC, j.OH = L.OH, j.OW = L.OW, j.H = L.H, j.W = L.W, j.Wp = L.Wp;
  j.act = L.act;
  return j;
}

namespace {

class PackedTask : public ZNRT::Task {
 public:
  PackedTask(const qopt_packed_job& j, int16_t* row, int32_t first, int32_t end)
      : j_(j), row_(row), first_(first), end_(end) {}

 protected:
  // One output row from the runs of its filter rows: row(ky) gives the padded values of filter
  // row ky at pixel 0, pixels step stride_w * C apart. Groups of 4 pixels, then single ones.
  template <class RowOf>
  void OutputRow(uint8_t* dst, RowOf row, int32_t kh, bool fused) const {
    const int32_t quads = j_.KW * j_.C / 4;
    const int64_t px = static_cast<int64_t>(j_.sw) * j_.C;
    const int64_t wrow = static_cast<int64_t>(j_.KW) * j_.C * 8;  // one filter row of a block
    const qopt_act none;
    const qopt_act& act = fused ? j_.act : none;
    int32_t ox = 0;
    for (; ox + 4 <= j_.OW; ox += 4)
      for (int32_t oc = 0; oc < j_.OC; oc += 8) {
        const int32x4_t b0 = vld1q_s32(j_.bias + oc), b1 = vld1q_s32(j_.bias + oc + 4);
        int32x4_t acc[8] = {b0, b1, b0, b1, b0, b1, b0, b1};
        const int16_t* w = j_.w + (static_cast<int64_t>(oc / 8) * j_.KH) * wrow;
        for (int32_t ky = 0; ky < kh; ++ky, w += wrow) {
          const int16_t* base = row(ky) + ox * px;
          const int16_t* r[4] = {base, base + px, base + 2 * px, base + 3 * px};
          qopt_mac_n8_x4(acc, r, 4, w, quads);
        }
        for (int32_t p = 0; p < 4; ++p) {
          const uint8x8_t v = qopt_conv_out8_away(acc[2 * p], acc[2 * p + 1], j_.q, j_.s, j_.zo);
          vst1_u8(dst + static_cast<int64_t>(ox + p) * j_.OC + oc, qopt_conv_act8(v, act));
        }
      }
    for (; ox < j_.OW; ++ox)
      for (int32_t oc = 0; oc < j_.OC; oc += 8) {
        int32x4_t acc[2] = {vld1q_s32(j_.bias + oc), vld1q_s32(j_.bias + oc + 4)};
        const int16_t* w = j_.w + (static_cast<int64_t>(oc / 8) * j_.KH) * wrow;
        for (int32_t ky = 0; ky < kh; ++ky, w += wrow)
          qopt_mac_n8_x1(acc, row(ky) + ox * px, 4, w, quads);
        const uint8x8_t v = qopt_conv_out8_away(acc[0], acc[1], j_.q, j_.s, j_.zo);
        vst1_u8(dst + static_cast<int64_t>(ox) * j_.OC + oc, qopt_conv_act8(v, act));
      }
  }

  qopt_packed_job j_;
  int16_t* row_;  // this task's row buffer (one-row kernel)
  int32_t first_, end_;
};

class qopt_ops_conv_nhwc_packed_n8_c4_task final : public PackedTask {
 public:
  using PackedTask::PackedTask;
  void Run() override {
    const int64_t line = static_cast<int64_t>(j_.Wp) * j_.C;
    for (int32_t oy = first_; oy < end_; ++oy) {
      const int16_t* top = j_.padded + static_cast<int64_t>(oy) * j_.sh * line;
      OutputRow(
          j_.out + static_cast<int64_t>(oy) * j_.OW * j_.OC,
          [&](int32_t ky) { return top + ky * line; }, j_.KH, true);
    }
  }
};

// Output row oy reads input row oy * stride_h - pad_top, widened into the task's row buffer;
// rows outside the input are zeros.
class qopt_ops_conv_nhwc_Xx1_packed_n8_c4_task final : public PackedTask {
 public:
  using PackedTask::PackedTask;
  void Run() override {
    const int32_t len = j_.Wp * j_.C;
    for (int32_t oy = first_; oy < end_; ++oy) {
      const int32_t y = oy * j_.sh - j_.pt;
      if (y < 0 || y >= j_.H)
        memset(row_, 0, sizeof(int16_t) * static_cast<size_t>(len));
      else
        qopt_widen_row_q(j_.in + static_cast<int64_t>(y) * j_.W * j_.C, row_, j_.W * j_.C, j_.zi,
                         j_.pl * j_.C, j_.pr * j_.C);
      const int16_t* row = row_;
      OutputRow(
          j_.out + static_cast<int64_t>(oy) * j_.OW * j_.OC, [&](int32_t) { return row; }, 1, true);
    }
  }
};

// Channel blocks [first, end) of the one output pixel: the window at padded pixel (0, 0).
class qopt_ops_conv_nhwc_packed_n8_c4_h1_w1_task final : public PackedTask {
 public:
  using PackedTask::PackedTask;
  void Run() override {
    const int32_t quads = j_.KW * j_.C / 4;
    const int64_t line = static_cast<int64_t>(j_.Wp) * j_.C;
    const int64_t wrow = static_cast<int64_t>(j_.KW) * j_.C * 8;
    for (int32_t blk = first_; blk < end_; ++blk) {
      const int32_t oc = 8 * blk;
      int32x4_t acc[2] = {vld1q_s32(j_.bias + oc), vld1q_s32(j_.bias + oc + 4)};
      const int16_t* w = j_.w + static_cast<int64_t>(blk) * j_.KH * wrow;
      for (int32_t ky = 0; ky < j_.KH; ++ky, w += wrow)
        qopt_mac_n8_x1(acc, j_.padded + ky * line, 4, w, quads);
      vst1_u8(j_.out + oc, qopt_conv_out8_away(acc[0], acc[1], j_.q, j_.s, j_.zo));
    }
  }
};

// 3x3, stride 1, groups of 4 pixels: the six padded pixels that the four windows share are
// loaded once per filter row and channel quad.
class qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4_task final : public PackedTask {
 public:
  using PackedTask::PackedTask;
  void Run() override {
    const int32_t groups = j_.C / 4;
    for (int32_t oy = first_; oy < end_; ++oy)
      for (int32_t ox = 0; ox < j_.OW; ox += 4)
        for (int32_t oc = 0; oc < j_.OC; oc += 8) {
          const int32x4_t b0 = vld1q_s32(j_.bias + oc), b1 = vld1q_s32(j_.bias + oc + 4);
          int32x4_t acc[8] = {b0, b1, b0, b1, b0, b1, b0, b1};
          for (int32_t ky = 0; ky < 3; ++ky)
            for (int32_t g = 0; g < groups; ++g) {
              const int16_t* base =
                  j_.padded + ((static_cast<int64_t>(oy) + ky) * j_.Wp + ox) * j_.C + 4 * g;
              int16x4_t x[6];
              for (int32_t i = 0; i < 6; ++i) x[i] = vld1_s16(base + i * j_.C);
              const int16_t* w =
                  j_.w + ((static_cast<int64_t>(oc / 8) * 3 + ky) * groups + g) * 3 * 4 * 8;
              for (int32_t kx = 0; kx < 3; ++kx, w += 32) {
#if KAZ_HAVE_NEON
#define QOPT_W4_LANE(c)                                                  \
  {                                                                      \
    const int16x8_t wt = vld1q_s16(w + 8 * (c));                         \
    const int16x4_t lo = vget_low_s16(wt), hi = vget_high_s16(wt);       \
    for (int32_t p = 0; p < 4; ++p) {                                    \
      acc[2 * p] = vmlal_lane_s16(acc[2 * p], lo, x[p + kx], c);         \
      acc[2 * p + 1] = vmlal_lane_s16(acc[2 * p + 1], hi, x[p + kx], c); \
    }                                                                    \
  }
                QOPT_W4_LANE(0)
                QOPT_W4_LANE(1)
                QOPT_W4_LANE(2)
                QOPT_W4_LANE(3)
#undef QOPT_W4_LANE
#else
                // Pairs of products (qopt_mac_n8_x4's off-Arm form).
                const qopt_pairs::n8 wt(w);
                for (int32_t p = 0; p < 4; ++p) wt.mac(acc[2 * p], acc[2 * p + 1], x[p + kx]);
#endif
              }
            }
          uint8_t* dst = j_.out + (static_cast<int64_t>(oy) * j_.OW + ox) * j_.OC + oc;
          for (int32_t p = 0; p < 4; ++p)
            vst1_u8(dst + p * j_.OC,
                    qopt_conv_out8_away(acc[2 * p], acc[2 * p + 1], j_.q, j_.s, j_.zo));
        }
  }
};

// The conditions every kernel here needs of the layer beyond qopt_conv_check.
bool PackedShape(const qopt_conv_layer& L, const _vtensor_* b) {
  return L.C % 4 == 0 && L.OC % 8 == 0 && b != nullptr;
}

}  // namespace

qopt_packed_scratch::qopt_packed_scratch(znrt_net* net, const qopt_conv_layer& L, int64_t wcount,
                                         qopt_weight_packer pack)
    : job(qopt_packed_job_of(L)),
      padded_(net, 2 * static_cast<int64_t>(L.Hp) * L.Wp * L.C),
      weights_(net, 2 * wcount) {
  if (!*this) return;
  pack(L.w, weights_.s16(), L.KW, L.KH, L.C, L.OC, L.zw);
  job.padded = padded_.s16(), job.w = weights_.s16();
}

void qopt_packed_stage(const qopt_conv_layer& L, int32_t img, qopt_packed_job* job,
                       int16_t* padded) {
  job->in = L.in + img * L.in_image();
  job->out = L.out + img * L.out_image();
  if (padded != nullptr)
    pad_widen_image_q(job->in, padded, L.zi, L.W, L.H, L.C, L.pl, L.pr, L.pt, L.pb);
}

int32_t qopt_ops_conv_nhwc_packed_n8_c4(const char* layer, znrt_net* net, _vtensor_* in,
                                        _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                        const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (!PackedShape(L, b)) return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_packed_n8_c4");
  if (L.empty) return qopt_conv_done(out);
  const int64_t wcount = static_cast<int64_t>(L.OC) * L.KH * L.KW * L.C;
  qopt_packed_scratch sc(net, L, wcount, pack_weights_n8_q);
  if (!sc) return ZNRT_E_OUT_OF_MEMORY;
  qopt_prepare_n8(sc.weights(), wcount);
  return qopt_conv_run_images(
      net, out, L, L.OH, qopt_threads(net),
      [&](int32_t img) { qopt_packed_stage(L, img, &sc.job, sc.padded()); },
      [&](int32_t, int32_t r0, int32_t r1) {
        return new (std::nothrow) qopt_ops_conv_nhwc_packed_n8_c4_task(sc.job, nullptr, r0, r1);
      });
}

int32_t qopt_ops_conv_nhwc_Xx1_packed_n8_c4(const char* layer, znrt_net* net, _vtensor_* in,
                                            _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                            const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (!PackedShape(L, b) || L.KH != 1)
    return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_Xx1_packed_n8_c4");
  if (L.empty) return qopt_conv_done(out);
  const int32_t T = qopt_threads(net);
  const int64_t row = static_cast<int64_t>(L.Wp) * L.C;
  const int64_t wcount = static_cast<int64_t>(L.OC) * L.KW * L.C;
  qopt_scratch scratch(net, 2 * (T * row + wcount));
  if (!scratch) return ZNRT_E_OUT_OF_MEMORY;
  pack_weights_n8_q(L.w, scratch.s16(T * row), L.KW, L.KH, L.C, L.OC, L.zw);
  qopt_prepare_n8(scratch.s16(T * row), wcount);
  qopt_packed_job job = qopt_packed_job_of(L);
  job.w = scratch.s16(T * row);
  return qopt_conv_run_images(
      net, out, L, L.OH, T, [&](int32_t img) { qopt_packed_stage(L, img, &job, nullptr); },
      [&](int32_t i, int32_t r0, int32_t r1) {
        return new (std::nothrow)
            qopt_ops_conv_nhwc_Xx1_packed_n8_c4_task(job, scratch.s16(i * row), r0, r1);
      });
}

int32_t qopt_ops_conv_nhwc_packed_n8_c4_h1_w1(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (!PackedShape(L, b) || L.OH != 1 || L.OW != 1)
    return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_packed_n8_c4_h1_w1");
  if (L.empty) return qopt_conv_done(out);
  const int64_t wcount = static_cast<int64_t>(L.OC) * L.KH * L.KW * L.C;
  qopt_packed_scratch sc(net, L, wcount, pack_weights_n8_q);
  if (!sc) return ZNRT_E_OUT_OF_MEMORY;
  qopt_prepare_n8(sc.weights(), wcount);
  // Blocks of 8 channels per task; fewer blocks than tasks: one task takes them all.
  const int32_t T = qopt_threads(net), blocks = L.OC / 8;
  const int32_t tasks = blocks / T == 0 ? 1 : T;
  return qopt_conv_run_images(
      net, out, L, blocks, tasks,
      [&](int32_t img) { qopt_packed_stage(L, img, &sc.job, sc.padded()); },
      [&](int32_t, int32_t b0, int32_t b1) {
        return new (std::nothrow)
            qopt_ops_conv_nhwc_packed_n8_c4_h1_w1_task(sc.job, nullptr, b0, b1);
      });
}

int32_t qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4(const char* layer, znrt_net* net, _vtensor_* in,
                                                    _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                                    const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (!PackedShape(L, b) || L.KH != 3 || L.KW != 3 || L.sh != 1 || L.sw != 1 || L.OW % 4 != 0)
    return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4");
  if (L.empty) return qopt_conv_done(out);
  qopt_packed_scratch sc(net, L, static_cast<int64_t>(L.OC) * 9 * L.C, pack_weights_3x3_n8_c4_q);
  if (!sc) return ZNRT_E_OUT_OF_MEMORY;
  qopt_prepare_n8(sc.weights(), static_cast<int64_t>(L.OC) * 9 * L.C);
  return qopt_conv_run_images(
      net, out, L, L.OH, qopt_threads(net),
      [&](int32_t img) { qopt_packed_stage(L, img, &sc.job, sc.padded()); },
      [&](int32_t, int32_t r0, int32_t r1) {
        return new (std::nothrow)
            qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4_task(sc.job, nullptr, r0, r1);
      });
}
