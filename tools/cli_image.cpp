// cli_image.cpp: PNG through libpng's simplified interface, JPEG through libjpeg with an error
// handler that returns instead of exiting.
#include "tools/cli_image.h"

#include <errno.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>

namespace kazcli {

namespace {

// Sides beyond this are refused rather than allocated.
constexpr int kMaxSide = 20000;

std::string Lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The length test comes first: without it, size() - tail.size() would wrap around for a short
// name.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

enum class Kind { kUnknown, kPng, kJpeg };

// Looks at the name alone and ignores case, so "A.JPG" counts as JPEG. It serves writing; reading
// goes by the file's content.
Kind KindOfName(const std::string& path) {
  const std::string p = Lower(path);
  if (EndsWith(p, ".png")) return Kind::kPng;
  if (EndsWith(p, ".jpg") || EndsWith(p, ".jpeg")) return Kind::kJpeg;
  return Kind::kUnknown;
}

// Works in two libpng steps: begin parses the header, finish decodes into the buffer. The sides
// are checked between them, before anything is allocated for pixels. After a failure in finish,
// out already holds the new size and must not be used.
bool ReadPng(const std::string& path, int channels, Pixels* out, std::string* error) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "cannot read " + path + ": " + image.message;
    return false;
  }
  // With both sides at 20000, RGBA takes 20000 * 20000 * 4 = 1,600,000,000 bytes, which still fits
  // a signed 32-bit integer.
  if (image.width < 1 || image.height < 1 || image.width > kMaxSide || image.height > kMaxSide) {
    // After a successful begin, libpng holds state that finish would release; leaving early means
    // freeing it here.
    png_image_free(&image);
    *error = "cannot read " + path + ": sides beyond " + std::to_string(kMaxSide);
    return false;
  }
  // libpng converts whatever the file stores to this format, so palette or 16-bit files need no
  // separate path.
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_GRAY;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->channels = channels;
  // The zero fill counts for grey output: given no background colour, libpng blends transparent
  // pixels onto what the buffer holds, here black.
  out->data.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out->data.data(), 0, nullptr)) {
    *error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

// mgr must stay the first member: libjpeg hands back only a pointer to it, and JpegErrorExit casts
// that to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted before the jump, while
// cinfo is still intact, and the function that called setjmp must still be running.
void JpegErrorExit(j_common_ptr cinfo) {
  JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

// The setjmp frame holds no C++ objects with destructors: the row loop writes into out's buffer,
// which is sized before the jump point can be taken again.
bool DecodeJpeg(FILE* f, int channels, Pixels* out, char* message) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // The error manager is installed before jpeg_create_decompress, since that call can already
  // report an error.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.message[0] = '\0';
  // setjmp returns 0 on the direct pass and 1 when JpegErrorExit jumps back, so this block is the
  // shared exit for libjpeg errors below. message must have room for JMSG_LENGTH_MAX bytes.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  // The header alone gives the size, so an oversized image is refused before decompression starts.
  if (cinfo.image_width > static_cast<JDIMENSION>(kMaxSide) ||
      cinfo.image_height > static_cast<JDIMENSION>(kMaxSide)) {
    jpeg_destroy_decompress(&cinfo);
    snprintf(message, JMSG_LENGTH_MAX, "sides beyond %d", kMaxSide);
    return false;
  }
  // Has to stand between jpeg_read_header, which sets a default output format, and
  // jpeg_start_decompress, which fixes it. The RGBA extension fills alpha with 255.
  cinfo.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  // output_width and output_height are final only after jpeg_start_decompress.
  const size_t row = static_cast<size_t>(cinfo.output_width) * channels;
  out->data.resize(row * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, which drives both loop and address: at 640
    // RGBA pixels a row is 2560 bytes, so row 10 starts at byte 25600.
    JSAMPROW r = out->data.data() + row * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->channels = channels;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool ReadJpeg(const std::string& path, int channels, Pixels* out, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  char message[JMSG_LENGTH_MAX];
  // Errors jump no further than DecodeJpeg, so the file is closed below on success and failure
  // alike. message is filled only on failure.
  const bool ok = DecodeJpeg(f, channels, out, message);
  fclose(f);
  if (!ok) *error = "cannot read " + path + ": " + message;
  return ok;
}

bool EncodeJpeg(FILE* f, const Pixels& p, char* message) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.message[0] = '\0';
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = p.channels;
  cinfo.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_EXT_RGBA;
  // Defaults depend on in_color_space, so that is set first; they also reset the quantisation
  // tables, so the quality call must follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t row = static_cast<size_t>(p.width) * p.channels;
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but compression only reads the row.
    JSAMPROW r = const_cast<uint8_t*>(p.data.data()) + row * cinfo.next_scanline;
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool IsWritableImageName(const std::string& path) { return KindOfName(path) != Kind::kUnknown; }

bool ReadImageFile(const std::string& path, int channels, Pixels* out, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  // Only the signature is read here; the file is closed and then opened afresh by the chosen
  // reader.
  unsigned char head[8] = {0};
  const size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The count is tested first, so a file shorter than eight bytes cannot pass as PNG.
  if (n == sizeof head && memcmp(head, kPng, sizeof kPng) == 0)
    return ReadPng(path, channels, out, error);
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
    return ReadJpeg(path, channels, out, error);
  *error = "cannot read " + path + ": not a PNG or JPEG file";
  return false;
}

bool WriteImageFile(const std::string& path, const Pixels& pixels, std::string* error) {
  const Kind kind = KindOfName(path);
  if (kind == Kind::kPng) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = pixels.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_GRAY;
    // The zeros mean no conversion to 8 bits, as the data already is, and a row stride taken from
    // the width, which fits packed Pixels.
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data.data(), 0, nullptr)) {
      *error = "cannot write " + path + ": " + image.message;
      return false;
    }
    return true;
  }
  if (kind == Kind::kJpeg) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
      *error = "cannot write " + path + ": " + strerror(errno);
      return false;
    }
    char message[JMSG_LENGTH_MAX];
    bool ok = EncodeJpeg(f, pixels, message);
    // fclose flushes buffered bytes, so a full disk may show up only here. Testing ok second still
    // closes the file after an encoder error and keeps that error's message.
    if (fclose(f) != 0 && ok) {
      ok = false;
      snprintf(message, sizeof message, "%s", strerror(errno));
    }
    if (!ok) *error = "cannot write " + path + ": " + message;
    return ok;
  }
  *error = "cannot write " + path + ": the name must end in .png, .jpg or .jpeg";
  return false;
}

}  // namespace kazcli
