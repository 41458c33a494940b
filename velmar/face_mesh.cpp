// face_mesh.cpp: completion of the 110-point face mesh.
#include "velmar/face_mesh.h"

#include <stdlib.h>
#include <string.h>

#include <new>

namespace velmar {

namespace {

struct Pt {
  float x, y;
};

inline Pt at(const float* p, int32_t k) { return {p[2 * k], p[2 * k + 1]}; }
inline void put(float* p, int32_t k, Pt v) {
  p[2 * k] = v.x;
  p[2 * k + 1] = v.y;
}

}  // namespace

bool completeFaceMesh(NativeFaceEntry* face) {
  if (face == nullptr || face->pOutline == nullptr || face->nOutlineNum < kVelmarOutlinePoints) {
    return false;
  }
  if (face->nOutlineNum < kVelmarMeshPoints) {
    float* p = static_cast<float*>(calloc(kVelmarMeshPoints * 2, sizeof(float)));
    // A face left without its mesh points would be drawn without its masks.
    if (p == nullptr) throw std::bad_alloc();
    memcpy(p, face->pOutline, kVelmarOutlinePoints * 2 * sizeof(float));
    free(face->pOutline);
    face->pOutline = p;
  }
  float* p = face->pOutline;
  // Forehead top: the mouth centre reflected through the mean of the two eyebrow centres.
  const Pt b1 = {(at(p, 21).x + at(p, 22).x + at(p, 26).x + at(p, 27).x) / 4.0f,
                 (at(p, 21).y + at(p, 22).y + at(p, 26).y + at(p, 27).y) / 4.0f};
  const Pt b2 = {(at(p, 31).x + at(p, 32).x + at(p, 36).x + at(p, 37).x) / 4.0f,
                 (at(p, 31).y + at(p, 32).y + at(p, 36).y + at(p, 37).y) / 4.0f};
  const Pt m = {(b1.x + b2.x) / 2.0f, (b1.y + b2.y) / 2.0f};
  const Pt mouth = {(at(p, 88).x + at(p, 90).x) / 2.0f, (at(p, 88).y + at(p, 90).y) / 2.0f};
  const Pt p103 = {2.0f * m.x - mouth.x, 2.0f * m.y - mouth.y};
  // Side foreheads: the midpoints towards the contour ends, pushed out at right angles.
  const Pt p0 = at(p, 0), p18 = at(p, 18), p9 = at(p, 9), p101 = at(p, 101);
  const Pt a = {(p103.x + p0.x) / 2.0f, (p103.y + p0.y) / 2.0f};
  const Pt v = {a.x - p0.x, a.y - p0.y};
  const Pt p104 = {a.x + 0.5f * v.y, a.y + 0.5f * -v.x};
  const Pt b = {(p103.x + p18.x) / 2.0f, (p103.y + p18.y) / 2.0f};
  const Pt w = {b.x - p18.x, b.y - p18.y};
  const Pt p105 = {b.x + 0.5f * -w.y, b.y + 0.5f * w.x};
  // Frame: half widths along the eye line, heights along the chin-to-brow axis.
  const Pt d = {0.75f * (p18.x - p0.x), 0.75f * (p18.y - p0.y)};
  const Pt e = {1.5f * (p101.x - p9.x), 1.5f * (p101.y - p9.y)};
  put(p, 103, p103);
  put(p, 104, p104);
  put(p, 105, p105);
  put(p, 106, {p9.x - d.x - e.x, p9.y - d.y - e.y});
  put(p, 107, {p9.x + d.x - e.x, p9.y + d.y - e.y});
  put(p, 108, {p101.x + d.x + e.x, p101.y + d.y + e.y});
  put(p, 109, {p101.x - d.x + e.x, p101.y - d.y + e.y});
  face->nOutlineNum = kVelmarMeshPoints;
  return true;
}

void completeFaceMeshes(NativeFace* faces) {
  if (faces == nullptr) return;
  const int32_t n = faces->faceNum < kVelmarMaxFaces ? faces->faceNum : kVelmarMaxFaces;
  for (int32_t k = 0; k < n; ++k) completeFaceMesh(&faces->faces[k]);
}

}  // namespace velmar
