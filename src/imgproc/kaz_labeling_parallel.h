// kaz_labeling_parallel.h: the 4/8-connectivity labelling of kaz_labeling_v1.h in up to 16
// horizontal strips on a task-queue pool: strips scan with disjoint label ranges, the labels
// across each strip border are united on the calling thread, the table is flattened, and the
// label image is rewritten one task per strip. C++ only (the pool is a class).
#ifndef KAZ_IMGPROC_LABELING_PARALLEL_H
#define KAZ_IMGPROC_LABELING_PARALLEL_H

#include <stdint.h>

#include "base/kaz_thread_pool.h"
#include "src/imgproc/kaz_labeling_v1.h"

// The pool serves one caller at a time: every entry empties and refills its futures list.
// Statuses as in kaz_labeling_v1.h, and 3 for a null pool. The strips are
// min(kazGetParallelNum, 16, height); each may hand out 65536 / strips - 1 labels, and a strip
// that needs more fails the call with 5 (label image all 0).
int32_t kazLabelingParallel(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                            kazBaseVer_1_1_91_kazThreadPool* pool);
// Counts and map in the workspace as after kazLabelingWithWorkspace, strip fields set; the strip
// arrays stay until kazLabelingParallelApplyMap. 3 also when a strip holds more than 65535 rows.
int32_t kazLabelingParallelWithWorkspace(const KAZ_IMAGE* src, KAZ_IMAGE* label,
                                         int32_t connectivity, kazLabelingWorkspace* ws,
                                         kazBaseVer_1_1_91_kazThreadPool* pool);
int32_t kazLabelingParallelWithBoxes(const KAZ_IMAGE* src, KAZ_IMAGE* label,
                                     int32_t connectivity, kazLabelingWorkspace* ws,
                                     kazBaseVer_1_1_91_kazThreadPool* pool);
// Removal by size over the strips' label ranges; 3 for a null workspace, else 0.
int32_t kazLabelingParallelRemoveLarger(kazLabelingWorkspace* ws, uint32_t threshold);
int32_t kazLabelingParallelRemoveSmaller(kazLabelingWorkspace* ws, uint32_t threshold);
// Rewrites the label image one task per strip and releases the strip arrays; 3 for a null or
// unusable record, workspace or pool, or a workspace without strips.
int32_t kazLabelingParallelApplyMap(KAZ_IMAGE* label, kazLabelingWorkspace* ws,
                                    kazBaseVer_1_1_91_kazThreadPool* pool);

// Unite the labels across the border between rows y - 1 and y of a tight label plane, so that
// every labelled pixel of row y shares a class with a labelled pixel above it (8: or at its
// upper diagonals). Pixels of row y may take equivalent labels.
void kazLabelingMergeBorder4(uint16_t* labels, int32_t y, int32_t width, uint16_t* parent);
void kazLabelingMergeBorder8(uint16_t* labels, int32_t y, int32_t width, uint16_t* parent);

// What the strip tasks share.
struct kazLabelingStrips {
  const uint8_t* src;
  uint16_t* labels;
  int32_t width;
  int32_t count;
  int32_t rows;  // rows per strip; the last one takes the rest
  int32_t lastRows;
  kazLabelingState state[16];
};
int kazLabelingStripTask4(int32_t strip, kazLabelingStrips* shared);
int kazLabelingStripTask8(int32_t strip, kazLabelingStrips* shared);
int kazLabelingStripBoxTask4(int32_t strip, kazLabelingStrips* shared);
int kazLabelingStripBoxTask8(int32_t strip, kazLabelingStrips* shared);
int kazLabelingStripRelabelTask(int32_t strip, kazLabelingStrips* shared);

#endif
