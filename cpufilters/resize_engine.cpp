// resize_engine.cpp: the resize plan (tables and buffers from two allocations) and its passes.
// The passes work output row by output row: the one or two source rows an output row needs are
// resampled horizontally into their intermediate rows (each at most once per strip), then blended
// vertically into the output. A weight of 0 on the second row or column means that it is not
// read. Horizontal rows take one of three forms by the plan: an integer downscale picks every
// period-th sample (vector de-interleaving loads), a 2x upscale averages neighbours, any other
// ratio blends two samples per output through the plan's per-column tables. Interleaved planes
// keep one intermediate row per channel and interleave again when writing. Results depend only on
// the plan's weights and indexes, never on the form or the block sizes.
#include "cpufilters/resize_engine.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <numeric>

#include "base/simd.h"

namespace {

constexpr int32_t kAlign = 64;
constexpr int32_t kInterSlack = 64;  // bytes past dstW in every intermediate row

int32_t ColumnBlock(int32_t dstW, int32_t hp) {
  if (dstW < 8 * static_cast<int64_t>(hp)) {
    for (int32_t k = 1; k <= 7; ++k) {
      if ((k * hp) % 8 == 0) return k;
    }
    const int32_t g = dstW / hp;
    return g + 1 < 3 ? 1 : g / 2;
  }
  return dstW >= 256 && hp <= 15 ? 16 : 8;
}

int32_t RowBlock(int32_t vp) {
  if (vp >= 9) return 1;
  int32_t k = 1;
  while (2 * k * vp <= 16) k *= 2;
  return k;
}

inline int32_t HorizontalPeriod(const ResizePlan& p) { return p.srcW / (p.dstW / p.hPhases); }

// Stores a and b interleaved (a0 b0 a1 b1 ...) as 32 bytes. Zips rather than two-register
// stores: the same two instructions on Arm, plain shuffles where the NEON names are emulated.
inline void StoreZipped(uint8_t* d, uint8x16_t a, uint8x16_t b) {
  vst1q_u8(d, vzip1q_u8(a, b));
  vst1q_u8(d + 16, vzip2q_u8(a, b));
}

// 16 lanes of (w0 a + w1 b + 32) >> 6. The weights are 0..64 with sum 64, so the sum fits 16 bits
// and the result 8 (TwoTapQ6 without its clamps).
inline uint8x16_t Blend16(uint8x16_t a, uint8x16_t b, uint8x8_t w0, uint8x8_t w1) {
  const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(a), w0), vget_low_u8(b), w1);
  const uint16x8_t hi = vmlal_u8(vmull_u8(vget_high_u8(a), w0), vget_high_u8(b), w1);
  return vcombine_u8(vrshrn_n_u16(lo, 6), vrshrn_n_u16(hi, 6));
}

// d = (w0 a + w1 b + 32) >> 6 over n bytes.
void BlendRow(uint8_t* d, const uint8_t* a, const uint8_t* b, int32_t w0, int32_t w1, int32_t n) {
  const uint8x8_t v0 = vdup_n_u8(static_cast<uint8_t>(w0));
  const uint8x8_t v1 = vdup_n_u8(static_cast<uint8_t>(w1));
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) vst1q_u8(d + x, Blend16(vld1q_u8(a + x), vld1q_u8(b + x), v0, v1));
  for (; x < n; ++x) d[x] = static_cast<uint8_t>((w0 * a[x] + w1 * b[x] + 32) >> 6);
}

// Vertical blend of one output row of byte pairs from the two channels' rows (b0, b1 null when
// the second row's weight is 0), first channel at the even byte.
void BlendPairRow(uint8_t* d, const uint8_t* a0, const uint8_t* a1, const uint8_t* b0,
                  const uint8_t* b1, int32_t w0, int32_t w1, int32_t n) {
  int32_t x = 0;
  if (!b0) {
    for (; x + 16 <= n; x += 16) StoreZipped(d + 2 * x, vld1q_u8(a0 + x), vld1q_u8(a1 + x));
    for (; x < n; ++x) {
      d[2 * x] = a0[x];
      d[2 * x + 1] = a1[x];
    }
    return;
  }
  const uint8x8_t v0 = vdup_n_u8(static_cast<uint8_t>(w0));
  const uint8x8_t v1 = vdup_n_u8(static_cast<uint8_t>(w1));
  for (; x + 16 <= n; x += 16) {
    StoreZipped(d + 2 * x, Blend16(vld1q_u8(a0 + x), vld1q_u8(b0 + x), v0, v1),
                Blend16(vld1q_u8(a1 + x), vld1q_u8(b1 + x), v0, v1));
  }
  for (; x < n; ++x) {
    d[2 * x] = static_cast<uint8_t>((w0 * a0[x] + w1 * b0[x] + 32) >> 6);
    d[2 * x + 1] = static_cast<uint8_t>((w0 * a1[x] + w1 * b1[x] + 32) >> 6);
  }
}

// Even (odd = 0) or odd (odd = 1) bytes of a, then of b.
inline uint8x16_t Unzip(uint8x16_t a, uint8x16_t b, int32_t odd) {
  return odd ? vuzp2q_u8(a, b) : vuzp1q_u8(a, b);
}

// Bytes c, c + 2^k, c + 2 x 2^k, ... of the 16 x 2^k bytes at s (k = 1, 2, 3): k rounds of
// unzips, the lowest bit of c choosing in the first round.
inline uint8x16_t PickPow2(const uint8_t* s, int32_t k, int32_t c) {
  uint8x16_t v[8];
  const int32_t n = 1 << k;
  for (int32_t i = 0; i < n; ++i) v[i] = vld1q_u8(s + 16 * i);
  for (int32_t round = 0, m = n; round < k; ++round, m /= 2) {
    for (int32_t i = 0; i < m / 2; ++i) v[i] = Unzip(v[2 * i], v[2 * i + 1], (c >> round) & 1);
  }
  return v[0];
}

// h[i] = s[step i + c] for n outputs (an integer downscale: every sample takes weight 64, which
// the Q6 blend returns unchanged). step = elements x period, c the channel of a pair plane. The
// vector groups read only bytes below step x n, the extent of the source row.
void PickRow(uint8_t* h, const uint8_t* s, int32_t step, int32_t c, int32_t n) {
  int32_t i = 0;
  if (step == 1) {
    memcpy(h, s, static_cast<size_t>(n));
    return;
  }
  const int32_t k = step == 2 ? 1 : step == 4 ? 2 : step == 8 ? 3 : 0;
  if (k != 0) {
    for (; i + 16 <= n; i += 16) vst1q_u8(h + i, PickPow2(s + step * i, k, c));
  } else if (step == 3) {
    for (; i + 16 <= n; i += 16) vst1q_u8(h + i, vld3q_u8(s + 3 * i).val[c]);
  }
  for (; i < n; ++i) h[i] = s[static_cast<ptrdiff_t>(step) * i + c];
}

// A 2x upscale (phases (64, 0) and (32, 32), one source sample per period): h[2q] = s[q],
// h[2q + 1] = (s[q] + s[q + 1] + 1) >> 1, the last output repeating the last sample. es is the
// element step (2 for a channel of pairs, c the channel); srcW samples in, 2 srcW out.
void DoubleRow(uint8_t* h, const uint8_t* s, int32_t es, int32_t c, int32_t srcW) {
  int32_t q = 0;
  for (; q + 17 <= srcW; q += 16) {
    uint8x16_t a, b;
    if (es == 1) {
      a = vld1q_u8(s + q);
      b = vld1q_u8(s + q + 1);
    } else {
      a = Unzip(vld1q_u8(s + 2 * q), vld1q_u8(s + 2 * q + 16), c);
      b = Unzip(vld1q_u8(s + 2 * q + 2), vld1q_u8(s + 2 * q + 18), c);
    }
    StoreZipped(h + 2 * q, a, vrhaddq_u8(a, b));
  }
  const uint8_t* sc = s + c;
  for (; q < srcW; ++q) {
    const int32_t a = sc[es * q], b = sc[es * std::min(q + 1, srcW - 1)];
    h[2 * q] = static_cast<uint8_t>(a);
    h[2 * q + 1] = static_cast<uint8_t>((a + b + 1) >> 1);
  }
}

// Groups of 16 outputs of the table form: the two samples of each output are looked up in the
// T bytes (T / 16 registers) that start at the group's first source column.
template <int32_t T>
void BlendColumnGroups(const ResizePlan& p, uint8_t* h, const uint8_t* s) {
  for (int32_t g = 0; g < p.hGroups; ++g) {
    const uint8_t* at = s + p.hGroupBase[g];
    const uint8_t* tab = p.hGroupTab + 64 * static_cast<ptrdiff_t>(g);
    const uint8x16_t ia = vld1q_u8(tab), ib = vld1q_u8(tab + 16);
    uint8x16_t a, b;
    if (T == 16) {
      const uint8x16_t t = vld1q_u8(at);
      a = vqtbl1q_u8(t, ia);
      b = vqtbl1q_u8(t, ib);
    } else if (T == 32) {
      const uint8x16x2_t t = {{vld1q_u8(at), vld1q_u8(at + 16)}};
      a = vqtbl2q_u8(t, ia);
      b = vqtbl2q_u8(t, ib);
    } else if (T == 48) {
      const uint8x16x3_t t = {{vld1q_u8(at), vld1q_u8(at + 16), vld1q_u8(at + 32)}};
      a = vqtbl3q_u8(t, ia);
      b = vqtbl3q_u8(t, ib);
    } else {
      const uint8x16x4_t t = {{vld1q_u8(at), vld1q_u8(at + 16), vld1q_u8(at + 32), vld1q_u8(at + 48)}};
      a = vqtbl4q_u8(t, ia);
      b = vqtbl4q_u8(t, ib);
    }
    const uint8x16_t w0 = vld1q_u8(tab + 32), w1 = vld1q_u8(tab + 48);
    const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(a), vget_low_u8(w0)), vget_low_u8(b),
                                   vget_low_u8(w1));
    const uint16x8_t hi = vmlal_u8(vmull_u8(vget_high_u8(a), vget_high_u8(w0)), vget_high_u8(b),
                                   vget_high_u8(w1));
    vst1q_u8(h + 16 * g, vcombine_u8(vrshrn_n_u16(lo, 6), vrshrn_n_u16(hi, 6)));
  }
}

// Any other ratio: h[i] = (w0 s[x] + w1 s[x + 1] + 32) >> 6 with the plan's per-column source
// column x and weights, the column past the last one replaced by the last. The leading groups of
// 16 whose samples fit the plan's table width go through table look-ups, the rest one by one.
void BlendColumnsRow(const ResizePlan& p, uint8_t* h, const uint8_t* s) {
  switch (p.hTable) {
    case 16: BlendColumnGroups<16>(p, h, s); break;
    case 32: BlendColumnGroups<32>(p, h, s); break;
    case 48: BlendColumnGroups<48>(p, h, s); break;
    case 64: BlendColumnGroups<64>(p, h, s); break;
    default: break;
  }
  const int32_t last = p.srcW - 1;
  for (int32_t i = p.hTable ? 16 * p.hGroups : 0; i < p.dstW; ++i) {
    const int32_t x = p.hSource[i];
    const int32_t a = s[x], b = s[std::min(x + 1, last)];
    h[i] = static_cast<uint8_t>((p.hW0[i] * a + p.hW1[i] * b + 32) >> 6);
  }
}

// The horizontally resampled rows of one channel, or of both channels of a pair plane (h[1]
// non-null), from the source row s.
void HorizontalRows(const ResizePlan& p, uint8_t* const* h, const uint8_t* s) {
  const int32_t channels = h[1] ? 2 : 1;
  if (p.hPhases == 1) {
    for (int32_t c = 0; c < channels; ++c) PickRow(h[c], s, channels * (p.srcW / p.dstW), c, p.dstW);
  } else if (p.hPhases == 2 && 2 * p.srcW == p.dstW) {
    for (int32_t c = 0; c < channels; ++c) DoubleRow(h[c], s, channels, c, p.srcW);
  } else if (channels == 1) {
    BlendColumnsRow(p, h[0], s);
  } else {
    DeinterleavePairs(p.split0, p.split1, s, p.srcW, 1, 0, 0);
    BlendColumnsRow(p, h[0], p.split0);
    BlendColumnsRow(p, h[1], p.split1);
  }
}

// d = blend of intermediate rows h0 and h1 with one expanded weight entry.
void VerticalRow(uint8_t* d, const uint8_t* h0, const uint8_t* h1, const uint16_t* w,
                 int32_t width) {
  BlendRow(d, h0, h1, w[0], w[8], width);
}

inline uint8_t* InterRow(uint8_t* inter, int64_t y, int32_t pitch) { return inter + y * pitch; }

// Source row of output row j.
inline int64_t SourceRow(const ResizePlan& p, int32_t j) {
  return static_cast<int64_t>(j / p.vPhases) * p.vPeriodRows + p.vIndex[j % p.vPhases];
}

// The horizontally resampled rows of one strip, each made once when an output row first needs
// it; a plane of pairs keeps one row per channel (inters[1] null for one channel).
class RowSource {
 public:
  RowSource(const ResizePlan& p, uint8_t* const* inters, const uint8_t* src, ptrdiff_t srcStride)
      : p_(p), src_(src), srcStride_(srcStride), two_(inters[1] != nullptr) {
    inters_[0] = inters[0];
    inters_[1] = inters[1];
  }
  // Row y of channel c, made if it is not one of the two latest.
  const uint8_t* Row(int64_t y, int32_t c) {
    if (y != made_[0] && y != made_[1]) {
      uint8_t* rows[2] = {InterRow(inters_[0], y, pitch_),
                          two_ ? InterRow(inters_[1], y, pitch_) : nullptr};
      HorizontalRows(p_, rows, src_ + y * srcStride_);
      made_[0] = made_[1];
      made_[1] = y;
    }
    return InterRow(inters_[c], y, pitch_);
  }
  // Makes row y of a one-channel plane straight into d when it is not already made.
  void RowInto(uint8_t* d, int64_t y) {
    if (y == made_[0] || y == made_[1]) {
      memcpy(d, InterRow(inters_[0], y, pitch_), static_cast<size_t>(p_.dstW));
      return;
    }
    uint8_t* rows[2] = {d, nullptr};
    HorizontalRows(p_, rows, src_ + y * srcStride_);
  }

 private:
  const ResizePlan& p_;
  uint8_t* inters_[2];
  const uint8_t* src_;
  ptrdiff_t srcStride_;
  bool two_;
  int32_t pitch_ = p_.dstW + kInterSlack;
  int64_t made_[2] = {-1, -1};
};

// Both passes for one or two channels (inters[1] null for one); strides in bytes. The output rows
// of the strip are those whose source rows start at startRow - 1 or later (startRow - 1 belongs
// to the previous strip, which cannot blend it) and, unless this is the last strip, end below
// srcH; past the last row of the last strip the last row stands in.
void ResampleStrip(const ResizePlan& p, uint8_t* const* inters, const uint8_t* src,
                   ptrdiff_t srcStride, int32_t srcH, int32_t startRow, bool last, uint8_t* dst,
                   ptrdiff_t dstStride) {
  const bool two = inters[1] != nullptr;
  RowSource rows(p, inters, src, srcStride);
  const int64_t lo = startRow == 0 ? 0 : startRow - 1;
  for (int32_t j = 0; j < p.dstH; ++j) {
    const int64_t y = SourceRow(p, j);
    if (y < lo || (!last && y + 1 >= srcH)) continue;
    const int16_t* w = p.vPairs + 2 * (j % p.vPhases);
    const int64_t y1 = std::min<int64_t>(y + 1, srcH - 1);
    uint8_t* d = dst + j * dstStride;
    if (!two) {
      if (w[1] == 0) {
        // The next output row may need this row again (upscales): keep it then.
        const bool again = j + 1 < p.dstH && SourceRow(p, j + 1) <= y;
        if (again) {
          memcpy(d, rows.Row(y, 0), static_cast<size_t>(p.dstW));
        } else {
          rows.RowInto(d, y);
        }
      } else {
        const uint8_t* a = rows.Row(y, 0);
        const uint8_t* b = rows.Row(y1, 0);
        BlendRow(d, a, b, w[0], w[1], p.dstW);
      }
      continue;
    }
    const uint8_t* a0 = rows.Row(y, 0);
    const uint8_t* a1 = rows.Row(y, 1);
    const uint8_t* b0 = w[1] != 0 ? rows.Row(y1, 0) : nullptr;
    const uint8_t* b1 = w[1] != 0 ? rows.Row(y1, 1) : nullptr;
    BlendPairRow(d, a0, a1, b0, b1, w[0], w[1], p.dstW);
  }
}

// The table form of the plan's other ratios: per group of 16 outputs the offsets of both samples
// from the group's first source column, and both weights. The table width T is the smallest
// multiple of 16 that holds every group's samples; groups are used while the T bytes from their
// first column stay inside the row (a pair plane's split rows have room for one table more, but
// one bound serves both forms). Ratios whose groups span more than 64 samples keep hTable 0.
void MakeColumnGroups(ResizePlan* p) {
  p->hTable = 0;
  p->hGroups = 0;
  if (p->hPhases == 1 || (p->hPhases == 2 && 2 * p->srcW == p->dstW)) return;
  const int32_t groups = p->dstW / 16, last = p->srcW - 1;
  int32_t span = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t base = p->hSource[16 * g];
    span = std::max(span, std::min(p->hSource[16 * g + 15] + 1, last) - base + 1);
  }
  const int32_t table = (span + 15) / 16 * 16;
  if (groups == 0 || table > 64) return;
  int32_t used = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t base = p->hSource[16 * g];
    if (base + table > p->srcW) break;
    p->hGroupBase[g] = base;
    uint8_t* tab = p->hGroupTab + 64 * static_cast<ptrdiff_t>(g);
    for (int32_t l = 0; l < 16; ++l) {
      const int32_t i = 16 * g + l, x = p->hSource[i];
      tab[l] = static_cast<uint8_t>(x - base);
      tab[16 + l] = static_cast<uint8_t>(std::min(x + 1, last) - base);
      tab[32 + l] = p->hW0[i];
      tab[48 + l] = p->hW1[i];
    }
    used = g + 1;
  }
  p->hTable = used > 0 ? table : 0;
  p->hGroups = used;
}

// The strip arguments agree with the plan (the tables are sized by it).
bool StripAgrees(const ResizePlan* p, int32_t hPhases, int32_t dstW, int32_t interStride,
                 int32_t srcH, int32_t srcW, int32_t srcStride, int32_t vPhases,
                 int32_t dstStride, int32_t startRow, int32_t slot, int32_t lastStrip) {
  return p && hPhases == p->hPhases && vPhases == p->vPhases && dstW == p->dstW &&
         srcW == p->srcW && interStride == p->dstW + kInterSlack && srcH >= 1 &&
         srcH <= p->srcH && (!lastStrip || srcH == p->srcH) && startRow >= 0 &&
         startRow < srcH && slot == 0 && srcStride >= srcW && dstStride >= dstW;
}

}  // namespace

void* ArenaAlloc(PlanArena* arena, int64_t size, int32_t align) {
  if (!arena || size < 0 || align < 1 || (align & (align - 1)) != 0) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(arena->cur);
  const uintptr_t padded = (at + static_cast<uintptr_t>(align) - 1) & ~(static_cast<uintptr_t>(align) - 1);
  arena->remaining -= static_cast<int64_t>(padded - at) + size;
  arena->cur = reinterpret_cast<uint8_t*>(padded + static_cast<uintptr_t>(size));
  return arena->remaining < 0 ? nullptr : reinterpret_cast<void*>(padded);
}

float ResamplePosition(int32_t i, int32_t a, int32_t b) {
  return static_cast<float>(a) * static_cast<float>(i) / static_cast<float>(b);
}

void BalanceTapWeights(int16_t* taps, float* weights, int32_t n, int32_t target) {
  if (!taps || !weights || n < 1) return;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += taps[i];
  while (sum != target) {
    const int32_t step = sum < target ? 1 : -1;
    int32_t best = 0;
    for (int32_t i = 1; i < n; ++i) {
      if (weights[i] > weights[best]) best = i;
    }
    taps[best] = static_cast<int16_t>(taps[best] + step);
    weights[best] += static_cast<float>(step) / static_cast<float>(target);
    sum += step;
  }
}

namespace {

// sin(pi t) / (pi t) in double, rounded to single; 1 at 0.
float Sinc(float t) {
  if (t == 0.0f) return 1.0f;
  const double x = 3.141592653589793 * static_cast<double>(t);
  return static_cast<float>(sin(x) / x);
}

int16_t QuantQ6(float w) {
  double v = trunc(64.0 * static_cast<double>(w));
  v = std::min(127.0, std::max(-128.0, v));
  return static_cast<int16_t>(v);
}

}  // namespace

void TwoTapSincWeightsQ6(int16_t* outPair, float position) {
  if (!outPair) return;
  int32_t fl = static_cast<int32_t>(position);
  if (static_cast<float>(fl) > position) --fl;
  const float f = position - static_cast<float>(fl);
  const float a = Sinc(f);
  const float b = Sinc(1.0f - f);
  const double s = static_cast<double>(a) + static_cast<double>(b);
  float w[2] = {static_cast<float>(a / s), static_cast<float>(b / s)};
  int16_t taps[2] = {QuantQ6(w[0]), QuantQ6(w[1])};
  BalanceTapWeights(taps, w, 2, 64);
  outPair[0] = taps[0];
  outPair[1] = taps[1];
}

int32_t MakePhaseWeights(int16_t** outTable, PlanArena* arena, int32_t outLen, int32_t inLen) {
  if (!outTable) return 0;
  *outTable = nullptr;
  if (outLen < 1 || inLen < 1) return 0;
  const int32_t phases = outLen / std::gcd(outLen, inLen);
  int16_t* table = static_cast<int16_t*>(ArenaAlloc(arena, 4 * static_cast<int64_t>(phases), kAlign));
  if (!table) return phases;
  for (int32_t k = 0; k < phases; ++k)
    TwoTapSincWeightsQ6(table + 2 * k, ResamplePosition(k, inLen, outLen));
  *outTable = table;
  return phases;
}

void MakeSourceIndexTable(uint16_t** outTable, PlanArena* arena, int32_t inLen, int32_t outLen) {
  if (!outTable) return;
  *outTable = nullptr;
  if (outLen < 1 || inLen < 1) return;
  uint16_t* table =
      static_cast<uint16_t*>(ArenaAlloc(arena, 2 * static_cast<int64_t>(outLen), kAlign));
  if (!table) return;
  for (int32_t i = 0; i < outLen; ++i)
    table[i] = static_cast<uint16_t>(floorf(ResamplePosition(i, inLen, outLen)));
  *outTable = table;
}

void ExpandTapWeights(int32_t pairCount, int32_t rowCount, uint16_t* outExpanded,
                      const int16_t* pairs) {
  if (!outExpanded || !pairs) return;
  for (int32_t r = 0; r < rowCount; ++r) {
    for (int32_t k = 0; k < pairCount; ++k) {
      uint16_t* e = outExpanded + 16 * (static_cast<int64_t>(r) * pairCount + k);
      for (int32_t l = 0; l < 8; ++l) {
        e[l] = static_cast<uint16_t>(pairs[2 * k]);
        e[8 + l] = static_cast<uint16_t>(pairs[2 * k + 1]);
      }
    }
  }
}

ResizePlan* CreateResizePlan(int32_t dstW, int32_t dstH, int32_t srcW, int32_t srcH,
                             int32_t twoBuffers) {
  const int32_t sides[4] = {dstW, dstH, srcW, srcH};
  for (int32_t s : sides) {
    if (s < 1 || s > kResizeMaxLength) return nullptr;
  }
  const int32_t nb = twoBuffers ? 2 : 1;
  const int64_t pitch = static_cast<int64_t>(dstW) + kInterSlack;
  // One intermediate buffer: the plan's (dstW + 128) x (srcH + 2), or more when that cannot
  // hold the guard row above, srcH rows and the two guard rows below (wide, low sources).
  const int64_t interBytes =
      std::max((static_cast<int64_t>(dstW) + 128) * (srcH + 2), pitch * (srcH + 3));
  const int64_t firstBytes = (static_cast<int64_t>(dstW) + dstH) * 65 + nb * interBytes + 1200;
  uint8_t* block = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(firstBytes)));
  if (!block) return nullptr;
  PlanArena arena{block, firstBytes};
  void* record = ArenaAlloc(&arena, sizeof(ResizePlan), kAlign);
  ResizePlan* p = new (record) ResizePlan();
  p->block = block;
  uint8_t** buffers[2] = {nb == 2 ? &p->inter0 : &p->inter, &p->inter1};
  bool ok = true;
  for (int32_t i = 0; i < nb; ++i) {
    uint8_t* b = static_cast<uint8_t*>(ArenaAlloc(&arena, interBytes, kAlign));
    *buffers[i] = b ? b + pitch : nullptr;
    ok = ok && b;
  }
  p->srcW = srcW;
  p->srcH = srcH;
  p->dstW = dstW;
  p->dstH = dstH;
  p->hPhases = MakePhaseWeights(&p->hPairs, &arena, dstW, srcW);
  p->vPhases = MakePhaseWeights(&p->vPairs, &arena, dstH, srcH);
  p->hExpanded = static_cast<uint16_t*>(ArenaAlloc(&arena, 32 * static_cast<int64_t>(dstW), kAlign));
  p->vExpanded =
      static_cast<uint16_t*>(ArenaAlloc(&arena, 32 * static_cast<int64_t>(p->vPhases), kAlign));
  MakeSourceIndexTable(&p->hIndex, &arena, srcW, dstW);
  MakeSourceIndexTable(&p->vIndex, &arena, srcH, dstH);
  ok = ok && p->hPairs && p->vPairs && p->hExpanded && p->vExpanded && p->hIndex && p->vIndex;
  if (!ok) {
    free(block);
    return nullptr;
  }
  ExpandTapWeights(p->hPhases, dstW / p->hPhases, p->hExpanded, p->hPairs);
  ExpandTapWeights(p->vPhases, 1, p->vExpanded, p->vPairs);
  p->bx = ColumnBlock(dstW, p->hPhases);
  p->by = RowBlock(p->vPhases);
  p->vPeriodRows = static_cast<int32_t>(static_cast<int64_t>(srcH) * p->vPhases / dstH);

  // Work area: per output column the source column (q x period + floor(p(k))) and both weights;
  // per group of 16 columns its first source column and look-up table; the channel rows of a
  // pair plane's source row (with room for a table's read past the row).
  const int64_t groups = dstW / 16;
  const int64_t splitBytes = twoBuffers ? static_cast<int64_t>(srcW) + 64 : 0;
  const int64_t workBytes =
      6 * static_cast<int64_t>(dstW) + 68 * groups + 2 * splitBytes + 7 * kAlign;
  p->work = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(workBytes)));
  if (!p->work) {
    free(block);
    return nullptr;
  }
  PlanArena work{p->work, workBytes};
  p->hSource = static_cast<int32_t*>(ArenaAlloc(&work, 4 * static_cast<int64_t>(dstW), kAlign));
  p->hW0 = static_cast<uint8_t*>(ArenaAlloc(&work, dstW, kAlign));
  p->hW1 = static_cast<uint8_t*>(ArenaAlloc(&work, dstW, kAlign));
  p->hGroupBase = static_cast<int32_t*>(ArenaAlloc(&work, 4 * groups, kAlign));
  p->hGroupTab = static_cast<uint8_t*>(ArenaAlloc(&work, 64 * groups, kAlign));
  if (twoBuffers) {
    p->split0 = static_cast<uint8_t*>(ArenaAlloc(&work, splitBytes, kAlign));
    p->split1 = static_cast<uint8_t*>(ArenaAlloc(&work, splitBytes, kAlign));
  }
  const int32_t hPeriod = HorizontalPeriod(*p);
  for (int32_t i = 0; i < dstW; ++i) {
    const int32_t k = i % p->hPhases;
    p->hSource[i] = (i / p->hPhases) * hPeriod + p->hIndex[k];
    p->hW0[i] = static_cast<uint8_t>(p->hPairs[2 * k]);
    p->hW1[i] = static_cast<uint8_t>(p->hPairs[2 * k + 1]);
  }
  MakeColumnGroups(p);
  return p;
}

int32_t FreeResizePlan(ResizePlan* plan) {
  if (!plan) return 3;
  void* block = plan->block;
  free(plan->work);
  plan->work = nullptr;
  free(block);
  return 0;
}

void ResamplePlane(ResizePlan* plan, int32_t hPhases, uint8_t* inter, const uint8_t* src,
                   int32_t dstW, int32_t interStride, int32_t srcH, int32_t srcW, int32_t srcStride,
                   int32_t vPhases, uint8_t* dst, int32_t dstH, int32_t dstStride, int32_t startRow,
                   int32_t slot, int32_t lastStrip) {
  if (!src || !dst || !StripAgrees(plan, hPhases, dstW, interStride, srcH, srcW, srcStride,
                                   vPhases, dstStride, startRow, slot, lastStrip)) {
    return;
  }
  if (!inter || inter != plan->inter || dstH != plan->dstH) return;
  uint8_t* inters[2] = {inter, nullptr};
  ResampleStrip(*plan, inters, src, srcStride, srcH, startRow, lastStrip != 0, dst, dstStride);
}

void ResampleInterleavedPlane(ResizePlan* plan, int32_t hPhases, uint8_t* inter0, uint8_t* inter1,
                              const uint8_t* src, int32_t dstW, int32_t interStride, int32_t srcH,
                              int32_t srcW, int32_t srcStride, int32_t vPhases, uint8_t* dst,
                              int32_t dstStride, int32_t startRow, int32_t slot,
                              int32_t lastStrip) {
  if (!src || !dst || !StripAgrees(plan, hPhases, dstW, interStride, srcH, srcW, srcStride,
                                   vPhases, dstStride, startRow, slot, lastStrip)) {
    return;
  }
  if (!inter0 || !inter1 || inter0 != plan->inter0 || inter1 != plan->inter1) return;
  uint8_t* inters[2] = {inter0, inter1};
  ResampleStrip(*plan, inters, src, 2 * static_cast<ptrdiff_t>(srcStride), srcH, startRow,
                lastStrip != 0, dst, 2 * static_cast<ptrdiff_t>(dstStride));
}

int32_t RunResizePlan(ResizePlan* plan, uint8_t* dst, const uint8_t* src, int32_t dstStride,
                      int32_t srcStride) {
  if (!plan || !dst || !src || !plan->inter) return 3;
  if (plan->srcW > srcStride || plan->dstW > dstStride) return 3;
  ResamplePlane(plan, plan->hPhases, plan->inter, src, plan->dstW, plan->dstW + kInterSlack,
                plan->srcH, plan->srcW, srcStride, plan->vPhases, dst, plan->dstH, dstStride, 0, 0,
                1);
  return 0;
}

int32_t RunResizePlanInterleaved(ResizePlan* plan, uint8_t* dst, const uint8_t* src,
                                 int32_t dstStride, int32_t srcStride) {
  if (!plan || !dst || !src || !plan->inter0 || !plan->inter1) return 3;
  // Narrower strides would make rows overlap and the last row reach past the plane.
  if (plan->srcW > srcStride || plan->dstW > dstStride) return 3;
  ResampleInterleavedPlane(plan, plan->hPhases, plan->inter0, plan->inter1, src, plan->dstW,
                           plan->dstW + kInterSlack, plan->srcH, plan->srcW, srcStride,
                           plan->vPhases, dst, dstStride, 0, 0, 1);
  return 0;
}

void ResampleRowsVertical(int32_t width, int32_t outRows, int32_t vPhases, int32_t rowBlock,
                          int32_t srcRowsPerPeriod, const uint16_t* vIndex,
                          const uint16_t* vExpanded, const uint8_t* src, int32_t srcStride,
                          uint8_t* dst, int32_t dstStride) {
  if (!vIndex || !vExpanded || !src || !dst || width < 1 || vPhases < 1 || rowBlock < 1) return;
  const int64_t groupOut = static_cast<int64_t>(rowBlock) * vPhases;
  const int64_t groupSrc = static_cast<int64_t>(rowBlock) * srcRowsPerPeriod;
  for (int64_t g0 = 0, s0 = 0; g0 < outRows; g0 += groupOut, s0 += groupSrc) {
    for (int64_t jj = 0; jj < groupOut && g0 + jj < outRows; ++jj) {
      const int64_t k = jj % vPhases;
      const int64_t y = s0 + (jj / vPhases) * srcRowsPerPeriod + vIndex[k];
      VerticalRow(dst + (g0 + jj) * dstStride, src + y * srcStride, src + (y + 1) * srcStride,
                  vExpanded + 16 * k, width);
    }
  }
}

void ResampleVerticalBlocks(const ResizePlan* plan, int32_t vPhases, uint8_t* dst,
                            const uint8_t* src, int32_t width, int32_t dstH, int32_t srcH,
                            int32_t dstStride, int32_t srcStride) {
  (void)srcH;
  if (!plan || vPhases != plan->vPhases || vPhases < 1) return;
  int32_t group = plan->by;
  if (static_cast<int64_t>(group) * vPhases > dstH) group = std::max(dstH / vPhases, 1);
  if (dstH >= 256 && static_cast<int64_t>(vPhases) * group <= 15) {
    while (2 * static_cast<int64_t>(group) * vPhases < 17) group *= 2;
  }
  ResampleRowsVertical(width, dstH, vPhases, group, plan->vPeriodRows, plan->vIndex,
                       plan->vExpanded, src, srcStride, dst, dstStride);
}

void DeinterleavePairs(uint8_t* first, uint8_t* second, const uint8_t* src, int32_t widthPairs,
                       int32_t rows, int32_t srcStridePairs, int32_t dstStride) {
  if (!first || !second || !src) return;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* s = src + 2 * static_cast<ptrdiff_t>(r) * srcStridePairs;
    uint8_t* a = first + static_cast<ptrdiff_t>(r) * dstStride;
    uint8_t* b = second + static_cast<ptrdiff_t>(r) * dstStride;
    int32_t x = 0;
    for (; x + 16 <= widthPairs; x += 16) {
      const uint8x16_t lo = vld1q_u8(s + 2 * x), hi = vld1q_u8(s + 2 * x + 16);
      vst1q_u8(a + x, vuzp1q_u8(lo, hi));
      vst1q_u8(b + x, vuzp2q_u8(lo, hi));
    }
    for (; x < widthPairs; ++x) {
      a[x] = s[2 * x];
      b[x] = s[2 * x + 1];
    }
  }
}

void InterleavePairs(uint8_t* dst, const uint8_t* first, const uint8_t* second,
                     int32_t widthPairs, int32_t rows, int32_t dstStridePairs, int32_t srcStride) {
  if (!dst || !first || !second) return;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* d = dst + 2 * static_cast<ptrdiff_t>(r) * dstStridePairs;
    const uint8_t* a = first + static_cast<ptrdiff_t>(r) * srcStride;
    const uint8_t* b = second + static_cast<ptrdiff_t>(r) * srcStride;
    int32_t x = 0;
    for (; x + 16 <= widthPairs; x += 16) StoreZipped(d + 2 * x, vld1q_u8(a + x), vld1q_u8(b + x));
    for (; x < widthPairs; ++x) {
      d[2 * x] = a[x];
      d[2 * x + 1] = b[x];
    }
  }
}

EmuU8x8 EmuZip1U8(EmuU8x8 a, EmuU8x8 b) {
  EmuU8x8 r;
  for (int i = 0; i < 4; ++i) {
    r.lane[2 * i] = a.lane[i];
    r.lane[2 * i + 1] = b.lane[i];
  }
  return r;
}

EmuU8x8 EmuZip2U8(EmuU8x8 a, EmuU8x8 b) {
  EmuU8x8 r;
  for (int i = 0; i < 4; ++i) {
    r.lane[2 * i] = a.lane[4 + i];
    r.lane[2 * i + 1] = b.lane[4 + i];
  }
  return r;
}

EmuU16x4 EmuMulU16(EmuU16x4 a, EmuU16x4 b) {
  EmuU16x4 r;
  for (int i = 0; i < 4; ++i)
    r.lane[i] = static_cast<uint16_t>(static_cast<uint32_t>(a.lane[i]) * b.lane[i]);
  return r;
}

EmuS16x4 EmuShrS16(EmuS16x4 a, int32_t n) {
  const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(n) & 31u);
  EmuS16x4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = static_cast<int16_t>(static_cast<int32_t>(a.lane[i]) >> s);
  return r;
}

EmuU8x8 EmuNarrowSatS16ToU8(EmuS16x4 a, EmuS16x4 b) {
  EmuU8x8 r;
  for (int i = 0; i < 4; ++i) {
    r.lane[i] = static_cast<uint8_t>(std::min(255, std::max(0, static_cast<int32_t>(a.lane[i]))));
    r.lane[4 + i] = static_cast<uint8_t>(std::min(255, std::max(0, static_cast<int32_t>(b.lane[i]))));
  }
  return r;
}

EmuS16x4 EmuAddSatS16(EmuS16x4 a, EmuS16x4 b) {
  EmuS16x4 r;
  for (int i = 0; i < 4; ++i) {
    const int32_t s = static_cast<int32_t>(a.lane[i]) + b.lane[i];
    r.lane[i] = static_cast<int16_t>(std::min(32767, std::max(-32768, s)));
  }
  return r;
}

EmuS16x4 EmuMaxS16(EmuS16x4 a, EmuS16x4 b) {
  EmuS16x4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = std::max(a.lane[i], b.lane[i]);
  return r;
}

void LoadColumnPair(int32_t* out, const uint8_t* plane, int32_t i, int32_t stride) {
  if (!out || !plane) return;
  out[0] = plane[i];
  out[1] = plane[static_cast<ptrdiff_t>(i) + stride];
}

uint8_t TwoTapQ6(const int16_t* weights, const uint8_t* samples) {
  const int32_t v = weights[0] * samples[0] + weights[1] * samples[1] + 32;
  if (v < -63) return 0;
  if (v >= 16320) return 255;
  return static_cast<uint8_t>(v / 64);
}
