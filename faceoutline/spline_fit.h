// spline_fit.h: parametric smoothing-spline fitting and evaluation in single precision, a port of
// the published FITPACK curve routines (parcur with its core fppara, splev and their building
// blocks). Indices are 0-based here; knot and coefficient arrays keep the published layouts.
#ifndef KAZ_FACEOUTLINE_SPLINE_FIT_H
#define KAZ_FACEOUTLINE_SPLINE_FIT_H

#include <stdint.h>

enum {
  // Rows of each row-pointer table of the core: at most this many points and knots per fit
  // (50 points of any degree up to 5 fit with the default knot capacity 2k + m).
  KAZ_SPLINE_MAX_ROWS = 64,
  KAZ_SPLINE_MAX_DIM = 10,
  KAZ_SPLINE_MAX_DEGREE = 5,
  // The dense outline's buffers that fitCurve2D fills: t, c, w, u and the points, and the work area.
  KAZ_SPLINE_CALLER_BUFFER = 100,
  KAZ_SPLINE_CALLER_WORK = 1000
};

// The fit of the dense outline: unit weights, chord-length parameters on [0, 1], default knot
// capacity and smoothing factor m - sqrt(2m). w and u receive m floats, pts 2m (x, y interleaved);
// t and c take 100 floats and work 1000 (the outline slot's buffers); a fit that would not fit in
// them gives -7. Returns -1 for a missing pts buffer, else fitCurve's result; *k is left as it was.
int32_t fitCurve2D(const float* x, const float* y, float* w, float* u, float* pts, float* work,
                   int32_t m, int32_t* n, int32_t* nc, float* t, float* c, int32_t* k);

// Smoothing fit of m points of dimension idim (interleaved). iopt 0 fits from scratch, 1 goes on
// from the knots that an earlier call left in the same work area; ub, ue are 0 and 1 unless iopt is
// 1. nest 0 means 2k + m; s 0 means m - sqrt(2m). Results: 0, -1 idim outside 1..10, -2 k outside
// 1..5, -3 iopt outside -1..1, -4 / -5 iopt -1 (not offered) without / with knots, -6 m <= k, -7
// input the core refuses (coincident consecutive points, all points equal, too many points). The
// core's warnings (knot capacity reached, p iteration off course or not converged) return 0 with
// the last curve. On 0: *n knots in t, *nc = (n - k - 1) x idim coefficients in c, one block per
// dimension.
int32_t fitCurve(const float* pts, int32_t m, int32_t idim, const float* w, float* u, float* work,
                 float ub, float ue, int32_t k, int32_t iopt, const float* knots, int32_t nest,
                 int32_t closed, int32_t* n, int32_t* nc, float* t, float* c, float s);

// fitCurve without its defaults and checks: iopt, ipar, ub, ue, s and nest as passed (with iopt -1
// the *n knots of knots are the given ones); -1 when the core refuses the input, else 0.
int32_t fitCurveGeneral(const float* pts, int32_t m, int32_t idim, const float* w, float* u,
                        float* work, float ub, float ue, int32_t k, int32_t iopt, int32_t ipar,
                        const float* knots, int32_t nest, const int32_t* closed, int32_t* n,
                        int32_t* nc, float* t, float* c, float s);

// parcur: ier 10 for refused input, else the core's ier. ub, ue may be rewritten (chord-length
// parameters); fp is taken by value and the final residual sum is not returned. c holds nest x idim
// floats, dimension j from j x n.
void fitParametricCurve(int32_t iopt, int32_t ipar, int32_t idim, int32_t m, float* u, int32_t mx,
                        const float* x, const float* w, float* ub, float* ue, int32_t k, float s,
                        int32_t nest, int32_t* n, float* t, int32_t nc, float* c, float fp,
                        float* wrk, int32_t lwrk, int32_t* iwrk, int32_t* ier);

// fppara; fpint, z, a, b, g, q are the partitions of the work block, nrdata nest int32.
void fitCurveCore(int32_t iopt, int32_t idim, int32_t m, const float* u, int32_t mx, const float* x,
                  const float* w, float ub, float ue, int32_t k, float s, int32_t nest, float tol,
                  int32_t maxit, int32_t k1, int32_t k2, int32_t* n, float* t, int32_t nc, float* c,
                  float* fp, float* fpint, float* z, float* a, float* b, float* g, float* q,
                  int32_t* nrdata, int32_t* ier);

// splev: s(x[i]) into y[i]; arguments outside [t[k], t[n - k - 1]] take the end values. ier 10 and
// nothing written for m == 0 or x not non-decreasing; a negative m writes nothing and gives 0.
void evalSpline(const float* t, int32_t n, const float* c, int32_t k, const float* x, float* y,
                int32_t m, int32_t* ier);
// evalSpline without its ier.
void evalCurveAt(const float* params, float* out, int32_t count, const float* t, int32_t n,
                 const float* c, int32_t k);

// Building blocks.
// fpchec: ier 0 when the n knots of degree k suit the m sorted x (Schoenberg-Whitney), else 10.
void checkKnots(const float* x, int32_t m, const float* t, int32_t n, int32_t k, int32_t* ier);
// fpgivs: rotation that zeroes piv against *ww; *ww becomes the new diagonal.
void givensParams(float piv, float* ww, float* cos, float* sin);
// fprota.
void applyGivens(float cos, float sin, float* a, float* b);
// fpbspl: the k + 1 non-zero B-splines of degree k at x, t[l] <= x < t[l + 1], into h.
void bsplineValues(const float* t, int32_t n, int32_t k, float x, int32_t l, float* h);
// fpback: a c = z, a upper triangular n x n of bandwidth k given by rows; c may be z.
void backSubstitute(const float* const* a, const float* z, int32_t n, int32_t k, float* c);
// fpdisc: jumps of the k-th derivative (k2 = k + 2) at the interior knots, into rows of b.
void derivativeJumps(const float* t, int32_t n, int32_t k2, float* const* b);
// fpknot: one more knot at the data point in the middle of the interval with the largest residual
// sum (istart: the first data point a knot may take is x[istart]). 0, or -1 when no interval holds
// a data point with a positive residual sum (nothing changed).
int32_t insertKnot(const float* x, int32_t m, float* t, int32_t* n, float* fpint, int32_t* nrdata,
                   int32_t* nrint, int32_t nest, int32_t istart);
// fprati: root of the rational interpolant through three (p, f) pairs (p3 <= 0 meaning infinity);
// shifts (p1, f1) or (p3, f3) to p2 so that f1 > 0 > f3 stays.
float rationalRoot(float* p1, float* f1, float p2, float f2, float* p3, float* f3);

#endif
