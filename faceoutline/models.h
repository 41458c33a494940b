// models.h: the embedded shape-regression models of the outline engine (stage matrices, mean
// shapes, anchors, score weights), the pose weight tables, and the model selector that installs a
// model type in a face slot. Read kazfo_internal.h first.
//
// The embedded values are untrained placeholders with the trained models' shapes and layouts:
// every stage matrix is zero except its bias column (KAZFO_STAGE_BIAS_X in the x rows,
// KAZFO_STAGE_BIAS_Y in the y rows), so each stage moves every point by
// -bias * 32767 * 2^-25 pixels; every score weight is KAZFO_SCORE_WEIGHT, so a score is that
// weight times the sum of the descriptor values times 2^-25 (0 on a flat crop); the pose tables are
// zero, so both pose projections are 0. Tests swap in their own tables through
// kazfoSetModelsForTest.
#ifndef KAZ_FACEOUTLINE_MODELS_H
#define KAZ_FACEOUTLINE_MODELS_H

#include <stddef.h>
#include <stdint.h>

#include "faceoutline/kazfo_internal.h"

enum {
  KAZFO_CASCADE_STAGES = 5,
  KAZFO_STAGE_BIAS_X = 32,   // x moves by -0.03124905 px per stage
  KAZFO_STAGE_BIAS_Y = -32,  // y moves by +0.03124905 px per stage
  KAZFO_SCORE_WEIGHT = 16,

  KAZFO_EYEBROW_POINTS = 10,
  KAZFO_EYE_POINTS = 15,
  KAZFO_EYE_ANCHORS = 4,
  KAZFO_NOSE_POINTS = 18,
  KAZFO_NOSE_ANCHORS = 14,
  KAZFO_NOSE_SCORE_POINTS = 14,
  KAZFO_NOSE_SETS = 4,
  KAZFO_LIPS24_POINTS = 24,
  KAZFO_LIPS20_POINTS = 20,
  KAZFO_LIPS_ANCHORS = 10,
  KAZFO_LIPS24_SETS = 3,
  KAZFO_LIPS20_SETS = 2,

  KAZFO_EYEBROW_WEIGHTS = 1280,
  KAZFO_EYEBROW_WEIGHTS2 = 1024,  // carried, never read
  KAZFO_EYE_WEIGHTS = 1920,
  KAZFO_NOSE_WEIGHTS = 1792,
  KAZFO_LIPS_WEIGHTS = 2560,
  KAZFO_TYPE5_WEIGHTS = 2952,  // carried, never read

  KAZFO_TYPE5_DIMENSION = 2953  // 41 x 72 + 1
};

// Lips sets by the role the lips step gives them.
enum {
  KAZFO_LIPS24_MAIN = 0,    // installed by model type 2003: variants 0 and 2 (|P1| <= 25)
  KAZFO_LIPS24_PITCH = 1,   // variant 3
  KAZFO_LIPS24_YAW = 2,     // variants 5 and 6
  KAZFO_LIPS20_OPEN = 0,    // variant 2 with |P1| > 25
  KAZFO_LIPS20_CLOSED = 1   // variant 7
};

// One cascade of n points: five stage matrices of 2n rows x (128 n + 1) int16 columns, row-major,
// one after the other; rows x0, y0, x1, y1, ...; the last column multiplies the constant term.
struct KazfoCascade {
  int32_t points;
  int32_t columns;
  const int16_t* stages;
  const int16_t* stage(int32_t k) const {
    return stages + size_t(k) * size_t(2 * points) * size_t(columns);
  }
};

struct KazfoNoseSet {
  KazfoCascade cascade;
  const float* meanShape;  // 18 points in the nose crop frame
  const float* anchors;    // 14 points: key points 11, 19, 25..34, 21, 13
};

struct KazfoModelData {
  KazfoCascade eyebrow;
  const float* eyebrowMean;       // 10 points: 0-5 upper edge outer to inner, 6-9 lower edge back
  const int16_t* eyebrowWeights;  // 1280
  const int16_t* eyebrowWeights2; // 1024

  KazfoCascade eye;
  const float* eyeMean;      // 15 points: 12 contour points from the left corner over the top,
                             // then 3 further points
  const float* eyeAnchorsL;  // 4 points for key points 17-20
  const float* eyeAnchorsR;  // 4 points for key points 21-24
  const int16_t* eyeWeights; // 1920

  KazfoNoseSet nose[KAZFO_NOSE_SETS];  // the set of model type 2001 first
  const int16_t* noseWeights;          // 1792, all sets

  KazfoCascade lips24[KAZFO_LIPS24_SETS];
  KazfoCascade lips20[KAZFO_LIPS20_SETS];
  const float* lipsVariantShapes;   // 7 x 24 points; variants 0, 1 and 4 equal
  const float* lipsFurtherShape;    // 24 points: points 4-23 start the open-mouth 20-point set
  const float* lips20Shape;         // 20 points: start of the closed-mouth set
  const float* lipsVariantAnchors;  // 7 x 10 points: key points 28-31, 35-40
  const int16_t* lipsWeights;       // 2560, all sets

  const int16_t* type5Weights;  // 2952

  // Pose tables: 3 rows x 2n columns (x0, y0, x1, ...) for 95, 41 and 29 points.
  const float* pose95;
  const float* pose41;
  const float* pose29;
};

// The models in use: the embedded ones (built on first use, thread-safe, constant afterwards)
// unless a test installed its own.
const KazfoModelData& kazfoModels();
const KazfoModelData& kazfoEmbeddedModels();
// Installs other tables (null restores the embedded ones). Slots copy the small tables when they
// are created, so this goes before kazfoInit; not for use while engines run.
void kazfoSetModelsForTest(const KazfoModelData* models);

// The pose weight table of n points (3 rows x 2n columns, columns x0, y0, x1, ...) for n = 95,
// 41 or 29; null for other counts.
const float* kazfoPoseWeights(int32_t n);

// Bounding box of a mean shape by the eyebrow-box rule (running extremes truncated toward zero).
void kazfoMeanShapeBox(const float* points, int32_t n, int32_t box[4]);

// Installs a model type (5, 2000, 2001, 2003, 2004, 2007, 2009) in the slot: 0; 2 otherwise
// ("modelType PARA ERROR" at log level 4 and the slot unchanged, except 2008, which keeps the
// common settings and logs nothing).
int32_t kazfoSelectModel(OutlineFaceContext* slot, int32_t type);

#endif
