// cli_image.h: PNG and JPEG files for the command-line tool: reading into 8-bit RGBA or grey
// pixels, writing them back.
#ifndef KAZ_TOOLS_CLI_IMAGE_H
#define KAZ_TOOLS_CLI_IMAGE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace kazcli {

// Packed pixels: channels 4 (R, G, B, A) or 1 (grey), rows of width * channels bytes.
struct Pixels {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> data;
};

// Reads a PNG or JPEG file (told apart by its first bytes) as channels 4 or 1. False with a
// one-line reason in error.
bool ReadImageFile(const std::string& path, int channels, Pixels* out, std::string* error);

// Writes a .png, .jpg or .jpeg file (by the path's ending; JPEG drops alpha). False with a one-line
// reason in error.
bool WriteImageFile(const std::string& path, const Pixels& pixels, std::string* error);

// True when the path ends in a name that WriteImageFile can write.
bool IsWritableImageName(const std::string& path);

}  // namespace kazcli

#endif
