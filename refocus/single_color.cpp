// single_color.cpp: the back-camera single-colour background: a working mask at the chroma
// resolution (refined from a raw segmentation mask, copied or resized), softened, then the photo
// turned grey in proportion to it.
#include "base/kaz_image.h"
#include "cpufilters/mat.h"
#include "cpufilters/plane_utils.h"
#include "refocus/effects_internal.h"
#include "refocus/feather.h"
#include "refocus/kaz_refocus_effects.h"
#include "refocus/refocus_internal.h"
#include "refocus/single_color.h"
#include "src/kaz_resize_bilinear.h"

namespace single_color {
namespace {

using effects::Pull;

inline uint8_t MixBack(uint8_t g, uint8_t c, uint8_t n) {
  return static_cast<uint8_t>((g * n + (255 - n) * c) / 255);
}

// (g n + (255 - n) c) / 255 per lane; the sum stays at or below 255 x 255.
inline uint8x8_t MixBack8(uint8x8_t g, uint8x8_t c, uint8x8_t n) {
  uint16x8_t t = vmull_u8(g, n);
  t = vmlal_u8(t, vsub_u8(vdup_n_u8(255), n), c);
  return effects::Div255U16(t);
}

// Each weight twice, one per byte of its pair.
inline uint8x16_t PerPair(const uint8_t* w) {
  const uint8x8_t v = vld1_u8(w);
  const uint8x8x2_t z = vzip_u8(v, v);
  return vcombine_u8(z.val[0], z.val[1]);
}

}  // namespace

void GreyPairsRow(const uint8_t* src, const uint8_t* m, const uint8_t* n, uint8_t* dst,
                  int32_t pairs, bool swap) {
  const uint8x8_t neutral = vdup_n_u8(128);
  int32_t x = 0;
  for (; x + 8 <= pairs; x += 8) {
    uint8x16_t c = vld1q_u8(src + 2 * x);
    if (swap) c = vrev16q_u8(c);
    const uint8x16_t g = effects::Pull16(c, PerPair(m + x), neutral);
    const uint8x16_t nn = PerPair(n + x);
    vst1q_u8(dst + 2 * x,
             vcombine_u8(MixBack8(vget_low_u8(g), vget_low_u8(c), vget_low_u8(nn)),
                         MixBack8(vget_high_u8(g), vget_high_u8(c), vget_high_u8(nn))));
  }
  for (; x < pairs; ++x) {
    const uint8_t c0 = src[2 * x + (swap ? 1 : 0)], c1 = src[2 * x + (swap ? 0 : 1)];
    dst[2 * x] = MixBack(Pull(c0, m[x], 128), c0, n[x]);
    dst[2 * x + 1] = MixBack(Pull(c1, m[x], 128), c1, n[x]);
  }
}

void GreyRgbaRow(const uint8_t* src, const uint8_t* m, uint8_t* dst, int32_t pixels) {
  for (int32_t x = 0; x < pixels; ++x) {
    const uint8_t* p = src + 4 * x;
    uint8_t* q = dst + 4 * x;
    const uint8_t grey = static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    const uint8_t a = p[3];
    for (int k = 0; k < 3; ++k) q[k] = Pull(p[k], m[x], grey);
    q[3] = a;
  }
}

namespace ref {

void GreyPairsRow(const uint8_t* src, const uint8_t* m, const uint8_t* n, uint8_t* dst,
                  int32_t pairs, bool swap) {
  for (int32_t x = 0; x < pairs; ++x) {
    const uint8_t first = src[2 * x], second = src[2 * x + 1];
    const uint8_t c[2] = {swap ? second : first, swap ? first : second};
    for (int k = 0; k < 2; ++k) {
      // 255 and 0 are the formula's own results; they are named apart all the same.
      const uint8_t g = m[x] == 255 ? 128 : m[x] == 0 ? c[k] : Pull(c[k], m[x], 128);
      dst[2 * x + k] = MixBack(g, c[k], n[x]);
    }
  }
}

}  // namespace ref
}  // namespace single_color

namespace {

using effects::OwnedImage;
using effects::Row;


bool IsNV(int32_t f) { return f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21; }

bool SameLayout(int32_t out, int32_t in) {
  if (out == KAZ_FMT_RGBA || out == KAZ_FMT_YV12) return in == out;
  return IsNV(out) && IsNV(in);
}

bool IsRawSegmentation(const KAZ_IMAGE& mask) {
  return mask.width == mask.height &&
         (mask.width == 256 || mask.width == 384 || mask.width == 512);
}

// Fills the working mask (chroma size): a copy, the refinement of a raw segmentation mask against
// the photo, or a resize.
int32_t MakeWorkingMask(KAZ_IMAGE* working, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                        const effects::FaceCopies& faces) {
  const int32_t w = working->width, h = working->height;
  if (mask->width == w && mask->height == h) {
    CopyPlaneRows(working->data[0], mask->data[0], working->stride[0], mask->stride[0], w, h);
    return kRefocusOk;
  }
  if (!IsRawSegmentation(*mask)) return kazResizeBilinear(mask, working, 2);

  OwnedImage nv;
  KAZ_IMAGE* photo = in;
  if (in->format == KAZ_FMT_RGBA) {
    nv.img = kazImageCreate(w, h, KAZ_FMT_NV21);
    if (!nv.ok()) return kRefocusNoMemory;
    const int32_t st = ConvertRgbaToNV21(in, &nv.img);
    if (st != kRefocusOk) return st;
    photo = &nv.img;
  }
  return KAZ_BackCamera_ProcessDepthNoCompress(working, photo, mask, 0, faces.count, faces.rolls,
                                               faces.rects);
}

// The records have been checked: equal even sides, matching layouts, planes present.
int32_t SingleColor(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                    const effects::FaceCopies& faces) {
  const int32_t w = out->width, h = out->height;
  const bool rgba = out->format == KAZ_FMT_RGBA;
  const int32_t cw = rgba ? w : w / 2, ch = rgba ? h : h / 2;

  OwnedImage working(kazImageCreate(cw, ch, mask->format));
  if (!working.ok()) return kRefocusNoMemory;
  int32_t st = MakeWorkingMask(&working.img, in, mask, faces);
  if (st != kRefocusOk) return st;

  Mat view;
  ImageToMat(working.img, view);
  Mat soft(ch, cw, 0);
  if (soft.data == nullptr) return kRefocusNoMemory;
  st = MatBoxBlur(view, soft, 3, 0, ch);
  if (st != kRefocusOk) return st;

  if (rgba) {
    for (int32_t y = 0; y < h; ++y)
      single_color::GreyRgbaRow(Row(in->data[0], in->stride[0], y), Row(soft.data, soft.step, y),
                                Row(out->data[0], out->stride[0], y), w);
    return kRefocusOk;
  }

  CopyPlaneRows(out->data[0], in->data[0], out->stride[0], in->stride[0], w, h);
  if (out->format == KAZ_FMT_YV12) {
    for (int p = 1; p <= 2; ++p)
      for (int32_t y = 0; y < ch; ++y)
        feather::PullRow(Row(in->data[p], in->stride[p], y), Row(soft.data, soft.step, y),
                         Row(out->data[p], out->stride[p], y), cw, 128);
    return kRefocusOk;
  }

  // The second pass mixes the input's chroma back in by the caller's raw mask.
  OwnedImage raw(kazImageCreate(in->width / 2, in->height / 2, KAZ_FMT_GRAY));
  if (!raw.ok()) return kRefocusNoMemory;
  st = kazResizeBilinear(mask, &raw.img, 2);
  if (st != kRefocusOk) return st;
  const bool swap = in->format != out->format;
  for (int32_t y = 0; y < ch; ++y)
    single_color::GreyPairsRow(Row(in->data[1], in->stride[1], y), Row(soft.data, soft.step, y),
                               Row(raw.img.data[0], raw.img.stride[0], y),
                               Row(out->data[1], out->stride[1], y), cw, swap);
  return kRefocusOk;
}

}  // namespace

extern "C" int32_t KAZ_BackCamera_SingleColorBackground(KAZ_IMAGE* out, KAZ_IMAGE* in,
                                                        KAZ_IMAGE* mask, int32_t reserved,
                                                        int32_t faceCount, const int32_t* rolls,
                                                        const KAZ_RECT* rects) {
  if (out == nullptr || in == nullptr || mask == nullptr) return kRefocusInvalid;
  effects::FaceCopies faces;
  const int32_t st = faces.Make(faceCount, rolls, rects, in->width, in->height);
  if (st != kRefocusOk) return st;

  if (effects::AnyOddSide(*out, *in)) return kRefocusUnsupported;
  if (out->format != KAZ_FMT_RGBA && !IsNV(out->format) && out->format != KAZ_FMT_YV12)
    return kRefocusUnsupported;
  if (!SameLayout(out->format, in->format) || mask->format != KAZ_FMT_GRAY)
    return kRefocusUnsupported;
  const int32_t checked = effects::CheckPhotoRecords(*out, *in, *mask);
  if (checked != kRefocusOk) return checked;
  return SingleColor(out, in, mask, faces);
}
