// portrait_light_capture.h: the portrait-light entry that the exported call drives: create, run
// and release one IntegratedHandle per capture, the entry's own log level, and the dump routine.
// Messages of the entry go to the Android log with the tag "PORTRAITLIGHT_CAPTURE" and to
// standard output; errors pass at level 1 and above, the entry line at 4.
#ifndef KAZ_VELMAR_PORTRAIT_LIGHT_CAPTURE_H
#define KAZ_VELMAR_PORTRAIT_LIGHT_CAPTURE_H

#include <stdint.h>

#include "faceoutline/kazfo.h"
#include "kaz_luma_veil.h"

struct IntegratedHandle;

// A handle for light type (the framework's filter type) and light parameter (1: RGBA read-back
// instead of shared GPU memory), with input and output YUV, frame type 1 and output ION mode 1;
// null ("IntegratedHandle init failed") when it cannot be made or initialised, memory for it
// included (nothing of it is then kept).
IntegratedHandle* portraitLight_capture_Init(int32_t lightType, int32_t lightParam);
// Relights in into out: the handle's result, or 5 when the frame ran out of memory (out then left
// as it was); "portraitlight process failed" when not 0.
// "invalid parameter!" and 3 without a handle, in or out or with formats that differ (in is then
// copied into out when both exist, are distinct and share their format), and for an outline
// array whose first record lacks its points, attributes or pose (out untouched). bodyMask is
// rewritten in place.
int32_t portraitLight_capture_Process(IntegratedHandle* handle, KAZ_IMAGE* in, FaceList* faces,
                                      KAZ_IMAGE* bodyMask, FaceOutline outlines[KAZFO_MAX_FACES],
                                      KAZ_IMAGE* out, int32_t orientation);
// Releases and frees the handle; nothing for null.
void portraitLight_capture_Release(IntegratedHandle* handle);
// The entry's level (initially 1); any value is stored.
void portraitLight_capture_SetLogLevel(int32_t level);
int32_t portraitLight_capture_GetLogLevel();

// Appends the image's planes to the file at path, created with mode 0640 if missing and never
// through a symbolic link: formats 1, 2, 4, 6, 7, 9, 19, 21, 22, 23, 24 height x stride[0] bytes
// of plane 0; 17 and 18 plane 0 then height x stride[1] / 2 bytes of plane 1; 8 and 20 plane 0
// then height x stride[n] / 2 bytes of planes 1 and 2. 0; 18 when the file cannot be opened, a
// plane is missing or a write falls short (what was written stays); 4 for any other format (the
// file is opened and closed, nothing written).
int32_t AppendImageToFile(const KAZ_IMAGE* image, const char* path);

#endif
