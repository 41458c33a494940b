// qopt_conv_1x1.cpp: the 8-bit 1x1 convolutions: the family's dispatcher, the common kernel
// (any channel counts and strides, tasks over output channels), the 8-channel kernel over
// groups of 4 pixels (n8_c4_w4_0, and its second form _1 over channel blocks, which nothing
// selects), the 4-channel kernel over pixels and the three-channel stride-2 kernel over rows.
// Packed pixel group (pack_input_c4_w4_q): per quad of input channels the quads of 4 pixels.
#include "impl_qopt/qopt_conv_internal.h"

int32_t qopt_ops_conv_nhwc_1x1(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out,
                               _vtensor_* w, _vtensor_* b, const conv_param* p) {
  if (net->prepare_mode) return 0;
  const int32_t st = qopt_conv_check(layer, in, out, w, b, p);
  if (st != 0) return st;
  return qopt_conv_entry_of(qopt_conv_1x1_pick(in, out, b, p)).fn(layer, net, in, out, w, b, p);
}

namespace {

struct Job1x1 {
  const uint8_t* in = nullptr;  // the image
  uint8_t* out = nullptr;       // the image's output
  const int16_t* w = nullptr;   // converted or packed weights
  const int32_t* bias = nullptr;
  int32_t zi = 0, s = 0, q = 0, zo = 0, IC = 0, OC = 0, OH = 0, OW = 0, W = 0, sh = 1, sw = 1;
  int32_t quads = 0;  // ceil(IC / 4)
  int32_t Kp = 0;     // input channels of a packed weight block, a multiple of 4
  qopt_act act;
};

Job1x1 JobOf(const qopt_conv_layer& L, const int16_t* w) {
  Job1x1 j;
  j.w = w, j.bias = L.bias, j.zi = L.zi, j.s = L.s, j.q = L.q, j.zo = L.zo;
  j.IC = L.C, j.OC = L.OC, j.OH = L.OH, j.OW = L.OW, j.W = L.W, j.sh = L.sh, j.sw = L.sw;
  j.quads = (L.C + 3) / 4, j.Kp = 4 * j.quads;
  j.act = L.act;
  return j;
}

bool Is1x1(const qopt_conv_layer& L) {
  return L.KH == 1 && L.KW == 1 && L.pt == 0 && L.pl == 0 && L.pb == 0 && L.pr == 0;
}

// Points the job at image img of the layer.
void Point(const qopt_conv_layer& L, int32_t img, Job1x1* job) {
  job->in = L.in + img * L.in_image();
  job->out = L.out + img * L.out_image();
}

class Task1x1 : public ZNRT::Task {
 public:
  Task1x1(const Job1x1& j, int16_t* group, int32_t first, int32_t end)
      : j_(j), group_(group), first_(first), end_(end) {}

 protected:
  Job1x1 j_;
  int16_t* group_;  // this task's packed pixel group (unused by the common task)
  int32_t first_, end_;
};

// ---- Common -----------------------------------------------------------------------------------

// Output channels [first, end): groups of 4, then one by one; every output pixel reads input
// pixel (oy * stride_h, ox * stride_w).
class qopt_ops_conv_nhwc_1x1_s1x1_common_task final : public Task1x1 {
 public:
  using Task1x1::Task1x1;
  void Run() override {
    const int16x8_t vz = vdupq_n_s16(static_cast<int16_t>(j_.zi));
    for (int32_t oc = first_; oc < end_;) {
      const int32_t lanes = end_ - oc >= 4 ? 4 : 1;
      const int16_t* wr[4];
      for (int32_t c = 0; c < 4; ++c)
        wr[c] = j_.w + static_cast<int64_t>(oc + (c < lanes ? c : 0)) * j_.IC;
      for (int32_t oy = 0; oy < j_.OH; ++oy)
        for (int32_t ox = 0; ox < j_.OW; ++ox) {
          const uint8_t* x = j_.in + (static_cast<int64_t>(oy) * j_.sh * j_.W + ox * j_.sw) * j_.IC;
          int32x4_t acc[4] = {vdupq_n_s32(0), vdupq_n_s32(0), vdupq_n_s32(0), vdupq_n_s32(0)};
          uint32_t rest[4] = {0, 0, 0, 0};
          int32_t e = 0;
          for (; e + 8 <= j_.IC; e += 8) {
            const int16x8_t xv = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(x + e))), vz);
            for (int32_t c = 0; c < 4; ++c) {
              const int16x8_t wv = vld1q_s16(wr[c] + e);
              acc[c] = qopt_dot8(acc[c], xv, wv);
            }
          }
          for (; e < j_.IC; ++e)
            for (int32_t c = 0; c < 4; ++c)
              rest[c] += static_cast<uint32_t>((x[e] - j_.zi) * wr[c][e]);
          uint8_t* dst = j_.out + (static_cast<int64_t>(oy) * j_.OW + ox) * j_.OC + oc;
          for (int32_t c = 0; c < lanes; ++c) {
            const uint32_t bias = j_.bias != nullptr ? static_cast<uint32_t>(j_.bias[oc + c]) : 0u;
            const int32_t total =
                static_cast<int32_t>(static_cast<uint32_t>(vaddvq_s32(acc[c])) + rest[c] + bias);
            dst[c] = static_cast<uint8_t>(qopt_requantize_away(total, j_.q, j_.s, j_.zo));
          }
        }
      oc += lanes;
    }
  }
};

// ---- 8 channels x 4 pixels --------------------------------------------------------------------

// Pixels [first, end), a multiple of 4 each; output pixel p from input pixel p.
class qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0_task final : public Task1x1 {
 public:
  using Task1x1::Task1x1;
  void Run() override {
    const int16_t* r[4] = {group_, group_ + 4, group_ + 8, group_ + 12};
    for (int32_t p = first_; p < end_; p += 4) {
      pack_input_c4_w4_q(j_.in + static_cast<int64_t>(p) * j_.IC, group_, j_.IC, j_.zi, 4, 1);
      for (int32_t oc = 0; oc < j_.OC; oc += 8) {
        const int32x4_t b0 = vld1q_s32(j_.bias + oc), b1 = vld1q_s32(j_.bias + oc + 4);
        int32x4_t acc[8] = {b0, b1, b0, b1, b0, b1, b0, b1};
        qopt_mac_n8_x4(acc, r, 16, j_.w + static_cast<int64_t>(oc) * j_.IC, j_.quads);
        for (int32_t i = 0; i < 4; ++i) {
          const uint8x8_t v = qopt_conv_out8_away(acc[2 * i], acc[2 * i + 1], j_.q, j_.s, j_.zo);
          vst1_u8(j_.out + static_cast<int64_t>(p + i) * j_.OC + oc, qopt_conv_act8(v, j_.act));
        }
      }
    }
  }
};

// ---- 4 channels ---------------------------------------------------------------------------------

#if !KAZ_HAVE_NEON
// Off Arm the n4 weights go by pairs of input channels: per block of 4 output channels and pair
// k, (w[c][2k], w[c][2k + 1]) for c = 0..3 in one vector, the channel past an odd count 0:
// dst[(b * K2 + k) * 8 + 2c + e], K2 = ceil(IC / 2).
void PackPairs4(const uint8_t* w, int16_t* dst, int32_t IC, int32_t OC, int32_t zw) {
  const int32_t K2 = (IC + 1) / 2;
  for (int32_t b = 0; b < OC / 4; ++b)
    for (int32_t k = 0; k < K2; ++k)
      for (int32_t c = 0; c < 4; ++c)
        for (int32_t e = 0; e < 2; ++e) {
          const int32_t ic = 2 * k + e;
          const uint8_t* row = w + static_cast<int64_t>(4 * b + c) * IC;
          dst[(static_cast<int64_t>(b) * K2 + k) * 8 + 2 * c + e] =
              ic < IC ? static_cast<int16_t>(row[ic] - zw) : int16_t{0};
        }
}
#endif

// Pixels [first, end): whole groups of 4, then single pixels (the same bytes either way).
class qopt_ops_conv_nhwc_1x1_s1x1_packed_n4_task final : public Task1x1 {
 public:
  using Task1x1::Task1x1;
#if !KAZ_HAVE_NEON
  // Off Arm: each pixel's input pairs are widened and repeated over 4 lanes once (group slot i
  // for pixel i, K2 vectors each), and every block of 4 output channels then costs one
  // pairwise multiply-accumulate per pair and pixel (exact integer sums: the same bytes).
  // The network's narrow inputs (3 and 4 pairs) get loops of a fixed count.
  void Run() override {
    const int32_t K2 = (j_.IC + 1) / 2;
    if (K2 == 3) return RunPairs<3>();
    if (K2 == 4) return RunPairs<4>();
    RunPairs<0>();
  }
  // Fixed: K2 when not 0.
  template <int Fixed>
  void RunPairs() {
    const int32_t IC = j_.IC, OC = j_.OC, K2 = Fixed != 0 ? Fixed : (IC + 1) / 2, zi = j_.zi;
    const int32_t q = j_.q, s = j_.s, zo = j_.zo;
    const qopt_act act = j_.act;
    const int32_t* bias = j_.bias;
    const int16_t* W = j_.w;
    const uint8_t* in = j_.in;
    uint8_t* out = j_.out;
    int16_t* g = group_;
    auto repeat = [&](int32_t pixel, int32_t slot) {
      const uint8_t* x = in + static_cast<int64_t>(pixel) * IC;
      int16_t* d = g + static_cast<int64_t>(slot) * K2 * 8;
      for (int32_t k = 0; k < K2; ++k) {
        const int32_t lo = x[2 * k] - zi, hi = 2 * k + 1 < IC ? x[2 * k + 1] - zi : 0;
        const uint32_t pair =
            static_cast<uint16_t>(lo) | static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16;
        vst1q_s16(d + 8 * k, vreinterpretq_s16_u32(vdupq_n_u32(pair)));
      }
    };
    const int64_t slot = static_cast<int64_t>(K2) * 8;
    int32_t p = first_;
    for (; p + 4 <= end_; p += 4) {
      for (int32_t i = 0; i < 4; ++i) repeat(p + i, i);
      for (int32_t oc = 0; oc < OC; oc += 4) {
        const int32x4_t b = vld1q_s32(bias + oc);
        int32x4_t a0 = b, a1 = b, a2 = b, a3 = b;
        const int16_t* w = W + static_cast<int64_t>(oc / 4) * slot;
        for (int32_t k = 0; k < K2; ++k) {
          const int16x8_t wk = vld1q_s16(w + 8 * k);
          a0 = kaz_vmlal_pairs_s16(a0, vld1q_s16(g + 8 * k), wk);
          a1 = kaz_vmlal_pairs_s16(a1, vld1q_s16(g + slot + 8 * k), wk);
          a2 = kaz_vmlal_pairs_s16(a2, vld1q_s16(g + 2 * slot + 8 * k), wk);
          a3 = kaz_vmlal_pairs_s16(a3, vld1q_s16(g + 3 * slot + 8 * k), wk);
        }
        const uint8x16_t v = qopt_conv_out16_away(a0, a1, a2, a3, q, s, zo);
        qopt_store_4x4(out + static_cast<int64_t>(p) * OC + oc, OC, qopt_conv_act16(v, act));
      }
    }
    for (; p < end_; ++p) {
      repeat(p, 0);
      for (int32_t oc = 0; oc < OC; oc += 4) {
        int32x4_t a = vld1q_s32(bias + oc);
        const int16_t* w = W + static_cast<int64_t>(oc / 4) * slot;
        for (int32_t k = 0; k < K2; ++k)
          a = kaz_vmlal_pairs_s16(a, vld1q_s16(g + 8 * k), vld1q_s16(w + 8 * k));
        const uint8x8_t v = qopt_conv_act8(qopt_conv_out8_away(a, a, q, s, zo), act);
        qopt_store_bytes(out + static_cast<int64_t>(p) * OC + oc, v, 4);
      }
    }
  }
#else
  void Run() override {
    const int16_t* r[4] = {group_, group_ + 4, group_ + 8, group_ + 12};
    int32_t p = first_;
    for (; p + 4 <= end_; p += 4) {
      pack_input_c4_w4_q(j_.in + static_cast<int64_t>(p) * j_.IC, group_, j_.IC, j_.zi, 4, 1);
      for (int32_t oc = 0; oc < j_.OC; oc += 4) {
        const int32x4_t b = vld1q_s32(j_.bias + oc);
        int32x4_t acc[4] = {b, b, b, b};
        qopt_mac_n4_x4(acc, r, 16, j_.w + static_cast<int64_t>(oc) * j_.Kp, 4, j_.quads);
        const uint8x16_t v =
            qopt_conv_out16_away(acc[0], acc[1], acc[2], acc[3], j_.q, j_.s, j_.zo);
        qopt_store_4x4(j_.out + static_cast<int64_t>(p) * j_.OC + oc, j_.OC,
                       qopt_conv_act16(v, j_.act));
      }
    }
    for (; p < end_; ++p) {
      qopt_widen_q(j_.in + static_cast<int64_t>(p) * j_.IC, group_, j_.IC, j_.zi);
      for (int32_t c = j_.IC; c < j_.Kp; ++c) group_[c] = 0;
      for (int32_t oc = 0; oc < j_.OC; oc += 4) {
        int32x4_t acc = vld1q_s32(j_.bias + oc);
        qopt_mac_n4_x1(&acc, group_, 4, j_.w + static_cast<int64_t>(oc) * j_.Kp, 4, j_.quads);
        const uint8x8_t v =
            qopt_conv_act8(qopt_conv_out8_away(acc, acc, j_.q, j_.s, j_.zo), j_.act);
        qopt_store_bytes(j_.out + static_cast<int64_t>(p) * j_.OC + oc, v, 4);
      }
    }
  }
#endif
};

// ---- Three channels, stride 2 ---------------------------------------------------------------

// Output rows [first, end) in groups of 4 pixels; input row 2 * oy, columns 2 * ox.
class qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3_task final : public Task1x1 {
 public:
  using Task1x1::Task1x1;
  void Run() override {
    const int16_t* r[4] = {group_, group_ + 4, group_ + 8, group_ + 12};
    for (int32_t oy = first_; oy < end_; ++oy) {
      const uint8_t* row = j_.in + static_cast<int64_t>(2 * oy) * j_.W * 3;
      for (int32_t ox = 0; ox < j_.OW; ox += 4) {
        pack_input_c4_w4_q(row + static_cast<int64_t>(2 * ox) * 3, group_, 3, j_.zi, 4, 2);
        uint8_t* dst = j_.out + (static_cast<int64_t>(oy) * j_.OW + ox) * j_.OC;
        for (int32_t oc = 0; oc < j_.OC; oc += 4) {
          const int32x4_t b = vld1q_s32(j_.bias + oc);
          int32x4_t acc[4] = {b, b, b, b};
          qopt_mac_n4_x4(acc, r, 16, j_.w + static_cast<int64_t>(oc) * 4, 4, 1);
          qopt_store_4x4(dst + oc, j_.OC,
                         qopt_conv_out16_away(acc[0], acc[1], acc[2], acc[3], j_.q, j_.s, j_.zo));
        }
      }
    }
  }
};

// ---- 8 channels over channel blocks (the second form) ------------------------------------------

// Blocks of 8 output channels [first, end) over the packed groups of the whole image.
class qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1_task final : public Task1x1 {
 public:
  using Task1x1::Task1x1;
  void Run() override {
    const int32_t P = j_.OH * j_.OW;
    const int32_t stride = 16 * j_.quads;  // one packed group
    for (int32_t blk = first_; blk < end_; ++blk) {
      const int32_t oc = 8 * blk;
      const int32x4_t b0 = vld1q_s32(j_.bias + oc), b1 = vld1q_s32(j_.bias + oc + 4);
      for (int32_t p = 0; p < P; p += 4) {
        const int16_t* g = group_ + static_cast<int64_t>(p / 4) * stride;
        const int16_t* r[4] = {g, g + 4, g + 8, g + 12};
        int32x4_t acc[8] = {b0, b1, b0, b1, b0, b1, b0, b1};
        qopt_mac_n8_x4(acc, r, 16, j_.w + static_cast<int64_t>(oc) * j_.IC, j_.quads);
        for (int32_t i = 0; i < 4 && p + i < P; ++i)
          vst1_u8(j_.out + static_cast<int64_t>(p + i) * j_.OC + oc,
                  qopt_conv_out8_away(acc[2 * i], acc[2 * i + 1], j_.q, j_.s, j_.zo));
      }
    }
  }
};

// Tasks over [0, total) with the first T - 1 made only when the chunk is at least min_chunk:
// otherwise a single task takes everything.
int32_t TaskCount(int32_t total, int32_t T, int32_t min_chunk) {
  return total / T < min_chunk ? 1 : T;
}

}  // namespace

int32_t qopt_ops_conv_nhwc_1x1_s1x1_common(const char* layer, znrt_net* net, _vtensor_* in,
                                           _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                           const conv_param* p) {
  if (net->prepare_mode) return 0;
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (!Is1x1(L)) return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_1x1_s1x1_common");
  if (L.empty) return qopt_conv_done(out);
  qopt_scratch scratch(net, 2 * static_cast<int64_t>(L.OC) * L.CW);
  if (!scratch) return ZNRT_E_OUT_OF_MEMORY;
  qopt_widen_q(L.w, scratch.s16(), L.OC * L.CW, L.zw);
  Job1x1 job = JobOf(L, scratch.s16());
  const int32_t tasks = TaskCount(L.OC, qopt_threads(net), 8);
  return qopt_conv_run_images(
      net, out, L, L.OC, tasks, [&](int32_t img) { Point(L, img, &job); },
      [&](int32_t, int32_t c0, int32_t c1) {
        return new (std::nothrow) qopt_ops_conv_nhwc_1x1_s1x1_common_task(job, nullptr, c0, c1);
      });
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0(const char* layer, znrt_net* net,
                                                      _vtensor_* in, _vtensor_* out, _vtensor_* w,
                                                      _vtensor_* b, const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  const int64_t P = static_cast<int64_t>(L.OH) * L.OW;
  if (!Is1x1(L) || L.sh != 1 || L.sw != 1 || L.C % 4 != 0 || L.OC % 8 != 0 || P % 4 != 0 ||
      b == nullptr)
    return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0");
  if (L.empty) return qopt_conv_done(out);
  const int32_t T = qopt_threads(net);
  const int64_t wcount = static_cast<int64_t>(L.C) * L.OC, group = 16 * ((L.C + 3) / 4);
  qopt_scratch scratch(net, 2 * (wcount + T * group));
  if (!scratch) return ZNRT_E_OUT_OF_MEMORY;
  pack_weights_1x1_n8_q(L.w, scratch.s16(), L.C, L.OC, L.zw);
  qopt_prepare_n8(scratch.s16(), wcount);
  Job1x1 job = JobOf(L, scratch.s16());
  // Whole groups of 4 pixels per task; with fewer groups than tasks the last takes them all.
  const int32_t G = static_cast<int32_t>(P / 4);
  const int32_t tasks = TaskCount(G, T, 1);
  return qopt_conv_run_images(
      net, out, L, G, tasks, [&](int32_t img) { Point(L, img, &job); },
      [&](int32_t i, int32_t g0, int32_t g1) {
        return new (std::nothrow) qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_0_task(
            job, scratch.s16(wcount + i * group), 4 * g0, 4 * g1);
      });
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n4(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (!Is1x1(L) || L.sh != 1 || L.sw != 1 || L.OC % 4 != 0 || b == nullptr)
    return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_1x1_s1x1_packed_n4");
  if (L.empty) return qopt_conv_done(out);
  const int32_t T = qopt_threads(net);
#if KAZ_HAVE_NEON
  const int32_t Kp = 4 * ((L.C + 3) / 4);
  // Weight blocks padded to whole quads of input channels (the padding is 0).
  const int64_t wcount = static_cast<int64_t>(Kp) * L.OC, group = 4 * Kp;
  qopt_scratch scratch(net, 2 * (wcount + T * group));
  if (!scratch) return ZNRT_E_OUT_OF_MEMORY;
  qopt_pack_rows_q(L.w, scratch.s16(), L.C, L.OC, L.zw, 4, Kp);
#else
  // Weight blocks by pairs of input channels; per task the repeated pairs of 4 pixels.
  const int64_t K2 = (L.C + 1) / 2;
  const int64_t wcount = 2 * K2 * L.OC, group = 4 * 8 * K2;
  qopt_scratch scratch(net, 2 * (wcount + T * group));
  if (!scratch) return ZNRT_E_OUT_OF_MEMORY;
  PackPairs4(L.w, scratch.s16(), L.C, L.OC, L.zw);
#endif
  Job1x1 job = JobOf(L, scratch.s16());
  const int32_t P = L.OH * L.OW;
  const int32_t tasks = TaskCount(P, T, 1);
  return qopt_conv_run_images(
      net, out, L, P, tasks, [&](int32_t img) { Point(L, img, &job); },
      [&](int32_t i, int32_t p0, int32_t p1) {
        return new (std::nothrow) qopt_ops_conv_nhwc_1x1_s1x1_packed_n4_task(
            job, scratch.s16(wcount + i * group), p0, p1);
      });
}

int32_t qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3(const char* layer, znrt_net* net,
                                                     _vtensor_* in, _vtensor_* out, _vtensor_* w,
                                                     _vtensor_* b, const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (!Is1x1(L) || L.C != 3 || L.sh != 2 || L.sw != 2 || L.OC % 4 != 0 || L.OW % 4 != 0 ||
      b == nullptr)
    return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3");
  if (L.empty) return qopt_conv_done(out);
  const int32_t T = qopt_threads(net);
  const int64_t wcount = 4 * static_cast<int64_t>(L.OC), group = 16;
  qopt_scratch scratch(net, 2 * (wcount + T * group));
  if (!scratch) return ZNRT_E_OUT_OF_MEMORY;
  qopt_pack_rows_q(L.w, scratch.s16(), 3, L.OC, L.zw, 4, 4);
  Job1x1 job = JobOf(L, scratch.s16());
  const int32_t tasks = TaskCount(L.OH, T, 1);
  return qopt_conv_run_images(
      net, out, L, L.OH, tasks, [&](int32_t img) { Point(L, img, &job); },
      [&](int32_t i, int32_t r0, int32_t r1) {
        return new (std::nothrow) qopt_ops_conv_nhwc_1x1_s2x2_packed_n4_w4_ch3_task(
            job, scratch.s16(wcount + i * group), r0, r1);
      });
}

int32_t qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1(const char* layer, znrt_net* net,
                                                      _vtensor_* in, _vtensor_* out, _vtensor_* w,
                                                      _vtensor_* b, const conv_param* p) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  if (!Is1x1(L) || L.sh != 1 || L.sw != 1 || L.C % 4 != 0 || L.OC % 8 != 0 || b == nullptr)
    return qopt_conv_refuse(layer, "qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1");
  if (L.empty) return qopt_conv_done(out);
  const int32_t T = qopt_threads(net);
  const int32_t pixels = L.H * L.W;
  const int64_t wcount = static_cast<int64_t>(L.C) * L.OC;
  const int64_t packed = static_cast<int64_t>((pixels + 3) / 4) * 4 * L.C;
  qopt_scratch scratch(net, 2 * (wcount + packed));
  if (!scratch) return ZNRT_E_OUT_OF_MEMORY;
  pack_weights_1x1_n8_q(L.w, scratch.s16(), L.C, L.OC, L.zw);
  qopt_prepare_n8(scratch.s16(), wcount);
  Job1x1 job = JobOf(L, scratch.s16());
  const int32_t G8 = L.OC / 8;
  const int32_t tasks = TaskCount(G8, T, 8);
  return qopt_conv_run_images(
      net, out, L, G8, tasks,
      [&](int32_t img) {
        Point(L, img, &job);
        pack_input_c4_w4_q(job.in, scratch.s16(wcount), L.C, L.zi, pixels, 1);
      },
      [&](int32_t, int32_t b0, int32_t b1) {
        return new (std::nothrow)
            qopt_ops_conv_nhwc_1x1_s1x1_packed_n8_c4_w4_1_task(job, scratch.s16(wcount), b0, b1);
      });
}
