// portrait_light_capture.cpp: the portrait-light entry and the dump routine.
#include "velmar/portrait_light_capture.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <exception>

#include "platform/android_log.h"
#include "velmar/integrated_handle.h"

namespace {

const char* const kTag = "PORTRAITLIGHT_CAPTURE";

// Handles on several threads may log at once: the level is read and written atomically.
std::atomic<int32_t> g_level{1};

void entryLog(int32_t minLevel, int prio, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void entryLog(int32_t minLevel, int prio, const char* fmt, ...) {
  if (g_level.load() < minLevel) return;
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  __k_android_log_vprint(prio, kTag, fmt, ap);
  vprintf(fmt, again);
  va_end(again);
  va_end(ap);
}

#define ENTRY_LOGE(...) entryLog(1, KAZ_LOG_PRIO_ERROR, __VA_ARGS__)
#define ENTRY_LOGD(...) entryLog(4, KAZ_LOG_PRIO_DEBUG, __VA_ARGS__)

bool outlinesUsable(const FaceOutline* outlines) {
  return outlines != nullptr && outlines[0].points != nullptr &&
         outlines[0].attributes != nullptr && outlines[0].pose != nullptr;
}

// Writes n bytes, retrying interrupted and partial writes; false when one falls short.
bool writeAll(int fd, const uint8_t* p, int64_t n) {
  while (n > 0) {
    const size_t chunk = static_cast<size_t>(n < (int64_t{1} << 30) ? n : (int64_t{1} << 30));
    const ssize_t w = write(fd, p, chunk);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= w;
  }
  return true;
}

// One plane of a dump: its rows of rowBytes bytes, and the bytes the file takes of it.
struct Plane {
  int64_t rows, rowBytes, bytes;
};

// Writes p.bytes bytes of a plane at a stride. A host's plane may end right after its last row's
// width, so nothing past it is read: the file's bytes beyond it are zeros.
bool writePlane(int fd, const uint8_t* data, int32_t stride, const Plane& p) {
  const int64_t rowBytes = p.rowBytes < stride ? p.rowBytes : stride;
  const int64_t readable = p.rows > 0 ? (p.rows - 1) * stride + rowBytes : 0;
  const int64_t fromPlane = p.bytes < readable ? p.bytes : readable;
  if (fromPlane > 0 && !writeAll(fd, data, fromPlane)) return false;
  static const uint8_t kZeros[4096] = {};
  for (int64_t left = p.bytes - fromPlane; left > 0;) {
    const int64_t n = left < static_cast<int64_t>(sizeof kZeros) ? left : sizeof kZeros;
    if (!writeAll(fd, kZeros, n)) return false;
    left -= n;
  }
  return true;
}

}  // namespace

void portraitLight_capture_SetLogLevel(int32_t level) { g_level.store(level); }
int32_t portraitLight_capture_GetLogLevel() { return g_level.load(); }

IntegratedHandle* portraitLight_capture_Init(int32_t lightType, int32_t lightParam) {
  // The framework's containers raise std::bad_alloc when memory is short, and so do the steps
  // that cannot go on without a block: a handle that cannot be built is no handle, and nothing
  // of it is kept. No exception leaves the entry.
  IntegratedHandle* h = nullptr;
  try {
    h = new IntegratedHandle();
    ENTRY_LOGD("enter boken portraitLight_capture_Init type:%d", lightType);
    // YUV input and output, one capture per frame, output into the YUV target. Every key reads
    // a 32-bit value.
    const int32_t one = 1;
    h->setParameter(velmar::VELMAR_PARAM_KEY_INPUT_TYPE, &one);
    h->setParameter(velmar::VELMAR_PARAM_KEY_OUTPUT_TYPE, &one);
    h->setParameter(velmar::VELMAR_PARAM_KEY_FRAME_TYPE, &one);
    h->setParameter(velmar::VELMAR_PARAM_KEY_OUTPUT_ION, &one);
    if (h->init(lightType, lightParam) == 0) return h;
  } catch (const std::exception&) {
  }
  ENTRY_LOGE("IntegratedHandle init failed");
  portraitLight_capture_Release(h);
  return nullptr;
}

int32_t portraitLight_capture_Process(IntegratedHandle* handle, KAZ_IMAGE* in, FaceList* faces,
                                      KAZ_IMAGE* bodyMask, FaceOutline outlines[KAZFO_MAX_FACES],
                                      KAZ_IMAGE* out, int32_t orientation) {
  if (handle == nullptr || in == nullptr || out == nullptr || in->format != out->format) {
    // Without a handle the caller still gets an unprocessed copy of the input.
    if (in != nullptr && out != nullptr && in != out && in->format == out->format) {
      velmar::copyImage(out, in);
    }
    ENTRY_LOGE("invalid parameter!");
    return 3;
  }
  if (!outlinesUsable(outlines)) {
    ENTRY_LOGE("invalid parameter!");
    return 3;
  }
  // A frame that runs out of memory delivers nothing: out is written only once it rendered.
  int32_t r;
  try {
    r = handle->process(in, faces, bodyMask, outlines, out, orientation);
  } catch (const std::exception&) {
    r = 5;
  }
  if (r != 0) ENTRY_LOGE("portraitlight process failed");
  return r;
}

void portraitLight_capture_Release(IntegratedHandle* handle) {
  if (handle == nullptr) return;
  // A handle whose initialisation was undone, or whose init or frame ran out of memory part
  // way, is still released and freed: release allocates nothing.
  handle->release();
  delete handle;
}

int32_t AppendImageToFile(const KAZ_IMAGE* image, const char* path) {
  if (image == nullptr || path == nullptr) return 18;
  // Appended to, created when missing, never through a symbolic link.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) return 18;
  const int64_t w = image->width > 0 ? image->width : 0;
  const int64_t h = image->height > 0 ? image->height : 0;
  const int64_t cw = (w + 1) / 2, ch = (h + 1) / 2;  // a 4:2:0 chroma plane
  Plane planes[3] = {};
  switch (image->format) {
    case 9: case 19: planes[0] = {h, w, h * image->stride[0]}; break;
    case 1: case 2: planes[0] = {h, 3 * w, h * image->stride[0]}; break;
    case 22: case 24: planes[0] = {h, 2 * w, h * image->stride[0]}; break;
    case 4: case 6: case 7: case 21: case 23: planes[0] = {h, 4 * w, h * image->stride[0]}; break;
    case 17: case 18:
      planes[0] = {h, w, h * image->stride[0]};
      planes[1] = {ch, 2 * cw, h * image->stride[1] / 2};
      break;
    case 8: case 20:
      planes[0] = {h, w, h * image->stride[0]};
      planes[1] = {ch, cw, h * image->stride[1] / 2};
      planes[2] = {ch, cw, h * image->stride[2] / 2};
      break;
    default:
      close(fd);
      return 4;
  }
  int32_t r = 0;
  for (int32_t i = 0; i < 3 && r == 0; ++i) {
    if (planes[i].bytes <= 0) continue;
    if (image->data[i] == nullptr ||
        !writePlane(fd, image->data[i], image->stride[i], planes[i])) {
      r = 18;
    }
  }
  if (close(fd) != 0) r = 18;
  return r;
}
