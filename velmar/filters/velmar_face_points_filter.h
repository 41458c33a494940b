// velmar_face_points_filter.h: VelmarFacePointsFilter, the overlay that draws the faces of the
// frame for inspection (filter parameter nInfoType 1): the mesh points of every outline face in
// red and the expanded rectangle of every rectangle face in blue, over the output without
// clearing it, each face at its presence weight.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_FACE_POINTS_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_FACE_POINTS_FILTER_H

#include "velmar/filters/velmar_face_mesh_filter.h"

namespace velmar {

class VelmarFacePointsFilter : public VelmarFaceMeshFilter {
 public:
  using VelmarFaceMeshFilter::initWithContext;
  bool initWithContext(GLContext* context) override;
  // Always true.
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;

  GLProgram* m_outputYUVProgram = nullptr;
};

}  // namespace velmar

#endif
