// velmar_filter_kaz_image.cpp: KAZ_IMAGE planes in and out of the GPU framework.
#include "velmar/velmar_filter_kaz_image.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "base/kaz_image.h"
#include "platform/gpumem/kaz_memshare.h"
#include "src/imgproc/kaz_copy.h"
#include "src/imgproc/kaz_resize.h"
#include "src/imgproc/kaz_resize_uv.h"
#include "velmar/filters/velmar_nv21_output_filter.h"
#include "velmar/gl_utils.h"
#include "velmar/image_views.h"
#include "velmar/glutils_cpu.h"
#include "velmar/log.h"

namespace velmar {

namespace {

bool planesOk(const KAZ_IMAGE* img) {
  return img->data[0] != nullptr && img->data[1] != nullptr && img->stride[0] >= img->width &&
         img->stride[1] >= img->width;
}

// In and out: the same 4:2:0 format with interleaved chroma, size, even sides, usable planes.
int32_t checkImages(const KAZ_IMAGE* in, const KAZ_IMAGE* out) {
  if (in == nullptr || out == nullptr) return 2;
  if ((in->format != KAZ_FMT_NV21 && in->format != KAZ_FMT_NV12) || out->format != in->format) {
    VELMAR_LOGE("Fail to VelmarFilterKAZImage::process, format in = %d, out = %d is not "
                "support\n",
                in->format, out->format);
    return 4;
  }
  if (in->width < 2 || in->height < 2 || (in->width & 1) || (in->height & 1) ||
      out->width != in->width || out->height != in->height || !planesOk(in) || !planesOk(out)) {
    return 2;
  }
  return 0;
}

// Swaps the bytes of every pair in rows of width bytes.
void swapPairs(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride,
               int32_t width, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* s = src + static_cast<size_t>(r) * srcStride;
    uint8_t* d = dst + static_cast<size_t>(r) * dstStride;
    for (int32_t x = 0; x + 1 < width; x += 2) {
      const uint8_t a = s[x], b = s[x + 1];
      d[x] = b;
      d[x + 1] = a;
    }
  }
}

// Resizes both planes of src into dst (same format): luma bilinear, chroma through the pair row
// resize over all of dst's chroma rows. 0 or the first failing status.
int32_t resizeYUV420SP(const KAZ_IMAGE* src, KAZ_IMAGE* dst) {
  if (src->data[0] == nullptr || dst->data[0] == nullptr) return 3;
  const int32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
  KAZ_IMAGE sy = planeView(src->data[0], KAZ_FMT_GRAY, sw, sh, src->stride[0]);
  KAZ_IMAGE dy = planeView(dst->data[0], KAZ_FMT_GRAY, dw, dh, dst->stride[0]);
  int32_t r = kazResizeAuto(&sy, &dy, 2);
  if (r != 0) return r;
  KAZ_IMAGE suv = planeView(src->data[1], kFormatPairPlane, sw / 2, sh / 2, src->stride[1]);
  KAZ_IMAGE duv = planeView(dst->data[1], kFormatPairPlane, dw / 2, dh / 2, dst->stride[1]);
  return kazResizeUVRows(&suv, &duv, 0, dst->height / 2);
}

// The scratch image (re)made for a size and format; false when it cannot be had.
bool ensureImage(KAZ_IMAGE* img, int32_t w, int32_t h, int32_t format) {
  if (img->data[0] != nullptr && img->width == w && img->height == h && img->format == format) {
    return true;
  }
  kazImageFree(img);
  *img = kazImageCreate(w, h, format);
  return img->data[0] != nullptr;
}

void freeImage(KAZ_IMAGE* img) {
  kazImageFree(img);
  *img = KAZ_IMAGE{};
}

void deleteTexture(GLuint* t) {
  if (*t != 0) glDeleteTextures(1, t);
  *t = 0;
}

void deleteFramebuffer(GLuint* f) {
  if (*f != 0) glDeleteFramebuffers(1, f);
  *f = 0;
}

}  // namespace

bool VelmarFilterKAZImage::Scratch::reserve(size_t n) {
  if (n <= capacity) return true;
  uint8_t* q = static_cast<uint8_t*>(malloc(n));
  if (q == nullptr) return false;
  free(p);
  p = q;
  capacity = n;
  return true;
}

VelmarFilterKAZImage::Scratch::~Scratch() { free(p); }

VelmarFilterKAZImage::VelmarFilterKAZImage() {
  m_eglContext = new (std::nothrow) VelmarEGLContext();
}

VelmarFilterKAZImage::~VelmarFilterKAZImage() {
  release();
  delete m_eglContext;
}

void VelmarFilterKAZImage::reducedSize(int32_t width, int32_t height, int32_t m, int32_t* rw,
                                       int32_t* rh) {
  const int64_t M = m & ~3;
  if (height < width) {
    *rw = static_cast<int32_t>(M);
    *rh = static_cast<int32_t>((int64_t(height) * M / width) & ~int64_t(1));
  } else {
    *rh = static_cast<int32_t>(M);
    *rw = static_cast<int32_t>((int64_t(width) * M / height) & ~int64_t(1));
  }
}

int32_t VelmarFilterKAZImage::init(int32_t type) {
  release();
  if (m_eglContext == nullptr) return 1;
  m_bInited = 1;
  if (m_eglContext->getInitState() != 0) {
    if (!m_eglContext->makeCurrent()) return 1;
  } else if (!m_eglContext->init()) {
    VELMAR_LOGE("Fail to GLES Init \n");
    return 1;
  }
  m_interface.getParameter(VELMAR_PARAM_KEY_COMPLEXITY, &m_nComplexity);
  const int32_t ion = 1;
  m_interface.setParameter(VELMAR_PARAM_KEY_OUTPUT_ION, &ion);
  m_nFilterType = type;
  return m_interface.init(type);
}

void VelmarFilterKAZImage::deleteGLObjects() {
  deleteTexture(&m_texOutput);
  deleteTexture(&m_texY);
  deleteTexture(&m_texUV);
  deleteTexture(&m_texNV21);
  deleteFramebuffer(&m_fboSpare);
  deleteFramebuffer(&m_fboOutput);
  deleteFramebuffer(&m_fboNV21);
  deleteTexture(&m_texBodyMask);
}

void VelmarFilterKAZImage::freeScratch() {
  freeImage(&m_reducedIn);
  freeImage(&m_reducedOut);
  freeImage(&m_upIn);
  freeImage(&m_upOut);
}

int32_t VelmarFilterKAZImage::release() {
  if (!m_bInited) return 0;
  m_bodyMask = KAZ_IMAGE{};
  m_nBodyMaskWidth = m_nBodyMaskHeight = 0;
  m_bBodyMaskLost = 0;
  if (m_eglContext != nullptr) m_eglContext->makeCurrent();
  const int32_t r = m_interface.release();
  if (m_memShareBuffer != nullptr) kazMemShareDestroy(m_memShareBuffer);
  m_memShareBuffer = nullptr;
  m_bMemShareOutput = 0;
  deleteGLObjects();
  m_nWidth = m_nHeight = m_nHalfWidth = m_nHalfHeight = 0;
  m_bInited = 0;
  glFinish();
  if (m_eglContext != nullptr) m_eglContext->release();
  freeScratch();
  return r;
}

int32_t VelmarFilterKAZImage::setExternalData(uint8_t* data, int32_t width, int32_t height,
                                              int32_t stride, int32_t type) {
  // Rows shorter than the width would be read past by the upload of the last row.
  if (data == nullptr || width < 1 || height < 1 || stride < width) {
    VELMAR_LOGE("Fail to VelmarFilterKAZImage::setExternalData, wrong para, pData = %p, nWidth = "
                "%d, nHeight = %d, nStride = %d \n",
                static_cast<void*>(data), width, height, stride);
    return 2;
  }
  if (m_eglContext != nullptr) m_eglContext->makeCurrent();
  const int32_t r = m_interface.setExternalData(data, width, height, stride, type);
  if (r != 0) {
    VELMAR_LOGE("Fail to VelmarFilterKAZImage::setExternalData, wrong ExternalDataType = %d \n",
                type);
  }
  if (type == VELMAR_EXTERNAL_INPUT_UV) return r;
  if (type != VELMAR_EXTERNAL_PORTRAIT_MASK) {
    VELMAR_LOGE("Fail to VelmarFilterKAZImage::setExternalData, wrong ExternalDataType = %d \n",
                type);
    return 2;
  }
  const GLErrorWatch errors;
  if (width != m_bodyMask.width || height != m_bodyMask.height || stride != m_bodyMask.stride[0] ||
      m_texBodyMask == 0) {
    m_bodyMask = planeView(data, KAZ_FMT_GRAY, width, height, stride);
    deleteTexture(&m_texBodyMask);
    m_texBodyMask = VelmarGlutils::createTexture2D(data, width, height, GL_LUMINANCE, stride);
    m_nBodyMaskWidth = width;
    m_nBodyMaskHeight = height;
  } else {
    m_bodyMask.data[0] = data;
    VelmarGlutils::updateTexture2D(m_texBodyMask, data, width, height, GL_LUMINANCE, stride);
  }
  // A texture the GL could not fill (no memory) holds no mask: it is given up, so that the next
  // mask makes a new one, and the frames fail until then.
  if (errors.errorsRead()) deleteTexture(&m_texBodyMask);
  m_bBodyMaskLost = m_texBodyMask == 0 ? 1 : 0;
  if (m_texBodyMask == 0) {
    VELMAR_LOGE("Fail to VelmarFilterKAZImage::setExternalData, m_texBodyMask = 0");
    return 1;
  }
  return m_interface.setExternalTexture(TextureInfo{width, height, m_texBodyMask},
                                        VELMAR_EXTERNAL_PORTRAIT_MASK);
}

int32_t VelmarFilterKAZImage::setFaceOutlines(const VelmarFaceOutline* outlines, uint32_t count,
                                              int32_t width, int32_t height) {
  return m_interface.setFaceOutlines(outlines, count, width, height);
}

int32_t VelmarFilterKAZImage::setFaceRect(const DetectedFace* faces, int32_t count, int32_t width,
                                          int32_t height) {
  return m_interface.setFaceRect(faces, count, width, height);
}

int32_t VelmarFilterKAZImage::setParameter(int32_t key, const void* value) {
  return m_interface.setParameter(key, value);
}

int32_t VelmarFilterKAZImage::getParameter(int32_t key, void* value) {
  return m_interface.getParameter(key, value);
}

int32_t VelmarFilterKAZImage::process(const KAZ_IMAGE* in, KAZ_IMAGE* out, int32_t orientation) {
  const int32_t check = checkImages(in, out);
  if (check != 0) return check;
  if (!m_bInited || m_eglContext == nullptr || !m_eglContext->makeCurrent()) return 1;
  GLint m = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m);
  if (m_nMaxTextureSizeLimit > 0 && m_nMaxTextureSizeLimit < m) m = m_nMaxTextureSizeLimit;
  const int32_t w = in->width, h = in->height;
  if (m >= w && m >= h) return processDirect(in, out, orientation);

  VELMAR_LOGD("VelmarFilterKAZImage::process, GL_MAX_TEXTURE_SIZE (%d) < image size (%d, %d)\n",
              m, w, h);
  int32_t rw = 0, rh = 0;
  reducedSize(w, h, m, &rw, &rh);
  if (rw < 2 || rh < 2) return 2;
  // Every scratch image and resize is checked: a missing one is an out-of-memory failure, never
  // a result made of unwritten bytes.
  if (!ensureImage(&m_reducedIn, rw, rh, in->format) ||
      !ensureImage(&m_reducedOut, rw, rh, in->format)) {
    freeImage(&m_reducedIn);
    freeImage(&m_reducedOut);
    return 5;
  }
  int32_t st = resizeYUV420SP(in, &m_reducedIn);
  const int32_t r = st == 0 ? processDirect(&m_reducedIn, &m_reducedOut, orientation) : 0;
  if (st != 0 || r != 0) {
    freeImage(&m_reducedIn);
    freeImage(&m_reducedOut);
    return st == 5 ? 5 : (st != 0 ? 1 : r);
  }
  if (!ensureImage(&m_upIn, w, h, in->format) || !ensureImage(&m_upOut, w, h, in->format)) {
    freeScratch();
    return 5;
  }
  st = resizeYUV420SP(&m_reducedIn, &m_upIn);
  freeImage(&m_reducedIn);
  if (st == 0) st = resizeYUV420SP(&m_reducedOut, &m_upOut);
  freeImage(&m_reducedOut);
  if (st == 0) st = VelmarGlutils::detailTransfer(in, &m_upIn, &m_upOut);
  if (st == 0) {
    // The image library copies this layout as format 18, the width of each row and no more, so
    // the padding of the output rows keeps its bytes; NV12 has the same planes.
    KAZ_IMAGE dst = *out, src = m_upOut;
    dst.format = src.format = KAZ_FMT_NV21;
    st = kazImageCopy(&dst, &src);
  }
  if (st != 0) return st == 5 ? 5 : 1;
  return r;
}

const uint8_t* VelmarFilterKAZImage::chromaForUpload(const KAZ_IMAGE* in, int32_t* stride) {
  // GL counts the row length of a two-byte texel in texels: an odd byte stride has no row length
  // and is repacked, as is NV12, whose pairs are swapped.
  if (in->format == KAZ_FMT_NV21 && (in->stride[1] & 1) == 0) {
    *stride = in->stride[1];
    return in->data[1];
  }
  const int32_t w = in->width, rows = in->height / 2;
  if (!m_packedUV.reserve(static_cast<size_t>(w) * rows)) return nullptr;
  if (in->format == KAZ_FMT_NV21) {
    for (int32_t r = 0; r < rows; ++r) {
      memcpy(m_packedUV.p + static_cast<size_t>(r) * w,
             in->data[1] + static_cast<size_t>(r) * in->stride[1], static_cast<size_t>(w));
    }
  } else {
    swapPairs(m_packedUV.p, w, in->data[1], in->stride[1], w, rows);
  }
  *stride = w;
  return m_packedUV.p;
}

int32_t VelmarFilterKAZImage::prepareTargets(const KAZ_IMAGE* in) {
  const int32_t w = in->width, h = in->height;
  m_nWidth = w;
  m_nHeight = h;
  m_nHalfWidth = w / 2;
  m_nHalfHeight = h / 2;
  deleteTexture(&m_texY);
  deleteTexture(&m_texUV);
  deleteTexture(&m_texNV21);
  deleteFramebuffer(&m_fboNV21);
  deleteFramebuffer(&m_fboOutput);
  deleteTexture(&m_texOutput);
  if (!m_bMemShareOutput) {
    // A buffer of the other road is no target of this one.
    if (m_memShareBuffer != nullptr) kazMemShareDestroy(m_memShareBuffer);
    m_memShareBuffer = nullptr;
    const int32_t tw = VelmarNV21OutputFilter::targetWidth(w);
    m_texNV21 = VelmarGlutils::createEmptyTexture2D(tw, h, GL_RGBA);
    m_fboNV21 = VelmarGlutils::createFramebuffer(m_texNV21, tw, h);
    m_texOutput = VelmarGlutils::createEmptyTexture2D(w, h, GL_RGBA);
    m_fboOutput = VelmarGlutils::createFramebuffer(m_texOutput, w, h);
    return 0;
  }
  if (m_memShareBuffer != nullptr) kazMemShareDestroy(m_memShareBuffer);
  m_memShareBuffer = kazMemShareCreate(w, h, KAZ_FMT_NV21);
  if (m_memShareBuffer == nullptr) {
    VELMAR_LOGE("Fail to VelmarFilterKAZImage::process, kazMemShareCreate failed");
    m_nWidth = m_nHeight = m_nHalfWidth = m_nHalfHeight = 0;
    return 4;
  }
  // The texture belongs to the buffer: it is attached, never deleted here.
  m_fboOutput =
      VelmarGlutils::createFramebufferION(kazMemShareGetTextureID(m_memShareBuffer), w, h);
  return 0;
}

int32_t VelmarFilterKAZImage::processDirect(const KAZ_IMAGE* in, KAZ_IMAGE* out,
                                            int32_t orientation) {
  const int32_t check = checkImages(in, out);
  if (check != 0) return check;
  if (m_bBodyMaskLost) return 1;
  // Every GL error that a check reads from here to the read-back is a step of this frame that
  // failed (an upload, a target, a draw, the read): the frame then delivers nothing.
  const GLErrorWatch errors;
  const int32_t w = in->width, h = in->height;
  int32_t uvStride = 0;
  const uint8_t* uv = chromaForUpload(in, &uvStride);
  if (uv == nullptr) return 5;
  // The targets of the road now chosen: a change of road at the same size makes them anew.
  const bool roadReady = m_bMemShareOutput ? m_memShareBuffer != nullptr : m_fboNV21 != 0;
  const bool sameSize = w == m_nWidth && h == m_nHeight && m_texY != 0 && roadReady;
  if (sameSize) {
    VelmarGlutils::updateTexture2D(m_texY, in->data[0], w, h, GL_LUMINANCE, in->stride[0]);
    VelmarGlutils::updateTexture2D(m_texUV, uv, w / 2, h / 2, GL_LUMINANCE_ALPHA, uvStride);
  } else {
    const int32_t r = prepareTargets(in);
    if (r != 0) return r;
    m_texY = VelmarGlutils::createTexture2D(in->data[0], w, h, GL_LUMINANCE, in->stride[0]);
    m_texUV = VelmarGlutils::createTexture2D(uv, w / 2, h / 2, GL_LUMINANCE_ALPHA, uvStride);
  }
  if (m_texY == 0 || m_texUV == 0 || m_fboOutput == 0 || (!m_bMemShareOutput && m_fboNV21 == 0)) {
    return 1;
  }
  m_interface.setExternalData(in->data[0], w, h, in->stride[0], VELMAR_EXTERNAL_INPUT_Y);
  m_interface.setExternalData(const_cast<uint8_t*>(uv), w, h / 2, uvStride,
                              VELMAR_EXTERNAL_INPUT_UV);
  m_interface.setExternalTexture(TextureInfo{w / 2, h / 2, m_texUV}, VELMAR_EXTERNAL_INPUT_UV);
  m_interface.setParameter(VELMAR_PARAM_KEY_ORIENTATION, &orientation);

  const GLuint outTexture =
      m_bMemShareOutput ? kazMemShareGetTextureID(m_memShareBuffer) : m_texOutput;
  const int32_t tw = VelmarNV21OutputFilter::targetWidth(w);
  const FramebufferInfo nv21 = m_bMemShareOutput ? FramebufferInfo{0, 0, 0, 0}
                                                 : FramebufferInfo{m_fboNV21, tw, h, m_texNV21};
  const int32_t r = m_interface.run(TextureInfo{w, h, m_texY},
                                    FramebufferInfo{m_fboOutput, w, h, outTexture}, nv21);
  // A failed frame delivers nothing: the output keeps what it held.
  if (r != 0) return r;
  if (errors.errorsRead()) return 1;

  if (m_bMemShareOutput) {
    KAZ_IMAGE view = *out;
    view.format = KAZ_FMT_NV21;
    const int32_t g = kazMemShareGetData(m_memShareBuffer, &view);
    if (g != 0) return 1;
    if (out->format == KAZ_FMT_NV12) {
      swapPairs(out->data[1], out->stride[1], out->data[1], out->stride[1], w, h / 2);
    }
    return 0;
  }
  const size_t rowBytes = static_cast<size_t>(tw) * 4;
  if (!m_readBack.reserve(rowBytes * h)) return 5;
  VelmarGlutils::readFramebuffer(m_readBack.p, m_fboNV21, tw, h);
  // The read's check also reads what the last passes left.
  if (errors.errorsRead()) return 1;
  const size_t chromaStart = rowBytes / 2;
  for (int32_t row = 0; row < h; ++row) {
    memcpy(out->data[0] + static_cast<size_t>(row) * out->stride[0], m_readBack.p + row * rowBytes,
           static_cast<size_t>(w));
  }
  for (int32_t row = 0; row < h / 2; ++row) {
    const uint8_t* s = m_readBack.p + row * rowBytes + chromaStart;
    uint8_t* d = out->data[1] + static_cast<size_t>(row) * out->stride[1];
    if (out->format == KAZ_FMT_NV12) {
      swapPairs(d, out->stride[1], s, static_cast<int32_t>(rowBytes), w, 1);
    } else {
      memcpy(d, s, static_cast<size_t>(w));
    }
  }
  return 0;
}

}  // namespace velmar
