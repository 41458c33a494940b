// kazfo.h: the face outline engine's entries (create, detect, release), its parameter block and the
// per-face result record FaceOutline. Log tag "ZEP".
#ifndef KAZ_FACEOUTLINE_KAZFO_H
#define KAZ_FACEOUTLINE_KAZFO_H

#include <stdint.h>

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KAZFO_MAX_FACES = 5,
  KAZFO_OUTLINE_POINTS = 103,
  KAZFO_ATTRIBUTES = 10,
  KAZFO_POSE_VALUES = 3
};

// Six int32 values in this order; the outline worker passes (0, 0, 3, 0, 0, 1).
typedef struct OutlineInitParams {
  int32_t b_mode;       // 0 capture; 1 and 2 accepted at creation, refused by detect; else fails
  int32_t modeFlag;     // 0 for capture; 1 or 2 force capPlatform to 0 in the slots
  int32_t reserved1;
  int32_t capPlatform;  // 0 CPU (the only one that runs), 1 GPU, 2 DSP; kazfoInit may write 0
  int32_t reserved2;
  int32_t logLevel;     // 0..5, process-wide
} OutlineInitParams;

// Result of one face, 56 bytes. The arrays belong to the engine's slot: they are rewritten by the
// next detect call and freed by kazfoUninit, so a caller copies what it keeps.
typedef struct FaceOutline {
  int32_t* points;         // 103 (x, y) pairs in pixels of the input image
  int32_t iOutlinesNum;    // 103, or 0 for a failed face
  int64_t reserved;        // never written
  int32_t* attributes;     // 10 values, each the bits of a float score (kazfoAttribute)
  int32_t attributeCount;  // 10, or 0
  float* pose;             // pose[0] in-plane angle in degrees in (0, 360]; two pose projections
  int32_t poseCount;       // 3, or 0
  int32_t status;          // 0 found, else the failing step's status
} FaceOutline;

// Attribute indices.
enum {
  KAZFO_ATTR_OUTLINE = 0,
  KAZFO_ATTR_CONTOUR = 1,
  KAZFO_ATTR_EYEBROW_L = 2,
  KAZFO_ATTR_EYEBROW_R = 3,
  KAZFO_ATTR_EYE_L = 4,
  KAZFO_ATTR_EYE_R = 5,
  KAZFO_ATTR_NOSE = 6,
  KAZFO_ATTR_LIPS = 7,
  KAZFO_ATTR_EYE_L_COPY = 8,
  KAZFO_ATTR_EYE_R_COPY = 9
};

// The engine: five face slots; slot 0 owns the two networks and the idle pool.
typedef struct OutlineEngine OutlineEngine;

// Null (with "log-level param error" or "Alloc Memory error") when the level is outside 0..5 or
// anything cannot be made. params may be changed: capPlatform 1 without a supported GPU becomes 0.
OutlineEngine* kazfoInit(OutlineInitParams* params);
// Releases *engine (null accepted) and sets *engine to null.
void kazfoUninit(OutlineEngine** engine);
// Outlines of at most five faces; out[i] then points to slot i's record. 2 for missing or bad
// input and refused modes; else 0 unless every processed face failed (then the last failure).
int32_t kazfoDetectOutline(OutlineEngine* engine, const KAZ_IMAGE* image, const FaceList* faces,
                           FaceOutline* out[KAZFO_MAX_FACES]);

#ifdef __cplusplus
}

#include <string.h>

// The float score held in attribute i of a record.
inline float kazfoAttribute(const FaceOutline* o, int i) {
  float v;
  memcpy(&v, &o->attributes[i], sizeof v);
  return v;
}
#endif

#endif
