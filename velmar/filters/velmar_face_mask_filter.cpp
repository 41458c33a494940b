// velmar_face_mask_filter.cpp: the face-mask warps.
#include "velmar/filters/velmar_face_mask_filter.h"

#include "velmar/gl_utils.h"
#include "velmar/log.h"
#include "velmar/resources/effect_resources.h"
#include "velmar/resources/resources.h"
#include "velmar/resources/shaders.h"
#include "velmar/resources/shaders_effects.h"

namespace velmar {

namespace {

// Standard-mask corners of a face rectangle, in the order of its 4 points.
const float kRectStdCorners[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};

}  // namespace

VelmarFaceMaskFilter::VelmarFaceMaskFilter(const uint8_t* pixels, int32_t width, int32_t height,
                                           int32_t channels)
    : m_pFaceMaskPixels(pixels), m_nFaceMaskHeight(height), m_nFaceMaskWidth(width),
      m_nFaceMaskChannel(channels) {}

VelmarFaceMaskFilter::VelmarFaceMaskFilter(const char* fileName)
    : strFaceMaskName(fileName != nullptr ? fileName : "") {}

bool VelmarFaceMaskFilter::initWithContext(GLContext* context) {
  return initWithContext(context, kStrFaceMaskVertexShader, kStrFaceMaskFragmentShader);
}

bool VelmarFaceMaskFilter::initWithContext(GLContext* context, const char* vertexSource,
                                           const char* fragmentSource) {
  const bool ok = VelmarFaceMeshFilter::initWithContext(context, vertexSource, fragmentSource);
  return initFaceMask() && ok;
}

bool VelmarFaceMaskFilter::initFaceMask() {
  if (m_texFaceMaskStd.textureID != 0) return true;
  if (m_pFaceMaskPixels != nullptr) {
    GLenum format;
    switch (m_nFaceMaskChannel) {
      case 4: format = GL_RGBA; break;
      case 3: format = GL_RGB; break;
      case 1: format = GL_LUMINANCE; break;
      default:
        VELMAR_LOGE("Fail to %s, line:%d, m_nFaceMaskChannel = %d is not support \n",
                    "initFaceMask", 70, m_nFaceMaskChannel);
        return false;
    }
    const GLuint t = VelmarGlutils::createTexture2D(m_pFaceMaskPixels, m_nFaceMaskWidth,
                                                    m_nFaceMaskHeight, format, 0);
    m_texFaceMaskStd = TextureInfo{m_nFaceMaskWidth, m_nFaceMaskHeight, t};
    return t != 0;
  }
  m_texFaceMaskStd = VelmarGlutils::createTextureInfoFromFile(strFaceMaskName.c_str());
  if (m_texFaceMaskStd.textureID == 0) {
    VELMAR_LOGE("Fail to %s, line:%d, m_texFaceMaskStd = 0, strFaceMaskName = %s", "initFaceMask",
                76, strFaceMaskName.c_str());
    return false;
  }
  return true;
}

void VelmarFaceMaskFilter::release() {
  VelmarFilter::release();
  if (m_texFaceMaskStd.textureID != 0) glDeleteTextures(1, &m_texFaceMaskStd.textureID);
  m_texFaceMaskStd = TextureInfo{};
}

void VelmarFaceMaskFilter::beginMaskPass(GLProgram* program, const FramebufferInfo& output) {
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  beginPass(output, false);
  glClearColor(m_fClearColor[0], m_fClearColor[1], m_fClearColor[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  program->use();
  program->setUniformTexture2D("inputTextureFaceMaskStd", m_texFaceMaskStd.textureID,
                               GL_TEXTURE_2D);
}

void VelmarFaceMaskFilter::endMaskPass() { glDisable(GL_BLEND); }

void VelmarFaceMaskFilter::drawFace(GLProgram* program, int32_t face, const float* stdCoords,
                                    const float* points, int32_t nPoints, const void* indices,
                                    int32_t count, uint32_t indexBytes, GLenum indexType) {
  program->setUniform1f("fAlpha", config().m_faceState[face].fPresence);
  const uint32_t bytes = static_cast<uint32_t>(nPoints) * 2 * sizeof(float);
  program->setVertexAttribPointerF(
      "inputTextureCoordinateStd", 2, 2,
      m_context->fetchArrayBuffer(stdCoords, 2, bytes, GL_FLOAT, GL_STATIC_DRAW));
  // The face points change every frame: a stream buffer, uploaded again at each draw.
  program->setVertexAttribPointerF(
      "inputTextureCoordinate", 2, 2,
      m_context->fetchArrayBuffer(points, 2, bytes, GL_FLOAT, GL_STREAM_DRAW));
  m_context->drawElements(indices, count, indexBytes, indexType, GL_STATIC_DRAW, GL_TRIANGLES);
  program->disableVertexAttribPointer("inputTextureCoordinateStd");
  program->disableVertexAttribPointer("inputTextureCoordinate");
}

void VelmarFaceMaskFilter::drawOutlineFaces(GLProgram* program) {
  const NativeFace& faces = config().m_faceOutlineUsed;
  for (int32_t k = 0; k < faces.faceNum && k < kVelmarMaxFaces; ++k) {
    if (!nativeFaceHasPoints(faces, k, kVelmarMeshPoints)) continue;
    drawFace(program, k, getFaceMeshStdCoords(), faces.faces[k].pOutline, kVelmarMeshPoints,
             getFaceMeshIndices(), getFaceMeshIndexCount(),
             static_cast<uint32_t>(getFaceMeshIndexCount()) * sizeof(uint16_t), GL_UNSIGNED_SHORT);
  }
}

void VelmarFaceMaskFilter::drawRectFaces(GLProgram* program) {
  const NativeFace& faces = config().m_faceRectUsed;
  for (int32_t k = 0; k < faces.faceNum && k < kVelmarMaxFaces; ++k) {
    if (!nativeFaceHasPoints(faces, k, 4)) continue;
    drawFace(program, k, kRectStdCorners, faces.faces[k].pOutline, 4, kQuadIndices, 6,
             sizeof(kQuadIndices), GL_UNSIGNED_INT);
  }
}

bool VelmarFaceMaskFilter::run(FramebufferInfo input, FramebufferInfo output) {
  (void)input;
  if (m_program == nullptr || m_context == nullptr) return false;
  beginMaskPass(m_program, output);
  drawOutlineFaces(m_program);
  endMaskPass();
  return true;
}

// --- light direction

bool VelmarLightDirectWarpFilter::initWithContext(GLContext* context) {
  return VelmarFaceMaskFilter::initWithContext(context, kStrLightDirectVertexShader,
                                               kStrLightDirectFragmentShader);
}

bool VelmarLightDirectWarpFilter::run(FramebufferInfo input, FramebufferInfo output) {
  (void)input;
  if (m_program == nullptr || m_context == nullptr) return false;
  beginMaskPass(m_program, output);
  float changeAlpha = 0.0f;
  const int32_t dir = config().getLightDirection(&changeAlpha);
  m_program->setUniform1f("lightDir", static_cast<float>(dir));
  m_program->setUniform1f("fChangeAlpha", changeAlpha);
  drawOutlineFaces(m_program);
  endMaskPass();
  return true;
}

bool VelmarLightDirectWarpFaceRectFilter::initWithContext(GLContext* context) {
  return VelmarFaceMaskFilter::initWithContext(context, kStrLightDirectVertexShader,
                                               kStrLightDirectFragmentShader);
}

bool VelmarLightDirectWarpFaceRectFilter::run(FramebufferInfo input, FramebufferInfo output) {
  (void)input;
  if (m_program == nullptr || m_context == nullptr) return false;
  if (!config().m_bHasFaceRect) {
    VELMAR_LOGE("Fail to VelmarLightDirectWarpFaceRectFilter::run, please set face rect by "
                "VelmarFilterInterface::setFaceRect !");
  }
  beginMaskPass(m_program, output);
  float changeAlpha = 0.0f;
  const int32_t dir = config().getLightDirection(&changeAlpha);
  m_program->setUniform1f("lightDir", static_cast<float>(dir));
  m_program->setUniform1f("fChangeAlpha", changeAlpha);
  drawRectFaces(m_program);
  endMaskPass();
  return true;
}

// --- skin likelihood in face rectangles

bool VelmarWarpFaceRectSkinLutFilter::initWithContext(GLContext* context) {
  if (context == nullptr) return false;
  if (m_program == nullptr && m_bInputOES) {
    m_program = context->fetchGLProgram(kStrFaceMaskVertexShader,
                                        kStrSkinLutFaceRectFragmentShader, kStrExtensionInputOES);
  }
  bool ok = VelmarFaceMaskFilter::initWithContext(context, kStrFaceMaskVertexShader,
                                                  kStrSkinLutFaceRectFragmentShader);
  if (m_texLut3DSkin.textureID == 0) {
    const int32_t n = getSkinLut3DWidth();
    m_texLut3DSkin = TextureInfo{n, getSkinLut3DHeight(),
                                 VelmarGlutils::createTexture3D(getSkinLut3DData(), n, n, n, GL_RGB)};
    m_nLutSize = n;
    m_nLutImageHeight = getSkinLut3DHeight();
  }
  if (m_texLut3DSkin.textureID == 0) {
    VELMAR_LOGE("Fail to VelmarWarpFaceRectSkinLutFilter::initWithContext, "
                "m_texLut3DSkin.textureID = 0! \n");
    return false;
  }
  return ok;
}

bool VelmarWarpFaceRectSkinLutFilter::run(FramebufferInfo input, FramebufferInfo output) {
  if (m_program == nullptr || m_context == nullptr) return false;
  GlobalConfig& cfg = config();
  if (!cfg.m_bHasFaceRect) {
    VELMAR_LOGE("Fail to VelmarWarpFaceRectSkinLutFilter::run, please set face rect by "
                "VelmarFilterInterface::setFaceRect !");
  }
  beginMaskPass(m_program, output);
  m_program->setUniformTexture2D("inputTexture", input.textureID,
                                 m_bInputOES ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D);
  m_program->setUniformTexture3D("inputTextureLut3DSkin", m_texLut3DSkin.textureID);
  const float n1 = static_cast<float>(m_nLutSize - 1);
  m_program->setUniform1f("fLutAlpha1", 1.0f - 1.0f / n1);
  m_program->setUniform1f("fLutAlpha2", 0.5f / n1);
  m_program->setUniform1f("bInputRGBA", bInputRGBA ? 1.0f : 0.0f);
  const bool uv = m_texInputUV.textureID != 0;
  m_program->setUniform1f("bInputTextureUV", uv ? 1.0f : 0.0f);
  m_program->setUniformTexture2D("inputTextureUV",
                                 uv ? m_texInputUV.textureID : cfg.m_fbBlack.textureID,
                                 GL_TEXTURE_2D);
  m_program->setUniform3f("fBackground", m_fClearColor[0], m_fClearColor[1], m_fClearColor[2]);
  drawRectFaces(m_program);
  endMaskPass();
  return true;
}

void VelmarWarpFaceRectSkinLutFilter::release() {
  VelmarFaceMaskFilter::release();
  if (m_texLut3DSkin.textureID != 0) glDeleteTextures(1, &m_texLut3DSkin.textureID);
  m_texLut3DSkin = TextureInfo{};
}

}  // namespace velmar
