// stabilisers.h: temporal landmark stabilisers that damp point jitter between consecutive video
// frames (the capture path works on single photos and does not use them).
#ifndef KAZ_FACEOUTLINE_STABILISERS_H
#define KAZ_FACEOUTLINE_STABILISERS_H

#include <stdint.h>

// prev, cur and out hold n (x, y) float pairs; out may keep earlier values where a rule leaves a
// point alone. The rule set follows n: 10 (an eyebrow), 15 (an eye), 16, 20 (the lips), 41 (key
// points), 95 (dense outline), any other n the generic exponential blend. thr is the motion
// threshold in pixels (> 0). 0; -1 for a missing array when n > 0.
int32_t stabiliseLandmarks(const float* prev, const float* cur, int32_t n, float* out, float thr);

// The single-eye variant (n 15; other n take the generic rule); prints its decision on standard
// output. unused is not read.
int32_t stabiliseEyeLandmarks(int32_t unused, const float* prev, const float* cur, int32_t n,
                              float* out, float thr);

#endif
