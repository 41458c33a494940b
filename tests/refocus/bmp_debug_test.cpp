// bmp_debug_test.cpp: the engine's debug BMP writers: header tables and byte counts, files read
// back with OpenCV's decoder where available, the scaled dump of each image format (element
// formats stretched by their range), refused paths and scales, the default folder, the 16-to-8-bit
// grey conversion and strided images. Files go to a fresh temp folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "refocus/bmp_debug.h"

#if KAZ_HAVE_ORACLES && KAZ_HAVE_IMGCODECS
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

class BmpDebug : public testing::Test {
 protected:
  void SetUp() override {
    std::string t = testing::TempDir() + "kaz_bmpdebug_XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
  }
  void TearDown() override {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
      unlink(it->c_str());
      rmdir(it->c_str());
    }
    rmdir(dir_.c_str());
  }
  // Registers a path inside the folder for removal.
  std::string Path(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  static bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }
  static int32_t S32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(U32(b, at));
  }
  static uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

  // Every pixel of a 24-bit dump (rows rowBytes apart after the 54-byte header) equals bgr.
  static void ExpectUniform(const std::vector<uint8_t>& f, int32_t w, int32_t h, uint8_t b,
                            uint8_t g, uint8_t r) {
    const int32_t rowBytes = (3 * w + 3) / 4 * 4;
    ASSERT_EQ(f.size(), 54u + static_cast<size_t>(rowBytes) * h);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = f.data() + 54 + y * rowBytes + 3 * x;
        ASSERT_TRUE(p[0] == b && p[1] == g && p[2] == r)
            << "pixel " << y << "," << x << ": " << +p[0] << " " << +p[1] << " " << +p[2];
      }
    }
  }

  std::string dir_;
  std::vector<std::string> files_;
};

// A created image of format 9, 17, 18 or 20 with luma y and chroma c in every plane.
KAZ_IMAGE Uniform(int32_t format, int32_t w, int32_t h, uint8_t y, uint8_t c) {
  KAZ_IMAGE img = kazImageCreate(w, h, format);
  memset(img.data[0], y, static_cast<size_t>(img.stride[0]) * h);
  if (format == 17 || format == 18) memset(img.data[1], c, static_cast<size_t>(img.stride[1]) * (h / 2));
  if (format == 20) {
    memset(img.data[1], c, static_cast<size_t>(img.stride[1]) * (h / 2));
    memset(img.data[2], c, static_cast<size_t>(img.stride[2]) * (h / 2));
  }
  return img;
}

// An element image (formats 21..25) over values given per pixel, rows padded by 4 bytes.
struct Elements {
  std::vector<uint8_t> bytes;
  KAZ_IMAGE img;
  template <typename T>
  Elements(int32_t format, int32_t w, int32_t h, const std::vector<T>& values) {
    const int32_t stride = static_cast<int32_t>(sizeof(T)) * w + 4;
    bytes.assign(static_cast<size_t>(stride) * h, 0xFF);
    for (int32_t y = 0; y < h; ++y) {
      memcpy(bytes.data() + static_cast<size_t>(y) * stride, values.data() + static_cast<size_t>(y) * w,
             sizeof(T) * w);
    }
    memset(&img, 0, sizeof img);
    img.format = format;
    img.width = w;
    img.height = h;
    img.data[0] = bytes.data();
    img.stride[0] = stride;
  }
};

}  // namespace

TEST_F(BmpDebug, WriteBmpHeaderTables) {
  struct Case {
    int32_t bits, width, height;
    uint32_t rowBytes, offset, fileSize;
  };
  const Case cases[] = {
      {24, 3, 2, 12, 54, 78},  {8, 5, 1, 8, 1078, 1086}, {32, 3, 2, 12, 54, 78},
      {16, 3, 2, 8, 54, 70},   {24, 4, 1, 12, 54, 66},   {1, 9, 2, 4, 54, 62},
  };
  std::vector<uint8_t> palette(1024);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7 + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.width << " x " << c.height);
    std::vector<uint8_t> pixels(c.rowBytes * c.height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(100 + i);
    const std::string path = Path("w" + std::to_string(c.bits) + "_" + std::to_string(c.width) + ".bmp");
    ASSERT_EQ(WriteBmp(pixels.data(), c.width, c.height, path.c_str(), c.bits, palette.data()), 1);
    const std::vector<uint8_t> f = Read(path);
    ASSERT_EQ(f.size(), c.fileSize);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(U32(f, 2), c.fileSize);
    EXPECT_EQ(U32(f, 6), 0u);
    EXPECT_EQ(U32(f, 10), c.offset);
    EXPECT_EQ(U32(f, 14), 40u);
    EXPECT_EQ(S32(f, 18), c.width);
    EXPECT_EQ(S32(f, 22), -c.height);  // top-down
    EXPECT_EQ(U16(f, 26), 1u);
    EXPECT_EQ(U16(f, 28), static_cast<uint32_t>(c.bits));
    EXPECT_EQ(U32(f, 30), 0u);  // no bit fields, also for 16 bits
    EXPECT_EQ(U32(f, 34), c.rowBytes * c.height);
    for (size_t i = 38; i < 54; ++i) EXPECT_EQ(f[i], 0) << "byte " << i;
    if (c.bits == 8) {
      EXPECT_EQ(memcmp(f.data() + 54, palette.data(), 1024), 0);
    }
    EXPECT_EQ(memcmp(f.data() + c.offset, pixels.data(), pixels.size()), 0);
  }
}

TEST_F(BmpDebug, WriteBmpRefusals) {
  const uint8_t px[64] = {};
  EXPECT_EQ(WriteBmp(nullptr, 3, 2, Path("n.bmp").c_str(), 24, nullptr), 0);
  EXPECT_EQ(WriteBmp(px, 3, 2, Path("p.bmp").c_str(), 8, nullptr), 0);  // 8 bits need a palette
  EXPECT_EQ(WriteBmp(px, 0, 2, Path("z.bmp").c_str(), 24, nullptr), 0);
  EXPECT_EQ(WriteBmp(px, 3, 2, (dir_ + "/missing/x.bmp").c_str(), 24, nullptr), 0);
  EXPECT_FALSE(Exists(dir_ + "/n.bmp") || Exists(dir_ + "/p.bmp") || Exists(dir_ + "/z.bmp"));
  // A symbolic link at the path is not followed, by either writer or the dump.
  const std::string target = Path("target.bin");
  { std::ofstream(target, std::ios::binary) << "keep"; }
  const std::string link = Path("link.bmp");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(WriteBmp(px, 3, 2, link.c_str(), 24, nullptr), 0);
  EXPECT_EQ(WriteBmp32(px, 2, 2, (dir_ + "/link").c_str()), -1);
  KAZ_IMAGE grey = kazImageCreate(32, 32, 9);
  memset(grey.data[0], 9, 32 * 32);
  EXPECT_EQ(DumpImageBmp(&grey, "link", 1, dir_.c_str()), 0);
  kazImageFree(&grey);
  EXPECT_EQ(Read(target), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
}

#if KAZ_HAVE_ORACLES && KAZ_HAVE_IMGCODECS
TEST_F(BmpDebug, DecoderReadsTopDownRows) {
  // 5 x 3 at 24 bits: rows of 15 pixel bytes and 1 filler, the first buffer row on top.
  const int32_t w = 5, h = 3, rowBytes = 16;
  std::vector<uint8_t> pixels(rowBytes * h, 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t i = 0; i < 3 * w; ++i) pixels[y * rowBytes + i] = static_cast<uint8_t>(16 * y + i);
  }
  const std::string path = Path("top.bmp");
  ASSERT_EQ(WriteBmp(pixels.data(), w, h, path.c_str(), 24, nullptr), 1);
  const cv::Mat img = cv::imread(path, cv::IMREAD_COLOR);
  ASSERT_EQ(img.cols, w);
  ASSERT_EQ(img.rows, h);
  for (int32_t y = 0; y < h; ++y) EXPECT_EQ(memcmp(img.ptr(y), &pixels[y * rowBytes], 3 * w), 0);

  // 32 bits, positive height: the buffer's first row is the picture's bottom row.
  std::vector<uint8_t> quad(4 * 2 * 2);
  for (size_t i = 0; i < quad.size(); ++i) quad[i] = static_cast<uint8_t>(10 * i);
  const std::string name = dir_ + "/quad";
  files_.push_back(name + ".bmp");
  ASSERT_EQ(WriteBmp32(quad.data(), 2, 2, name.c_str()), 0);
  const cv::Mat q = cv::imread(name + ".bmp", cv::IMREAD_UNCHANGED);
  ASSERT_EQ(q.rows, 2);
  ASSERT_EQ(q.cols, 2);
  ASSERT_GE(q.channels(), 3);
  for (int32_t x = 0; x < 2; ++x) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(q.ptr(1)[q.channels() * x + k], quad[4 * x + k]);
      EXPECT_EQ(q.ptr(0)[q.channels() * x + k], quad[8 + 4 * x + k]);
    }
  }
}
#endif

TEST_F(BmpDebug, WriteBmp32HeaderAndRefusals) {
  std::vector<uint8_t> px(4 * 3 * 2, 9);
  const std::string name = dir_ + "/b32";
  files_.push_back(name + ".bmp");
  ASSERT_EQ(WriteBmp32(px.data(), 3, 2, name.c_str()), 0);
  const std::vector<uint8_t> f = Read(name + ".bmp");
  ASSERT_EQ(f.size(), 54u + 24);
  EXPECT_EQ(U32(f, 2), 78u);
  EXPECT_EQ(U32(f, 10), 54u);
  EXPECT_EQ(U32(f, 14), 40u);
  EXPECT_EQ(S32(f, 18), 3);
  EXPECT_EQ(S32(f, 22), 2);  // bottom-up
  EXPECT_EQ(U16(f, 26), 1u);
  EXPECT_EQ(U16(f, 28), 32u);
  for (size_t i = 30; i < 54; ++i) EXPECT_EQ(f[i], 0) << "byte " << i;
  // A name whose path does not fit 128 bytes is refused, not cut.
  const std::string longName = dir_ + "/" + std::string(130, 'n');
  EXPECT_EQ(WriteBmp32(px.data(), 3, 2, longName.c_str()), -1);
  EXPECT_FALSE(Exists(longName.substr(0, 123) + ".bmp"));
  EXPECT_EQ(WriteBmp32(px.data(), 3, 2, (dir_ + "/missing/x").c_str()), -1);
  EXPECT_EQ(WriteBmp32(nullptr, 3, 2, name.c_str()), -1);
}

TEST_F(BmpDebug, DumpImageBmpScalesEachFormat) {
  struct Case {
    const char* name;
    int32_t format, width, height;
    uint8_t y, c, want;
  };
  // Neutral chroma keeps the grey. NV12 cannot be converted, and a 4:2:0 picture of odd sides
  // cannot be made: both stay black.
  const Case cases[] = {
      {"grey", 9, 400, 300, 77, 0, 77},       {"nv21", 18, 4000, 3000, 100, 128, 100},
      {"yv12", 20, 400, 304, 150, 128, 150},  {"nv12", 17, 400, 304, 100, 128, 0},
      {"nv21odd", 18, 400, 300, 100, 128, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KAZ_IMAGE img = Uniform(c.format, c.width, c.height, c.y, c.c);
    const std::string path = Path(std::string(c.name) + ".bmp");
    EXPECT_EQ(DumpImageBmp(&img, c.name, 4, dir_.c_str()), 0);
    const std::vector<uint8_t> f = Read(path);
    ASSERT_FALSE(f.empty());
    const int32_t w = c.width / 4, h = c.height / 4, rowBytes = (3 * w + 3) / 4 * 4;
    EXPECT_EQ(S32(f, 18), w);
    EXPECT_EQ(S32(f, 22), -h);
    EXPECT_EQ(U32(f, 34), static_cast<uint32_t>(rowBytes * h));  // 3000 x 750 for 4000 x 3000
    ExpectUniform(f, w, h, c.want, c.want, c.want);
#if KAZ_HAVE_ORACLES && KAZ_HAVE_IMGCODECS
    const cv::Mat back = cv::imread(path, cv::IMREAD_COLOR);
    EXPECT_EQ(back.cols, w);
    EXPECT_EQ(back.rows, h);
#endif
    kazImageFree(&img);
  }
  // A chroma tint survives: V above neutral makes red stronger than blue.
  KAZ_IMAGE tint = Uniform(18, 64, 32, 120, 128);
  for (int32_t i = 0; i < 64 * 16; i += 2) tint.data[1][i] = 200;
  EXPECT_EQ(DumpImageBmp(&tint, "tint", 2, dir_.c_str()), 0);
  const std::vector<uint8_t> t = Read(Path("tint.bmp"));
  ASSERT_EQ(t.size(), 54u + 96 * 16);
  EXPECT_GT(t[54 + 2], t[54]);
  kazImageFree(&tint);
  // The same for YV12, whose plane 1 is V.
  KAZ_IMAGE tint12 = Uniform(20, 64, 32, 120, 128);
  memset(tint12.data[1], 200, static_cast<size_t>(tint12.stride[1]) * 16);
  EXPECT_EQ(DumpImageBmp(&tint12, "tint12", 2, dir_.c_str()), 0);
  const std::vector<uint8_t> t12 = Read(Path("tint12.bmp"));
  ASSERT_EQ(t12.size(), 54u + 96 * 16);
  EXPECT_EQ(memcmp(t12.data() + 54, t.data() + 54, 96 * 16), 0);  // the NV21 picture's bytes
  kazImageFree(&tint12);
  // Another format: a black picture of the scaled size.
  uint8_t rgba[16 * 8 * 4];
  memset(rgba, 200, sizeof rgba);
  KAZ_IMAGE other;
  memset(&other, 0, sizeof other);
  other.format = 7;
  other.width = 16;
  other.height = 8;
  other.data[0] = rgba;
  other.stride[0] = 64;
  EXPECT_EQ(DumpImageBmp(&other, "rgba", 2, dir_.c_str()), 0);
  ExpectUniform(Read(Path("rgba.bmp")), 8, 4, 0, 0, 0);
}

TEST_F(BmpDebug, DumpImageBmpStretchesElementRanges) {
  // uint16 depth between 1000 and 3000: 2000 becomes 127.
  {
    const std::vector<uint16_t> v = {1000, 2000, 3000, 2000};
    Elements e(24, 2, 2, v);
    EXPECT_EQ(DumpImageBmp(&e.img, "depth16", 1, dir_.c_str()), 0);
    const std::vector<uint8_t> f = Read(Path("depth16.bmp"));
    ASSERT_EQ(f.size(), 54u + 8 * 2);
    const uint8_t want[2][2] = {{0, 127}, {255, 127}};
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 2; ++x) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(f[54 + 8 * y + 3 * x + k], want[y][x]) << y << x << k;
      }
    }
  }
  struct Case {
    const char* name;
    int32_t format;
    std::vector<double> values;  // 2 x 2
    uint8_t want[4];
  };
  const Case cases[] = {
      // uint32 values all above 65535: the low end stays 65535, so the smallest is not black.
      {"u32", 23, {70000, 80000, 70000, 80000}, {78, 255, 78, 255}},
      {"s32", 21, {-100, 0, 100, 0}, {0, 127, 255, 127}},
      {"s16", 22, {-100, 0, 100, 50}, {0, 127, 255, 191}},
      {"flat", 24, {0, 0, 0, 0}, {0, 0, 0, 0}},  // hi = lo
      {"f32", 25, {0.5, 1.5, 2.5, 1.0}, {0, 127, 255, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KAZ_IMAGE img;
    std::vector<uint8_t> keep;
    auto build = [&](auto sample) {
      using T = decltype(sample);
      std::vector<T> v;
      for (double d : c.values) v.push_back(static_cast<T>(d));
      Elements e(c.format, 2, 2, v);
      keep = e.bytes;
      img = e.img;
      img.data[0] = keep.data();
    };
    switch (c.format) {
      case 21: build(int32_t{}); break;
      case 22: build(int16_t{}); break;
      case 23: build(uint32_t{}); break;
      case 24: build(uint16_t{}); break;
      default: build(float{}); break;
    }
    EXPECT_EQ(DumpImageBmp(&img, c.name, 1, dir_.c_str()), 0);
    const std::vector<uint8_t> f = Read(Path(std::string(c.name) + ".bmp"));
    ASSERT_EQ(f.size(), 54u + 8 * 2);
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p = f.data() + 54 + 8 * (i / 2) + 3 * (i % 2);
      EXPECT_TRUE(p[0] == c.want[i] && p[1] == c.want[i] && p[2] == c.want[i])
          << "element " << i << ": " << +p[0];
    }
  }
}

TEST_F(BmpDebug, DumpImageBmpWritesNothingWhenItCannot) {
  KAZ_IMAGE img = Uniform(9, 32, 16, 10, 0);
  EXPECT_EQ(DumpImageBmp(&img, "scale0", 0, dir_.c_str()), 0);
  EXPECT_EQ(DumpImageBmp(&img, "scaleneg", -2, dir_.c_str()), 0);
  EXPECT_EQ(DumpImageBmp(&img, "empty", 64, dir_.c_str()), 0);  // 32 / 64 = 0 columns
  KAZ_IMAGE none = img;
  none.data[0] = nullptr;
  EXPECT_EQ(DumpImageBmp(&none, "none", 1, dir_.c_str()), 0);
  EXPECT_EQ(DumpImageBmp(nullptr, "null", 1, dir_.c_str()), 0);
  for (const char* n : {"scale0", "scaleneg", "empty", "none", "null"})
    EXPECT_FALSE(Exists(dir_ + "/" + n + ".bmp")) << n;
  // "<folder>/<name>.bmp" longer than 255 characters is refused, not cut.
  const std::string name(260 - dir_.size(), 'x');
  EXPECT_EQ(DumpImageBmp(&img, name.c_str(), 1, dir_.c_str()), 0);
  EXPECT_FALSE(Exists((dir_ + "/" + name + ".bmp").substr(0, 255)));
  // One character less fits.
  const std::string fits(255 - dir_.size() - 5, 'y');
  EXPECT_EQ(DumpImageBmp(&img, fits.c_str(), 1, dir_.c_str()), 0);
  EXPECT_TRUE(Exists(Path(fits + ".bmp")));
  kazImageFree(&img);
}

TEST_F(BmpDebug, DumpImageBmpDefaultWritesUnderResultAndroid) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  KAZ_IMAGE img = Uniform(9, 8, 8, 60, 0);
  EXPECT_EQ(DumpImageBmpDefault(&img, "nofolder", 1), 0);
  const bool missingFolderWroteNothing = !Exists("result/android/nofolder.bmp");
  mkdir("result", 0700);
  mkdir("result/android", 0700);
  EXPECT_EQ(DumpImageBmpDefault(&img, "dflt", 2), 0);
  const std::vector<uint8_t> f = Read("result/android/dflt.bmp");
  ASSERT_EQ(chdir(cwd), 0);
  files_.push_back(dir_ + "/result");
  files_.push_back(dir_ + "/result/android");
  files_.push_back(dir_ + "/result/android/dflt.bmp");
  EXPECT_TRUE(missingFolderWroteNothing);
  ExpectUniform(f, 4, 4, 60, 60, 60);
  kazImageFree(&img);
}

TEST(Image16ToGray8, HighBytesWithEachStride) {
  const uint16_t src[2][4] = {{0x1234, 0xFF01, 0x00FF, 0}, {0x8000, 0x7FFF, 0x0100, 0}};
  uint8_t dst[2][5];
  memset(dst, 0xEE, sizeof dst);
  KAZ_IMAGE s, d;
  memset(&s, 0, sizeof s);
  memset(&d, 0, sizeof d);
  s.format = 24;
  d.format = 9;
  s.width = d.width = 3;
  s.height = d.height = 2;
  s.data[0] = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(&src[0][0]));
  s.stride[0] = 8;
  d.data[0] = &dst[0][0];
  d.stride[0] = 5;
  ASSERT_EQ(Image16ToGray8(&s, &d), 0);
  const uint8_t want[2][5] = {{0x12, 0xFF, 0x00, 0xEE, 0xEE}, {0x80, 0x7F, 0x01, 0xEE, 0xEE}};
  EXPECT_EQ(memcmp(dst, want, sizeof dst), 0);
  KAZ_IMAGE bad = d;
  bad.format = 18;
  EXPECT_EQ(Image16ToGray8(&s, &bad), 3);
  bad = d;
  bad.height = 1;
  EXPECT_EQ(Image16ToGray8(&s, &bad), 3);
  KAZ_IMAGE badSrc = s;
  badSrc.format = 22;
  EXPECT_EQ(Image16ToGray8(&badSrc, &d), 3);
  badSrc = s;
  badSrc.stride[0] = 5;  // rows cannot hold three elements
  EXPECT_EQ(Image16ToGray8(&badSrc, &d), 3);
  EXPECT_EQ(Image16ToGray8(nullptr, &d), 3);
}

TEST(CreateImageStrided, RowStepAndPlanesByFormat) {
  struct Case {
    int32_t width, height, format, stride;
    int32_t step, blockBytes, plane1At, plane2At, stride1;
  };
  const Case cases[] = {
      {100, 50, 18, 128, 128, 9600, 6400, -1, 128},
      {100, 50, 17, 64, 100, 7500, 5000, -1, 100},
      {100, 50, 7, 128, 400, 20000, -1, -1, 0},
      {100, 50, 8, 64, 100, 7500, 5000, 6250, 50},
      {100, 50, 20, 128, 128, 9600, 6400, 8000, 64},
      {10, 3, 9, 4, 10, 30, -1, -1, 0},
      {10, 3, 24, 32, 32, 96, -1, -1, 0},
      {10, 3, 33, 0, 30, 90, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " stride " << c.stride);
    KAZ_IMAGE img = CreateImageStrided(c.width, c.height, c.format, c.stride);
    ASSERT_NE(img.data[0], nullptr);
    EXPECT_EQ(img.format, c.format);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
    EXPECT_EQ(img.stride[0], c.step);
    if (c.plane1At >= 0) {
      EXPECT_EQ(img.data[1] - img.data[0], c.plane1At);
      EXPECT_EQ(img.stride[1], c.stride1);
    } else {
      EXPECT_EQ(img.data[1], nullptr);
    }
    if (c.plane2At >= 0) {
      EXPECT_EQ(img.data[2] - img.data[0], c.plane2At);
      EXPECT_EQ(img.stride[2], c.stride1);
    }
    memset(img.data[0], 0, static_cast<size_t>(c.blockBytes));  // the whole block is there
    free(img.data[0]);
  }
  KAZ_IMAGE odd = CreateImageStrided(101, 50, 18, 128);
  EXPECT_EQ(odd.format, 18);
  EXPECT_EQ(odd.width, 101);
  EXPECT_EQ(odd.data[0], nullptr);
  for (const KAZ_IMAGE& z : {CreateImageStrided(10, 10, 3, 16), CreateImageStrided(-1, 10, 9, 16),
                             CreateImageStrided(600000000, 1, 25, 0)}) {
    EXPECT_EQ(z.format, 0);
    EXPECT_EQ(z.data[0], nullptr);
  }
}
