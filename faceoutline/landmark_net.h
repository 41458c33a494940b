// landmark_net.h: the landmark network engine: a 200 x 200 three-channel crop in, 51 points out as
// 102 floats (x, y pairs in units of the crop side), and the built-in mean shape.
#ifndef KAZ_FACEOUTLINE_LANDMARK_NET_H
#define KAZ_FACEOUTLINE_LANDMARK_NET_H

#include <stdint.h>

struct LandmarkNet;

// Mode 2 builds the network (weights registered, one prepare pass); other modes only an empty
// context that never runs. Null when memory runs out or the network cannot be built.
LandmarkNet* LandmarkNetCreate(int32_t mode);
// One inference on the crop's plane 0 (three interleaved channels, stride in bytes): the 102
// outputs, valid until the next run. Null for a missing engine or plane, a crop of another size,
// a short stride or a failed run (the engine's status is cleared before each run).
const float* LandmarkNetRun(LandmarkNet* net, int32_t unused, const uint8_t* plane, int32_t width,
                            int32_t height, int32_t stride);
// 0; a null engine is accepted.
int32_t LandmarkNetDestroy(LandmarkNet* net);

// The 51 built-in points in crop pixels (x, y pairs) that replace a rejected network shape.
extern const float kLandmarkMeanShape[102];

#endif
