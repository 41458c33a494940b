// preprocess.cpp: VelmarPreprocess: mini images of a CPU frame and the rectangle light vote.
#include "velmar/preprocess.h"

#include <string.h>

#include "src/imgproc/kaz_resize.h"
#include "velmar/face_utils.h"
#include "velmar/image_proc_utils.h"
#include "velmar/image_views.h"
#include "velmar/log.h"

namespace velmar {

namespace {

constexpr int32_t kMini = 320;

bool planeOk(const uint8_t* p, int32_t stride, int32_t w) { return p != nullptr && stride >= w; }

// trunc(320 x height / width) rounded down to a multiple of 4; -1 for a bad size.
int32_t miniHeightOf(const KAZ_IMAGE* img) {
  if (img == nullptr || img->width < 1 || img->height < 1) return -1;
  const int64_t h = int64_t(kMini) * img->height / img->width;
  return h > 0x7FFFFFF ? -1 : static_cast<int32_t>(h & ~int64_t(3));
}

bool ensure(ExternalImage* slot, int32_t w, int32_t h) {
  if (slot->pData != nullptr && slot->bOwns && slot->nWidth == w && slot->nHeight == h &&
      slot->nStride == w) {
    return true;
  }
  return allocExternalImage(slot, w, h, w);
}

// Plane of a record (w x h at stride) copied when it is already 320 x h, else resized with
// nearest sampling into dst (320 x h at 320).
int32_t planeToMini(const uint8_t* src, int32_t w, int32_t h, int32_t stride, uint8_t* dst,
                    int32_t dh, const char* func, int32_t line) {
  if (w == kMini && h == dh) {
    for (int32_t r = 0; r < dh; ++r) {
      memcpy(dst + static_cast<size_t>(r) * kMini, src + static_cast<size_t>(r) * stride, kMini);
    }
    return 0;
  }
  VELMAR_LOGE("Fail to %s, line:%d, imageInput size(%d, %d) != (%d, %d) \n", func, line, w, h,
              kMini, dh);
  const KAZ_IMAGE s = planeView(src, KAZ_FMT_GRAY, w, h, stride);
  KAZ_IMAGE d = planeView(dst, KAZ_FMT_GRAY, kMini, dh, kMini);
  return kazResizeAuto(&s, &d, KAZ_RESIZE_NEAREST);
}

}  // namespace

ExternalImage* VelmarPreprocess::getMiniY(VelmarPreprocess* pre, const KAZ_IMAGE* image) {
  const int32_t h = miniHeightOf(image);
  if (pre == nullptr || h < 1 || !planeOk(image->data[0], image->stride[0], image->width)) {
    return nullptr;
  }
  if (!ensure(&pre->miniY, kMini, h)) return nullptr;
  if (planeToMini(image->data[0], image->width, image->height, image->stride[0], pre->miniY.pData,
                  h, "getMiniY", 101) != 0) {
    return nullptr;
  }
  pre->miniY.bReady = 1;
  return &pre->miniY;
}

ExternalImage* VelmarPreprocess::getMiniYUV444(VelmarPreprocess* pre, const KAZ_IMAGE* image) {
  if (pre == nullptr || image == nullptr) return nullptr;
  if (image->format != 19 && image->format != KAZ_FMT_YV12) {
    VELMAR_LOGE("Fail to %s, line:%d, miniY = NULL, imageInput->format = %d is not support!\n",
                "getMiniYUV444", 218, image->format);
    return pre->miniYUV444.pData != nullptr ? &pre->miniYUV444 : nullptr;
  }
  ExternalImage* y = getMiniY(pre, image);
  if (y == nullptr) return nullptr;
  const int32_t h = y->nHeight;
  if (!ensure(&pre->miniYUV444, kMini, 3 * h)) return nullptr;
  uint8_t* planes[3] = {pre->miniYUV444.pData, pre->miniYUV444.pData + kMini * h,
                        pre->miniYUV444.pData + 2 * kMini * h};
  memcpy(planes[0], y->pData, static_cast<size_t>(kMini) * h);
  if (image->format == KAZ_FMT_YV12) {
    // Planes of half size: U is plane 2, V is plane 1.
    const int32_t cw = image->width / 2, ch = image->height / 2;
    if (cw < 1 || ch < 1 || !planeOk(image->data[2], image->stride[2], cw) ||
        !planeOk(image->data[1], image->stride[1], cw)) {
      return nullptr;
    }
    for (int32_t i = 1; i <= 2; ++i) {
      const int32_t from = i == 1 ? 2 : 1;
      const KAZ_IMAGE s =
          planeView(image->data[from], KAZ_FMT_GRAY, cw, ch, image->stride[from]);
      KAZ_IMAGE d = planeView(planes[i], KAZ_FMT_GRAY, kMini, h, kMini);
      if (kazResizeAuto(&s, &d, KAZ_RESIZE_NEAREST) != 0) return nullptr;
    }
  } else {
    for (int32_t i = 1; i <= 2; ++i) {
      if (!planeOk(image->data[i], image->stride[i], image->width)) return nullptr;
      if (planeToMini(image->data[i], image->width, image->height, image->stride[i], planes[i], h,
                      "getMiniYUV444", 147) != 0) {
        return nullptr;
      }
    }
  }
  pre->miniYUV444.bReady = 1;
  return &pre->miniYUV444;
}

ExternalImage* VelmarPreprocess::getMiniSkinMask(VelmarPreprocess* pre, const KAZ_IMAGE* image,
                                                 const KAZ_IMAGE* skinMask) {
  const int32_t h = miniHeightOf(image);
  if (pre == nullptr || h < 1) return nullptr;
  if (!ensure(&pre->miniSkinMask, kMini, h)) return nullptr;
  if (skinMask != nullptr && skinMask->data[0] != nullptr) {
    if (skinMask->width < 1 || skinMask->height < 1 ||
        !planeOk(skinMask->data[0], skinMask->stride[0], skinMask->width) ||
        planeToMini(skinMask->data[0], skinMask->width, skinMask->height, skinMask->stride[0],
                    pre->miniSkinMask.pData, h, "getMiniSkinMask", 248) != 0) {
      return nullptr;
    }
  } else {
    ExternalImage* yuv = getMiniYUV444(pre, image);
    if (yuv == nullptr || yuv->nHeight != 3 * h) return nullptr;
    const KAZ_IMAGE view = stackedYUV444View(yuv->pData, kMini, h);
    VelmarImageProcUtils::skinMaskYUV444(&view, pre->miniSkinMask.pData, kMini, h, kMini);
  }
  pre->miniSkinMask.bReady = 1;
  return &pre->miniSkinMask;
}

int32_t VelmarPreprocess::getLightDirByFaceRect(VelmarPreprocess* pre,
                                                VelmarPreprocessPara* para) {
  static const char* const kName = "getLightDirByFaceRect";
  if (pre == nullptr || para == nullptr || para->image == nullptr) {
    VELMAR_LOGE("Fail to %s, line:%d, imgInputYUV = NULL\n", kName, 43);
    return 2;
  }
  const KAZ_IMAGE* img = para->image;
  if (img->format != 19 && img->format != KAZ_FMT_YV12) {
    VELMAR_LOGE("Fail to %s, line:%d, type = %d not support\n", kName, 47, img->format);
    return 2;
  }
  VelmarFaceUtils::convertFaceRects(&pre->face, para->faces, para->faceNum, para->width,
                                    para->height);
  VelmarFaceUtils::faceRectExpandRect(&pre->face, para->orientation);
  ExternalImage* miniY = getMiniY(pre, img);
  ExternalImage* miniSkin = getMiniSkinMask(pre, img, para->skinMask);
  if (miniY == nullptr || miniSkin == nullptr) {
    VELMAR_LOGE("Fail to %s, line:%d, miniY = NULL, miniSkinMask = NULL\n", kName, 68);
    return 2;
  }
  if (miniY->nWidth != miniSkin->nWidth || miniY->nHeight != miniSkin->nHeight) {
    VELMAR_LOGE("Fail to %s, line:%d, miniY size is not same as miniSkinMask", kName, 72);
    return 2;
  }
  int64_t sa = 0, sb = 0;
  for (int32_t k = 0; k < pre->face.faceNum && k < kVelmarMaxFaces; ++k) {
    int32_t a = 0, b = 0;
    VelmarFaceUtils::getLightDirectionByFaceRect(miniY, miniSkin, &pre->face.faces[k],
                                                 para->orientation, &a, &b);
    sa += a;
    sb += b;
  }
  para->lightDirection = sa <= sb ? 1 : 0;
  return 0;
}

void VelmarPreprocess::release(VelmarPreprocess* pre) {
  if (pre == nullptr) return;
  releaseExternalImage(&pre->miniY);
  releaseExternalImage(&pre->miniChroma);
  releaseExternalImage(&pre->miniYUV444);
  releaseExternalImage(&pre->miniSkinMask);
  clearNativeFace(&pre->face);
}

}  // namespace velmar
