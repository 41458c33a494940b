// disc_blur_ref.cpp: the disc-blur row kernels one pixel at a time, in the kernels' arithmetic
// order. A pixel's path follows from its column: inside a group of eight (x + 8 <= W) whose radii
// are all equal it gets the vector path's arithmetic, emulated lane by lane with the scalar forms
// of the Arm instructions; in any other group the scalar path; in the row's last W mod 8 pixels
// the tail path (the scalar path plus the zero-weight rule). The values differ between the paths
// on purpose: the blur's bytes follow the path of each pixel.
#include <stdint.h>

#include "base/simd.h"
#include "refocus/disc_blur.h"
#include "refocus/disc_blur_internal.h"

namespace ref {

namespace {

using disc::Integral;

enum class Path { kVector, kScalar, kTail };

// The path of column x in a row of width w, from the radii the kernel derives.
template <class RadiusOf>
Path PathOf(const uint8_t* mapRow, int32_t x, int32_t w, RadiusOf radiusOf) {
  const int32_t g = x - x % 8;
  if (g + 8 > w) return Path::kTail;
  for (int32_t i = g + 1; i < g + 8; ++i)
    if (radiusOf(mapRow[i]) != radiusOf(mapRow[g])) return Path::kScalar;
  return Path::kVector;
}

int32_t ShineRadius(uint8_t m) { return (m + 2) >> 2; }
int32_t LumaRadius(uint8_t m) { return m; }
int32_t ChromaRadius(uint8_t m) { return m >> 1; }

// Vector lane: unsigned conversions, S x FRECPE(K), FCVTZU, the low 16 bits, saturated to 255.
uint8_t VectorRatioU8(uint32_t s, uint32_t k) {
  const float p = static_cast<float>(s) * kaz_frecpe_f32(static_cast<float>(k));
  const uint32_t low16 = kaz_fcvtzu_u32(p) & 0xffffu;
  return static_cast<uint8_t>(low16 > 255 ? 255 : low16);
}

// Vector lane of the luma: S x FRECPE(K) plus the 16-bit product of the highlight byte and the
// gain's low byte, FMIN with 255.9.
uint8_t VectorLuma(uint32_t s, uint32_t k, uint8_t highlight, int32_t gain,
                   const uint8_t* curve) {
  const float ratio = static_cast<float>(s) * kaz_frecpe_f32(static_cast<float>(k));
  const uint16_t t = static_cast<uint16_t>(highlight * static_cast<uint8_t>(gain));
  const float v = kaz_fmin_f32(ratio + static_cast<float>(t), 255.9f);
  return curve[disc::CurveIndex(v)];
}

void Luma(const disc::ConstSums* c, const Mat& map, Mat& out, int32_t y0, int32_t y1,
          int32_t pad, int32_t gain, const Mat& sharp, const Mat& weight, const Mat& s,
          const Mat& k, const Mat& highlight, const int32_t (*table)[kDiscTableWidth],
          const uint8_t* curve) {
  disc::Call call;
  if (!disc::PrepareLuma(map, out, pad, sharp, weight, s, k, highlight, curve, table, c, y0, y1,
                         &call))
    return;
  const int32_t w = call.w;
  const Integral &sv = call.s, &kv = call.k;
  const disc::Band band = call.band;
  for (int32_t y = band.y0; y < band.y1; ++y) {
    const uint8_t* m = disc::Row8(map, y);
    for (int32_t x = 0; x < w; ++x) {
      const Path path = PathOf(m, x, w, LumaRadius);
      const uint8_t p = disc::Row8(sharp, y)[x];
      uint8_t& o = disc::Row8(out, y)[x];
      const int32_t r = m[x];
      if (r == 0) {
        o = p;
        continue;
      }
      uint32_t sum, count;
      if (c != nullptr && r == c->radius) {
        sum = disc::Row32(*c->s, y)[x];
        count = disc::Row32(*c->k, y)[x];
      } else {
        sum = disc::DiscSum(sv, x + pad, y + pad, disc::TableRadius(r), table);
        count = disc::DiscSum(kv, x + pad, y + pad, disc::TableRadius(r), table);
      }
      if (count == 0) {
        o = p;  // a disc without weight keeps the sharp pixel
        continue;
      }
      const uint8_t h = disc::Row8(highlight, y + pad)[x + pad];
      if (path == Path::kVector) {
        o = VectorLuma(sum, count, h, gain, curve);
        continue;
      }
      if (path == Path::kTail && disc::Row8(weight, y)[x] == 0) {
        sum += p;
        count += 1;
      }
      o = disc::ScalarLuma(sum, count, disc::HighlightProduct(h, gain), curve);
    }
  }
}

}  // namespace

void DiskBlurShineRows(const Mat& map, Mat& out, const Mat& s, const Mat& k, int32_t y0,
                       int32_t y1, int32_t pad, const int32_t (*table)[kDiscTableWidth]) {
  disc::Call c;
  if (!disc::PrepareShine(map, out, s, k, pad, table, y0, y1, &c)) return;
  const int32_t w = c.w;
  const Integral &sv = c.s, &kv = c.k;
  const disc::Band band = c.band;
  for (int32_t y = band.y0; y < band.y1; ++y) {
    const uint8_t* m = disc::Row8(map, y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t r = disc::TableRadius(ShineRadius(m[x]));
      const uint32_t sum = disc::DiscSum(sv, x + pad, y + pad, r, table);
      const uint32_t count = disc::DiscSum(kv, x + pad, y + pad, r, table);
      disc::Row8(out, y + pad)[x + pad] = PathOf(m, x, w, ShineRadius) == Path::kVector
                                              ? VectorRatioU8(sum, count)
                                              : disc::ScalarRatioU8(sum, count);
    }
  }
}

void DiscBlurRows(const Mat& map, Mat& out, int32_t y0, int32_t y1, int32_t pad, int32_t gain,
                  const Mat& sharp, const Mat& weight, const Mat& s, const Mat& k,
                  const Mat& highlight, const int32_t (*table)[kDiscTableWidth],
                  const uint8_t* curve) {
  Luma(nullptr, map, out, y0, y1, pad, gain, sharp, weight, s, k, highlight, table, curve);
}

void DiscBlurConstRows(const Mat& sR, const Mat& kR, int32_t radius, const Mat& map, Mat& out,
                       int32_t y0, int32_t y1, int32_t pad, int32_t gain, const Mat& sharp,
                       const Mat& weight, const Mat& s, const Mat& k, const Mat& highlight,
                       const int32_t (*table)[kDiscTableWidth], const uint8_t* curve) {
  const disc::ConstSums c{&sR, &kR, radius};
  Luma(&c, map, out, y0, y1, pad, gain, sharp, weight, s, k, highlight, table, curve);
}

void DiscBlurChromaRows(const Mat& map, Mat& outU, Mat& outV, int32_t y0, int32_t y1,
                        int32_t pad, const Mat& sharpU, const Mat& sharpV, const Mat& weight,
                        const Mat& sU, const Mat& sV, const Mat& k,
                        const int32_t (*table)[kDiscTableWidth]) {
  disc::Call c;
  if (!disc::PrepareChroma(map, outU, outV, pad, sharpU, sharpV, weight, sU, sV, k, table, y0, y1,
                           &c))
    return;
  const int32_t w = c.w;
  const Integral &su = c.s, &sv = c.s2, &kv = c.k;
  const disc::Band band = c.band;
  for (int32_t y = band.y0; y < band.y1; ++y) {
    const uint8_t* m = disc::Row8(map, y);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t pu = disc::Row8(sharpU, y)[x];
      const uint8_t pv = disc::Row8(sharpV, y)[x];
      uint8_t& ou = disc::Row8(outU, y)[x];
      uint8_t& ov = disc::Row8(outV, y)[x];
      const int32_t r = disc::TableRadius(ChromaRadius(m[x]));
      const uint32_t count = r == 0 ? 0 : disc::DiscSum(kv, x + pad, y + pad, r, table);
      if (count == 0) {  // radius 0, or a disc without weight
        ou = pu;
        ov = pv;
        continue;
      }
      uint32_t u = disc::DiscSum(su, x + pad, y + pad, r, table);
      uint32_t v = disc::DiscSum(sv, x + pad, y + pad, r, table);
      const Path path = PathOf(m, x, w, ChromaRadius);
      if (path == Path::kVector) {
        ou = VectorRatioU8(u, count);
        ov = VectorRatioU8(v, count);
        continue;
      }
      uint32_t n = count;
      if (path == Path::kTail && disc::Row8(weight, y)[x] == 0) {
        u += pu;
        v += pv;
        n += 1;
      }
      ou = disc::ScalarRatioU8(u, n);
      ov = disc::ScalarRatioU8(v, n);
    }
  }
}

}  // namespace ref
