// kaz_labeling_v1.h: labelling of 8-bit images into 16-bit label images (format 24) with 4- or
// 8-connectivity, in one call or through a reusable union-find workspace that also gives pixel
// counts, bounding boxes and removal of regions by size before the final labels are written.
//
// Value 0 is background. Left and upper neighbours join when they hold the same value; upper
// diagonals (8-connectivity) and runs of eight 255 pixels join any non-zero neighbour. Rows are
// read and written tightly packed (row pitch = width); the record strides only have to cover
// the width. Final labels follow the smallest provisional label of each region; provisional
// labels are handed out in raster order.
#ifndef KAZ_IMGPROC_LABELING_V1_H
#define KAZ_IMGPROC_LABELING_V1_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

// Provisional labels are 1 .. 65534: `next` must fit its 16-bit field.
enum { KAZ_LABEL_TABLE = 65536, KAZ_LABEL_LIMIT = 65535 };

typedef struct kazLabelBox {
  int32_t minX;
  int32_t minY;
  int32_t maxX;
  int32_t maxY;
} kazLabelBox;

typedef struct kazLabelingWorkspace {
  uint16_t* parent;    // union-find links; after flattening the final label of each label
  uint32_t* counts;    // pixel counts; after flattening per final label, [0] = finals + 1
  uint16_t next;       // provisional labels + 1 of the last labelling
  kazLabelBox* boxes;  // per label, then per final label (kazLabelingWithBoxes only)
  int32_t stripCount;  // the strip fields belong to the parallel labelling
  int32_t stripRows;
  uint16_t* stripHeights;
  uint16_t* stripFirst;
  uint16_t* stripEnd;
} kazLabelingWorkspace;

// Label state of one scan: the tables it writes and the labels it may hand out.
typedef struct kazLabelingState {
  uint16_t* parent;
  uint32_t* counts;
  kazLabelBox* boxes;  // null: no boxes kept
  int32_t next;        // next provisional label
  int32_t limit;       // labels stay below this
} kazLabelingState;

// Statuses of the entries, in this order: 4 connectivity not 4 or 8; 3 null label image (or
// workspace); 4 label image not format 24; 3 null source or plane, a side below 1, sizes that
// differ, or strides below the width; 5 out of memory or out of provisional labels (the label
// image is then all 0 and a workspace holds no labels); else 0.
int32_t kazLabeling(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity);

// Null when memory is short.
kazLabelingWorkspace* kazLabelingWorkspaceCreate(void);
// 3 for a null workspace, else frees its tables and the record (strip arrays too) and answers 0.
int32_t kazLabelingWorkspaceFree(kazLabelingWorkspace* ws);
// Leave provisional labels in the image and the map in parent (see the record's fields).
int32_t kazLabelingWithWorkspace(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                                 kazLabelingWorkspace* ws);
int32_t kazLabelingWithBoxes(const KAZ_IMAGE* src, KAZ_IMAGE* label, int32_t connectivity,
                             kazLabelingWorkspace* ws);
// Map labels of final regions whose count exceeds (is below) threshold to 0; numbering keeps its
// gaps. 3 for a null workspace, else 0.
int32_t kazLabelingRemoveLarger(kazLabelingWorkspace* ws, uint32_t threshold);
int32_t kazLabelingRemoveSmaller(kazLabelingWorkspace* ws, uint32_t threshold);
// Rewrites every label of the image through parent; 3 for a null or unusable record or
// workspace, else 0.
int32_t kazLabelingApplyMap(KAZ_IMAGE* label, const kazLabelingWorkspace* ws);

// Kernels over tight planes.
// Replaces the non-zero labels of rows [row0, row1) by their map entries.
void kazLabelingRelabelRows(uint16_t* labels, int32_t row0, int32_t row1, int32_t width,
                            const uint16_t* map);
// Scans width x height pixels into provisional labels; keeps boxes when state->boxes is set.
// 0, or 5 when a label would reach state->limit (the scan stops there).
int32_t kazLabelingScan4(const uint8_t* src, uint16_t* labels, int32_t width, int32_t height,
                         kazLabelingState* state);
int32_t kazLabelingScan8(const uint8_t* src, uint16_t* labels, int32_t width, int32_t height,
                         kazLabelingState* state);
// Flattens labels [firstLabel, state->next) continuing the final numbering at firstFinal;
// answers the next final label. firstLabel 0 with firstFinal 0 flattens a whole table (label 0
// stays 0). Boxes are merged when state->boxes is set.
int32_t kazLabelingFlattenBoxesFrom(kazLabelingState* state, int32_t firstFinal,
                                    int32_t firstLabel);
// The whole workspace table after kazLabelingWithBoxes; answers the number of finals + 1.
int32_t kazLabelingFlattenBoxes(kazLabelingWorkspace* ws);

#ifdef __cplusplus
}
#endif

#endif
