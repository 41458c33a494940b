// depth_edges.h: sharpening of depth (subject) mask edges against a guide plane: a window's
// largest absolute difference, the lowering of a depth value next to darker rows, and the whole
// plane pass that combines them.
#ifndef KAZ_REFOCUS_DEPTH_EDGES_H
#define KAZ_REFOCUS_DEPTH_EDGES_H

#include <stdint.h>

#include "cpufilters/mat.h"

// The lowering step: v becomes max(v, 20) - 20.
constexpr int32_t kDepthEdgeStep = 20;

// Largest |p - c| over the (2r + 1) x (2r + 1) window around the centre value c (rows stride
// bytes apart); 0 when r < 0 or centre is null.
int32_t WindowMaxAbsDiff(int32_t r, const uint8_t* centre, int32_t stride);
// For each window row dy = -r .. r, the first pixel p (from column -r) with c - p > threshold
// lowers *outValue by the step once. Always 0.
int32_t DecrementOnDarkerRows(int32_t r, const uint8_t* centre, uint8_t* outValue, int32_t stride,
                              int32_t threshold);
// out (depth's size and row step) = depth, then, at least 12 pixels inside a plane of 25 x 25 or
// more, lowered next to darker depth rows of the 7 x 7 window where the depth shows an edge (8-
// neighbour difference more than 20 above the guide's) on a guide darker than 150; the guide is
// first resized to depth's size (a guide the resize refuses leaves out a plain copy). The window
// is read from depth, so out must not share depth's buffer. Nothing is written for planes outside
// this contract or when the resized guide plane cannot be allocated.
void RefineDepthEdges(Mat guide, Mat depth, Mat out);

#endif
