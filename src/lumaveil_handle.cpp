// lumaveil_handle.cpp: the handle's creation and release, its parameters, the version lines and
// the log level.
#include <stdlib.h>

#include "platform/frontcam/kaz_frontcam.h"
#include "platform/segback/kaz_segback.h"
#include "platform/segfront/kaz_segfront.h"
#include "refocus/kaz_refocus.h"
#include "refocus/work_memory.h"
#include "src/lumaveil_internal.h"
#include "velmar/portrait_light_capture.h"

namespace {

constexpr KAZ_VERSION kLumaveilVersion = {2, 7, 2301, 0, "Lumaveil: V2.7.2301",
                                          "Lumaveil: Compiled on Jul  5 2021 at 10:58:34"};


}  // namespace

extern "C" {

KAZ_VERSION kazLumaveilVersion(void) {
  if (gLumaveilLogLevel >= 1) {
    LumaveilLogError("KELOBokehVersion Refocus Front: %s", KAZ_FRONTCAM_ImageRefocus_GetVerSion());
    LumaveilLogError("KELOBokehVersion Refocus Back: %s", KAZ_BackCamera_ImageRefocus_GetVersion());
    LumaveilLogError("KELOBokehVersion rpsegment: %s", librpVersion());
    const KAZ_VERSION p2 = p2_version();
    LumaveilLogError("KELOBokehVersion p2segment: %s; %s", p2.version, p2.buildDate);
    LumaveilLogError("KELOBokehVersion %s; %s", kLumaveilVersion.version,
                     kLumaveilVersion.buildDate);
  }
  return kLumaveilVersion;
}

int32_t kazLumaveilSetLogLevel(LumaveilHandle* handle, int32_t level) {
  (void)handle;
  gLumaveilLogLevel = level;
  portraitLight_capture_SetLogLevel(level);
  return 0;
}

int32_t kazLumaveilInit(LumaveilHandle** handle, uint32_t flags) {
  (void)kazLumaveilVersion();
  const bool front = (flags & 1u) != 0;
  LumaveilLogError("FrontCamera %d", front ? 1 : 0);
  if (handle == nullptr) {
    LumaveilLogError("invalid parameter!");
    return 3;
  }
  LumaveilHandle* h = static_cast<LumaveilHandle*>(calloc(1, sizeof(LumaveilHandle)));
  if (h == nullptr) {
    LumaveilLogError("out of memory!");
    return 5;
  }
  h->isFront = front;
  h->segInited = false;
  h->segMode = 0;
  h->lightType = -1;
  h->captureEffectFirst = true;

  char value[KAZ_PROP_VALUE_MAX];
  // An empty property sets the level back to 1, also after kazLumaveilSetLogLevel.
  gLumaveilLogLevel =
      GetPropertyOr("camera.bokeh.log_level", value, nullptr) > 0 ? atoi(value) : 1;
  if (GetPropertyOr("camera.bokeh.captureEffectFirst", value, nullptr) > 0)
    h->captureEffectFirst = atoi(value) != 0;

  *handle = h;
  return 0;
}

void kazLumaveilUninit(LumaveilHandle** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  LumaveilHandle* h = *handle;
  const LumaveilClock start = LumaveilNow();
  if (LumaveilLightTypeSet(h->lightType)) ReleaseOutlineState(h);
  if (h->segHandle != nullptr) {
    if (h->isFront)
      (void)librpRelease(h->segHandle);
    else
      (void)p2_uninit(h->segHandle);
  }
  free(h);
  // The back engine's working blocks kept from earlier calls go with the handle.
  WorkMemoryDrop();
  LumaveilLogDebug("[KELO_PERFORMENCE capture] seg uninit cost time = %lld ms",
                   LumaveilElapsedMs(start, LumaveilNow()));
  *handle = nullptr;
}

int32_t kazLumaveilSetParam(LumaveilHandle* handle, int32_t key, int32_t* value) {
  if (handle == nullptr || value == nullptr) {
    LumaveilLogError("invalid parameter: handle %p value %p", static_cast<void*>(handle),
                     static_cast<void*>(value));
    return 3;
  }
  const int32_t v = *value;
  switch (key) {
    case KAZ_PARAM_LIGHT_TYPE:
      if (!LumaveilLightTypeSet(v)) {
        LumaveilLogError("unsupported light type:%d", v);
        return 3;
      }
      handle->lightType = v;
      return 0;
    case KAZ_PARAM_LIGHT_PARAM:
      handle->lightParam = v;
      return 0;
    case KAZ_PARAM_CAPTURE_EFFECT_FIRST:
      if (v != 0 && v != 1) {
        LumaveilLogError("unsupported key value:%d", v);
        return 3;
      }
      handle->captureEffectFirst = v == 1;
      return 0;
    case KAZ_PARAM_SEGMENTATION_MODE:
      if (v < 0) {
        LumaveilLogError("invalid parameter!");
        return 3;
      }
      handle->segMode = v;
      return 0;
    default:
      return 0;
  }
}

}  // extern "C"
