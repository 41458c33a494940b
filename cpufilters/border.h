// border.h: border extension of 8-bit planes (one or three interleaved channels) into a larger
// Mat, so that window filters can read a whole window at every pixel without bounds tests.
#ifndef KAZ_CPUFILTERS_BORDER_H
#define KAZ_CPUFILTERS_BORDER_H

#include <stdint.h>

#include "cpufilters/mat.h"

// Border codes: the source row (column) that a border row k = 1, 2, ... above (left of) the
// centre takes; below and right mirror the rule.
enum {
  KAZ_BORDER_CONSTANT = 0,     // value[c] truncated, low 8 bits
  KAZ_BORDER_REPLICATE = 1,    // 0
  KAZ_BORDER_REFLECT = 2,      // k - 1 (edge repeated)
  KAZ_BORDER_WRAP = 3,         // h - k
  KAZ_BORDER_REFLECT_101 = 4,  // k (edge not repeated)
};

// Source index of position p (negative or >= n) of an axis of n >= 1 samples under a code 1..4.
// Borders wider than the source keep folding by the same rule, so nothing outside the source is
// ever read.
int32_t BorderSourceIndex(int32_t p, int32_t n, int32_t code);

// dst becomes a new owner of (rows + top + bottom) x (cols + left + right) pixels of src's type
// (what it owned before is released after the copy, so src may view dst's old buffer), the
// centre copied at (top, left) and the margins filled by borderType. value: one double per
// channel for code 0 (may be null).
// 0: done; also for a type other than 0 and 16 (nothing written), a code outside 0..4 (centre
//    only) and code 0 without value (centre only).
// 3: all four sizes 0 (dst is a plain copy of src); a negative size, a source without data or
//    pixels, or a padded size beyond int32.
// 5: the buffer cannot be allocated (dst untouched). Depth code 7 allocates nothing: dst keeps its
//    own buffer (5 when it has none) and nothing is written.
int32_t CopyMakeBorder(Mat src, Mat& dst, int32_t top, int32_t bottom, int32_t left, int32_t right,
                       int32_t borderType, const double* value);

#endif
