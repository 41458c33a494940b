// velmar_face_mesh_filter.cpp: the face-mesh base.
#include "velmar/filters/velmar_face_mesh_filter.h"

#include "velmar/resources/resources.h"
#include "velmar/resources/shaders.h"

namespace velmar {

bool VelmarFaceMeshFilter::initWithContext(GLContext* context) {
  return initWithContext(context, kStrFaceMeshVertexShader, kStrCopyFragmentShader);
}

bool VelmarFaceMeshFilter::initWithContext(GLContext* context, const char* vertexSource,
                                           const char* fragmentSource) {
  if (context == nullptr) return false;
  if (m_program == nullptr) m_program = context->fetchGLProgram(vertexSource, fragmentSource);
  return VelmarFilter::initWithContext(context) && m_program != nullptr;
}

void VelmarFaceMeshFilter::drawFaceMesh(GLProgram* program, const char* attribute,
                                        const float* points) {
  // The points change every frame: a stream buffer, uploaded again at each draw.
  Mesh* mesh = m_context->fetchArrayBuffer(points, 2, kVelmarMeshPoints * 2 * sizeof(float),
                                           GL_FLOAT, GL_STREAM_DRAW);
  program->setVertexAttribPointerF(attribute, 2, 2, mesh);
  m_context->drawElements(getFaceMeshIndices(), getFaceMeshIndexCount(),
                          getFaceMeshIndexCount() * sizeof(uint16_t), GL_UNSIGNED_SHORT,
                          GL_STATIC_DRAW, GL_TRIANGLES);
  program->disableVertexAttribPointer(attribute);
}

bool VelmarFaceMeshFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr) return false;
  beginPass(output);
  m_program->use();
  m_program->setUniformTexture2D("inputTexture", input.textureID, GL_TEXTURE_2D);
  const NativeFace& faces = config().m_faceOutlineUsed;
  for (int32_t k = 0; k < faces.faceNum && k < kVelmarMaxFaces; ++k) {
    if (!nativeFaceHasPoints(faces, k, kVelmarMeshPoints)) continue;
    drawFaceMesh(m_program, "inputTextureCoordinate", faces.faces[k].pOutline);
  }
  return true;
}

}  // namespace velmar
