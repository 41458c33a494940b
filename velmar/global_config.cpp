// global_config.cpp: GlobalConfig: face records and their stabilisation, mini images and masks,
// light-direction hysteresis and the frame bracket.
#include "velmar/global_config.h"

#include <GLES3/gl31.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "src/imgproc/kaz_resize_uv.h"
#include "velmar/face_mesh.h"
#include "velmar/face_utils.h"
#include "velmar/image_proc_utils.h"
#include "velmar/image_views.h"
#include "velmar/log.h"


namespace velmar {

namespace {

// A frame cannot go on without a copy of its faces or a buffer it computes into: one that finds
// no memory raises std::bad_alloc (answered by the portrait-light entry with its out-of-memory
// status) rather than let the frame run on faces or masks left from before.
void orNoMemory(bool ok) {
  if (!ok) throw std::bad_alloc();
}

// A set flag alone is not enough: the getters divide by nWidth and copy nWidth bytes per row, so
// null data, an empty size or a stride shorter than a row also counts as not ready.
bool isReady(const ExternalImage& img) {
  return img.bReady && img.pData != nullptr && img.nWidth >= 1 && img.nHeight >= 1 &&
         img.nStride >= img.nWidth;
}

// rows x w bytes from src (at srcStride) into dst (at dstStride).
void copyRows(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t w,
              int32_t rows) {
  // Row by row because the two strides may differ; padding bytes in dst are left untouched. The
  // offsets are computed in size_t so that r times the stride cannot overflow 32 bits.
  for (int32_t r = 0; r < rows; ++r) {
    memcpy(dst + static_cast<size_t>(r) * dstStride, src + static_cast<size_t>(r) * srcStride,
           static_cast<size_t>(w));
  }
}

// Zeroes the padding between rows as well, since it covers nStride x nHeight bytes. The slot must
// already be allocated.
void clearSlot(ExternalImage* slot) {
  memset(slot->pData, 0, static_cast<size_t>(slot->nStride) * slot->nHeight);
}

// Fills the polygon of the listed points of a face into mask.
void fillFacePolygon(ExternalImage* mask, const NativeFaceEntry& face, const int32_t* idx,
                     int32_t n, uint8_t value) {
  // Room for 32 points. The longest list below, kSkinPolygon, has 23, so a list of more than 32
  // entries needs a larger array here. The indices are not checked against the face: callers first
  // test with nativeFaceHasPoints that the outline is long enough.
  float pts[2 * 32];
  for (int32_t i = 0; i < n; ++i) {
    pts[2 * i] = face.pOutline[2 * idx[i]];
    pts[2 * i + 1] = face.pOutline[2 * idx[i] + 1];
  }
  VelmarImageProcUtils::fillPolygon(mask, pts, n, value);
}

// Polygon index lists of the mini masks.
const int32_t kFacePolygon[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                105, 103, 104};
// Closes the contour 0 to 18 through points 34, 29, 24 and 19, where kFacePolygon closes it
// through 105, 103 and 104. It therefore does not need the 106 points that kFacePolygon does.
const int32_t kSkinPolygon[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                34, 29, 24, 19};
const int32_t kEyeLeft[] = {39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50};
const int32_t kEyeRight[] = {51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
const int32_t kNose[] = {66, 67, 68, 69, 70, 71, 102};
const int32_t kMouth[] = {75, 76, 77, 79, 80, 81, 82, 83, 84, 85, 86};  // 78 is not part of it

// Takes the array by reference, so the length follows the list when it is edited, and passing a
// pointer does not compile.
template <size_t N>
constexpr int32_t count(const int32_t (&)[N]) {
  return static_cast<int32_t>(N);
}

// Sum of the absolute differences over the 2 * n coordinates, not an average, so it grows with the
// number of points. Both outlines must hold at least n points.
float outlineL1(const NativeFaceEntry& a, const NativeFaceEntry& b, int32_t n) {
  float d = 0.0f;
  for (int32_t i = 0; i < 2 * n; ++i) d += fabsf(a.pOutline[i] - b.pOutline[i]);
  return d;
}

float rectL1(const NativeFaceEntry& a, const NativeFaceEntry& b) {
  return fabsf(a.xmin - b.xmin) + fabsf(a.xmax - b.xmax) + fabsf(a.ymin - b.ymin) +
         fabsf(a.ymax - b.ymax);
}

}  // namespace

GlobalConfig::GlobalConfig() = default;

// release() leaves the mini images, the temporary masks and the text alone, so that they outlast a
// release and are freed here. An image slot added to the class has to join this list.
GlobalConfig::~GlobalConfig() {
  release();
  for (ExternalImage* img : {&m_miniInputY, &m_miniInputUV, &m_miniInputYUV444, &m_miniFaceMask,
                             &m_miniFaceSkinMask, &m_miniBodyWithoutFaceMask,
                             &m_miniBackgroundMask, &m_miniSkinMask, &m_tempMaskA, &m_tempMaskB}) {
    releaseExternalImage(img);
  }
  free(m_strText);
}

// Stores the faces for the next beginFrame. Null or no faces is a valid input that empties the
// record and succeeds. The point count is checked on the first face alone; when it is refused, the
// record keeps what it held before.
bool GlobalConfig::setNativeFace(const NativeFace* face) {
  if (face == nullptr || face->faceNum < 1) {
    m_faceOutlineInput.faceNum = 0;
    return true;
  }
  if (face->faces[0].nOutlineNum != kVelmarOutlinePoints) {
    VELMAR_LOGE("Fail to GlobalConfig::setNativeFace, nOutlineNum == %d is not support!",
                face->faces[0].nOutlineNum);
    return false;
  }
  return copyNativeFace(*face, &m_faceOutlineInput);
}

// Unlike setNativeFace it asks for no particular outline length, because the rectangle path
// compares just xmin, xmax, ymin and ymax.
bool GlobalConfig::setFaceRect(const NativeFace* face) {
  if (face == nullptr || face->faceNum < 1) {
    m_faceRectInput.faceNum = 0;
    return true;
  }
  return copyNativeFace(*face, &m_faceRectInput);
}

// Copies before freeing, so a failed strdup leaves the old text in place, and passing the
// currently stored string is fine too. Null removes the text.
bool GlobalConfig::setText(const char* text) {
  char* copy = nullptr;
  if (text != nullptr) {
    copy = strdup(text);
    if (copy == nullptr) return false;
  }
  free(m_strText);
  m_strText = copy;
  return true;
}

// Height that keeps the aspect ratio of input Y at width w, truncated, and with round4 lowered to
// a multiple of 4. For a 1024 x 780 input and w = 256: 0.25 * 780 = 195, which round4 turns into
// 192. A result below 4 becomes 0 with round4, so callers test for h < 1, which also catches the
// -1 of a missing input.
int32_t GlobalConfig::miniHeight(int32_t w, bool round4) const {
  if (!isReady(m_exImgInputY) || w < 1) return -1;
  const float h = static_cast<float>(w) / static_cast<float>(m_exImgInputY.nWidth) *
                  static_cast<float>(m_exImgInputY.nHeight);
  // Written as a negation so that NaN is refused as well. 2147483520 is the largest float below
  // 2^31; staying under it keeps the cast to int32_t defined.
  if (!(h >= 0.0f) || h >= 2147483520.0f) return -1;
  const int32_t ih = static_cast<int32_t>(h);
  return round4 ? (ih & ~3) : ih;
}

// Reuses the slot's memory when it is owned and has exactly this geometry, otherwise allocates.
// Reused memory still holds the previous frame's bytes, so callers have to overwrite or clear it.
// An impossible size returns false, whereas missing memory throws through orNoMemory.
bool GlobalConfig::ensureSlot(ExternalImage* slot, int32_t w, int32_t h, int32_t stride) {
  if (slot->pData != nullptr && slot->bOwns && slot->nWidth == w && slot->nHeight == h &&
      slot->nStride == stride) {
    return true;
  }
  // The product is formed in 64 bits because stride * h may exceed int32_t before the comparison
  // is made.
  if (w < 1 || h < 1 || stride < w || int64_t(stride) * h > 0x7FFFFFFF) return false;
  orNoMemory(allocExternalImage(slot, w, h, stride));
  return true;
}

bool GlobalConfig::copyOrResize(const ExternalImage& src, ExternalImage* slot, int32_t w,
                                int32_t h, int32_t mode) {
  // h can be a few rows less than the source because miniHeight rounds down to a multiple of 4.
  // Those last rows are dropped instead of rescaling the image: a 256 x 195 source with h = 192
  // loses its bottom 3 rows.
  if (src.nWidth == w && h <= src.nHeight) {
    // Same width: the rows are copied and the slot takes the source's stride.
    if (!ensureSlot(slot, w, h, src.nStride)) return false;
    copyRows(slot->pData, slot->nStride, src.pData, src.nStride, w, h);
    return true;
  }
  if (!ensureSlot(slot, w, h, w)) return false;
  return VelmarImageProcUtils::resize(&src, slot, mode) == 0;
}

// Computed on the first call of a frame and kept until endFrame clears bReady. A later call in the
// same frame gets that same image whatever w it passes, so users within one frame have to agree on
// the width. The other mini getters cache in the same way.
ExternalImage* GlobalConfig::getMiniInputY(int32_t w) {
  ExternalImage* slot = &m_miniInputY;
  if (slot->bReady) return slot;
  if (!isReady(m_exImgInputY)) {
    VELMAR_LOGE("Fail to GlobalConfig::getMiniInputY, m_exImgInputY is not ready!");
    return nullptr;
  }
  const int32_t h = miniHeight(w, true);
  if (h < 1 || !copyOrResize(m_exImgInputY, slot, w, h, 2)) return nullptr;
  slot->bReady = 1;
  return slot;
}

// w counts bytes, two per chroma pair, so a plane of n pairs is asked for with w = 2 * n. h = 0
// means a height derived from input Y.
ExternalImage* GlobalConfig::getMiniInputUV(int32_t w, int32_t h) {
  ExternalImage* slot = &m_miniInputUV;
  if (slot->bReady) return slot;
  if (!isReady(m_exImgInputY) || !isReady(m_exImgInputUV)) {
    VELMAR_LOGE("Fail to GlobalConfig::getMiniInputUV, m_exImgInputY or m_exImgInputUV is not "
                "ready!");
    return nullptr;
  }
  if (h == 0) h = miniHeight(w, false);
  // A failed miniHeight (-1) becomes 0 here and is refused by the size test below, as is a height
  // under 4.
  h = h > 0 ? (h & ~3) : 0;
  const ExternalImage& in = m_exImgInputUV;
  if (w < 2 || h < 1) return nullptr;
  if (in.nWidth == w && h <= in.nHeight) {
    if (!ensureSlot(slot, w, h, in.nStride)) return nullptr;
    copyRows(slot->pData, slot->nStride, in.pData, in.nStride, w, h);
  } else {
    if (!ensureSlot(slot, w, h, w)) return nullptr;
    // The resizer's views count width in pairs, hence the halving of both byte widths; the strides
    // stay in bytes.
    const KAZ_IMAGE src =
        planeView(in.pData, kFormatPairPlane, in.nWidth / 2, in.nHeight, in.nStride);
    KAZ_IMAGE dst = planeView(slot->pData, kFormatPairPlane, w / 2, h, slot->nStride);
    if (kazResizeUVRows(&src, &dst, 0, h) != 0) return nullptr;
  }
  slot->bReady = 1;
  return slot;
}

// Gives three full-size planes Y, U, V stacked in one slot of 3 * h rows. A ready YUV444 input is
// preferred; otherwise the planes are put together from the mini Y and mini UV images.
ExternalImage* GlobalConfig::getMiniInputYUV444(int32_t w) {
  ExternalImage* slot = &m_miniInputYUV444;
  if (slot->bReady) return slot;
  if (!isReady(m_exImgInputY)) {
    VELMAR_LOGE("Fail to GlobalConfig::getMiniInputYUV444, m_exImgInputY is not ready!");
    return nullptr;
  }
  const int32_t h = miniHeight(w, true);
  if (h < 1) return nullptr;
  if (isReady(m_exImgInputYUV444)) {
    // Three planes of nHeight rows, stacked at the image's stride.
    const ExternalImage& ex = m_exImgInputYUV444;
    // This path copies and does not scale, so another width is an error, even if Y and UV could
    // have supplied the image.
    if (ex.nWidth != w) {
      VELMAR_LOGE("Fail to GlobalConfig::getMiniInputYUV444, m_exImgInputYUV444.nWidth != "
                  "nWidthMini!");
      return nullptr;
    }
    // Limits the copy to the rows a source plane has, so that reading one plane does not run on
    // into the next.
    const int32_t rows = h < ex.nHeight ? h : ex.nHeight;
    if (!ensureSlot(slot, w, 3 * h, w)) return nullptr;
    for (int32_t i = 0; i < 3; ++i) {
      // The two sides place plane i differently: the slot packs planes w * h bytes apart, while
      // the source planes are nStride * nHeight apart, whatever number of rows is copied.
      copyRows(slot->pData + static_cast<size_t>(i) * w * h, w,
               ex.pData + static_cast<size_t>(i) * ex.nStride * ex.nHeight, ex.nStride, w, rows);
    }
    slot->bReady = 1;
    return slot;
  }
  ExternalImage* y = getMiniInputY(w);
  // 2 * w bytes are w pairs, one per luma pixel, which gives chroma at full resolution. h is
  // passed on explicitly so that both images get the same number of rows.
  ExternalImage* uv = getMiniInputUV(2 * w, h);
  if (y == nullptr || uv == nullptr) {
    VELMAR_LOGE("Fail to GlobalConfig::getMiniInputYUV444, m_exImgInputYUV444 is not ready and "
                "getMiniInputY == %p, getMiniInputUV == %p !",
                static_cast<void*>(y), static_cast<void*>(uv));
    return nullptr;
  }
  // Needed because either getter may return an image cached earlier in the frame at another size;
  // the loops below would then read outside it.
  if (y->nWidth * 2 != uv->nWidth || y->nHeight != uv->nHeight) {
    VELMAR_LOGE("Fail to GlobalConfig::getMiniInputYUV444, m_exImgInputYUV444 is not ready and "
                "MiniInputY and MiniInputUV not match size !");
    return nullptr;
  }
  if (!ensureSlot(slot, w, 3 * h, w)) return nullptr;
  uint8_t* py = slot->pData;
  uint8_t* pu = py + static_cast<size_t>(w) * h;
  uint8_t* pv = pu + static_cast<size_t>(w) * h;
  copyRows(py, w, y->pData, y->nStride, w, h);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* c = uv->pData + static_cast<size_t>(r) * uv->nStride;
    uint8_t* u = pu + static_cast<size_t>(r) * w;
    uint8_t* v = pv + static_cast<size_t>(r) * w;
    for (int32_t x = 0; x < w; ++x) {
      u[x] = c[2 * x + 1];  // V,U pairs of NV21
      v[x] = c[2 * x];
    }
  }
  slot->bReady = 1;
  return slot;
}

// Common start of the two face masks: sizes the slot and zeroes it. hasInputY tells the caller
// whether to draw and mark the slot ready; without input Y the slot stays unready, so the next
// call tries again. Null means that no usable size or slot could be had.
ExternalImage* GlobalConfig::clearedMaskSlot(ExternalImage* slot, int32_t w, const char* message,
                                             bool* hasInputY) {
  *hasInputY = isReady(m_exImgInputY);
  int32_t h = w;
  if (!*hasInputY) {
    // Without input Y the filters still get a cleared w x w mask (not marked ready).
    VELMAR_LOGE("%s", message);
  } else {
    h = miniHeight(w, true);
  }
  if (w < 1 || h < 1 || !ensureSlot(slot, w, h, w)) return nullptr;
  clearSlot(slot);
  return slot;
}

// Draws from the stabilised faces, so it has to run after beginFrame, which also completes the
// meshes. With no usable face the mask is all zero and still counts as ready.
ExternalImage* GlobalConfig::getMiniFaceMask(int32_t w) {
  ExternalImage* slot = &m_miniFaceMask;
  if (slot->bReady) return slot;
  bool hasInputY = false;
  if (clearedMaskSlot(slot, w, "Fail to GlobalConfig::getMiniFaceMask, m_exImgInputY is not ready!",
                      &hasInputY) == nullptr) {
    return nullptr;
  }
  if (!hasInputY) return slot;
  const NativeFace& faces = m_faceOutlineUsed;
  for (int32_t k = 0; k < faces.faceNum && k < kVelmarMaxFaces; ++k) {
    // The polygon closes over the forehead points of the completed mesh.
    if (!nativeFaceHasPoints(faces, k, 106)) continue;
    fillFacePolygon(slot, faces.faces[k], kFacePolygon, count(kFacePolygon), 255);
  }
  slot->bReady = 1;
  return slot;
}

ExternalImage* GlobalConfig::getMiniFaceSkinMask(int32_t w) {
  ExternalImage* slot = &m_miniFaceSkinMask;
  if (slot->bReady) return slot;
  bool hasInputY = false;
  if (clearedMaskSlot(slot, w,
                      "Fail to GlobalConfig::getMiniFaceSkinMask, m_exImgInputY is not ready!",
                      &hasInputY) == nullptr) {
    return nullptr;
  }
  if (!hasInputY) return slot;
  const NativeFace& faces = m_faceOutlineUsed;
  for (int32_t k = 0; k < faces.faceNum && k < kVelmarMaxFaces; ++k) {
    if (!nativeFaceHasPoints(faces, k, kVelmarOutlinePoints)) continue;
    const NativeFaceEntry& f = faces.faces[k];
    fillFacePolygon(slot, f, kSkinPolygon, count(kSkinPolygon), 255);
    // The order matters: the skin area is filled with 255 first, then eyes, nose and mouth are cut
    // out with 0. Filling the skin afterwards would cover the holes.
    fillFacePolygon(slot, f, kEyeLeft, count(kEyeLeft), 0);
    fillFacePolygon(slot, f, kEyeRight, count(kEyeRight), 0);
    fillFacePolygon(slot, f, kNose, count(kNose), 0);
    fillFacePolygon(slot, f, kMouth, count(kMouth), 0);
  }
  slot->bReady = 1;
  return slot;
}

ExternalImage* GlobalConfig::getMiniBodyWithoutFaceMask(int32_t w) {
  ExternalImage* slot = &m_miniBodyWithoutFaceMask;
  if (slot->bReady) return slot;
  if (!isReady(m_exImgInputY)) {
    VELMAR_LOGE("Fail to GlobalConfig::getMiniBodyWithoutFaceMask, m_exImgInputY is not ready!");
    return nullptr;
  }
  const int32_t h = miniHeight(w, true);
  if (h < 1 || !ensureSlot(slot, w, h, w)) return nullptr;
  clearSlot(slot);
  slot->bReady = 1;
  return slot;
}

// The portrait mask at mini size, inverted: a mask value of 200 becomes 55. The inversion works in
// the slot, leaving the input mask as it was. A missing portrait mask gives null without a log
// line.
ExternalImage* GlobalConfig::getMiniBackgroundMask(int32_t w) {
  ExternalImage* slot = &m_miniBackgroundMask;
  if (slot->bReady) return slot;
  if (!isReady(m_exImgInputY)) {
    VELMAR_LOGE("Fail to GlobalConfig::getMiniBackgroundMask, m_exImgInputY is not ready!");
    return nullptr;
  }
  if (!isReady(m_exImgPortraitMask)) return nullptr;
  const int32_t h = miniHeight(w, true);
  if (h < 1) return nullptr;
  if (!copyOrResize(m_exImgPortraitMask, slot, w, h, 3)) return nullptr;
  // Row by row: a copied slot keeps the mask's stride.
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* row = slot->pData + static_cast<size_t>(r) * slot->nStride;
    for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
  }
  slot->bReady = 1;
  return slot;
}

// Uses the supplied skin mask when it is ready, otherwise classifies the pixels of the mini YUV444
// image.
ExternalImage* GlobalConfig::getMiniSkinMask(int32_t w) {
  ExternalImage* slot = &m_miniSkinMask;
  if (slot->bReady) return slot;
  if (!isReady(m_exImgInputY)) {
    VELMAR_LOGE("Fail to GlobalConfig::getMiniSkinMask, m_exImgInputY is not ready!");
    return nullptr;
  }
  const int32_t h = miniHeight(w, true);
  if (h < 1) return nullptr;
  if (isReady(m_exImgSkinMask)) {
    if (!copyOrResize(m_exImgSkinMask, slot, w, h, 3)) return nullptr;
    slot->bReady = 1;
    return slot;
  }
  ExternalImage* yuv = getMiniInputYUV444(w);
  // The stacked image has 3 * h rows. The test also catches one cached this frame at another
  // width, which would not fit the w x h view made below.
  if (yuv == nullptr || yuv->nWidth != w || yuv->nHeight != 3 * h) {
    VELMAR_LOGE("Fail to GlobalConfig::getMiniSkinMask, getMiniInputYUV444 == NULL, or "
                "getMiniInputUV == NULL or uv size not right!");
    return nullptr;
  }
  if (!ensureSlot(slot, w, h, w)) return nullptr;
  const KAZ_IMAGE view = stackedYUV444View(yuv->pData, w, h);
  VelmarImageProcUtils::skinMaskYUV444(&view, slot->pData, w, h, slot->nStride);
  slot->bReady = 1;
  return slot;
}

// Hands out two zeroed scratch masks that belong to this object. Another call clears them again,
// and a different size reallocates them, so earlier results must be finished with by then. Both
// outputs are null unless both slots were obtained, even if the caller asks for just one.
void GlobalConfig::getTempMasks(ExternalImage** maskA, ExternalImage** maskB, int32_t width,
                                int32_t height) {
  if (maskA != nullptr) *maskA = nullptr;
  if (maskB != nullptr) *maskB = nullptr;
  if (width < 1 || height < 1) return;
  if (!ensureSlot(&m_tempMaskA, width, height, width) ||
      !ensureSlot(&m_tempMaskB, width, height, width)) {
    return;
  }
  clearSlot(&m_tempMaskA);
  clearSlot(&m_tempMaskB);
  if (maskA != nullptr) *maskA = &m_tempMaskA;
  if (maskB != nullptr) *maskB = &m_tempMaskB;
}

// Fades faces in and out with a delay. A new face must be seen in three frames before fPresence
// starts to rise in the fourth; a lost one is likewise held for three frames before it falls. This
// keeps short detection gaps from flickering.
void GlobalConfig::updatePresence(NativeFace* used) {
  // The fade follows time, not frames: a frame duration of 33 gives a step of 0.198, so fPresence
  // reaches 1 in 6 frames. Falling uses four times the step, here 2 frames.
  const float step = static_cast<float>(m_dFrameDuration * 0.006);
  int32_t last = -1;
  for (int32_t k = 0; k < kVelmarMaxFaces; ++k) {
    FaceStabilizeState& s = m_faceState[k];
    if (m_bFaceUpdated[k]) {
      s.fPresent = 1.0f;
      if (s.nHoldCount > 2) {
        s.fPresence = s.fPresence + step < 1.0f ? s.fPresence + step : 1.0f;
      } else {
        ++s.nHoldCount;
      }
    } else {
      s.fPresent = 0.0f;
      if (s.nHoldCount < 1) {
        s.fPresence -= 4.0f * step;
        if (s.fPresence <= 1e-6f) s.fPresence = 0.0f;
      } else {
        --s.nHoldCount;
      }
    }
    if (s.fPresence > 1e-6f) last = k;
  }
  // The list has to reach the last face still visible, including one that the detector has lost
  // and that is fading out. If just index 2 has presence, faceNum becomes 3, so users must expect
  // absent faces below it.
  if (last >= 0) used->faceNum = last + 1;
}

// Holds the used outline still while the input merely jitters, and replaces it once the input has
// really moved. The first frame, or frame type 1, takes the input as it is and starts its faces
// fully present with a full hold count.
void GlobalConfig::stabilizeOutlines() {
  NativeFace& in = m_faceOutlineInput;
  NativeFace& used = m_faceOutlineUsed;
  const NativeFace& prev = m_faceOutlinePrev;
  const int32_t n = in.faceNum < kVelmarMaxFaces ? in.faceNum : kVelmarMaxFaces;
  if (m_nFrameCount == 0 || m_nFrameType == 1) {
    for (int32_t k = 0; k < n; ++k) {
      m_bFaceInited[k] = 1;
      m_faceState[k] = {3, 1.0f, 1.0f};
    }
    orNoMemory(copyNativeFace(in, &used));
    return;
  }
  used.imageWidth = in.imageWidth;
  used.imageHeight = in.imageHeight;
  memset(m_bFaceUpdated, 0, sizeof(m_bFaceUpdated));
  for (int32_t k = 0; k < n; ++k) {
    const NativeFaceEntry& f = in.faces[k];
    if (f.pOutline == nullptr || f.nOutlineNum < 1) continue;
    const int32_t np = f.nOutlineNum;
    float sum = 0.0f;
    for (int32_t i = 0; i < 2 * np; ++i) sum += fabsf(f.pOutline[i]);
    // An outline of zeros or nearly so counts as no detection; the negated comparison also rejects
    // a sum that is NaN.
    if (!(sum > 10.0f)) continue;
    m_bFaceUpdated[k] = 1;
    NativeFaceEntry& u = used.faces[k];
    // A used face that cannot be compared point by point is simply replaced.
    if (!m_bFaceInited[k] || u.pOutline == nullptr || u.nOutlineNum < np) {
      orNoMemory(copyNativeFaceEntry(f, &u));
      m_bFaceInited[k] = 1;
      continue;
    }
    // Without a detection in the last frame there is no recent input to compare with, so the used
    // outline is kept for this frame.
    if (!m_bFaceUpdatedLast[k]) continue;
    const NativeFaceEntry& p = prev.faces[k];
    if (p.pOutline == nullptr || p.nOutlineNum < np) continue;
    const float dUsed = outlineL1(f, u, np);
    const float dPrev = outlineL1(f, p, np);
    // Distance |dx| + |dy| between contour points 0 and 18, whose coordinates sit at 0, 1 and 36,
    // 37. It serves as the face's size, so the tolerance scales with it. The np test keeps index
    // 37 inside the outline.
    const float s = np > 18 ? fabsf(f.pOutline[0] - f.pOutline[36]) +
                                  fabsf(f.pOutline[1] - f.pOutline[37])
                            : 0.0f;
    // Two conditions: the summed drift reaches the face size, and the input is closer to the
    // previous input than to the used outline. With np = 100 and s = 80, a shift by 1 in x of all
    // points gives dUsed = 100. If the previous input was already there, dPrev is near 0 and the
    // outline is replaced; a jump made in this very frame waits for the next one to confirm it.
    if (dUsed >= s && dPrev < dUsed) orNoMemory(copyNativeFaceEntry(f, &u));
  }
  updatePresence(&used);
}

// The method of stabilizeOutlines applied to rectangles. It works on the same m_bFaceInited,
// m_bFaceUpdated and m_faceState arrays, so those describe whichever of the two ran last.
void GlobalConfig::stabilizeRects() {
  NativeFace& in = m_faceRectInput;
  NativeFace& used = m_faceRectUsed;
  const NativeFace& prev = m_faceRectPrev;
  const int32_t n = in.faceNum < kVelmarMaxFaces ? in.faceNum : kVelmarMaxFaces;
  if (m_nFrameCount == 0 || m_nFrameType == 1) {
    for (int32_t k = 0; k < n; ++k) {
      m_bFaceInited[k] = 1;
      m_faceState[k] = {3, 1.0f, 1.0f};
    }
    orNoMemory(copyNativeFace(in, &used));
    return;
  }
  used.imageWidth = in.imageWidth;
  used.imageHeight = in.imageHeight;
  memset(m_bFaceUpdated, 0, sizeof(m_bFaceUpdated));
  for (int32_t k = 0; k < n; ++k) {
    const NativeFaceEntry& f = in.faces[k];
    if (!(fabsf(f.xmin) + fabsf(f.xmax) + fabsf(f.ymin) + fabsf(f.ymax) > 0.02f)) continue;
    m_bFaceUpdated[k] = 1;
    NativeFaceEntry& u = used.faces[k];
    if (!m_bFaceInited[k]) {
      orNoMemory(copyNativeFaceEntry(f, &u));
      m_bFaceInited[k] = 1;
      continue;
    }
    if (!m_bFaceUpdatedLast[k]) continue;
    const float dUsed = rectL1(f, u);
    const float dPrev = rectL1(f, prev.faces[k]);
    // The tolerance is half the rectangle's width, against the sum of four edge differences. For a
    // width of 0.4 it is 0.2, so a shift by 0.06 in both x and y (sum 0.24) passes it.
    const float s = 0.5f * fabsf(f.xmin - f.xmax);
    if (dUsed >= s && dPrev < dUsed) orNoMemory(copyNativeFaceEntry(f, &u));
  }
  updatePresence(&used);
}

// Opens the frame bracket: endFrame restores the framebuffer and viewport saved here. The lap is
// taken before the faces are stabilised because updatePresence scales its fades by
// m_dFrameDuration. Faces have to be set before this call to count for the frame.
void GlobalConfig::beginFrame() {
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_nSavedFramebuffer);
  glGetIntegerv(GL_VIEWPORT, m_savedViewport);
  m_dFrameDuration = m_frameTimer.lap();
  if (m_bHasFaceOutline) {
    stabilizeOutlines();
    completeFaceMeshes(&m_faceOutlineUsed);
  }
  if (m_bHasFaceRect) {
    stabilizeRects();
    if (m_faceRectUsed.faceNum > 0) {
      VelmarFaceUtils::faceRectExpandRect(&m_faceRectUsed, m_nOrientation);
    }
  }
}

void GlobalConfig::endFrame() {
  if (m_bHasFaceOutline) {
    // The raw input is kept as the previous face, not the stabilised one, because the stabilisers
    // test whether successive inputs agree. It must be copied before the count is zeroed; the zero
    // makes a frame with no new faces read as no detection.
    orNoMemory(copyNativeFace(m_faceOutlineInput, &m_faceOutlinePrev));
    memcpy(m_bFaceUpdatedLast, m_bFaceUpdated, sizeof(m_bFaceUpdated));
    m_faceOutlineInput.faceNum = 0;
  }
  if (m_bHasFaceRect) {
    orNoMemory(copyNativeFace(m_faceRectInput, &m_faceRectPrev));
    memcpy(m_bFaceUpdatedLast, m_bFaceUpdated, sizeof(m_bFaceUpdated));
    m_faceRectInput.faceNum = 0;
  }
  for (ExternalImage* img : {&m_miniInputY, &m_miniInputUV, &m_miniInputYUV444, &m_miniFaceMask,
                             &m_miniFaceSkinMask, &m_miniBodyWithoutFaceMask,
                             &m_miniBackgroundMask, &m_miniSkinMask}) {
    // Drops the cached contents but keeps the memory, which ensureSlot reuses when the next frame
    // asks for the same size. The temporary masks are absent because they are cleared on request
    // and do not use the flag.
    img->bReady = 0;
  }
  // Wraps so that it never returns to 0: only the first frame after a release is frame 0.
  const int32_t c = m_nFrameCount + 1;
  // From 16383 the next count is 16384, whose low 14 bits are 0 and whose carry is 1, giving 1.
  m_nFrameCount = (c & 16383) + (c >> 14);
  glViewport(m_savedViewport[0], m_savedViewport[1], m_savedViewport[2], m_savedViewport[3]);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_nSavedFramebuffer));
}

// Returns the settled direction and the progress of a running change. The old direction is
// returned until the change completes. Each call advances the hold count or the fade by one step,
// so calling it more than once per frame speeds both up.
int32_t GlobalConfig::getLightDirection(float* fChangeAlpha) {
  const NativeFace& faces = m_bHasFaceRect ? m_faceRectUsed : m_faceOutlineUsed;
  const bool hasFace = faces.faceNum > 0;
  int32_t d = 0;
  if (hasFace) {
    if (m_bPreprocess) {
      d = m_filterPara.nLightDirection;
    } else if (m_bHasFaceRect) {
      d = VelmarFaceUtils::getLightDirectionIdenticalByFaceRect(this);
    } else {
      d = VelmarFaceUtils::getLightDirectionIdentical(this);
    }
  }
  float alpha = 0.0f;
  // The first frame, or frame type 1, takes the measured direction at once, with no fade and no
  // change pending.
  if (m_nFrameCount == 0 || m_nFrameType == 1) {
    m_nLightDirection = d;
    m_fChangeAlpha = 0.0f;
    m_bLightChanging = 0;
    m_nLightHoldCount = 0;
    m_fLightShown = static_cast<float>(d);
    m_fLightTarget = static_cast<float>(d);
  } else if (hasFace) {
    bool step = true;
    // While a change runs, d is not looked at, so the fade reaches its target before another
    // direction can be considered.
    if (!m_bLightChanging) {
      if (static_cast<float>(d) == m_fLightTarget) {
        // Ten differing calls are counted (0 to 9); the next differing one sets the target and
        // already takes the first fade step.
        step = false;
      } else if (m_nLightHoldCount <= 9) {
        // A new direction has to persist before the change starts.
        ++m_nLightHoldCount;
        step = false;
      } else {
        m_fLightTarget = static_cast<float>(d);
        m_bLightChanging = 1;
      }
    }
    if (step) {
      double s = m_dFrameDuration * 0.003;
      // Caps the step for durations above 50, so a long pause cannot finish the fade in one jump:
      // it takes at least 7 steps. A duration of 33 gives 0.099 and 11 steps.
      if (s > 0.15) s = 0.15;
      const float fs = static_cast<float>(s);
      m_fChangeAlpha = m_fChangeAlpha + fs < 1.0f ? m_fChangeAlpha + fs : 1.0f;
      // The shown value moves between 0 and 1: up for target 1, down otherwise, clamped at both
      // ends.
      if (m_fLightTarget == 1.0f) {
        m_fLightShown = m_fLightShown + fs < 1.0f ? m_fLightShown + fs : 1.0f;
      } else {
        m_fLightShown = m_fLightShown - fs > 0.0f ? m_fLightShown - fs : 0.0f;
      }
      // On arrival the new direction is published and alpha returns to 0 in the same call. A
      // caller thus sees the old direction with a growing alpha, then the new one with 0.
      if (fabsf(m_fLightShown - m_fLightTarget) < 1e-6f) {
        m_fLightShown = m_fLightTarget;
        m_bLightChanging = 0;
        m_nLightHoldCount = 0;
        m_nLightDirection = static_cast<int32_t>(m_fLightTarget);
        m_fChangeAlpha = 0.0f;
      }
    }
    alpha = m_fChangeAlpha;
  } else {
    // With no face the change is paused: alpha and the shown value stay until a face is back.
    alpha = m_fChangeAlpha;
  }
  if (fChangeAlpha != nullptr) *fChangeAlpha = alpha;
  return m_nLightDirection;
}

// Returns to the state before the first frame. Setting m_nFrameCount to 0 is what makes the
// stabilisers and getLightDirection start afresh on the next frame, so their own state need not be
// cleared here. Both face flags go off and have to be set again.
void GlobalConfig::release() {
  clearNativeFace(&m_faceRectUsed);
  clearNativeFace(&m_faceRectPrev);
  clearNativeFace(&m_faceRectInput);
  clearNativeFace(&m_faceOutlineUsed);
  clearNativeFace(&m_faceOutlinePrev);
  clearNativeFace(&m_faceOutlineInput);
  m_bHasFaceRect = 0;
  m_bHasFaceOutline = 0;
  m_dFrameDuration = 0.0;
  m_nFrameCount = 0;
  m_fbWhite = Framebuffer();
  m_fbBlack = Framebuffer();
  m_fbGrey = Framebuffer();
}

}  // namespace velmar
