// kaz_image.h: KAZ_IMAGE creation and release, and the base library's version.
#ifndef KAZ_BASE_IMAGE_H
#define KAZ_BASE_IMAGE_H

#include "kaz_luma_veil.h"

KAZ_VERSION kazBaseVersion(void);

#endif
