// kaz_labeling_more.h: mask clean-up over region tables: a labelling of every pixel into regions
// of equal grey value, filters that write one value into the mask pixels of each region, and two
// complete clean-ups (large regions removed; holes filled and small blobs removed). C++ only for
// the pool form of the small-region filter.
#ifndef KAZ_IMGPROC_LABELING_MORE_H
#define KAZ_IMGPROC_LABELING_MORE_H

#include <stdint.h>

#include "base/kaz_thread_pool.h"
#include "kaz_luma_veil.h"
#include "src/imgproc/kaz_labeling.h"

// Labels every pixel of src (8-bit, plane 0) into 8-connected regions of one value, into label
// (format 24, src's size, own stride). Each region records matchesValue (its value is match) and
// neighbourLabel (the provisional label left of its first pixel, above it in column 0, -1 at
// (0, 0)). labelMap has max(labelMapSize, fill * 257 + 1) entries (extra ones 0). The all-zero
// table for unusable records, lack of memory or when the 16-bit labels run out.
kazRegionTable kazLabelValueRegions(const KAZ_IMAGE* src, uint8_t fill, uint8_t match,
                                    KAZ_IMAGE* label);

// The filters decide a value per region through table->labelMap (spending the table), set entry
// 0, and write the low byte of each pixel's entry into mask (labels the map does not reach leave
// their pixel alone). A table without regions leaves the mask untouched. 3 for a null or
// unusable record or table (mask: 8-bit plane; label: format 24 of the mask's size), else 0.

// Regions of more than threshold pixels become background, the others fill.
int32_t kazRegionsRemoveLarge(KAZ_IMAGE* mask, uint8_t background, uint16_t fill,
                              const KAZ_IMAGE* label, int32_t threshold, kazRegionTable* table);
// Regions of fewer than threshold pixels become background when includeBorder is set or they
// touch no image border; the others fill. With a pool the rows are written in
// kazGetParallelNum strips (the pool serves one caller meanwhile).
int32_t kazRegionsRemoveSmallParallel(kazBaseVer_1_1_91_kazThreadPool* pool, KAZ_IMAGE* mask,
                                      uint8_t background, uint16_t fill, const KAZ_IMAGE* label,
                                      int32_t threshold, kazRegionTable* table,
                                      int32_t includeBorder);
// The above without a pool and with the border flag set, on a copy of the table record.
int32_t kazRegionsRemoveSmall(KAZ_IMAGE* mask, uint8_t background, uint16_t fill,
                              const KAZ_IMAGE* label, int32_t threshold, kazRegionTable* table);
// After kazLabelValueRegions(fill = background, match = fill): the outer background region and
// foreground blobs below threshold pixels (holes counted in) become background, the holes and
// the rest fill. Nothing happens without a background region spanning the image. 5 when its
// working list cannot be had.
int32_t kazValueRegionsClean(KAZ_IMAGE* mask, uint8_t background, uint16_t fill,
                             const KAZ_IMAGE* label, kazRegionTable* table, int32_t threshold);
// The last region spanning the image becomes frameValue, every other region otherValue.
int32_t kazRegionsFillHoles(KAZ_IMAGE* mask, uint8_t frameValue, uint8_t otherValue,
                            const KAZ_IMAGE* label, kazRegionTable* table);
// Replaces every label of the image (of rows [row0, row1)) by its map entry, entry 0 set to
// value first; labels the map does not reach stay. 3 for a null or unusable record or table, or
// a row range outside the image; else 0 (also when the table has no region: nothing changes).
int32_t kazRegionTableApply(uint16_t value, KAZ_IMAGE* label, kazRegionTable* table);
int32_t kazRegionTableApplyRows(uint16_t value, KAZ_IMAGE* label, kazRegionTable* table,
                                int32_t row0, int32_t row1);

// Complete clean-ups on a mask in place: 0, 3 for an unusable mask, 5 when the label image
// cannot be made (logged). A labelling that fails leaves the mask unchanged.
int32_t kazMaskRemoveLargeRegions(KAZ_IMAGE* mask, uint8_t background, uint8_t fill,
                                  int32_t threshold);
int32_t kazMaskFillHolesRemoveSmall(KAZ_IMAGE* mask, uint8_t background, uint8_t foreground,
                                    int32_t threshold);

// Strip record of the pool form of the small-region filter.
struct kazRegionsWriteTask {
  KAZ_IMAGE* mask;
  const KAZ_IMAGE* label;
  const uint16_t* map;
  int32_t mapSize;
  int32_t row0;
  int32_t row1;
};
int kazRegionsWriteRowsTask(const kazRegionsWriteTask* task);

#endif
