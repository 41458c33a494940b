// shine_map.cpp: the highlight curve and spread table, the highlight value, flag and integral
// kernels with their stage functions, and the removal of large highlight blobs. Read
// shine_map_ref.cpp first: it is the pixel-by-pixel form the kernels equal byte for byte.
//
// Groups of eight pixels (x + 8 <= W) use 16-bit vector arithmetic: the defocus scaling as a
// shift-and-multiply in place of the division by 192, the flag as a saturating product and a
// shift. The row's last W mod 8 pixels use the float division and the P >= 255 test instead, so
// the two can differ (on purpose: the map's bytes follow each pixel's path).
#include "refocus/shine_map.h"

#include <stdint.h>
#include <string.h>

#include "base/kaz_alloc.h"
#include "base/simd.h"
#include "cpufilters/labeling.h"
#include "refocus/band_pool.h"
#include "refocus/refocus_internal.h"
#include "refocus/shine_map_internal.h"

namespace {

struct SpreadTable {
  uint8_t v[128][256];
};

constexpr SpreadTable MakeSpreadTable() {
  constexpr double kSlopes[19] = {0.35174, 0.33096, 0.3089,  0.2863,  0.2668,
                                  0.24777, 0.2306,  0.2123,  0.19295, 0.17325,
                                  0.15594, 0.13584, 0.1161,  0.09703, 0.0787,
                                  0.0612,  0.0452,  0.0294,  0.01247};
  SpreadTable t{};
  for (int a = 0; a < 128; ++a) {
    for (int h = 0; h < 256; ++h) {
      const double s = a < 19 ? kSlopes[a] : 0.0;
      t.v[a][h] = static_cast<uint8_t>(1 + static_cast<int>(h * s));
    }
  }
  return t;
}

constexpr SpreadTable kSpreadTable = MakeSpreadTable();

}  // namespace

const uint8_t (&HighlightSpreadTable)[128][256] = kSpreadTable.v;

int32_t BuildShineLut(const Mat& plane, int32_t k1, int32_t cap, uint8_t* curve) {
  if (plane.data == nullptr || curve == nullptr) return kRefocusInvalid;
  uint64_t sum = 0;
  for (int32_t y = 0; y < plane.rows; y += 2) {
    const uint8_t* row = shine::Row8(plane, y);
    int32_t x = 0;
    // 16 bytes at a time into 32-bit lanes (a row of up to 2^24 pixels cannot overflow them).
    uint32x4_t acc = vdupq_n_u32(0);
    for (; x + 16 <= plane.cols; x += 16) acc = vpadalq_u16(acc, vpaddlq_u8(vld1q_u8(row + x)));
    sum += static_cast<uint64_t>(vgetq_lane_u32(acc, 0)) + vgetq_lane_u32(acc, 1) +
           vgetq_lane_u32(acc, 2) + vgetq_lane_u32(acc, 3);
    for (; x < plane.cols; ++x) sum += row[x];
  }
  const int64_t half = static_cast<int64_t>(plane.cols) * plane.rows / 2;
  const int64_t mean = half > 0 ? static_cast<int64_t>(sum / static_cast<uint64_t>(half)) : 0;
  const float f = static_cast<float>(mean > 100 ? mean : 100) / 100.0f - 1.0f;
  const int64_t t = kaz_fcvtzs_s32(static_cast<float>(255 * static_cast<int64_t>(k1)) /
                                   (100.0f / (f + f + 1.0f)));
  const int64_t c = cap < 128 ? cap : 128;
  for (int32_t i = 0; i < 256; ++i) {
    const int64_t u = i + t - 255 > 0 ? i + t - 255 : 0;
    const int64_t q = t != 0 ? ((u * 16384) / t) / 128 : 0;
    const int64_t v = q * c * q;
    curve[i] = ((v >> 21) & 1) != 0 ? 255 : static_cast<uint8_t>(2 * (v / 16384));
  }
  return kRefocusOk;
}

int32_t ShineMapRows(const Mat& L, const Mat& D, int32_t focus, int32_t pad, Mat& HV, Mat& F,
                     const uint8_t* curve, int32_t y0, int32_t y1) {
  if (!shine::MapGeometry(L, D, pad, HV, F, curve, &y0, &y1)) return kRefocusInvalid;
  const int32_t w = L.cols;
  if (y0 >= y1 || w < 1) return kRefocusOk;
  // A and B of one row, kept from the second pass for the third. Each pass reads only the row it
  // writes, so the three run row by row.
  if (2 * int64_t{w} > INT32_MAX) return kRefocusNoMemory;
  uint8_t* weightsA = static_cast<uint8_t*>(iacMalloc(2 * w));
  if (weightsA == nullptr) return kRefocusNoMemory;
  uint8_t* weightsB = weightsA + w;
  const uint32_t k = shine::FocusScale(focus);
  // The curve with the values below the highlight floor cleared, and both weights of every
  // depth: table look-ups in place of a test and the weights' arithmetic at each pixel.
  uint8_t highlight[256], weightOfA[256], weightOfB[256];
  for (int32_t i = 0; i < 256; ++i) {
    highlight[i] = curve[i] >= shine::kMinHighlight ? curve[i] : 0;
    const shine::Weights wt = shine::WeightsOf(static_cast<uint8_t>(i), focus, k);
    weightOfA[i] = wt.a;
    weightOfB[i] = wt.b;
  }

  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* l = shine::Row8(L, y);
    const uint8_t* d = shine::Row8(D, y);
    uint8_t* hv = shine::Row8(HV, y + pad) + pad;
    uint8_t* f = shine::Row8(F, y + pad) + pad;
    uint8_t* a = weightsA;
    uint8_t* b = weightsB;
    for (int32_t x = 0; x < w; ++x) {
      hv[x] = highlight[l[x]];
      a[x] = weightOfA[d[x]];
      b[x] = weightOfB[d[x]];
    }
    int32_t x = 0;
    // h' = ((((127 - B) h) >> 6) x 85) >> 8: at most 32130, then 42670, so 16 bits hold it.
    for (; x + 8 <= w; x += 8) {
      const uint8x8_t defocus = vsub_u8(vdup_n_u8(127), vld1_u8(b + x));
      uint16x8_t p = vshrq_n_u16(kaz_vmull_u8(defocus, vld1_u8(hv + x)), 6);
      p = vshrq_n_u16(vmulq_n_u16(p, 85), 8);
      vst1_u8(hv + x, vmovn_u16(p));
    }
    for (; x < w; ++x) hv[x] = shine::ScaleScalar(b[x], hv[x]);

    for (x = 0; x + 8 <= w; x += 8) {
      uint8_t spread[8];
      for (int32_t i = 0; i < 8; ++i) spread[i] = HighlightSpreadTable[a[x + i]][hv[x + i]];
      const uint8x8_t defocus = vsub_u8(vdup_n_u8(127), vld1_u8(b + x));
      const uint8x8_t p = vqmovn_u16(kaz_vmull_u8(vld1_u8(spread), defocus));
      vst1_u8(f + x, vshr_n_u8(p, 7));
    }
    for (; x < w; ++x) f[x] = shine::FlagScalar(HighlightSpreadTable[a[x]][hv[x]] * (127 - b[x]));
  }
  iacFree(weightsA);
  return kRefocusOk;
}

void ComputeShinMapRows(int32_t pad, const Mat& D, const Mat& HV, const Mat& F, Mat& S, Mat& K,
                        int32_t y0, int32_t y1, bool refineDepth) {
  int32_t w;
  if (!shine::SumGeometry(pad, D, HV, F, S, K, &w, &y0, &y1)) return;
  const int32_t thr = shine::CountThreshold(refineDepth);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* d = shine::Row8(D, y);
    const uint8_t* hv = shine::Row8(HV, y + pad) + pad;
    const uint8_t* f = shine::Row8(F, y + pad) + pad;
    int32_t* s = shine::Row32(S, y + pad) + pad;
    int32_t* k = shine::Row32(K, y + pad) + pad;
    int32_t count = 0, sum = 0;
    // The groups add F's value itself where the depth passes (the same while F holds 0 and 1).
    int32_t x = MaskedWeightedPrefixGroups(hv, d, f, thr, w, &count, &sum, k, s);
    for (; x < w; ++x) {
      if (d[x] > thr && f[x] != 0) {
        count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
        sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + hv[x]);
      }
      k[x] = count;
      s[x] = sum;
    }
    for (int32_t i = 0; i < pad; ++i) {
      k[w + i] = count;
      s[w + i] = sum;
    }
  }
}

int32_t kazBokeh_ShineMap(const Mat& L, const Mat& D, int32_t focus, int32_t pad, Mat& HV, Mat& F,
                          const uint8_t* curve) {
  return band_pool::RunThreeBands(
      "kazBokeh_ShineMap", band_pool::Thirds(D.rows), [&](int32_t y0, int32_t y1) {
        return ShineMapRows(L, D, focus, pad, HV, F, curve, y0, y1);
      });
}

void kazBokeh_ComputeShinMap(int32_t pad, const Mat& D, const Mat& HV, const Mat& F, Mat& S,
                             Mat& K, bool refineDepth) {
  const band_pool::Edges e = band_pool::ThirdsOfFour(D.rows);
  band_pool::RunThreeBands("kazBokeh_ComputeShinMap", e, [&](int32_t y0, int32_t y1) {
    ComputeShinMapRows(pad, D, HV, F, S, K, y0, y1, refineDepth);
    return 0;
  });
}

int32_t RemoveLargeHighlightBlobs(Mat& plane, int32_t r) {
  if (plane.data == nullptr || plane.depthBytes != 1 || plane.nChannels != 1)
    return kRefocusInvalid;
  const int32_t w = plane.cols, h = plane.rows;
  if (w < 1 || h < 1) return kRefocusOk;
  Bitmap* marks = BitmapCreate(w, h, 16, 1);
  Bitmap* labels = BitmapCreate(w, h, 16, 1);
  ComponentBox* boxes = nullptr;
  uint8_t* keep = nullptr;
  auto finish = [&](int32_t status) {
    AlignedFree(keep);
    AlignedFree(boxes);
    BitmapFree(&marks);
    BitmapFree(&labels);
    return status;
  };
  if (marks == nullptr || labels == nullptr) return finish(kRefocusNoMemory);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = shine::Row8(plane, y);
    uint16_t* m = reinterpret_cast<uint16_t*>(marks->rows[y]);
    for (int32_t x = 0; x < w; ++x) m[x] = p[x] != 0 ? 1 : 0;
  }
  const int32_t n = LabelComponents(marks, 0, labels, &boxes);
  if (n < 0) return finish(kRefocusNoMemory);
  if (n == 0) return finish(kRefocusOk);
  // trunc((r x pi) x r x 3) in double, saturated to 32 bits.
  const double bound = ((static_cast<double>(r) * 3.141592653589) * static_cast<double>(r)) * 3.0;
  const int64_t limit = bound >= 2147483647.0 ? INT32_MAX : static_cast<int64_t>(bound);
  keep = static_cast<uint8_t*>(AlignedMalloc(static_cast<size_t>(n) + 1, 64));
  if (keep == nullptr) return finish(kRefocusNoMemory);
  keep[0] = 1;  // background
  for (int32_t i = 0; i < n; ++i) {
    const ComponentBox& b = boxes[i];
    const int64_t area = static_cast<int64_t>(b.x1 - b.x0) * (b.y1 - b.y0);
    keep[i + 1] = area <= limit ? 1 : 0;
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = shine::Row8(plane, y);
    const int16_t* l = reinterpret_cast<const int16_t*>(labels->rows[y]);
    for (int32_t x = 0; x < w; ++x)
      if (p[x] != 0 && l[x] > 0 && l[x] <= n && keep[l[x]] == 0) p[x] = 0;
  }
  return finish(kRefocusOk);
}
