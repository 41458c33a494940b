// kaz_segback.h: stand-in for the maker's closed back segmentation library (C names), and its
// test controls. It computes no network: p2_process draws a smooth centre-weighted subject mask
// (0 on the subject, 255 on the background) at the size that p2_get_output_size reports, so the
// blur road runs end to end on any photo.
#ifndef KAZ_PLATFORM_SEGBACK_H
#define KAZ_PLATFORM_SEGBACK_H

#include <stdint.h>

#include "kaz_luma_veil.h"

extern "C" {

// The block that p2_init reads.
typedef struct P2InitParams {
  int32_t logLevel;
  int32_t segMode;
} P2InitParams;

// The size that p2_get_output_size fills.
typedef struct P2Size {
  int32_t width;
  int32_t height;
} P2Size;

// A handle, or null for a null block or when the start is made to fail.
void* p2_init(const P2InitParams* params);
// Fills size with the mask size (512 x 512 unless a test changes it); 0, or 3 for a null argument.
int32_t p2_get_output_size(void* handle, P2Size* size);
// Writes the mask into depth; 0, 3 for a null handle, a bad record or a depth whose size is not
// the reported one, 4 for a depth that is not grey.
int32_t p2_process(void* handle, KAZ_IMAGE* in, KAZ_IMAGE* depth, int32_t orientation);
// Frees the handle; 0, or 3 for null.
int32_t p2_uninit(void* handle);
KAZ_VERSION p2_version(void);
}

// Test controls (not part of the closed library).
struct SegBackRecord {
  int initCalls = 0;
  P2InitParams lastInit = {0, 0};
  int sizeCalls = 0;
  int processCalls = 0;
  const KAZ_IMAGE* processIn = nullptr;
  const KAZ_IMAGE* processDepth = nullptr;
  int32_t processOrientation = 0;
  int uninitCalls = 0;
  int liveHandles = 0;
  int versionCalls = 0;
};

// A copy of the record, taken under the stand-in's lock.
SegBackRecord kazSegBackRecord();
// Forgets the record and every setting below (live handles stay counted).
void kazSegBackReset();
// While set, p2_init returns null.
void kazSegBackFailInit(bool fail);
// p2_process answers status without writing (0 computes again).
void kazSegBackSetProcessStatus(int32_t status);
// The size reported from now on (values below 1 restore 512 x 512).
void kazSegBackSetOutputSize(int32_t width, int32_t height);

#endif
