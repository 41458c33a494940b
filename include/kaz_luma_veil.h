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

#ifdef __cplusplus
}
#endif

#endif /* KAZ_LUMA_VEIL_H */
