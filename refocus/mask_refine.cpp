// mask_refine.cpp: the back-camera mask refinement: the entries KAZ_BackCamera_ProcessDepth and
// KAZ_BackCamera_ProcessDepthNoCompress, the refinement on two worker threads and the pool, the
// uncertain-pixel rules and two crop helpers that nothing calls.
#include "refocus/mask_refine.h"

#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include "base/kaz_image.h"
#include "base/kaz_soc.h"
#include "base/kaz_thread_pool.h"
#include "cpufilters/plane_utils.h"
#include "platform/system.h"
#include "refocus/depth_refine.h"
#include "refocus/effects_internal.h"
#include "refocus/kaz_refocus_effects.h"
#include "refocus/prepare.h"
#include "refocus/refocus_internal.h"
#include "refocus/work_memory.h"

namespace {

using effects::OwnedImage;

constexpr int32_t kUncertain = 128;

void ReplaceValue(KAZ_IMAGE* mask, uint8_t from, uint8_t to) {
  if (mask == nullptr || mask->data[0] == nullptr) return;
  for (int32_t y = 0; y < mask->height; ++y) {
    uint8_t* row = mask->data[0] + static_cast<ptrdiff_t>(y) * mask->stride[0];
    for (int32_t x = 0; x < mask->width; ++x)
      if (row[x] == from) row[x] = to;
  }
}

// A record read as one 8-bit plane: sides of at least 1 and rows that hold width bytes.
bool GreyPlaneValid(const KAZ_IMAGE& img) {
  return img.data[0] != nullptr && img.width >= 1 && img.height >= 1 &&
         img.stride[0] >= img.width;
}

// The pools' thread count: the SoC's recommendation when the device has that many CPUs, at most 3.
int32_t RefineThreadCount() {
  const int32_t t = kazGetRecommendedThreadNum(), c = kazGetCpuNum();
  return (t > 0 && t <= c) ? std::min(t, 3) : std::min(c, 3);
}

// A "BokehBack" pool, or null when it cannot start (the pool raises when a worker fails to
// start); without a pool the preparation and the refinement run on the calling thread.
std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> MakePool(int32_t threads, int32_t waitMode) {
  try {
    return std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool>(
        new kazBaseVer_1_1_91_kazThreadPool(threads, waitMode, "BokehBack", 0));
  } catch (...) {
    return nullptr;
  }
}

Mat PlaneView(const KAZ_IMAGE& img, int p, int32_t cols, int32_t rows) {
  Mat m(rows, cols, 0, img.data[p]);
  m.step = img.stride[p];
  return m;
}

// The top-left cols x rows of a plane.
Mat TopLeft(const Mat& plane, int32_t cols, int32_t rows) {
  Mat m(std::min(rows, plane.rows), std::min(cols, plane.cols), 0, plane.data);
  m.step = plane.step;
  return m;
}

// Chroma of the prepared photo split into U and V planes of cols x rows.
void SplitChroma(const KAZ_IMAGE& image, Mat& u, Mat& v, int32_t cols, int32_t rows) {
  switch (image.format) {
    case KAZ_FMT_NV12:
    case KAZ_FMT_NV21:
      // Both are split in NV21's byte order, as the refinement only compares colours.
      SplitVU(u.data, v.data, image.data[1], cols, rows, image.stride[1] / 2);
      break;
    case KAZ_FMT_YV12:
      CopyPlaneRows(v.data, image.data[1], v.step, image.stride[1], cols, rows);
      CopyPlaneRows(u.data, image.data[2], u.step, image.stride[2], cols, rows);
      break;
    default:
      break;
  }
}

// What the workers share with the driver; each worker writes only its own planes and status.
struct RefinePlanes {
  const KAZ_IMAGE* image = nullptr;
  Mat mask;  // view of the prepared mask
  Mat luma;  // view of the photo's luma plane
  int32_t hW = 0, hH = 0;
  Mat maskHalf, lumaHalf, uHalf, vHalf;           // half path
  Mat maskQuarter, lumaQuarter, uQuarter, vQuarter;  // quarter path (lumaHalf as well)
};

struct WorkerArgs {
  RefinePlanes* planes;
  int32_t status;
};

void* RefineHalfMaskWorker(void* arg) {
  auto* a = static_cast<WorkerArgs*>(arg);
  RefinePlanes& p = *a->planes;
  kazBindBigCores();
  a->status = MatResizeGray(p.mask, p.maskHalf, p.maskHalf.size());
  if (a->status == kRefocusOk) a->status = MatResizeGray(p.luma, p.lumaHalf, p.lumaHalf.size());
  return nullptr;
}

void* RefineHalfChromaWorker(void* arg) {
  auto* a = static_cast<WorkerArgs*>(arg);
  RefinePlanes& p = *a->planes;
  kazBindBigCores();
  SplitChroma(*p.image, p.uHalf, p.vHalf, p.hW, p.hH);
  a->status = kRefocusOk;
  return nullptr;
}

void* RefineQuarterMaskWorker(void* arg) {
  auto* a = static_cast<WorkerArgs*>(arg);
  RefinePlanes& p = *a->planes;
  kazBindBigCores();
  a->status = MatResizeGray(p.mask, p.maskQuarter, p.maskQuarter.size());
  if (a->status == kRefocusOk) a->status = MatResizeGray(p.luma, p.lumaHalf, p.lumaHalf.size());
  if (a->status == kRefocusOk)
    a->status = MatResizeGray(p.lumaHalf, p.lumaQuarter, p.lumaQuarter.size());
  return nullptr;
}

void* RefineQuarterChromaWorker(void* arg) {
  auto* a = static_cast<WorkerArgs*>(arg);
  RefinePlanes& p = *a->planes;
  kazBindBigCores();
  Mat u(p.hH, p.hW, 0), v(p.hH, p.hW, 0);
  if (u.data == nullptr || v.data == nullptr) {
    a->status = kRefocusNoMemory;
    return nullptr;
  }
  SplitChroma(*p.image, u, v, p.hW, p.hH);
  a->status = MatResizeGray(u, p.uQuarter, p.uQuarter.size());
  if (a->status == kRefocusOk) a->status = MatResizeGray(v, p.vQuarter, p.vQuarter.size());
  return nullptr;
}

// Runs the two workers at once and joins them in order. A worker whose thread cannot start gets
// status 5 and is never joined.
int32_t RunWorkerPair(void* (*first)(void*), void* (*second)(void*), RefinePlanes& planes) {
  WorkerArgs args[2] = {{&planes, kRefocusOk}, {&planes, kRefocusOk}};
  void* (*bodies[2])(void*) = {first, second};
  pthread_t threads[2];
  bool started[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    started[i] = kazPlatformThreadStartShouldFail() == 0 &&
                 pthread_create(&threads[i], nullptr, bodies[i], &args[i]) == 0;
    if (!started[i]) {
      args[i].status = kRefocusNoMemory;
      break;
    }
  }
  for (int i = 0; i < 2; ++i)
    if (started[i]) pthread_join(threads[i], nullptr);
  return args[0].status | args[1].status;
}

bool IsRefinablePhoto(int32_t f) {
  return f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21 || f == KAZ_FMT_YV12;
}

int32_t ProcessDepth(KAZ_IMAGE* out, KAZ_IMAGE* image, KAZ_IMAGE* mask, int32_t faceCount,
                     const int32_t* rolls, const KAZ_RECT* rects, bool keepLow) {
  if (out == nullptr || image == nullptr || mask == nullptr) return kRefocusInvalid;
  effects::FaceCopies faces;
  int32_t st = faces.Make(faceCount, rolls, rects, image->width, image->height);
  if (st != kRefocusOk) return st;
  const int32_t n = faces.count;

  const int32_t f = image->format;
  if (f != KAZ_FMT_RGBA && !IsRefinablePhoto(f)) return -1;
  if (!effects::PlanesValid(*image) || !GreyPlaneValid(*mask) || !GreyPlaneValid(*out))
    return kRefocusInvalid;
  const int32_t threads = RefineThreadCount();

  // The mask copy is read at the mask's own stride.
  OwnedImage maskCopy(kazImageCreate(mask->width, mask->height, KAZ_FMT_GRAY));
  if (!maskCopy.ok()) return kRefocusNoMemory;
  CopyPlaneRows(maskCopy.img.data[0], mask->data[0], maskCopy.img.stride[0], mask->stride[0],
                mask->width, mask->height);
  if (n >= 2) {
    MaskUncertainToSubject(&maskCopy.img);
  } else if (n == 1) {
    MaskUncertainToBackground(&maskCopy.img);
  }

  std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> pool = MakePool(threads, KAZ_WAIT_CONDITION);

  // RGBA photos are refined through an NV21 copy of even sides.
  OwnedImage even, nv;
  KAZ_IMAGE* photo = image;
  if (f == KAZ_FMT_RGBA) {
    const KAZ_IMAGE* rgba = image;
    if ((image->width & 1) != 0 || (image->height & 1) != 0) {
      even.img = kazImageCreate(image->width + (image->width & 1),
                                image->height + (image->height & 1), KAZ_FMT_RGBA);
      if (!even.ok()) return kRefocusNoMemory;
      PadImageToEvenRGBA(image, &even.img);
      rgba = &even.img;
    }
    nv.img = kazImageCreate(rgba->width, rgba->height, KAZ_FMT_NV21);
    if (!nv.ok()) return kRefocusNoMemory;
    st = ConvertRgbaToNV21(rgba, &nv.img);
    if (st != kRefocusOk) return st;
    photo = &nv.img;
  }

  // The output is written straight from the refined planes, so it needs no prepared copy.
  KAZ_IMAGE imageP{}, maskP{};
  st = PreprocessImageAndDepthSizeOne(pool.get(), imageP, photo);
  if (st == kRefocusOk) st = PreprocessImageAndDepthSizeOne(pool.get(), maskP, &maskCopy.img);
  if (st == kRefocusOk) {
    Mat outView = PlaneView(*out, 0, out->width, out->height);
    st = RefineDepthThreaded(outView, &imageP, &maskP, image->width, image->height, mask->width,
                             mask->height, n, keepLow, threads);
  }
  if (imageP.data[0] != photo->data[0]) FreeWorkImage(&imageP);
  if (maskP.data[0] != maskCopy.img.data[0]) FreeWorkImage(&maskP);
  return st;
}

}  // namespace

void MaskUncertainToSubject(KAZ_IMAGE* mask) { ReplaceValue(mask, kUncertain, 0); }

void MaskUncertainToBackground(KAZ_IMAGE* mask) { ReplaceValue(mask, kUncertain, 255); }

int32_t RefineDepthThreaded(Mat out, const KAZ_IMAGE* imageP, const KAZ_IMAGE* maskP,
                            int32_t photoWidth, int32_t photoHeight, int32_t maskWidth,
                            int32_t maskHeight, int32_t faceCount, bool keepLow, int32_t threads) {
  if (imageP == nullptr || maskP == nullptr || out.data == nullptr) return kRefocusInvalid;
  if (!IsRefinablePhoto(imageP->format) || !effects::PlanesValid(*imageP) ||
      !GreyPlaneValid(*maskP))
    return kRefocusInvalid;
  const int32_t W = imageP->width, H = imageP->height;
  if (W % 16 != 0 || H % 16 != 0 || photoWidth < 1 || photoWidth > W || photoHeight < 1 ||
      photoHeight > H || maskWidth < 1 || maskWidth > maskP->width || maskHeight < 1 ||
      maskHeight > maskP->height)
    return kRefocusInvalid;

  RefinePlanes p;
  p.image = imageP;
  p.mask = PlaneView(*maskP, 0, maskP->width, maskP->height);
  p.hW = (W >> 2) * 2;
  p.hH = (H >> 2) * 2;
  const int32_t qW = W >> 2, qH = H >> 2, m = std::min(W, H);

  std::unique_ptr<kazBaseVer_1_1_91_kazThreadPool> pool = MakePool(threads, KAZ_WAIT_SPIN);
  Mat half(p.hH, p.hW, 0);
  if (half.data == nullptr) return kRefocusNoMemory;

  // The refined plane covers the padded photo; only its top-left photo part goes into out.
  if (m < 512) return MatResizeGray(TopLeft(p.mask, maskWidth, maskHeight), out, out.size());

  p.luma = PlaneView(*imageP, 0, W, H);
  if (m < 1024) {
    Mat full(H, W, 0);
    p.maskHalf.create(p.hH, p.hW, 0);
    p.lumaHalf.create(p.hH, p.hW, 0);
    p.uHalf.create(p.hH, p.hW, 0);
    p.vHalf.create(p.hH, p.hW, 0);
    if (full.data == nullptr || p.maskHalf.data == nullptr || p.lumaHalf.data == nullptr ||
        p.uHalf.data == nullptr || p.vHalf.data == nullptr)
      return kRefocusNoMemory;
    int32_t st = RunWorkerPair(RefineHalfMaskWorker, RefineHalfChromaWorker, p);
    if (st != kRefocusOk) return st;
    st = JoinBilateralfilter_BGR_Serial(pool.get(), p.maskHalf, half, full, p.lumaHalf, p.uHalf,
                                        p.vHalf, faceCount);
    if (st != kRefocusOk) return st;
    return MatResizeGray(TopLeft(full, photoWidth, photoHeight), out, out.size());
  }

  p.maskQuarter.create(qH, qW, 0);
  Mat refinedQuarter(qH, qW, 0);
  p.lumaHalf.create(p.hH, p.hW, 0);
  p.lumaQuarter.create(qH, qW, 0);
  p.uQuarter.create(qH, qW, 0);
  p.vQuarter.create(qH, qW, 0);
  if (p.maskQuarter.data == nullptr || refinedQuarter.data == nullptr ||
      p.lumaHalf.data == nullptr || p.lumaQuarter.data == nullptr || p.uQuarter.data == nullptr ||
      p.vQuarter.data == nullptr)
    return kRefocusNoMemory;
  int32_t st = RunWorkerPair(RefineQuarterMaskWorker, RefineQuarterChromaWorker, p);
  if (st != kRefocusOk) return st;
  st = JoinBilateralfilter_BGR_Down4(pool.get(), p.maskQuarter, refinedQuarter, half,
                                     p.lumaQuarter, p.uQuarter, p.vQuarter, faceCount,
                                     maskP->width, keepLow);
  if (st != kRefocusOk) return st;
  // half covers the padded photo at half scale (W / 2 x H / 2).
  return MatResizeGray(TopLeft(half, (photoWidth + 1) / 2, (photoHeight + 1) / 2), out,
                       out.size());
}

int32_t CropImageRect(KAZ_IMAGE* out, const KAZ_RECT* rect, const KAZ_IMAGE* src) {
  if (out == nullptr || rect == nullptr || src == nullptr || src->data[0] == nullptr)
    return kRefocusInvalid;
  const KAZ_RECT r = *rect;
  if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > src->width ||
      r.bottom > src->height)
    return kRefocusInvalid;
  const int32_t f = src->format;
  const bool nv = f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21;
  if ((nv || f == KAZ_FMT_YV12) && !effects::PlanesValid(*src)) return kRefocusInvalid;
  *out = kazImageCreate(r.right - r.left, r.bottom - r.top, f);
  if (out->data[0] == nullptr) return kRefocusNoMemory;
  const int32_t rows = r.bottom - r.top;
  switch (f) {
    case KAZ_FMT_GRAY:
    case KAZ_FMT_RGBA: {
      const int32_t bpp = f == KAZ_FMT_RGBA ? 4 : 1;
      CopyPlaneRows(out->data[0], src->data[0] + static_cast<ptrdiff_t>(r.top) * src->stride[0] +
                                      static_cast<ptrdiff_t>(bpp) * r.left,
                    out->stride[0], src->stride[0], out->stride[0], rows);
      return kRefocusOk;
    }
    case KAZ_FMT_NV12:
    case KAZ_FMT_NV21:
    case KAZ_FMT_YV12: {
      CopyPlaneRows(out->data[0],
                    src->data[0] + static_cast<ptrdiff_t>(r.top) * src->stride[0] + r.left,
                    out->stride[0], src->stride[0], out->stride[0], rows);
      const int32_t cy = r.top >> 1;
      if (nv) {
        CopyPlaneRows(out->data[1],
                      src->data[1] + static_cast<ptrdiff_t>(cy) * src->stride[1] + (r.left & ~1),
                      out->stride[1], src->stride[1], out->stride[1], rows / 2);
      } else {
        for (int p = 1; p <= 2; ++p)
          CopyPlaneRows(out->data[p],
                        src->data[p] + static_cast<ptrdiff_t>(cy) * src->stride[p] + (r.left >> 1),
                        out->stride[p], src->stride[p], out->stride[p], rows / 2);
      }
      return kRefocusOk;
    }
    default:
      return kRefocusUnsupported;
  }
}

void CopyMatRect(Mat* dst, const KAZ_RECT* rect, const Mat* src) {
  if (dst == nullptr || rect == nullptr || src == nullptr || dst->data == nullptr ||
      src->data == nullptr)
    return;
  const int64_t rows = int64_t{rect->bottom} - rect->top;
  const int64_t offset = int64_t{rect->left} * src->nChannels * src->depthBytes;
  if (rect->left < 0 || rect->top < 0 || rows < 1 || rows > dst->rows ||
      rect->top + rows > src->rows || offset + dst->step > src->step)
    return;
  CopyPlaneRows(dst->data, src->data + int64_t{rect->top} * src->step + offset, dst->step,
                src->step, dst->step, static_cast<int32_t>(rows));
}

extern "C" {

int32_t KAZ_BackCamera_ProcessDepth(KAZ_IMAGE* out, KAZ_IMAGE* image, KAZ_IMAGE* mask,
                                    int32_t orientation, int32_t faceCount, const int32_t* rolls,
                                    const KAZ_RECT* rects) {
  return ProcessDepth(out, image, mask, faceCount, rolls, rects, false);
}

int32_t KAZ_BackCamera_ProcessDepthNoCompress(KAZ_IMAGE* out, KAZ_IMAGE* image, KAZ_IMAGE* mask,
                                              int32_t orientation, int32_t faceCount,
                                              const int32_t* rolls, const KAZ_RECT* rects) {
  return ProcessDepth(out, image, mask, faceCount, rolls, rects, true);
}

}  // extern "C"
