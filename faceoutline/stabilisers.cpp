// stabilisers.cpp: per-point-set rules that keep, average, lean towards or blend with the previous
// frame's points depending on how far the point set moved.
#include "faceoutline/stabilisers.h"

#include <math.h>
#include <stdio.h>

namespace {

struct Sets {
  const float* p;
  const float* c;
  float* out;
};

// Per-point differences: float, or truncated to whole pixels first ("integer" rules).
float diffF(float a, float b) { return fabsf(a - b); }
float diffI(float a, float b) { return fabsf(truncf(a - b)); }

void copyPrev(const Sets& s, int32_t i) {
  s.out[2 * i] = s.p[2 * i];
  s.out[2 * i + 1] = s.p[2 * i + 1];
}
void copyCur(const Sets& s, int32_t i) {
  s.out[2 * i] = s.c[2 * i];
  s.out[2 * i + 1] = s.c[2 * i + 1];
}
void average(const Sets& s, int32_t i) {
  for (int32_t j = 2 * i; j <= 2 * i + 1; ++j) s.out[j] = (s.p[j] + s.c[j]) / 2.0f;
}
void lean(const Sets& s, int32_t i) {
  for (int32_t j = 2 * i; j <= 2 * i + 1; ++j)
    s.out[j] = static_cast<float>(0.7 * static_cast<double>(s.p[j]) +
                                  0.3 * static_cast<double>(s.c[j]));
}
// Moving points stay where they were (too few still points) or lean to the previous frame.
void keepOrLean(const Sets& s, int32_t i, bool keep) {
  if (!keep) lean(s, i);
}
// w P + (1 - w) C per coordinate with w = 1 - f d / r for that coordinate's difference d.
void blend(const Sets& s, int32_t i, float f, float r, float dx, float dy) {
  const float wx = 1.0f - f * dx / r;
  const float wy = 1.0f - f * dy / r;
  s.out[2 * i] = wx * s.p[2 * i] + (1.0f - wx) * s.c[2 * i];
  s.out[2 * i + 1] = wy * s.p[2 * i + 1] + (1.0f - wy) * s.c[2 * i + 1];
}

// A mean motion m of at least hi takes every point from the current frame, one of at most lo
// every point from the previous frame; true when one of them applied.
bool meanTest(const Sets& s, int32_t n, double m, float lo, float hi) {
  if (m < hi && m > lo) return false;
  for (int32_t i = 0; i < n; ++i) m >= hi ? copyCur(s, i) : copyPrev(s, i);
  return true;
}

// Still points follow the previous frame, moving ones the current: w = exp(-(P - C)^2 / div),
// Out = (C + w P) / (1 + w).
void generic(const Sets& s, int32_t n, float thr) {
  for (int32_t i = 0; i < n; ++i) {
    double div = thr;
    if (n == 95) div = i <= 18 ? 25.0 * thr : 0.25 * thr;
    for (int32_t j = 2 * i; j <= 2 * i + 1; ++j) {
      const double p = s.p[j], c = s.c[j];
      const double w = exp(-(p - c) * (p - c) / div);
      s.out[j] = static_cast<float>((c + w * p) / (1.0 + w));
    }
  }
}

// One eyebrow (10 points): float differences, vertical ones doubled for the still count and mean.
void eyebrow10(const Sets& s, float thr) {
  double sum = 0.0;
  int32_t still = 0;
  for (int32_t i = 0; i < 10; ++i) {
    const float dx = diffF(s.p[2 * i], s.c[2 * i]);
    const float dy2 = 2.0f * diffF(s.p[2 * i + 1], s.c[2 * i + 1]);
    sum += sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy2) * dy2);
    if (dx < 1.5f * thr && dy2 < 1.5f * thr) ++still;
  }
  if (meanTest(s, 10, sum * 0.1, 0.5f * thr, 1.5f * thr)) return;
  const bool keep = still < 6;
  for (int32_t i = 0; i < 10; ++i) {
    const float dx = diffF(s.p[2 * i], s.c[2 * i]);
    const float dy = diffF(s.p[2 * i + 1], s.c[2 * i + 1]);
    if (dx >= 1.5f * thr || dy >= 1.5f * thr)
      keepOrLean(s, i, keep);
    else if (dx >= thr || dy >= thr)
      average(s, i);
    else
      blend(s, i, 0.2f, 0.5f * thr, dx, dy);
  }
}

// Integer differences of one point of the 15-point eye; dy doubled for the 12 contour points.
void eyeDiff(const Sets& s, int32_t i, float* dx, float* dy) {
  *dx = diffI(s.p[2 * i], s.c[2 * i]);
  *dy = diffI(s.p[2 * i + 1], s.c[2 * i + 1]);
  if (i < 12) *dy *= 2.0f;
}

struct EyeStats {
  double mean;
  int32_t still;
};

EyeStats eyeStats(const Sets& s, float thr) {
  EyeStats st{0.0, 0};
  double sum = 0.0;
  for (int32_t i = 0; i < 15; ++i) {
    float dx, dy;
    eyeDiff(s, i, &dx, &dy);
    if (i < 12) sum += sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    if (dx < thr && dy < thr) ++st.still;
  }
  st.mean = sum * (1.0 / 12.0);
  return st;
}

// The rule of the 16- and 41-point sets and of the eye's points 12-14: a moving point keeps or
// leans, a nearly still one is blended (f 0.2, r thr / 3), the others are averaged.
void moverRule(const Sets& s, int32_t i, float dx, float dy, float thr, bool keep) {
  if (dx >= thr || dy >= thr)
    keepOrLean(s, i, keep);
  else if (dx < 2.0f * thr / 3.0f && dy < 2.0f * thr / 3.0f)
    blend(s, i, 0.2f, thr / 3.0f, dx, dy);
  else
    average(s, i);
}

// Points 12-14 of the eye once the contour was copied wholesale (undoubled differences).
void eyeExtraPoints(const Sets& s, float thr, bool keep) {
  for (int32_t i = 12; i < 15; ++i) {
    const float dx = diffI(s.p[2 * i], s.c[2 * i]);
    const float dy = diffI(s.p[2 * i + 1], s.c[2 * i + 1]);
    moverRule(s, i, dx, dy, thr, keep);
  }
}

void eye15(const Sets& s, float thr) {
  const EyeStats st = eyeStats(s, thr);
  const bool keep = st.still < 6;
  if (st.mean >= thr || st.mean <= thr / 3.0f) {
    const bool moved = st.mean >= thr;
    for (int32_t i = 0; i < 12; ++i) moved ? copyCur(s, i) : copyPrev(s, i);
    eyeExtraPoints(s, thr, keep);
    return;
  }
  const float r = thr / 3.0f;
  for (int32_t i = 0; i < 15; ++i) {
    float dx, dy;
    eyeDiff(s, i, &dx, &dy);
    if (dx >= thr || dy >= thr)
      keepOrLean(s, i, keep);
    else if (dx < thr / 3.0f && dy < thr / 3.0f)
      blend(s, i, 0.05f, r, dx, dy);
    else if (dx < 2.0f * thr / 3.0f && dy < 2.0f * thr / 3.0f)
      blend(s, i, 0.1f, r, dx, dy);
    else
      average(s, i);
  }
}

// The lips (12 outer, 8 inner points): float differences, doubled at the five anchor points.
bool lipsAnchor(int32_t i) { return i == 0 || i == 3 || i == 6 || i == 12 || i == 16; }

void lips20(const Sets& s, float thr) {
  double sum = 0.0;
  int32_t still = 0;
  for (int32_t i = 0; i < 20; ++i) {
    float dx = diffF(s.p[2 * i], s.c[2 * i]);
    float dy = diffF(s.p[2 * i + 1], s.c[2 * i + 1]);
    if (lipsAnchor(i)) {
      dx *= 2.0f;
      dy *= 2.0f;
      sum += sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    }
    if (dx < 1.5f * thr && dy < 1.5f * thr) ++still;
  }
  if (meanTest(s, 20, sum * 0.2, 0.5f * thr, 1.5f * thr)) return;
  const bool keep = still < 10;
  for (int32_t i = 0; i < 20; ++i) {
    float dx = diffF(s.p[2 * i], s.c[2 * i]);
    float dy = diffF(s.p[2 * i + 1], s.c[2 * i + 1]);
    if (lipsAnchor(i)) {
      dx *= 2.0f;
      dy *= 2.0f;
    }
    if (dx >= 1.5f * thr || dy >= 1.5f * thr)
      keepOrLean(s, i, keep);
    else if (dx < 0.5f * thr && dy < 0.5f * thr)
      blend(s, i, 0.05f, 0.5f * thr, dx, dy);
    else if (dx >= thr || dy >= thr)
      average(s, i);
    else
      blend(s, i, 0.1f, 0.5f * thr, dx, dy);
  }
}

// 16 and 41 points: integer differences, dy doubled where doubled(i) says, no mean test.
template <typename Doubled, typename Skip>
void perPoint(const Sets& s, int32_t n, float thr, int32_t stillNeeded, Doubled doubled, Skip skip) {
  auto diffs = [&](int32_t i, float* dx, float* dy) {
    *dx = diffI(s.p[2 * i], s.c[2 * i]);
    *dy = diffI(s.p[2 * i + 1], s.c[2 * i + 1]);
    if (doubled(i)) *dy *= 2.0f;
  };
  int32_t still = 0;
  for (int32_t i = 0; i < n; ++i) {
    float dx, dy;
    diffs(i, &dx, &dy);
    if (dx < thr && dy < thr) ++still;
  }
  const bool keep = still < stillNeeded;
  for (int32_t i = 0; i < n; ++i) {
    if (skip(i)) continue;
    float dx, dy;
    diffs(i, &dx, &dy);
    moverRule(s, i, dx, dy, thr, keep);
  }
}

}  // namespace

int32_t stabiliseLandmarks(const float* prev, const float* cur, int32_t n, float* out, float thr) {
  if (n <= 0) return 0;
  if (!prev || !cur || !out) return -1;
  const Sets s{prev, cur, out};
  switch (n) {
    case 10:
      eyebrow10(s, thr);
      break;
    case 15:
      eye15(s, thr);
      break;
    case 16:
      perPoint(s, 16, thr, 6, [](int32_t i) { return i <= 7; }, [](int32_t) { return false; });
      break;
    case 20:
      lips20(s, thr);
      break;
    case 41:
      // The eyebrow key points 9-16 are left to their own stabiliser.
      perPoint(s, 41, thr, 18, [](int32_t i) { return i <= 8 || (i >= 17 && i <= 24); },
               [](int32_t i) { return i >= 9 && i <= 16; });
      break;
    default:
      generic(s, n, thr);
      break;
  }
  return 0;
}

int32_t stabiliseEyeLandmarks(int32_t unused, const float* prev, const float* cur, int32_t n,
                              float* out, float thr) {
  if (n <= 0) return 0;
  if (!prev || !cur || !out) return -1;
  const Sets s{prev, cur, out};
  if (n != 15) {
    generic(s, n, thr);
    return 0;
  }
  const EyeStats st = eyeStats(s, thr);
  const float lo = thr / 3.0f;
  printf("[eye] mean dis = %f, min_diff = %f, max_diff = %f\n", st.mean, static_cast<double>(lo),
         static_cast<double>(thr));
  const bool keep = st.still < 6;
  if (st.mean >= thr || st.mean <= lo) {
    const bool moved = st.mean >= thr;
    fputs(moved ? "[eye] mean bigger than max_diff" : "[eye] mean smaller than min_diff", stdout);
    for (int32_t i = 0; i < 12; ++i) moved ? copyCur(s, i) : copyPrev(s, i);
    eyeExtraPoints(s, thr, keep);
    return 0;
  }
  for (int32_t i = 0; i < 15; ++i) {
    float dx, dy;
    eyeDiff(s, i, &dx, &dy);
    if (dx >= thr || dy >= thr)
      keepOrLean(s, i, keep);
    else
      average(s, i);
  }
  return 0;
}
