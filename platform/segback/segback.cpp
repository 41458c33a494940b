// segback.cpp: the back segmentation stand-in.
#include "platform/segback/kaz_segback.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr int32_t kDefaultSide = 512;

struct P2Handle {
  P2InitParams params;
};

// Handles on several threads call the library at once: the record and the test settings are read
// and written under this lock only.
std::mutex g_mutex;
SegBackRecord g_record;
bool g_failInit = false;
int32_t g_processStatus = 0;
int32_t g_width = kDefaultSide, g_height = kDefaultSide;

// Background level of normalised point (u, v): an upright ellipse a little below the centre, where
// a portrait's subject stands, with an edge that eases from 0 to 255 over a fifth of its radius.
uint8_t BackgroundLevel(double u, double v) {
  const double du = (u - 0.5) / 0.34, dv = (v - 0.56) / 0.46;
  const double d = sqrt(du * du + dv * dv);
  const double t = std::clamp((d - 0.9) / 0.2, 0.0, 1.0);
  return static_cast<uint8_t>(lround(t * t * (3.0 - 2.0 * t) * 255.0));
}

}  // namespace

SegBackRecord kazSegBackRecord() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_record;
}

void kazSegBackReset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int live = g_record.liveHandles;
  g_record = SegBackRecord();
  g_record.liveHandles = live;
  g_failInit = false;
  g_processStatus = 0;
  g_width = g_height = kDefaultSide;
}

void kazSegBackFailInit(bool fail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failInit = fail;
}

void kazSegBackSetProcessStatus(int32_t status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_processStatus = status;
}

void kazSegBackSetOutputSize(int32_t width, int32_t height) {
  const bool valid = width >= 1 && height >= 1;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_width = valid ? width : kDefaultSide;
  g_height = valid ? height : kDefaultSide;
}

extern "C" {

void* p2_init(const P2InitParams* params) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.initCalls;
  if (params == nullptr) return nullptr;
  g_record.lastInit = *params;
  if (g_failInit) return nullptr;
  P2Handle* h = static_cast<P2Handle*>(malloc(sizeof(P2Handle)));
  if (h == nullptr) return nullptr;
  h->params = *params;
  ++g_record.liveHandles;
  return h;
}

int32_t p2_get_output_size(void* handle, P2Size* size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.sizeCalls;
  if (handle == nullptr || size == nullptr) return 3;
  size->width = g_width;
  size->height = g_height;
  return 0;
}

int32_t p2_process(void* handle, KAZ_IMAGE* in, KAZ_IMAGE* depth, int32_t orientation) {
  int32_t expectW, expectH;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_record.processCalls;
    g_record.processIn = in;
    g_record.processDepth = depth;
    g_record.processOrientation = orientation;
    if (g_processStatus != 0) return g_processStatus;
    expectW = g_width;
    expectH = g_height;
  }
  if (handle == nullptr || in == nullptr || depth == nullptr) return 3;
  if (depth->format != KAZ_FMT_GRAY) return 4;
  const int32_t w = depth->width, h = depth->height;
  if (w != expectW || h != expectH || depth->data[0] == nullptr || depth->stride[0] < w) return 3;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = depth->data[0] + int64_t{y} * depth->stride[0];
    for (int32_t x = 0; x < w; ++x) row[x] = BackgroundLevel((x + 0.5) / w, (y + 0.5) / h);
  }
  return 0;
}

int32_t p2_uninit(void* handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.uninitCalls;
  if (handle == nullptr) return 3;
  free(handle);
  --g_record.liveHandles;
  return 0;
}

KAZ_VERSION p2_version(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.versionCalls;
  KAZ_VERSION v = {1, 0, 0, 0, "p2 stand-in 1.0 (centre-weighted mask; not the maker's library)",
                   "p2 stand-in: no build date"};
  return v;
}

}  // extern "C"
