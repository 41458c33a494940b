// image_calls_fuzz.cpp: libFuzzer target over the exported image calls: random formats, sizes,
// strides, plane gaps and face lists, each record over buffers of its own that hold what the
// record claims (stride x rows per plane), so any read or write past them is the library's fault.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "kaz_luma_veil.h"
#include "platform/android_log.h"
#include "platform/properties.h"
#include "platform/segback/kaz_segback.h"

namespace {

constexpr int32_t kMaxSide = 48;

// A record and the buffers behind its planes.
struct FuzzImage {
  KAZ_IMAGE rec = {};
  std::vector<std::vector<uint8_t>> buffers;
};

int32_t PickFormat(FuzzedDataProvider& fdp) {
  static const int32_t kFormats[] = {7, 17, 18, 9, 20, 8, 1, 0, 41, -3};
  return fdp.ConsumeBool() ? fdp.PickValueInArray(kFormats) : fdp.ConsumeIntegral<int32_t>();
}

int32_t PickSide(FuzzedDataProvider& fdp) { return fdp.ConsumeIntegralInRange<int32_t>(-2, kMaxSide); }

// Adds plane p of rowBytes x rows: a stride that fits, is padded, falls short or is negative; the
// buffer holds stride x rows bytes (at least one byte), and sometimes the plane is missing.
void AddPlane(FuzzedDataProvider& fdp, FuzzImage* img, int p, int32_t rowBytes, int32_t rows) {
  int32_t stride = rowBytes;
  switch (fdp.ConsumeIntegralInRange(0, 5)) {
    case 0: stride = rowBytes + fdp.ConsumeIntegralInRange(1, 24); break;
    case 1: stride = fdp.ConsumeIntegralInRange(-64, rowBytes); break;
    default: break;
  }
  img->rec.stride[p] = stride;
  if (fdp.ConsumeIntegralInRange(0, 15) == 0) return;  // missing plane
  const int64_t need = int64_t{stride > rowBytes ? stride : rowBytes} * (rows > 0 ? rows : 0);
  img->buffers.emplace_back(static_cast<size_t>(need > 0 ? need : 1),
                            fdp.ConsumeIntegral<uint8_t>());
  img->rec.data[p] = img->buffers.back().data();
}

// A record of the given format and size with planes laid out as that format would have them.
void MakeImage(FuzzedDataProvider& fdp, int32_t format, int32_t w, int32_t h, FuzzImage* img) {
  img->rec.format = format;
  img->rec.width = w;
  img->rec.height = h;
  img->buffers.reserve(3);
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  switch (format) {
    case 7: AddPlane(fdp, img, 0, 4 * w, h); break;
    case 9: AddPlane(fdp, img, 0, w, h); break;
    case 17:
    case 18:
      AddPlane(fdp, img, 0, w, h);
      AddPlane(fdp, img, 1, 2 * cw, ch);
      break;
    case 8:
    case 20:
      AddPlane(fdp, img, 0, w, h);
      AddPlane(fdp, img, 1, cw, ch);
      AddPlane(fdp, img, 2, cw, ch);
      break;
    default:
      AddPlane(fdp, img, 0, 3 * w, h);
      break;
  }
}

// A face list whose arrays hold as many entries as it announces, or none at all.
struct FuzzFaces {
  FaceList list = {nullptr, 0, nullptr};
  std::vector<KAZ_RECT> rects;
  std::vector<int32_t> rolls;
};

FaceList* MakeFaces(FuzzedDataProvider& fdp, FuzzFaces* f) {
  if (fdp.ConsumeBool()) return nullptr;
  f->list.count = fdp.ConsumeIntegralInRange<int32_t>(-4, 12);
  const size_t n = f->list.count > 0 ? static_cast<size_t>(f->list.count) : 0;
  for (size_t i = 0; i < n; ++i) {
    f->rects.push_back({fdp.ConsumeIntegralInRange(-8, 64), fdp.ConsumeIntegralInRange(-8, 64),
                        fdp.ConsumeIntegralInRange(-8, 64), fdp.ConsumeIntegralInRange(-8, 64)});
    f->rolls.push_back(fdp.ConsumeIntegralInRange(-400, 400));
  }
  if (!fdp.ConsumeBool() || n == 0) {
    f->list.rects = f->rects.empty() ? nullptr : f->rects.data();
    f->list.rolls = f->rolls.empty() ? nullptr : f->rolls.data();
  } else if (fdp.ConsumeBool()) {
    f->list.rects = f->rects.data();  // rolls missing
  } else {
    f->list.rolls = f->rolls.data();  // rectangles missing
  }
  return &f->list;
}

// The pointer, or now and then null.
template <typename T>
T* Maybe(FuzzedDataProvider& fdp, T* p) {
  return fdp.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : p;
}

void Quiet(int, const char*, const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The interface mirrors its lines on standard output; libFuzzer reports on standard error.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  kazLogSetHook(&Quiet, nullptr);
  kazPropertyUseEnvironment(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::string level = std::to_string(fdp.ConsumeIntegralInRange(0, 4));
  kazPropertySet("camera.bokeh.log_level", level.c_str());
  kazSegBackSetOutputSize(fdp.ConsumeIntegralInRange(1, kMaxSide),
                          fdp.ConsumeIntegralInRange(1, kMaxSide));

  LumaveilHandle* h = nullptr;
  if (kazLumaveilInit(&h, fdp.ConsumeIntegral<uint32_t>()) != 0) return 0;

  const int32_t w = PickSide(fdp), hh = PickSide(fdp);
  const bool sameSize = fdp.ConsumeBool();
  FuzzImage in, out, mask;
  MakeImage(fdp, PickFormat(fdp), w, hh, &in);
  MakeImage(fdp, PickFormat(fdp), sameSize ? w : PickSide(fdp), sameSize ? hh : PickSide(fdp),
            &out);
  MakeImage(fdp, fdp.ConsumeBool() ? 9 : PickFormat(fdp), PickSide(fdp), PickSide(fdp), &mask);
  FuzzFaces faces;
  FaceList* fl = MakeFaces(fdp, &faces);
  // Back-camera texture tile: 200 x 200 luma bytes and 100 rows of 200 chroma bytes.
  std::vector<uint8_t> extra;
  if (fdp.ConsumeIntegralInRange(0, 7) == 0) extra.assign(60000, fdp.ConsumeIntegral<uint8_t>());

  const int calls = fdp.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < calls && fdp.remaining_bytes() > 0; ++i) {
    LumaveilHandle* hp = Maybe(fdp, h);
    KAZ_IMAGE* ip = Maybe(fdp, &in.rec);
    KAZ_IMAGE* mp = Maybe(fdp, &mask.rec);
    KAZ_IMAGE* op = Maybe(fdp, &out.rec);
    switch (fdp.ConsumeIntegralInRange(0, 6)) {
      case 0: {
        KAZ_BOKEH_PARAM param = {fdp.ConsumeIntegral<int32_t>(), fdp.ConsumeIntegral<int32_t>(),
                                 extra.empty() ? nullptr : extra.data()};
        kazLumaveilProcess(hp, ip, mp, op, Maybe(fdp, &param), fl);
        break;
      }
      case 1:
        kazLumaveilProcessFeather(hp, ip, mp, fdp.ConsumeIntegral<int32_t>(), op,
                                  fdp.ConsumeIntegral<int32_t>(), fdp.ConsumeIntegral<int32_t>(),
                                  fl);
        break;
      case 2:
        kazImageSingleColorBackground(hp, ip, mp, fdp.ConsumeIntegral<int32_t>(), op, fl);
        break;
      case 3:
        kazLumaveilSegmentation(hp, ip, mp, fdp.ConsumeIntegral<int32_t>(), fl, op);
        break;
      case 4:
        kazLumaveilGetDepth(hp, ip, fdp.ConsumeIntegral<int32_t>(), fl, mp);
        break;
      case 5: {
        int32_t dw = 0, dh = 0;
        kazLumaveilGetDepthSize(hp, Maybe(fdp, &dw), Maybe(fdp, &dh));
        break;
      }
      default: {
        int32_t v = fdp.ConsumeIntegral<int32_t>();
        static const int32_t kKeys[] = {0x201, 0x202, 0x203, 0x1001, 0x300};
        kazLumaveilSetParam(hp, fdp.PickValueInArray(kKeys), Maybe(fdp, &v));
        break;
      }
    }
  }
  kazLumaveilUninit(&h);
  return 0;
}
