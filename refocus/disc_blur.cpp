// disc_blur.cpp: the disc half-width table, the disc-blur row kernels and their stage functions.
// Read disc_blur_ref.cpp first: it is the pixel-by-pixel form these kernels equal byte for byte.
//
// Each row is walked in groups of eight pixels while x + 8 <= W; a group whose eight radii are
// equal takes the vector path (eight 32-bit lane sums per integral, S x FRECPE(K) in float, no
// Newton-Raphson step), any other group and the last W mod 8 pixels go pixel by pixel. The two
// paths round differently on purpose (the blur's bytes follow both), so a pixel's value depends on
// which path its column takes.
#include "refocus/disc_blur.h"

#include <math.h>
#include <string.h>

#include <initializer_list>
#include <mutex>

#include "base/simd.h"
#include "refocus/band_pool.h"
#include "refocus/disc_blur_internal.h"

int32_t DiscHalfWidthTable[kDiscMaxRadius + 1][kDiscTableWidth];

namespace {
std::mutex gDiscTableMutex;
}  // namespace

void InitDiscTable(int32_t (*table)[kDiscTableWidth]) {
  if (table == nullptr) return;
  // Every run refills the table while another run's kernels may be reading it: an entry is
  // written only when it differs, and the check is serialised, so once the table is right no run
  // writes it again.
  std::lock_guard<std::mutex> lock(gDiscTableMutex);
  for (int32_t r = 0; r <= kDiscMaxRadius; ++r) {
    for (int32_t k = 0; k < kDiscTableWidth; ++k) {
      const int32_t dy = k - kDiscMaxRadius;
      const int32_t q = r * r - dy * dy;
      const float root = sqrtf(static_cast<float>(q > 0 ? q : 0));
      const int32_t v = static_cast<int32_t>(static_cast<double>(root) + 0.5);
      if (table[r][k] != v) table[r][k] = v;
    }
  }
}

namespace {

using disc::Integral;

struct Lanes8 {
  uint32x4_t lo;
  uint32x4_t hi;
};

// Eight consecutive columns from c; columns outside the plane as Integral::At reads them.
inline Lanes8 Load8(const Integral& in, const uint32_t* row, int32_t c) {
  if (c >= 0 && c + 8 <= in.cols) return Lanes8{vld1q_u32(row + c), vld1q_u32(row + c + 4)};
  uint32_t v[8];
  for (int32_t i = 0; i < 8; ++i) v[i] = in.At(row, c + i);
  return Lanes8{vld1q_u32(v), vld1q_u32(v + 4)};
}

// Disc sums of radius r for the eight pixels whose first lies at column X, row Y.
inline Lanes8 DiscSum8(const Integral& in, int32_t X, int32_t Y, int32_t r,
                       const int32_t (*table)[kDiscTableWidth]) {
  uint32x4_t lo = vdupq_n_u32(0), hi = vdupq_n_u32(0);
  for (int32_t dy = -r; dy <= r; ++dy) {
    if (!in.HasRow(Y + dy)) continue;
    const int32_t h = table[r][kDiscMaxRadius + dy];
    const uint32_t* row = in.Row(Y + dy);
    const Lanes8 right = Load8(in, row, X + h);
    const Lanes8 left = Load8(in, row, X - h - 1);
    lo = vaddq_u32(lo, vsubq_u32(right.lo, left.lo));
    hi = vaddq_u32(hi, vsubq_u32(right.hi, left.hi));
  }
  return Lanes8{lo, hi};
}

// ---- Disc sums of whole groups away from the plane edges ----
//
// A disc that lies inside its integral planes needs no column or row tests, and the sums of
// several integrals (S and K, or S_U, S_V and K) and of several neighbouring groups share each
// row's table entry and address. The sums wrap in 32 bits, so the order of the additions does not
// change them: these give exactly what DiscSum8 gives.

// Integral planes of one geometry.
struct SumPlanes {
  const uint32_t* data[3];
  int32_t n;
  int32_t stride;
  int32_t rows;
  int32_t cols;
};

inline bool SameShape(const Integral& a, const Integral& b) {
  return a.stride == b.stride && a.rows == b.rows && a.cols == b.cols;
}

// The planes as one geometry, or n = 0 when they differ.
inline SumPlanes PlanesOf(std::initializer_list<const Integral*> planes) {
  SumPlanes p{{nullptr, nullptr, nullptr}, 0, 0, 0, 0};
  const Integral& first = **planes.begin();
  for (const Integral* in : planes)
    if (!SameShape(*in, first)) return p;
  for (const Integral* in : planes) p.data[p.n++] = in->data;
  p.stride = first.stride;
  p.rows = first.rows;
  p.cols = first.cols;
  return p;
}

// The discs of radius r of groups g pixels wide from column X at row Y stay inside the planes
// (every half-width of the table row is at most r).
inline bool Inside(const SumPlanes& p, int32_t X, int32_t Y, int32_t r, int32_t width) {
  return p.n > 0 && Y - r >= 0 && Y + r < p.rows && X - r - 1 >= 0 && X + width + r <= p.cols;
}

// out[k][g]: the disc sums of plane k for group g (eight pixels from column X + 8 g). Rows Y + dy
// and Y - dy share their half-width, so they are summed as pairs: the row total and then both
// rows' left ends subtracted at once. The plane and group loops are unrolled so that the 2 N G
// accumulators stay in registers (otherwise GCC keeps them on the stack).
template <int N, int G>
inline void SumsInside(const SumPlanes& p, int32_t X, int32_t Y, int32_t r,
                       const int32_t (*table)[kDiscTableWidth], Lanes8 (&out)[N][G]) {
  uint32x4_t lo[N][G], hi[N][G];
  const int32_t* h = table[r] + kDiscMaxRadius;
  const ptrdiff_t centre = static_cast<ptrdiff_t>(Y) * p.stride + X;
  {
    const int32_t right = h[0], left = -h[0] - 1;
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k)
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const uint32_t* c = p.data[k] + centre + 8 * g;
        lo[k][g] = vsubq_u32(vld1q_u32(c + right), vld1q_u32(c + left));
        hi[k][g] = vsubq_u32(vld1q_u32(c + right + 4), vld1q_u32(c + left + 4));
      }
  }
  for (int32_t dy = 1; dy <= r; ++dy) {
    const int32_t right = h[dy], left = -h[dy] - 1;
    const ptrdiff_t down = centre + static_cast<ptrdiff_t>(dy) * p.stride;
    const ptrdiff_t up = centre - static_cast<ptrdiff_t>(dy) * p.stride;
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k)
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const uint32_t* a = p.data[k] + down + 8 * g;
        const uint32_t* b = p.data[k] + up + 8 * g;
        lo[k][g] = vaddq_u32(lo[k][g], vsubq_u32(vaddq_u32(vld1q_u32(a + right), vld1q_u32(b + right)),
                                                 vaddq_u32(vld1q_u32(a + left), vld1q_u32(b + left))));
        hi[k][g] = vaddq_u32(hi[k][g],
                             vsubq_u32(vaddq_u32(vld1q_u32(a + right + 4), vld1q_u32(b + right + 4)),
                                       vaddq_u32(vld1q_u32(a + left + 4), vld1q_u32(b + left + 4))));
      }
  }
  for (int k = 0; k < N; ++k)
    for (int g = 0; g < G; ++g) out[k][g] = Lanes8{lo[k][g], hi[k][g]};
}

// The disc sums of radius r of the first N planes for the single pixel at column X, row Y, when
// its disc lies inside them (false, nothing written, otherwise): DiscSum without the edge tests,
// rows Y + dy and Y - dy paired as in SumsInside.
template <int N>
inline bool PixelSumsInside(const SumPlanes& p, int32_t X, int32_t Y, int32_t r,
                            const int32_t (*table)[kDiscTableWidth], uint32_t (&out)[N]) {
  if (!Inside(p, X, Y, r, 1)) return false;
  const int32_t* h = table[r] + kDiscMaxRadius;
  const ptrdiff_t centre = static_cast<ptrdiff_t>(Y) * p.stride + X;
  const uint32_t* c[N];
  uint32_t sum[N];
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) {
    c[k] = p.data[k] + centre;
    sum[k] = c[k][h[0]] - c[k][-h[0] - 1];
  }
  for (int32_t dy = 1; dy <= r; ++dy) {
    const ptrdiff_t right = h[dy], left = -h[dy] - 1;
    const ptrdiff_t down = static_cast<ptrdiff_t>(dy) * p.stride;
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k)
      sum[k] += (c[k][down + right] + c[k][right - down]) - (c[k][down + left] + c[k][left - down]);
  }
  for (int k = 0; k < N; ++k) out[k] = sum[k];
  return true;
}

// S x FRECPE(K) from unsigned conversions.
inline float32x4_t EstimatedRatio(uint32x4_t s, uint32x4_t k) {
  return vmulq_f32(kaz_vcvtq_f32_u32(s), kaz_vrecpeq_f32_u32(k));
}

// FRECPE(K) of eight lanes, for several sums over one K.
struct Recip8 {
  float32x4_t lo;
  float32x4_t hi;
};
inline Recip8 RecipOf(const Lanes8& k) {
  return Recip8{kaz_vrecpeq_f32_u32(k.lo), kaz_vrecpeq_f32_u32(k.hi)};
}

// S x FRECPE(K): FCVTZU, keep the low 16 bits, then saturate to 8 bits.
inline uint8x8_t RatioToU8(const Lanes8& s, const Recip8& r) {
  const uint32x4_t lo = kaz_vcvtq_u32_f32(vmulq_f32(kaz_vcvtq_f32_u32(s.lo), r.lo));
  const uint32x4_t hi = kaz_vcvtq_u32_f32(vmulq_f32(kaz_vcvtq_f32_u32(s.hi), r.hi));
  return vqmovn_u16(kaz_vmovn_pair_u32(lo, hi));
}
inline uint8x8_t RatioToU8(const Lanes8& s, const Lanes8& k) { return RatioToU8(s, RecipOf(k)); }

// 0xff in the lanes whose K is 0.
inline uint8x8_t ZeroMask(const Lanes8& k) {
  const uint32x4_t z = vdupq_n_u32(0);
  return vmovn_u16(kaz_vmovn_pair_u32(vceqq_u32(k.lo, z), vceqq_u32(k.hi, z)));
}

// The eight radii of a group, or -1 when they differ: the map bytes read as one word, every
// byte's radius formed in place, compared with the first one's in every byte.
constexpr uint64_t kEachByte = 0x0101010101010101ull;
inline uint64_t MapWord(const uint8_t* map) {
  uint64_t word;
  memcpy(&word, map, sizeof word);
  return word;
}
inline int32_t SameInEveryByte(uint64_t radii) {
  const uint64_t first = radii & 0xff;
  return radii == first * kEachByte ? static_cast<int32_t>(first) : -1;
}
// Luma: radius = map; chroma: map >> 1; highlight spread: (map + 2) >> 2, formed as map >> 2 plus
// bit 1 of map (at most 64 in a byte, so nothing carries into the next).
inline int32_t LumaGroupRadius(const uint8_t* map) { return SameInEveryByte(MapWord(map)); }
inline int32_t ChromaGroupRadius(const uint8_t* map) {
  return SameInEveryByte((MapWord(map) >> 1) & (0x7f * kEachByte));
}
inline int32_t ShineGroupRadius(const uint8_t* map) {
  const uint64_t m = MapWord(map);
  return SameInEveryByte(((m >> 2) & (0x3f * kEachByte)) + ((m >> 1) & kEachByte));
}

inline int32_t ShineRadius(uint8_t m) { return (m + 2) >> 2; }
inline int32_t ChromaRadius(uint8_t m) { return m >> 1; }

// How many groups from column x share radius r, the first included: up to three (within w).
// Summing three at once is the fastest on x86 for two integrals (12 accumulators in its 16 vector
// registers) and for three (18, some kept on the stack); four gain nothing.
template <class GroupRadiusOf>
inline int32_t RunOfRadius(const uint8_t* map, int32_t x, int32_t w, int32_t r,
                           GroupRadiusOf groupRadius) {
  int32_t run = 1;
  while (run < 3 && x + 8 * (run + 1) <= w && groupRadius(map + x + 8 * run) == r) ++run;
  return run;
}

// ---- Luma (DiscBlurRows, DiscBlurConstRows) ----

struct LumaArgs {
  const Mat* map;
  Mat* out;
  int32_t pad;
  int32_t gain;
  const Mat* sharp;
  const Mat* weight;
  Integral s;
  Integral k;
  const Mat* highlight;
  const int32_t (*table)[kDiscTableWidth];
  const uint8_t* curve;
  const disc::ConstSums* constSums;  // null for DiscBlurRows
};

// The sums of pixel x (and of the seven after it on the vector path) at image row y.
inline void LumaSums(const LumaArgs& a, const SumPlanes& planes, int32_t x, int32_t y, int32_t r,
                     uint32_t* s, uint32_t* k) {
  if (a.constSums != nullptr && r == a.constSums->radius) {
    *s = disc::Row32(*a.constSums->s, y)[x];
    *k = disc::Row32(*a.constSums->k, y)[x];
    return;
  }
  const int32_t rt = disc::TableRadius(r);
  uint32_t sums[2];
  if (PixelSumsInside<2>(planes, x + a.pad, y + a.pad, rt, a.table, sums)) {
    *s = sums[0];
    *k = sums[1];
    return;
  }
  *s = disc::DiscSum(a.s, x + a.pad, y + a.pad, rt, a.table);
  *k = disc::DiscSum(a.k, x + a.pad, y + a.pad, rt, a.table);
}

// The 8-bit rows of output row y that the luma paths read and write.
struct LumaRow {
  int32_t y;
  const uint8_t* map;
  const uint8_t* sharp;
  const uint8_t* weight;
  const uint8_t* highlight;  // from column pad of row y + pad
  uint8_t* out;
};

inline LumaRow LumaRowAt(const LumaArgs& a, int32_t y) {
  return LumaRow{y,
                 disc::Row8(*a.map, y),
                 disc::Row8(*a.sharp, y),
                 disc::Row8(*a.weight, y),
                 disc::Row8(*a.highlight, y + a.pad) + a.pad,
                 disc::Row8(*a.out, y)};
}

// planes: a.s and a.k as one geometry (PlanesOf).
inline void LumaPixel(const LumaArgs& a, const LumaRow& row, const SumPlanes& planes, int32_t x,
                      bool tail) {
  const uint8_t sharp = row.sharp[x];
  const int32_t r = row.map[x];
  if (r == 0) {
    row.out[x] = sharp;
    return;
  }
  uint32_t s, k;
  LumaSums(a, planes, x, row.y, r, &s, &k);
  // A disc without weight keeps the sharp pixel (its average is undefined).
  if (k == 0) {
    row.out[x] = sharp;
    return;
  }
  if (tail && row.weight[x] == 0) {
    s += sharp;
    k += 1;
  }
  row.out[x] = disc::ScalarLuma(s, k, disc::HighlightProduct(row.highlight[x], a.gain), a.curve);
}

// The vector path's arithmetic for the group at column x, from its sums.
inline void LumaFinish(const LumaArgs& a, const LumaRow& row, int32_t x, const Lanes8& s,
                       const Lanes8& k) {
  const uint16x8_t t16 =
      kaz_vmull_u8(vld1_u8(row.highlight + x), vdup_n_u8(static_cast<uint8_t>(a.gain)));
  const float32x4_t limit = vdupq_n_f32(255.9f);
  uint32_t j[8];
  {
    const float32x4_t t = kaz_vcvtq_f32_u32(kaz_vmovl_low_u16(t16));
    const float32x4_t v = kaz_vminq_f32(vaddq_f32(EstimatedRatio(s.lo, k.lo), t), limit);
    vst1q_u32(j, kaz_vcvtq_u32_f32(
                     vmulq_n_f32(vmulq_n_f32(vmulq_n_f32(v, 0.00390625f), 255.0f), 16.0f)));
  }
  {
    const float32x4_t t = kaz_vcvtq_f32_u32(kaz_vmovl_high_u16(t16));
    const float32x4_t v = kaz_vminq_f32(vaddq_f32(EstimatedRatio(s.hi, k.hi), t), limit);
    vst1q_u32(j + 4, kaz_vcvtq_u32_f32(
                         vmulq_n_f32(vmulq_n_f32(vmulq_n_f32(v, 0.00390625f), 255.0f), 16.0f)));
  }
  // Every index lies in the curve (v <= 255.9, NaN and negatives give 0), so all eight are looked
  // up and the lanes whose K is 0 take the sharp pixel afterwards. The bytes are gathered in a
  // register: eight byte stores read back as one vector would wait for the stores to drain.
  uint64_t curved = 0;
#pragma GCC unroll 8
  for (int32_t i = 0; i < 8; ++i) curved |= static_cast<uint64_t>(a.curve[j[i]]) << (8 * i);
  vst1_u8(row.out + x, vbsl_u8(ZeroMask(k), vld1_u8(row.sharp + x), vcreate_u8(curved)));
}

inline void LumaGroup(const LumaArgs& a, const LumaRow& row, int32_t x, int32_t r) {
  if (r == 0) {
    memcpy(row.out + x, row.sharp + x, 8);
    return;
  }
  Lanes8 s, k;
  if (a.constSums != nullptr && r == a.constSums->radius) {
    const uint32_t* sr = disc::Row32(*a.constSums->s, row.y) + x;
    const uint32_t* kr = disc::Row32(*a.constSums->k, row.y) + x;
    s = Lanes8{vld1q_u32(sr), vld1q_u32(sr + 4)};
    k = Lanes8{vld1q_u32(kr), vld1q_u32(kr + 4)};
  } else {
    const int32_t rt = disc::TableRadius(r);
    s = DiscSum8(a.s, x + a.pad, row.y + a.pad, rt, a.table);
    k = DiscSum8(a.k, x + a.pad, row.y + a.pad, rt, a.table);
  }
  LumaFinish(a, row, x, s, k);
}

// G neighbouring groups of one radius r (1..26) from the integrals, when their discs lie inside
// them; false (nothing written) otherwise.
template <int G>
inline bool LumaGroupsInside(const LumaArgs& a, const LumaRow& row, const SumPlanes& planes,
                             int32_t x, int32_t r) {
  if (!Inside(planes, x + a.pad, row.y + a.pad, r, 8 * G)) return false;
  Lanes8 sums[2][G];
  SumsInside<2, G>(planes, x + a.pad, row.y + a.pad, r, a.table, sums);
  for (int g = 0; g < G; ++g) LumaFinish(a, row, x + 8 * g, sums[0][g], sums[1][g]);
  return true;
}

void LumaRows(const LumaArgs& a, int32_t w, disc::Band band) {
  const SumPlanes planes = PlanesOf({&a.s, &a.k});
  for (int32_t y = band.y0; y < band.y1; ++y) {
    const LumaRow row = LumaRowAt(a, y);
    const uint8_t* map = row.map;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const int32_t r = LumaGroupRadius(map + x);
      if (r < 0) {
        for (int32_t i = 0; i < 8; ++i) LumaPixel(a, row, planes, x + i, false);
        continue;
      }
      // Sums read from the integrals, for this group and the next one of the same radius.
      const bool fromIntegrals =
          r != 0 && (a.constSums == nullptr || r != a.constSums->radius);
      if (fromIntegrals) {
        const int32_t rt = disc::TableRadius(r);
        const int32_t run = RunOfRadius(map, x, w, r, LumaGroupRadius);
        if (run == 3 && LumaGroupsInside<3>(a, row, planes, x, rt)) {
          x += 16;
          continue;
        }
        if (run >= 2 && LumaGroupsInside<2>(a, row, planes, x, rt)) {
          x += 8;
          continue;
        }
        if (LumaGroupsInside<1>(a, row, planes, x, rt)) continue;
      }
      LumaGroup(a, row, x, r);
    }
    for (; x < w; ++x) LumaPixel(a, row, planes, x, true);
  }
}

void RunLuma(const disc::ConstSums* constSums, const Mat& map, Mat& out, int32_t y0, int32_t y1,
             int32_t pad, int32_t gain, const Mat& sharp, const Mat& weight, const Mat& s,
             const Mat& k, const Mat& highlight, const int32_t (*table)[kDiscTableWidth],
             const uint8_t* curve) {
  disc::Call c;
  if (!disc::PrepareLuma(map, out, pad, sharp, weight, s, k, highlight, curve, table, constSums,
                         y0, y1, &c))
    return;
  const LumaArgs a{&map, &out, pad, gain, &sharp, &weight, c.s, c.k, &highlight, table, curve,
                   constSums};
  LumaRows(a, c.w, c.band);
}

}  // namespace

namespace {

// G neighbouring groups of the highlight spread of one radius r (0..26) at column x of output
// row o, from the integrals, when their discs lie inside them; false (nothing written) otherwise.
template <int G>
inline bool ShineGroupsInside(const SumPlanes& planes, uint8_t* o, int32_t x, int32_t pad,
                              int32_t Y, int32_t r, const int32_t (*table)[kDiscTableWidth]) {
  if (!Inside(planes, x + pad, Y, r, 8 * G)) return false;
  Lanes8 sums[2][G];
  SumsInside<2, G>(planes, x + pad, Y, r, table, sums);
  for (int g = 0; g < G; ++g) vst1_u8(o + x + 8 * g, RatioToU8(sums[0][g], sums[1][g]));
  return true;
}

}  // namespace

void DiskBlurShineRows(const Mat& map, Mat& out, const Mat& s, const Mat& k, int32_t y0,
                       int32_t y1, int32_t pad, const int32_t (*table)[kDiscTableWidth]) {
  disc::Call c;
  if (!disc::PrepareShine(map, out, s, k, pad, table, y0, y1, &c)) return;
  const int32_t w = c.w;
  const Integral &sv = c.s, &kv = c.k;
  const SumPlanes planes = PlanesOf({&sv, &kv});
  const disc::Band band = c.band;
  for (int32_t y = band.y0; y < band.y1; ++y) {
    const uint8_t* m = disc::Row8(map, y);
    uint8_t* o = disc::Row8(out, y + pad) + pad;
    const int32_t Y = y + pad;
    const auto pixel = [&](int32_t i) {
      const int32_t rt = disc::TableRadius(ShineRadius(m[i]));
      uint32_t sums[2];
      if (!PixelSumsInside<2>(planes, i + pad, Y, rt, table, sums)) {
        sums[0] = disc::DiscSum(sv, i + pad, Y, rt, table);
        sums[1] = disc::DiscSum(kv, i + pad, Y, rt, table);
      }
      o[i] = disc::ScalarRatioU8(sums[0], sums[1]);
    };
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const int32_t r = ShineGroupRadius(m + x);
      if (r < 0) {
        for (int32_t i = x; i < x + 8; ++i) pixel(i);
        continue;
      }
      const int32_t rt = disc::TableRadius(r);
      const int32_t run = RunOfRadius(m, x, w, r, ShineGroupRadius);
      if (run == 3 && ShineGroupsInside<3>(planes, o, x, pad, Y, rt, table)) {
        x += 16;
        continue;
      }
      if (run >= 2 && ShineGroupsInside<2>(planes, o, x, pad, Y, rt, table)) {
        x += 8;
        continue;
      }
      if (ShineGroupsInside<1>(planes, o, x, pad, Y, rt, table)) continue;
      vst1_u8(o + x, RatioToU8(DiscSum8(sv, x + pad, Y, rt, table),
                               DiscSum8(kv, x + pad, Y, rt, table)));
    }
    for (; x < w; ++x) pixel(x);
  }
}

void DiscBlurRows(const Mat& map, Mat& out, int32_t y0, int32_t y1, int32_t pad, int32_t gain,
                  const Mat& sharp, const Mat& weight, const Mat& s, const Mat& k,
                  const Mat& highlight, const int32_t (*table)[kDiscTableWidth],
                  const uint8_t* curve) {
  RunLuma(nullptr, map, out, y0, y1, pad, gain, sharp, weight, s, k, highlight, table, curve);
}

void DiscBlurConstRows(const Mat& sR, const Mat& kR, int32_t radius, const Mat& map, Mat& out,
                       int32_t y0, int32_t y1, int32_t pad, int32_t gain, const Mat& sharp,
                       const Mat& weight, const Mat& s, const Mat& k, const Mat& highlight,
                       const int32_t (*table)[kDiscTableWidth], const uint8_t* curve) {
  const disc::ConstSums c{&sR, &kR, radius};
  RunLuma(&c, map, out, y0, y1, pad, gain, sharp, weight, s, k, highlight, table, curve);
}

namespace {

// G neighbouring chroma groups of one radius r at column x, from the integrals S_U, S_V and K,
// when their discs lie inside them, each finished by finish(column, S_U, S_V, K); false (nothing
// written) otherwise.
template <int G, class Finish>
inline bool ChromaGroupsInside(const SumPlanes& planes, int32_t x, int32_t pad, int32_t Y,
                               int32_t r, const int32_t (*table)[kDiscTableWidth],
                               const Finish& finish) {
  if (!Inside(planes, x + pad, Y, r, 8 * G)) return false;
  Lanes8 sums[3][G];
  SumsInside<3, G>(planes, x + pad, Y, r, table, sums);
  for (int g = 0; g < G; ++g) finish(x + 8 * g, sums[0][g], sums[1][g], sums[2][g]);
  return true;
}

}  // namespace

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
  const SumPlanes planes = PlanesOf({&su, &sv, &kv});
  const disc::Band band = c.band;
  for (int32_t y = band.y0; y < band.y1; ++y) {
    const uint8_t* m = disc::Row8(map, y);
    const uint8_t* pu = disc::Row8(sharpU, y);
    const uint8_t* pv = disc::Row8(sharpV, y);
    const uint8_t* wt = disc::Row8(weight, y);
    uint8_t* ou = disc::Row8(outU, y);
    uint8_t* ov = disc::Row8(outV, y);
    const int32_t Y = y + pad;
    auto pixel = [&](int32_t x, bool tail) {
      const int32_t r = ChromaRadius(m[x]);
      const int32_t rt = disc::TableRadius(r);
      uint32_t u = 0, v = 0, n = 0;
      uint32_t sums[3];
      if (r != 0 && PixelSumsInside<3>(planes, x + pad, Y, rt, table, sums)) {
        u = sums[0];
        v = sums[1];
        n = sums[2];
      } else if (r != 0) {
        n = disc::DiscSum(kv, x + pad, Y, rt, table);
        u = disc::DiscSum(su, x + pad, Y, rt, table);
        v = disc::DiscSum(sv, x + pad, Y, rt, table);
      }
      // Radius 0, or a disc without weight: the sharp pair.
      if (n == 0) {
        ou[x] = pu[x];
        ov[x] = pv[x];
        return;
      }
      if (tail && wt[x] == 0) {
        u += pu[x];
        v += pv[x];
        n += 1;
      }
      ou[x] = disc::ScalarRatioU8(u, n);
      ov[x] = disc::ScalarRatioU8(v, n);
    };
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const int32_t r = ChromaGroupRadius(m + x);
      if (r < 0) {
        for (int32_t i = x; i < x + 8; ++i) pixel(i, false);
        continue;
      }
      if (r == 0) {
        memcpy(ou + x, pu + x, 8);
        memcpy(ov + x, pv + x, 8);
        continue;
      }
      const int32_t rt = disc::TableRadius(r);
      const auto finish = [&](int32_t gx, const Lanes8& su8, const Lanes8& sv8,
                              const Lanes8& n) {
        const uint8x8_t zero = ZeroMask(n);
        const Recip8 r = RecipOf(n);
        vst1_u8(ou + gx, vbsl_u8(zero, vld1_u8(pu + gx), RatioToU8(su8, r)));
        vst1_u8(ov + gx, vbsl_u8(zero, vld1_u8(pv + gx), RatioToU8(sv8, r)));
      };
      const int32_t run = RunOfRadius(m, x, w, r, ChromaGroupRadius);
      if (run == 3 && ChromaGroupsInside<3>(planes, x, pad, Y, rt, table, finish)) {
        x += 16;
        continue;
      }
      if (run >= 2 && ChromaGroupsInside<2>(planes, x, pad, Y, rt, table, finish)) {
        x += 8;
        continue;
      }
      if (ChromaGroupsInside<1>(planes, x, pad, Y, rt, table, finish)) continue;
      const Lanes8 n = DiscSum8(kv, x + pad, Y, rt, table);
      finish(x, DiscSum8(su, x + pad, Y, rt, table), DiscSum8(sv, x + pad, Y, rt, table), n);
    }
    for (; x < w; ++x) pixel(x, true);
  }
}

// ---- Stage functions ----

void kazBokeh_DiskBlurShine(const Mat& map, Mat& out, const Mat& s, const Mat& k, int32_t pad,
                            const int32_t (*table)[kDiscTableWidth]) {
  band_pool::RunThreeBands("kazBokeh_DiskBlurShine", band_pool::Thirds(map.rows),
                           [&](int32_t y0, int32_t y1) {
                             DiskBlurShineRows(map, out, s, k, y0, y1, pad, table);
                             return 0;
                           });
}

void kazBokeh_DiscBlur(const Mat& map, Mat& out, int32_t pad, int32_t gain, const Mat& sharp,
                       const Mat& weight, const Mat& s, const Mat& k, const Mat& highlight,
                       const int32_t (*table)[kDiscTableWidth], const uint8_t* curve) {
  band_pool::RunThreeBands("kazBokeh_DiscBlur", band_pool::Thirds(map.rows),
                           [&](int32_t y0, int32_t y1) {
                             DiscBlurRows(map, out, y0, y1, pad, gain, sharp, weight, s, k,
                                          highlight, table, curve);
                             return 0;
                           });
}

void kazBokeh_DiscBlurCONST(const Mat& sR, const Mat& kR, int32_t radius, const Mat& map,
                            Mat& out, int32_t pad, int32_t gain, const Mat& sharp,
                            const Mat& weight, const Mat& s, const Mat& k, const Mat& highlight,
                            const int32_t (*table)[kDiscTableWidth], const uint8_t* curve) {
  band_pool::RunThreeBands("kazBokeh_DiscBlurCONST", band_pool::Thirds(map.rows),
                           [&](int32_t y0, int32_t y1) {
                             DiscBlurConstRows(sR, kR, radius, map, out, y0, y1, pad, gain,
                                               sharp, weight, s, k, highlight, table, curve);
                             return 0;
                           });
}

void DiscBlurChromaBands(const Mat& map, Mat& outU, Mat& outV, int32_t pad, const Mat& sharpU,
                         const Mat& sharpV, const Mat& weight, const Mat& sU, const Mat& sV,
                         const Mat& k, const int32_t (*table)[kDiscTableWidth]) {
  const band_pool::Edges e = band_pool::Thirds(map.rows);
  for (int32_t i = 0; i < 3; ++i)
    DiscBlurChromaRows(map, outU, outV, e.y[i], e.y[i + 1], pad, sharpU, sharpV, weight, sU, sV,
                       k, table);
}
