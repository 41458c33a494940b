// dump_test.cpp: the capture dumps of GetDepth and Process: the switch, the folder made under the
// device root, file names and byte counts per format, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/lumaveil_fixture.h"

namespace {

using kaztest::HasLine;
using kaztest::LogCapture;
using kaztest::PlaneImage;

// Reads dumps back from DumpFolder(). Both helpers take a bare file name, the form DumpFiles()
// lists, so a listed entry can be passed straight in.
class DumpTest : public kaztest::LumaveilTest {
 protected:
  // A missing file makes file_size throw, which ends the test with an error instead of giving a
  // size to compare.
  uintmax_t FileBytes(const std::string& name) const {
    return std::filesystem::file_size(DumpFolder() + "/" + name);
  }
  // Binary mode and the iterator pair keep zero bytes, so an index into the result is a byte
  // offset in the file.
  std::string FileText(const std::string& name) const {
    std::ifstream f(DumpFolder() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(DumpTest, GetDepthDumpsDepthAndInputWithOneStamp) {
  kazPropertySet("camera.bokeh.dumpcapture", "1");
  kazSegBackSetOutputSize(256, 256);
  LumaveilHandle* h = NewHandle(false);
  PlaneImage in(18, 1920, 1080), depth(9, 256, 256);
  ASSERT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, depth.img()), 0);
  const auto files = DumpFiles();
  // The indices below expect the names in ascending order: "1920x1080" comes before "256x256"
  // because '1' sorts before '2'.
  ASSERT_EQ(files.size(), 2u);
  // The matches point into the strings of files, so that vector has to stay alive while a and b
  // are compared.
  std::smatch a, b;
  ASSERT_TRUE(std::regex_match(files[0], a,
                               std::regex("kelo_lumaveil_1920x1080_getdepth_imagein_([0-9]+)\\.NV21")))
      << files[0];
  ASSERT_TRUE(std::regex_match(files[1], b,
                               std::regex("kelo_lumaveil_256x256_getdepth_depthout_([0-9]+)\\.GRAY")))
      << files[1];
  EXPECT_EQ(a[1], b[1]) << "one stamp per call";
  // 1920 * 1080 = 2073600 bytes of luma plus 1920 * 540 = 1036800 of interleaved chroma.
  EXPECT_EQ(FileBytes(files[0]), 3110400u);
  EXPECT_EQ(FileBytes(files[1]), 65536u);
  // The depth file holds the mask the library wrote.
  const std::string mask = FileText(files[1]);
  // Row 128, column 128 is byte 32896. The cast matters where char is signed: a mask value of 200
  // would otherwise read as -56 and differ from the uint8_t.
  EXPECT_EQ(static_cast<uint8_t>(mask[128 * 256 + 128]), depth.row(0, 128)[128]);
}

TEST_F(DumpTest, OnlyTheValueOneSwitchesDumpsOn) {
  kazSegBackSetOutputSize(16, 16);
  LumaveilHandle* h = NewHandle(false);
  PlaneImage in(18, 32, 16), depth(9, 16, 16);
  for (const char* v : {"2", "0", "", "x", "-1"}) {
    kazPropertySet("camera.bokeh.dumpcapture", v);
    // The call itself has to succeed, or the lack of files could come from a failure and not from
    // the switch.
    ASSERT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, depth.img()), 0);
    EXPECT_TRUE(DumpFiles().empty()) << "value '" << v << "'";
  }
  // DumpFiles() gives an empty list for a missing folder as well, so the folder is checked by
  // itself.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/data")) << "no folder made when dumps are off";
}

TEST_F(DumpTest, ProcessDumpsDepthInputAndOutput) {
  kazPropertySet("camera.bokeh.dumpcapture", "1");
  LumaveilHandle* h = NewHandle(true);
  // Strides wider than the rows: the name and the byte counts follow the stride.
  PlaneImage in(18, 32, 16, 8), depth(9, 8, 8, 4), out(18, 32, 16, 8);
  // Random pixels give the first-row comparison at the end its force: a dump of constant bytes
  // would not match them.
  in.Randomize(5);
  KAZ_BOKEH_PARAM param = {0, 40, nullptr};
  ASSERT_EQ(kazLumaveilProcess(h, in.img(), depth.img(), out.img(), &param, nullptr), 0);
  const auto files = DumpFiles();
  ASSERT_EQ(files.size(), 3u);
  std::smatch d, i, o;
  // The depth stride is 8 + 4 = 12, so its name sorts ahead of the two with stride 32 + 8 = 40,
  // and "input" sorts ahead of "output".
  ASSERT_TRUE(std::regex_match(files[0], d, std::regex("kelo_lumaveil_12x8_image_depth_([0-9]+)\\.GRAY")));
  ASSERT_TRUE(std::regex_match(files[1], i, std::regex("kelo_lumaveil_40x16_image_input_([0-9]+)\\.NV21")));
  ASSERT_TRUE(std::regex_match(files[2], o, std::regex("kelo_lumaveil_40x16_image_output_([0-9]+)\\.NV21")));
  EXPECT_EQ(i[1], o[1]);
  EXPECT_EQ(i[1], d[1]);
  // stride x height per plane; the buffers end at the last pixel, so the tail of each last row
  // is written as zeros rather than read.
  EXPECT_EQ(FileBytes(files[1]), 40u * 16 + 40u * 8);
  // 12 * 8 = 96 bytes; counting the 8 pixels of each row without the padding would give 64.
  EXPECT_EQ(FileBytes(files[0]), 12u * 8);
  const std::string input = FileText(files[1]);
  // Offset 632 is the padding of the last luma row: row 15 starts at 600, its 32 pixels end at
  // 631, and columns 32 to 39 follow.
  EXPECT_EQ(input.substr(40 * 16 - 8, 8), std::string(8, '\0'));
  EXPECT_EQ(input.substr(0, 32), std::string(reinterpret_cast<const char*>(in.row(0, 0)), 32));
}

TEST_F(DumpTest, BytesPerFormat) {
  kazPropertySet("camera.bokeh.dumpcapture", "1");
  // Expected sizes are sums over the planes: format 17 gives 60 + 30 = 90 bytes, format 9 one
  // plane of 21, format 20 three planes, 32 + 8 + 8 = 48.
  const struct {
    int32_t format, w, h;
    uintmax_t bytes;
  } cases[] = {
      {17, 10, 6, 10 * 6 + 10 * 3},
      {9, 7, 3, 21},
      {20, 8, 4, 8 * 4 + 4 * 2 + 4 * 2},
      {7, 4, 4, 0},  // other formats: an empty file
      {1, 4, 4, 0},
  };
  for (const auto& c : cases) {
    PlaneImage img(c.format, c.w, c.h);
    const std::string name = "case_" + std::to_string(c.format);
    DumpCaptureImage(name.c_str(), img.img());
    // Called directly, DumpCaptureImage uses the given name without stamp or extension. The stride
    // is read from the image because it need not equal the width in the table.
    const std::string file = "kelo_lumaveil_" + std::to_string(img.img()->stride[0]) + "x" +
                             std::to_string(c.h) + "_" + name;
    ASSERT_TRUE(std::filesystem::exists(DumpFolder() + "/" + file)) << file;
    EXPECT_EQ(FileBytes(file), c.bytes) << file;
  }
}

TEST_F(DumpTest, MissingPlanesAndNegativeSizesWriteNothingOfTheirOwn) {
  kazPropertySet("camera.bokeh.dumpcapture", "1");
  PlaneImage img(18, 8, 4);
  img.img()->data[1] = nullptr;
  DumpCaptureImage("noChroma", img.img());
  // Luma alone is 8 * 4 = 32 bytes; with its two chroma rows the file would hold 48.
  EXPECT_EQ(FileBytes("kelo_lumaveil_8x4_noChroma"), 32u);
  PlaneImage neg(9, 8, 4);
  neg.img()->stride[0] = -8;
  DumpCaptureImage("negative", neg.img());
  // The file is still created, with the negative stride printed in its name, but it stays empty.
  EXPECT_EQ(FileBytes("kelo_lumaveil_-8x4_negative"), 0u);
}

TEST_F(DumpTest, FolderIsMadeOnEachComponentAndKeptWhenItExists) {
  kazPropertySet("camera.bokeh.dumpcapture", "1");
  PlaneImage img(9, 4, 4);
  ASSERT_FALSE(std::filesystem::exists(root_ + "/data"));
  DumpCaptureImage("first", img.img());
  EXPECT_TRUE(std::filesystem::is_directory(DumpFolder()));
  // This call meets the folder the first one made, so an already existing folder must not count as
  // an error.
  DumpCaptureImage("second", img.img());
  EXPECT_EQ(DumpFiles().size(), 2u);
  // An existing file of the same name is replaced, not appended to.
  DumpCaptureImage("first", img.img());
  // 4 * 4 = 16 bytes; appending would have left 32.
  EXPECT_EQ(FileBytes("kelo_lumaveil_4x4_first"), 16u);
}

TEST_F(DumpTest, UnwritableFolderAndOverlongNamesAreReported) {
  kazPropertySet("camera.bokeh.dumpcapture", "1");
  PlaneImage img(9, 4, 4);
  {
    // A file where a folder should be.
    std::ofstream(root_ + "/data").put('x');
    LogCapture cap;
    DumpCaptureImage("blocked", img.img());
    EXPECT_TRUE(HasLine(cap, "KAZ:: dump file open filed!"));
    std::filesystem::remove(root_ + "/data");
  }
  {
    // One component of 220 characters fits the usual 255-byte limit for a file name on Linux, so
    // it is the library's own length check that answers here.
    const std::string deep = root_ + "/" + std::string(220, 'r');
    kazPlatformSetDeviceRoot(deep.c_str());
    LogCapture cap;
    DumpCaptureImage("long", img.img());
    EXPECT_TRUE(HasLine(cap, "KAZ:: dump file name too long!"));
    EXPECT_FALSE(std::filesystem::exists(deep)) << "nothing made under a refused name";
  }
}

TEST_F(DumpTest, FailedOrientationWritesNoDumpAndAFailedCaptureStillDoes) {
  kazPropertySet("camera.bokeh.dumpcapture", "1");
  LumaveilHandle* h = NewHandle(true);
  PlaneImage in(18, 32, 16), depth(9, 256, 256);
  kazSegFrontSetParamStatus("orientation", 1);
  // The orientation failure runs first, while there are no dumps. The two files counted at the end
  // can then come only from the call that returned 8.
  EXPECT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, depth.img()), 1);
  EXPECT_TRUE(DumpFiles().empty());
  kazSegFrontSetParamStatus("orientation", 0);
  kazSegFrontSetCaptureStatus(8);
  EXPECT_EQ(kazLumaveilGetDepth(h, in.img(), 0, nullptr, depth.img()), 8);
  EXPECT_EQ(DumpFiles().size(), 2u);
}

}  // namespace
