// stored_face.h: one face in a handle's outline store, as the depth call's worker leaves it: the
// standard face mesh stretched over the face rectangle as its 103 outline points, 10 attributes,
// the pose upright.
#ifndef KAZ_TESTS_LUMAVEIL_STORED_FACE_H
#define KAZ_TESTS_LUMAVEIL_STORED_FACE_H

#include <stdint.h>
#include <stdlib.h>

#include "src/lumaveil_outline.h"
#include "velmar/resources/effect_resources.h"

namespace kaztest {

// Gives h a new store (the handle frees it) holding one face over rect.
inline void StoreFace(LumaveilHandle* h, const KAZ_RECT& rect) {
  auto* store = static_cast<OutlineStore*>(calloc(1, sizeof(OutlineStore)));
  FaceOutline& face = store->records[0];
  face.points = static_cast<int32_t*>(calloc(kOutlineStorePoints, sizeof(int32_t)));
  face.attributes = static_cast<int32_t*>(calloc(kOutlineStoreAttributes, sizeof(int32_t)));
  face.pose = static_cast<float*>(calloc(kOutlineStorePose, sizeof(float)));
  face.iOutlinesNum = 103;
  face.attributeCount = 10;
  face.poseCount = 3;
  const float* mesh = velmar::getFaceMeshStdCoords();
  const float fw = static_cast<float>(rect.right - rect.left);
  const float fh = static_cast<float>(rect.bottom - rect.top);
  for (int i = 0; i < face.iOutlinesNum; ++i) {
    face.points[2 * i] = rect.left + static_cast<int32_t>(fw * mesh[2 * i]);
    face.points[2 * i + 1] = rect.top + static_cast<int32_t>(fh * mesh[2 * i + 1]);
  }
  h->outlineStore = store;
}

}  // namespace kaztest

#endif
