// kaz_facedetect.h: stand-in for the handset firm's closed face detector (C names), and its test
// controls. It looks at nothing: a detection reports the faces a test gave it (none by default),
// so the code around it can be exercised. Its face record has the layout the portrait-light
// handle reads: 8 unread bytes, the rectangle in image pixels, the roll in degrees, 12 unread
// bytes.
#ifndef KAZ_PLATFORM_FACEDETECT_H
#define KAZ_PLATFORM_FACEDETECT_H

#include <stdint.h>

#include "kaz_luma_veil.h"

extern "C" {

typedef struct KeloFDFace {
  uint8_t reserved0[8];
  KAZ_RECT rect;
  int32_t roll;
  uint8_t reserved1[12];
} KeloFDFace;

// Detects the faces of image into faces (room for capacity records); *count receives how many.
// *handle is made on the first call (null handle pointer: 3). 0; 3 for a null image, plane,
// record array or count; a test's status otherwise.
int32_t keloFDProcess(void** handle, const KAZ_IMAGE* image, KeloFDFace* faces,
                      int32_t capacity, int32_t* count);
// Ends a handle's detection state; 0, or 3 for null.
int32_t keloFDUninit(void* handle);
// Frees *handle and sets it to null; 0, or 3 for null.
int32_t keloFDDestroy(void** handle);
// "kelo_fd stand-in".
const char* keloFDVersion(void);

}  // extern "C"

// Test controls (not part of the closed library): the faces and status the next detections
// report; the calls so far and the handles alive.
void kazFaceDetectSetFaces(const KeloFDFace* faces, int32_t count, int32_t status);
struct FaceDetectRecord {
  int32_t processCalls = 0, uninitCalls = 0, destroyCalls = 0, liveHandles = 0;
};
FaceDetectRecord kazFaceDetectRecord();
void kazFaceDetectReset();

#endif
