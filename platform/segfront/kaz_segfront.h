// kaz_segfront.h: stand-in for the maker's closed front segmentation library (C names), and its
// test controls. It computes no network: its mask is a fixed head-and-shoulders shape, 0 on the
// subject and 255 on the background with a soft edge, drawn at the depth image's own size.
#ifndef KAZ_PLATFORM_SEGFRONT_H
#define KAZ_PLATFORM_SEGFRONT_H

#include <string>
#include <utility>
#include <vector>

#include "kaz_luma_veil.h"

extern "C" {

// A handle, or null when the start is made to fail.
void* librpInit(const char* modelPath, int threads, int mode);
// 0, or 3 for a null handle, key or value; any key is taken.
int librpSetParam(void* handle, const char* key, const char* value);
// Writes the mask into depth (format 9, any size); 0, 3 for a null handle or a bad record, 4 for a
// depth that is not grey.
int librpCaptureModel(void* handle, KAZ_IMAGE* in, KAZ_IMAGE* depth);
// Frees the handle; 0, or 3 for null.
int librpRelease(void* handle);
const char* librpVersion(void);
}

// Test controls (not part of the closed library).
struct SegFrontRecord {
  int initCalls = 0;
  std::string initModelPath;
  int initThreads = 0, initMode = 0;
  std::vector<std::pair<std::string, std::string>> params;  // every librpSetParam, in order
  int captureCalls = 0;
  const KAZ_IMAGE* captureIn = nullptr;
  const KAZ_IMAGE* captureDepth = nullptr;
  int releaseCalls = 0;
  int liveHandles = 0;
  int versionCalls = 0;
};

// A copy of the record, taken under the stand-in's lock.
SegFrontRecord kazSegFrontRecord();
// Forgets the record and every setting below (live handles stay counted).
void kazSegFrontReset();
// While set, librpInit returns null.
void kazSegFrontFailInit(bool fail);
// librpSetParam answers status for key (0 accepts it again).
void kazSegFrontSetParamStatus(const char* key, int status);
// librpCaptureModel answers status without writing (0 computes again).
void kazSegFrontSetCaptureStatus(int status);

#endif
