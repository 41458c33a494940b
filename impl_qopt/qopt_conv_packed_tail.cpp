// qopt_conv_packed_tail.cpp: the 8-bit packed convolutions for output channel counts that are
// not multiples of 8: packed_c4 (any count: 8-lane blocks, the last one partial or a 4-lane
// tail on the first half of the last n8 block; groups of 4 pixels across row ends through a
// table of window rows) and n4_c4_w4 (counts and output widths multiples of 4). Neither
// applies a fused activation; no byte beyond an existing channel or pixel is written.
#include "impl_qopt/qopt_conv_internal.h"

namespace {

class TailTask : public ZNRT::Task {
 public:
  TailTask(const qopt_packed_job& j, int32_t first, int32_t end)
      : j_(j), first_(first), end_(end) {}

 protected:
  qopt_packed_job j_;
  int32_t first_, end_;
};

// Output pixels [first, end) in pixel-index order. Table entries: group g (pixels 4g..4g+3)
// owns 4g * KH + 4 * ky + p, a leftover pixel P owns P * KH + ky.
class qopt_ops_conv_nhwc_packed_c4_task final : public TailTask {
 public:
  using TailTask::TailTask;
  void Run() override {
    const int32_t OC = j_.OC, KH = j_.KH;
    const int32_t quads = j_.KW * j_.C / 4;
    const int64_t wrow = static_cast<int64_t>(j_.KW) * j_.C * 8;
    const int32_t C8 = OC / 8 * 8, r = OC - C8;
    // 8-lane blocks up to and including a partial one when more than 4 channels remain;
    // otherwise a 4-lane tail on the first half of the last block.
    const int32_t full_end = r > 4 ? OC : C8;
    const int32_t groups_end = first_ + (end_ - first_) / 4 * 4;
    int32_t P = first_;
    for (; P < groups_end; P += 4) {
      const int16_t* const* t = j_.table + static_cast<int64_t>(P) * KH;
      uint8_t* dst = j_.out + static_cast<int64_t>(P) * OC;
      for (int32_t oc = 0; oc < full_end; oc += 8) {
        const int32x4_t b0 = qopt_bias4(j_.bias, oc, OC - oc);
        const int32x4_t b1 = qopt_bias4(j_.bias, oc + 4, OC - oc - 4);
        int32x4_t acc[8] = {b0, b1, b0, b1, b0, b1, b0, b1};
        const int16_t* w = j_.w + static_cast<int64_t>(oc / 8) * KH * wrow;
        for (int32_t ky = 0; ky < KH; ++ky, w += wrow) qopt_mac_n8_x4(acc, t + 4 * ky, 4, w, quads);
        const int32_t count = OC - oc < 8 ? OC - oc : 8;
        for (int32_t p = 0; p < 4; ++p)
          qopt_store_bytes(dst + static_cast<int64_t>(p) * OC + oc,
                           qopt_conv_out8_away(acc[2 * p], acc[2 * p + 1], j_.q, j_.s, j_.zo),
                           count);
      }
      if (r > 0 && r <= 4) {
        const int32x4_t b = qopt_bias4(j_.bias, C8, r);
        int32x4_t acc[4] = {b, b, b, b};
        const int16_t* w = j_.w + static_cast<int64_t>(C8 / 8) * KH * wrow;
        for (int32_t ky = 0; ky < KH; ++ky, w += wrow)
#if KAZ_HAVE_NEON
          qopt_mac_n4_x4(acc, t + 4 * ky, 4, w, 8, quads);
#else
          qopt_mac_n8_half_x4(acc, t + 4 * ky, 4, w, quads);
#endif
        uint8_t bytes[16];
        vst1q_u8(bytes, qopt_conv_out16_away(acc[0], acc[1], acc[2], acc[3], j_.q, j_.s, j_.zo));
        for (int32_t p = 0; p < 4; ++p)
          for (int32_t c = 0; c < r; ++c)
            dst[static_cast<int64_t>(p) * OC + C8 + c] = bytes[4 * p + c];
      }
    }
    // Single pixels: 8-lane blocks only, the last one partial whatever r is.
    for (; P < end_; ++P) {
      const int16_t* const* t = j_.table + static_cast<int64_t>(P) * KH;
      uint8_t* dst = j_.out + static_cast<int64_t>(P) * OC;
      for (int32_t oc = 0; oc < OC; oc += 8) {
        int32x4_t acc[2] = {qopt_bias4(j_.bias, oc, OC - oc),
                            qopt_bias4(j_.bias, oc + 4, OC - oc - 4)};
        const int16_t* w = j_.w + static_cast<int64_t>(oc / 8) * KH * wrow;
        for (int32_t ky = 0; ky < KH; ++ky, w += wrow) qopt_mac_n8_x1(acc, t[ky], 4, w, quads);
        qopt_store_bytes(dst + oc, qopt_conv_out8_away(acc[0], acc[1], j_.q, j_.s, j_.zo),
                         OC - oc < 8 ? OC - oc : 8);
      }
    }
  }
};

// Output rows [first, end), groups of 4 pixels (OW a multiple of 4), blocks of 4 channels.
class qopt_ops_conv_nhwc_packed_n4_c4_w4_task final : public TailTask {
 public:
  using TailTask::TailTask;
  void Run() override {
    const int32_t quads = j_.KW * j_.C / 4;
    const int64_t line = static_cast<int64_t>(j_.Wp) * j_.C;
    const int64_t px = static_cast<int64_t>(j_.sw) * j_.C;
    const int64_t wrow = static_cast<int64_t>(j_.KW) * j_.C * 4;
    for (int32_t oy = first_; oy < end_; ++oy)
      for (int32_t ox = 0; ox < j_.OW; ox += 4) {
        uint8_t* dst = j_.out + (static_cast<int64_t>(oy) * j_.OW + ox) * j_.OC;
        for (int32_t oc = 0; oc < j_.OC; oc += 4) {
          const int32x4_t b = vld1q_s32(j_.bias + oc);
          int32x4_t acc[4] = {b, b, b, b};
          const int16_t* w = j_.w + static_cast<int64_t>(oc / 4) * j_.KH * wrow;
          for (int32_t ky = 0; ky < j_.KH; ++ky, w += wrow) {
            const int16_t* base =
                j_.padded + (static_cast<int64_t>(oy) * j_.sh + ky) * line + ox * px;
            const int16_t* r[4] = {base, base + px, base + 2 * px, base + 3 * px};
            qopt_mac_n4_x4(acc, r, 4, w, 4, quads);
          }
          qopt_store_4x4(dst + oc, j_.OC,
                         qopt_conv_out16_away(acc[0], acc[1], acc[2], acc[3], j_.q, j_.s, j_.zo));
        }
      }
  }
};

}  // namespace

int32_t qopt_ops_conv_nhwc_packed_c4(const char* layer, znrt_net* net, _vtensor_* in,
                                     _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                     const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (L.C % 4 != 0 || b == nullptr) return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_packed_c4");
  if (L.empty) return qopt_conv_done(out);
  // Whole n8 blocks, the lanes of a partial last block left at 0.
  const int64_t blocks = (L.OC + 7) / 8;
  qopt_packed_scratch sc(net, L, blocks * 8 * L.KH * L.KW * L.C, pack_weights_n8_q);
  if (sc) qopt_prepare_n8(sc.weights(), blocks * 8 * L.KH * L.KW * L.C);
  const int32_t NP = L.OH * L.OW;
  qopt_scratch table(net, static_cast<int64_t>(NP) * L.KH * static_cast<int64_t>(sizeof(int16_t*)));
  if (!sc || !table) return ZNRT_E_OUT_OF_MEMORY;
  const int16_t** rows = static_cast<const int16_t**>(table.get());
  const int64_t line = static_cast<int64_t>(L.Wp) * L.C;
  // Window rows per pixel, in pixel-index order across row ends: a group's 4 * KH entries by
  // filter row then pixel, a leftover pixel's KH entries by filter row.
  const int16_t* P0 = sc.padded();
  const int32_t G = NP / 4;
  for (int32_t pix = 0; pix < NP; ++pix) {
    const int32_t oy = pix / L.OW, ox = pix % L.OW;
    const int16_t* win =
        P0 + static_cast<int64_t>(oy) * L.sh * line + static_cast<int64_t>(ox) * L.sw * L.C;
    for (int32_t ky = 0; ky < L.KH; ++ky) {
      const int64_t at = pix < 4 * G ? static_cast<int64_t>(pix / 4) * 4 * L.KH + 4 * ky + pix % 4
                                     : static_cast<int64_t>(pix) * L.KH + ky;
      rows[at] = win + ky * line;
    }
  }
  sc.job.table = rows;
  // Whole groups per task; fewer groups than tasks: one task takes every pixel.
  const int32_t T = qopt_threads(net);
  const int32_t tasks = G / T == 0 ? 1 : T;
  return qopt_conv_run_images(
      net, out, L, G, tasks, [&](int32_t img) { qopt_packed_stage(L, img, &sc.job, sc.padded()); },
      [&](int32_t i, int32_t g0, int32_t g1) {
        const int32_t end = i + 1 == tasks ? NP : 4 * g1;
        return new (std::nothrow) qopt_ops_conv_nhwc_packed_c4_task(sc.job, 4 * g0, end);
      });
}

int32_t qopt_ops_conv_nhwc_packed_n4_c4_w4(const char* layer, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                           const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (L.C % 4 != 0 || L.OC % 4 != 0 || L.OW % 4 != 0 || b == nullptr)
    return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_packed_n4_c4_w4");
  if (L.empty) return qopt_conv_done(out);
  qopt_packed_scratch sc(net, L, static_cast<int64_t>(L.OC) * L.KH * L.KW * L.C, pack_weights_n4_q);
  if (!sc) return ZNRT_E_OUT_OF_MEMORY;
  return qopt_conv_run_images(
      net, out, L, L.OH, qopt_threads(net),
      [&](int32_t img) { qopt_packed_stage(L, img, &sc.job, sc.padded()); },
      [&](int32_t, int32_t r0, int32_t r1) {
        return new (std::nothrow) qopt_ops_conv_nhwc_packed_n4_c4_w4_task(sc.job, r0, r1);
      });
}
