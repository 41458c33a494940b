// bmp_writer_test.cpp: the BMP writer's header and row tables for 8, 16, 24 and 32 bits, files
// read back with OpenCV's decoder where available, and the raw plane dumps. Files go to a fresh
// folder under the test temp dir.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpufilters/plane_utils.h"

#if KAZ_HAVE_ORACLES && KAZ_HAVE_IMGCODECS
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

class BmpFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string t = testing::TempDir() + "kaz_cpufilters_XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
  }
  void TearDown() override {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }
  static uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

  std::string dir_;
  std::vector<std::string> files_;
};

// Source rows 8 bytes apart whatever the depth; bytes past the pixels are 0xAB so that the
// filler bytes of the file show where they come from.
std::vector<uint8_t> Source(int32_t rows, int32_t stride) {
  std::vector<uint8_t> s(static_cast<size_t>(rows) * stride, 0xAB);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t i = 0; i < stride; ++i) s[y * stride + i] = static_cast<uint8_t>(16 * y + i + 1);
  }
  return s;
}

}  // namespace

TEST_F(BmpFiles, HeaderAndRowTables) {
  struct Case {
    int32_t bits, width, height, header, rowBytes, pixelBytes, compression;
  };
  const Case cases[] = {
      {8, 3, 2, 1078, 4, 3, 0},
      {16, 3, 2, 70, 8, 6, 3},
      {24, 3, 2, 54, 12, 9, 0},
      {32, 3, 2, 54, 12, 12, 0},
      {24, 4, 3, 54, 12, 12, 0},
      {1, 9, 2, 54, 4, 2, 0},  // another depth: the bare 54-byte header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.width << " wide");
    const int32_t stride = 16;
    const std::vector<uint8_t> src = Source(c.height, stride);
    const std::string path =
        Path("t" + std::to_string(c.bits) + "_" + std::to_string(c.width) + ".bmp");
    ASSERT_EQ(SaveBmp(path.c_str(), src.data(), c.width, c.height, stride, c.bits), 1);
    const std::vector<uint8_t> f = Read(path);
    ASSERT_EQ(f.size(), static_cast<size_t>(c.header + c.rowBytes * c.height));
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(U32(f, 2), f.size());
    EXPECT_EQ(U32(f, 6), 0u);  // two reserved words
    EXPECT_EQ(U32(f, 10), static_cast<uint32_t>(c.header));
    EXPECT_EQ(U32(f, 14), 40u);
    EXPECT_EQ(U32(f, 18), static_cast<uint32_t>(c.width));
    EXPECT_EQ(U32(f, 22), static_cast<uint32_t>(c.height));
    EXPECT_EQ(U16(f, 26), 1u);
    EXPECT_EQ(U16(f, 28), static_cast<uint32_t>(c.bits));
    EXPECT_EQ(U32(f, 30), static_cast<uint32_t>(c.compression));
    for (size_t at = 34; at < 54; at += 4) EXPECT_EQ(U32(f, at), 0u) << at;
    if (c.bits == 16) {
      EXPECT_EQ(U32(f, 54), 0xF800u);
      EXPECT_EQ(U32(f, 58), 0x07E0u);
      EXPECT_EQ(U32(f, 62), 0x001Fu);
      EXPECT_EQ(U32(f, 66), 0u);
    }
    if (c.bits == 8) {
      for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(U32(f, 54 + 4 * i), i | (i << 8) | (i << 16));
    }
    // Bottom-up: source row height-1 first; each row its pixel bytes, then zeros.
    for (int32_t r = 0; r < c.height; ++r) {
      const uint8_t* row = f.data() + c.header + r * c.rowBytes;
      const uint8_t* want = src.data() + (c.height - 1 - r) * stride;
      EXPECT_EQ(memcmp(row, want, c.pixelBytes), 0) << "file row " << r;
      for (int32_t i = c.pixelBytes; i < c.rowBytes; ++i) EXPECT_EQ(row[i], 0) << r << ":" << i;
    }
  }
}

TEST_F(BmpFiles, RefusalsWriteNothing) {
  const std::vector<uint8_t> src = Source(2, 8);
  EXPECT_EQ(SaveBmp((dir_ + "/missing/x.bmp").c_str(), src.data(), 3, 2, 8, 8), 0);
  const std::string p = Path("null.bmp");
  EXPECT_EQ(SaveBmp(p.c_str(), nullptr, 3, 2, 8, 8), 0);
  EXPECT_EQ(SaveBmp(p.c_str(), src.data(), 0, 2, 8, 8), 0);
  EXPECT_EQ(SaveBmp(nullptr, src.data(), 3, 2, 8, 8), 0);
  EXPECT_NE(access(p.c_str(), F_OK), 0);
  // A symbolic link at the path is not followed by any writer: its target keeps its bytes.
  const std::string target = Path("target.bin"), link = Path("link.bin");
  std::ofstream(target, std::ios::binary) << "keep";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(SaveBmp(link.c_str(), src.data(), 3, 2, 8, 8), 0);
  EXPECT_EQ(WriteRawPlane(link.c_str(), src.data(), 3, 2), -1);
  EXPECT_EQ(WriteRawSemiPlanar(link.c_str(), src.data(), src.data(), 2, 2), -1);
  EXPECT_EQ(WriteRawPlanar(link.c_str(), src.data(), src.data(), src.data(), 2, 2), -1);
  EXPECT_EQ(Read(target), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
}

TEST_F(BmpFiles, DecoderReadsThePixelsBack) {
#if KAZ_HAVE_ORACLES && KAZ_HAVE_IMGCODECS
  const int32_t w = 13, h = 7, stride = 64;
  std::vector<uint8_t> src(stride * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
  {
    const std::string p = Path("grey.bmp");
    ASSERT_EQ(SaveBmp(p.c_str(), src.data(), w, h, stride, 8), 1);
    const cv::Mat m = cv::imread(p, cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(m.rows, h);
    ASSERT_EQ(m.cols, w);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(m.at<uint8_t>(y, x), src[y * stride + x]);
    }
  }
  {
    const std::string p = Path("bgr.bmp");
    ASSERT_EQ(SaveBmp(p.c_str(), src.data(), w, h, stride, 24), 1);
    const cv::Mat m = cv::imread(p, cv::IMREAD_COLOR);
    ASSERT_EQ(m.rows, h);
    ASSERT_EQ(m.cols, w);
    for (int32_t y = 0; y < h; ++y) {
      ASSERT_EQ(memcmp(m.ptr<uint8_t>(y), src.data() + y * stride, 3 * w), 0) << y;
    }
  }
  {
    const std::string p = Path("rgb565.bmp");
    ASSERT_EQ(SaveBmp(p.c_str(), src.data(), w, h, stride, 16), 1);
    const cv::Mat m = cv::imread(p, cv::IMREAD_COLOR);
    ASSERT_EQ(m.rows, h);
    ASSERT_EQ(m.cols, w);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = src[y * stride + 2 * x] | (src[y * stride + 2 * x + 1] << 8);
        const cv::Vec3b px = m.at<cv::Vec3b>(y, x);
        // 5-6-5 fields, each widened by the decoder's shift.
        ASSERT_EQ(px[2] >> 3, static_cast<int>((v >> 11) & 31)) << y << "," << x;
        ASSERT_EQ(px[1] >> 2, static_cast<int>((v >> 5) & 63)) << y << "," << x;
        ASSERT_EQ(px[0] >> 3, static_cast<int>(v & 31)) << y << "," << x;
      }
    }
  }
#else
  GTEST_SKIP() << "needs OpenCV's image decoder";
#endif
}

TEST_F(BmpFiles, RawDumpsHoldThePlanesBackToBack) {
  std::vector<uint8_t> luma(4 * 2), c1(4), c2(2);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < c1.size(); ++i) c1[i] = static_cast<uint8_t>(100 + i);
  for (size_t i = 0; i < c2.size(); ++i) c2[i] = static_cast<uint8_t>(200 + i);
  const std::string p1 = Path("plane.raw"), p2 = Path("nv.raw"), p3 = Path("i420.raw");
  EXPECT_EQ(WriteRawPlane(p1.c_str(), luma.data(), 4, 2), 0);
  EXPECT_EQ(Read(p1), luma);
  EXPECT_EQ(WriteRawSemiPlanar(p2.c_str(), luma.data(), c1.data(), 4, 2), 0);
  std::vector<uint8_t> want = luma;
  want.insert(want.end(), c1.begin(), c1.end());
  EXPECT_EQ(Read(p2), want);
  EXPECT_EQ(WriteRawPlanar(p3.c_str(), luma.data(), c1.data(), c2.data(), 4, 2), 0);
  want = luma;
  want.insert(want.end(), c1.begin(), c1.begin() + 2);
  want.insert(want.end(), c2.begin(), c2.end());
  EXPECT_EQ(Read(p3), want);
  // A file that cannot be opened is an error, not a success.
  const std::string bad = dir_ + "/missing/plane.raw";
  EXPECT_EQ(WriteRawPlane(bad.c_str(), luma.data(), 4, 2), -1);
  EXPECT_EQ(WriteRawSemiPlanar(bad.c_str(), luma.data(), c1.data(), 4, 2), -1);
  EXPECT_EQ(WriteRawPlanar(bad.c_str(), luma.data(), c1.data(), c2.data(), 4, 2), -1);
  EXPECT_EQ(WriteRawPlane(p1.c_str(), nullptr, 4, 2), -1);
}
