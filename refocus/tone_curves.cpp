// tone_curves.cpp: the forward S-curve F and its inverse G of the luma blur's tone domain, as float,
// integer and 4096-entry output tables. Single precision throughout, in a fixed order of
// operations (the table values depend on it).
#include <math.h>
#include <string.h>

#include <mutex>

#include "refocus/refocus_internal.h"

namespace {

struct CurveParams {
  float e;   // exp(s)
  float k;   // e + 1
  float ig;  // 1 / g
  float ip;  // 1 / p
  float g;
  float p;
};

// F(x) = ((a k) / (a e + 1))^p with a = x^g.
float Forward(const CurveParams& c, float x) {
  const float a = powf(x, c.g);
  const float num = a * c.k;
  const float den = a * c.e + 1.0f;
  return powf(num / den, c.p);
}

// G(y) = (c / (e (1 - c) + 1))^(1/g) with c = y^(1/p).
float Inverse(const CurveParams& c, float y) {
  const float q = powf(y, c.ip);
  const float den = c.e * (1.0f - q) + 1.0f;
  return powf(q / den, c.ig);
}

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

namespace {

// The tables for one (g, s, p) take some 9,000 powf calls; the pipelines ask for the same three
// parameters on every run, so the last tables built are kept (one record of static storage) and
// copied when the parameters match bit for bit.
struct LastCurves {
  std::mutex mutex;
  bool valid = false;
  ToneCurves curves;
};
LastCurves gLastCurves;

void Build(ToneCurves* curves) {
  CurveParams c;
  c.e = expf(curves->s);
  c.k = c.e + 1.0f;
  c.ig = 1.0f / curves->g;
  c.ip = 1.0f / curves->p;
  c.g = curves->g;
  c.p = curves->p;

  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    const float f = Forward(c, x);
    const float g = Inverse(c, x);
    curves->forward[i] = f;
    curves->forwardInt[i] = static_cast<int32_t>(static_cast<double>(f * 255.0f) + 0.5);
    curves->inverse[i] = g;
    curves->inverseInt[i] = Clamp255(static_cast<int32_t>(static_cast<double>(g * 255.0f) + 0.5));
  }
  for (int j = 0; j < 4096; ++j) {
    const float x = (static_cast<float>(j) * 0.0625f) / 255.0f;
    const float y = Forward(c, x) * 255.0f;
    // Away from zero by 0.5, in double as the plain constant makes it, then truncated.
    const double r = y >= 0.0f ? static_cast<double>(y) + 0.5 : static_cast<double>(y) - 0.5;
    curves->outputCurve[j] = static_cast<uint8_t>(Clamp255(static_cast<int32_t>(r)));
  }
  curves->forward[256] = curves->forward[255];
  curves->inverse[256] = curves->inverse[255];
}

bool SameParams(const ToneCurves& a, const ToneCurves& b) {
  return memcmp(&a.g, &b.g, sizeof a.g) == 0 && memcmp(&a.s, &b.s, sizeof a.s) == 0 &&
         memcmp(&a.p, &b.p, sizeof a.p) == 0;
}

}  // namespace

void BuildToneCurves(ToneCurves* curves) {
  if (curves == nullptr) return;
  std::lock_guard<std::mutex> lock(gLastCurves.mutex);
  if (gLastCurves.valid && SameParams(gLastCurves.curves, *curves)) {
    *curves = gLastCurves.curves;
    return;
  }
  Build(curves);
  gLastCurves.curves = *curves;
  gLastCurves.valid = true;
}
