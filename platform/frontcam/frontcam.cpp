// frontcam.cpp: the front-camera refocus stand-in: record checks, the mask-guided plane walks and
// the five engine functions.
#include "platform/frontcam/kaz_frontcam.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace {

// Handles on several threads call the engine at once: the record and the injected statuses are
// read and written under this lock only.
std::mutex g_mutex;
FrontcamRecord g_record;
int g_status[kFrontcamCallKinds] = {};

constexpr int kOk = 0, kInvalid = 3, kUnsupported = 4, kNoMemory = 5;

struct Plane {
  uint8_t* data = nullptr;
  int64_t stride = 0;
  int32_t width = 0, height = 0, channels = 1;
};

struct Photo {
  int count = 0;
  Plane plane[2];
};

bool ValidPlane(const uint8_t* data, int64_t stride, int64_t rowBytes, int32_t rows) {
  return data != nullptr && rows >= 1 && rowBytes >= 1 && stride >= rowBytes;
}

// The planes of a photo record: RGBA as one plane of four channels, NV12/NV21 as luma and the
// half-size interleaved chroma.
int PhotoPlanes(const KAZ_IMAGE* img, Photo* photo) {
  if (img == nullptr) return kInvalid;
  const int32_t f = img->format, w = img->width, h = img->height;
  if (f != KAZ_FMT_RGBA && f != KAZ_FMT_NV12 && f != KAZ_FMT_NV21) return kUnsupported;
  if (w < 1 || h < 1) return kInvalid;
  if (f == KAZ_FMT_RGBA) {
    if (!ValidPlane(img->data[0], img->stride[0], int64_t{w} * 4, h)) return kInvalid;
    photo->count = 1;
    photo->plane[0] = {img->data[0], img->stride[0], w, h, 4};
    return kOk;
  }
  if ((w & 1) != 0 || (h & 1) != 0) return kUnsupported;
  if (!ValidPlane(img->data[0], img->stride[0], w, h) ||
      !ValidPlane(img->data[1], img->stride[1], w, h / 2))
    return kInvalid;
  photo->count = 2;
  photo->plane[0] = {img->data[0], img->stride[0], w, h, 1};
  photo->plane[1] = {img->data[1], img->stride[1], w / 2, h / 2, 2};
  return kOk;
}

int MaskPlane(const KAZ_IMAGE* img, Plane* plane) {
  if (img == nullptr) return kInvalid;
  if (img->format != KAZ_FMT_GRAY) return kUnsupported;
  if (img->width < 1 || img->height < 1 ||
      !ValidPlane(img->data[0], img->stride[0], img->width, img->height))
    return kInvalid;
  *plane = {img->data[0], img->stride[0], img->width, img->height, 1};
  return kOk;
}

// out and in: one photo format and one size; mask: a grey record of any size.
int CheckEffect(const KAZ_IMAGE* out, const KAZ_IMAGE* in, const KAZ_IMAGE* mask, Photo* po,
                Photo* pi, Plane* pm) {
  if (out == nullptr || in == nullptr || mask == nullptr) return kInvalid;
  int st = PhotoPlanes(in, pi);
  if (st == kOk) st = PhotoPlanes(out, po);
  if (st == kOk) st = MaskPlane(mask, pm);
  if (st != kOk) return st;
  if (in->format != out->format) return kUnsupported;
  if (in->width != out->width || in->height != out->height) return kInvalid;
  return kOk;
}

// Mask value over pixel (x, y) of a plane of w x h, nearest sample.
inline uint8_t MaskAt(const Plane& m, int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t mx = int64_t{x} * m.width / w, my = int64_t{y} * m.height / h;
  return m.data[my * m.stride + mx];
}

inline uint8_t Mix(int a, int b, int weight255) {
  return static_cast<uint8_t>(a + ((b - a) * weight255 + (b >= a ? 127 : -127)) / 255);
}

// Writes Mix(value, target, weight(mask)) over every byte of plane in into plane out: target is
// target(y, i, pixel) for byte i of row y, pixel the start of that byte's pixel.
template <typename Target, typename Weight>
void Blend(const Plane& out, const Plane& in, const Plane& mask, Target target, Weight weight) {
  for (int32_t y = 0; y < in.height; ++y) {
    const uint8_t* s = in.data + y * in.stride;
    uint8_t* d = out.data + y * out.stride;
    for (int32_t x = 0; x < in.width; ++x) {
      const int wgt = weight(MaskAt(mask, x, y, in.width, in.height));
      // The pixel is read whole before any of its bytes is written, so out may be in.
      uint8_t px[4];
      memcpy(px, s + x * in.channels, static_cast<size_t>(in.channels));
      for (int c = 0; c < in.channels; ++c) {
        const int i = x * in.channels + c;
        d[i] = Mix(px[c], target(y, i, px), wgt);
      }
    }
  }
}

// Box mean of radius r over each channel of p, edges clamped, into a packed width x channels
// buffer per row. Null when memory is short.
uint8_t* BoxBlur(const Plane& p, int r) {
  const size_t rowBytes = static_cast<size_t>(p.width) * p.channels;
  const size_t bytes = rowBytes * static_cast<size_t>(p.height);
  uint8_t* tmp = static_cast<uint8_t*>(malloc(bytes));
  uint8_t* dst = static_cast<uint8_t*>(malloc(bytes));
  if (tmp == nullptr || dst == nullptr) {
    free(tmp);
    free(dst);
    return nullptr;
  }
  const int n = 2 * r + 1;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* s = p.data + y * p.stride;
    uint8_t* t = tmp + y * rowBytes;
    for (int c = 0; c < p.channels; ++c) {
      auto at = [&](int32_t x) { return int{s[std::clamp(x, 0, p.width - 1) * p.channels + c]}; };
      int sum = 0;
      for (int k = -r; k <= r; ++k) sum += at(k);
      for (int32_t x = 0; x < p.width; ++x) {
        t[x * p.channels + c] = static_cast<uint8_t>((sum + n / 2) / n);
        sum += at(x + r + 1) - at(x - r);
      }
    }
  }
  for (size_t i = 0; i < rowBytes; ++i) {
    auto at = [&](int32_t y) { return int{tmp[std::clamp(y, 0, p.height - 1) * rowBytes + i]}; };
    int sum = 0;
    for (int k = -r; k <= r; ++k) sum += at(k);
    for (int32_t y = 0; y < p.height; ++y) {
      dst[y * rowBytes + i] = static_cast<uint8_t>((sum + n / 2) / n);
      sum += at(y + r + 1) - at(y - r);
    }
  }
  free(tmp);
  return dst;
}

// Records one call; update, when given, adds the call's own arguments under the same lock.
// Answers the status injected for its kind (0: do the work), or 5 when the record's copies of the
// arguments find no memory (the engine's own copies would fail alike).
template <typename Update>
int Record(FrontcamCall kind, const KAZ_IMAGE* out, const KAZ_IMAGE* in, const KAZ_IMAGE* mask,
           Update update) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_record.calls[kind];
  g_record.last = kind;
  g_record.out = out;
  g_record.in = in;
  g_record.mask = mask;
  try {
    update(g_record);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return g_status[kind];
}

int Record(FrontcamCall kind, const KAZ_IMAGE* out, const KAZ_IMAGE* in, const KAZ_IMAGE* mask) {
  return Record(kind, out, in, mask, [](FrontcamRecord&) {});
}

}  // namespace

FrontcamRecord kazFrontcamRecord() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_record;
}

void kazFrontcamReset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_record = FrontcamRecord();
  std::fill(std::begin(g_status), std::end(g_status), 0);
}

void kazFrontcamSetStatus(FrontcamCall kind, int status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (kind >= 0 && kind < kFrontcamCallKinds) g_status[kind] = status;
}

const char* KAZ_FRONTCAM_ImageRefocus_GetVerSion() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_record.versionCalls;
  }
  return "KAZ_FRONTCAM stand-in 1.0 (box blur under the mask; not the maker's engine)";
}

int KAZ_FRONTCAM_ImageRefocus(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* depth, int radius,
                              int flag, int faceCount, int* rolls, KAZ_RECT* rects,
                              const char* text) {
  // Every face the caller announced is read, as the engine would.
  const bool facesMissing = faceCount > 0 && (rolls == nullptr || rects == nullptr);
  const int injected = Record(kFrontcamRefocus, out, in, depth, [&](FrontcamRecord& r) {
    r.radius = radius;
    r.flag = flag;
    r.faceCount = faceCount;
    r.rollsPtr = rolls;
    r.rectsPtr = rects;
    r.text = text;
    r.rolls.clear();
    r.rects.clear();
    if (faceCount > 0 && !facesMissing) {
      r.rolls.assign(rolls, rolls + faceCount);
      r.rects.assign(rects, rects + faceCount);
    }
  });
  if (facesMissing) return kInvalid;
  if (injected != 0) return injected;
  Photo po, pi;
  Plane pm;
  if (const int st = CheckEffect(out, in, depth, &po, &pi, &pm)) return st;
  const int r0 = std::clamp(radius, 0, 100);
  for (int p = 0; p < pi.count; ++p) {
    const Plane& src = pi.plane[p];
    // Radius 100 blurs over a twentieth of the longer side; 0 leaves the plane as it is.
    const int r = static_cast<int>(int64_t{r0} * std::max(src.width, src.height) / 2000);
    if (r == 0) {
      Blend(po.plane[p], src, pm, [](int32_t, int, const uint8_t*) { return 0; },
            [](uint8_t) { return 0; });
      continue;
    }
    uint8_t* blurred = BoxBlur(src, r);
    if (blurred == nullptr) return kNoMemory;
    const int64_t rowBytes = int64_t{src.width} * src.channels;
    Blend(po.plane[p], src, pm,
          [&](int32_t y, int i, const uint8_t*) { return int{blurred[y * rowBytes + i]}; },
          [](uint8_t m) { return int{m}; });
    free(blurred);
  }
  return kOk;
}

int KAZ_FRONTCAM_GetFeatherEffect(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask, int strength) {
  if (const int st = Record(kFrontcamFeather, out, in, mask,
                            [&](FrontcamRecord& r) { r.strength = strength; }))
    return st;
  Photo po, pi;
  Plane pm;
  if (const int st = CheckEffect(out, in, mask, &po, &pi, &pm)) return st;
  const int s = std::clamp(strength, 0, 100);
  for (int p = 0; p < pi.count; ++p) {
    // White: luma and colour channels to 255, chroma to 128, alpha kept.
    const bool chroma = p == 1;
    const bool rgba = pi.plane[p].channels == 4;
    Blend(po.plane[p], pi.plane[p], pm,
          [&](int32_t, int i, const uint8_t* px) {
            if (rgba && i % 4 == 3) return int{px[3]};
            return chroma ? 128 : 255;
          },
          [&](uint8_t m) { return m * s / 100; });
  }
  return kOk;
}

int KAZ_FRONTCAM_SingleColorBackground(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask) {
  if (const int st = Record(kFrontcamSingleColor, out, in, mask)) return st;
  Photo po, pi;
  Plane pm;
  if (const int st = CheckEffect(out, in, mask, &po, &pi, &pm)) return st;
  for (int p = 0; p < pi.count; ++p) {
    const bool luma = pi.count == 2 && p == 0;
    const bool rgba = pi.plane[p].channels == 4;
    Blend(po.plane[p], pi.plane[p], pm,
          [&](int32_t, int i, const uint8_t* px) {
            if (luma) return int{px[0]};
            if (!rgba) return 128;
            if (i % 4 == 3) return int{px[3]};
            return (77 * px[0] + 150 * px[1] + 29 * px[2] + 128) >> 8;
          },
          [](uint8_t m) { return int{m}; });
  }
  return kOk;
}

int KAZ_FRONTCAM_ProcessDepth(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask) {
  if (const int st = Record(kFrontcamProcessDepth, out, in, mask)) return st;
  if (out == nullptr || in == nullptr || mask == nullptr) return kInvalid;
  Photo pi;
  Plane pm, po;
  int st = PhotoPlanes(in, &pi);
  if (st == kOk) st = MaskPlane(mask, &pm);
  if (st == kOk) st = MaskPlane(out, &po);
  if (st != kOk) return st;
  for (int32_t y = 0; y < po.height; ++y)
    for (int32_t x = 0; x < po.width; ++x)
      po.data[y * po.stride + x] = MaskAt(pm, x, y, po.width, po.height);
  return kOk;
}
