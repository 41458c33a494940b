// convert_nv21.cpp: NV21 <-> RGBA / BGR conversions and the image library's version record.
#include "src/imgproc/kaz_convert.h"

KAZ_VERSION kazMiscVersion(void) {
  KAZ_VERSION v = {1, 0, 265, 0, "kaz_misc_1.0.265", "Nov 22 2019"};
  return v;
}
