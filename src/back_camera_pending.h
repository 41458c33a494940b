// back_camera_pending.h: the three back-camera entries that the refocus engine does not provide
// yet; remove with back_camera_pending.cpp (and its include) once refocus/kaz_refocus.h declares
// them.
#ifndef KAZ_SRC_BACK_CAMERA_PENDING_H
#define KAZ_SRC_BACK_CAMERA_PENDING_H

#include <stdint.h>

#include "kaz_luma_veil.h"

extern "C" {

int32_t KAZ_BackCamera_GetFeatherEffect(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                        int32_t strength, int32_t reserved, int32_t level,
                                        int32_t faceCount, const int32_t* rolls,
                                        const KAZ_RECT* rects);
int32_t KAZ_BackCamera_SingleColorBackground(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                             int32_t reserved, int32_t faceCount,
                                             const int32_t* rolls, const KAZ_RECT* rects);
int32_t KAZ_BackCamera_ProcessDepth(KAZ_IMAGE* out, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                    int32_t reserved, int32_t faceCount, const int32_t* rolls,
                                    const KAZ_RECT* rects);
}

#endif
