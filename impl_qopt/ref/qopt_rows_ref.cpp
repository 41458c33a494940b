// qopt_rows_ref.cpp: plain scalar forms of the 8-bit element loops, one element at a time in
// the order the kernels define; the reference the vector forms are tested against.
#include <algorithm>

#include "impl_qopt/qopt_rows.h"

namespace ref {

void qopt_data_rows(const uint8_t* in, uint8_t* out, const int32_t* A, const int32_t* B,
                    const int32_t* k, int32_t in_c, int32_t out_c, int32_t begin, int32_t end) {
  int32_t p = begin;
  if (out_c == 3 && end - begin >= 8) {
    // The three-channel path reads its bytes at 3 * p + c, whole groups of 8 pixels.
    const int32_t stop = begin + 8 * ((end - begin) / 8);
    for (; p < stop; ++p)
      for (int32_t c = 0; c < 3; ++c)
        out[3 * p + c] =
            static_cast<uint8_t>(qopt_clamp_u8(qopt_wrap_madd(B[c], A[c], in[3 * p + c]) >> k[c]));
  }
  for (; p < end; ++p)
    for (int32_t c = 0; c < out_c; ++c)
      out[p * out_c + c] =
          static_cast<uint8_t>(qopt_clamp_u8(qopt_wrap_madd(B[c], A[c], in[p * in_c + c]) >> k[c]));
}

void qopt_relu_rows(const uint8_t* in, uint8_t* out, int32_t zi, float si, int32_t zo, float so,
                    int32_t begin, int32_t end) {
  const int32_t z = static_cast<uint8_t>(zi);
  if (zi == zo) {
    for (int32_t j = begin; j < end; ++j)
      out[j] = static_cast<uint8_t>(std::max<int32_t>(in[j], z));
    return;
  }
  const qopt_affine f = qopt_affine_relu(si, zi, so, zo);
  for (int32_t j = begin; j < end; ++j)
    out[j] = static_cast<uint8_t>(qopt_affine_apply(f, std::max<int32_t>(in[j], z)));
}

void qopt_prelu_rows(const uint8_t* in, uint8_t* out, uint32_t zi, int32_t nc, const int32_t* A,
                     const int32_t* S, const int32_t* B, const int32_t* SH, int32_t begin,
                     int32_t end) {
  const int32_t z = static_cast<uint8_t>(zi);
  for (int32_t p = begin; p < end; ++p)
    for (int32_t c = 0; c < nc; ++c) {
      const int32_t q = in[p * nc + c];
      int32_t v = qopt_wrap_madd(B[c], A[c], std::max(q, z));
      v = qopt_wrap_madd(v, S[c], std::min(q, z));
      out[p * nc + c] = static_cast<uint8_t>(qopt_clamp_u8(v >> SH[c]));
    }
}

void qopt_prelu_table(uint32_t zi, int32_t nc, const int32_t* A, const int32_t* S,
                      const int32_t* B, const int32_t* SH, uint8_t* table) {
  uint8_t ramp[256];
  for (int32_t q = 0; q < 256; ++q) ramp[q] = static_cast<uint8_t>(q);
  // Channel c over the 256 bytes: a row of 256 one-channel pixels.
  for (int32_t c = 0; c < nc; ++c)
    qopt_prelu_rows(ramp, table + 256 * c, zi, 1, A + c, S + c, B + c, SH + c, 0, 256);
}

void qopt_esum2_rows(const uint8_t* q0, const uint8_t* q1, uint8_t* out, int32_t A0, int32_t A1,
                     int32_t B, int32_t Q, int32_t begin, int32_t end) {
  for (int32_t j = begin; j < end; ++j)
    out[j] = static_cast<uint8_t>(
        qopt_clamp_u8(qopt_wrap_madd(qopt_wrap_madd(B, A0, q0[j]), A1, q1[j]) >> Q));
}

void qopt_esumn_rows(const uint8_t* const* in, const int32_t* A, int32_t n, int32_t B, int32_t Q,
                     uint8_t* out, int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    int32_t v = B;
    for (int32_t i = 0; i < n; ++i) v = qopt_wrap_madd(v, A[i], in[i][j]);
    out[j] = static_cast<uint8_t>(qopt_clamp_u8(v >> Q));
  }
}

void qopt_emul_rows(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t M, int32_t Ka,
                    int32_t Kb, int32_t K, int32_t Q, int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    const int32_t t = qopt_wrap_madd(qopt_wrap_neg(Ka), a[j], M);  // a * M - Ka
    int32_t v = qopt_wrap_madd(K, qopt_wrap_neg(Kb), a[j]);        // K - a * Kb
    v = qopt_wrap_madd(v, t, b[j]);
    out[j] = static_cast<uint8_t>(qopt_clamp_u8(v >> Q));
  }
}

void qopt_maxpool_rows(const uint8_t* in, uint8_t* out, float* index, const qopt_maxpool_geom& g,
                       int32_t row0, int32_t row1) {
  for (int32_t oy = row0; oy < row1; ++oy)
    for (int32_t ox = 0; ox < g.out_w; ++ox) {
      int32_t h0, h1, w0, w1;
      qopt_pool_window(g, oy, ox, &h0, &h1, &w0, &w1);
      const int32_t o = (oy * g.out_w + ox) * g.out_c;
      for (int32_t c = 0; c < g.out_c; ++c) {
        int32_t best = -1, pos = -1;
        for (int32_t y = h0; y < h1; ++y)
          for (int32_t x = w0; x < w1; ++x) {
            const int32_t at = (y * g.in_w + x) * g.in_c + c;
            if (in[at] > best) best = in[at], pos = at;
          }
        out[o + c] = static_cast<uint8_t>(best < 0 ? 0 : best);
        if (index) index[o + c] = static_cast<float>(pos);
      }
    }
}

void qopt_interp_rows(const uint8_t* in, uint8_t* out, uint16_t*, uint16_t*,
                      const qopt_interp_geom& g, int32_t row0, int32_t row1) {
  const bool rescale = g.in_zp != g.out_zp;
  for (int32_t oy = row0; oy < row1; ++oy) {
    const qopt_interp_pos py = qopt_interp_position(g.sy, oy, g.in_h);
    for (int32_t ox = 0; ox < g.out_w; ++ox) {
      const qopt_interp_pos px = qopt_interp_position(g.sx, ox, g.in_w);
      for (int32_t c = 0; c < g.nc; ++c) {
        auto at = [&](int32_t y, int32_t x) { return in[(y * g.in_w + x) * g.nc + c]; };
        const uint32_t r0 = (256 - px.wt) * at(py.i0, px.i0) + px.wt * at(py.i0, px.i1);
        const uint32_t r1 = (256 - px.wt) * at(py.i1, px.i0) + px.wt * at(py.i1, px.i1);
        const int32_t v = static_cast<int32_t>(((256 - py.wt) * r0 + py.wt * r1) >> 16);
        out[(oy * g.out_w + ox) * g.nc + c] = static_cast<uint8_t>(
            rescale ? qopt_clamp_u8(qopt_wrap_madd(g.map.B, v, g.map.A) >> g.map.k)
                    : std::min(v, 255));
      }
    }
  }
}

void qopt_channel_affine_rows(const uint8_t* in, uint8_t* out, const int32_t* A, const int32_t* B,
                              const int32_t* Q, int32_t channels, int32_t in_c, int32_t out_c,
                              int32_t pixels) {
  for (int32_t p = 0; p < pixels; ++p)
    for (int32_t c = 0; c < channels; ++c)
      out[p * out_c + c] =
          static_cast<uint8_t>(qopt_clamp_u8(qopt_wrap_madd(B[c], A[c], in[p * in_c + c]) >> Q[c]));
}

}  // namespace ref
