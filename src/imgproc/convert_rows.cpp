// convert_rows.cpp: the row-range converters through planar RGB, planar YUV 4:4:4 and HSV, and
// their whole-image forms. Each checks records, formats, sides, planes, sizes and the row range
// before the first write, then runs its row kernel over the range.
#include "src/imgproc/convert_rows_internal.h"
#include "src/imgproc/kaz_convert_more.h"

namespace {

// Converts row ranges or whole images between NV21, planar YUV, RGB, grey and HSV. Most entries
// pass a constant Contract and a lambda to RunRows, which lets Begin test the images and the
// range, then calls the lambda once per row or row pair. The lambda only works out row pointers
// and calls a kernel. The two NV21 to HSV entries share a separate function with its own checks
// and no row range. There is no mutable global state, so calls on separate row ranges depend only
// on their images.
inline uint8_t* Row(uint8_t* plane, int32_t stride, int64_t y) { return plane + y * stride; }
inline const uint8_t* Row(const uint8_t* plane, int32_t stride, int64_t y) {
  return plane + y * stride;
}

// Looks only at the planes the format uses, so a null third pointer in a two-plane image is no
// error.
bool HasPlanes(const KAZ_IMAGE* img, int planes) {
  for (int p = 0; p < planes; ++p) {
    if (img->data[p] == nullptr) return false;
  }
  return true;
}

// Row y of each of the three planes.
struct Rows3 {
  const uint8_t* p[3];
};
struct MutRows3 {
  uint8_t* p[3];
};
// Reads three plane pointers and strides, so it fits three-plane images only; two-plane and packed
// ones use Row. The result is a temporary: a kernel given its p may use the array only during the
// call.
inline Rows3 At(const KAZ_IMAGE* img, int64_t y) {
  return {{Row(img->data[0], img->stride[0], y), Row(img->data[1], img->stride[1], y),
           Row(img->data[2], img->stride[2], y)}};
}
inline MutRows3 At(KAZ_IMAGE* img, int64_t y) {
  return {{Row(img->data[0], img->stride[0], y), Row(img->data[1], img->stride[1], y),
           Row(img->data[2], img->stride[2], y)}};
}

// The rows a kernel walks: [first, end) checked against the rows both images hold. Pair kernels
// walk whole pairs, so their bounds are rounded down to even first.
struct Range {
  int32_t status;  // 0 go on, else the answer
  int64_t first, end;
  bool empty;
};
// Pair ranges round both ends down, so neighbouring calls still meet: 0 to 5 and 5 to 10 become 0
// to 4 and 4 to 10, with no pair lost or done twice.
Range CheckRange(int32_t first, int32_t end, bool pairs, int64_t limit) {
  if (first < 0) return {3, 0, 0, true};
  int64_t f = first, e = end;
  if (pairs) {
    f &= ~int64_t(1);
    e = e < 0 ? 0 : e & ~int64_t(1);
  }
  // Emptiness is tested before the limit, so an empty range past the image succeeds. The limit
  // sees the rounded end: for pairs, end 5 passes on an image of 4 rows.
  if (f >= e) return {0, f, e, true};
  if (e > limit) return {3, f, e, true};
  return {0, f, e, false};
}

inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }

// What a member accepts, tested in one place before anything is written.
struct Contract {
  int32_t srcFormat, dstFormat;
  int32_t formatStatus;  // answer for a wrong format
  int srcPlanes, dstPlanes;
  int32_t minWidth, minHeight;  // of both images
  // Names the image whose width is handed to the kernel; the other image must be at least as wide.
  bool walksSrcColumns;         // else the destination's, read from the source
  bool pairs;
  bool evenDstWidth;  // a column pair must not reach past the row
  // Gives the last row and column a partner, and lets the source's last two rows serve as a whole
  // pair.
  bool evenSrcSides;
  bool dstRowsOnly;  // rows past the source reuse its last pair
};

// Formats are tested before sides and planes, so a wrong format gets its own status even when the
// planes are missing too. Planes are required even if the range turns out empty.
Range Begin(const KAZ_IMAGE* src, const KAZ_IMAGE* dst, const Contract& c, int32_t first,
            int32_t end) {
  const Range refused = {3, 0, 0, true};
  if (!src || !dst) return refused;
  if (src->format != c.srcFormat || dst->format != c.dstFormat) {
    return {c.formatStatus, 0, 0, true};
  }
  if (src->width < c.minWidth || dst->width < c.minWidth || src->height < c.minHeight ||
      dst->height < c.minHeight) {
    return refused;
  }
  if (!HasPlanes(src, c.srcPlanes) || !HasPlanes(dst, c.dstPlanes)) return refused;
  if (c.evenDstWidth && (dst->width & 1) != 0) return refused;
  if (c.evenSrcSides && ((src->width | src->height) & 1) != 0) return refused;
  if (c.walksSrcColumns ? dst->width < src->width : src->width < dst->width) return refused;
  // Normally the shorter image sets the limit; with dstRowsOnly the destination alone does, and
  // the row function must then cope with rows past the source.
  return CheckRange(first, end, c.pairs,
                    c.dstRowsOnly ? dst->height : Min(src->height, dst->height));
}

// clang-format off
const Contract kNV21ToRGBPlanar = {18, 35, 3, 2, 3, 2, 2, false, true,  true,  true,  true};
// The source height may be odd here: with 5 rows in both images, end 5 rounds to 4 and the last
// row stays unwritten.
const Contract kNV21ToBGRRound  = {18, 1,  3, 2, 1, 2, 2, false, true,  true,  false, false};
const Contract kYUV444ToRGB     = {19, 35, 3, 3, 3, 2, 1, false, false, false, false, false};
const Contract kRGBToYUV444     = {35, 19, 3, 3, 3, 2, 2, true,  false, false, false, false};
// The source drives the columns here, so evenSrcSides is what keeps column pairs whole; the
// destination may be wider.
const Contract kRGBToNV21       = {35, 18, 3, 3, 2, 2, 2, true,  true,  false, true,  false};
const Contract kRGBToGray       = {35, 9,  3, 3, 1, 2, 1, true,  false, false, false, false};
// A wrong format answers 4 for the HSV outputs, not 3, and zero minimum sides let empty images
// through.
const Contract kYUV444ToHSV     = {19, 33, 4, 3, 1, 0, 0, false, false, false, false, false};
const Contract kYUV444ToHSVPlanar = {19, 34, 4, 3, 3, 0, 0, false, false, false, false, false};
// clang-format on

// Checks, then runs row(y) for every row (or first row of every pair) of the range.
template <typename RowFn>
int32_t RunRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, const Contract& c, int32_t first, int32_t end,
                RowFn row) {
  const Range r = Begin(src, dst, c, first, end);
  // An empty range returns status 0 without calling row, so callers can't tell it from a finished
  // conversion.
  if (r.status != 0 || r.empty) return r.status;
  // In pair mode y is even and y + 1 is still below the rounded end, so row may use both.
  for (int64_t y = r.first; y < r.end; y += c.pairs ? 2 : 1) row(y);
  return 0;
}

int32_t YUV444ToHSVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow, int32_t endRow,
                        bool planar) {
  const Contract& c = planar ? kYUV444ToHSVPlanar : kYUV444ToHSV;
  return RunRows(src, dst, c, firstRow, endRow, [&](int64_t y) {
    if (planar) {
      kazYUV444ToHSVRow(At(src, y).p, At(dst, y).p, 1, dst->width);
    } else {
      // The packed form reuses the planar kernel: three pointers one byte apart with a step of 3
      // address the interleaved channels, where separate planes use a step of 1.
      uint8_t* d = Row(dst->data[0], dst->stride[0], y);
      uint8_t* const packed[3] = {d, d + 1, d + 2};
      kazYUV444ToHSVRow(At(src, y).p, packed, 3, dst->width);
    }
  });
}

int32_t NV21ToHSV(const KAZ_IMAGE* src, KAZ_IMAGE* dst, bool fullRange) {
  if (!src || !dst) return 3;
  if (src->format != 18 || dst->format != 33) return 4;
  // The OR gathers the lowest bits, so one odd side among the four is enough to refuse. Even sides
  // are what make row y + 1 exist in the loop below.
  if (((src->width | src->height | dst->width | dst->height) & 1) != 0) return 3;
  // An empty destination succeeds before planes and sizes are looked at, so it may have null
  // planes.
  if (dst->height < 1) return 0;
  if (!HasPlanes(src, 2) || !HasPlanes(dst, 1)) return 3;
  if (src->width < dst->width || src->height < dst->height) return 3;
  for (int64_t y = 0; y < dst->height; y += 2) {
    // The chroma plane steps with its own stride.
    kazNV21ToHSVRowPair(
        Row(src->data[0], src->stride[0], y), Row(src->data[0], src->stride[0], y + 1),
        Row(src->data[1], src->stride[1], y / 2), Row(dst->data[0], dst->stride[0], y),
        Row(dst->data[0], dst->stride[0], y + 1), dst->width, fullRange);
  }
  return 0;
}

}  // namespace

int32_t kazNV21ToRGBPlanarRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                               int32_t endRow) {
  return RunRows(src, dst, kNV21ToRGBPlanar, firstRow, endRow, [&](int64_t y) {
    // Rows past the source take its last two rows, which must be a whole pair.
    const int64_t sy = y < src->height ? y : src->height - 2;
    // With 4 source rows and 8 destination rows, y = 4 and y = 6 both read source rows 2 and 3 and
    // chroma row 1. The contract's even source height keeps sy even, so luma and chroma stay
    // matched.
    kazNV21ToRGBPlanarRowPair(
        Row(src->data[0], src->stride[0], sy), Row(src->data[0], src->stride[0], sy + 1),
        Row(src->data[1], src->stride[1], sy / 2), At(dst, y).p, At(dst, y + 1).p, dst->width);
  });
}

// The range ends at the source height, so the whole-image form never repeats rows: a taller
// destination keeps its lower rows, and a shorter one is refused with 3.
int32_t kazNV21ToRGBPlanar(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src) return 3;
  return kazNV21ToRGBPlanarRows(src, dst, 0, src->height);
}

int32_t kazNV21ToBGRRowsRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                              int32_t endRow) {
  return RunRows(src, dst, kNV21ToBGRRound, firstRow, endRow, [&](int64_t y) {
    kazNV21ToBGRRoundRowPair(
        Row(src->data[0], src->stride[0], y), Row(src->data[0], src->stride[0], y + 1),
        Row(src->data[1], src->stride[1], y / 2), Row(dst->data[0], dst->stride[0], y),
        Row(dst->data[0], dst->stride[0], y + 1), dst->width);
  });
}

int32_t kazNV21ToBGRRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  // Needed here because src->height is read before RunRows tests the pointers.
  if (!src) return 3;
  return kazNV21ToBGRRowsRound(src, dst, 0, src->height);
}

int32_t kazYUV444ToRGBPlanarRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                                 int32_t endRow) {
  return RunRows(src, dst, kYUV444ToRGB, firstRow, endRow, [&](int64_t y) {
    kazYUV444ToRGBPlanarRow(At(src, y).p, At(dst, y).p, dst->width);
  });
}

int32_t kazYUV444ToRGBPlanar(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src) return 3;
  return kazYUV444ToRGBPlanarRows(src, dst, 0, src->height);
}

int32_t kazRGBPlanarToYUV444Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                                 int32_t endRow) {
  return RunRows(src, dst, kRGBToYUV444, firstRow, endRow, [&](int64_t y) {
    kazRGBPlanarToYUV444Row(At(src, y).p, At(dst, y).p, src->width);
  });
}

int32_t kazRGBPlanarToYUV444(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src) return 3;
  return kazRGBPlanarToYUV444Rows(src, dst, 0, src->height);
}

int32_t kazRGBPlanarToNV21Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                               int32_t endRow) {
  return RunRows(src, dst, kRGBToNV21, firstRow, endRow, [&](int64_t y) {
    // Two RGB rows yield two luma rows and one chroma row, so the chroma plane is indexed by y /
    // 2.
    kazRGBPlanarToNV21RowPair(At(src, y).p, At(src, y + 1).p, Row(dst->data[0], dst->stride[0], y),
                              Row(dst->data[0], dst->stride[0], y + 1),
                              Row(dst->data[1], dst->stride[1], y / 2), src->width);
  });
}

int32_t kazRGBPlanarToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src) return 3;
  return kazRGBPlanarToNV21Rows(src, dst, 0, src->height);
}

// Unlike the other range entries, this one wants equal sizes and cuts an end past the image
// instead of refusing it: with 10 rows, 8 to 16 converts rows 8 and 9. A negative first row is
// still refused.
int32_t kazRGBPlanarToGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                               int32_t endRow) {
  if (!src || !dst) return 3;
  if (src->width != dst->width || src->height != dst->height) return 3;
  // Rows beyond the image are not walked.
  return RunRows(src, dst, kRGBToGray, firstRow, int32_t(Min(endRow, src->height)), [&](int64_t y) {
    kazRGBPlanarToGrayRow(At(src, y).p, Row(dst->data[0], dst->stride[0], y), src->width);
  });
}

int32_t kazRGBPlanarToGray(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  // The height comes from dst, so dst is tested here; a null src is caught by the row form.
  if (!dst) return 3;
  return kazRGBPlanarToGrayRows(src, dst, 0, dst->height);
}

int32_t kazYUV444ToHSVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow, int32_t endRow) {
  return YUV444ToHSVRows(src, dst, firstRow, endRow, false);
}

int32_t kazYUV444ToHSV(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src) return 3;
  return YUV444ToHSVRows(src, dst, 0, src->height, false);
}

int32_t kazYUV444ToHSVPlanarRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                                 int32_t endRow) {
  return YUV444ToHSVRows(src, dst, firstRow, endRow, true);
}

int32_t kazYUV444ToHSVPlanar(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (!src) return 3;
  return YUV444ToHSVRows(src, dst, 0, src->height, true);
}

// Differs from the full-range entry only in the flag handed to the kernel; checks and row walk are
// the same.
int32_t kazNV21ToHSVLimitedRange(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return NV21ToHSV(src, dst, false);
}

int32_t kazNV21ToHSVFullRange(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  return NV21ToHSV(src, dst, true);
}
