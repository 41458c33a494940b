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

#include "tests/util/mask_regions.h"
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

// Writes a grey PNG of w x h: 0 inside an upright ellipse around the sample's face, 255 outside.
bool WriteSubjectMask(const std::string& path, int w, int h) {
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = (x - 0.44 * w) / (0.2 * w), v = (y - 0.3 * h) / (0.26 * h);
      grey[static_cast<size_t>(y) * w + x] = u * u + v * v <= 1.0 ? 0 : 255;
    }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_GRAY;
  return png_image_write_to_file(&image, path.c_str(), 0, grey.data(), 0, nullptr) != 0;
}

// Deep subject and background of a photo of w x h by a grey PNG mask of any size.
std::vector<kaztest::Region> Regions(const Png& mask, int w, int h, int margin) {
  std::vector<uint8_t> grey(static_cast<size_t>(mask.width) * mask.height);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = mask.rgba[i * 4];
  return kaztest::DeepRegions(grey.data(), mask.width, mask.height, mask.width, w, h, margin);
}

// Every pixel of region r passes pred(pixel of a, pixel of b); otherwise the first failure.
template <typename Pred>
::testing::AssertionResult EveryIn(const std::vector<kaztest::Region>& regions, kaztest::Region r,
                                   const Png& a, const Png& b, Pred pred) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != regions.size() * 4)
    return ::testing::AssertionFailure() << "sizes differ";
  size_t checked = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    if (regions[i] != r) continue;
    ++checked;
    if (!pred(&a.rgba[i * 4], &b.rgba[i * 4]))
      return ::testing::AssertionFailure()
             << "pixel " << i % a.width << "," << i / a.width << ": " << int{a.rgba[i * 4]} << ","
             << int{a.rgba[i * 4 + 1]} << "," << int{a.rgba[i * 4 + 2]};
  }
  if (checked < regions.size() / 20)
    return ::testing::AssertionFailure() << "only " << checked << " pixels in the region";
  return ::testing::AssertionSuccess();
}

bool SamePixel(const uint8_t* a, const uint8_t* b) { return memcmp(a, b, 4) == 0; }
bool Grey(const uint8_t* p) { return p[0] == p[1] && p[1] == p[2]; }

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

// Pixels this far from the mask's edge lie beyond every blur of the effects on the sample.
constexpr int kMargin = 32;

// The results against the photo as the tool hands it back unprocessed (a blur of radius 0 copies,
// through the same format conversions): the subject stays, the background is blurred, whitened
// or greyed, each where the mask says. An output that the library left as the photo fails.
TEST_F(CliTest, ResultsFollowTheSubjectMask) {
  using kaztest::Region;
  const std::string maskFile = Path("subject.png");
  ASSERT_TRUE(WriteSubjectMask(maskFile, 256, 256));
  Png mask;
  ASSERT_TRUE(ReadPng(maskFile, &mask));
  for (const char* camera : {"front", "back"}) {
    SCOPED_TRACE(camera);
    const std::string common = " -i " + sample_ + " " + kFace + " --camera " + camera;
    auto run = [&](const std::string& cmd, const std::string& name, Png* png) {
      const CliRun r = Cli(cmd + common + " -o " + Path(name));
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      return ReadPng(Path(name), png);
    };
    Png photo, depth, blur, feather, single;
    ASSERT_TRUE(run("blur --radius 0", "photo.png", &photo));
    ASSERT_TRUE(run("depth", "depth.png", &depth));
    ASSERT_TRUE(run("blur --radius 60", "blur.png", &blur));
    const auto regions = Regions(depth, photo.width, photo.height, kMargin);
    EXPECT_TRUE(EveryIn(regions, Region::kSubject, blur, photo, SamePixel));
    // The blur takes at least two fifths off the mean step between background pixels on both
    // cameras; an output left as the photo keeps all of it.
    for (int c = 0; c < 3; ++c) {
      const double before = kaztest::MeanStep(photo.rgba.data() + c, photo.width * 4, 4,
                                              photo.width, photo.height, regions,
                                              Region::kBackground);
      const double after = kaztest::MeanStep(blur.rgba.data() + c, blur.width * 4, 4, blur.width,
                                             blur.height, regions, Region::kBackground);
      EXPECT_LT(after, 0.8 * before) << "mean step of channel " << c << " in the background";
    }

    // The back engine's feather blurs the mask by the strength, so it takes a small one.
    const std::string strength = std::string(" --strength ") + (camera[0] == 'f' ? "100" : "10");
    ASSERT_TRUE(run("feather --level 255 --mask " + maskFile + strength, "feather.png", &feather));
    ASSERT_TRUE(run("single-color --mask " + maskFile, "single.png", &single));
    const auto maskRegions = Regions(mask, photo.width, photo.height, kMargin);
    EXPECT_TRUE(EveryIn(maskRegions, Region::kSubject, feather, photo, SamePixel));
    EXPECT_TRUE(EveryIn(maskRegions, Region::kBackground, feather, photo,
                        [](const uint8_t* p, const uint8_t*) {
                          return p[0] == 255 && p[1] == 255 && p[2] == 255;
                        }));
    EXPECT_TRUE(EveryIn(maskRegions, Region::kSubject, single, photo, SamePixel));
    EXPECT_TRUE(EveryIn(maskRegions, Region::kBackground, single, photo,
                        [](const uint8_t* p, const uint8_t*) { return Grey(p); }));
    EXPECT_FALSE(EveryIn(maskRegions, Region::kBackground, photo, photo,
                         [](const uint8_t* p, const uint8_t*) { return Grey(p); }))
        << "the sample's background has colour to lose";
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
      {"light" + in + out + " --light-type 4", "--light-type"},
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

// Portrait light works on faces: without --face the tool says so and how to give one, in the
// form its help gives, before any library call, and writes nothing.
TEST_F(CliTest, LightWithoutAFaceSaysHowToGiveOne) {
  const std::string out = Path("light.png");
  const CliRun r = Cli("light -i " + sample_ + " -o " + out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kaz_lumaveil_cli: light: the relighting needs at least one face; give it with "
            "--face L,T,R,B[,ROLL]\n");
  EXPECT_EQ(r.out.find(" status "), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_NE(Cli("--help").out.find("  --face L,T,R,B[,ROLL]  "), std::string::npos);
}

TEST_F(CliTest, LightRelitsTheSampleForEveryLightType) {
  // The depth call finds the face's outlines; the mask is the depth call's, or a file's. The
  // tool's process ends its EGL display, which unloads the GL driver before LeakSanitizer can
  // name the driver in the stacks of the driver's own small leaks: leak checking is left to the
  // in-process tests of the same calls.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string saved = asan != nullptr ? asan : "";
  setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  struct Restore {
    std::string value;
    bool had;
    ~Restore() {
      if (had) {
        setenv("ASAN_OPTIONS", value.c_str(), 1);
      } else {
        unsetenv("ASAN_OPTIONS");
      }
    }
  } restore{saved, asan != nullptr};
  ASSERT_TRUE(WriteSubjectMask(Path("mask.png"), 512, 512));
  Png sample;
  ASSERT_TRUE(ReadPng(sample_, &sample));
  const struct {
    int type;
    const char* extra;
  } cases[] = {{0, ""}, {1, " --light-param 1"}, {2, " --mask MASK"}, {3, " --format nv12"}};
  for (const auto& c : cases) {
    std::string extra = c.extra;
    const size_t at = extra.find("MASK");
    if (at != std::string::npos) extra.replace(at, 4, Path("mask.png"));
    const std::string out = Path("light" + std::to_string(c.type) + ".png");
    const CliRun r = Cli("light -i " + sample_ + " -o " + out + " " + kFace + " --light-type " +
                         std::to_string(c.type) + extra);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(StatusOf(r.out, "kazLumaveilGetDepth"), 0);
    EXPECT_EQ(StatusOf(r.out, "kazPortraitLightProcess"), 0);
    Png png;
    ASSERT_TRUE(ReadPng(out, &png));
    ASSERT_EQ(png.rgba.size(), sample.rgba.size());
    // Relit inside the face rectangle.
    size_t changed = 0;
    for (int y = 62; y < 188; ++y)
      for (int x = 168; x < 282; ++x) {
        const size_t i = (static_cast<size_t>(y) * 512 + x) * 4;
        changed += memcmp(&png.rgba[i], &sample.rgba[i], 3) != 0;
      }
    EXPECT_GT(changed, size_t{114} * 126 / 2);
  }
}

}  // namespace
