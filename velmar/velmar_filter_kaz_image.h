// velmar_filter_kaz_image.h: VelmarFilterKAZImage, the glue between KAZ_IMAGE records and the GPU
// framework. It owns an EGL context and a VelmarFilterInterface, uploads the luma and interleaved
// chroma planes of a 4:2:0 image (format 17 NV12 or 18 NV21) as textures, runs the interface and
// brings the result back into an output image of the same format and size, either through the
// shared GPU-memory buffer (the default) or by RGBA read-back of an NV21 packing. Images larger
// than the GPU's texture limit are processed at a reduced size and brought back to full size with
// a detail-preserving upscale.
//
// The framework reads chroma as V,U pairs (NV21); NV12 pairs are swapped on upload and back on
// delivery, so both formats come back in their own order. Every plane is read and written at its
// own stride, the bytes after each row's width neither read nor written. Results: 0 success, 1 failure (no EGL
// context, a failed chain, a GL error that a check of the frame read, a body mask that could not
// be uploaded, a failed read-back), 2 bad arguments or sizes, 4 an unsupported format or a shared
// buffer that could not be made, 5 no memory on the reduced-size road. The output image is
// written only when the frame rendered.
#ifndef KAZ_VELMAR_FILTER_KAZ_IMAGE_H
#define KAZ_VELMAR_FILTER_KAZ_IMAGE_H

#include <GLES3/gl31.h>
#include <stdint.h>

#include "kaz_luma_veil.h"
#include "velmar/velmar_filter_interface.h"
#include "velmar_egl_context.h"

namespace velmar {

class VelmarFilterKAZImage {
 public:
  VelmarFilterKAZImage();
  ~VelmarFilterKAZImage();
  VelmarFilterKAZImage(const VelmarFilterKAZImage&) = delete;
  VelmarFilterKAZImage& operator=(const VelmarFilterKAZImage&) = delete;

  // Releases, then makes the EGL context current (creating it when there is none), sets output
  // ION mode 1 and builds the chain of type: 1 without a context, else the interface's answer.
  int32_t init(int32_t type);
  // Everything GL and EGL destroyed, scratch images freed; the interface's answer (0 when not
  // initialised).
  int32_t release();
  // 1: deliver through the shared GPU-memory buffer; 0: RGBA read-back with NV21 packing.
  void setMemShareOutput(uint8_t flag) { m_bMemShareOutput = flag & 1; }

  // Type 1 (body mask) uploads data as the portrait-mask texture (refreshed in place while the
  // size and stride stay); type 3 and the others are handed to the interface. 2 for a null data,
  // a side below 1, a stride below the width, or an unknown type; 1 when the texture cannot be
  // made or filled, which fails the frames that follow until a body mask is uploaded.
  int32_t setExternalData(uint8_t* data, int32_t width, int32_t height, int32_t stride,
                          int32_t type);
  int32_t setFaceOutlines(const VelmarFaceOutline* outlines, uint32_t count, int32_t width,
                          int32_t height);
  int32_t setFaceRect(const DetectedFace* faces, int32_t count, int32_t width, int32_t height);
  int32_t setParameter(int32_t key, const void* value);
  int32_t getParameter(int32_t key, void* value);

  // One image: directly when it fits the texture limit, else at a reduced size.
  int32_t process(const KAZ_IMAGE* in, KAZ_IMAGE* out, int32_t orientation);
  // One image at its own size; the EGL context must be current.
  int32_t processDirect(const KAZ_IMAGE* in, KAZ_IMAGE* out, int32_t orientation);

  // A texture size limit below the GPU's (0: the GPU's own), for devices and tests.
  void setMaxTextureSize(int32_t limit) { m_nMaxTextureSizeLimit = limit; }
  // The reduced size process() uses for an image above the limit m.
  static void reducedSize(int32_t width, int32_t height, int32_t m, int32_t* rw, int32_t* rh);

  VelmarFilterInterface& getInterface() { return m_interface; }
  VelmarEGLContext* getEGLContext() { return m_eglContext; }

 private:
  // Textures and targets of a new size (the shared buffer on that road); 4 when the shared
  // buffer cannot be made.
  int32_t prepareTargets(const KAZ_IMAGE* in);
  // The chroma plane as the framework reads it (V,U pairs) and its stride: the image's own for
  // NV21 at an even stride, else compact rows (swapped for NV12); null without memory.
  const uint8_t* chromaForUpload(const KAZ_IMAGE* in, int32_t* stride);
  void deleteGLObjects();
  void freeScratch();

  uint8_t m_bInited = 0;
  VelmarEGLContext* m_eglContext = nullptr;
  void* m_memShareBuffer = nullptr;
  uint8_t m_bMemShareOutput = 1;
  GLuint m_texY = 0, m_texUV = 0, m_texOutput = 0, m_texNV21 = 0;
  GLuint m_fboSpare = 0, m_fboOutput = 0, m_fboNV21 = 0;
  int32_t m_nWidth = 0, m_nHeight = 0, m_nHalfWidth = 0, m_nHalfHeight = 0;
  int32_t m_nComplexity = 0;
  VelmarFilterInterface m_interface;
  int32_t m_nFilterType = 0;
  KAZ_IMAGE m_bodyMask = {};
  GLuint m_texBodyMask = 0;
  uint8_t m_bBodyMaskLost = 0;  // the last body mask handed could not be uploaded
  int32_t m_nBodyMaskWidth = 0, m_nBodyMaskHeight = 0;
  KAZ_IMAGE m_reducedIn = {}, m_reducedOut = {}, m_upIn = {}, m_upOut = {};

  // A CPU buffer kept between calls (grown, never shrunk); no exceptions.
  struct Scratch {
    uint8_t* p = nullptr;
    size_t capacity = 0;
    bool reserve(size_t n);
    ~Scratch();
  };

  int32_t m_nMaxTextureSizeLimit = 0;
  Scratch m_packedUV;   // compact V,U rows of a chroma plane GL cannot take as it is
  Scratch m_readBack;   // one RGBA read of the packing target
};

}  // namespace velmar

#endif
