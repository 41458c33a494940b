// dense_interp.h: the key-point layouts (41, 33 and 9 points) turned into the dense outline by
// short smoothing splines; interp itself is declared in kazfo_internal.h.
#ifndef KAZ_FACEOUTLINE_DENSE_INTERP_H
#define KAZ_FACEOUTLINE_DENSE_INTERP_H

#include <stdint.h>

// Each mode routine reads keyX / keyY (float image pixels), works in the slot's interpolation
// buffers (params, w, u, pts, t, c and eval of 100 floats, work of 1000) and writes denseX /
// denseY (103 floats): 41 and 33 key points give dense points 0-94, 9 key points 0-18 only.
// unused is not read. 0, or -1 when a fit fails.
int32_t interpOutline41(const float* keyX, const float* keyY, float* params, float* w, float* u,
                        float* pts, float* work, float* t, float* c, int32_t unused, float* denseX,
                        float* denseY, float* eval);
int32_t interpOutline33(const float* keyX, const float* keyY, float* params, float* w, float* u,
                        float* pts, float* work, float* t, float* c, int32_t unused, float* denseX,
                        float* denseY, float* eval);
int32_t interpOutline9(const float* keyX, const float* keyY, float* params, float* w, float* u,
                       float* pts, float* work, float* t, float* c, int32_t unused, float* denseX,
                       float* denseY, float* eval);

// Fits m points (x, y) with degree min(m - 1, 3) and samples every one of dims dimensions at
// i / (samples - 1), i = 0 ... samples - 1: dimension j at out[j x samples ...] from the
// coefficient block at nc x j / dims. samples 1..100. 0, -1 for missing arrays or a bad count,
// else the fit's result.
int32_t interpUniformSpline(const float* x, const float* y, int32_t m, int32_t dims,
                            int32_t samples, float* out);

// Euclidean distance, computed in double, as float.
float pointDistance(float x0, float y0, float x1, float y1);

#endif
