// velmar_face_mask_filter.h: the face-mask warps. VelmarFaceMaskFilter lays a standard mask,
// drawn once for an average face at the 110 standard mesh coordinates (effect_resources.h), over
// every outline face of the frame: each mesh vertex carries its frame position and its standard
// position, so the GPU stretches the mask over the real face. The light-direction warps do the
// same with a mask lit from one side, mirrored by GlobalConfig's light direction, over the meshes
// (VelmarLightDirectWarpFilter) or over the face rectangles (VelmarLightDirectWarpFaceRectFilter);
// VelmarWarpFaceRectSkinLutFilter writes the input's skin likelihood inside the face rectangles.
//
// Every warp clears its output to the clear colour its owner sets before initWithContext, then
// blends each face's mask over it in proportion to the mask's red channel (the face region) times
// the face's presence weight, faces in order; the target's alpha stays as cleared. The input
// texture is not sampled, except by the skin filter.
#ifndef KAZ_VELMAR_FILTERS_VELMAR_FACE_MASK_FILTER_H
#define KAZ_VELMAR_FILTERS_VELMAR_FACE_MASK_FILTER_H

#include <stdint.h>

#include <string>

#include "velmar/filters/velmar_face_mesh_filter.h"

namespace velmar {

class VelmarFaceMaskFilter : public VelmarFaceMeshFilter {
 public:
  // A standard mask of width x height pixels of channels bytes (4, 3 or 1), not owned.
  VelmarFaceMaskFilter(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels);
  // The file form: the framework reads no files, so initialisation fails.
  explicit VelmarFaceMaskFilter(const char* fileName);

  // The mask-warp program, then initFaceMask; false when either fails.
  bool initWithContext(GLContext* context) override;
  // The same with the given shaders (the derived warps).
  bool initWithContext(GLContext* context, const char* vertexSource,
                       const char* fragmentSource) override;
  // Draws the mask of every outline face into the output.
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  // Deletes the standard-mask texture (owners release before deleting a filter).
  void release() override;
  // Uploads the standard mask: false (logged) for a channel count other than 4, 3 or 1, or, in
  // the file form, when nothing could be loaded.
  bool initFaceMask();
  void setClearColor(float r, float g, float b) {
    m_fClearColor[0] = r;
    m_fClearColor[1] = g;
    m_fClearColor[2] = b;
  }

  const uint8_t* m_pFaceMaskPixels = nullptr;
  int32_t m_nFaceMaskHeight = 0;
  int32_t m_nFaceMaskWidth = 0;
  int32_t m_nFaceMaskChannel = 0;
  std::string strFaceMaskName;
  TextureInfo m_texFaceMaskStd = {};
  float m_fClearColor[3] = {0.0f, 0.0f, 0.0f};
  float m_fUnusedMask = 1.0f;

 protected:
  // Blending on, viewport, output bound and cleared to the clear colour; program in use with the
  // standard mask bound.
  void beginMaskPass(GLProgram* program, const FramebufferInfo& output);
  static void endMaskPass();
  // One draw per outline face with 110 points: "fAlpha" = its presence weight, the standard
  // coordinates and the face's points, the 642 mesh indices.
  void drawOutlineFaces(GLProgram* program);
  // One draw per rectangle face with 4 points: the corners (0, 0), (1, 0), (1, 1), (0, 1) and the
  // face's 4 points, the quad's 6 indices.
  void drawRectFaces(GLProgram* program);

 private:
  void drawFace(GLProgram* program, int32_t face, const float* stdCoords, const float* points,
                int32_t nPoints, const void* indices, int32_t count, uint32_t indexBytes,
                GLenum indexType);
};

// The light-direction mask over the face meshes (mirrored when GlobalConfig's direction is 0).
class VelmarLightDirectWarpFilter : public VelmarFaceMaskFilter {
 public:
  using VelmarFaceMaskFilter::VelmarFaceMaskFilter;
  using VelmarFaceMaskFilter::initWithContext;
  bool initWithContext(GLContext* context) override;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
};

// The light-direction mask over the face rectangles; without rectangles in GlobalConfig it logs
// and leaves the clear colour.
class VelmarLightDirectWarpFaceRectFilter : public VelmarFaceMaskFilter {
 public:
  using VelmarFaceMaskFilter::VelmarFaceMaskFilter;
  using VelmarFaceMaskFilter::initWithContext;
  bool initWithContext(GLContext* context) override;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
};

// Skin likelihood (the 33^3 skin LUT) of the input inside each face rectangle:
// (max(skin, clear red), std.r, std.b) blended by std.r x presence over the clear colour. Before
// each run the owner sets bInputRGBA and, for YUV input with an NV21 chroma texture, m_texInputUV.
class VelmarWarpFaceRectSkinLutFilter : public VelmarFaceMaskFilter {
 public:
  using VelmarFaceMaskFilter::VelmarFaceMaskFilter;
  using VelmarFaceMaskFilter::initWithContext;
  // Program (OES input header when flagged), standard mask, skin LUT texture; false when one of
  // them fails ("m_texLut3DSkin.textureID = 0" logged for the LUT).
  bool initWithContext(GLContext* context) override;
  bool run(FramebufferInfo input, FramebufferInfo output) override;
  using VelmarFilter::run;
  void release() override;

  int32_t m_nLutSize = 33;
  int32_t m_nLutImageHeight = 1089;
  TextureInfo m_texLut3DSkin = {};
  TextureInfo m_texInputUV = {};
  uint8_t bInputRGBA = 1;
};

}  // namespace velmar

#endif
