// integrated_handle.h: IntegratedHandle, the portrait-light handle of one capture. It owns the
// KAZ_IMAGE adapter (and through it the EGL context and the filter interface) and turns the
// caller's records into the framework's: the subject mask into the body-mask form, the outline
// engine's FaceOutline records into VelmarFaceOutline copies, and the FaceList rectangles and
// rolls into DetectedFace records. The face-detector, outline-engine and segmentation slots and
// the detection path are part of the handle but the capture never fills them.
//
// The free functions of the entry (portrait_light_capture.h) create, run and release it; the
// helpers below are the steps of process and the image routines of the handle.
#ifndef KAZ_VELMAR_INTEGRATED_HANDLE_H
#define KAZ_VELMAR_INTEGRATED_HANDLE_H

#include <stdint.h>

#include "faceoutline/kazfo.h"
#include "kaz_luma_veil.h"
#include "platform/facedetect/kaz_facedetect.h"
#include "velmar/types.h"
#include "velmar/velmar_filter_kaz_image.h"

struct IntegratedHandle {
  // Zeroes every slot, builds the adapter and sets the framework log level to 4.
  IntegratedHandle();
  // release, then the adapter (with its EGL context and interface) is destroyed.
  ~IntegratedHandle();
  IntegratedHandle(const IntegratedHandle&) = delete;
  IntegratedHandle& operator=(const IntegratedHandle&) = delete;

  // release; inited; the adapter's init of type (its failure logged with the framework tag);
  // param 1 selects RGBA read-back instead of the shared GPU-memory output. The adapter's answer.
  int32_t init(int32_t type, int32_t param);
  // One image: orientation snapped, body mask rewritten in place and uploaded, outlines and
  // rectangles of the first min(count, 5) faces copied and handed over (a null face list counts
  // as no faces), then the adapter's process, whose answer is returned; 5 when an outline's copy
  // finds no memory.
  int32_t process(const KAZ_IMAGE* in, const FaceList* faces, KAZ_IMAGE* bodyMask,
                  const FaceOutline* outlines, KAZ_IMAGE* out, int32_t orientation);
  // Only when inited: the adapter released, the engine, detector and segmentation slots released,
  // every owned array freed and the records zeroed.
  void release();
  int32_t setParameter(int32_t key, const void* value);
  int32_t getParameter(int32_t key, void* value);

  // The detection path (nothing in the library calls it): faces of image from the face detector
  // (at most 5; roll = orientation, or the detector's when orientation is -1, written back), their
  // records into detected and the detector list, then their outlines from the outline engine into
  // outlines (points 101 and 102 recomputed as midpoints). The detector's code when it fails; 0
  // otherwise, also when the outlines fail (*faceCount is then 0).
  int32_t detectFaces(const KAZ_IMAGE* image, int32_t* orientation, velmar::DetectedFace* detected,
                      velmar::VelmarFaceOutline* outlinesOut, int32_t* faceCount);
  // Makes the detect image a 512 x 512 grey record with its own bytes (kept when already so);
  // false when they cannot be had.
  bool prepareDetectImage();

  uint8_t inited = 0;
  velmar::VelmarFilterKAZImage adapter;
  int32_t filterType = 0;
  void* segHandle = nullptr;
  KAZ_IMAGE detectImage = {};
  OutlineEngine* outlineEngine = nullptr;
  FaceList detectorFaces = {};
  void* faceDetector = nullptr;
  KAZ_RECT detectorRects[KAZFO_MAX_FACES] = {};
  int32_t detectorRolls[KAZFO_MAX_FACES] = {};
  KeloFDFace detectorRecords[KAZFO_MAX_FACES] = {};
  velmar::VelmarFaceOutline outlines[KAZFO_MAX_FACES] = {};
  velmar::DetectedFace faces[KAZFO_MAX_FACES] = {};
};

namespace velmar {

// The orientation snapped to 0, 90, 180 or 270: the first of |o| <= 45 or |o - 360| <= 45 (0),
// |o - 90| <= 45, |o - 180| <= 45, |o - 270| <= 45 that holds; unchanged when none does.
int32_t snapOrientation(int32_t orientation);
// Rewrites height x stride[0] bytes of plane 0 in place: b < 128 becomes 255, else 510 - 2 b.
// False (nothing changed) for a record without a plane or with a size below 1.
bool rewriteBodyMask(KAZ_IMAGE* mask);
// Copies src into dst: formats 1, 2, 4, 6, 7, 9 one plane, 19 three full planes, 17 and 18 the
// luma and (rows + 1) / 2 chroma rows, 8 and 20 the luma and (rows + 1) / 2 rows of both chroma
// planes; rows and columns of the smaller image. Only each row's bytes (width x pixel size, and
// the chroma row's bytes) are read and written, each plane at its own strides: nothing past a
// plane's last row nor in the destination's padding between rows. 0; 4 for any other format or
// formats that differ; 3 for a missing plane.
int32_t copyImage(KAZ_IMAGE* dst, const KAZ_IMAGE* src);
// The image plane allocator of the handle for a template record: format, sizes and strides
// copied, one block for formats 8, 20 (three planes), 9 (one) and 17, 18 (two); other formats
// allocate nothing. 0, or 5 when the block cannot be had (dst then empty).
int32_t allocImagePlanes(KAZ_IMAGE* dst, const KAZ_IMAGE* tmpl);
// Frees the block of plane 0 and zeroes the record.
void freeImagePlanes(KAZ_IMAGE* img);

}  // namespace velmar

#endif
