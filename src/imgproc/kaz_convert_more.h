// kaz_convert_more.h: the further converters of the image library: whole-image conversions
// between YUV 4:2:0 (NV21, I420, YV12) and packed RGB, and the row-range conversions through
// planar RGB (35), planar YUV 4:4:4 (19) and HSV (33 packed, 34 planar).
#ifndef KAZ_IMGPROC_CONVERT_MORE_H
#define KAZ_IMGPROC_CONVERT_MORE_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Whole images, YUV 4:2:0 <-> packed RGB.
// Unless noted: 0, or 3 for a null record or plane, a wrong format, a side below 2, or an image
// too small for the other one's walk; nothing is written on failure. YUV-to-RGB members walk the
// destination in 2x2 blocks (an odd last row or column keeps its contents); RGB-to-YUV members
// walk every pixel, with chroma from the top-left pixel of each block, and need a destination that
// holds the walked size rounded up to even sides.

// The integer arithmetic of kazRGBAToNV21 / kazNV21ToBGR with other byte orders and planes.
int32_t kazBGRToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst);  // 1 -> 18, walks src
int32_t kazRGBToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst);  // 2 -> 18, walks src
int32_t kazBGRToI420(const KAZ_IMAGE* src, KAZ_IMAGE* dst);  // 1 -> 8, walks dst
// 2 -> 8, walks dst; -1 for a null record or plane, -2 for the other refusals.
int32_t kazRGBToI420(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
int32_t kazI420ToBGR(const KAZ_IMAGE* src, KAZ_IMAGE* dst);  // 8 -> 1
int32_t kazNV21ToRGB(const KAZ_IMAGE* src, KAZ_IMAGE* dst);  // 18 -> 2

// Single-precision BT.601 full range; the truncating members cut toward zero, the rounding ones
// add 0.5 first. RGB-to-YUV luma depends on the column: the first 16 * floor(width / 16) columns of
// a row sum pR + (pB + pG), the rest (pR + pG) + pB, which can differ by one.
int32_t kazNV21ToBGRFloat(const KAZ_IMAGE* src, KAZ_IMAGE* dst);                       // 18 -> 1
int32_t kazNV21ToRGBAFloat(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint8_t alpha);       // 18 -> 7
int32_t kazNV21ToRGBAFloatRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst, uint8_t alpha);  // 18 -> 7
int32_t kazBGRToNV21Float(const KAZ_IMAGE* src, KAZ_IMAGE* dst);                       // 1 -> 18
int32_t kazRGBAToNV21Float(const KAZ_IMAGE* src, KAZ_IMAGE* dst);                      // 7 -> 18
int32_t kazRGBAToNV21FloatRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst);                 // 7 -> 18

// 18 -> 20 over the destination's size, the inverse of kazYV12ToNV21. 0; -1 for a null record or
// plane; -2 for a wrong format, a side below 2 or a source smaller than the destination.
int32_t kazNV21ToYV12(const KAZ_IMAGE* src, KAZ_IMAGE* dst);

// ---- Row ranges through planar RGB, planar YUV 4:4:4 and HSV.
// A row kernel converts destination rows [firstRow, endRow) (members that work in row pairs round
// both bounds down to even, so strips should have even bounds); the whole-image form runs it over
// all rows. Unless noted: 3 for a null record or plane, a wrong format, a side below the minimum,
// a negative first row, an end row beyond the rows walked, or an image too small for the other
// one's walk; 0 for an empty range or after converting. Nothing is written on failure.
// YUV to RGB here is the rounded fixed point on values scaled by 64; RGB to YUV likewise.

// 18 -> 35, sides >= 2, even source sides and destination width. Destination rows at or beyond
// the source height take the source's last two rows. The whole-image form ends at the source
// height.
int32_t kazNV21ToRGBPlanarRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                               int32_t endRow);
int32_t kazNV21ToRGBPlanar(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// 18 -> 1 with the rounded arithmetic, sides >= 2, even destination width.
int32_t kazNV21ToBGRRowsRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                              int32_t endRow);
int32_t kazNV21ToBGRRound(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// 19 -> 35, widths >= 2, heights >= 1.
int32_t kazYUV444ToRGBPlanarRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                                 int32_t endRow);
int32_t kazYUV444ToRGBPlanar(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// 35 -> 19, sides >= 2, over the source's width.
int32_t kazRGBPlanarToYUV444Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                                 int32_t endRow);
int32_t kazRGBPlanarToYUV444(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// 35 -> 18, even source sides >= 2; chroma is the rounded mean of the block's four pixels.
int32_t kazRGBPlanarToNV21Rows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                               int32_t endRow);
int32_t kazRGBPlanarToNV21(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// 35 -> 9, images of one size, height >= 1, width >= 2; rows beyond the height are not walked.
// The whole-image form ends at the destination height.
int32_t kazRGBPlanarToGrayRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                               int32_t endRow);
int32_t kazRGBPlanarToGray(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// 19 -> 33 / 34. A wrong format answers 4. The first 8 * floor(width / 8) columns of a row take
// the rounded arithmetic above, the rest one with a single final rounding, whose green can be one
// lower; which one a column gets is pinned.
int32_t kazYUV444ToHSVRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow, int32_t endRow);
int32_t kazYUV444ToHSV(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
int32_t kazYUV444ToHSVPlanarRows(const KAZ_IMAGE* src, KAZ_IMAGE* dst, int32_t firstRow,
                                 int32_t endRow);
int32_t kazYUV444ToHSVPlanar(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// 18 -> 33 over the destination's size, limited-range or full-range YUV. 4 for a wrong format; 3
// for a null record or plane, an odd side of either image or a source smaller than the
// destination; 0 for a destination height below 1.
int32_t kazNV21ToHSVLimitedRange(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
int32_t kazNV21ToHSVFullRange(const KAZ_IMAGE* src, KAZ_IMAGE* dst);

#ifdef __cplusplus
}
#endif

#endif
