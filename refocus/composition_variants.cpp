// composition_variants.cpp: the RGBA and single-thread compositions beside RefineResult and the
// four-plane interleave. The interleave stores 32 pixels per step (two 16-pixel four-register
// stores) when no plane row overlaps the output row, else one pixel at a time.
#include "refocus/composition_variants.h"

#include <pthread.h>
#include <string.h>

#include <initializer_list>

#include "base/simd.h"
#include "cpufilters/box3x3.h"
#include "platform/system.h"

namespace {

bool Gray8(const Mat& m) {
  return m.data != nullptr && m.nChannels == 1 && m.depthBytes == 1 && m.cols >= 1 &&
         m.rows >= 1 && m.step >= m.cols;
}
bool GrayOfSize(const Mat& m, int32_t cols, int32_t rows) {
  return Gray8(m) && m.cols == cols && m.rows == rows;
}
bool GrayAtLeast(const Mat& m, int32_t cols, int32_t rows) {
  return Gray8(m) && m.cols >= cols && m.rows >= rows;
}

// A 4-byte-per-pixel output of even sides.
bool PixelOut(const KAZ_IMAGE* out) {
  return out != nullptr && out->data[0] != nullptr && out->width >= 2 && out->height >= 2 &&
         out->width % 2 == 0 && out->height % 2 == 0 &&
         int64_t{out->stride[0]} >= 4 * int64_t{out->width};
}

inline const uint8_t* RowOf(const Mat& m, int32_t y) {
  return m.data + static_cast<ptrdiff_t>(y) * m.step;
}

bool Overlaps(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + bn && pb < pa + an;
}

// Row y of out from four plane rows; a null fourth plane gives 255.
void MergeRow(const uint8_t* const* p, uint8_t* o, int32_t w) {
  const size_t outBytes = static_cast<size_t>(w) * 4;
  bool vector = true;
  for (int k = 0; k < 4; ++k)
    if (p[k] != nullptr && Overlaps(p[k], static_cast<size_t>(w), o, outBytes)) vector = false;
  int32_t x = 0;
  if (vector) {
    for (; x + 32 <= w; x += 32) {
      for (int32_t h = 0; h < 32; h += 16) {
        uint8x16x4_t v;
        v.val[0] = vld1q_u8(p[0] + x + h);
        v.val[1] = vld1q_u8(p[1] + x + h);
        v.val[2] = vld1q_u8(p[2] + x + h);
        v.val[3] = p[3] != nullptr ? vld1q_u8(p[3] + x + h) : vdupq_n_u8(255);
        vst4q_u8(o + 4 * (x + h), v);
      }
    }
  }
  for (; x < w; ++x) {
    o[4 * x] = p[0][x];
    o[4 * x + 1] = p[1][x];
    o[4 * x + 2] = p[2][x];
    o[4 * x + 3] = p[3] != nullptr ? p[3][x] : 255;
  }
}

void MergeInto(const Mat& p0, const Mat& p1, const Mat& p2, const Mat* p3, KAZ_IMAGE* out) {
  for (int32_t y = 0; y < out->height; ++y) {
    const uint8_t* rows[4] = {RowOf(p0, y), RowOf(p1, y), RowOf(p2, y),
                              p3 != nullptr ? RowOf(*p3, y) : nullptr};
    MergeRow(rows, out->data[0] + static_cast<ptrdiff_t>(y) * out->stride[0], out->width);
  }
}

int32_t UpscaleOver(const Mat& src, const Mat& alpha, const Mat& sharp, Mat& dst) {
  return kazBokeh_UpScale2RefileY(src.data, alpha.data, sharp.data, dst.data, src.cols, src.rows,
                                  src.step, alpha.step, sharp.step, dst.step);
}

int32_t BoxFiltered(const Mat& src, Mat& dst) {
  dst.create(src.rows, src.cols, src.type());
  if (dst.data == nullptr) return kRefocusNoMemory;
  return BoxFilter3x3Rows(src.data, src.cols, src.rows, src.step, dst.data, dst.step, 0, src.rows);
}

// ---- The four jobs of RefineResultRGBA ----

struct RgbaRun {
  const DepthOfFieldOptions* options;
  Mat* mask;
  Mat* blur[3];
  Mat* sharp[3];
  KAZ_RECT* bodyRects;
  int32_t count;
  Mat t, b[3], c[3];
  int32_t status[4];
};

// Thread 1: the blend mask T.
void PrepareMask(RgbaRun& run) {
  Mat& mask = *run.mask;
  ThresholdMaskRows(mask, *run.options, 0, mask.rows);
  for (int32_t i = 0; i < run.count; ++i) {
    KAZ_RECT r = run.bodyRects[i];
    Mat crop;
    const int32_t c = CropToRect(crop, mask, &r);
    if (c == kRefocusNoMemory) {
      run.status[0] = c;
      return;
    }
    if (c != kRefocusOk) continue;
    // A rectangle too small for the blur keeps the mask as it is.
    if (MatBoxBlurToRect(crop, mask, &r, run.options->maskSmoothRadius, 0, crop.rows) ==
        kRefocusNoMemory) {
      run.status[0] = kRefocusNoMemory;
      return;
    }
  }
  run.status[0] = MatBoxBlur(mask, run.t, run.options->maskBoxRadius, 0, mask.rows);
}

// Thread 2: the blurred planes once more with radius 1.
void SmoothBlurs(RgbaRun& run) {
  for (int k = 0; k < 3 && run.status[1] == kRefocusOk; ++k)
    run.status[1] = MatBoxBlur(*run.blur[k], run.b[k], 1, 0, run.blur[k]->rows);
}

void UpscaleFirst(RgbaRun& run) { run.status[2] = UpscaleOver(run.b[0], run.t, *run.sharp[0], run.c[0]); }

void UpscaleOthers(RgbaRun& run) {
  run.status[3] = UpscaleOver(run.b[1], run.t, *run.sharp[1], run.c[1]);
  if (run.status[3] == kRefocusOk)
    run.status[3] = UpscaleOver(run.b[2], run.t, *run.sharp[2], run.c[2]);
}

struct Job {
  void (*body)(RgbaRun&);
  RgbaRun* run;
};

void* RunJob(void* arg) {
  Job* job = static_cast<Job*>(arg);
  job->body(*job->run);
  return nullptr;
}

// Both jobs on threads, the first joined before the second; a job whose thread cannot start runs
// on the calling thread once the other has been started.
void RunPair(void (*first)(RgbaRun&), void (*second)(RgbaRun&), RgbaRun& run) {
  Job jobs[2] = {{first, &run}, {second, &run}};
  pthread_t threads[2];
  bool started[2];
  for (int i = 0; i < 2; ++i)
    started[i] = kazPlatformThreadStartShouldFail() == 0 &&
                 pthread_create(&threads[i], nullptr, RunJob, &jobs[i]) == 0;
  for (int i = 0; i < 2; ++i) {
    if (started[i])
      pthread_join(threads[i], nullptr);
    else
      jobs[i].body(run);
  }
}

}  // namespace

void MergePlanesRGBA(const Mat& p0, const Mat& p1, const Mat& p2, const Mat& p3, KAZ_IMAGE* out) {
  if (out == nullptr || out->data[0] == nullptr || out->width < 1 || out->height < 1 ||
      int64_t{out->stride[0]} < 4 * int64_t{out->width})
    return;
  const int32_t w = out->width, h = out->height;
  if (!GrayAtLeast(p0, w, h) || !GrayAtLeast(p1, w, h) || !GrayAtLeast(p2, w, h) ||
      !GrayAtLeast(p3, w, h))
    return;
  MergeInto(p0, p1, p2, &p3, out);
}

int32_t ComposeResultRGBA(const void* unused, Mat& alpha, Mat& blur0, Mat& blur1, Mat& blur2,
                          KAZ_IMAGE* out, Mat& sharp0, Mat& sharp1, Mat& sharp2) {
  (void)unused;
  if (!PixelOut(out)) return kRefocusInvalid;
  const int32_t w = out->width, h = out->height;
  Mat* blur[3] = {&blur0, &blur1, &blur2};
  Mat* sharp[3] = {&sharp0, &sharp1, &sharp2};
  if (!GrayOfSize(alpha, w / 2, h / 2)) return kRefocusInvalid;
  for (int k = 0; k < 3; ++k)
    if (!GrayOfSize(*blur[k], w / 2, h / 2) || !GrayAtLeast(*sharp[k], w, h))
      return kRefocusInvalid;
  Mat c[3], half[3];
  for (int k = 0; k < 3; ++k) {
    c[k].create(h, w, 0);
    if (c[k].data == nullptr) return kRefocusNoMemory;
    if (BoxFiltered(*blur[k], half[k]) != kRefocusOk) return kRefocusNoMemory;
  }
  for (int k = 0; k < 3; ++k) {
    const int32_t st = UpscaleOver(half[k], alpha, *sharp[k], c[k]);
    if (st != kRefocusOk) return st;
  }
  MergeInto(c[0], c[1], c[2], nullptr, out);
  return kRefocusOk;
}

int32_t ComposeResultNV21(const void* unused, Mat& alpha, Mat& blurY, Mat& blurU, Mat& blurV,
                          KAZ_IMAGE* out, KAZ_IMAGE* in) {
  (void)unused;
  if (out == nullptr || in == nullptr) return kRefocusInvalid;
  const int32_t f = out->format;
  if ((f != KAZ_FMT_NV12 && f != KAZ_FMT_NV21) || in->format != f) return kRefocusInvalid;
  const int32_t w = out->width, h = out->height;
  if (in->width != w || in->height != h || w < 4 || h < 4 || w % 4 != 0 || h % 4 != 0)
    return kRefocusInvalid;
  for (const KAZ_IMAGE* img : {out, in})
    for (int p = 0; p < 2; ++p)
      if (img->data[p] == nullptr || img->stride[p] < w) return kRefocusInvalid;
  if (!GrayOfSize(alpha, w / 2, h / 2) || !GrayOfSize(blurY, w / 2, h / 2) ||
      !GrayOfSize(blurU, w / 4, h / 4) || !GrayOfSize(blurV, w / 4, h / 4) ||
      blurU.step != blurV.step)
    return kRefocusInvalid;
  Mat y;
  ImageToMat(*out, y);
  Mat sharpY;
  ImageToMat(*in, sharpY);
  Mat halfY;
  if (BoxFiltered(blurY, halfY) != kRefocusOk) return kRefocusNoMemory;
  const int32_t st = UpscaleOver(halfY, alpha, sharpY, y);
  if (st != kRefocusOk) return st;
  // The chroma planes share one row step (their width for packed planes).
  return kazBokeh_UpScale2RefineUV(blurU.data, blurV.data, alpha.data, in->data[1], out->data[1],
                                   w / 4, h / 4, blurU.step, alpha.step, in->stride[1],
                                   out->stride[1]);
}

int32_t RefineResultRGBA(const DepthOfFieldOptions* options, Mat& mask, Mat& blur0, Mat& blur1,
                         Mat& blur2, KAZ_IMAGE* out, Mat& sharp0, Mat& sharp1, Mat& sharp2,
                         Mat& plane3, const void* unused0, int32_t count, const void* unused1,
                         KAZ_RECT* bodyRects) {
  (void)unused0;
  (void)unused1;
  if (options == nullptr || !PixelOut(out) || count < 0 || (count > 0 && bodyRects == nullptr))
    return kRefocusInvalid;
  const int32_t w = out->width, h = out->height;
  RgbaRun run{options, &mask, {&blur0, &blur1, &blur2}, {&sharp0, &sharp1, &sharp2},
              bodyRects, count, Mat(), {}, {}, {0, 0, 0, 0}};
  if (!GrayOfSize(mask, w / 2, h / 2) || !GrayAtLeast(plane3, w, h)) return kRefocusInvalid;
  for (int k = 0; k < 3; ++k)
    if (!GrayOfSize(*run.blur[k], w / 2, h / 2) || !GrayAtLeast(*run.sharp[k], w, h))
      return kRefocusInvalid;
  run.t.create(mask.rows, mask.cols, mask.type());
  if (run.t.data == nullptr) return kRefocusNoMemory;
  for (int k = 0; k < 3; ++k) {
    run.c[k].create(h, w, 0);
    run.b[k].create(run.blur[k]->rows, run.blur[k]->cols, run.blur[k]->type());
    if (run.c[k].data == nullptr || run.b[k].data == nullptr) return kRefocusNoMemory;
  }
  RunPair(PrepareMask, SmoothBlurs, run);
  if (run.status[0] != kRefocusOk) return run.status[0];
  if (run.status[1] != kRefocusOk) return run.status[1];
  RunPair(UpscaleFirst, UpscaleOthers, run);
  if (run.status[2] != kRefocusOk) return run.status[2];
  if (run.status[3] != kRefocusOk) return run.status[3];
  MergeInto(run.c[0], run.c[1], run.c[2], &plane3, out);
  return kRefocusOk;
}
