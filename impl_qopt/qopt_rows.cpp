// qopt_rows.cpp: the NEON forms of the 8-bit element loops (qopt_rows.h). Each takes whole
// vector blocks first and finishes with the scalar rule of its ref:: twin from the same index;
// every multiply-add wraps (vmla) and every shift is arithmetic and truncating (vshl by -k), as
// the scalar rules are, and narrowing saturates to 0..255.
#include "impl_qopt/qopt_rows.h"

#include <algorithm>
#include <utility>

namespace {

// Widened quads of 8 bytes.
inline int32x4_t lo_s32(uint8x8_t q) {
  // The widening is unsigned, so each lane holds 0..255 and reading it as signed int32 changes
  // nothing.
  return vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(vmovl_u8(q))));
}
inline int32x4_t hi_s32(uint8x8_t q) {
  return vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(vmovl_u8(q))));
}

// clamp((B + A * q) >> k) on 8 bytes with scalar constants.
inline uint8x8_t affine8(uint8x8_t q, int32_t A, int32_t B, int32_t k) {
  // A and B are the same for all 8 lanes. The narrowing step gets z = 0 because the output zero
  // point is already part of B; adding it there would count it twice.
  const int32x4_t vb = vdupq_n_s32(B), va = vdupq_n_s32(A);
  const int32x4_t r0 = kaz_vshlq_dup_s32(qopt_vmla_wrap(vb, lo_s32(q), va), -k);
  const int32x4_t r1 = kaz_vshlq_dup_s32(qopt_vmla_wrap(vb, hi_s32(q), va), -k);
  return qopt_add_narrow8_v(r0, r1, 0);
}

// The same with per-lane constants from tables at c.
inline uint8x8_t affine8_tab(uint8x8_t q, const int32_t* A, const int32_t* B, const int32_t* Q) {
  // Eight consecutive entries are read from each of A, B and Q, so the tables must reach at least
  // 8 past the given pointers. The shifts are negated because a negative count of the vector left
  // shift moves the lane right, here by a different amount per lane.
  const int32x4_t r0 = kaz_vshlq_s32(qopt_vmla_wrap(vld1q_s32(B), lo_s32(q), vld1q_s32(A)),
                                     vnegq_s32(vld1q_s32(Q)));
  const int32x4_t r1 =
      kaz_vshlq_s32(qopt_vmla_wrap(vld1q_s32(B + 4), hi_s32(q), vld1q_s32(A + 4)),
                    vnegq_s32(vld1q_s32(Q + 4)));
  return qopt_add_narrow8_v(r0, r1, 0);
}

// Half-open ranges of count bytes: neighbours that only touch do not overlap. With count 8, a at
// 100 and b at 108, the second test 108 < 108 fails and the result is false.
inline bool overlaps(const uint8_t* a, const uint8_t* b, int32_t count) {
  return a < b + count && b < a + count;
}

}  // namespace

void qopt_data_rows(const uint8_t* in, uint8_t* out, const int32_t* A, const int32_t* B,
                    const int32_t* k, int32_t in_c, int32_t out_c, int32_t begin, int32_t end) {
  int32_t p = begin;
  if (out_c == 3 && end - begin >= 8) {
    // The vector loop ends on a whole group of 8 pixels counted from begin, not from 0. For begin
    // 5 and end 30, 25 / 8 gives 3 groups and stop is 29, which leaves pixel 29 to the scalar
    // call.
    const int32_t stop = begin + 8 * ((end - begin) / 8);
    for (; p < stop; p += 8) {
      const uint8x8x3_t v = kaz_vld3_u8(in + 3 * p);
      uint8x8x3_t r;
      r.val[0] = affine8(v.val[0], A[0], B[0], k[0]);
      r.val[1] = affine8(v.val[1], A[1], B[1], k[1]);
      r.val[2] = affine8(v.val[2], A[2], B[2], k[2]);
      kaz_vst3_u8(out + 3 * p, r);
    }
  }
  // p is an absolute pixel index and the base pointers are unchanged, so the scalar form resumes
  // exactly where the blocks stopped. When the block path was not taken, p still equals begin and
  // this call does all the work.
  ref::qopt_data_rows(in, out, A, B, k, in_c, out_c, p, end);
}

void qopt_relu_rows(const uint8_t* in, uint8_t* out, int32_t zi, float si, int32_t zo, float so,
                    int32_t begin, int32_t end) {
  const uint8x16_t vz = vdupq_n_u8(static_cast<uint8_t>(zi));
  int32_t j = begin;
  // With equal zero points only the maximum is taken, even if si and so differ, which is the same
  // rule qopt_act_apply follows.
  if (zi == zo) {
    for (; j + 16 <= end; j += 16) vst1q_u8(out + j, vmaxq_u8(vld1q_u8(in + j), vz));
  } else {
    // The map is derived once before the loop since it depends only on the scales and zero points,
    // not on the data.
    const qopt_affine f = qopt_affine_relu(si, zi, so, zo);
    for (; j + 16 <= end; j += 16)
      vst1q_u8(out + j, qopt_affine_apply_v(vmaxq_u8(vld1q_u8(in + j), vz), f));
  }
  ref::qopt_relu_rows(in, out, zi, si, zo, so, j, end);
}

void qopt_prelu_rows(const uint8_t* in, uint8_t* out, uint32_t zi, int32_t nc, const int32_t* A,
                     const int32_t* S, const int32_t* B, const int32_t* SH, int32_t begin,
                     int32_t end) {
  // Signed 16-bit lanes hold every byte value, so the later signed widening to 32 bits keeps
  // 0..255 intact. Only the low byte of zi takes part.
  const int16x8_t vz = vdupq_n_s16(static_cast<uint8_t>(zi));
  // Rounded down to a multiple of 8: nc = 21 gives blocks = 16 and leaves 5 channels for the
  // scalar call.
  const int32_t blocks = nc / 8 * 8;
  for (int32_t p = begin; p < end; ++p) {
    // The product is formed in 64 bits because pixel index times channels can exceed int32 on a
    // large tensor.
    const uint8_t* x = in + static_cast<int64_t>(p) * nc;
    uint8_t* y = out + static_cast<int64_t>(p) * nc;
    for (int32_t c = 0; c < blocks; c += 8) {
      const int16x8_t q = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(x + c)));
      // This replaces a branch per lane. One of the two values is the zero point itself, so one of
      // the terms A * mx and S * mn is constant and the other carries q: slope A above the zero
      // point, slope S below. With zero point 10, q = 25 gives mx 25 and mn 10, while q = 4 gives
      // mx 10 and mn 4.
      const int16x8_t mx = vmaxq_s16(q, vz), mn = vminq_s16(q, vz);
      int32x4_t r0 =
          qopt_vmla_wrap(vld1q_s32(B + c), vmovl_s16(vget_low_s16(mx)), vld1q_s32(A + c));
      r0 = qopt_vmla_wrap(r0, vmovl_s16(vget_low_s16(mn)), vld1q_s32(S + c));
      r0 = kaz_vshlq_s32(r0, vnegq_s32(vld1q_s32(SH + c)));
      int32x4_t r1 =
          qopt_vmla_wrap(vld1q_s32(B + c + 4), vmovl_s16(vget_high_s16(mx)), vld1q_s32(A + c + 4));
      r1 = qopt_vmla_wrap(r1, vmovl_s16(vget_high_s16(mn)), vld1q_s32(S + c + 4));
      r1 = kaz_vshlq_s32(r1, vnegq_s32(vld1q_s32(SH + c + 4)));
      vst1_u8(y + c, qopt_add_narrow8_v(r0, r1, 0));
    }
    if (blocks < nc)  // the remaining channels as a one-pixel row of nc - blocks channels
      ref::qopt_prelu_rows(x + blocks, y + blocks, zi, nc - blocks, A + blocks, S + blocks,
                           B + blocks, SH + blocks, 0, 1);
  }
}

// Runs the arithmetic of qopt_prelu_rows on all 256 byte values, 16 at a time, for each channel.
// The table needs 256 * nc bytes, and qopt_lut_rows reads it in the same layout. It must be
// rebuilt whenever a coefficient, a shift or zi changes.
void qopt_prelu_table(uint32_t zi, int32_t nc, const int32_t* A, const int32_t* S,
                      const int32_t* B, const int32_t* SH, uint8_t* table) {
  static const uint8_t kRamp[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint8x16_t ramp = vld1q_u8(kRamp), vz = vdupq_n_u8(static_cast<uint8_t>(zi));
  for (int32_t c = 0; c < nc; ++c) {
    // One channel: the coefficients and the shift are the same for all 16 lanes.
    const int32x4_t va = vdupq_n_s32(A[c]), vs = vdupq_n_s32(S[c]), vb = vdupq_n_s32(B[c]);
    const int32_t sh = -SH[c];
    auto quad = [&](uint16x4_t mx, uint16x4_t mn) {
      const int32x4_t v = qopt_vmla_wrap(vb, vreinterpretq_s32_u32(vmovl_u16(mx)), va);
      return kaz_vshlq_dup_s32(qopt_vmla_wrap(v, vreinterpretq_s32_u32(vmovl_u16(mn)), vs), sh);
    };
    for (int32_t q0 = 0; q0 < 256; q0 += 16) {
      // q0 is at most 240 and the ramp at most 15, so the byte addition reaches 255 without
      // wrapping.
      const uint8x16_t q = vaddq_u8(ramp, vdupq_n_u8(static_cast<uint8_t>(q0)));
      const uint16x8_t mx0 = vmovl_u8(vget_low_u8(vmaxq_u8(q, vz)));
      const uint16x8_t mx1 = vmovl_u8(vget_high_u8(vmaxq_u8(q, vz)));
      const uint16x8_t mn0 = vmovl_u8(vget_low_u8(vminq_u8(q, vz)));
      const uint16x8_t mn1 = vmovl_u8(vget_high_u8(vminq_u8(q, vz)));
      vst1q_u8(table + 256 * c + q0,
               qopt_add_narrow_v(quad(vget_low_u16(mx0), vget_low_u16(mn0)),
                                 quad(vget_high_u16(mx0), vget_high_u16(mn0)),
                                 quad(vget_low_u16(mx1), vget_low_u16(mn1)),
                                 quad(vget_high_u16(mx1), vget_high_u16(mn1)), 0));
    }
  }
}

void qopt_lut_rows(const uint8_t* in, uint8_t* out, int32_t nc, const uint8_t* table,
                   int32_t begin, int32_t end) {
  // nc must be positive before the cast below, since a negative value would turn into a huge
  // size_t stride.
  if (nc < 1 || begin >= end) return;
  const size_t n = static_cast<size_t>(nc);
  const uint8_t* x = in + static_cast<size_t>(begin) * n;
  uint8_t* y = out + static_cast<size_t>(begin) * n;
  for (int32_t p = begin; p < end; ++p, x += n, y += n) {
    // Four channels at a time, their bytes read before any is written (a byte store may alias
    // the input, which would otherwise be read again after every store).
    const uint8_t* t = table;
    size_t c = 0;
    // t moves on by four tables of 256 bytes in step with c. For nc = 6 one pass covers channels
    // 0..3 and leaves t at the table of channel 4, where the loop below picks up.
    for (; c + 4 <= n; c += 4, t += 1024) {
      const uint8_t a0 = x[c], a1 = x[c + 1], a2 = x[c + 2], a3 = x[c + 3];
      const uint8_t b0 = t[a0], b1 = t[256 + a1], b2 = t[512 + a2], b3 = t[768 + a3];
      y[c] = b0, y[c + 1] = b1, y[c + 2] = b2, y[c + 3] = b3;
    }
    for (; c < n; ++c, t += 256) y[c] = t[x[c]];
  }
}

void qopt_esum2_rows(const uint8_t* q0, const uint8_t* q1, uint8_t* out, int32_t A0, int32_t A1,
                     int32_t B, int32_t Q, int32_t begin, int32_t end) {
  const int32x4_t va0 = vdupq_n_s32(A0), va1 = vdupq_n_s32(A1), vb = vdupq_n_s32(B);
  // Both products are added to B before the single shift, so the sum is truncated once. Shifting
  // each term on its own would lose low bits twice and change the result.
  auto quad = [&](int32x4_t a, int32x4_t b) {
    return kaz_vshlq_dup_s32(qopt_vmla_wrap(qopt_vmla_wrap(vb, a, va0), b, va1), -Q);
  };
  int32_t j = begin;
  for (; j + 16 <= end; j += 16) {
    const uint8x16_t a = vld1q_u8(q0 + j), b = vld1q_u8(q1 + j);
    const uint8x8_t al = vget_low_u8(a), ah = vget_high_u8(a);
    const uint8x8_t bl = vget_low_u8(b), bh = vget_high_u8(b);
    vst1q_u8(out + j,
             qopt_add_narrow_v(quad(lo_s32(al), lo_s32(bl)), quad(hi_s32(al), hi_s32(bl)),
                               quad(lo_s32(ah), lo_s32(bh)), quad(hi_s32(ah), hi_s32(bh)), 0));
  }
  // After the 16-wide loop fewer than 16 elements remain, so this runs at most once.
  for (; j + 8 <= end; j += 8) {
    const uint8x8_t a = vld1_u8(q0 + j), b = vld1_u8(q1 + j);
    vst1_u8(out + j, qopt_add_narrow8_v(quad(lo_s32(a), lo_s32(b)), quad(hi_s32(a), hi_s32(b)), 0));
  }
  ref::qopt_esum2_rows(q0, q1, out, A0, A1, B, Q, j, end);
}

void qopt_esumn_rows(const uint8_t* const* in, const int32_t* A, int32_t n, int32_t B, int32_t Q,
                     uint8_t* out, int32_t count) {
  int32_t j = 0;
  for (; j + 8 <= count; j += 8) {
    // Both halves start from B and gather all n inputs before the shift, as in the two-input form.
    int32x4_t r0 = vdupq_n_s32(B), r1 = r0;
    for (int32_t i = 0; i < n; ++i) {
      const uint8x8_t q = vld1_u8(in[i] + j);
      r0 = qopt_vmla_wrap(r0, lo_s32(q), vdupq_n_s32(A[i]));
      r1 = qopt_vmla_wrap(r1, hi_s32(q), vdupq_n_s32(A[i]));
    }
    vst1_u8(out + j, qopt_add_narrow8_v(kaz_vshlq_dup_s32(r0, -Q), kaz_vshlq_dup_s32(r1, -Q), 0));
  }
  // The array sets the limit n <= 8. The reference counts from element 0, so each input pointer is
  // advanced by j here instead of passing a start index.
  const uint8_t* tail[8];
  for (int32_t i = 0; i < n; ++i) tail[i] = in[i] + j;
  ref::qopt_esumn_rows(tail, A, n, B, Q, out + j, count - j);
}

void qopt_emul_rows(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t M, int32_t Ka,
                    int32_t Kb, int32_t K, int32_t Q, int32_t count) {
  int32_t j = 0;
  // A block reads 16 elements before it writes any, whereas element-by-element work can read a
  // byte already overwritten. If out shares bytes with either input, j stays 0 and the reference
  // does the whole count.
  if (!overlaps(out, a, count) && !overlaps(out, b, count)) {
    // Ka is negated once so that a multiply-add can form a * M - Ka. The wrapping negation keeps
    // INT32_MIN defined, where a plain minus would overflow.
    const int32x4_t vm = vdupq_n_s32(M), vnka = vdupq_n_s32(qopt_wrap_neg(Ka)),
                    vkb = vdupq_n_s32(Kb), vk = vdupq_n_s32(K);
    // Multiplied out, this is M*a*b - Kb*a - Ka*b + K. Everything wraps modulo 2^32, so the
    // grouping does not affect the value that reaches the shift.
    auto quad = [&](int32x4_t x, int32x4_t y) {
      const int32x4_t t = qopt_vmla_wrap(vnka, x, vm);  // a * M - Ka
      // K - a * Kb + t * b
      return kaz_vshlq_dup_s32(qopt_vmla_wrap(qopt_vmls_wrap(vk, x, vkb), t, y), -Q);
    };
    for (; j + 16 <= count; j += 16) {
      const uint8x16_t x = vld1q_u8(a + j), y = vld1q_u8(b + j);
      const uint8x8_t xl = vget_low_u8(x), xh = vget_high_u8(x);
      const uint8x8_t yl = vget_low_u8(y), yh = vget_high_u8(y);
      vst1q_u8(out + j,
               qopt_add_narrow_v(quad(lo_s32(xl), lo_s32(yl)), quad(hi_s32(xl), hi_s32(yl)),
                                 quad(lo_s32(xh), lo_s32(yh)), quad(hi_s32(xh), hi_s32(yh)), 0));
    }
  }
  ref::qopt_emul_rows(a + j, b + j, out + j, M, Ka, Kb, K, Q, count - j);
}

void qopt_maxpool_rows(const uint8_t* in, uint8_t* out, float* index, const qopt_maxpool_geom& g,
                       int32_t row0, int32_t row1) {
  if (index != nullptr) {  // positions are tracked one channel at a time
    ref::qopt_maxpool_rows(in, out, index, g, row0, row1);
    return;
  }
  for (int32_t oy = row0; oy < row1; ++oy)
    for (int32_t ox = 0; ox < g.out_w; ++ox) {
      int32_t h0, h1, w0, w1;
      // The window is clipped, so padding never enters the maximum. With kernel 3, stride 2 and
      // pad 1, output row 0 starts at -1 and covers input rows 0 and 1.
      qopt_pool_window(g, oy, ox, &h0, &h1, &w0, &w1);
      uint8_t* o = out + (static_cast<int64_t>(oy) * g.out_w + ox) * g.out_c;
      int32_t c = 0;
      for (; c + 16 <= g.out_c; c += 16) {
        // Zero is the neutral start for an unsigned maximum. An empty window leaves it in place,
        // so such an output is 0.
        uint8x16_t m = vdupq_n_u8(0);
        // The window is walked once per block of channels, which keeps the running maximum in one
        // register. The load covers channels c to c + 15 of one pixel, so out_c must not exceed
        // in_c.
        for (int32_t y = h0; y < h1; ++y)
          for (int32_t x = w0; x < w1; ++x)
            m = vmaxq_u8(m, vld1q_u8(in + (static_cast<int64_t>(y) * g.in_w + x) * g.in_c + c));
        vst1q_u8(o + c, m);
      }
      for (; c + 8 <= g.out_c; c += 8) {
        uint8x8_t m = vdup_n_u8(0);
        for (int32_t y = h0; y < h1; ++y)
          for (int32_t x = w0; x < w1; ++x)
            m = vmax_u8(m, vld1_u8(in + (static_cast<int64_t>(y) * g.in_w + x) * g.in_c + c));
        vst1_u8(o + c, m);
      }
      for (; c < g.out_c; ++c) {
        uint8_t m = 0;
        for (int32_t y = h0; y < h1; ++y)
          for (int32_t x = w0; x < w1; ++x)
            m = std::max(m, in[(static_cast<int64_t>(y) * g.in_w + x) * g.in_c + c]);
        o[c] = m;
      }
    }
}

namespace {
// Horizontal pass of one input row into r: (256 - wx) * left + wx * right, exact in 16 bits.
void interp_hrow(const uint8_t* row, uint16_t* r, const qopt_interp_geom& g) {
  for (int32_t ox = 0; ox < g.out_w; ++ox) {
    const qopt_interp_pos px = qopt_interp_position(g.sx, ox, g.in_w);
    const uint8_t* l = row + static_cast<int64_t>(px.i0) * g.nc;
    const uint8_t* rt = row + static_cast<int64_t>(px.i1) * g.nc;
    uint16_t* d = r + static_cast<int64_t>(ox) * g.nc;
    // The weights sum to 256, so the largest result is 256 * 255 = 65280. With wt = 64, left 100
    // and right 200 it is 19200 + 12800 = 32000, which is 125 scaled by 256.
    for (int32_t c = 0; c < g.nc; ++c)
      d[c] = static_cast<uint16_t>((256 - px.wt) * l[c] + px.wt * rt[c]);
  }
}
}  // namespace

void qopt_interp_rows(const uint8_t* in, uint8_t* out, uint16_t* r0, uint16_t* r1,
                      const qopt_interp_geom& g, int32_t row0, int32_t row1) {
  const bool rescale = g.in_zp != g.out_zp;
  const int32_t n = g.out_w * g.nc;
  const int64_t in_row = static_cast<int64_t>(g.in_w) * g.nc;
  int32_t prev0 = -1, prev1 = -1;  // no row yet
  for (int32_t oy = row0; oy < row1; ++oy) {
    const qopt_interp_pos py = qopt_interp_position(g.sy, oy, g.in_h);
    // r0 and r1 act as a cache of the last two horizontal passes. At sy = 0.5, output rows 0 and 1
    // both use input rows 0 and 1 and share the buffers; row 2 starts at input row 1, which is
    // already in r1, so only one new pass is needed.
    if (py.i0 == prev0 && py.i1 == prev1) {
      // both rows are already there
    } else if (py.i0 == prev1) {
      // Only the local pointers are exchanged. The caller's two buffers can therefore end up
      // holding the rows in either order.
      std::swap(r0, r1);
      interp_hrow(in + py.i1 * in_row, r1, g);
    } else {
      interp_hrow(in + py.i0 * in_row, r0, g);
      interp_hrow(in + py.i1 * in_row, r1, g);
    }
    prev0 = py.i0;
    prev1 = py.i1;
    uint8_t* o = out + static_cast<int64_t>(oy) * n;
    const uint16x4_t w0 = vdup_n_u16(static_cast<uint16_t>(256 - py.wt));
    const uint16x4_t w1 = vdup_n_u16(static_cast<uint16_t>(py.wt));
    const int32x4_t va = vdupq_n_s32(g.map.A), vb = vdupq_n_s32(g.map.B),
                    vk = vdupq_n_s32(-g.map.k);
    auto blend = [&](const uint16_t* a, const uint16_t* b) {
      // Each pass scales by 256, so the sum is scaled by 2^16 and the shift removes it,
      // truncating. The sum is at most 65280 * 256 = 16711680, which fits 32 bits. For 32000 and
      // 25600 with equal weights of 128 it is 7372800, or 112.5, giving 112.
      const uint32x4_t s = vmlal_u16(vmull_u16(vld1_u16(a), w0), vld1_u16(b), w1);
      int32x4_t v = vreinterpretq_s32_u32(vshrq_n_u32(s, 16));
      if (rescale) v = kaz_vshlq_s32(qopt_vmla_wrap(vb, v, va), vk);
      return v;
    };
    int32_t j = 0;
    for (; j + 16 <= n; j += 16)
      vst1q_u8(o + j, qopt_add_narrow_v(blend(r0 + j, r1 + j), blend(r0 + j + 4, r1 + j + 4),
                                        blend(r0 + j + 8, r1 + j + 8),
                                        blend(r0 + j + 12, r1 + j + 12), 0));
    for (; j + 8 <= n; j += 8)
      vst1_u8(o + j, qopt_add_narrow8_v(blend(r0 + j, r1 + j), blend(r0 + j + 4, r1 + j + 4), 0));
    // The tail repeats the same integer blend, truncation and optional map, so a byte does not
    // depend on whether it fell in a block or here.
    for (; j < n; ++j) {
      const int32_t v = static_cast<int32_t>(((256 - py.wt) * r0[j] + py.wt * r1[j]) >> 16);
      o[j] = static_cast<uint8_t>(
          rescale ? qopt_clamp_u8(qopt_wrap_madd(g.map.B, v, g.map.A) >> g.map.k)
                  : std::min(v, 255));
    }
  }
}

void qopt_channel_affine_rows(const uint8_t* in, uint8_t* out, const int32_t* A, const int32_t* B,
                              const int32_t* Q, int32_t channels, int32_t in_c, int32_t out_c,
                              int32_t pixels) {
  for (int32_t p = 0; p < pixels; ++p) {
    // Input and output have separate pixel strides. Only the first channels bytes of each output
    // pixel are written, and the other out_c - channels bytes keep their contents.
    const uint8_t* x = in + static_cast<int64_t>(p) * in_c;
    uint8_t* y = out + static_cast<int64_t>(p) * out_c;
    int32_t c = 0;
    for (; c + 16 <= channels; c += 16) {
      const uint8x16_t q = vld1q_u8(x + c);
      vst1_u8(y + c, affine8_tab(vget_low_u8(q), A + c, B + c, Q + c));
      vst1_u8(y + c + 8, affine8_tab(vget_high_u8(q), A + c + 8, B + c + 8, Q + c + 8));
    }
    for (; c + 8 <= channels; c += 8)
      vst1_u8(y + c, affine8_tab(vld1_u8(x + c), A + c, B + c, Q + c));
    for (; c < channels; ++c)
      y[c] = static_cast<uint8_t>(qopt_clamp_u8(qopt_wrap_madd(B[c], A[c], x[c]) >> Q[c]));
  }
}
