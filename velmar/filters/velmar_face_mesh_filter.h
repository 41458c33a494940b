// velmar_face_mesh_filter.h: VelmarFaceMeshFilter, the common base of the filters that draw the
// 110-point face mesh of each outline face (GlobalConfig's used outline record, points in
// normalised image coordinates, completed to 110 points at the start of each frame) and of the
// filters that use its program-setting form. The mesh is the 642 indices of getFaceMeshIndices
// (resources.h) drawn as GL_TRIANGLES.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_FACE_MESH_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_FACE_MESH_FILTER_H

#include "velmar/filters/velmar_filter.h"

namespace velmar {

class VelmarFaceMeshFilter : public virtual VelmarFilter {
 public:
  // The plain mesh program: mesh vertex shader (position 2 p - 1, texture coordinate p) and the
  // copy fragment shader.
  bool initWithContext(GLContext* context) override;
  // Fetches the base's program from the two sources when it has none yet (a derived class that
  // fetched one with an extension header keeps it), then the base's default initialisation.
  bool initWithContext(GLContext* context, const char* vertexSource,
                       const char* fragmentSource) override;
  // Copies the input inside every face mesh into the output (cleared to (0, 0, 0, 1) first).
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;

  float m_fUnused = 1.0f;

 protected:
  // Draws the mesh of one face whose points (at least 110 pairs) feed attribute of program.
  void drawFaceMesh(GLProgram* program, const char* attribute, const float* points);
};

}  // namespace velmar

#endif
