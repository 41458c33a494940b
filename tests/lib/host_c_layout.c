/* host_c_layout.c: the exported header seen from a C host: it compiles as strict C, and the
 * records' sizes and field offsets as C lays them out, for the host test to compare. */
#include <stddef.h>

#include "kaz_luma_veil.h"

/* Sizes and offsets in a fixed order; see host_test.cpp. */
void kazHostCLayout(size_t out[10]) {
  out[0] = sizeof(KAZ_IMAGE);
  out[1] = offsetof(KAZ_IMAGE, data);
  out[2] = offsetof(KAZ_IMAGE, stride);
  out[3] = sizeof(KAZ_RECT);
  out[4] = sizeof(FaceList);
  out[5] = offsetof(FaceList, count);
  out[6] = offsetof(FaceList, rolls);
  out[7] = sizeof(KAZ_VERSION);
  out[8] = sizeof(KAZ_BOKEH_PARAM);
  out[9] = offsetof(KAZ_BOKEH_PARAM, extra);
}

/* Every exported call written as C would write it; inside sizeof nothing is called or linked, but
 * the arguments are checked against the declarations. */
size_t kazHostCCallsCompile(void) {
  LumaveilHandle* h = NULL;
  KAZ_IMAGE img;
  KAZ_BOKEH_PARAM param;
  FaceList faces;
  int32_t v = 0;
  return sizeof(kazLumaveilInit(&h, 1u)) + sizeof(kazLumaveilSetParam(h, KAZ_PARAM_LIGHT_TYPE, &v)) +
         sizeof(kazLumaveilVersion()) + sizeof(kazLumaveilSetLogLevel(h, 1)) +
         sizeof(kazLumaveilGetDepthSize(h, &v, &v)) +
         sizeof(kazLumaveilGetDepth(h, &img, 0, &faces, &img)) +
         sizeof(kazLumaveilProcess(h, &img, &img, &img, &param, &faces)) +
         sizeof(kazLumaveilProcessFeather(h, &img, &img, 0, &img, 50, 0, &faces)) +
         sizeof(kazImageSingleColorBackground(h, &img, &img, 0, &img, &faces)) +
         sizeof(kazLumaveilSegmentation(h, &img, &img, 0, &faces, &img)) + sizeof(&kazLumaveilUninit);
}
