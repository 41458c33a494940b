// qopt_detection.h: the parameter records of the two detection post-processing layers
// (region proposals, mask post-processing) and their shared routines: non-maximum suppression
// and the bilinear crop of feature patches. They compute in float, whatever their inputs hold.
#ifndef KAZ_IMPL_QOPT_QOPT_DETECTION_H
#define KAZ_IMPL_QOPT_QOPT_DETECTION_H

#include <stdint.h>

#include <vector>

#include "znrt/znrt_ops.h"

// Boxes are four floats (y1, x1, y2, x2) in pixels unless called normalised (y / image height,
// x / image width).
struct rcnn_proposal_param {
  int32_t levels;                // pyramid levels L
  float min_size;                // smallest kept box height and width, pixels
  int32_t max_keep;              // largest number of proposals kept by the suppression
  float nms_threshold;           // overlap ratio above which a box is suppressed
  int32_t crop_h, crop_w;        // size of each feature patch
  int32_t k0;                    // level base of a patch's pyramid level
  float clip_y0, clip_x0;        // lower bounds of the shifted anchors' y1 and x1
  float clip_y1, clip_x1;        // added to the image height / width: upper bounds of y2 and x2
  const int32_t* strides;        // L feature strides in pixels
  const int32_t* anchor_counts;  // L anchors per position
  _vtensor_* anchors;  // float, layout 1: level after level, A_l anchors of 4 offsets each
};

struct mask_postprocessor_param {
  int32_t maps;  // K pyramid feature maps at the start of the inputs
  int32_t min_size;
  float nms_threshold;
  int32_t max_per_class;
  int32_t max_total;
  int32_t crop_h, crop_w, k0;
};

// Indices of the kept boxes (boxes: 4 floats each), in keeping order: candidates by descending
// score (equal scores keep their input order), dropped when their overlap ratio with a kept box
// is above threshold; boxes of zero area neither suppress nor are suppressed.
std::vector<int32_t> non_max_suppression(const std::vector<float>& boxes,
                                         const std::vector<float>& scores, int32_t max_keep,
                                         float threshold);

// Crops out.n patches of crop_h x crop_w from the feature maps, the last tensor of the vector
// holding the normalised boxes and the others the maps (the first for the smallest boxes);
// crop record: im_w, im_h, crop_h, crop_w, k0. Samples outside the map are 0. 0, or an engine
// status for a vector without a map, sizes that do not fit, or a buffer that cannot be had.
int32_t roi_crop_and_resize(const char* name, znrt_net* net,
                            std::vector<_vtensor_*>* maps_and_boxes, _vtensor_* out,
                            const int32_t* crop_record);

#endif
