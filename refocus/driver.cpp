// driver.cpp: the "BokehBack" driver: checks, tuning values, the call's pool, preparation of the
// images (RGBA through NV21), the pipeline by the photo's shorter side, and the way back.
#include "refocus/driver.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <system_error>

#include "base/kaz_image.h"
#include "base/kaz_soc.h"
#include "base/kaz_thread_pool.h"
#include "refocus/pipeline.h"
#include "refocus/prepare.h"
#include "src/imgproc/kaz_convert.h"

std::atomic<bool> gRefineDepth{false};

namespace {

using Pool = kazBaseVer_1_1_91_kazThreadPool;

// Photos whose shorter side exceeds this go to the large pipeline.
constexpr int32_t kSmallPhotoMaxSide = 1023;

bool Is420(int32_t f) { return f == KAZ_FMT_NV12 || f == KAZ_FMT_NV21 || f == KAZ_FMT_YV12; }

// Owns a KAZ_IMAGE from kazImageCreate (or nothing).
struct ScopedImage {
  KAZ_IMAGE img{};
  ScopedImage() = default;
  ScopedImage(int32_t w, int32_t h, int32_t format) : img(kazImageCreate(w, h, format)) {}
  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;
  ~ScopedImage() { Free(); }
  bool ok() const { return img.data[0] != nullptr; }
  void Free() {
    if (img.data[0] != nullptr) kazImageFree(&img);
  }
};

// The prepared records of one call, released against their sources on every path.
struct Prepared {
  KAZ_IMAGE in{}, out{}, depth{};
  const KAZ_IMAGE* srcIn;
  const KAZ_IMAGE* srcOut;
  const KAZ_IMAGE* srcDepth;
  Prepared(const KAZ_IMAGE* i, const KAZ_IMAGE* o, const KAZ_IMAGE* d)
      : srcIn(i), srcOut(o), srcDepth(d) {}
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  ~Prepared() { ReleasePreprocessedImages(&in, &out, &depth, srcIn, srcOut, srcDepth); }
  // As PreprocessImages, except that the output's prepared form is not filled with the caller's
  // bytes: the pipelines write all of it before its top-left is cropped back.
  int32_t Make(Pool* pool) {
    int32_t st = PreprocessImageAndDepthSizeOne(pool, in, srcIn);
    if (st == kRefocusOk) st = PrepareOutputImage(out, srcOut);
    if (st == kRefocusOk) st = PreprocessImageAndDepthSizeOne(pool, depth, srcDepth);
    return st;
  }
};

// The "BokehBack" pool of one call, lent to rf while it lives. When a worker cannot start (or
// memory is short) there is no pool and every stage runs on the calling thread instead.
class CallPool {
 public:
  explicit CallPool(RefocusFilter& rf) : rf_(rf) {
    try {
      pool_.reset(new Pool(rf.threadCount, KAZ_WAIT_SPIN, "BokehBack", 0));
    } catch (const std::system_error&) {
      pool_.reset();
    } catch (const std::bad_alloc&) {
      pool_.reset();
    }
    rf_.pool = pool_.get();
  }
  ~CallPool() { rf_.pool = nullptr; }  // the destructor of pool_ then joins the workers
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

 private:
  RefocusFilter& rf_;
  std::unique_ptr<Pool> pool_;
};

int32_t RunPipeline(RefocusFilter& rf, DepthOfFieldOptions* options, int32_t minSide,
                    Prepared& p, int32_t orientation, int32_t faceCount, const int32_t* rolls,
                    const KAZ_RECT* rects, const uint8_t* extra) {
  if (minSide > kSmallPhotoMaxSide)
    return rf.applyRefocusFilter(*options, &p.out, &p.in, &p.depth, orientation, faceCount, rolls,
                                 rects, extra);
  return applyRefocusFilterSmall(&rf, options, &p.out, &p.in, &p.depth, faceCount, rolls, rects,
                                 extra);
}

int32_t Blur420(RefocusFilter& rf, DepthOfFieldOptions* options, KAZ_IMAGE* out, KAZ_IMAGE* in,
                KAZ_IMAGE* depth, int32_t orientation, int32_t faceCount, const int32_t* rolls,
                const KAZ_RECT* rects, const uint8_t* extra) {
  if ((in->width & 1) != 0 || (in->height & 1) != 0) return kRefocusUnsupported;
  const int32_t minSide = std::min(in->width, in->height);
  const int64_t start = RefocusStepStart();
  CallPool pool(rf);
  Prepared p(in, out, depth);
  int32_t st = p.Make(rf.pool);
  RefocusStepEnd(kRefocusStepPrepare, start);
  if (st == kRefocusOk)
    st = RunPipeline(rf, options, minSide, p, orientation, faceCount, rolls, rects, extra);
  // A prepared output of its own holds the result: its top-left is the photo.
  const int64_t finish = RefocusStepStart();
  if (st == kRefocusOk && p.out.data[0] != out->data[0])
    st = CropImageToSize(&p.out, out, rf.pool);
  RefocusStepEnd(kRefocusStepFinish, finish);
  return st;
}

int32_t BlurRgba(RefocusFilter& rf, DepthOfFieldOptions* options, KAZ_IMAGE* out, KAZ_IMAGE* in,
                 KAZ_IMAGE* depth, int32_t orientation, int32_t faceCount, const int32_t* rolls,
                 const KAZ_RECT* rects, const uint8_t* extra) {
  const int32_t w = in->width, h = in->height;
  if (in->stride[0] < int64_t{w} * 4 || out->stride[0] < int64_t{w} * 4) return kRefocusInvalid;
  const int32_t minSide = std::min(w, h);
  CallPool pool(rf);
  const uint8_t alpha = in->data[0][3];
  const int32_t W = w + (w & 1), H = h + (h & 1);
  const bool even = W == w && H == h;

  // Declared after the pool, so every image below is freed before the pool is destroyed.
  ScopedImage nvIn, nvOut;
  int32_t st;
  {
    ScopedImage padded;
    const KAZ_IMAGE* rgbaIn = in;
    if (!even) {
      padded.img = kazImageCreate(W, H, KAZ_FMT_RGBA);
      if (!padded.ok()) return kRefocusNoMemory;
      PadImageToEvenRGBA(in, &padded.img);
      rgbaIn = &padded.img;
    }
    nvIn.img = kazImageCreate(W, H, KAZ_FMT_NV21);
    nvOut.img = kazImageCreate(W, H, KAZ_FMT_NV21);
    if (!nvIn.ok() || !nvOut.ok()) return kRefocusNoMemory;
    st = kazRGBAToNV21(rgbaIn, &nvIn.img);
  }
  if (st != kRefocusOk) return st;
  {
    Prepared p(&nvIn.img, &nvOut.img, depth);
    st = p.Make(rf.pool);
    if (st == kRefocusOk)
      st = RunPipeline(rf, options, minSide, p, orientation, faceCount, rolls, rects, extra);
    // The padding of the prepared output lies right of and below the photo: crop it off
    // (resampling the whole prepared plane would stretch the photo into the padding).
    if (st == kRefocusOk && p.out.data[0] != nvOut.img.data[0])
      st = CropImageToSize(&p.out, &nvOut.img, rf.pool);
  }
  if (st != kRefocusOk) return st;
  if (even) return kazNV21ToRGBA(&nvOut.img, out, alpha);
  ScopedImage tmp(W, H, KAZ_FMT_RGBA);
  if (!tmp.ok()) return kRefocusNoMemory;
  st = kazNV21ToRGBA(&nvOut.img, &tmp.img, alpha);
  if (st == kRefocusOk)
    CopyPlaneRows(out->data[0], tmp.img.data[0], out->stride[0], tmp.img.stride[0], 4 * w, h);
  return st;
}

// Records the driver can work on: 0, 3 or 4 as RunBokehBack documents.
int32_t CheckRecords(const KAZ_IMAGE* out, const KAZ_IMAGE* in, const KAZ_IMAGE* depth) {
  if (out == nullptr || in == nullptr || depth == nullptr) return kRefocusInvalid;
  if (in->format != KAZ_FMT_RGBA && !Is420(in->format)) return kRefocusUnsupported;
  if (in->data[0] == nullptr || out->data[0] == nullptr || depth->data[0] == nullptr)
    return kRefocusInvalid;
  if (out->format != in->format || out->width != in->width || out->height != in->height)
    return kRefocusInvalid;
  if (in->width < 1 || in->height < 1) return kRefocusInvalid;
  // Every working plane, the int32 integrals and the RGBA temporaries included, stays below
  // four bytes per pixel of the padded photo: a photo whose such size does not fit 32 bits is
  // refused rather than having a size wrap.
  const int64_t w16 = (int64_t{in->width} + 15) / 16 * 16, h16 = (int64_t{in->height} + 15) / 16 * 16;
  if (w16 * h16 * 4 > INT32_MAX) return kRefocusUnsupported;
  return kRefocusOk;
}

}  // namespace

int32_t MaxFaceArea(int32_t faceCount, const KAZ_RECT* rects) {
  if (faceCount < 1 || rects == nullptr) return 0;
  int64_t best = 0;
  for (int32_t i = 0; i < faceCount; ++i) {
    const int64_t a = (int64_t{rects[i].right} - rects[i].left) *
                      (int64_t{rects[i].bottom} - rects[i].top);
    best = std::max(best, a);
  }
  return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
}

int32_t BokehThreadCount(int32_t recommended, int32_t cpus) {
  const int32_t n = (recommended >= 1 && recommended <= cpus) ? std::min(recommended, 3)
                                                              : std::min(cpus, 3);
  return std::max(n, 1);
}

void ApplyDepthTuning(DepthOfFieldOptions* options, int32_t depthWidth, int32_t depthHeight) {
  const float ratio = options->faceAreaRatio;
  if (depthWidth == 256 && depthHeight == 256) {
    if (ratio < 0.015f) {
      options->maskBoxRadius = 2;
      options->maskSmoothRadius = 5;
    } else if (ratio < 0.075f) {
      options->maskBoxRadius = 4;
      options->maskSmoothRadius = 7;
    } else {
      options->maskBoxRadius = 6;
      options->maskSmoothRadius = 10;
    }
  } else if (depthWidth == 512 && depthHeight == 512) {
    options->maskSmoothRadius = ratio < 0.075f ? 5 : 7;
  } else {
    options->maskSmoothRadius = 15;  // width 256 with another height, and every other size
  }
}

int32_t RunBokehBack(DepthOfFieldOptions* options, KAZ_IMAGE* out, KAZ_IMAGE* in,
                     KAZ_IMAGE* depth, int32_t orientation, int32_t faceCount,
                     const int32_t* rolls, const KAZ_RECT* rects, const uint8_t* extra,
                     bool refineDepth) {
  gRefineDepth.store(refineDepth);
  if (options == nullptr) return kRefocusInvalid;
  if (faceCount > 0 && (rolls == nullptr || rects == nullptr)) return kRefocusInvalid;
  const int32_t checked = CheckRecords(out, in, depth);
  if (checked != kRefocusOk) return checked;

  RefocusFilter rf;
  const int64_t area = int64_t{in->width} * in->height;
  options->faceAreaRatio =
      static_cast<float>(MaxFaceArea(faceCount, rects)) / static_cast<float>(area);
  rf.threadCount = BokehThreadCount(kazGetRecommendedThreadNum(), kazGetCpuNum());
  ApplyDepthTuning(options, depth->width, depth->height);

  // Nothing below is meant to throw; should the standard library run out of memory anyway, the
  // call answers 5 instead of letting the exception cross the C interface.
  try {
    if (in->format == KAZ_FMT_RGBA)
      return BlurRgba(rf, options, out, in, depth, orientation, faceCount, rolls, rects, extra);
    return Blur420(rf, options, out, in, depth, orientation, faceCount, rolls, rects, extra);
  } catch (const std::exception&) {
    return kRefocusNoMemory;
  }
}
