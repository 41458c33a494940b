/* kaz_luma_veil.h: the exported C interface of libkaz_luma_veil.so and the records it takes. */
#ifndef KAZ_LUMA_VEIL_H
#define KAZ_LUMA_VEIL_H

#include <stdint.h>

#if defined(__GNUC__)
#define KAZ_EXPORT __attribute__((visibility("default")))
#else
#define KAZ_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Image record shared with the host and the closed engines; 64 bytes, field order fixed. */
typedef struct KAZ_IMAGE {
  int32_t format;    /* format code, see KAZ_FMT_* */
  int32_t width;
  int32_t height;    /* rows of plane 0 */
  int32_t reserved;  /* 0 in every record made here */
  uint8_t* data[4];  /* plane starts; only three are used */
  int32_t stride[4]; /* bytes between rows of each plane */
} KAZ_IMAGE;

/* Format codes. */
enum {
  KAZ_FMT_BGR24 = 1,
  KAZ_FMT_RGB24 = 2,
  KAZ_FMT_RGBA = 7,
  KAZ_FMT_I420 = 8,
  KAZ_FMT_GRAY = 9,
  KAZ_FMT_NV12 = 17,
  KAZ_FMT_NV21 = 18,
  KAZ_FMT_YV12 = 20
};

typedef struct KAZ_RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} KAZ_RECT;

/* Faces passed with every image call: count rectangles and as many roll angles in degrees. */
typedef struct FaceList {
  KAZ_RECT* rects;
  int32_t count;
  int32_t* rolls;
} FaceList;

/* Version record, returned by value; 32 bytes. */
typedef struct KAZ_VERSION {
  int32_t major;
  int32_t minor;
  int32_t revision;
  int32_t reserved;
  const char* version;
  const char* buildDate;
} KAZ_VERSION;

/* Parameters of kazLumaveilProcess. */
typedef struct KAZ_BOKEH_PARAM {
  int32_t orientation; /* degrees */
  int32_t bokehRadius; /* blur radius, clamped to 0..100 */
  void* extra;         /* back camera: null or a 200 x 200 texture tile that the engine reads */
} KAZ_BOKEH_PARAM;

/* kazLumaveilSetParam keys. */
enum {
  KAZ_PARAM_LIGHT_TYPE = 0x201,          /* 0..3 */
  KAZ_PARAM_LIGHT_PARAM = 0x202,         /* any */
  KAZ_PARAM_CAPTURE_EFFECT_FIRST = 0x203, /* 0 or 1 */
  KAZ_PARAM_SEGMENTATION_MODE = 0x1001   /* 0 or more */
};

/* The host's handle; opaque. */
typedef struct LumaveilHandle LumaveilHandle;

/* Statuses: 0 success, 2 the segmentation library did not start (the next depth call tries again),
 * 3 invalid parameter or size mismatch, 4 unsupported format or size, 5 out of memory; other values
 * come unchanged from the engine that did the work. Every image call takes at most 6 faces; a
 * FaceList with a count of 1 or more must carry both arrays. */

/* Creates a handle in *handle; bit 0 of flags selects the front camera. 0, 3 (null handle), 5. */
KAZ_EXPORT int32_t kazLumaveilInit(LumaveilHandle** handle, uint32_t flags);
/* Releases the handle and sets *handle to null; nothing for a null pointer or handle. Also frees
 * the back-camera blur's working planes kept from earlier calls (at most 160 MiB). */
KAZ_EXPORT void kazLumaveilUninit(LumaveilHandle** handle);
/* Sets one parameter (KAZ_PARAM_*); other keys are ignored. 0, 3 (null argument, refused value). */
KAZ_EXPORT int32_t kazLumaveilSetParam(LumaveilHandle* handle, int32_t key, int32_t* value);
/* Logs the version lines of the library and of the engines it calls; returns the record. */
KAZ_EXPORT KAZ_VERSION kazLumaveilVersion(void);
/* Sets the process-wide log level (0 silent, 1 errors, 4 debug and timing). handle is not read.
 * Always 0. */
KAZ_EXPORT int32_t kazLumaveilSetLogLevel(LumaveilHandle* handle, int32_t level);

/* Size of the depth map that kazLumaveilGetDepth makes; starts the segmentation library on first
 * use. 0, 2 (back camera whose library did not start), 3. */
KAZ_EXPORT int32_t kazLumaveilGetDepthSize(LumaveilHandle* handle, int32_t* width,
                                           int32_t* height);
/* Writes the subject mask of in into depth (format 9, of the size above). in: format 7, 17 or 18
 * (4:2:0 sides even) with every plane present. 0, 2, 3 (null pointer, empty side, missing plane,
 * stride shorter than a row), 4 (other format, odd 4:2:0 side), or the segmentation library's
 * status. */
KAZ_EXPORT int32_t kazLumaveilGetDepth(LumaveilHandle* handle, KAZ_IMAGE* in,
                                       int32_t orientation, FaceList* faces, KAZ_IMAGE* depth);

/* Background blur of in into out. in and out: formats 7, 17 or 18 and one size; depth: format 9.
 * faces may be null. 0, 3, 4, or the engine's status. On the back camera the large working
 * planes stay allocated for the next call until kazLumaveilUninit. */
KAZ_EXPORT int32_t kazLumaveilProcess(LumaveilHandle* handle, KAZ_IMAGE* in, KAZ_IMAGE* depth,
                                      KAZ_IMAGE* out, KAZ_BOKEH_PARAM* param, FaceList* faces);
/* Feathered subject; strength is clamped to 0..100, the low 8 bits of level are the background's
 * luma level on the back camera. Formats and statuses as kazLumaveilProcess. */
KAZ_EXPORT int32_t kazLumaveilProcessFeather(LumaveilHandle* handle, KAZ_IMAGE* in,
                                             KAZ_IMAGE* mask, int32_t reserved, KAZ_IMAGE* out,
                                             int32_t strength, int32_t level, FaceList* faces);
/* Background turned to one colour. Formats and statuses as kazLumaveilProcess. */
KAZ_EXPORT int32_t kazImageSingleColorBackground(LumaveilHandle* handle, KAZ_IMAGE* in,
                                                 KAZ_IMAGE* mask, int32_t reserved,
                                                 KAZ_IMAGE* out, FaceList* faces);
/* Refines the subject mask of in into out; the engine judges formats and sizes. 0, 3, 4 (a photo
 * format the engine cannot read), or the engine's status. */
KAZ_EXPORT int32_t kazLumaveilSegmentation(LumaveilHandle* handle, KAZ_IMAGE* in,
                                           KAZ_IMAGE* mask, int32_t reserved, FaceList* faces,
                                           KAZ_IMAGE* out);

/* Relights the subject of in into out on the GPU with the handle's light type (key 0x201, 0..3),
 * using the face outlines that the last kazLumaveilGetDepth made with a light type set left in
 * the handle. in and out: formats 7, 17 or 18 of one size (the relighting itself takes NV12 or
 * NV21 of one format); mask: format 9, the subject mask (not changed); orientation: degrees;
 * faces: at most 5 are used, the list is not changed. 0, 3 (null pointer, sizes that differ, a
 * light type not set, a record without its planes, no outlines to use; out not written), 4
 * (format), 5 (no memory for the frame; out left as it was), or the GPU framework's status (2 bad
 * parameter). A framework that cannot start gives 3 (no GL context, a program or texture of its
 * chain that the GPU cannot make, or no memory to build the chain), out then holding a copy of in
 * when both have one format; a frame that fails on the GPU gives 1 (no memory for a texture or
 * buffer, a render target the GPU cannot complete, a failed draw or read-back), out left as it
 * was; 4 when the shared GPU-memory buffer of the output cannot be made, out left as it was. */
KAZ_EXPORT int32_t kazPortraitLightProcess(LumaveilHandle* handle, KAZ_IMAGE* in, KAZ_IMAGE* mask,
                                           KAZ_IMAGE* out, int32_t* orientation, FaceList* faces);

#ifdef __cplusplus
}
#endif

#endif /* KAZ_LUMA_VEIL_H */
