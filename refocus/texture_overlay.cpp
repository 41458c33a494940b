// texture_overlay.cpp: the caller's texture tile laid over the blurred NV12 / NV21 result like
// wallpaper (turned by 180 degrees in even tile columns), weighted by the blend mask, on four
// threads over row bands.
#include <pthread.h>

#include <algorithm>

#include "platform/system.h"
#include "refocus/refocus_internal.h"

namespace {

// 1/255 as the vector path of the luma blend multiplies by it.
constexpr float kInv255 = 0.003921569f;

bool WeightsCover(const Mat& m, int32_t cols, int32_t rows) {
  return m.data != nullptr && m.cols >= cols && m.rows >= rows && m.step >= m.cols;
}

bool CanBlend(const KAZ_IMAGE* image, const Mat& lumaWeights, const Mat& chromaWeights,
              const int8_t* texture, int32_t tw, int32_t th) {
  if (image == nullptr || texture == nullptr || tw < 1 || th < 1) return false;
  // One interleaved chroma plane of half height; other layouts would be written out of place.
  if (image->format != KAZ_FMT_NV12 && image->format != KAZ_FMT_NV21) return false;
  const int32_t w = image->width, h = image->height;
  if (w < 1 || h < 1 || image->data[0] == nullptr || image->data[1] == nullptr) return false;
  if (image->stride[0] < w || image->stride[1] < w) return false;
  return WeightsCover(lumaWeights, w, h) && WeightsCover(chromaWeights, w / 2, h / 2);
}

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Texture value of piece pixel (x, y) in tile column c; edge rows and columns of the tile are
// averaged with the opposite ones (halvings round toward minus infinity), so tiles meet smoothly.
int32_t LumaTexel(const int8_t* t, int32_t tw, int32_t th, int32_t c, int32_t x, int32_t y) {
  auto at = [t, tw](int32_t r, int32_t col) { return static_cast<int32_t>(t[r * tw + col]); };
  int32_t v;
  if ((c & 1) == 0) {
    v = at(th - 1 - y, tw - 1 - x);
    if (y == 0 || y == th - 1) v = (v + at(y, tw - 1 - x)) >> 1;
  } else {
    v = at(y, x);
    if (x == 0 || x == tw - 1) v = (v + at(th - 1 - y, x)) >> 1;
    if (y == 0 || y == th - 1) v = (v + at(th - 1 - y, x)) >> 1;
  }
  return v;
}

// The two float forms of Y + (1 - Y/255) t (w/255), both kept on purpose: the 8-pixel vector path
// and the scalar tail round differently.
uint8_t BlendLumaVector(uint8_t luma, int32_t t, uint8_t w) {
  const float y = static_cast<float>(luma);
  const float v = ((1.0f - y * kInv255) * static_cast<float>(t)) * (static_cast<float>(w) * kInv255) + y;
  return static_cast<uint8_t>(Clamp255(static_cast<int32_t>(v)));
}

uint8_t BlendLumaScalar(uint8_t luma, int32_t t, uint8_t w) {
  const float y = static_cast<float>(luma);
  float v = (y / -255.0f + 1.0f) * static_cast<float>(t);
  if (w != 255) v = v * (static_cast<float>(w) / 255.0f);
  v = v + y;
  return static_cast<uint8_t>(Clamp255(static_cast<int32_t>(v)));
}

struct BandJob {
  KAZ_IMAGE* image;
  const Mat* lumaWeights;
  const Mat* chromaWeights;
  const int8_t* texture;
  int32_t tw, th, row0, row1;
};

void* RunBandJob(void* arg) {
  const BandJob* j = static_cast<const BandJob*>(arg);
  BlendTextureBand(j->image, *j->lumaWeights, *j->chromaWeights, j->texture, j->tw, j->th,
                   j->row0, j->row1);
  return nullptr;
}

}  // namespace

void BlendTextureTile(uint8_t* luma, uint8_t* chroma, const uint8_t* lumaWeights,
                      const uint8_t* chromaWeights, const int8_t* texture, int32_t lumaStride,
                      int32_t chromaStride, int32_t lumaWeightStride, int32_t chromaWeightStride,
                      int32_t tw, int32_t th, int32_t c, int32_t pw, int32_t ph) {
  for (int32_t y = 0; y < ph; ++y) {
    uint8_t* row = luma + static_cast<ptrdiff_t>(y) * lumaStride;
    const uint8_t* wr = lumaWeights + static_cast<ptrdiff_t>(y) * lumaWeightStride;
    // Groups of eight from the piece's first column take the vector form, the rest the scalar.
    const int32_t vectorEnd = pw / 8 * 8;
    for (int32_t x = 0; x < pw; ++x) {
      if (wr[x] == 0) continue;
      const int32_t t = LumaTexel(texture, tw, th, c, x, y);
      row[x] = x < vectorEnd ? BlendLumaVector(row[x], t, wr[x]) : BlendLumaScalar(row[x], t, wr[x]);
    }
  }
  const int8_t* ct = texture + static_cast<ptrdiff_t>(tw) * th;
  for (int32_t cy = 0; cy < ph / 2; ++cy) {
    uint8_t* row = chroma + static_cast<ptrdiff_t>(cy) * chromaStride;
    const uint8_t* wr = chromaWeights + static_cast<ptrdiff_t>(cy) * chromaWeightStride;
    for (int32_t cx = 0; cx < pw / 2; ++cx) {
      if (wr[cx] == 0) continue;  // the weight only switches the pair on
      int32_t d0, d1;
      if ((c & 1) == 0) {
        // Pairs mirrored as units; the byte order inside a pair is kept.
        const int8_t* tr = ct + static_cast<ptrdiff_t>(th / 2 - 1 - cy) * tw;
        d0 = tr[tw - 2 - 2 * cx];
        d1 = tr[tw - 1 - 2 * cx];
      } else {
        const int8_t* tr = ct + static_cast<ptrdiff_t>(cy) * tw;
        d0 = tr[2 * cx];
        d1 = tr[2 * cx + 1];
      }
      row[2 * cx] = static_cast<uint8_t>(Clamp255(row[2 * cx] + d0));
      row[2 * cx + 1] = static_cast<uint8_t>(Clamp255(row[2 * cx + 1] + d1));
    }
  }
}

void BlendTextureBand(KAZ_IMAGE* image, const Mat& lumaWeights, const Mat& chromaWeights,
                      const int8_t* texture, int32_t tw, int32_t th, int32_t row0, int32_t row1) {
  if (!CanBlend(image, lumaWeights, chromaWeights, texture, tw, th)) return;
  row0 = std::max(row0, 0);
  row1 = std::min(row1, image->height);
  if (row0 >= row1) return;
  const int32_t w = image->width;
  const int32_t nr = (row1 - row0) / th, nc = w / tw;
  for (int32_t r = 0; r <= nr; ++r) {
    const int32_t ph = r < nr ? th : (row1 - row0) - nr * th;
    if (ph == 0) continue;
    const int32_t y = row0 + r * th;
    const int32_t cy = row0 / 2 + r * (th / 2);
    for (int32_t c = 0; c <= nc; ++c) {
      const int32_t pw = c < nc ? tw : w - nc * tw;
      if (pw == 0) continue;
      const int32_t x = c * tw;
      BlendTextureTile(image->data[0] + static_cast<ptrdiff_t>(y) * image->stride[0] + x,
                       image->data[1] + static_cast<ptrdiff_t>(cy) * image->stride[1] + x,
                       lumaWeights.data + static_cast<ptrdiff_t>(y) * lumaWeights.step + x,
                       chromaWeights.data + static_cast<ptrdiff_t>(cy) * chromaWeights.step + x / 2,
                       texture, image->stride[0], image->stride[1], lumaWeights.step,
                       chromaWeights.step, tw, th, c, pw, ph);
    }
  }
}

void BlendTextureThreaded(KAZ_IMAGE* image, const Mat& lumaWeights, const Mat& chromaWeights,
                          const int8_t* texture, int32_t tw, int32_t th) {
  if (!CanBlend(image, lumaWeights, chromaWeights, texture, tw, th)) return;
  const int32_t h = image->height;
  const int32_t b = (h / 4) / th * th;
  BandJob jobs[4];
  pthread_t threads[4];
  bool started[4] = {false, false, false, false};
  for (int32_t i = 0; i < 4; ++i) {
    jobs[i] = BandJob{image, &lumaWeights, &chromaWeights, texture, tw, th, i * b,
                      i < 3 ? (i + 1) * b : h};
    if (jobs[i].row0 >= jobs[i].row1) continue;
    started[i] = kazPlatformThreadStartShouldFail() == 0 &&
                 pthread_create(&threads[i], nullptr, RunBandJob, &jobs[i]) == 0;
    // A band whose thread cannot start is done here; the bands are disjoint.
    if (!started[i]) RunBandJob(&jobs[i]);
  }
  for (int32_t i = 0; i < 4; ++i)
    if (started[i]) pthread_join(threads[i], nullptr);
}

void BlendTextureImage(KAZ_IMAGE* image, const Mat& lumaWeights, const Mat& chromaWeights,
                       const int8_t* texture, int32_t tw, int32_t th) {
  if (image == nullptr) return;
  BlendTextureBand(image, lumaWeights, chromaWeights, texture, tw, th, 0, image->height);
}
