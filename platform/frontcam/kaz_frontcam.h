// kaz_frontcam.h: stand-in for the maker's closed front-camera refocus engine, and its test
// controls. The engine's five functions keep C++ linkage: the interface links them under the names
// that these typed declarations give. The stand-in is deterministic and plain: a box blur, a fade
// and a grey-out of the background under the subject mask (255 background, 0 subject), and a mask
// resize; its results are not those of the real engine.
#ifndef KAZ_PLATFORM_FRONTCAM_H
#define KAZ_PLATFORM_FRONTCAM_H

#include <vector>

#include "kaz_luma_veil.h"

// Statuses of the stand-in: 0 success, 3 a null or inconsistent record (missing plane, stride
// shorter than a row, sizes that differ), 4 a format it does not handle (photos 7, 17, 18 with in
// and out of one format, 4:2:0 sides even; masks 9), 5 out of memory.

// Background blur of in into out, radius 0..100 scaled to the image, under depth (format 9, any
// size). flag, the faces and text are recorded, not used.
int KAZ_FRONTCAM_ImageRefocus(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* depth, int radius,
                              int flag, int faceCount, int* rolls, KAZ_RECT* rects,
                              const char* text);
const char* KAZ_FRONTCAM_ImageRefocus_GetVerSion();
// Fades the background toward white by strength 0..100.
int KAZ_FRONTCAM_GetFeatherEffect(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask, int strength);
// Turns the background grey.
int KAZ_FRONTCAM_SingleColorBackground(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask);
// Resizes mask (format 9) into out (format 9); in must be a photo.
int KAZ_FRONTCAM_ProcessDepth(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask);

// Test controls (not part of the closed engine).
enum FrontcamCall {
  kFrontcamRefocus,
  kFrontcamFeather,
  kFrontcamSingleColor,
  kFrontcamProcessDepth,
  kFrontcamCallKinds
};

// Arguments of the latest effect call (any kind) and the count of each kind.
struct FrontcamRecord {
  int calls[kFrontcamCallKinds] = {};
  int versionCalls = 0;
  FrontcamCall last = kFrontcamCallKinds;
  const KAZ_IMAGE* out = nullptr;
  const KAZ_IMAGE* in = nullptr;
  const KAZ_IMAGE* mask = nullptr;
  int radius = 0, flag = 0, strength = 0, faceCount = 0;
  const int* rollsPtr = nullptr;
  const KAZ_RECT* rectsPtr = nullptr;
  const char* text = nullptr;
  std::vector<int> rolls;       // the faceCount rolls read from rollsPtr
  std::vector<KAZ_RECT> rects;  // the faceCount rectangles read from rectsPtr
};

// A copy of the record, taken under the stand-in's lock (handles on several threads may be
// calling the engine meanwhile).
FrontcamRecord kazFrontcamRecord();
// Forgets the record and every status set below.
void kazFrontcamReset();
// The next calls of kind answer status without touching out (0: work again).
void kazFrontcamSetStatus(FrontcamCall kind, int status);

#endif
