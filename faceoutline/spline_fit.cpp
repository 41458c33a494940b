// spline_fit.cpp: parametric smoothing splines in single precision (FITPACK's parcur, fppara,
// splev and building blocks). The routines keep the published 1-based index arithmetic through
// small accessors, so each loop can be checked line by line against the published algorithm.
#include "faceoutline/spline_fit.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <climits>

namespace {

const float kTol = 0.001f;  // f(p) = s is accepted within tol x s
const int32_t kMaxIt = 20;  // p iterations

// Sums of squares are accumulated in double and rounded to float after every term.
inline float addSquare(float acc, float v) {
  return static_cast<float>(static_cast<double>(acc) +
                            static_cast<double>(v) * static_cast<double>(v));
}
inline float addTerm(float acc, float v) {
  return static_cast<float>(static_cast<double>(acc) + static_cast<double>(v));
}

// Float to int for the knot-count estimate; positive and possibly huge.
inline int32_t truncToInt(float v) {
  if (!(v < 2147483520.0f)) return v > 0.0f ? INT_MAX : 0;
  if (!(v > -2147483520.0f)) return INT_MIN;
  return static_cast<int32_t>(v);
}

int32_t knotCapacity(int32_t m, int32_t k, int32_t nest, int32_t closed, float s) {
  if (nest == 0) nest = 2 * k + m;
  if (nest >= 0 && s != 0.0f) return std::max(nest, 2 * k + 3);
  return closed ? std::max(m + 2 * k, 2 * k + 3) : std::max(m + k + 1, 2 * k + 3);
}

int32_t workBlockFloats(int32_t m, int32_t idim, int32_t k, int32_t nest, int32_t closed) {
  return (k + 1) * m + nest * (closed ? 7 + idim + 5 * k : 6 + idim + 3 * k);
}

// Knots, internal coefficients, the core's block, then nest int32 of nrdata.
int32_t workFloats(int32_t m, int32_t idim, int32_t k, int32_t nest, int32_t closed) {
  return nest + nest * idim + workBlockFloats(m, idim, k, nest, closed) + nest;
}

float defaultSmoothing(int32_t m) {
  return static_cast<float>(static_cast<double>(m) - sqrt(2.0 * static_cast<double>(m)));
}

// Copies the fit out of the work area: n knots, then per dimension the n - k - 1 coefficients
// that start at j x n internally, packed one block after the other.
void packResult(const float* tt, const float* cc, int32_t k, int32_t idim, int32_t ier, int32_t* n,
                int32_t* nc, float* t, float* c) {
  if (ier >= 1 && *n == 0) *n = 1;
  const int32_t nn = *n;
  const int32_t per = nn - k - 1;
  *nc = per * idim;
  if (nn > 0) memcpy(t, tt, static_cast<size_t>(nn) * sizeof(float));
  for (int32_t j = 0; j < idim; ++j)
    for (int32_t i = 0; i < per; ++i) c[j * per + i] = cc[j * nn + i];
}

// Partitions of fitCurve's work area.
struct WorkParts {
  float* t;
  float* c;
  float* block;
  int32_t lwrk;
  int32_t* iwrk;
};

WorkParts partition(float* work, int32_t m, int32_t idim, int32_t k, int32_t nest, int32_t closed) {
  WorkParts p;
  p.t = work;
  p.c = work + nest;
  p.block = p.c + nest * idim;
  p.lwrk = workBlockFloats(m, idim, k, nest, closed);
  // nrdata shares the float work area; only the core touches it, always as int32.
  p.iwrk = reinterpret_cast<int32_t*>(p.block + p.lwrk);
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building blocks.

void givensParams(float piv, float* ww, float* cos, float* sin) {
  const float one = 1.0f;
  const float store = fabsf(piv);
  float dd;
  if (store >= *ww) {
    const float r = *ww / piv;
    dd = store * sqrtf(one + r * r);
  } else {
    const float r = piv / *ww;
    dd = *ww * sqrtf(one + r * r);
  }
  *cos = *ww / dd;
  *sin = piv / dd;
  *ww = dd;
}

void applyGivens(float cos, float sin, float* a, float* b) {
  const float stor1 = *a;
  const float stor2 = *b;
  *b = cos * stor2 + sin * stor1;
  *a = cos * stor1 - sin * stor2;
}

void bsplineValues(const float* t, int32_t n, int32_t k, float x, int32_t l, float* h) {
  float hh[KAZ_SPLINE_MAX_DEGREE + 1];
  h[0] = 1.0f;
  for (int32_t j = 1; j <= k; ++j) {
    for (int32_t i = 0; i < j; ++i) hh[i] = h[i];
    h[0] = 0.0f;
    for (int32_t i = 1; i <= j; ++i) {
      const int32_t li = l + i;
      const int32_t lj = li - j;
      if (t[li] == t[lj]) {  // only for a knot interval of zero length
        h[i] = 0.0f;
        continue;
      }
      const float f = hh[i - 1] / (t[li] - t[lj]);
      h[i - 1] = h[i - 1] + f * (t[li] - x);
      h[i] = f * (x - t[lj]);
    }
  }
}

void backSubstitute(const float* const* a, const float* z, int32_t n, int32_t k, float* c) {
  if (n <= 0) return;
  auto A = [a](int32_t i, int32_t j) { return a[i - 1][j - 1]; };
  const int32_t k1 = k - 1;
  c[n - 1] = z[n - 1] / A(n, 1);
  int32_t i = n - 1;
  if (i == 0) return;
  for (int32_t j = 2; j <= n; ++j) {
    float store = z[i - 1];
    int32_t i1 = k1;
    if (j <= k1) i1 = j - 1;
    int32_t mm = i;
    for (int32_t l = 1; l <= i1; ++l) {
      ++mm;
      store = store - c[mm - 1] * A(i, l + 1);
    }
    c[i - 1] = store / A(i, 1);
    --i;
  }
}

void derivativeJumps(const float* t, int32_t n, int32_t k2, float* const* b) {
  auto T = [t](int32_t i) { return t[i - 1]; };
  float h[2 * (KAZ_SPLINE_MAX_DEGREE + 1) + 1];
  const int32_t k1 = k2 - 1;
  const int32_t k = k1 - 1;
  const int32_t nk1 = n - k1;
  const int32_t nrint = nk1 - k;
  const float an = static_cast<float>(nrint);
  const float fac = an / (T(nk1 + 1) - T(k1));
  for (int32_t l = k2; l <= nk1; ++l) {
    const int32_t lmk = l - k1;
    for (int32_t j = 1; j <= k1; ++j) {
      const int32_t ik = j + k1;
      const int32_t lj = l + j;
      const int32_t lk = lj - k2;
      h[j] = T(l) - T(lk);
      h[ik] = T(l) - T(lj);
    }
    int32_t lp = lmk;
    for (int32_t j = 1; j <= k2; ++j) {
      int32_t jk = j;
      float prod = h[j];
      for (int32_t i = 1; i <= k; ++i) {
        ++jk;
        prod = prod * h[jk] * fac;
      }
      const int32_t lk = lp + k1;
      b[lmk - 1][j - 1] = (T(lk) - T(lp)) / prod;
      ++lp;
    }
  }
}

int32_t insertKnot(const float* x, int32_t m, float* t, int32_t* n, float* fpint, int32_t* nrdata,
                   int32_t* nrint, int32_t nest, int32_t istart) {
  auto T = [t](int32_t i) -> float& { return t[i - 1]; };
  auto FPINT = [fpint](int32_t i) -> float& { return fpint[i - 1]; };
  auto NRDATA = [nrdata](int32_t i) -> int32_t& { return nrdata[i - 1]; };
  if (*n >= nest) return -1;
  const int32_t k = (*n - *nrint - 1) / 2;
  // The interval with the largest residual sum among those holding data points.
  float fpmax = 0.0f;
  int32_t jbegin = istart;
  int32_t number = 0, maxpt = 0, maxbeg = 0;
  for (int32_t j = 1; j <= *nrint; ++j) {
    const int32_t jpoint = NRDATA(j);
    if (!(fpmax >= FPINT(j) || jpoint == 0)) {
      fpmax = FPINT(j);
      number = j;
      maxpt = jpoint;
      maxbeg = jbegin;
    }
    jbegin = jbegin + jpoint + 1;
  }
  // The published routine assumes such an interval exists; without one there is no knot to add.
  const int32_t ihalf = maxpt / 2 + 1;
  const int32_t nrx = maxbeg + ihalf;
  if (number == 0 || nrx < 1 || nrx > m) return -1;
  const int32_t next = number + 1;
  if (next <= *nrint) {
    for (int32_t j = next; j <= *nrint; ++j) {
      const int32_t jj = next + *nrint - j;
      FPINT(jj + 1) = FPINT(jj);
      NRDATA(jj + 1) = NRDATA(jj);
      const int32_t jk = jj + k;
      T(jk + 1) = T(jk);
    }
  }
  NRDATA(number) = ihalf - 1;
  NRDATA(next) = maxpt - ihalf;
  const float am = static_cast<float>(maxpt);
  float an = static_cast<float>(NRDATA(number));
  FPINT(number) = fpmax * an / am;
  an = static_cast<float>(NRDATA(next));
  FPINT(next) = fpmax * an / am;
  T(next + k) = x[nrx - 1];
  *n += 1;
  *nrint += 1;
  return 0;
}

float rationalRoot(float* p1, float* f1, float p2, float f2, float* p3, float* f3) {
  float p;
  if (*p3 > 0.0f) {
    const float h1 = *f1 * (f2 - *f3);
    const float h2 = f2 * (*f3 - *f1);
    const float h3 = *f3 * (*f1 - f2);
    p = -(*p1 * p2 * h3 + p2 * *p3 * h1 + *p3 * *p1 * h2) / (*p1 * h1 + p2 * h2 + *p3 * h3);
  } else {
    // p3 stands for infinity.
    p = (*p1 * (*f1 - *f3) * f2 - p2 * (f2 - *f3) * *f1) / ((*f1 - f2) * *f3);
  }
  if (f2 < 0.0f) {
    *p3 = p2;
    *f3 = f2;
  } else {
    *p1 = p2;
    *f1 = f2;
  }
  return p;
}

void checkKnots(const float* x, int32_t m, const float* t, int32_t n, int32_t k, int32_t* ier) {
  auto X = [x](int32_t i) { return x[i - 1]; };
  auto T = [t](int32_t i) { return t[i - 1]; };
  const int32_t k1 = k + 1;
  const int32_t k2 = k1 + 1;
  const int32_t nk1 = n - k1;
  const int32_t nk2 = nk1 + 1;
  *ier = 10;
  if (nk1 < k1 || nk1 > m) return;
  int32_t j = n;
  for (int32_t i = 1; i <= k; ++i) {
    if (T(i) > T(i + 1)) return;
    if (T(j) < T(j - 1)) return;
    --j;
  }
  for (int32_t i = k2; i <= nk2; ++i)
    if (T(i) <= T(i - 1)) return;
  if (X(1) < T(k1) || X(m) > T(nk2)) return;
  if (X(1) >= T(k2) || X(m) <= T(nk1)) return;
  int32_t i = 1;
  int32_t l = k2;
  const int32_t nk3 = nk1 - 1;
  if (nk3 >= 2) {
    for (j = 2; j <= nk3; ++j) {
      const float tj = T(j);
      ++l;
      const float tl = T(l);
      do {
        ++i;
        if (i >= m) return;
      } while (X(i) <= tj);
      if (X(i) >= tl) return;
    }
  }
  *ier = 0;
}

// ---------------------------------------------------------------------------------------------
// The core (fppara).

void fitCurveCore(int32_t iopt, int32_t idim, int32_t m, const float* u, int32_t mx, const float* x,
                  const float* w, float ub, float ue, int32_t k, float s, int32_t nest, float tol,
                  int32_t maxit, int32_t k1, int32_t k2, int32_t* n, float* t, int32_t nc, float* c,
                  float* fp, float* fpint, float* z, float* a, float* b, float* g, float* q,
                  int32_t* nrdata, int32_t* ier) {
  // Row tables of the observation matrix a and the smoothing matrices b, g (nest rows each) and
  // of the stored B-spline values q (m rows).
  float* arow[KAZ_SPLINE_MAX_ROWS];
  float* brow[KAZ_SPLINE_MAX_ROWS];
  float* grow[KAZ_SPLINE_MAX_ROWS];
  float* qrow[KAZ_SPLINE_MAX_ROWS];
  for (int32_t i = 0; i < nest; ++i) {
    arow[i] = a + i * k1;
    brow[i] = b + i * k2;
    grow[i] = g + i * k2;
  }
  for (int32_t i = 0; i < m; ++i) qrow[i] = q + i * k1;

  auto T = [t](int32_t i) -> float& { return t[i - 1]; };
  auto U = [u](int32_t i) { return u[i - 1]; };
  auto X = [x](int32_t i) { return x[i - 1]; };
  auto W = [w](int32_t i) { return w[i - 1]; };
  auto C = [c](int32_t i) -> float& { return c[i - 1]; };
  auto Z = [z](int32_t i) -> float& { return z[i - 1]; };
  auto A = [&arow](int32_t i, int32_t j) -> float& { return arow[i - 1][j - 1]; };
  auto B = [&brow](int32_t i, int32_t j) -> float& { return brow[i - 1][j - 1]; };
  auto G = [&grow](int32_t i, int32_t j) -> float& { return grow[i - 1][j - 1]; };
  auto Q = [&qrow](int32_t i, int32_t j) -> float& { return qrow[i - 1][j - 1]; };

  const float one = 1.0f;
  const float con1 = 0.1f;
  const float con9 = 0.9f;
  const float con4 = 0.04f;
  const float half = 0.5f;

  int32_t& nn = *n;
  // The curve's coordinate at data point it from the k + 1 coefficients after c(l0).
  auto curveAt = [&](int32_t it, int32_t l0) {
    float fac = 0.0f;
    for (int32_t j = 1; j <= k1; ++j) fac = fac + C(l0 + j) * Q(it, j);
    return fac;
  };
  float h[KAZ_SPLINE_MAX_DEGREE + 3];  // 1-based, k + 2 entries
  float xi[KAZ_SPLINE_MAX_DIM + 1];    // 1-based
  const int32_t nmin = 2 * k1;
  const int32_t nmax = m + k1;
  float acc = 0.0f, fp0 = 0.0f, fpold = 0.0f, fpms = 0.0f, fpv = 0.0f;
  int32_t nplus = 0, nk1 = 0;

  // Interior knots of the interpolating curve.
  auto placeInterpolationKnots = [&]() {
    const int32_t mk1 = m - k1;
    if (mk1 == 0) return;
    const int32_t k3 = k / 2;
    int32_t i = k2;
    int32_t j = k3 + 2;
    for (int32_t l = 1; l <= mk1; ++l, ++i, ++j)
      T(i) = (k3 * 2 == k) ? (U(j) + U(j - 1)) * half : U(j);
  };

  // Part 1: the number of knots and their positions.
  if (iopt >= 0) {
    acc = tol * s;
    if (s > 0.0f) {
      bool resume = false;
      if (iopt != 0 && nn != nmin) {
        fp0 = fpint[nn - 1];
        fpold = fpint[nn - 2];
        nplus = nrdata[nn - 1];
        resume = fp0 > s;
      }
      if (!resume) {
        nn = nmin;
        fpold = 0.0f;
        nplus = 0;
        nrdata[0] = m - 2;
      }
    } else {
      nn = nmax;
      if (nmax > nest) {
        *ier = 1;
        return;
      }
      placeInterpolationKnots();
    }
  }

  for (;;) {
    bool restart = false;
    for (int32_t iter = 1; iter <= m; ++iter) {
      if (nn == nmin) *ier = -2;
      int32_t nrint = nn - nmin + 1;
      nk1 = nn - k1;
      for (int32_t j = 1, i = nn; j <= k1; ++j, --i) {
        T(j) = ub;
        T(i) = ue;
      }
      // Least-squares curve on the current knots: rows of the observation matrix rotated into
      // the triangle by Givens rotations, fp = f(p = infinity) on the way.
      fpv = 0.0f;
      for (int32_t i = 1; i <= nc; ++i) Z(i) = 0.0f;
      for (int32_t i = 1; i <= nk1; ++i)
        for (int32_t j = 1; j <= k1; ++j) A(i, j) = 0.0f;
      int32_t l = k1;
      int32_t jj = 0;
      for (int32_t it = 1; it <= m; ++it) {
        const float ui = U(it);
        const float wi = W(it);
        for (int32_t j = 1; j <= idim; ++j) {
          ++jj;
          xi[j] = X(jj) * wi;
        }
        while (!(ui < T(l + 1) || l == nk1)) ++l;
        bsplineValues(t, nn, k, ui, l - 1, h + 1);
        for (int32_t i = 1; i <= k1; ++i) {
          Q(it, i) = h[i];
          h[i] = h[i] * wi;
        }
        int32_t j = l - k1;
        for (int32_t i = 1; i <= k1; ++i) {
          ++j;
          const float piv = h[i];
          if (piv == 0.0f) continue;
          float cs, sn;
          givensParams(piv, &A(j, 1), &cs, &sn);
          for (int32_t j2 = 1, j1 = j; j2 <= idim; ++j2, j1 += nn) applyGivens(cs, sn, &xi[j2], &Z(j1));
          if (i == k1) break;
          int32_t i2 = 1;
          for (int32_t i1 = i + 1; i1 <= k1; ++i1) {
            ++i2;
            applyGivens(cs, sn, &h[i1], &A(j, i2));
          }
        }
        for (int32_t j2 = 1; j2 <= idim; ++j2) fpv = addSquare(fpv, xi[j2]);
      }
      if (*ier == -2) fp0 = fpv;
      fpint[nn - 1] = fp0;
      fpint[nn - 2] = fpold;
      nrdata[nn - 1] = nplus;
      for (int32_t j2 = 0; j2 < idim; ++j2) backSubstitute(arow, z + j2 * nn, nk1, k1, c + j2 * nn);
      *fp = fpv;
      if (iopt < 0) return;
      fpms = fpv - s;
      if (fabsf(fpms) < acc) return;
      if (fpms < 0.0f) break;  // f(p = infinity) < s: go on to the smoothing spline
      if (nn == nmax) {
        *ier = -1;
        return;
      }
      if (nn == nest) {
        *ier = 1;
        return;
      }
      // How many knots to add.
      if (*ier != 0) {
        nplus = 1;
        *ier = 0;
      } else {
        int32_t npl1 = nplus * 2;
        const float rn = static_cast<float>(nplus);
        if (fpold - fpv > acc) npl1 = truncToInt(rn * fpms / (fpold - fpv));
        nplus = std::min(nplus * 2, std::max(npl1, std::max(nplus / 2, 1)));
      }
      fpold = fpv;
      // Residual sums per knot interval; a point on a knot counts half to each side.
      float fpart = 0.0f;
      int32_t i = 1;
      l = k2;
      int32_t fresh = 0;
      jj = 0;
      for (int32_t it = 1; it <= m; ++it) {
        if (!(U(it) < T(l) || l > nk1)) {
          fresh = 1;
          ++l;
        }
        float term = 0.0f;
        int32_t l0 = l - k2;
        for (int32_t j2 = 1; j2 <= idim; ++j2, l0 += nn)
          term = addSquare(term, W(it) * (curveAt(it, l0) - X(++jj)));
        fpart = addTerm(fpart, term);
        if (fresh != 0) {
          const float store = term * half;
          fpint[i - 1] = fpart - store;
          ++i;
          fpart = store;
          fresh = 0;
        }
      }
      fpint[nrint - 1] = fpart;
      for (int32_t added = 1; added <= nplus; ++added) {
        if (insertKnot(u, m, t, &nn, fpint, nrdata, &nrint, nest, 1) != 0) {
          if (added == 1) {  // nothing changed: keep the curve of these knots
            *ier = 1;
            return;
          }
          break;
        }
        if (nn == nmax) {
          placeInterpolationKnots();
          restart = true;
          break;
        }
        if (nn == nest) break;
      }
      if (restart) break;
    }
    if (!restart) break;
  }

  // Part 2: the smoothing spline, unless the least-squares polynomial already is the answer.
  if (*ier == -2) return;
  derivativeJumps(t, nn, k2, brow);
  float p1 = 0.0f;
  float f1 = fp0 - s;
  float p3 = -one;
  float f3 = fpms;
  float p = 0.0f;
  for (int32_t i = 1; i <= nk1; ++i) p = p + A(i, 1);
  const float rn = static_cast<float>(nk1);
  p = rn / p;
  int32_t ich1 = 0, ich3 = 0;
  const int32_t n8 = nn - nmin;
  for (int32_t iter = 1; iter <= maxit; ++iter) {
    // The rows of b weighted by 1/p rotated into the triangle of a, held in g.
    const float pinv = one / p;
    for (int32_t i = 1; i <= nc; ++i) C(i) = Z(i);
    for (int32_t i = 1; i <= nk1; ++i) {
      G(i, k2) = 0.0f;
      for (int32_t j = 1; j <= k1; ++j) G(i, j) = A(i, j);
    }
    for (int32_t it = 1; it <= n8; ++it) {
      for (int32_t i = 1; i <= k2; ++i) h[i] = B(it, i) * pinv;
      for (int32_t j = 1; j <= idim; ++j) xi[j] = 0.0f;
      for (int32_t j = it; j <= nk1; ++j) {
        const float piv = h[1];
        float cs, sn;
        givensParams(piv, &G(j, 1), &cs, &sn);
        for (int32_t j2 = 1, j1 = j; j2 <= idim; ++j2, j1 += nn) applyGivens(cs, sn, &xi[j2], &C(j1));
        if (j == nk1) break;
        int32_t i2 = k1;
        if (j > n8) i2 = nk1 - j;
        for (int32_t i = 1; i <= i2; ++i) {
          const int32_t i1 = i + 1;
          applyGivens(cs, sn, &h[i1], &G(j, i1));
          h[i] = h[i1];
        }
        h[i2 + 1] = 0.0f;
      }
    }
    for (int32_t j2 = 0; j2 < idim; ++j2) backSubstitute(grow, c + j2 * nn, nk1, k2, c + j2 * nn);
    // f(p).
    fpv = 0.0f;
    int32_t l = k2;
    int32_t jj = 0;
    for (int32_t it = 1; it <= m; ++it) {
      if (!(U(it) < T(l) || l > nk1)) ++l;
      int32_t l0 = l - k2;
      float term = 0.0f;
      for (int32_t j2 = 1; j2 <= idim; ++j2, l0 += nn) term = addSquare(term, curveAt(it, l0) - X(++jj));
      fpv = addTerm(fpv, term * (W(it) * W(it)));
    }
    *fp = fpv;
    fpms = fpv - s;
    if (fabsf(fpms) < acc) return;
    if (iter == maxit) {
      *ier = 3;
      return;
    }
    const float p2 = p;
    const float f2 = fpms;
    if (ich3 == 0) {
      if (!(f2 - f3 > acc)) {
        // The starting p was too large.
        p3 = p2;
        f3 = f2;
        p = p * con4;
        if (p <= p1) p = p1 * con9 + p2 * con1;
        continue;
      }
      if (f2 < 0.0f) ich3 = 1;
    }
    if (ich1 == 0) {
      if (!(f1 - f2 > acc)) {
        // The starting p was too small; p x 25 where the published routine divides by con4.
        p1 = p2;
        f1 = f2;
        p = p * 25.0f;
        if (p3 < 0.0f) continue;
        if (p >= p3) p = p2 * con1 + p3 * con9;
        continue;
      }
      if (f2 > 0.0f) ich1 = 1;
    }
    if (f2 >= f1 || f2 <= f3) {
      *ier = 2;
      return;
    }
    p = rationalRoot(&p1, &f1, p2, f2, &p3, &f3);
    if (fabsf(p) < 1e-6f) p = 1e-6f;
  }
}

// ---------------------------------------------------------------------------------------------
// parcur.

void fitParametricCurve(int32_t iopt, int32_t ipar, int32_t idim, int32_t m, float* u, int32_t mx,
                        const float* x, const float* w, float* ub, float* ue, int32_t k, float s,
                        int32_t nest, int32_t* n, float* t, int32_t nc, float* c, float fp,
                        float* wrk, int32_t lwrk, int32_t* iwrk, int32_t* ier) {
  *ier = 10;
  if (iopt < -1 || iopt > 1) return;
  if (ipar < 0 || ipar > 1) return;
  if (idim <= 0 || idim > KAZ_SPLINE_MAX_DIM) return;
  if (k <= 0 || k > KAZ_SPLINE_MAX_DEGREE) return;
  const int32_t k1 = k + 1;
  const int32_t k2 = k1 + 1;
  const int32_t nmin = 2 * k1;
  if (m < k1 || nest < nmin) return;
  // The core's row tables.
  if (m > KAZ_SPLINE_MAX_ROWS || nest > KAZ_SPLINE_MAX_ROWS) return;
  const int32_t ncc = nest * idim;
  if (mx < m * idim || nc < ncc) return;
  const int32_t lwest = m * k1 + nest * (6 + idim + 3 * k);
  if (lwrk < lwest) return;
  if (ipar == 0 && iopt <= 0) {
    // Cumulative chord lengths, normalised to [0, 1].
    int32_t i1 = 0;
    int32_t i2 = idim;
    u[0] = 0.0f;
    for (int32_t i = 1; i < m; ++i) {
      float dist = 0.0f;
      for (int32_t j = 0; j < idim; ++j, ++i1, ++i2) dist = addSquare(dist, x[i2] - x[i1]);
      u[i] = static_cast<float>(static_cast<double>(u[i - 1]) + sqrt(static_cast<double>(dist)));
    }
    if (!(u[m - 1] > 0.0f)) return;
    for (int32_t i = 1; i < m; ++i) u[i] = u[i] / u[m - 1];
    *ub = 0.0f;
    *ue = 1.0f;
    u[m - 1] = *ue;
  }
  if (*ub > u[0] || *ue < u[m - 1] || !(w[0] > 0.0f)) return;
  for (int32_t i = 1; i < m; ++i)
    if (!(u[i - 1] < u[i]) || !(w[i] > 0.0f)) return;
  if (iopt < 0) {
    if (*n < nmin || *n > nest) return;
    for (int32_t i = 0, j = *n - 1; i < k1; ++i, --j) {
      t[i] = *ub;
      t[j] = *ue;
    }
    checkKnots(u, m, t, *n, k, ier);
    if (*ier != 0) return;
  } else {
    if (s < 0.0f) return;
    if (s == 0.0f && nest < m + k1) return;
    // Going on from an earlier fit reads that fit's knot count.
    if (iopt == 1 && (*n < nmin || *n > nest)) return;
    *ier = 0;
  }
  const int32_t ifp = 0;
  const int32_t iz = ifp + nest;
  const int32_t ia = iz + ncc;
  const int32_t ib = ia + nest * k1;
  const int32_t ig = ib + nest * k2;
  const int32_t iq = ig + nest * k2;
  fitCurveCore(iopt, idim, m, u, mx, x, w, *ub, *ue, k, s, nest, kTol, kMaxIt, k1, k2, n, t, ncc, c,
               &fp, wrk + ifp, wrk + iz, wrk + ia, wrk + ib, wrk + ig, wrk + iq, iwrk, ier);
}

// ---------------------------------------------------------------------------------------------
// Entries.

int32_t fitCurve(const float* pts, int32_t m, int32_t idim, const float* w, float* u, float* work,
                 float ub, float ue, int32_t k, int32_t iopt, const float* knots, int32_t nest,
                 int32_t closed, int32_t* n, int32_t* nc, float* t, float* c, float s) {
  if (idim < 1 || idim > KAZ_SPLINE_MAX_DIM) return -1;
  if (k < 1 || k > KAZ_SPLINE_MAX_DEGREE) return -2;
  if (iopt < -1 || iopt > 1) return -3;
  if (s == 0.0f) s = defaultSmoothing(m);
  if (iopt == -1) return knots ? -5 : -4;
  if (m <= k) return -6;
  if (!pts || !w || !u || !work || !n || !nc || !t || !c) return -7;
  nest = knotCapacity(m, k, nest, closed, s);
  if (iopt != 1) {
    ub = 0.0f;
    ue = 1.0f;
  }
  const WorkParts wp = partition(work, m, idim, k, nest, closed);
  int32_t ier = 10;
  fitParametricCurve(iopt, 0, idim, m, u, m * idim, pts, w, &ub, &ue, k, s, nest, n, wp.t,
                     nest * idim, wp.c, 0.0f, wp.block, wp.lwrk, wp.iwrk, &ier);
  if (ier == 10) return -7;
  packResult(wp.t, wp.c, k, idim, ier, n, nc, t, c);
  return 0;
}

int32_t fitCurveGeneral(const float* pts, int32_t m, int32_t idim, const float* w, float* u,
                        float* work, float ub, float ue, int32_t k, int32_t iopt, int32_t ipar,
                        const float* knots, int32_t nest, const int32_t* closed, int32_t* n,
                        int32_t* nc, float* t, float* c, float s) {
  if (!pts || !w || !u || !work || !n || !nc || !t || !c) return -1;
  // Sizes the partition needs before the core can judge the rest.
  if (idim < 1 || idim > KAZ_SPLINE_MAX_DIM || k < 1 || k > KAZ_SPLINE_MAX_DEGREE || m < 1 ||
      nest < 1 || nest > KAZ_SPLINE_MAX_ROWS)
    return -1;
  const int32_t closedFlag = closed ? *closed : 0;
  const WorkParts wp = partition(work, m, idim, k, nest, closedFlag);
  if (iopt == -1 && knots && *n >= 1 && *n <= nest)
    memcpy(wp.t, knots, static_cast<size_t>(*n) * sizeof(float));
  int32_t ier = 10;
  fitParametricCurve(iopt, ipar, idim, m, u, m * idim, pts, w, &ub, &ue, k, s, nest, n, wp.t,
                     nest * idim, wp.c, 0.0f, wp.block, wp.lwrk, wp.iwrk, &ier);
  if (ier == 10) return -1;
  packResult(wp.t, wp.c, k, idim, ier, n, nc, t, c);
  return 0;
}

int32_t fitCurve2D(const float* x, const float* y, float* w, float* u, float* pts, float* work,
                   int32_t m, int32_t* n, int32_t* nc, float* t, float* c, int32_t* k) {
  if (!pts || !x || !y || !w || !u || !work || !n || !nc || !t || !c || !k) return -1;
  if (2 * static_cast<int64_t>(m) > KAZ_SPLINE_CALLER_BUFFER) return -7;
  const int32_t deg = *k;
  for (int32_t i = 0; i < m; ++i) {
    w[i] = 1.0f;
    u[i] = 0.0f;
    pts[2 * i] = x[i];
    pts[2 * i + 1] = y[i];
  }
  // The fit must stay inside the caller's fixed buffers.
  if (deg >= 1 && deg <= KAZ_SPLINE_MAX_DEGREE && m > deg) {
    const int32_t nest = knotCapacity(m, deg, 0, 0, defaultSmoothing(m));
    if (nest > KAZ_SPLINE_CALLER_BUFFER || 2 * (nest - deg - 1) > KAZ_SPLINE_CALLER_BUFFER ||
        workFloats(m, 2, deg, nest, 0) > KAZ_SPLINE_CALLER_WORK)
      return -7;
  }
  return fitCurve(pts, m, 2, w, u, work, 0.0f, 1.0f, deg, 0, nullptr, 0, 0, n, nc, t, c, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Evaluation (splev).

void evalSpline(const float* t, int32_t n, const float* c, int32_t k, const float* x, float* y,
                int32_t m, int32_t* ier) {
  if (m < 0) {
    *ier = 0;
    return;
  }
  *ier = 10;
  if (m == 0) return;
  for (int32_t i = 1; i < m; ++i)
    if (x[i] < x[i - 1]) return;
  // Knot vectors that no fit produces are refused rather than read out of bounds.
  if (k < 0 || k > KAZ_SPLINE_MAX_DEGREE || n < 2 * (k + 1)) return;
  *ier = 0;
  auto T = [t](int32_t i) { return t[i - 1]; };
  const int32_t k1 = k + 1;
  const int32_t nk1 = n - k1;
  const float tb = T(k1);
  const float te = T(nk1 + 1);
  int32_t l = k1;
  int32_t l1 = l + 1;
  float h[KAZ_SPLINE_MAX_DEGREE + 1];
  for (int32_t i = 0; i < m; ++i) {
    float arg = x[i];
    if (arg < tb) arg = tb;
    if (arg > te) arg = te;
    while (!(arg < T(l1) || l == nk1)) {
      l = l1;
      l1 = l + 1;
    }
    bsplineValues(t, n, k, arg, l - 1, h);
    float sp = 0.0f;
    int32_t ll = l - k1;
    for (int32_t j = 0; j < k1; ++j) {
      ++ll;
      sp = sp + c[ll - 1] * h[j];
    }
    y[i] = sp;
  }
}

void evalCurveAt(const float* params, float* out, int32_t count, const float* t, int32_t n,
                 const float* c, int32_t k) {
  int32_t ier = 0;
  evalSpline(t, n, c, k, params, out, count, &ier);
}
