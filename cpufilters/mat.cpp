// mat.cpp: the Mat record's life cycle and the aligned block allocation behind its buffers.
#include "cpufilters/mat.h"

#include <stdlib.h>
#include <string.h>

#include "cpufilters/cpufilters_internal.h"

namespace {

// Bytes per channel value by depth code; code 7 has no entry.
const int32_t kDepthBytes[7] = {1, 1, 2, 2, 4, 4, 8};

// The raw pointer lives in the 8 bytes just below the aligned pointer.
void* RawOf(void* p) {
  void* raw;
  memcpy(&raw, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
  return raw;
}

// The common first steps of both create forms: sides, and for a type with a depth entry the
// release of an owned buffer and the type fields. False for depth code 7 (nothing more happens).
bool BeginCreate(Mat& m, int32_t r, int32_t c, int32_t type) {
  m.cols = c;
  m.rows = r;
  m.step = c;
  m.depthBytes = 1;
  if ((type & 7) == 7) return false;
  m.release();
  m.depthBytes = kDepthBytes[type & 7];
  m.nChannels = (type >> 3) + 1;
  m.typeCode = type;
  return true;
}

}  // namespace

size_t AlignedRequestSize(size_t size, size_t align) {
  if (align == 0 || (align & (align - 1)) != 0) return 0;
  const size_t extra = align + kAlignedSlackExtra;
  if (size > SIZE_MAX - extra - (align - 1)) return 0;
  return ((size + align - 1) & ~(align - 1)) + extra;
}

void* AlignedMalloc(size_t size, size_t align) {
  const size_t request = AlignedRequestSize(size, align);
  if (request == 0) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(malloc(request));
  if (!raw) return nullptr;
  // The largest multiple of align not above raw + align + 4103: at least 4104 bytes in front.
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw) + align + kAlignedFrontOffset;
  uint8_t* data = raw + ((base & ~static_cast<uintptr_t>(align - 1)) -
                         reinterpret_cast<uintptr_t>(raw));
  memcpy(data - sizeof(void*), &raw, sizeof(void*));
  return data;
}

void AlignedFree(void* p) {
  if (p) free(RawOf(p));
}

Mat::Mat()
    : nChannels(1), cols(0), rows(0), data(nullptr), step(0), owns(0), typeCode(0),
      depthBytes(1) {}

Mat::Mat(int32_t r, int32_t c, int32_t type) : Mat() { create(r, c, type); }

Mat::Mat(MatSize s, int32_t type) : Mat() { create(s.height, s.width, type); }

Mat::Mat(int32_t r, int32_t c, int32_t type, void* d) : Mat() { create(r, c, type, d); }

Mat::Mat(const Mat& o)
    : nChannels(o.nChannels), cols(o.cols), rows(o.rows), data(o.data), step(o.step), owns(0),
      typeCode(o.typeCode), depthBytes(o.depthBytes) {}

Mat::~Mat() { release(); }

Mat& Mat::operator=(const Mat& o) {
  if (this == &o) return *this;
  // A view of this record's own buffer must not free it: the record would end up pointing at
  // freed bytes. The header is copied and the ownership stays.
  const bool keep = owns && data && o.data == data;
  if (!keep) release();
  nChannels = o.nChannels;
  step = o.step;
  rows = o.rows;
  cols = o.cols;
  typeCode = o.typeCode;
  data = o.data;
  depthBytes = o.depthBytes;
  if (!keep) owns = 0;
  return *this;
}

void Mat::create(int32_t r, int32_t c, int32_t type) {
  if (!BeginCreate(*this, r, c, type)) return;
  const int64_t step64 = static_cast<int64_t>(depthBytes) * nChannels * c;
  step = static_cast<int32_t>(step64);
  owns = 1;
  data = nullptr;
  // Sizes that do not fit the record's int32 fields fail like a short allocation.
  if (r < 0 || c < 0 || nChannels < 1 || step64 > INT32_MAX ||
      step64 * static_cast<int64_t>(r) > INT32_MAX) {
    return;
  }
  data = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(step64 * r), kMatAlign));
}

void Mat::create(MatSize s, int32_t type) { create(s.height, s.width, type); }

void Mat::create(int32_t r, int32_t c, int32_t type, void* d) {
  if (!BeginCreate(*this, r, c, type)) return;
  step = static_cast<int32_t>(static_cast<int64_t>(depthBytes) * nChannels * c);
  owns = 0;
  data = static_cast<uint8_t*>(d);
}

void Mat::release() {
  if (owns && data) AlignedFree(data);
  data = nullptr;
  owns = 0;
}

void Mat::copyDataTo(Mat& dst) const {
  if (!data || !dst.data || rows <= 0 || step <= 0) return;
  memmove(dst.data, data, static_cast<size_t>(rows) * static_cast<size_t>(step));
}

KAZ_IMAGE MatToImage(const Mat& m) {
  KAZ_IMAGE img;
  memset(&img, 0, sizeof(img));
  img.format = 9;
  img.width = m.cols;
  img.height = m.rows;
  img.data[0] = m.data;
  img.stride[0] = m.step;
  return img;
}

void ImageToMat(const KAZ_IMAGE& img, Mat& m) {
  m.data = img.data[0];
  m.cols = img.width;
  m.rows = img.height;
  m.step = img.stride[0];
}
