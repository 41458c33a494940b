// back_camera_pending.cpp: temporary definitions of the back-camera entries that the refocus
// engine does not provide yet, so the interface links; each answers 4 (unsupported).
#include "src/back_camera_pending.h"

extern "C" {

// Feather effect: arrives with the refocus engine's effect entries.
int32_t KAZ_BackCamera_GetFeatherEffect(KAZ_IMAGE*, KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t,
                                        int32_t, int32_t, const int32_t*, const KAZ_RECT*) {
  return 4;
}

// Single-colour background: arrives with the refocus engine's effect entries.
int32_t KAZ_BackCamera_SingleColorBackground(KAZ_IMAGE*, KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t,
                                             const int32_t*, const KAZ_RECT*) {
  return 4;
}

// Mask refinement: arrives with the refocus engine's effect entries.
int32_t KAZ_BackCamera_ProcessDepth(KAZ_IMAGE*, KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t,
                                    const int32_t*, const KAZ_RECT*) {
  return 4;
}

}  // extern "C"
