// kaz_labeling.h: connected-region labelling of 8-bit masks (8-connectivity) into a 16-bit label
// image of provisional labels and a table of final regions with boxes and pixel counts.
#ifndef KAZ_IMGPROC_LABELING_H
#define KAZ_IMGPROC_LABELING_H

#include <stdint.h>

#include "base/kaz_mem_pool.h"
#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// One final region (entry k holds label k + 1; boxes are inclusive). In the working table of a
// labelling call, label is the union-find parent link, which never points to a larger label.
typedef struct kazRegion {
  int32_t label;
  int32_t minX;
  int32_t minY;
  int32_t maxX;
  int32_t maxY;
  int32_t pixelCount;
  int32_t matchesValue;    // set only by the equal-value labelling
  int32_t neighbourLabel;  // set only by the equal-value labelling
} kazRegion;

// labelMap[p] (1 <= p < labelMapSize) is the final label of provisional label p; entry 0 stands
// for the background. All fields zero on failure.
typedef struct kazRegionTable {
  kazRegion* regions;
  int32_t regionCount;
  uint16_t* labelMap;
  int32_t labelMapSize;
} kazRegionTable;

// Labels the pixels of src (one byte per pixel, plane 0) that differ from background; every pixel
// of label (format 24, src's width and height) receives 0 or its provisional label. Final labels
// follow the smallest provisional label of each region; provisional labels are handed out along
// row 0, then column 0, then the interior rows. Fails (all-zero table, buffers freed, nothing
// logged) for a null or mismatched record, when memory is short, or when the 16-bit labels run
// out. Buffers come from pool (null: the guarded allocator).
kazRegionTable kazLabelRegionsPool(kazMemPool* pool, const KAZ_IMAGE* src, uint8_t background,
                                   KAZ_IMAGE* label);
kazRegionTable kazLabelRegions(const KAZ_IMAGE* src, uint8_t background, KAZ_IMAGE* label);

// Frees labelMap and regions and clears the table; 3 for a null table, else 0 (an all-zero table
// is accepted).
int32_t kazRegionTableFreePool(kazMemPool* pool, kazRegionTable* table);
int32_t kazRegionTableFree(kazRegionTable* table);

#ifdef __cplusplus
}
#endif

#endif
