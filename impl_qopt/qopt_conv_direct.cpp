// qopt_conv_direct.cpp: the five 8-bit direct convolutions of three-channel inputs (the first
// layer of an image network): 3x3 stride 1 to three channels and 3x3 stride 2 on the padded
// int16 image, 5x5 stride 2, 5x1 and 3x1 with stride 2 down on per-task windows of widened
// rows. Tasks over output rows. The 5x1 and 3x1 kernels apply a fused ReLU.
// Three-channel packed weights: blocks of N output channels, per tap the three channels of
// each output channel of the block: packed[b * 3N * taps + t * 3N + j * 3 + c].
#include <string.h>

#include "impl_qopt/qopt_conv_internal.h"

namespace {

struct DirectJob {
  uint8_t* out = nullptr;           // the image's output
  const int16_t* padded = nullptr;  // 3x3 kernels: the padded int16 image
  const uint8_t* in = nullptr;      // row-window kernels: the input image
  const int16_t* w = nullptr;       // plain or packed weights
  const int32_t* bias = nullptr;
  int32_t s = 0, q = 0, zo = 0, Co = 0, Ho = 0, Wo = 0, pw = 0;
  int32_t H = 0, W = 0, zi = 0, pl = 0, pr = 0, pt = 0;
  qopt_act act;
};

class DirectTask : public ZNRT::Task {
 public:
  DirectTask(const DirectJob& j, int16_t* area, int32_t first, int32_t end)
      : j_(j), area_(area), first_(first), end_(end) {}

 protected:
  DirectJob j_;
  int16_t* area_;  // row-window kernels: this task's S padded rows
  int32_t first_, end_;
};

// ---- 3x3 stride 1, three channels to three ------------------------------------------------------

// 8 pixels x 3 output channels per step in six quads; three-way loads of 4 pixels, the 81
// weights broadcast, one three-way store of the 24 bytes.
class qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3_task final : public DirectTask {
 public:
  using DirectTask::DirectTask;
  void Run() override {
    const int16_t* w = j_.w;
#if KAZ_HAVE_NEON
    for (int32_t y = first_; y < end_; ++y)
      for (int32_t x = 0; x < j_.Wo; x += 8) {
        int32x4_t acc[3][2];
        for (int32_t o = 0; o < 3; ++o) acc[o][0] = acc[o][1] = vdupq_n_s32(j_.bias[o]);
        for (int32_t ky = 0; ky < 3; ++ky)
          for (int32_t kx = 0; kx < 3; ++kx) {
            const int16_t* base = j_.padded + ((static_cast<int64_t>(y) + ky) * j_.pw + x + kx) * 3;
            const int16x4x3_t a = vld3_s16(base), b = vld3_s16(base + 12);
            for (int32_t o = 0; o < 3; ++o)
              for (int32_t c = 0; c < 3; ++c) {
                const int16_t wt = w[o * 27 + (ky * 3 + kx) * 3 + c];
                acc[o][0] = vmlal_n_s16(acc[o][0], a.val[c], wt);
                acc[o][1] = vmlal_n_s16(acc[o][1], b.val[c], wt);
              }
          }
        uint8x8x3_t v;
        for (int32_t o = 0; o < 3; ++o)
          v.val[o] = qopt_conv_out8_away(acc[o][0], acc[o][1], j_.q, j_.s, j_.zo);
        vst3_u8(j_.out + (static_cast<int64_t>(y) * j_.Wo + x) * 3, v);
      }
#else
    // Off Arm each pixel's channels of a tap go in as the pairs (c0, c1) and (c2, 0), and one
    // pairwise multiply-accumulate adds two products per lane: exact integer sums in another
    // order, so the same bytes. Per tap and output channel the weight pairs, repeated.
    int16x8_t w01[9][3], w2[9][3];
    auto pair = [](int16_t lo, int16_t hi) {
      return vreinterpretq_s16_u32(vdupq_n_u32(static_cast<uint16_t>(lo) |
                                               static_cast<uint32_t>(static_cast<uint16_t>(hi))
                                                   << 16));
    };
    for (int32_t t = 0; t < 9; ++t)
      for (int32_t o = 0; o < 3; ++o) {
        const int16_t* wt = w + o * 27 + t * 3;
        w01[t][o] = pair(wt[0], wt[1]);
        w2[t][o] = pair(wt[2], 0);
      }
    const int16x8_t zero = vdupq_n_s16(0);
    for (int32_t y = first_; y < end_; ++y)
      for (int32_t x = 0; x < j_.Wo; x += 8) {
        int32x4_t a0 = vdupq_n_s32(j_.bias[0]), a1 = vdupq_n_s32(j_.bias[1]);
        int32x4_t a2 = vdupq_n_s32(j_.bias[2]);
        int32x4_t b0 = a0, b1 = a1, b2 = a2;  // pixels 4-7
        for (int32_t ky = 0; ky < 3; ++ky)
          for (int32_t kx = 0; kx < 3; ++kx) {
            const int16_t* base = j_.padded + ((static_cast<int64_t>(y) + ky) * j_.pw + x + kx) * 3;
            const int16x8x3_t v = kaz_vld3q_s16(base);
            const int16x8_t lo01 = vzip1q_s16(v.val[0], v.val[1]);
            const int16x8_t hi01 = vzip2q_s16(v.val[0], v.val[1]);
            const int16x8_t lo2 = vzip1q_s16(v.val[2], zero), hi2 = vzip2q_s16(v.val[2], zero);
            const int16x8_t* p = w01[ky * 3 + kx];
            const int16x8_t* q = w2[ky * 3 + kx];
            a0 = kaz_vmlal_pairs_s16(kaz_vmlal_pairs_s16(a0, lo01, p[0]), lo2, q[0]);
            a1 = kaz_vmlal_pairs_s16(kaz_vmlal_pairs_s16(a1, lo01, p[1]), lo2, q[1]);
            a2 = kaz_vmlal_pairs_s16(kaz_vmlal_pairs_s16(a2, lo01, p[2]), lo2, q[2]);
            b0 = kaz_vmlal_pairs_s16(kaz_vmlal_pairs_s16(b0, hi01, p[0]), hi2, q[0]);
            b1 = kaz_vmlal_pairs_s16(kaz_vmlal_pairs_s16(b1, hi01, p[1]), hi2, q[1]);
            b2 = kaz_vmlal_pairs_s16(kaz_vmlal_pairs_s16(b2, hi01, p[2]), hi2, q[2]);
          }
        uint8x8x3_t v;
        v.val[0] = qopt_conv_out8_away(a0, b0, j_.q, j_.s, j_.zo);
        v.val[1] = qopt_conv_out8_away(a1, b1, j_.q, j_.s, j_.zo);
        v.val[2] = qopt_conv_out8_away(a2, b2, j_.q, j_.s, j_.zo);
        kaz_vst3_u8(j_.out + (static_cast<int64_t>(y) * j_.Wo + x) * 3, v);
      }
#endif
  }
};

// ---- 4 pixels x 4 output channels over packed taps -------------------------------------------

// acc[p] (4 channels of pixel p) += the tap's weights against the three channels of px[p].
inline void Tap4x4(int32x4_t acc[4], const int16_t* wtap, const int16_t* const px[4]) {
  const int16x4x3_t wt = vld3_s16(wtap);  // channel c of the 4 output channels in val[c]
  for (int32_t p = 0; p < 4; ++p) {
    acc[p] = vmlal_n_s16(acc[p], wt.val[0], px[p][0]);
    acc[p] = vmlal_n_s16(acc[p], wt.val[1], px[p][1]);
    acc[p] = vmlal_n_s16(acc[p], wt.val[2], px[p][2]);
  }
}

// The same for 8 output channels: acc[2p] lanes 0-3, acc[2p + 1] lanes 4-7.
inline void Tap4x8(int32x4_t acc[8], const int16_t* wtap, const int16_t* const px[4]) {
  const int16x8x3_t wt = vld3q_s16(wtap);
  for (int32_t p = 0; p < 4; ++p)
    for (int32_t c = 0; c < 3; ++c) {
      acc[2 * p] = vmlal_n_s16(acc[2 * p], vget_low_s16(wt.val[c]), px[p][c]);
      acc[2 * p + 1] = vmlal_n_s16(acc[2 * p + 1], vget_high_s16(wt.val[c]), px[p][c]);
    }
}

class qopt_ops_directconv_nhwc_3x3_s2x2_ch3_task final : public DirectTask {
 public:
  using DirectTask::DirectTask;
  void Run() override {
    for (int32_t y = first_; y < end_; ++y)
      for (int32_t x = 0; x < j_.Wo; x += 4)
        for (int32_t o = 0; o < j_.Co; o += 4) {
          const int32x4_t b = vld1q_s32(j_.bias + o);
          int32x4_t acc[4] = {b, b, b, b};
          const int16_t* pk = j_.w + static_cast<int64_t>(o / 4) * 108;
          for (int32_t ky = 0; ky < 3; ++ky)
            for (int32_t kx = 0; kx < 3; ++kx) {
              const int16_t* row = j_.padded + (2 * static_cast<int64_t>(y) + ky) * j_.pw * 3;
              const int16_t* px[4];
              for (int32_t p = 0; p < 4; ++p) px[p] = row + (2 * (x + p) + kx) * 3;
              Tap4x4(acc, pk + (ky * 3 + kx) * 12, px);
            }
          qopt_store_4x4(j_.out + (static_cast<int64_t>(y) * j_.Wo + x) * j_.Co + o, j_.Co,
                         qopt_conv_out16_away(acc[0], acc[1], acc[2], acc[3], j_.q, j_.s, j_.zo));
        }
  }
};

// ---- Row-window kernels ----------------------------------------------------------------------

// S padded rows of pw * 3 int16 in the task's area. The window of output row y holds input
// rows 2y - pad_top .. 2y - pad_top + S - 1; rows outside the input are zeros.
class RowWindow {
 public:
  RowWindow(const DirectJob& j, int16_t* area, int32_t S) : j_(j), S_(S) {
    for (int32_t i = 0; i < S; ++i) slot[i] = area + static_cast<int64_t>(i) * j.pw * 3;
  }
  // The window of output row y; `first` fills every slot, otherwise the window moves down two
  // rows from the previous output row's.
  void At(int32_t y, bool first) {
    const int32_t top = 2 * y - j_.pt;
    if (first) {
      for (int32_t i = 0; i < S_; ++i) Fill(slot[i], top + i);
      return;
    }
    int16_t* freed[2] = {slot[0], slot[1]};
    for (int32_t i = 0; i + 2 < S_; ++i) slot[i] = slot[i + 2];
    slot[S_ - 2] = freed[0], slot[S_ - 1] = freed[1];
    Fill(slot[S_ - 2], top + S_ - 2);
    Fill(slot[S_ - 1], top + S_ - 1);
  }
  int16_t* slot[5];

 private:
  void Fill(int16_t* row, int32_t r) const {
    if (r < 0 || r >= j_.H) {
      memset(row, 0, sizeof(int16_t) * static_cast<size_t>(j_.pw) * 3);
      return;
    }
    qopt_widen_row_q(j_.in + static_cast<int64_t>(r) * j_.W * 3, row, 3 * j_.W, j_.zi, 3 * j_.pl,
                     3 * j_.pr);
  }
  const DirectJob& j_;
  int32_t S_;
};

class qopt_ops_directconv_nhwc_5x5_s2x2_ch3_task final : public DirectTask {
 public:
  using DirectTask::DirectTask;
  void Run() override {
    RowWindow win(j_, area_, 5);
    for (int32_t y = first_; y < end_; ++y) {
      win.At(y, y == first_);
      for (int32_t x = 0; x < j_.Wo; x += 4)
        for (int32_t o = 0; o < j_.Co; o += 4) {
          const int32x4_t b = vld1q_s32(j_.bias + o);
          int32x4_t acc[4] = {b, b, b, b};
          const int16_t* pk = j_.w + static_cast<int64_t>(o / 4) * 300;
          for (int32_t ky = 0; ky < 5; ++ky)
            for (int32_t kx = 0; kx < 5; ++kx) {
              const int16_t* px[4];
              for (int32_t p = 0; p < 4; ++p) px[p] = win.slot[ky] + (2 * (x + p) + kx) * 3;
              Tap4x4(acc, pk + (ky * 5 + kx) * 12, px);
            }
          qopt_store_4x4(j_.out + (static_cast<int64_t>(y) * j_.Wo + x) * j_.Co + o, j_.Co,
                         qopt_conv_out16_away(acc[0], acc[1], acc[2], acc[3], j_.q, j_.s, j_.zo));
        }
    }
  }
};

// S x 1 window, stride 2 down and 1 across; 4 pixels x 8 output channels, fused ReLU.
template <int32_t S>
void ColumnRun(const DirectJob& j, int16_t* area, int32_t first, int32_t end) {
  RowWindow win(j, area, S);
  for (int32_t y = first; y < end; ++y) {
    win.At(y, y == first);
    for (int32_t x = 0; x < j.Wo; x += 4)
      for (int32_t o = 0; o < j.Co; o += 8) {
        const int32x4_t b0 = vld1q_s32(j.bias + o), b1 = vld1q_s32(j.bias + o + 4);
        int32x4_t acc[8] = {b0, b1, b0, b1, b0, b1, b0, b1};
        const int16_t* pk = j.w + static_cast<int64_t>(o / 8) * (24 * S);
        for (int32_t ky = 0; ky < S; ++ky) {
          const int16_t* px[4];
          for (int32_t p = 0; p < 4; ++p) px[p] = win.slot[ky] + (x + p) * 3;
          Tap4x8(acc, pk + ky * 24, px);
        }
        for (int32_t p = 0; p < 4; ++p) {
          const uint8x8_t v = qopt_conv_out8_away(acc[2 * p], acc[2 * p + 1], j.q, j.s, j.zo);
          vst1_u8(j.out + (static_cast<int64_t>(y) * j.Wo + x + p) * j.Co + o,
                  qopt_conv_act8(v, j.act));
        }
      }
  }
}

class qopt_ops_directconv_nhwc_1x5_s1x2_ch3_task final : public DirectTask {
 public:
  using DirectTask::DirectTask;
  void Run() override { ColumnRun<5>(j_, area_, first_, end_); }
};

class qopt_ops_directconv_nhwc_1x3_s1x2_ch3_task final : public DirectTask {
 public:
  using DirectTask::DirectTask;
  void Run() override { ColumnRun<3>(j_, area_, first_, end_); }
};

enum class Staging { kPaddedImage, kRowWindow };

// What distinguishes the five kernels for the common body.
struct DirectShape {
  const char* name;
  int32_t kh, kw, sh, sw;
  int32_t block;    // output channels per packed block; 0: exactly 3 channels, plain weights
  int32_t ow_step;  // the output width must be a multiple of this
  int32_t window;   // rows of a task's window (row-window kernels)
  Staging staging;
  void (*pack)(const uint8_t*, int16_t*, int32_t, int32_t);
};

template <class TaskClass>
int32_t Direct(const char* layer, znrt_net* net, _vtensor_* in, _vtensor_* out, _vtensor_* w,
               _vtensor_* b, const conv_param* p, const DirectShape& k) {
  qopt_conv_layer L;
  const int32_t st = qopt_conv_open(layer, net, in, out, w, b, p, &L);
  if (st != 0) return st;
  const bool channels_ok = k.block == 0 ? L.OC == 3 : L.OC % k.block == 0;
  if (L.C != 3 || L.KH != k.kh || L.KW != k.kw || L.sh != k.sh || L.sw != k.sw || !channels_ok ||
      L.OW % k.ow_step != 0 || b == nullptr)
    return qopt_conv_refuse(layer, k.name);
  if (L.empty) return qopt_conv_done(out);
  const int32_t T = qopt_threads(net);
  const int64_t taps = static_cast<int64_t>(k.kh) * k.kw;
  const int64_t wcount = L.OC * taps * 3;
  // The padded image, or one area per task: S padded rows and four spare values.
  const int64_t area = static_cast<int64_t>(k.window) * 3 * L.Wp + 4;
  const int64_t stage =
      k.staging == Staging::kPaddedImage ? static_cast<int64_t>(L.Hp) * L.Wp * 3 : T * area;
  qopt_scratch staging(net, 2 * stage), weights(net, 2 * wcount);
  if (!staging || !weights) return ZNRT_E_OUT_OF_MEMORY;
  if (k.pack != nullptr)
    k.pack(L.w, weights.s16(), L.zw, L.OC);
  else
    qopt_widen_q(L.w, weights.s16(), static_cast<int32_t>(wcount), L.zw);
  DirectJob job;
  job.padded = staging.s16(), job.w = weights.s16(), job.bias = L.bias;
  job.s = L.s, job.q = L.q, job.zo = L.zo, job.Co = L.OC, job.Ho = L.OH, job.Wo = L.OW;
  job.pw = L.Wp, job.H = L.H, job.W = L.W, job.zi = L.zi, job.pl = L.pl, job.pr = L.pr;
  job.pt = L.pt, job.act = L.act;
  const bool padded = k.staging == Staging::kPaddedImage;
  return qopt_conv_run_images(
      net, out, L, L.OH, T,
      [&](int32_t img) {
        job.in = L.in + img * L.in_image();
        job.out = L.out + img * L.out_image();
        if (padded)
          pad_widen_image_q(job.in, staging.s16(), L.zi, L.W, L.H, 3, L.pl, L.pr, L.pt, L.pb);
      },
      [&](int32_t i, int32_t r0, int32_t r1) {
        return new (std::nothrow) TaskClass(job, padded ? nullptr : staging.s16(i * area), r0, r1);
      });
}

}  // namespace

int32_t qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                                  _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                                  const conv_param* p) {
  static const DirectShape k{"qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3",
                             3,
                             3,
                             1,
                             1,
                             0,
                             8,
                             0,
                             Staging::kPaddedImage,
                             nullptr};
  return Direct<qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3_task>(layer, net, in, out, w, b, p, k);
}

int32_t qopt_ops_directconv_nhwc_3x3_s2x2_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  static const DirectShape k{"qopt_ops_directconv_nhwc_3x3_s2x2_ch3",
                             3,
                             3,
                             2,
                             2,
                             4,
                             4,
                             0,
                             Staging::kPaddedImage,
                             pack_weights_3x3_ch3_n4_q};
  return Direct<qopt_ops_directconv_nhwc_3x3_s2x2_ch3_task>(layer, net, in, out, w, b, p, k);
}

int32_t qopt_ops_directconv_nhwc_5x5_s2x2_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  static const DirectShape k{"qopt_ops_directconv_nhwc_5x5_s2x2_ch3",
                             5,
                             5,
                             2,
                             2,
                             4,
                             4,
                             5,
                             Staging::kRowWindow,
                             pack_weights_5x5_ch3_n4_q};
  return Direct<qopt_ops_directconv_nhwc_5x5_s2x2_ch3_task>(layer, net, in, out, w, b, p, k);
}

int32_t qopt_ops_directconv_nhwc_1x5_s1x2_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  static const DirectShape k{"qopt_ops_directconv_nhwc_1x5_s1x2_ch3",
                             5,
                             1,
                             2,
                             1,
                             8,
                             4,
                             5,
                             Staging::kRowWindow,
                             pack_weights_1x5_ch3_n8_q};
  return Direct<qopt_ops_directconv_nhwc_1x5_s1x2_ch3_task>(layer, net, in, out, w, b, p, k);
}

int32_t qopt_ops_directconv_nhwc_1x3_s1x2_ch3(const char* layer, znrt_net* net, _vtensor_* in,
                                              _vtensor_* out, _vtensor_* w, _vtensor_* b,
                                              const conv_param* p) {
  static const DirectShape k{"qopt_ops_directconv_nhwc_1x3_s1x2_ch3",
                             3,
                             1,
                             2,
                             1,
                             8,
                             4,
                             3,
                             Staging::kRowWindow,
                             pack_weights_1x3_ch3_n8_q};
  return Direct<qopt_ops_directconv_nhwc_1x3_s1x2_ch3_task>(layer, net, in, out, w, b, p, k);
}
