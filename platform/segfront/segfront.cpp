// segfront.cpp: the front segmentation stand-in.
#include "platform/segfront/kaz_segfront.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>

namespace {

struct RpHandle {
  std::map<std::string, std::string> params;
};

// Handles on several threads call the library at once: the record and the test settings are read
// and written under this lock only.
std::mutex g_mutex;
SegFrontRecord g_record;
bool g_failInit = false;
std::map<std::string, int> g_paramStatus;
int g_captureStatus = 0;

// Background weight 0..1 of one soft ellipse at normalised (u, v): 0 inside, 1 beyond the edge
// band, a smoothstep between.
double Outside(double u, double v, double cu, double cv, double ru, double rv) {
  const double du = (u - cu) / ru, dv = (v - cv) / rv;
  const double d = sqrt(du * du + dv * dv);
  const double t = std::clamp((d - 0.85) / 0.3, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace

SegFrontRecord kazSegFrontRecord() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_record;
}

void kazSegFrontReset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int live = g_record.liveHandles;
  g_record = SegFrontRecord();
  g_record.liveHandles = live;
  g_failInit = false;
  g_paramStatus.clear();
  g_captureStatus = 0;
}

void kazSegFrontFailInit(bool fail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failInit = fail;
}

void kazSegFrontSetParamStatus(const char* key, int status) {
  if (key == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (status == 0)
    g_paramStatus.erase(key);
  else
    g_paramStatus[key] = status;
}

void kazSegFrontSetCaptureStatus(int status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_captureStatus = status;
}

extern "C" {

void* librpInit(const char* modelPath, int threads, int mode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.initCalls;
  // Out of memory here, as anywhere in the start, means no handle.
  try {
    g_record.initModelPath = modelPath ? modelPath : "(null)";
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  g_record.initThreads = threads;
  g_record.initMode = mode;
  if (g_failInit) return nullptr;
  RpHandle* h = new (std::nothrow) RpHandle;
  if (h != nullptr) ++g_record.liveHandles;
  return h;
}

int librpSetParam(void* handle, const char* key, const char* value) {
  if (handle == nullptr || key == nullptr || value == nullptr) return 3;
  std::lock_guard<std::mutex> lock(g_mutex);
  // A parameter that finds no memory is refused with 5, and the handle keeps its old value.
  try {
    g_record.params.emplace_back(key, value);
    auto it = g_paramStatus.find(key);
    if (it != g_paramStatus.end()) return it->second;
    static_cast<RpHandle*>(handle)->params[key] = value;
  } catch (const std::bad_alloc&) {
    return 5;
  }
  return 0;
}

int librpCaptureModel(void* handle, KAZ_IMAGE* in, KAZ_IMAGE* depth) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_record.captureCalls;
    g_record.captureIn = in;
    g_record.captureDepth = depth;
    if (g_captureStatus != 0) return g_captureStatus;
  }
  if (handle == nullptr || in == nullptr || depth == nullptr) return 3;
  if (depth->format != KAZ_FMT_GRAY) return 4;
  const int32_t w = depth->width, h = depth->height;
  if (w < 1 || h < 1 || depth->data[0] == nullptr || depth->stride[0] < w) return 3;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = depth->data[0] + int64_t{y} * depth->stride[0];
    const double v = (y + 0.5) / h;
    for (int32_t x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w;
      // A selfie's subject: the head, and the shoulders rising from the bottom edge.
      const double bg = std::min(Outside(u, v, 0.5, 0.42, 0.24, 0.3),
                                 Outside(u, v, 0.5, 1.05, 0.48, 0.36));
      row[x] = static_cast<uint8_t>(lround(bg * 255.0));
    }
  }
  return 0;
}

int librpRelease(void* handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.releaseCalls;
  if (handle == nullptr) return 3;
  delete static_cast<RpHandle*>(handle);
  --g_record.liveHandles;
  return 0;
}

const char* librpVersion(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.versionCalls;
  return "librp stand-in 1.0 (fixed head-and-shoulders mask; not the maker's library)";
}

}  // extern "C"
