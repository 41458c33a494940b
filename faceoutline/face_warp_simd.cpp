// face_warp_simd.cpp: NEON forms of the face crop warp's row kernels (base/simd.h): the 8 x 2
// block kernel of the NV12/NV21 warp, the grey row and the 13-bit NV21 row pair. Each gives the
// bytes of its reference in face_warp_ref.cpp. The block kernel holds, per row, two groups of 4
// lanes (columns j..j+3, j+4..j+7): truncation, fractions and blends in float lanes, the
// conversion in int32 lanes with saturating narrowing; the four neighbours of each lane are
// loaded one by one, as the positions are arbitrary. Nothing is read past the planes; the grey
// and NV21 rows finish their tails with the scalar forms.
#include "base/simd.h"
#include "faceoutline/face_warp_rows.h"
#include "faceoutline/face_warp.h"
#include "faceoutline/normface.h"

namespace {

// 13-bit conversion of 8 pixels; l, u, v in 32-bit lanes (two halves each), B, G, R stored.
inline void Convert13x8(const int32x4_t l[2], const int32x4_t u[2], const int32x4_t v[2],
                        uint8_t* d) {
  const int32x4_t k16 = vdupq_n_s32(16), k128 = vdupq_n_s32(128), kZero = vdupq_n_s32(0);
  const int32x4_t kRound = vdupq_n_s32(4096);
  uint16x4_t c[3][2];
  for (int h = 0; h < 2; ++h) {
    const int32x4_t y = vmulq_n_s32(vmaxq_s32(vsubq_s32(l[h], k16), kZero), 9535);
    const int32x4_t uu = vsubq_s32(u[h], k128), vv = vsubq_s32(v[h], k128);
    const int32x4_t b = vaddq_s32(vaddq_s32(y, vmulq_n_s32(uu, 16531)), kRound);
    const int32x4_t g =
        vaddq_s32(vsubq_s32(vsubq_s32(y, vmulq_n_s32(vv, 6660)), vmulq_n_s32(uu, 3203)), kRound);
    const int32x4_t r = vaddq_s32(vaddq_s32(y, vmulq_n_s32(vv, 13074)), kRound);
    // Negative gives 0; 2^21 and above shift to 256 or more and saturate to 255 below.
    c[0][h] = vqshrun_n_s32(b, 13);
    c[1][h] = vqshrun_n_s32(g, 13);
    c[2][h] = vqshrun_n_s32(r, 13);
  }
  uint8x8x3_t out;
  for (int k = 0; k < 3; ++k) out.val[k] = vqmovn_u16(vcombine_u16(c[k][0], c[k][1]));
  vst3_u8(d, out);
}

inline float32x4_t Blend4(float32x4_t fx, float32x4_t fy, float32x4_t a, float32x4_t b,
                          float32x4_t c, float32x4_t d) {
  const float32x4_t one = vdupq_n_f32(1.0f);
  const float32x4_t gx = vsubq_f32(one, fx), gy = vsubq_f32(one, fy);
  const float32x4_t top = vaddq_f32(vmulq_f32(gx, a), vmulq_f32(fx, b));
  const float32x4_t bot = vaddq_f32(vmulq_f32(gx, c), vmulq_f32(fx, d));
  return vaddq_f32(vmulq_f32(gy, top), vmulq_f32(fy, bot));
}

inline float32x4_t Bytes4(const uint8_t v[4]) {
  const uint32_t w[4] = {v[0], v[1], v[2], v[3]};
  return vcvtq_f32_u32(vld1q_u32(w));
}

// Positions of 4 columns: truncated, clamped indices and unclamped fractions.
struct Lanes {
  int32_t x0[4], y0[4];
  float fx[4], fy[4];
  float32x4_t vfx, vfy;
};

inline Lanes Positions(const KazfoNvSource& src, const float* xs, const float* ys) {
  const float32x4_t x = vld1q_f32(xs), y = vld1q_f32(ys);
  const float32x4_t tx = vrndq_f32(x), ty = vrndq_f32(y);
  Lanes out;
  out.vfx = vsubq_f32(x, tx);
  out.vfy = vsubq_f32(y, ty);
  vst1q_f32(out.fx, out.vfx);
  vst1q_f32(out.fy, out.vfy);
  const int32x4_t zero = vdupq_n_s32(0);
  const int32x4_t xi = vminq_s32(vmaxq_s32(kaz_vcvtq_s32_f32(tx), zero), vdupq_n_s32(src.width - 2));
  const int32x4_t yi =
      vminq_s32(vmaxq_s32(kaz_vcvtq_s32_f32(ty), zero), vdupq_n_s32(src.height - 2));
  vst1q_s32(out.x0, xi);
  vst1q_s32(out.y0, yi);
  return out;
}

}  // namespace

void kazfoNvWarpGroups(const KazfoNvSource& src, const float* const xs[2], const float* const ys[2],
                       int32_t groups, uint8_t* d0, uint8_t* d1) {
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t j = 8 * g;
    int32x4_t luma[2][2];
    Lanes rowLanes[2][2];
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t h = 0; h < 2; ++h) {
        const Lanes L = Positions(src, xs[r] + j + 4 * h, ys[r] + j + 4 * h);
        rowLanes[r][h] = L;
        uint8_t a[4], b[4], c[4], d[4];
        for (int k = 0; k < 4; ++k) {
          const uint8_t* p = src.luma + L.y0[k] * src.lumaStride + L.x0[k];
          a[k] = p[0];
          b[k] = p[1];
          c[k] = p[src.lumaStride];
          d[k] = p[src.lumaStride + 1];
        }
        luma[r][h] =
            kaz_vcvtq_s32_f32(Blend4(L.vfx, L.vfy, Bytes4(a), Bytes4(b), Bytes4(c), Bytes4(d)));
      }
    // Chroma of the four blocks from their top-right pixels: lanes 1 and 3 of each half, row 0.
    uint8_t ca[2][4], cb[2][4], cc[2][4], cd[2][4];
    float fxs[4], fys[4];
    for (int32_t blk = 0; blk < 4; ++blk) {
      const Lanes& L = rowLanes[0][blk / 2];
      const int lane = 2 * (blk % 2) + 1;
      fxs[blk] = L.fx[lane];
      fys[blk] = L.fy[lane];
      const int32_t p = L.x0[lane] & ~1;
      const int32_t q = p + 2 < src.width - 2 ? p + 2 : src.width - 2;
      const int32_t r0 = L.y0[lane] / 2;
      const int32_t r1 = r0 + 1 < src.height / 2 - 1 ? r0 + 1 : src.height / 2 - 1;
      const uint8_t* c0 = src.chroma + r0 * src.chromaStride;
      const uint8_t* c1 = src.chroma + r1 * src.chromaStride;
      for (int k = 0; k < 2; ++k) {
        ca[k][blk] = c0[p + k];
        cb[k][blk] = c0[q + k];
        cc[k][blk] = c1[p + k];
        cd[k][blk] = c1[q + k];
      }
    }
    const float32x4_t hx = vmulq_f32(vld1q_f32(fxs), vdupq_n_f32(0.5f));
    const float32x4_t fy = vld1q_f32(fys);
    int32x4_t pairByte[2];
    for (int k = 0; k < 2; ++k)
      pairByte[k] = kaz_vcvtq_s32_f32(
          Blend4(hx, fy, Bytes4(ca[k]), Bytes4(cb[k]), Bytes4(cc[k]), Bytes4(cd[k])));
    const int32x4_t v4 = src.vFirst ? pairByte[0] : pairByte[1];
    const int32x4_t u4 = src.vFirst ? pairByte[1] : pairByte[0];
    // Each block's pair serves its two columns.
    const int32x4x2_t vz = vzipq_s32(v4, v4), uz = vzipq_s32(u4, u4);
    const int32x4_t v[2] = {vz.val[0], vz.val[1]}, u[2] = {uz.val[0], uz.val[1]};
    Convert13x8(luma[0], u, v, d0 + 3 * j);
    Convert13x8(luma[1], u, v, d1 + 3 * j);
  }
}

void kazfoBgrToGrayRow(const uint8_t* bgr, uint8_t* gray, int32_t n) {
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const uint8x8x3_t px = vld3_u8(bgr + 3 * k);
    const uint16x8_t b = vmovl_u8(px.val[0]), g = vmovl_u8(px.val[1]), r = vmovl_u8(px.val[2]);
    uint32x4_t lo = vmull_n_u16(vget_low_u16(b), 117);
    lo = vmlal_n_u16(lo, vget_low_u16(g), 601);
    lo = vmlal_n_u16(lo, vget_low_u16(r), 306);
    uint32x4_t hi = vmull_n_u16(vget_high_u16(b), 117);
    hi = vmlal_n_u16(hi, vget_high_u16(g), 601);
    hi = vmlal_n_u16(hi, vget_high_u16(r), 306);
    vst1_u8(gray + k, vmovn_u16(vcombine_u16(vshrn_n_u32(lo, 10), vshrn_n_u32(hi, 10))));
  }
  ref::kazfoBgrToGrayRow(bgr + 3 * k, gray + k, n - k);
}

void kazfoNv21ToBgr13RowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                             uint8_t* d1, int32_t width) {
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    const uint8x8_t pairs = vld1_u8(vu + j);  // V0 U0 V1 U1 V2 U2 V3 U3
    const uint8x8x2_t split = vuzp_u8(pairs, pairs);
    const uint8x8_t v8 = vzip_u8(split.val[0], split.val[0]).val[0];  // V0 V0 V1 V1 ...
    const uint8x8_t u8 = vzip_u8(split.val[1], split.val[1]).val[0];
    const uint16x8_t v16 = vmovl_u8(v8), u16 = vmovl_u8(u8);
    const int32x4_t v[2] = {vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(v16))),
                            vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(v16)))};
    const int32x4_t u[2] = {vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(u16))),
                            vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(u16)))};
    for (int r = 0; r < 2; ++r) {
      const uint16x8_t l16 = vmovl_u8(vld1_u8((r == 0 ? y0 : y1) + j));
      const int32x4_t l[2] = {vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(l16))),
                              vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(l16)))};
      Convert13x8(l, u, v, (r == 0 ? d0 : d1) + 3 * j);
    }
  }
  ref::kazfoNv21ToBgr13RowPair(y0 + j, y1 + j, vu + j, d0 + 3 * j, d1 + 3 * j, width - j);
}
