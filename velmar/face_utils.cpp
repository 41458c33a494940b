// face_utils.cpp: VelmarFaceUtils: face conversion and expansion, light-direction votes, cut
// points, face statistics and the contrast score.
#include "velmar/face_utils.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "velmar/global_config.h"
#include "velmar/image_proc_utils.h"
#include "velmar/image_views.h"
#include "velmar/log.h"
#include "velmar/velmar_rows.h"

namespace velmar {
namespace VelmarFaceUtils {

namespace {

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// trunc(clamp(v * n, 0, n - 1)); NaN gives 0.
inline int32_t boxPixel(float v, int32_t n) {
  const float f = v * static_cast<float>(n);
  if (!(f > 0.0f)) return 0;
  if (f >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<int32_t>(f);
}

// trunc(v * n + 0.5) kept inside the int32 range.
inline int32_t roundPixel(float v, int32_t n) {
  const float f = v * static_cast<float>(n) + 0.5f;
  if (!(f > -2.0e9f)) return -2000000000;
  if (f > 2.0e9f) return 2000000000;
  return static_cast<int32_t>(f);
}

bool imageReady(const ExternalImage* img) {
  return img != nullptr && img->bReady && img->pData != nullptr && img->nWidth >= 1 &&
         img->nHeight >= 1 && img->nStride >= img->nWidth;
}

bool planeOk(const KAZ_IMAGE* img) {
  return img != nullptr && img->data[0] != nullptr && img->width >= 1 && img->height >= 1 &&
         img->stride[0] >= img->width;
}

const char* const kRectVoteName = "getLightDirectionIdenticalByFaceRect";

}  // namespace

void convertOutlines(NativeFace* face, const VelmarFaceOutline* outlines, int32_t count,
                     int32_t width, int32_t height) {
  if (face == nullptr) return;
  int32_t n = count < 0 ? 0 : (count > kVelmarMaxFaces ? kVelmarMaxFaces : count);
  if (outlines == nullptr || width < 1 || height < 1) n = 0;
  face->faceNum = n;
  face->imageWidth = static_cast<float>(width);
  face->imageHeight = static_cast<float>(height);
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  for (int32_t k = 0; k < n; ++k) {
    const VelmarFaceOutline& o = outlines[k];
    NativeFaceEntry& e = face->faces[k];
    const int32_t np = (o.pOutlines != nullptr && o.iOutlinesNum > 0) ? o.iOutlinesNum : 0;
    if (e.nOutlineNum < np || (np > 0 && e.pOutline == nullptr)) {
      float* p = static_cast<float*>(calloc(static_cast<size_t>(np) * 2, sizeof(float)));
      // A face without its points would be drawn without its masks and meshes.
      if (p == nullptr) throw std::bad_alloc();
      free(e.pOutline);
      e.pOutline = p;
    }
    e.nOutlineNum = np;
    if (o.pPose != nullptr && o.iPoseNum >= 1 && fabsf(o.pPose[0]) < 2.0e9f) {
      e.roll = static_cast<int32_t>(o.pPose[0]);
    }
    e.xmin = 1.01f;
    e.ymin = 1.01f;
    e.xmax = -0.01f;
    e.ymax = -0.01f;
    for (int32_t i = 0; i < np; ++i) {
      const float x = static_cast<float>(o.pOutlines[2 * i]) / fw;
      const float y = static_cast<float>(o.pOutlines[2 * i + 1]) / fh;
      e.pOutline[2 * i] = x;
      e.pOutline[2 * i + 1] = y;
      e.xmin = clamp01(x < e.xmin ? x : e.xmin);
      e.xmax = clamp01(x > e.xmax ? x : e.xmax);
      e.ymin = clamp01(y < e.ymin ? y : e.ymin);
      e.ymax = clamp01(y > e.ymax ? y : e.ymax);
    }
  }
}

void convertFaceRects(NativeFace* face, const DetectedFace* faces, int32_t count, int32_t width,
                      int32_t height) {
  if (face == nullptr) return;
  int32_t n = count < 0 ? 0 : (count > kVelmarMaxFaces ? kVelmarMaxFaces : count);
  if (faces == nullptr || width < 1 || height < 1) n = 0;
  face->faceNum = n;
  face->imageWidth = static_cast<float>(width);
  face->imageHeight = static_cast<float>(height);
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  for (int32_t k = 0; k < n; ++k) {
    const KAZ_RECT& r = faces[k].rect;
    NativeFaceEntry& e = face->faces[k];
    e.roll = faces[k].roll;
    // A rectangle touching the border is dropped on purpose.
    if (r.left >= 1 && r.top >= 1 && r.right < width - 1 && r.bottom < height - 1) {
      e.xmin = static_cast<float>(r.left) / fw;
      e.xmax = static_cast<float>(r.right) / fw;
      e.ymin = static_cast<float>(r.top) / fh;
      e.ymax = static_cast<float>(r.bottom) / fh;
    } else {
      e.xmin = e.xmax = e.ymin = e.ymax = 0.0f;
    }
  }
}

void faceRectExpandRect(NativeFace* face, int32_t orientation) {
  if (face == nullptr) return;
  const int32_t n = face->faceNum < kVelmarMaxFaces ? face->faceNum : kVelmarMaxFaces;
  for (int32_t k = 0; k < n; ++k) {
    NativeFaceEntry& e = face->faces[k];
    if (e.nOutlineNum != 4 || e.pOutline == nullptr) {
      float* p = static_cast<float*>(calloc(8, sizeof(float)));
      if (p == nullptr) throw std::bad_alloc();
      free(e.pOutline);
      e.pOutline = p;
      e.nOutlineNum = 4;
    }
    float* p = e.pOutline;
    const float c[4][2] = {{e.xmin, e.ymin}, {e.xmax, e.ymin}, {e.xmax, e.ymax}, {e.xmin, e.ymax}};
    int32_t first;  // corner of (xmin, ymin), (xmax, ymin), (xmax, ymax), (xmin, ymax) for P0
    switch (orientation) {
      case 0: first = 0; break;
      case 90: first = 3; break;
      case 180: first = 2; break;
      case 270: first = 1; break;
      default:
        first = -1;
        VELMAR_LOGE("Fail to %s, line:%d\n", "faceRectExpandRect", 750);
        break;
    }
    if (first >= 0) {
      for (int32_t i = 0; i < 4; ++i) {
        p[2 * i] = c[(first + i) & 3][0];
        p[2 * i + 1] = c[(first + i) & 3][1];
      }
    }
    const float ax = p[0] - p[2], ay = p[1] - p[3];
    const float bx = p[0] - p[6], by = p[1] - p[7];
    p[0] = p[0] + 0.25f * ax + 0.65f * bx;
    p[1] = p[1] + 0.25f * ay + 0.65f * by;
    p[2] = p[2] - 0.25f * ax + 0.65f * bx;
    p[3] = p[3] - 0.25f * ay + 0.65f * by;
    p[4] = p[4] - 0.25f * ax - 0.75f * bx;
    p[5] = p[5] - 0.25f * ay - 0.75f * by;
    p[6] = p[6] + 0.25f * ax - 0.75f * bx;
    p[7] = p[7] + 0.25f * ay - 0.75f * by;
  }
}

int32_t getMainFaceIndex(const NativeFace* face) {
  if (face == nullptr || face->faceNum < 2) return 0;
  const int32_t n = face->faceNum < kVelmarMaxFaces ? face->faceNum : kVelmarMaxFaces;
  int32_t best = 0;
  for (int32_t k = 1; k < n; ++k) {
    if (face->faces[k].xmax - face->faces[k].xmin >
        face->faces[best].xmax - face->faces[best].xmin) {
      best = k;
    }
  }
  return best;
}

int32_t twoRegionMaskedMeans(const KAZ_IMAGE* grey, const KAZ_IMAGE* mask, int32_t rowA,
                             int32_t rowB, int32_t n, int32_t xA0, int32_t xA1, int32_t xB0,
                             int32_t xB1, int32_t* meanA, int32_t* meanB, int32_t* vote) {
  if (!planeOk(grey) || !planeOk(mask) || meanA == nullptr || meanB == nullptr ||
      vote == nullptr) {
    return 3;
  }
  if (n < 1) {
    *vote = 1;
    return 0;
  }
  if (grey->width != mask->width || grey->height != mask->height) return 4;
  const int32_t w = grey->width, h = grey->height;
  auto inside = [&](int32_t row, int32_t x0, int32_t x1) {
    return row >= 0 && int64_t(row) + n <= h && x0 >= 0 && x1 < w && x0 <= x1 + 1;
  };
  if (!inside(rowA, xA0, xA1) || !inside(rowB, xB0, xB1)) return 4;
  uint64_t sumA = 0, cntA = 1, sumB = 0, cntB = 1;
  for (int32_t r = 0; r < n; ++r) {
    const size_t ra = static_cast<size_t>(rowA + r), rb = static_cast<size_t>(rowB + r);
    maskedSumRow(grey->data[0] + ra * grey->stride[0] + xA0,
                 mask->data[0] + ra * mask->stride[0] + xA0, xA1 - xA0 + 1, 128, &sumA, &cntA);
    maskedSumRow(grey->data[0] + rb * grey->stride[0] + xB0,
                 mask->data[0] + rb * mask->stride[0] + xB0, xB1 - xB0 + 1, 128, &sumB, &cntB);
  }
  *meanA = static_cast<int32_t>(sumA / cntA);
  *meanB = static_cast<int32_t>(sumB / cntB);
  *vote = *meanA <= *meanB ? 1 : 0;
  return 0;
}

int32_t twoMaskMeans(const KAZ_IMAGE* grey, const KAZ_IMAGE* maskA, const KAZ_IMAGE* maskB,
                     int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t* meanA,
                     int32_t* meanB, int32_t* vote) {
  if (!planeOk(grey) || !planeOk(maskA) || !planeOk(maskB) || meanA == nullptr ||
      meanB == nullptr || vote == nullptr) {
    return 3;
  }
  if (grey->format != KAZ_FMT_GRAY || maskA->format != KAZ_FMT_GRAY ||
      maskB->format != KAZ_FMT_GRAY || maskA->width != grey->width ||
      maskB->width != grey->width || maskA->height != grey->height ||
      maskB->height != grey->height) {
    return 4;
  }
  if (x0 < 0 || y0 < 0 || x1 >= grey->width || y1 >= grey->height || x0 > x1 || y0 > y1) {
    return 4;
  }
  uint64_t sumA = 0, cntA = 1, sumB = 0, cntB = 1;
  for (int32_t r = y0; r <= y1; ++r) {
    const uint8_t* g = grey->data[0] + static_cast<size_t>(r) * grey->stride[0] + x0;
    maskedSumRow(g, maskA->data[0] + static_cast<size_t>(r) * maskA->stride[0] + x0, x1 - x0 + 1,
                 0, &sumA, &cntA);
    maskedSumRow(g, maskB->data[0] + static_cast<size_t>(r) * maskB->stride[0] + x0, x1 - x0 + 1,
                 0, &sumB, &cntB);
  }
  *meanA = static_cast<int32_t>(sumA / cntA);
  *meanB = static_cast<int32_t>(sumB / cntB);
  *vote = *meanA <= *meanB ? 1 : 0;
  return 0;
}

int32_t getLightDirectionByFaceRect(const ExternalImage* miniY, const ExternalImage* miniMask,
                                    const NativeFaceEntry* face, int32_t orientation,
                                    int32_t* meanA, int32_t* meanB) {
  int32_t a = 0, b = 0;
  if (!imageReady(miniY) || !imageReady(miniMask) || face == nullptr) {
    if (meanA != nullptr) *meanA = a;
    if (meanB != nullptr) *meanB = b;
    return 1;
  }
  const int32_t w = miniY->nWidth, h = miniY->nHeight;
  const int32_t x0 = boxPixel(face->xmin, w), x1 = boxPixel(face->xmax, w);
  const int32_t y0 = boxPixel(face->ymin, h), y1 = boxPixel(face->ymax, h);
  const int32_t xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
  int32_t rowA, rowB, n, xa0, xa1, xb0, xb1;
  switch (orientation) {
    case 0:
      rowA = rowB = y0, n = y1 - y0, xa0 = x0, xa1 = xm, xb0 = xm, xb1 = x1;
      break;
    case 90:
      rowA = ym, rowB = y0, n = (y1 - y0) / 2, xa0 = xb0 = x0, xa1 = xb1 = x1;
      break;
    case 180:
      rowA = rowB = y0, n = y1 - y0, xa0 = xm, xa1 = x1, xb0 = x0, xb1 = xm;
      break;
    case 270:
      rowA = y0, rowB = ym, n = (y1 - y0) / 2, xa0 = xb0 = x0, xa1 = xb1 = x1;
      break;
    default:
      VELMAR_LOGE("Fail to VelmarFaceUtils::getLightDirectionByFaceRect, undefined Orientation");
      rowA = rowB = n = xa0 = xa1 = xb0 = xb1 = 0;
      break;
  }
  const KAZ_IMAGE grey = greyView(*miniY), mask = greyView(*miniMask);
  int32_t vote = 1;
  if (twoRegionMaskedMeans(&grey, &mask, rowA, rowB, n, xa0, xa1, xb0, xb1, &a, &b, &vote) != 0) {
    a = b = 0;
  }
  if (meanA != nullptr) *meanA = a;
  if (meanB != nullptr) *meanB = b;
  return a <= b ? 1 : 0;
}

bool getLightDirection(GlobalConfig* config, const NativeFaceEntry* face, int32_t* meanA,
                       int32_t* meanB) {
  if (config == nullptr) return false;
  if (!imageReady(&config->m_exImgInputY)) {
    VELMAR_LOGE("Fail to VelmarFaceUtils::getLightDirection, need external data inputY! ");
    return false;
  }
  // The halves close at point 101.
  if (face == nullptr || face->pOutline == nullptr || face->nOutlineNum < 102) return false;
  ExternalImage* miniY = config->getMiniInputY(kMiniWidth);
  if (miniY == nullptr) return false;
  const int32_t w = miniY->nWidth, h = miniY->nHeight;
  ExternalImage* maskA = nullptr;
  ExternalImage* maskB = nullptr;
  config->getTempMasks(&maskA, &maskB, w, h);
  if (maskA == nullptr || maskB == nullptr) return false;
  float pa[2 * 11], pb[2 * 11];
  for (int32_t i = 0; i < 10; ++i) {
    pa[2 * i] = face->pOutline[2 * i];
    pa[2 * i + 1] = face->pOutline[2 * i + 1];
    pb[2 * i] = face->pOutline[2 * (9 + i)];
    pb[2 * i + 1] = face->pOutline[2 * (9 + i) + 1];
  }
  pa[20] = pb[20] = face->pOutline[2 * 101];
  pa[21] = pb[21] = face->pOutline[2 * 101 + 1];
  VelmarImageProcUtils::fillPolygon(maskA, pa, 11, 255);
  VelmarImageProcUtils::fillPolygon(maskB, pb, 11, 255);
  const KAZ_IMAGE grey = greyView(*miniY), ma = greyView(*maskA), mb = greyView(*maskB);
  int32_t a = 0, b = 0, vote = 1;
  if (twoMaskMeans(&grey, &ma, &mb, boxPixel(face->xmin, w), boxPixel(face->ymin, h),
                   boxPixel(face->xmax, w), boxPixel(face->ymax, h), &a, &b, &vote) != 0) {
    return false;
  }
  if (meanA != nullptr) *meanA = a;
  if (meanB != nullptr) *meanB = b;
  return true;
}

int32_t getLightDirectionIdentical(GlobalConfig* config) {
  if (config == nullptr || !config->m_bHasFaceOutline) {
    VELMAR_LOGE("Fail to VelmarFaceUtils::getLightDirectionIdentical, No face info, can not get "
                "light direction!\n");
    return 1;
  }
  const NativeFace& faces = config->m_faceOutlineUsed;
  int64_t sa = 0, sb = 0;
  for (int32_t k = 0; k < faces.faceNum && k < kVelmarMaxFaces; ++k) {
    int32_t a = 0, b = 0;
    if (getLightDirection(config, &faces.faces[k], &a, &b)) {
      sa += a;
      sb += b;
    }
  }
  return sa <= sb ? 1 : 0;
}

int32_t getLightDirectionIdenticalByFaceRect(GlobalConfig* config) {
  if (config == nullptr) return 0;
  ExternalImage* miniY = config->getMiniInputY(kMiniWidth);
  ExternalImage* mask = config->getMiniSkinMask(kMiniWidth);
  if (miniY == nullptr || mask == nullptr) {
    VELMAR_LOGE("Fail to %s, line:%d, miniY = NULL, miniSkinMask = NULL\n", kRectVoteName, 270);
    return 0;
  }
  if (miniY->nWidth != mask->nWidth || miniY->nHeight != mask->nHeight) {
    VELMAR_LOGE("Fail to %s, line:%d, miniY size is not same as miniSkinMask", kRectVoteName, 274);
    return 0;
  }
  if (!config->m_bHasFaceRect) {
    VELMAR_LOGE("Fail to %s, line:%d, No face info, can not get light direction!\n",
                kRectVoteName, 287);
    return 1;
  }
  const NativeFace& faces = config->m_faceRectUsed;
  int64_t sa = 0, sb = 0;
  for (int32_t k = 0; k < faces.faceNum && k < kVelmarMaxFaces; ++k) {
    int32_t a = 0, b = 0;
    getLightDirectionByFaceRect(miniY, mask, &faces.faces[k], config->m_nOrientation, &a, &b);
    sa += a;
    sb += b;
  }
  return sa <= sb ? 1 : 0;
}

bool getAutoContrastWithMask(const ExternalImage* image, const ExternalImage* mask, int32_t* low,
                             int32_t* high) {
  if (image == nullptr || mask == nullptr || low == nullptr || high == nullptr ||
      image->pData == nullptr || mask->pData == nullptr || image->nWidth != mask->nWidth ||
      image->nHeight != mask->nHeight || mask->nStride < mask->nWidth) {
    VELMAR_LOGE("Fail to VelmarFaceUtils::getAutoContrastWithMask, input and mask's size is not "
                "match!");
    return false;
  }
  if (image->nWidth != image->nStride) {
    VELMAR_LOGE("Fail to VelmarFaceUtils::getAutoContrastWithMask, width != stride is not "
                "support!");
    return false;
  }
  uint64_t hist[256] = {};
  uint64_t total = 0;
  for (int32_t r = 0; r < image->nHeight; ++r) {
    const uint8_t* p = image->pData + static_cast<size_t>(r) * image->nStride;
    const uint8_t* m = mask->pData + static_cast<size_t>(r) * mask->nStride;
    for (int32_t x = 0; x < image->nWidth; ++x) {
      if (m[x] != 0) {
        ++hist[p[x]];
        ++total;
      }
    }
  }
  if (total == 0) {
    *low = 0;
    *high = 255;
    return true;
  }
  double c[256];
  uint64_t cum = 0;
  for (int32_t i = 0; i < 256; ++i) {
    cum += hist[i];
    c[i] = static_cast<double>(cum) / static_cast<double>(total);
  }
  int32_t lo = 0;
  for (int32_t i = 0; i < 256 && c[i] <= 0.005; ++i) lo = i;
  int32_t hi = 255;
  for (int32_t i = 255; i >= 0 && c[i] >= 0.995; --i) hi = i;
  *low = lo < 10 ? lo : 10;
  *high = hi > 246 ? hi : 246;
  return true;
}

void getAutoContrastInFace(GlobalConfig* config, int32_t* skinLevel, int32_t* referenceLevel) {
  if (config == nullptr) return;
  if (!imageReady(&config->m_exImgInputY)) {
    VELMAR_LOGE("Fail to VelmarFaceUtils::getAutoContrastInFace, exImgInputY is not ready!");
    return;
  }
  const ExternalImage* y = config->getMiniInputY(kMiniWidth);
  const ExternalImage* skin = config->getMiniFaceSkinMask(kMiniWidth);
  const ExternalImage* bg = config->getMiniBackgroundMask(kMiniWidth);
  if (y == nullptr || skin == nullptr || skin->nWidth != y->nWidth ||
      skin->nHeight != y->nHeight) {
    return;
  }
  if (bg != nullptr && (bg->nWidth != y->nWidth || bg->nHeight != y->nHeight)) bg = nullptr;
  const int32_t w = y->nWidth, h = y->nHeight;

  // Jaw lines (points 8 and 10) and the chin (9) in mini pixels.
  struct Jaw {
    int64_t x8, y8, dx, dy, chinSide;
  } jaws[kVelmarMaxFaces];
  int32_t nJaws = 0;
  const NativeFace& faces = config->m_faceOutlineUsed;
  for (int32_t k = 0; k < faces.faceNum && k < kVelmarMaxFaces; ++k) {
    if (!nativeFaceHasPoints(faces, k, 11)) continue;
    const float* p = faces.faces[k].pOutline;
    const int64_t x8 = roundPixel(p[16], w), y8 = roundPixel(p[17], h);
    const int64_t x9 = roundPixel(p[18], w), y9 = roundPixel(p[19], h);
    const int64_t x10 = roundPixel(p[20], w), y10 = roundPixel(p[21], h);
    const int64_t dx = x10 - x8, dy = y10 - y8;
    jaws[nJaws++] = {x8, y8, dx, dy, dx * (y9 - y8) - dy * (x9 - x8)};
  }

  uint64_t skinHist[256] = {}, refHist[256] = {};
  uint64_t skinCount = 1, refCount = 1, skinSum = 0, refSum = 0;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* py = y->pData + static_cast<size_t>(r) * y->nStride;
    const uint8_t* ps = skin->pData + static_cast<size_t>(r) * skin->nStride;
    const uint8_t* pb = bg != nullptr ? bg->pData + static_cast<size_t>(r) * bg->nStride : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = py[x];
      if (ps[x] != 0) {
        ++skinHist[v];
        ++skinCount;
        skinSum += v;
        continue;
      }
      bool ref;
      if (pb != nullptr) {
        ref = pb[x] != 0;
      } else {
        ref = true;
        for (int32_t j = 0; j < nJaws && ref; ++j) {
          const int64_t c = jaws[j].dx * (r - jaws[j].y8) - jaws[j].dy * (x - jaws[j].x8);
          if ((c > 0 && jaws[j].chinSide > 0) || (c < 0 && jaws[j].chinSide < 0)) ref = false;
        }
      }
      if (ref) {
        ++refHist[v];
        ++refCount;
        refSum += v;
      }
    }
  }

  float entropy = 0.0f;
  for (int32_t i = 0; i < 256; ++i) {
    const float p = static_cast<float>(skinHist[i]) / static_cast<float>(skinCount);
    entropy -= p * log10f(p + 1e-6f);
  }
  uint64_t bright = 0;
  for (int32_t i = 248; i < 256; ++i) bright += refHist[i];
  const float brightFraction = static_cast<float>(bright) / static_cast<float>(refCount);
  const int32_t skinMean = static_cast<int32_t>(skinSum / skinCount);
  int32_t refMean = 0;
  if (bg != nullptr) {
    refMean = static_cast<int32_t>(refSum / refCount);
  } else {
    // Mean of the brightest half of the reference pixels; none at all gives 0.
    const int64_t half = static_cast<int64_t>(refCount / 2);
    if (half >= 1) {
      const float fh = static_cast<float>(half);
      float v = static_cast<float>(refHist[255] * 255) / fh;
      uint64_t acc = refHist[255];
      for (int32_t i = 254; i >= 1 && acc <= static_cast<uint64_t>(half); --i) {
        v += static_cast<float>(refHist[i] * static_cast<uint64_t>(i)) / fh;
        acc += refHist[i];
      }
      refMean = static_cast<int32_t>(v);
    }
  }
  if (skinLevel != nullptr) *skinLevel = skinMean;
  if (referenceLevel != nullptr) *referenceLevel = refMean;
  config->m_filterPara.fFaceEntropy = entropy;
  config->m_filterPara.fBrightFraction = brightFraction;
  config->m_filterPara.nSkinLevel = skinMean;
  config->m_filterPara.nReferenceLevel = refMean;
}

float faceContrastScore(int32_t skinLevel, int32_t referenceLevel) {
  if (skinLevel < 100) return -70.0f;
  const float x = static_cast<float>(skinLevel), y = static_cast<float>(referenceLevel);
  const float a = 74.8505f * logf(x - 97.1566f) - 86.2316f;
  const float d1 = fabsf(a - y);
  const float d2 = fabsf(expf((y + 86.2316f) / 74.8505f) + 97.1566f - x);
  const float d = d1 < d2 ? d1 : d2;
  return a - y < 0.0f ? -d : d;
}

float getFaceContrastScore(GlobalConfig* config) {
  int32_t skin = 0, ref = 0;
  getAutoContrastInFace(config, &skin, &ref);
  return faceContrastScore(skin, ref);
}

}  // namespace VelmarFaceUtils
}  // namespace velmar
