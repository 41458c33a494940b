// depth_refine.h: refinement of the depth (subject) mask along the photo's colour edges by joint
// bilateral passes, on the task-queue pool or with whole-plane steps, and the forms beside them.
#ifndef KAZ_REFOCUS_DEPTH_REFINE_H
#define KAZ_REFOCUS_DEPTH_REFINE_H

#include <stdint.h>

#include "cpufilters/mat.h"

class kazBaseVer_1_1_91_kazThreadPool;

// Parameters of the pooled refinement for a depth map of the segmentation's width depthWidth.
struct DepthRefineParams {
  double sigma;         // colour sigma of every pass, spatial sigma of the second and full pass
  int32_t firstSize;    // window of the half-size pass (spatial sigma 0.5 sigma + 2)
  int32_t secondSize;   // window of the full-size pass after it
  int32_t halfMinimum;  // smaller half side needed for the half path
};
DepthRefineParams DepthRefineParamsFor(int32_t depthWidth);
// The half path runs when both half sides are even and the smaller is at least minimum.
bool DepthRefineUsesHalfPath(int32_t halfCols, int32_t halfRows, int32_t minimum);

// Refines depth (one-channel 8-bit) under the B, G, R planes made from y, u, v (depth's size):
// half path (sizes by depthWidth, Gaussian 1.2 between the passes) or one full-size pass of 27,
// then the 3x3 box mean into refined (at least depth's size), values <= 100 divided by 5 when
// faceCount < 2 and keepLow is clear, and refined resized into out. Every step but the filter
// and the smoothing is a band batch on pool (null: the calling thread).
// 0; 3 for a missing plane or sizes that do not fit; 5 when a working plane cannot be had;
// otherwise the status of the filter, the smoothing or a batch.
int32_t JoinBilateralfilter_BGR_Down4(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth, Mat refined,
                                      Mat out, Mat y, Mat u, Mat v, int32_t faceCount,
                                      int32_t depthWidth, bool keepLow);
// The same with fixed parameters (sigma 16; half path from y's half sides of at least 384 with
// passes 31 (spatial 10) and 15; full pass 27), whole-plane steps on the calling thread (only the
// filter uses pool), the thread-group smoothing, the last pass copied into refined unchanged and
// the compression always applied for faceCount < 2. Statuses as above; the last is the resize's.
int32_t JoinBilateralfilter_BGR_Serial(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth,
                                       Mat refined, Mat out, Mat y, Mat u, Mat v,
                                       int32_t faceCount);

// When faceCount < 2: values <= 100 in rows [row0, row1) become v / 5.
void CompressLowDepthRows(Mat plane, int32_t faceCount, int32_t row0, int32_t row1);

// Refinement under given guide planes p7, p6, p5 (in that order): half path whenever depth's half
// sides are both even (31 with spatial 10, Gaussian 1.2, then 15 at full size), else one pass of
// 15; the last pass copied into refined and resized into out. 0, or the first failing status
// (3, 5, or the filter's, smoothing's or resize's).
int32_t JoinBilateralfilterPlanes(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth, Mat refined,
                                  Mat out, Mat p5, Mat p6, Mat p7);
// The same with the half path chosen from p5's half sides (both even, the smaller >= 384); the
// half planes take that size.
int32_t JoinBilateralfilterPlanesLarge(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth,
                                       Mat refined, Mat out, Mat p5, Mat p6, Mat p7);

#endif
