// face_mesh.h: completion of a face's 103 outline points into the 110-point face mesh: the top,
// left and right forehead (points 103 to 105) and the four corners of a frame around the face
// (106 to 109).
#ifndef KAZ_VELMAR_FACE_MESH_H
#define KAZ_VELMAR_FACE_MESH_H

#include "velmar/face_records.h"

namespace velmar {

// Derives points 103 to 109 of the entry from points 0 to 102 (recomputed in place when the array
// already holds 110; otherwise a new 110-point array receives the first 103 points). An entry with
// fewer than 103 points is left alone: false. std::bad_alloc when the new array cannot be had.
bool completeFaceMesh(NativeFaceEntry* face);
// completeFaceMesh on every face of the record.
void completeFaceMeshes(NativeFace* faces);

}  // namespace velmar

#endif
