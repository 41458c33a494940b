// image.cpp: KAZ_IMAGE plane layouts, creation and release.
#include "base/kaz_image.h"

KAZ_VERSION kazBaseVersion(void) {
  KAZ_VERSION v = {1, 1, 91, 0, "kaz_base_1.1.91", "Nov 22 2019"};
  return v;
}
