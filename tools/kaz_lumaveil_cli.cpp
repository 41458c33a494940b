// kaz_lumaveil_cli.cpp: command-line host of libkaz_luma_veil.so: reads a PNG or JPEG photo, hands
// it to the exported calls as a camera host would, prints each call's status and time, and writes
// the result.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kaz_luma_veil.h"
#include "tools/cli_image.h"
#include "tools/cli_yuv.h"

namespace {

using kazcli::HostImage;
using kazcli::Pixels;

constexpr const char* kUsage =
    "usage: kaz_lumaveil_cli <command> [options]\n"
    "commands:\n"
    "  blur          background blur (kazLumaveilProcess)\n"
    "  feather       feathered subject (kazLumaveilProcessFeather)\n"
    "  single-color  single-colour background (kazImageSingleColorBackground)\n"
    "  segmentation  refined subject mask (kazLumaveilSegmentation), written as a grey image\n"
    "  depth         subject mask (kazLumaveilGetDepth), written as a grey image\n"
    "  light         portrait light (kazPortraitLightProcess) after a depth call with the light\n"
    "                type set, which finds the faces' outlines; the subject mask is --mask or the\n"
    "                depth call's; needs at least one --face\n"
    "  version       the library's version record\n"
    "options:\n"
    "  -i, --input FILE         photo to read (PNG or JPEG)\n"
    "  -o, --output FILE        result to write (.png, .jpg or .jpeg)\n"
    "  --camera back|front      camera whose engines do the work (default back)\n"
    "  --format nv21|nv12|rgba  format of the images handed to the library (default nv21)\n"
    "  --radius N               blur radius; the library clamps it to 0..100 (default 50)\n"
    "  --face L,T,R,B[,ROLL]    face rectangle in pixels and its roll in degrees; repeatable\n"
    "  --orientation DEG        orientation of the photo (default 0)\n"
    "  --mask FILE              subject mask (grey PNG or JPEG: 0 subject, 255 background);\n"
    "                           without it the mask comes from kazLumaveilGetDepth\n"
    "  --strength N             feather strength, clamped to 0..100 (default 80)\n"
    "  --level N                feather background luma level, back camera (default 255)\n"
    "  --light-type N           portrait light type 0..3 (default 0)\n"
    "  --light-param N          portrait light parameter; 1 reads the result back through RGBA\n"
    "                           instead of shared GPU memory (default 0)\n"
    "  --log-level N            the library's log level: 0 silent (default), 1 errors, 4 debug\n"
    "  -h, --help               this text\n"
    "environment: KAZ_DEVICE_ROOT moves the library's device folders (capture dumps) under a\n"
    "folder of yours; KAZ_PROP_<NAME> sets a system property, e.g.\n"
    "KAZ_PROP_CAMERA_BOKEH_DUMPCAPTURE=1 switches the capture dumps on.\n"
    "exit status: 0 success, 1 bad arguments or files, 2 a library call answered a non-zero\n"
    "status (the output is written all the same).\n";

enum class Command { kBlur, kFeather, kSingleColor, kSegmentation, kDepth, kLight, kVersion };

struct Options {
  Command command = Command::kBlur;
  std::string input, output, mask;
  bool front = false;
  int32_t format = KAZ_FMT_NV21;
  int32_t radius = 50;
  int32_t orientation = 0;
  int32_t strength = 80;
  int32_t level = 255;
  int32_t lightType = 0;
  int32_t lightParam = 0;
  int32_t logLevel = -1;  // -1: leave the library's level to the environment, else 0
  std::vector<KAZ_RECT> rects;
  std::vector<int32_t> rolls;
};

// Reports one problem on one line and gives the exit status of a refusal.
int Fail(const std::string& message) {
  fprintf(stderr, "kaz_lumaveil_cli: %s\n", message.c_str());
  return 1;
}

bool ParseInt(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool ParseFace(const std::string& text, KAZ_RECT* rect, int32_t* roll) {
  std::vector<int32_t> v;
  size_t pos = 0;
  while (true) {
    const size_t comma = text.find(',', pos);
    int32_t n;
    if (!ParseInt(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos),
                  &n))
      return false;
    v.push_back(n);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (v.size() != 4 && v.size() != 5) return false;
  *rect = {v[0], v[1], v[2], v[3]};
  *roll = v.size() == 5 ? v[4] : 0;
  return true;
}

// Parses argv into opts; on a refusal returns false with the reason. help is set for -h.
bool ParseArgs(int argc, char** argv, Options* opts, bool* help, std::string* error) {
  *help = false;
  if (argc < 2) {
    *error = "no command given (see --help)";
    return false;
  }
  const std::string cmd = argv[1];
  if (cmd == "-h" || cmd == "--help") {
    *help = true;
    return true;
  }
  static const struct {
    const char* name;
    Command command;
  } kCommands[] = {{"blur", Command::kBlur},
                   {"feather", Command::kFeather},
                   {"single-color", Command::kSingleColor},
                   {"segmentation", Command::kSegmentation},
                   {"depth", Command::kDepth},
                   {"light", Command::kLight},
                   {"version", Command::kVersion}};
  bool known = false;
  for (const auto& c : kCommands)
    if (cmd == c.name) {
      opts->command = c.command;
      known = true;
    }
  if (!known) {
    *error = "unknown command '" + cmd + "' (see --help)";
    return false;
  }

  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i], value;
    if (name == "-h" || name == "--help") {
      *help = true;
      return true;
    }
    const size_t eq = name.find('=');
    const bool inlineValue = name.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inlineValue) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else if (i + 1 < argc) {
      value = argv[i + 1];
    } else {
      *error = "option " + name + " needs a value (see --help)";
      return false;
    }
    bool ok = true;
    if (name == "-i" || name == "--input") {
      opts->input = value;
    } else if (name == "-o" || name == "--output") {
      opts->output = value;
    } else if (name == "--mask") {
      opts->mask = value;
    } else if (name == "--camera") {
      ok = value == "back" || value == "front";
      opts->front = value == "front";
    } else if (name == "--format") {
      if (value == "nv21")
        opts->format = KAZ_FMT_NV21;
      else if (value == "nv12")
        opts->format = KAZ_FMT_NV12;
      else if (value == "rgba")
        opts->format = KAZ_FMT_RGBA;
      else
        ok = false;
    } else if (name == "--radius") {
      ok = ParseInt(value, &opts->radius);
    } else if (name == "--orientation") {
      ok = ParseInt(value, &opts->orientation);
    } else if (name == "--strength") {
      ok = ParseInt(value, &opts->strength);
    } else if (name == "--level") {
      ok = ParseInt(value, &opts->level);
    } else if (name == "--light-type") {
      ok = ParseInt(value, &opts->lightType) && opts->lightType >= 0 && opts->lightType <= 3;
    } else if (name == "--light-param") {
      ok = ParseInt(value, &opts->lightParam);
    } else if (name == "--log-level") {
      ok = ParseInt(value, &opts->logLevel) && opts->logLevel >= 0;
    } else if (name == "--face") {
      KAZ_RECT r;
      int32_t roll;
      ok = ParseFace(value, &r, &roll);
      if (ok) {
        opts->rects.push_back(r);
        opts->rolls.push_back(roll);
      }
    } else {
      *error = "unknown option " + name + " (see --help)";
      return false;
    }
    if (!ok) {
      *error = "bad value '" + value + "' for " + name + " (see --help)";
      return false;
    }
    if (!inlineValue) ++i;
  }

  if (opts->command == Command::kVersion) return true;
  if (opts->input.empty()) {
    *error = "no input photo given (-i FILE)";
    return false;
  }
  if (opts->output.empty()) {
    *error = "no output file given (-o FILE)";
    return false;
  }
  if (!kazcli::IsWritableImageName(opts->output)) {
    *error = "cannot write " + opts->output + ": the name must end in .png, .jpg or .jpeg";
    return false;
  }
  if (opts->command == Command::kLight && opts->rects.empty()) {
    // The library would only answer "invalid parameter": say what is missing instead.
    *error = "light: the relighting needs at least one face; give it with --face L,T,R,B[,ROLL]";
    return false;
  }
  return true;
}

const char* StatusMeaning(int32_t st) {
  switch (st) {
    case 0: return "success";
    case 2: return "the segmentation library did not start";
    case 3: return "invalid parameter";
    case 4: return "unsupported format or size";
    case 5: return "out of memory";
    default: return "engine status";
  }
}

// Runs one exported call, prints its status and time, and remembers a failure.
class CallLog {
 public:
  template <typename Fn>
  int32_t Run(const char* name, Fn fn) {
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t st = fn();
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    printf("%-32s status %d (%s), %.2f ms\n", name, st, StatusMeaning(st), ms);
    fflush(stdout);
    if (st != 0) failed_ = true;
    return st;
  }
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

int RunVersion() {
  const KAZ_VERSION v = kazLumaveilVersion();
  printf("%d.%d.%d: %s; %s\n", v.major, v.minor, v.revision, v.version ? v.version : "",
         v.buildDate ? v.buildDate : "");
  return 0;
}

int RunImageCommand(const Options& o) {
  Pixels photo;
  std::string error;
  if (!kazcli::ReadImageFile(o.input, 4, &photo, &error)) return Fail(error);
  Pixels maskPixels;
  if (!o.mask.empty() && !kazcli::ReadImageFile(o.mask, 1, &maskPixels, &error))
    return Fail(error);

  int32_t w = photo.width, h = photo.height;
  if (o.format != KAZ_FMT_RGBA && ((w | h) & 1) != 0) {
    // 4:2:0 records need even sides: the last column or row is left out.
    w &= ~1;
    h &= ~1;
    if (w < 2 || h < 2) return Fail("cannot use " + o.input + ": too small for a 4:2:0 image");
    printf("note: %dx%d photo cropped to %dx%d for the 4:2:0 format\n", photo.width, photo.height,
           w, h);
  }
  HostImage in(o.format, w, h);
  kazcli::FromRgba(photo, &in);

  CallLog calls;
  LumaveilHandle* handle = nullptr;
  if (calls.Run(o.front ? "kazLumaveilInit(front)" : "kazLumaveilInit(back)",
                [&] { return kazLumaveilInit(&handle, o.front ? 1u : 0u); }) != 0)
    return 2;

  FaceList faces = {nullptr, 0, nullptr};
  std::vector<KAZ_RECT> rects = o.rects;
  std::vector<int32_t> rolls = o.rolls;
  if (!rects.empty()) faces = {rects.data(), static_cast<int32_t>(rects.size()), rolls.data()};

  const bool light = o.command == Command::kLight;
  if (light) {
    // Set before the depth call, whose outline worker then finds the faces' outlines.
    int32_t type = o.lightType, param = o.lightParam;
    calls.Run("kazLumaveilSetParam(light type)",
              [&] { return kazLumaveilSetParam(handle, KAZ_PARAM_LIGHT_TYPE, &type); });
    calls.Run("kazLumaveilSetParam(light param)",
              [&] { return kazLumaveilSetParam(handle, KAZ_PARAM_LIGHT_PARAM, &param); });
  }

  // The subject mask: from the file, or from the segmentation library. Portrait light always
  // makes the depth call (for the outlines) and takes the file's mask when one is given.
  std::unique_ptr<HostImage> mask;
  const bool maskFromFile = !o.mask.empty() && o.command != Command::kDepth;
  if (maskFromFile) {
    mask.reset(new HostImage(KAZ_FMT_GRAY, maskPixels.width, maskPixels.height));
    kazcli::FromGrey(maskPixels, mask.get());
  }
  if (!maskFromFile || light) {
    int32_t dw = 0, dh = 0;
    if (calls.Run("kazLumaveilGetDepthSize",
                  [&] { return kazLumaveilGetDepthSize(handle, &dw, &dh); }) == 0 &&
        dw > 0 && dh > 0) {
      std::unique_ptr<HostImage> depth(new HostImage(KAZ_FMT_GRAY, dw, dh));
      const int32_t st = calls.Run("kazLumaveilGetDepth", [&] {
        return kazLumaveilGetDepth(handle, in.get(), o.orientation, &faces, depth->get());
      });
      if (!maskFromFile && (st == 0 || o.command == Command::kDepth)) mask = std::move(depth);
    }
  }

  Pixels result;
  if (o.command == Command::kDepth) {
    if (mask != nullptr) result = kazcli::ToGrey(mask->rec);
  } else if (mask == nullptr) {
    printf("no subject mask: the effect call is skipped\n");
  } else if (o.command == Command::kSegmentation) {
    HostImage out(KAZ_FMT_GRAY, w, h);
    calls.Run("kazLumaveilSegmentation", [&] {
      return kazLumaveilSegmentation(handle, in.get(), mask->get(), 0, &faces, out.get());
    });
    result = kazcli::ToGrey(out.rec);
  } else {
    // The output starts as the photo, so a refused call writes the photo unchanged.
    HostImage out(o.format, w, h);
    kazcli::CopyPlanes(in.rec, out.get());
    if (o.command == Command::kBlur) {
      KAZ_BOKEH_PARAM param = {o.orientation, o.radius, nullptr};
      calls.Run("kazLumaveilProcess", [&] {
        return kazLumaveilProcess(handle, in.get(), mask->get(), out.get(), &param, &faces);
      });
    } else if (light) {
      int32_t orientation = o.orientation;
      calls.Run("kazPortraitLightProcess", [&] {
        return kazPortraitLightProcess(handle, in.get(), mask->get(), out.get(), &orientation,
                                       &faces);
      });
    } else if (o.command == Command::kFeather) {
      calls.Run("kazLumaveilProcessFeather", [&] {
        return kazLumaveilProcessFeather(handle, in.get(), mask->get(), 0, out.get(), o.strength,
                                         o.level, &faces);
      });
    } else {
      calls.Run("kazImageSingleColorBackground", [&] {
        return kazImageSingleColorBackground(handle, in.get(), mask->get(), 0, out.get(), &faces);
      });
    }
    result = kazcli::ToRgba(out.rec);
  }

  const auto t0 = std::chrono::steady_clock::now();
  kazLumaveilUninit(&handle);
  printf("%-32s %.2f ms\n", "kazLumaveilUninit",
         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());

  if (result.data.empty()) return 2;
  if (!kazcli::WriteImageFile(o.output, result, &error)) return Fail(error);
  printf("result: %s\n", o.output.c_str());
  return calls.failed() ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  bool help = false;
  std::string error;
  if (!ParseArgs(argc, argv, &opts, &help, &error)) return Fail(error);
  if (help) {
    fputs(kUsage, stdout);
    return 0;
  }
  // The library reads its level from the property at every Init: quiet unless asked otherwise.
  const char* env = getenv("KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL");
  const int32_t level = opts.logLevel >= 0 ? opts.logLevel : (env ? atoi(env) : 0);
  if (opts.logLevel >= 0 || env == nullptr)
    setenv("KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL", std::to_string(level).c_str(), 1);
  kazLumaveilSetLogLevel(nullptr, level);
  // Portrait light makes its own EGL display: without a display server that is Mesa's headless
  // platform.
  if (opts.command == Command::kLight && getenv("EGL_PLATFORM") == nullptr &&
      getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) {
    setenv("EGL_PLATFORM", "surfaceless", 0);
  }
  return opts.command == Command::kVersion ? RunVersion() : RunImageCommand(opts);
}
