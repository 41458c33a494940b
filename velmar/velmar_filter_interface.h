// velmar_filter_interface.h: VelmarFilterInterface, the front of the GPU framework and the only
// object its users hold. It stores parameters, CPU images, external textures and faces in the
// GlobalConfig of its GLContext, builds the filter chain of one VelmarFilterType at init, and runs
// it one frame per run: optional input conversion, the top filter, optional output conversion into
// a YUV target, an optional face overlay and an optional packing of the result into NV21 bytes.
//
// Calling order: construct; setParameter for the keys init reads (complexity, ION modes, filter
// parameters, preprocess); init; per frame setExternalData / setExternalTexture /
// setFaceOutlines / setFaceRect / setParameter(orientation) and run; release. Every call needs
// the caller's EGL context current; the framework creates no threads and takes no locks.
// Results: 0 success, 1 failure, 2 invalid parameter, key or type.
#ifndef KAZ_VELMAR_FILTER_INTERFACE_H
#define KAZ_VELMAR_FILTER_INTERFACE_H

#include <stdint.h>

#include "velmar/face_records.h"
#include "velmar/filters/velmar_filter.h"
#include "velmar/gl_context.h"
#include "velmar/preprocess.h"
#include "velmar/types.h"

namespace velmar {

class VelmarFilterInterface {
 public:
  VelmarFilterInterface();
  virtual ~VelmarFilterInterface();
  VelmarFilterInterface(const VelmarFilterInterface&) = delete;
  VelmarFilterInterface& operator=(const VelmarFilterInterface&) = delete;

  // The framework log level: 0..4 stored (0); anything else, negative values included, 1.
  static int32_t setLogLevel(uint32_t level);

  // value points at an int32 for keys 257..260 and 262..264 (read as unsigned, so negative values
  // fail the range checks), a VelmarFilterPara for 261, one byte for 265 and a NUL-terminated
  // text for 272. A rejected key or value (or a null value) logs and answers 2, nothing changed.
  int32_t setParameter(int32_t key, const void* value);
  // Keys 260, 261, 263, 264 and 265 (one byte); 2 for any other.
  int32_t getParameter(int32_t key, void* value);

  // A non-owning view of data for the type (4 is also the input Y); 2 for an unknown type. Sizes
  // and pointer are taken as given.
  int32_t setExternalData(uint8_t* data, int32_t width, int32_t height, int32_t stride,
                          int32_t type);
  // Types 1 portrait mask, 2 skin mask, 3 input UV stored; 0 accepted and ignored; 2 otherwise.
  int32_t setExternalTexture(TextureInfo texture, int32_t type);
  // At most 5 faces and sizes of at least 1. Faces without 103 points or with a non-zero status
  // are left out wherever they stand; a list of faces none of which is left is refused (2).
  // Points beyond the first 103 are not taken (the framework derives its mesh points itself).
  // std::bad_alloc when the faces' copies find no memory (as for setFaceRect).
  int32_t setFaceOutlines(const VelmarFaceOutline* outlines, uint32_t nFaceNum, int32_t width,
                          int32_t height);
  // Always 0.
  int32_t setFaceRect(const DetectedFace* faces, int32_t count, int32_t width, int32_t height);

  // Builds the chain of type: 0 success, 1 failure (no GL context or face record, a filter that
  // failed to initialise; the chain is kept for release), 2 unknown type.
  int32_t init(int32_t type);
  // The CPU light-direction vote of the preprocess (needs VELMAR_PARAM_KEY_PREPROCESS before
  // init); 2 without it.
  int32_t runPre(VelmarPreprocessPara* para);
  // One frame: 0, 1 (no chain, no framebuffer for a converter, or the top filter or the packer
  // failed), 2 (a size below 1 on the first frame after init). nv21Target with fbo 0 skips the packing.
  int32_t run(TextureInfo input, FramebufferInfo output, FramebufferInfo nv21Target);
  // Frees the caches and the chain; 2 when not initialised.
  int32_t release();

  GLContext* getGLContext() { return m_glContext; }
  VelmarFilter* getTopFilter() { return m_topFilter; }

 private:
  VelmarFilter* m_inputFilter = nullptr;
  VelmarFilter* m_outputFilter = nullptr;
  VelmarTopFilter* m_topFilter = nullptr;
  VelmarFilter* m_nv21Filter = nullptr;
  VelmarFilter* m_overlayFilter = nullptr;
  GLContext* m_glContext = nullptr;
  NativeFace* m_nativeFace = nullptr;
  VelmarPreprocess* m_preprocess = nullptr;
  uint8_t m_bInited = 0;
  TextureInfo m_texWhite = {};
  TextureInfo m_texBlack = {};
  TextureInfo m_texGrey = {};
};

}  // namespace velmar

#endif
