// facedetect.cpp: the face-detector stand-in.
#include "platform/facedetect/kaz_facedetect.h"

#include <string.h>

#include <mutex>
#include <new>
#include <vector>

namespace {

struct FdHandle {
  int32_t detections = 0;
};

std::mutex g_mutex;
std::vector<KeloFDFace> g_faces;
int32_t g_status = 0;
FaceDetectRecord g_record;

}  // namespace

extern "C" {

int32_t keloFDProcess(void** handle, const KAZ_IMAGE* image, KeloFDFace* faces,
                      int32_t capacity, int32_t* count) {
  if (handle == nullptr || image == nullptr || image->data[0] == nullptr || faces == nullptr ||
      count == nullptr) {
    return 3;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.processCalls;
  if (*handle == nullptr) {
    *handle = new (std::nothrow) FdHandle();
    if (*handle == nullptr) return 3;
    ++g_record.liveHandles;
  }
  ++static_cast<FdHandle*>(*handle)->detections;
  *count = 0;
  if (g_status != 0) return g_status;
  for (const KeloFDFace& f : g_faces) {
    if (*count >= capacity) break;
    faces[(*count)++] = f;
  }
  return 0;
}

int32_t keloFDUninit(void* handle) {
  if (handle == nullptr) return 3;
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.uninitCalls;
  static_cast<FdHandle*>(handle)->detections = 0;
  return 0;
}

int32_t keloFDDestroy(void** handle) {
  if (handle == nullptr || *handle == nullptr) return 3;
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.destroyCalls;
  --g_record.liveHandles;
  delete static_cast<FdHandle*>(*handle);
  *handle = nullptr;
  return 0;
}

const char* keloFDVersion(void) { return "kelo_fd stand-in"; }

}  // extern "C"

void kazFaceDetectSetFaces(const KeloFDFace* faces, int32_t count, int32_t status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_faces.assign(faces, faces + (faces != nullptr && count > 0 ? count : 0));
  g_status = status;
}

FaceDetectRecord kazFaceDetectRecord() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_record;
}

void kazFaceDetectReset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int32_t live = g_record.liveHandles;
  g_record = FaceDetectRecord();
  g_record.liveHandles = live;
  g_faces.clear();
  g_status = 0;
}
