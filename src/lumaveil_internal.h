// lumaveil_internal.h: what the files of the exported bokeh interface share: the handle, the log
// and timing conventions, the face copy, the segmentation start and the capture dump.
#ifndef KAZ_SRC_LUMAVEIL_INTERNAL_H
#define KAZ_SRC_LUMAVEIL_INTERNAL_H

#include <stdint.h>

#include <atomic>

#include "kaz_luma_veil.h"
#include "platform/properties.h"

class JoiningThread;
struct OutlineStore;
struct OutlineEngine;
struct IntegratedHandle;

// The host's handle (malloc, zero-filled, owned by the host between Init and Uninit).
struct LumaveilHandle {
  void* segHandle;              // librpInit's handle on the front camera, p2_init's on the back
  bool isFront;                 // bit 0 of the Init flags
  bool segInited;               // set once the segmentation library has started
  int32_t segMode;              // key 0x1001, handed to p2_init
  int32_t orientation;          // of the last GetDepth made with a light type set
  int32_t lightType;            // -1 none, 0..3 (key 0x201)
  IntegratedHandle* portraitLight;
  OutlineEngine* outlineEngine;
  JoiningThread* outlineThread;
  OutlineStore* outlineStore;
  KAZ_IMAGE* outlineImage;
  FaceList* outlineFaces;
  int32_t lightParam;           // key 0x202
  bool captureEffectFirst;      // key 0x203 or the property; handed to the back engine
};

// Message line tag, and the source path that some messages print.
#define LUMAVEIL_TAG "Lumaveil"
#define LUMAVEIL_SOURCE "././../../src/kaz_luma_veil"

// The interface's log level (process-wide, initially 1): error lines pass at 1 and above, debug and
// timing lines at 4 and above; read afresh for every line. Atomic because every Init sets it and
// handles may be made on several threads at once.
extern std::atomic<int32_t> gLumaveilLogLevel;

inline bool LumaveilDebugOn() { return gLumaveilLogLevel >= 4; }

// Each line goes to the Android log with the tag and then to standard output with the same format.
void LumaveilLogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LumaveilLogDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Wall-clock reading for the timing lines, and the milliseconds between two of them as
// (s1 - s0) * 1000 + us1 / 1000 - us0 / 1000, each division truncating.
struct LumaveilClock {
  int64_t sec;
  int64_t usec;
};
LumaveilClock LumaveilNow();
long long LumaveilElapsedMs(const LumaveilClock& start, const LumaveilClock& end);
// Microseconds since the epoch, shared by the dumps of one call.
long long LumaveilCaptureStamp();

// Reads a system property into value (KAZ_PROP_VALUE_MAX bytes). When the read yields nothing
// (0 or less) and a default is given, copies at most 91 characters of it and returns their count;
// otherwise the platform call's result.
int32_t GetPropertyOr(const char* name, char* value, const char* defaultValue);

// Releases the outline worker state of a handle.
void ReleaseOutlineState(LumaveilHandle* handle);

// Starts the handle's segmentation library: 0 started, 2 it did not start, 3 null handle.
int32_t EnsureSegmentation(LumaveilHandle* handle);

// Writes the planes of image to the capture dump folder under name when "camera.bokeh.dumpcapture"
// is 1.
void DumpCaptureImage(const char* name, const KAZ_IMAGE* image);
// Formats a dump name from fmt and the stamp and dumps image under it; a name that does not fit is
// refused with an error line.
void DumpCaptureStamped(const char* fmt, long long stamp, const KAZ_IMAGE* image);

// Light types 0..3, compared unsigned so that -1 and every other negative value fail.
inline bool LumaveilLightTypeSet(int32_t type) { return static_cast<uint32_t>(type) <= 3u; }

// At most this many faces reach an engine.
constexpr int32_t kLumaveilMaxFaces = 6;

// The faces an image call hands to its engine: copies, never the host's arrays.
struct FaceCopy {
  int32_t count = 0;
  int32_t rolls[kLumaveilMaxFaces] = {};
  KAZ_RECT rects[kLumaveilMaxFaces] = {};
};

// Copies at most 6 faces of faces (null: none; a count below 1: none). 0, or 3 when a list that
// announces faces lacks an array.
int32_t CopyFaces(const FaceList* faces, FaceCopy* copy);

// Checks a photo record before it goes to a library that does not check it: 0; 4 a format other
// than 7, 17 or 18, or a 4:2:0 record with an odd side; 3 an empty side, a missing plane or a
// stride shorter than a row.
int32_t CheckPhotoRecord(const KAZ_IMAGE* photo);

// The two entries that nothing in the library calls: "Not support!" and 2.
int32_t LumaveilNotSupportA();
int32_t LumaveilNotSupportB();

#endif
