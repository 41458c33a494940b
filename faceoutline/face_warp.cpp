// face_warp.cpp: the normalised 200 x 200 face crop (get_normface_bili): the mapping of crop
// pixels through theta, the orientation and the normface square, the BGR24, NV12/NV21 and YV12
// paths, the crop's grey plane and the 13-bit NV21 conversion. Row kernels: face_warp_rows.h.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "base/kaz_image.h"
#include "base/simd.h"
#include "faceoutline/face_warp_rows.h"
#include "faceoutline/face_warp.h"
#include "faceoutline/normface.h"

namespace {

inline uint8_t Saturate13(int32_t v) {
  if (v < 0) return 0;
  if (v >= 2097152) return 255;
  return static_cast<uint8_t>(v >> 13);
}

// Columns per chunk of the row-pair loops, a multiple of 8; positions live on the stack.
constexpr int32_t kChunk = 64;

struct BlockSample {
  int32_t x0, y0;
  float fx, fy;
  bool inside;
};

BlockSample Floored(const KazfoNvSource& src, float x, float y) {
  const float fx0 = floorf(x), fy0 = floorf(y);
  BlockSample s;
  s.fx = x - fx0;
  s.fy = y - fy0;
  s.x0 = kaz_fcvtzs_s32(fx0);
  s.y0 = kaz_fcvtzs_s32(fy0);
  s.inside = fx0 >= 0.0f && fy0 >= 0.0f && s.x0 <= src.width - 2 && s.y0 <= src.height - 2;
  return s;
}

inline int32_t ClampByte(int32_t v) { return std::clamp(v, 0, 255); }

// The position of crop pixel (j, i) under theta, the orientation angle and the square.
struct NormFaceMap {
  float t[6];
  float c, s;       // cos and sin of the orientation angle
  float left, top, width, height;
  int32_t W, H;

  NormFaceMap(const float theta[6], const int32_t box[4], int32_t code, int32_t w, int32_t h) {
    memcpy(t, theta, sizeof t);
    float angle = 0.0f;
    if (code == 2)
      angle = 1.5707964f;
    else if (code == 3)
      angle = 4.712389f;
    else if (code == 4)
      angle = 3.1415927f;
    c = cosf(angle);
    s = sinf(angle);
    left = static_cast<float>(box[0]);
    top = static_cast<float>(box[1]);
    width = static_cast<float>(box[2]);
    height = static_cast<float>(box[3]);
    W = w;
    H = h;
  }

  void At(int32_t i, int32_t j, float* X, float* Y) const {
    const float u = 2.0f * static_cast<float>(j) / static_cast<float>(W) - 1.0f;
    const float v = 2.0f * static_cast<float>(i) / static_cast<float>(H) - 1.0f;
    const float a = 32.0f * (t[3] * v + t[4] * u + t[5]);
    const float b = 32.0f * (t[0] * v + t[1] * u + t[2]);
    const float x64 = 32.0f + a * c + b * s;
    const float y64 = 32.0f - a * s + b * c;
    *X = left + x64 * width / 64.0f;
    *Y = top + y64 * height / 64.0f;
  }
};

// Every pixel on its own.
void NormFacePerPixel(const void* ctx, int32_t i, int32_t j0, int32_t n, float* xs, float* ys) {
  const auto* m = static_cast<const NormFaceMap*>(ctx);
  for (int32_t k = 0; k < n; ++k) m->At(i, j0 + k, xs + k, ys + k);
}

// The first pixel's position stepped by constant per-column and per-row increments:
// X = (X00 + i dXi) + j dXj, each product and sum rounded on its own (the same in every lane).
struct SteppedMap {
  float x00, y00, dxj, dyj, dxi, dyi;

  explicit SteppedMap(const NormFaceMap& m) {
    m.At(0, 0, &x00, &y00);
    const float du = 2.0f / static_cast<float>(m.W), dv = 2.0f / static_cast<float>(m.H);
    auto step = [&](float ta, float tb, float d, float* dx, float* dy) {
      const float da = 32.0f * (ta * d), db = 32.0f * (tb * d);
      *dx = (da * m.c + db * m.s) * m.width / 64.0f;
      *dy = (-da * m.s + db * m.c) * m.height / 64.0f;
    };
    step(m.t[4], m.t[1], du, &dxj, &dyj);
    step(m.t[3], m.t[0], dv, &dxi, &dyi);
  }
};

void NormFaceStepped(const void* ctx, int32_t i, int32_t j0, int32_t n, float* xs, float* ys) {
  const auto* m = static_cast<const SteppedMap*>(ctx);
  const float rowX = m->x00 + static_cast<float>(i) * m->dxi;
  const float rowY = m->y00 + static_cast<float>(i) * m->dyi;
  for (int32_t k = 0; k < n; ++k) {
    const float j = static_cast<float>(j0 + k);
    xs[k] = rowX + j * m->dxj;
    ys[k] = rowY + j * m->dyj;
  }
}

// BGR24 source: black outside the image, else the bilinear blend of each channel truncated. Rows
// are read at the source stride and written at the destination stride.
void WarpBgr(const KAZ_IMAGE* src, const NormFaceMap& m, KAZ_IMAGE* dst) {
  const float maxX = static_cast<float>(src->width - 1), maxY = static_cast<float>(src->height - 1);
  for (int32_t i = 0; i < dst->height; ++i) {
    uint8_t* d = dst->data[0] + static_cast<int64_t>(i) * dst->stride[0];
    for (int32_t j = 0; j < dst->width; ++j) {
      float X, Y;
      m.At(i, j, &X, &Y);
      if (!(X >= 0.0f && Y >= 0.0f && X <= maxX && Y <= maxY)) {
        d[3 * j] = d[3 * j + 1] = d[3 * j + 2] = 0;
        continue;
      }
      for (int32_t k = 0; k < 3; ++k)
        d[3 * j + k] = static_cast<uint8_t>(kazfoSampleBilinear(
            src->data[0], src->stride[0], src->width, src->height, 3, k, X, Y));
    }
  }
}

}  // namespace

void kazYuvToBgr13(int32_t y, int32_t u, int32_t v, uint8_t* bgr) {
  const int32_t yy = std::max(y - 16, 0) * 9535;
  u -= 128;
  v -= 128;
  bgr[0] = Saturate13(yy + 16531 * u + 4096);
  bgr[1] = Saturate13(yy - 6660 * v - 3203 * u + 4096);
  bgr[2] = Saturate13(yy + 13074 * v + 4096);
}

void kazfoNvWarpBlocks(const KazfoNvSource& src, const float* const xs[2], const float* const ys[2],
                       int32_t n, uint8_t* d0, uint8_t* d1) {
  for (int32_t j = 0; j + 1 < n; j += 2) {
    const BlockSample tr = Floored(src, xs[0][j + 1], ys[0][j + 1]);
    const BlockSample br = Floored(src, xs[1][j + 1], ys[1][j + 1]);
    int32_t u = 128, v = 128;
    if (tr.inside && br.inside) {
      int32_t pair[2];
      kazfoNvChromaPair(src, tr.x0, tr.y0, tr.fx, tr.fy, pair);
      pair[0] = ClampByte(pair[0]);
      pair[1] = ClampByte(pair[1]);
      v = src.vFirst ? pair[0] : pair[1];
      u = src.vFirst ? pair[1] : pair[0];
    }
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t e = 0; e < 2; ++e) {
        const BlockSample s = Floored(src, xs[r][j + e], ys[r][j + e]);
        int32_t l = 0;
        if (s.inside) {
          const uint8_t* y0 = src.luma + s.y0 * src.lumaStride + s.x0;
          const uint8_t* y1 = y0 + src.lumaStride;
          l = ClampByte(kaz_fcvtzs_s32(kazfoBlend(s.fx, s.fy, y0[0], y0[1], y1[0], y1[1])));
        }
        kazYuvToBgr13(l, u, v, (r == 0 ? d0 : d1) + 3 * (j + e));
      }
  }
}

int32_t kazfoWarpNv(const KAZ_IMAGE* src, KazfoRowPositions pos, const void* ctx, KAZ_IMAGE* dst) {
  const int32_t W = dst->width, H = dst->height;
  if ((W & 1) != 0 || (H & 1) != 0) return 3;
  if (src->data[1] == nullptr || src->width < 2 || src->height < 2 || dst->data[0] == nullptr ||
      dst->stride[0] < 3 * static_cast<int64_t>(W) || src->stride[0] < (src->width & ~1) ||
      src->stride[1] < (src->width & ~1))
    return 3;
  KazfoNvSource s;
  s.luma = src->data[0];
  s.lumaStride = src->stride[0];
  s.chroma = src->data[1];
  s.chromaStride = src->stride[1];
  s.width = src->width & ~1;
  s.height = src->height & ~1;
  s.vFirst = src->format == KAZ_FMT_NV21;
  const int32_t grouped = W / 8 * 8;
  float xb[2][kChunk], yb[2][kChunk];
  const float* xs[2] = {xb[0], xb[1]};
  const float* ys[2] = {yb[0], yb[1]};
  for (int32_t i = 0; i < H; i += 2) {
    uint8_t* d0 = dst->data[0] + static_cast<int64_t>(i) * dst->stride[0];
    uint8_t* d1 = d0 + dst->stride[0];
    for (int32_t j = 0; j < W; j += kChunk) {
      const int32_t n = std::min(kChunk, W - j);
      for (int32_t r = 0; r < 2; ++r) pos(ctx, i + r, j, n, xb[r], yb[r]);
      const int32_t groups = std::max(0, std::min(n, grouped - j)) / 8;
      kazfoNvWarpGroups(s, xs, ys, groups, d0 + 3 * j, d1 + 3 * j);
      const int32_t done = 8 * groups;
      if (done < n) {
        const float* xt[2] = {xb[0] + done, xb[1] + done};
        const float* yt[2] = {yb[0] + done, yb[1] + done};
        kazfoNvWarpBlocks(s, xt, yt, n - done, d0 + 3 * (j + done), d1 + 3 * (j + done));
      }
    }
  }
  return 0;
}

int32_t kazfoWarpYv12(const KAZ_IMAGE* src, KazfoRowPositions pos, const void* ctx,
                      KAZ_IMAGE* dst) {
  const int32_t W = dst->width, H = dst->height;
  if (src->data[1] == nullptr || src->data[2] == nullptr || src->stride[0] < src->width ||
      src->stride[1] < src->width / 2 || src->stride[2] < src->width / 2)
    return 3;
  // An odd side gives a temporary without planes: nothing may be written through them.
  if ((W & 1) != 0 || (H & 1) != 0) return 3;
  KAZ_IMAGE tmp = kazImageCreate(W, H, KAZ_FMT_YV12);
  if (tmp.data[0] == nullptr) return 5;
  const float maxX = static_cast<float>(src->width - 2), maxY = static_cast<float>(src->height - 2);
  float xb[kChunk], yb[kChunk];
  for (int32_t i = 0; i < H; ++i) {
    uint8_t* ty = tmp.data[0] + static_cast<int64_t>(i) * W;
    for (int32_t j0 = 0; j0 < W; j0 += kChunk) {
      const int32_t n = std::min(kChunk, W - j0);
      pos(ctx, i, j0, n, xb, yb);
      for (int32_t k = 0; k < n; ++k) {
        const int32_t j = j0 + k;
        const float X = xb[k], Y = yb[k];
        const bool inside = X >= 0.0f && Y >= 0.0f && X <= maxX && Y <= maxY;
        ty[j] = inside ? static_cast<uint8_t>(
                             sample_plane(src->data[0], src->stride[0], src->height, 1, 0, X, Y))
                       : 0;
        if ((i & 1) != 0 || (j & 1) != 0) continue;
        const int64_t at = static_cast<int64_t>(i / 2) * (W / 2) + j / 2;
        for (int32_t p = 1; p <= 2; ++p)
          tmp.data[p][at] = inside ? static_cast<uint8_t>(sample_plane(
                                         src->data[p], src->stride[p], src->height / 2, 1, 0,
                                         X / 2, Y / 2))
                                   : 128;
      }
    }
  }
  const int32_t converted = yv12_to_bgr(&tmp, dst);
  const int32_t released = kazImageFree(&tmp);
  if (released != 0) return released;
  return converted != 0 ? 2 : 0;
}

int32_t get_normface_bili(const KAZ_IMAGE* src, const float theta[6], const int32_t box[4],
                          int32_t code, KAZ_IMAGE* dst) {
  if (src == nullptr || theta == nullptr || box == nullptr || dst == nullptr) return 3;
  const int32_t f = src->format;
  if (f != KAZ_FMT_BGR24 && f != KAZ_FMT_NV12 && f != KAZ_FMT_NV21 && f != KAZ_FMT_YV12) return 3;
  if (dst->width < 1 || dst->height < 1) return 0;
  if (src->data[0] == nullptr || src->width < 1 || src->height < 1 || dst->data[0] == nullptr ||
      dst->stride[0] < 3 * static_cast<int64_t>(dst->width))
    return 3;
  const NormFaceMap map(theta, box, code, dst->width, dst->height);
  if (f == KAZ_FMT_BGR24) {
    if (src->stride[0] < 3 * static_cast<int64_t>(src->width)) return 3;
    WarpBgr(src, map, dst);
    return 0;
  }
  if (f == KAZ_FMT_YV12) return kazfoWarpYv12(src, NormFacePerPixel, &map, dst);
  const SteppedMap stepped(map);
  return kazfoWarpNv(src, NormFaceStepped, &stepped, dst);
}

int32_t ConvertBGRToGray(OutlinePlane* gray, const KAZ_IMAGE* bgr) {
  if (gray == nullptr || bgr == nullptr || gray->data == nullptr || bgr->data[0] == nullptr)
    return 3;
  const int32_t w = bgr->width, h = bgr->height;
  if (w < 1 || h < 1) return 0;
  // Rows are packed at the crop's width; the plane must hold them, and the crop's rows its pixels.
  if (static_cast<int64_t>(w) * h > static_cast<int64_t>(gray->width) * gray->height ||
      bgr->stride[0] < 3 * static_cast<int64_t>(w))
    return 3;
  for (int32_t i = 0; i < h; ++i)
    kazfoBgrToGrayRow(bgr->data[0] + static_cast<int64_t>(i) * bgr->stride[0],
                      gray->u8() + static_cast<int64_t>(i) * w, w);
  return 0;
}

int32_t ConvertNV21ToBGR13(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (src == nullptr || dst == nullptr || src->data[0] == nullptr || src->data[1] == nullptr ||
      dst->data[0] == nullptr)
    return 3;
  const int32_t w = dst->width, h = dst->height;
  if ((w & 1) != 0 || (h & 1) != 0 || w > src->width || h > src->height ||
      src->stride[0] < w || src->stride[1] < w || dst->stride[0] < 3 * static_cast<int64_t>(w))
    return 3;
  for (int32_t i = 0; i < h; i += 2) {
    const uint8_t* y0 = src->data[0] + static_cast<int64_t>(i) * src->stride[0];
    const uint8_t* vu = src->data[1] + static_cast<int64_t>(i / 2) * src->stride[1];
    uint8_t* d0 = dst->data[0] + static_cast<int64_t>(i) * dst->stride[0];
    kazfoNv21ToBgr13RowPair(y0, y0 + src->stride[0], vu, d0, d0 + dst->stride[0], w);
  }
  return 0;
}
