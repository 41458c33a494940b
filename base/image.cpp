// image.cpp: KAZ_IMAGE plane layouts, creation and release.
#include "base/kaz_image.h"

#include <stdint.h>
#include <string.h>

#include "base/kaz_alloc.h"

namespace {

// Plane layout of one record, in 64 bits so that sides from outside cannot wrap.
struct Layout {
  int64_t stride[3];
  int64_t offset[3];  // from data[0]; -1 for a plane the format does not have
  int64_t bytes;
};

Layout Packed(int64_t w, int64_t h, int64_t bpp) {
  return {{bpp * w, 0, 0}, {0, -1, -1}, bpp * w * h};
}

Layout TwoPlanes(int64_t s0, int64_t s1, int64_t off1, int64_t bytes) {
  return {{s0, s1, 0}, {0, off1, -1}, bytes};
}

// False for a code that has no layout; *odd is set when the format needs even sides it lacks.
bool FormatLayout(int32_t format, int64_t w, int64_t h, Layout* out, bool* odd) {
  const bool even_w = w % 2 == 0, even_wh = even_w && h % 2 == 0;
  const int64_t wh = w * h;
  *odd = false;
  // clang-format off
  switch (format) {
    case 9: *out = Packed(w, h, 1); return true;
    case 1: case 2: case 33: *out = Packed(w, h, 3); return true;
    case 22: case 24: case 44: *out = Packed(w, h, 2); return true;
    case 4: case 6: case 7: case 21: case 23: case 25: *out = Packed(w, h, 4); return true;
    case 26: *out = Packed(w, h, 8); return true;
    case 8: case 20:
      *odd = !even_wh;
      *out = {{w, w / 2, w / 2}, {0, wh, wh + wh / 4}, (3 * wh) / 2};
      return true;
    case 17: case 18: *odd = !even_wh; *out = TwoPlanes(w, w, wh, (3 * wh) / 2); return true;
    case 10: case 11: *odd = !even_wh; *out = TwoPlanes(2 * w, 2 * w, 2 * wh, 3 * wh); return true;
    case 19: case 34: case 35: *out = {{w, w, w}, {0, wh, 2 * wh}, 3 * wh}; return true;
    // Only the width of 50 and 51 must be even.
    case 50: case 51: *odd = !even_w; *out = TwoPlanes(w, w, wh, 2 * wh); return true;
    default: return false;
  }
  // clang-format on
}

}  // namespace

KAZ_IMAGE kazImageCreate(int32_t width, int32_t height, int32_t format) {
  KAZ_IMAGE img;
  memset(&img, 0, sizeof img);
  const KAZ_IMAGE empty = img;
  Layout lay;
  bool odd;
  if (width < 0 || height < 0 || !FormatLayout(format, width, height, &lay, &odd)) return empty;
  img.format = format;
  img.width = width;
  img.height = height;
  if (odd) return img;  // format and sides kept, no planes
  // Plane 0 has the widest stride of every layout, and each offset lies inside the block.
  if (lay.bytes > INT32_MAX || lay.stride[0] > INT32_MAX) return empty;
  auto* block = static_cast<uint8_t*>(iacMalloc(static_cast<int32_t>(lay.bytes)));
  if (block == nullptr) return empty;
  for (int i = 0; i < 3; ++i) {
    img.stride[i] = static_cast<int32_t>(lay.stride[i]);
    if (lay.offset[i] >= 0) img.data[i] = block + lay.offset[i];
  }
  return img;
}

int32_t kazImageFree(KAZ_IMAGE* img) {
  if (img == nullptr || img->data[0] == nullptr) return 3;
  iacFree(img->data[0]);
  img->data[0] = nullptr;
  return 0;
}

int32_t kazImageFreeBuffer(KAZ_IMAGE* img) {
  if (img == nullptr || img->data[0] == nullptr) return 3;
  iacFree(img->data[0]);
  return 0;
}

KAZ_VERSION kazBaseVersion(void) {
  KAZ_VERSION v = {1, 1, 91, 0, "kaz_base_1.1.91", "Nov 22 2019"};
  return v;
}
