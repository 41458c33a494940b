// resize_handle.cpp: the resize handle over KAZ_IMAGE records, the engine's version text, the
// raw append dumps, and MatResizeByPlan (the Mat operation that resizes through a handle).
#include "cpufilters/resize_handle.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <new>

#include "cpufilters/cpufilters_internal.h"
#include "cpufilters/debug_file.h"
#include "cpufilters/mat.h"

namespace {

bool Supported(int32_t format) {
  return format == 8 || format == 9 || format == 17 || format == 18 || format == 20;
}

bool Interleaved(int32_t format) { return format == 17 || format == 18; }

// The plan's source shape agrees with src and its destination shape with dst.
bool ShapesAgree(const ResizePlan* p, int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH) {
  return p->srcW == srcW && p->srcH == srcH && p->dstW == dstW && p->dstH == dstH;
}

int32_t RunPlane(ResizePlan* plan, const KAZ_IMAGE* src, KAZ_IMAGE* dst, int plane) {
  if (!plan || !src->data[plane] || !dst->data[plane]) return 3;
  if (plan->srcW > src->stride[plane] || plan->dstW > dst->stride[plane]) return 3;
  return RunResizePlan(plan, dst->data[plane], src->data[plane], dst->stride[plane],
                       src->stride[plane]);
}

int32_t RunPairs(ResizePlan* plan, const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!plan || !src->data[1] || !dst->data[1]) return 3;
  const int32_t ss = src->stride[1], ds = dst->stride[1];
  if (2 * static_cast<int64_t>(plan->srcW) > ss || 2 * static_cast<int64_t>(plan->dstW) > ds)
    return 3;
  // The pair strides are the byte strides halved: an odd stride would misplace every row.
  if ((ss & 1) || (ds & 1)) return 3;
  return RunResizePlanInterleaved(plan, dst->data[1], src->data[1], ds / 2, ss / 2);
}

int32_t AppendRaw(std::atomic<bool>& opened, const void* buffer, int64_t size, int64_t count,
                  const char* path) {
  if (!path || size < 0 || count < 0) return -1;
  if (size > 0 && count > INT64_MAX / size) return -1;
  if (!buffer && size * count > 0) return -1;
  if (!opened.load()) {
    FILE* f = OpenDebugFile(path, false);
    if (f) fclose(f);
  }
  FILE* f = OpenDebugFile(path, true);
  if (!f) {
    opened.store(false);
    return -1;
  }
  opened.store(true);
  const size_t n = size > 0 && count > 0
                       ? fwrite(buffer, static_cast<size_t>(size), static_cast<size_t>(count), f)
                       : 0;
  const int32_t closed = fclose(f);
  if (size > 0 && n != static_cast<size_t>(count)) return -1;
  return closed;
}

std::atomic<bool> gRawDumpOpened{false};
std::atomic<bool> gRawDump64Opened{false};

}  // namespace

ResizeHandle* CreateResizeHandle(const KAZ_IMAGE* src, const KAZ_IMAGE* dst) {
  if (!src || !dst) return nullptr;
  ResizeHandle* h = new (std::nothrow) ResizeHandle{nullptr, nullptr, 0};
  if (!h) return nullptr;
  if (!Supported(src->format) || dst->format != src->format) {
    delete h;
    return nullptr;
  }
  h->full = CreateResizePlan(dst->width, dst->height, src->width, src->height, 0);
  const bool needsChroma = src->format != 9;
  if (needsChroma) {
    h->chroma = CreateResizePlan(dst->width / 2, dst->height / 2, src->width / 2,
                                 src->height / 2, Interleaved(src->format) ? 1 : 0);
  }
  h->format = src->format;
  if (!h->full || (needsChroma && !h->chroma)) {
    FreeResizeHandle(h);
    return nullptr;
  }
  return h;
}

int32_t RunResizeHandle(ResizeHandle* handle, const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!handle || !src || !dst || !handle->full) return 3;
  if (src->format != handle->format || dst->format != handle->format) return 3;
  // The plans were sized for one pair of shapes; other sides would be read or written past.
  if (!ShapesAgree(handle->full, src->width, src->height, dst->width, dst->height)) return 3;
  int32_t st = RunPlane(handle->full, src, dst, 0);
  if (st != 0) return st;
  if (Interleaved(handle->format)) return RunPairs(handle->chroma, src, dst);
  if (handle->format == 8 || handle->format == 20) {
    st = RunPlane(handle->chroma, src, dst, 1);
    if (st != 0) return st;
    return RunPlane(handle->chroma, src, dst, 2);
  }
  return 0;
}

int32_t FreeResizeHandle(ResizeHandle* handle) {
  if (!handle) return 3;
  if (handle->full) FreeResizePlan(handle->full);
  if (handle->chroma) FreeResizePlan(handle->chroma);
  delete handle;
  return 0;
}

const char* ResizeVersionText() {
  // Built once: every call returns the same bytes from the same static buffer.
  static const char* const text = [] {
    static char buf[64];
    snprintf(buf, sizeof buf, "Version 1-1-1-1. Compiled at %s %s", __DATE__, __TIME__);
    return buf;
  }();
  return text;
}

int32_t AppendRawDump(const void* buffer, int32_t size, int32_t count, const char* path) {
  return AppendRaw(gRawDumpOpened, buffer, size, count, path);
}

int32_t AppendRawDump64(const void* buffer, int64_t size, int64_t count, const char* path) {
  return AppendRaw(gRawDump64Opened, buffer, size, count, path);
}

void MatResizeByPlan(const Mat& src, const Mat& dst) {
  if (src.rows == dst.rows && src.cols == dst.cols) {
    CopySameSizePlane(src, dst);
    return;
  }
  const KAZ_IMAGE s = MatToImage(src);
  KAZ_IMAGE d = MatToImage(dst);
  ResizeHandle* h = CreateResizeHandle(&s, &d);
  if (!h) return;
  (void)RunResizeHandle(h, &s, &d);
  (void)FreeResizeHandle(h);
}
