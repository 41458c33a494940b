// kaz_convert.h: conversions between NV21 and RGBA or BGR, and the image library's version.
#ifndef KAZ_IMGPROC_CONVERT_H
#define KAZ_IMGPROC_CONVERT_H

#include "kaz_luma_veil.h"

#ifdef __cplusplus
extern "C" {
#endif

KAZ_VERSION kazMiscVersion(void);

#ifdef __cplusplus
}
#endif

#endif
