// convert_rows_ref.cpp: the HSV division tables and the scalar row kernels of the row-range
// converters, one pixel at a time.
#include <array>

#include "src/imgproc/convert_rows_internal.h"

namespace {

// round(num / i) for i = 1..255 (no entry is a tie), 0 for i = 0.
constexpr std::array<int32_t, 256> DivTable(int32_t num) {
  std::array<int32_t, 256> t{};
  for (int32_t i = 1; i < 256; ++i) t[i] = (2 * num + i) / (2 * i);
  return t;
}
static_assert(DivTable(180 * 4096 / 6)[1] == 122880 && DivTable(180 * 4096 / 6)[255] == 482,
              "hue table");
static_assert(DivTable(255 * 4096)[1] == 1044480 && DivTable(255 * 4096)[255] == 4096,
              "saturation table");

inline void PutRGB(uint8_t* const* out, int32_t step, int32_t x, kazRGB p) {
  out[0][step * x] = p.r;
  out[1][step * x] = p.g;
  out[2][step * x] = p.b;
}

// Set 1 over a row pair of NV21; out0 / out1 hold R, G, B addresses of pixel 0 with step.
void NV21Set1RowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* const* out0,
                     uint8_t* const* out1, int32_t step, int32_t width) {
  for (int32_t x = 0; x + 1 < width; x += 2) {
    const int32_t v = vu[x], u = vu[x + 1];
    for (int32_t i = 0; i < 2; ++i) {
      PutRGB(out0, step, x + i, kazYuvToRgbSet1(y0[x + i], u, v));
      PutRGB(out1, step, x + i, kazYuvToRgbSet1(y1[x + i], u, v));
    }
  }
}

}  // namespace

// Constant-initialised (external linkage from the header): ready before any static constructor.
const std::array<int32_t, 256> kazHsvHueDiv = DivTable(180 * 4096 / 6);
const std::array<int32_t, 256> kazHsvSatDiv = DivTable(255 * 4096);

namespace ref {

void kazNV21ToRGBPlanarRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu,
                               uint8_t* const* rgb0, uint8_t* const* rgb1, int32_t width) {
  NV21Set1RowPair(y0, y1, vu, rgb0, rgb1, 1, width);
}

void kazNV21ToBGRRoundRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                              uint8_t* d1, int32_t width) {
  uint8_t* const out0[3] = {d0 + 2, d0 + 1, d0};
  uint8_t* const out1[3] = {d1 + 2, d1 + 1, d1};
  NV21Set1RowPair(y0, y1, vu, out0, out1, 3, width);
}

void kazYUV444ToRGBPlanarRow(const uint8_t* const* yuv, uint8_t* const* rgb, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    PutRGB(rgb, 1, x, kazYuvToRgbSet1(yuv[0][x], yuv[1][x], yuv[2][x]));
  }
}

void kazRGBPlanarToYUV444Row(const uint8_t* const* rgb, uint8_t* const* yuv, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const int32_t r = rgb[0][x], g = rgb[1][x], b = rgb[2][x];
    yuv[0][x] = static_cast<uint8_t>(kazLumaSet2(r, g, b));
    yuv[1][x] = static_cast<uint8_t>(kazUSet2(r, g, b));
    yuv[2][x] = static_cast<uint8_t>(kazVSet2(r, g, b));
  }
}

void kazRGBPlanarToNV21RowPair(const uint8_t* const* rgb0, const uint8_t* const* rgb1, uint8_t* y0,
                               uint8_t* y1, uint8_t* vu, int32_t width) {
  for (int32_t x = 0; x + 1 < width; x += 2) {
    int32_t sumU = 0, sumV = 0;
    for (int32_t i = 0; i < 2; ++i) {
      const uint8_t* const* rows[2] = {rgb0, rgb1};
      uint8_t* lumas[2] = {y0, y1};
      for (int32_t r = 0; r < 2; ++r) {
        const int32_t R = rows[r][0][x + i], G = rows[r][1][x + i], B = rows[r][2][x + i];
        lumas[r][x + i] = static_cast<uint8_t>(kazLumaSet2(R, G, B));
        sumU += kazUSet2(R, G, B);
        sumV += kazVSet2(R, G, B);
      }
    }
    vu[x] = static_cast<uint8_t>((sumV + 2) >> 2);
    vu[x + 1] = static_cast<uint8_t>((sumU + 2) >> 2);
  }
}

void kazRGBPlanarToGrayRow(const uint8_t* const* rgb, uint8_t* gray, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    gray[x] = static_cast<uint8_t>(kazLumaSet2(rgb[0][x], rgb[1][x], rgb[2][x]));
  }
}

void kazYUV444ToHSVRow(const uint8_t* const* yuv, uint8_t* const* hsv, int32_t step,
                       int32_t width) {
  const int32_t vectorEnd = width & ~7;
  for (int32_t x = 0; x < width; ++x) {
    const int32_t y = yuv[0][x], u = yuv[1][x], v = yuv[2][x];
    const kazRGB p = x < vectorEnd ? kazYuvToRgbSet1(y, u, v) : kazYuvToRgbSet3(y, u, v);
    kazRgbToHsv(p, &hsv[0][step * x], &hsv[1][step * x], &hsv[2][step * x]);
  }
}

void kazNV21ToHSVRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* vu, uint8_t* d0,
                         uint8_t* d1, int32_t width, bool fullRange) {
  for (int32_t x = 0; x + 1 < width; x += 2) {
    const int32_t v = vu[x], u = vu[x + 1];
    const uint8_t* rows[2] = {y0, y1};
    uint8_t* outs[2] = {d0, d1};
    for (int32_t r = 0; r < 2; ++r) {
      for (int32_t i = 0; i < 2; ++i) {
        const int32_t y = rows[r][x + i];
        uint8_t* o = outs[r] + 3 * (x + i);
        kazRgbToHsv(fullRange ? kazYuvToRgbSet5(y, u, v) : kazYuvToRgbSet4(y, u, v), o, o + 1,
                    o + 2);
      }
    }
  }
}

}  // namespace ref
