// outline_score_weights.cpp: the embedded weights of the outline and contour scores, generated
// from a short rule. Untrained placeholders: every weight is the same, so a score is the
// descriptor mass of its points (2^-25 per unit) and is about 0.8 for evenly spread descriptors
// (103 points x 72 values of about 3862 at weight 1; 19 points at weight 5).
#include "faceoutline/kazfo_internal.h"

namespace {

template <int N>
struct ConstantWeights {
  int16_t v[N];
  constexpr explicit ConstantWeights(int16_t w) : v() {
    for (int i = 0; i < N; ++i) v[i] = w;
  }
};

constexpr ConstantWeights<KAZFO_OUTLINE_SCORE_VALUES> kOutline(1);
constexpr ConstantWeights<KAZFO_CONTOUR_SCORE_VALUES> kContour(5);

}  // namespace

const int16_t* kazfoOutlineScoreWeights() { return kOutline.v; }
const int16_t* kazfoContourScoreWeights() { return kContour.v; }
