// cli_test.cpp: the command-line host run as a process: the sample through every command on both
// cameras and in each working format, PNG and JPEG both ways, and one clear line with a non-zero
// exit for every bad argument or file.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/util/test_data.h"

namespace {

struct CliRun {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int LineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

bool ReadPng(const std::string& path, Png* png) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  png->width = static_cast<int>(image.width);
  png->height = static_cast<int>(image.height);
  png->rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, png->rgba.data(), 0, nullptr) != 0;
}

// The status that the tool printed for call, or -1000 when it printed no line for it.
int StatusOf(const std::string& out, const std::string& call) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(call + " ", 0) != 0) continue;
    const size_t at = line.find(" status ");
    if (at != std::string::npos) return atoi(line.c_str() + at + 8);
  }
  return -1000;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kaz_cli_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    sample_ = kaztest::DataPath("astronaut.png");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CliRun Cli(const std::string& args) {
    const std::string out = dir_ + "/stdout.txt", err = dir_ + "/stderr.txt";
    const std::string cmd = std::string(KAZ_CLI) + " " + args + " >" + out + " 2>" + err;
    CliRun r;
    const int raw = system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_, sample_;
};

constexpr const char* kFace = "--face 168,62,282,188";

TEST_F(CliTest, BlursTheSampleOnBothCamerasAndWritesTheResult) {
  for (const char* camera : {"front", "back"}) {
    SCOPED_TRACE(camera);
    const std::string out = Path(std::string(camera) + ".png");
    const CliRun r = Cli("blur -i " + sample_ + " -o " + out + " " + kFace + " --camera " + camera);
    EXPECT_NE(r.out.find(std::string("kazLumaveilInit(") + camera + ")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kazLumaveilGetDepth "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ms\n"), std::string::npos);
    EXPECT_NE(r.out.find("result: " + out), std::string::npos) << r.out;
    Png png;
    ASSERT_TRUE(ReadPng(out, &png));
    EXPECT_EQ(png.width, 512);
    EXPECT_EQ(png.height, 512);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(StatusOf(r.out, "kazLumaveilProcess"), 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

TEST_F(CliTest, WorkingFormatsAndJpegBothWays) {
  const std::string jpg = Path("front.jpg");
  for (const char* format : {"nv21", "nv12", "rgba"}) {
    const CliRun r = Cli("single-color -i " + sample_ + " -o " + jpg + " --camera front --format " +
                      format + " " + kFace);
    EXPECT_EQ(r.status, 0) << format << "\n" << r.out << r.err;
  }
  // The JPEG result reads back as a photo, and the mask it gives feeds another call.
  const std::string mask = Path("mask.png");
  CliRun r = Cli("depth -i " + jpg + " -o " + mask + " --camera front");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Png png;
  ASSERT_TRUE(ReadPng(mask, &png));
  EXPECT_EQ(png.width, 256);
  EXPECT_EQ(png.rgba[(128 * 256 + 128) * 4], 0) << "subject in the middle";
  r = Cli("feather -i " + jpg + " -o " + Path("feather.jpeg") + " --camera front --mask " + mask +
          " --strength 100");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("kazLumaveilGetDepth"), std::string::npos) << "the mask came from the file";
  r = Cli("segmentation -i " + sample_ + " -o " + Path("seg.png") + " --camera front");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(ReadPng(Path("seg.png"), &png));
  EXPECT_EQ(png.width, 512);
  r = Cli("depth -i " + sample_ + " -o " + Path("back_mask.png"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(ReadPng(Path("back_mask.png"), &png));
  EXPECT_EQ(png.width, 512);
}

TEST_F(CliTest, VersionAndHelp) {
  CliRun r = Cli("version");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("2.7.2301: Lumaveil: V2.7.2301; Lumaveil: Compiled on Jul  5 2021"),
            std::string::npos)
      << r.out;
  r = Cli("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: kaz_lumaveil_cli"), std::string::npos);
}

TEST_F(CliTest, BadArgumentsAndFilesGetOneLineAndAFailingExit) {
  std::ofstream(Path("notes.txt")) << "not a picture\n";
  {
    const std::string png = ReadAll(sample_);
    std::ofstream(Path("cut.png"), std::ios::binary) << png.substr(0, 200);
  }
  const std::string in = " -i " + sample_, out = " -o " + Path("o.png");
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"", "no command"},
      {"frobnicate" + in + out, "unknown command"},
      {"blur" + out, "no input"},
      {"blur" + in, "no output"},
      {"blur" + in + " -o " + Path("o.bmp"), ".png, .jpg or .jpeg"},
      {"blur" + in + out + " --radius abc", "--radius"},
      {"blur" + in + out + " --radius 99999999999", "--radius"},
      {"blur" + in + out + " --face 1,2,3", "--face"},
      {"blur" + in + out + " --face 1,2,3,4,5,6", "--face"},
      {"blur" + in + out + " --format yuv", "--format"},
      {"blur" + in + out + " --camera side", "--camera"},
      {"blur" + in + out + " --log-level -1", "--log-level"},
      {"blur" + in + out + " --bogus 1", "unknown option"},
      {"blur" + in + out + " --orientation", "needs a value"},
      {"blur -i " + Path("missing.png") + out, "cannot open"},
      {"blur -i " + Path("notes.txt") + out, "not a PNG or JPEG"},
      {"blur -i " + Path("cut.png") + out, "cannot read"},
      {"blur" + in + out + " --mask " + Path("notes.txt"), "not a PNG or JPEG"},
      {"blur" + in + " -o " + Path("no/such/folder/o.png"), "cannot write"},
  };
  for (const auto& c : cases) {
    const CliRun r = Cli(c.args);
    SCOPED_TRACE(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 2) << "refused before or after the library, not by it";
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("kaz_lumaveil_cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
