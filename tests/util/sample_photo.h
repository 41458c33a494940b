// sample_photo.h: the bundled sample photograph (tests/data/astronaut.png, 512 x 512) and its
// face rectangle. Decoding needs libpng: a test that includes this links PNG::PNG and defines
// KAZ_HAVE_PNG; elsewhere (the cross build) LoadSamplePhoto answers false.
#ifndef KAZ_TESTS_UTIL_SAMPLE_PHOTO_H
#define KAZ_TESTS_UTIL_SAMPLE_PHOTO_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "kaz_luma_veil.h"
#include "tests/util/test_data.h"

#ifdef KAZ_HAVE_PNG
#include <png.h>
#endif

namespace kaztest {

// The face in the sample.
constexpr KAZ_RECT kSampleFace = {168, 62, 282, 188};

// The sample as packed rows of three bytes a pixel, R, G, B (or B, G, R); false where it cannot
// be decoded.
inline bool LoadSamplePhoto(std::vector<uint8_t>* pixels, int32_t* w, int32_t* h,
                            bool bgr = false) {
#ifdef KAZ_HAVE_PNG
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, DataPath("astronaut.png").c_str())) return false;
  image.format = bgr ? PNG_FORMAT_BGR : PNG_FORMAT_RGB;
  pixels->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  *w = static_cast<int32_t>(image.width);
  *h = static_cast<int32_t>(image.height);
  return true;
#else
  (void)pixels, (void)w, (void)h, (void)bgr;
  return false;
#endif
}

}  // namespace kaztest

#endif
