// velmar_face_points_filter.cpp: the face overlay.
#include "velmar/filters/velmar_face_points_filter.h"

#include "velmar/image_proc_utils.h"
#include "velmar/resources/resources.h"
#include "velmar/resources/shaders.h"

namespace velmar {

namespace {
const uint32_t kRectIndices[4] = {0, 1, 2, 3};
}

bool VelmarFacePointsFilter::initWithContext(GLContext* context) {
  const bool ok = VelmarFaceMeshFilter::initWithContext(context, kStrFacePointsVertexShader,
                                                        kStrFacePointsFragmentShader);
  if (context == nullptr) return false;
  m_outputYUVProgram = context->fetchGLProgram(
      kStrFacePointsVertexShader, kStrFacePointsFragmentShader, kStrExtensionOutputYUV);
  return ok && m_outputYUVProgram != nullptr;
}

bool VelmarFacePointsFilter::run(FramebufferInfo input, FramebufferInfo output) {
  (void)input;
  if (m_context == nullptr) return true;
  GlobalConfig& cfg = config();
  float outline[3] = {1.0f, 0.0f, 0.0f}, rect[3] = {0.0f, 0.0f, 1.0f};
  if (cfg.m_nOutputType == 1) {
    VelmarImageProcUtils::RGB2YUVUnit(&outline[0], &outline[1], &outline[2], 0.0f, 0.0f, 1.0f);
    VelmarImageProcUtils::RGB2YUVUnit(&rect[0], &rect[1], &rect[2], 1.0f, 0.0f, 0.0f);
  }
  const bool ion = cfg.m_nOutputIONMode == 1;
  const bool nv21Texture = cfg.m_nv21Target.textureID != 0;
  GLProgram* program = ion && nv21Texture ? m_outputYUVProgram : m_program;
  if (program == nullptr) return true;
  GLfloat previousWidth = 1.0f;
  glGetFloatv(GL_LINE_WIDTH, &previousWidth);
  glLineWidth(4.0f);
  beginPass(output, false);
  program->use();
  program->setUniform1f("bOutputION", ion && !nv21Texture ? 1.0f : 0.0f);

  const NativeFace& outlines = cfg.m_faceOutlineUsed;
  for (int32_t k = 0; k < outlines.faceNum && k < kVelmarMaxFaces; ++k) {
    if (!nativeFaceHasPoints(outlines, k, kVelmarMeshPoints)) continue;
    program->setUniform1f("fAlpha", cfg.m_faceState[k].fPresence);
    program->setUniform3f("fPointColor", outline[0], outline[1], outline[2]);
    Mesh* mesh = m_context->fetchArrayBuffer(outlines.faces[k].pOutline, 2,
                                             kVelmarMeshPoints * 2 * sizeof(float), GL_FLOAT,
                                             GL_STREAM_DRAW);
    program->setVertexAttribPointerF("inputTextureCoordinate", 2, 2, mesh);
    m_context->drawElements(getFaceMeshIndices(), getFaceMeshIndexCount(),
                            getFaceMeshIndexCount() * sizeof(uint16_t), GL_UNSIGNED_SHORT,
                            GL_STATIC_DRAW, GL_POINTS);
  }
  const NativeFace& rects = cfg.m_faceRectUsed;
  for (int32_t k = 0; k < rects.faceNum && k < kVelmarMaxFaces; ++k) {
    if (!nativeFaceHasPoints(rects, k, 4)) continue;
    program->setUniform1f("fAlpha", cfg.m_faceState[k].fPresence);
    program->setUniform3f("fPointColor", rect[0], rect[1], rect[2]);
    Mesh* mesh = m_context->fetchArrayBuffer(rects.faces[k].pOutline, 2, 4 * 2 * sizeof(float),
                                             GL_FLOAT, GL_STREAM_DRAW);
    program->setVertexAttribPointerF("inputTextureCoordinate", 2, 2, mesh);
    m_context->drawElements(kRectIndices, 4, sizeof(kRectIndices), GL_UNSIGNED_INT,
                            GL_STATIC_DRAW, GL_LINE_LOOP);
  }
  program->disableVertexAttribPointer("inputTextureCoordinate");
  glLineWidth(previousWidth);
  if (ion && !nv21Texture) glFinish();
  return true;
}

}  // namespace velmar
