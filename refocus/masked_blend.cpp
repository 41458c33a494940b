// masked_blend.cpp: the masked NV21 / NV12 blend: a radius-2 softened mask, the luma box-blurred
// twice at a quarter of the size and the chroma once at an eighth (16-aligned form, reduced by the
// bilinear resize) or a quarter (8-aligned form, reduced by box averages), all scaled back and
// laid over the image; beside them a luma scaling form and a ramp form. Every working plane is a
// Mat released on return; out is written only once every step has succeeded.
#include "refocus/masked_blend.h"

#include "base/kaz_image.h"
#include "base/simd.h"
#include "cpufilters/mat.h"
#include "cpufilters/resample2x.h"
#include "refocus/effects_internal.h"
#include "refocus/refocus_internal.h"
#include "src/kaz_resize_bilinear.h"

namespace {

using effects::OwnedImage;

bool IsSemiPlanar(int32_t f) { return f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21; }

// image and out of one semi-planar format and size with sides that are multiples of align, their
// planes and an even chroma stride (the pair split works in pairs), and a grey mask.
int32_t CheckRecords(const KAZ_IMAGE* image, const KAZ_IMAGE* out, const KAZ_IMAGE* mask,
                     int32_t align) {
  if (image == nullptr || out == nullptr || mask == nullptr) return kRefocusInvalid;
  if (!IsSemiPlanar(image->format) || out->format != image->format) return kRefocusInvalid;
  if (out->width != image->width || out->height != image->height) return kRefocusInvalid;
  if (image->width % align != 0 || image->height % align != 0) return kRefocusInvalid;
  if (!effects::PlanesValid(*image) || !effects::PlanesValid(*out)) return kRefocusInvalid;
  if (mask->format != KAZ_FMT_GRAY || !effects::PlanesValid(*mask)) return kRefocusInvalid;
  if (((image->stride[1] | out->stride[1]) & 1) != 0) return kRefocusInvalid;
  return kRefocusOk;
}

// r = trunc(4 (strength x 0.25) + 0.1), the product with 0.25 in single precision.
int32_t LumaRadius(float strength, int32_t* r) {
  const float s = static_cast<float>(4.0 * static_cast<double>(strength * 0.25f) + 0.1);
  if (!(s >= 0.0f) || s >= 1.0e9f) return kRefocusInvalid;
  *r = static_cast<int32_t>(s);
  return kRefocusOk;
}

Mat View(const KAZ_IMAGE& img) {
  Mat m;
  ImageToMat(img, m);
  return m;
}

int32_t Blur(const Mat& src, Mat& dst, int32_t radius) {
  return MatBoxBlur(src, dst, radius, 0, src.rows);
}

// The softened mask at w x h: Ms itself at that size, else resized (through w/2 x h/2 first when
// twoStep is set and Ms is smaller than that in both sides). On success *a views the result.
int32_t MaskAtImageSize(const Mat& ms, int32_t w, int32_t h, bool twoStep, Mat& full, Mat* a) {
  if (ms.cols == w && ms.rows == h) {
    *a = ms;
    return kRefocusOk;
  }
  full.create(h, w, 0);
  if (full.data == nullptr) return kRefocusNoMemory;
  if (twoStep && ms.cols < w / 2 && ms.rows < h / 2) {
    Mat mid(h / 2, w / 2, 0);
    if (mid.data == nullptr) return kRefocusNoMemory;
    const int32_t st = MatResizeGray(ms, mid, mid.size());
    if (st != kRefocusOk) return st;
    const int32_t st2 = MatResizeGray(mid, full, full.size());
    if (st2 != kRefocusOk) return st2;
  } else {
    const int32_t st = MatResizeGray(ms, full, full.size());
    if (st != kRefocusOk) return st;
  }
  *a = full;
  return kRefocusOk;
}

int32_t SoftenedMask(const KAZ_IMAGE& mask, Mat& ms) {
  ms.create(mask.height, mask.width, 0);
  if (ms.data == nullptr) return kRefocusNoMemory;
  return Blur(View(mask), ms, 2);
}

// out = (b (255 - a) + y a) >> 8 per luma pixel, 8 at a time and then one by one.
void BlendLuma(const KAZ_IMAGE& image, KAZ_IMAGE& out, const Mat& b, const Mat& a) {
  const int32_t w = image.width;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.data[0] + static_cast<ptrdiff_t>(y) * image.stride[0];
    const uint8_t* bl = b.data + static_cast<ptrdiff_t>(y) * b.step;
    const uint8_t* al = a.data + static_cast<ptrdiff_t>(y) * a.step;
    uint8_t* o = out.data[0] + static_cast<ptrdiff_t>(y) * out.stride[0];
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const uint8x8_t av = vld1_u8(al + x);
      const uint16x8_t t = vmlal_u8(vmull_u8(vld1_u8(bl + x), vmvn_u8(av)), vld1_u8(src + x), av);
      vst1_u8(o + x, vshrn_n_u16(t, 8));
    }
    for (; x < w; ++x) o[x] = static_cast<uint8_t>((bl[x] * (255 - al[x]) + src[x] * al[x]) >> 8);
  }
}

// Steps 3 to 8 of both aligned forms: lq the quarter luma (overwritten by the first blur pass),
// cu and cv the chroma channel planes at their working size (cu from the second byte of each
// pair), ms the softened mask.
int32_t BlurAndCompose(const KAZ_IMAGE& image, KAZ_IMAGE& out, const Mat& ms, Mat& lq,
                       const Mat& cu, const Mat& cv, int32_t r, bool twoStepMask) {
  const int32_t w = image.width, h = image.height;
  Mat bq(lq.rows, lq.cols, 0), cub(cu.rows, cu.cols, 0), cvb(cv.rows, cv.cols, 0);
  Mat b(h, w, 0), cuf(h / 2, w / 2, 0), cvf(h / 2, w / 2, 0);
  if (bq.data == nullptr || cub.data == nullptr || cvb.data == nullptr || b.data == nullptr ||
      cuf.data == nullptr || cvf.data == nullptr)
    return kRefocusNoMemory;
  int32_t st = Blur(lq, bq, r);
  if (st != kRefocusOk) return st;
  CopyPlaneRows(lq.data, bq.data, lq.step, bq.step, lq.cols, lq.rows);
  if ((st = Blur(lq, bq, r)) != kRefocusOk) return st;
  if ((st = Blur(cu, cub, r / 2)) != kRefocusOk) return st;
  if ((st = Blur(cv, cvb, r / 2)) != kRefocusOk) return st;
  if ((st = MatResizeGray(bq, b, b.size())) != kRefocusOk) return st;
  if ((st = MatResizeGray(cub, cuf, cuf.size())) != kRefocusOk) return st;
  if ((st = MatResizeGray(cvb, cvf, cvf.size())) != kRefocusOk) return st;
  Mat full, a;
  if ((st = MaskAtImageSize(ms, w, h, twoStepMask, full, &a)) != kRefocusOk) return st;
  BlendLuma(image, out, b, a);
  // The chroma is the blurred chroma wherever the mask is, in the image's pair order.
  MergeVU(out.data[1], cuf.data, cvf.data, w / 2, h / 2, out.stride[1] / 2);
  return kRefocusOk;
}

}  // namespace

int32_t MaskedBlendNV21Aligned16(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask,
                                 float strength) {
  int32_t st = CheckRecords(image, out, mask, 8);
  int32_t r = 0;
  if (st == kRefocusOk) st = LumaRadius(strength, &r);
  if (st != kRefocusOk) return st;
  const int32_t w = image->width, h = image->height;
  Mat ms;
  if ((st = SoftenedMask(*mask, ms)) != kRefocusOk) return st;
  // The quarter image by the bilinear resize, an NV12 photo taken as NV21 (the pair order only
  // matters to the caller).
  OwnedImage q(kazImageCreate(w / 4, h / 4, KAZ_FMT_NV21));
  if (!q.ok()) return kRefocusNoMemory;
  KAZ_IMAGE src = *image;
  src.format = KAZ_FMT_NV21;
  if ((st = kazResizeBilinear(&src, &q.img, 2)) != kRefocusOk) return st;
  Mat lq = View(q.img);
  Mat cu(h / 8, w / 8, 0), cv(h / 8, w / 8, 0);
  if (cu.data == nullptr || cv.data == nullptr) return kRefocusNoMemory;
  SplitVU(cu.data, cv.data, q.img.data[1], w / 8, h / 8, q.img.stride[1] / 2);
  return BlurAndCompose(*image, *out, ms, lq, cu, cv, r, false);
}

int32_t MaskedBlendNV21Aligned8(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask,
                                float strength) {
  int32_t st = CheckRecords(image, out, mask, 8);
  int32_t r = 0;
  if (st == kRefocusOk) st = LumaRadius(strength, &r);
  if (st != kRefocusOk) return st;
  const int32_t w = image->width, h = image->height;
  Mat ms;
  if ((st = SoftenedMask(*mask, ms)) != kRefocusOk) return st;
  Mat lq(h / 4, w / 4, 0), cu2(h / 2, w / 2, 0), cv2(h / 2, w / 2, 0);
  Mat cu(h / 4, w / 4, 0), cv(h / 4, w / 4, 0);
  if (lq.data == nullptr || cu2.data == nullptr || cv2.data == nullptr || cu.data == nullptr ||
      cv.data == nullptr)
    return kRefocusNoMemory;
  DownScale4Average(lq.data, image->data[0], w, h, image->stride[0], lq.step);
  // The image's chroma at its own stride (equal to the width for the records the entry makes).
  SplitVU(cu2.data, cv2.data, image->data[1], w / 2, h / 2, image->stride[1] / 2);
  DownScale2Average(cu.data, cu2.data, w / 2, h / 2, cu2.step, cu.step);
  DownScale2Average(cv.data, cv2.data, w / 2, h / 2, cv2.step, cv.step);
  return BlurAndCompose(*image, *out, ms, lq, cu, cv, r, true);
}

int32_t MaskedBlendNV21(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask,
                        float strength) {
  if (image == nullptr || out == nullptr) return kRefocusInvalid;
  const int32_t w = image->width, h = image->height;
  if (w % 16 == 0 && h % 16 == 0) return MaskedBlendNV21Aligned16(image, out, mask, strength);
  if (w % 8 != 0 || h % 8 != 0) return CopyImage(out, image);
  return MaskedBlendNV21Aligned8(image, out, mask, strength);
}

int32_t MaskLumaNV21(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask) {
  int32_t st = CheckRecords(image, out, mask, 2);
  if (st != kRefocusOk) return st;
  const int32_t w = image->width, h = image->height;
  Mat ms, full, a;
  if ((st = SoftenedMask(*mask, ms)) != kRefocusOk) return st;
  if ((st = MaskAtImageSize(ms, w, h, false, full, &a)) != kRefocusOk) return st;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = image->data[0] + static_cast<ptrdiff_t>(y) * image->stride[0];
    const uint8_t* al = a.data + static_cast<ptrdiff_t>(y) * a.step;
    uint8_t* o = out->data[0] + static_cast<ptrdiff_t>(y) * out->stride[0];
    for (int32_t x = 0; x < w; ++x) o[x] = static_cast<uint8_t>(src[x] * al[x] / 255);
  }
  // Split and merged again in the same order: the pairs as they are.
  CopyPlaneRows(out->data[1], image->data[1], out->stride[1], image->stride[1], w, h / 2);
  return kRefocusOk;
}

int32_t MaskedRampBlendNV21(const KAZ_IMAGE* image, KAZ_IMAGE* out, const KAZ_IMAGE* mask) {
  int32_t st = CheckRecords(image, out, mask, 8);
  if (st != kRefocusOk) return st;
  const int32_t w = image->width, h = image->height;
  Mat b4(h / 4, w / 4, 0), b(h, w, 0), cu(h / 2, w / 2, 0), cv(h / 2, w / 2, 0);
  Mat cu8(h / 8, w / 8, 0), cv8(h / 8, w / 8, 0), mk(mask->height, mask->width, 0);
  if (b4.data == nullptr || b.data == nullptr || cu.data == nullptr || cv.data == nullptr ||
      cu8.data == nullptr || cv8.data == nullptr || mk.data == nullptr)
    return kRefocusNoMemory;
  DownScale4Average(b4.data, image->data[0], w, h, image->stride[0], b4.step);
  if ((st = MatResizeGray(b4, b, b.size())) != kRefocusOk) return st;
  SplitVU(cu.data, cv.data, image->data[1], w / 2, h / 2, image->stride[1] / 2);
  DownScale4Average(cu8.data, cu.data, w / 2, h / 2, cu.step, cu8.step);
  DownScale4Average(cv8.data, cv.data, w / 2, h / 2, cv.step, cv8.step);
  if ((st = MatResizeGray(cu8, cu, cu.size())) != kRefocusOk) return st;
  if ((st = MatResizeGray(cv8, cv, cv.size())) != kRefocusOk) return st;
  // The caller's mask is read, not changed: values below 128 count as 0.
  for (int32_t y = 0; y < mask->height; ++y) {
    const uint8_t* m = mask->data[0] + static_cast<ptrdiff_t>(y) * mask->stride[0];
    uint8_t* o = mk.data + static_cast<ptrdiff_t>(y) * mk.step;
    for (int32_t x = 0; x < mask->width; ++x) o[x] = m[x] < 128 ? 0 : m[x];
  }
  Mat full, a;
  if ((st = MaskAtImageSize(mk, w, h, false, full, &a)) != kRefocusOk) return st;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = image->data[0] + static_cast<ptrdiff_t>(y) * image->stride[0];
    const uint8_t* bl = b.data + static_cast<ptrdiff_t>(y) * b.step;
    const uint8_t* al = a.data + static_cast<ptrdiff_t>(y) * a.step;
    uint8_t* o = out->data[0] + static_cast<ptrdiff_t>(y) * out->stride[0];
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = al[x];
      if (v < 88) {
        o[x] = src[x];
      } else if (v == 255) {
        o[x] = bl[x];
      } else {
        const int32_t t = v - 88;
        o[x] = static_cast<uint8_t>((bl[x] * t + (167 - t) * src[x]) / 167);
      }
    }
  }
  MergeVU(out->data[1], cu.data, cv.data, w / 2, h / 2, out->stride[1] / 2);
  return kRefocusOk;
}

extern "C" int32_t KAZ_BackCamera_MaskedBlend(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                              int32_t reserved0, int32_t reserved1,
                                              int32_t strength, int32_t enable) {
  (void)reserved0;
  (void)reserved1;
  if (out == nullptr || in == nullptr || mask == nullptr || out->data[0] == nullptr ||
      in->data[0] == nullptr || mask->data[0] == nullptr)
    return kRefocusInvalid;
  const int32_t f = in->format;
  if ((!IsSemiPlanar(f) && f != KAZ_FMT_YV12) || out->format != f || mask->format != KAZ_FMT_GRAY)
    return kRefocusUnsupported;
  if (enable == 0 || strength == 0) return CopyImage(out, in);
  // The blend works on interleaved chroma: YV12 is copied but not blended, and NV12 is worked on
  // as NV12 (NV21 work images would refuse the copy from it).
  if (f == KAZ_FMT_YV12) return kRefocusUnsupported;
  // 4:2:0 records need even sides; the work images could not be made for odd ones.
  if (((in->width | in->height) & 1) != 0 || !effects::PlanesValid(*mask)) return kRefocusInvalid;
  OwnedImage inv(kazImageCreate(mask->width, mask->height, KAZ_FMT_GRAY));
  OwnedImage workA(kazImageCreate(in->width, in->height, in->format));
  OwnedImage workB(kazImageCreate(in->width, in->height, in->format));
  if (!inv.ok() || !workA.ok() || !workB.ok()) return kRefocusNoMemory;
  for (int32_t y = 0; y < mask->height; ++y) {
    const uint8_t* m = mask->data[0] + static_cast<ptrdiff_t>(y) * mask->stride[0];
    uint8_t* o = inv.img.data[0] + static_cast<ptrdiff_t>(y) * inv.img.stride[0];
    for (int32_t x = 0; x < mask->width; ++x) o[x] = static_cast<uint8_t>(255 - m[x]);
  }
  int32_t st = CopyImage(&workA.img, in);
  if (st != kRefocusOk) return st;
  st = MaskedBlendNV21(&workA.img, &workB.img, &inv.img, static_cast<float>(strength / 20.0));
  if (st != kRefocusOk) return st;
  return CopyImage(out, &workB.img);
}
