// soc.cpp: SoC identification from the kernel's CPU description (once per process), recommended
// worker counts, big-core ranges and binding of the calling thread to CPUs.
#include "base/kaz_soc.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/system.h"

namespace {

// Lines are read in pieces of this many bytes; a longer line arrives as several pieces.
constexpr int kPieceBytes = 512;
// A CPU mask as the system takes it: 1024 CPUs, bit i for CPU i.
constexpr int kMaskBytes = 128;
constexpr int kMaxCpu = kMaskBytes * 8 - 1;

// A value computed once; concurrent first callers wait for the one computation.
struct OnceValue {
  std::mutex mutex;
  std::atomic<bool> ready{false};
  int32_t value = 0;

  template <class F>
  int32_t Get(F compute) {
    if (ready.load(std::memory_order_acquire)) return value;
    std::lock_guard<std::mutex> lock(mutex);
    if (!ready.load(std::memory_order_relaxed)) {
      value = compute();
      ready.store(true, std::memory_order_release);
    }
    return value;
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    ready.store(false, std::memory_order_relaxed);
    value = 0;
  }
};

OnceValue g_soc;
OnceValue g_fallback;
std::atomic<int32_t> g_cpu_num{0};  // 0: not read yet

// A piece holding nothing but its line end counts as empty.
bool IsEmptyPiece(const char* piece) { return piece[0] == '\0' || piece[0] == '\n'; }

struct Prefix {
  const char* text;
  kazSocType code;
};

kazSocType ReadFallbackCode() {
  FILE* f = fopen(kazPlatformSocFilePath(KAZ_SOC_FILE_FALLBACK), "r");
  if (f == nullptr) return 0;
  char piece[kPieceBytes];
  bool found = false;
  while (fgets(piece, sizeof piece, f) != nullptr) {
    if (!IsEmptyPiece(piece)) {
      found = true;
      break;
    }
  }
  fclose(f);
  if (!found) return 0;
  // Order matters: the first matching beginning wins.
  static const Prefix kValues[] = {{"660", 2}, {"710", 3}, {"670", 3}, {"6150", 4},
                                   {"636", 5}, {"439", 6}, {"712", 3}, {"845", 7},
                                   {"855", 8}, {"980", 257}, {"665", 2}};
  for (const Prefix& p : kValues)
    if (strncmp(piece, p.text, strlen(p.text)) == 0) return p.code;
  return 1;
}

// The code named by the first word of the Hardware value at pos; `code` is what the lines before
// it left (the fallback code, or 0 when there were none).
kazSocType CodeFromHardware(const char* pos, kazSocType code) {
  // The words are at most one piece long, so the widths keep the scans inside the buffers.
  char word[kPieceBytes] = "";
  if (sscanf(pos, "Hardware        : %511s", word) != 1) word[0] = '\0';
  if (strncmp(word, "Qualcomm", 8) == 0) {
    char model[kPieceBytes];
    if (sscanf(pos, "Hardware        : Qualcomm Technologies, Inc %511s", model) == 1)
      memcpy(word, model, sizeof word);
    static const Prefix kModels[] = {{"SDM660", 2}, {"SDM710", 3}, {"SDM670", 3}, {"SM6150", 4},
                                     {"SDM636", 5}, {"SDM439", 6}, {"SDM712", 3}, {"SDM845", 7},
                                     {"SDM855", 8}, {"SM8150", 8}};
    for (const Prefix& p : kModels)
      if (strncmp(word, p.text, 6) == 0) return p.code;
    return code;
  }
  if (strncmp(word, "MT", 2) == 0) {
    static const Prefix kModels[] = {
        {"MT6762", 129}, {"MT6765", 130}, {"MT6771", 131}, {"MT6885", 132}};
    for (const Prefix& p : kModels)
      if (strncmp(word, p.text, 6) == 0) return p.code;
    return 128;
  }
  return kazGetSocTypeFromSysfs();
}

kazSocType ReadSocCode() {
  FILE* f = fopen(kazPlatformSocFilePath(KAZ_SOC_FILE_CPUINFO), "r");
  if (f == nullptr) return 0;
  kazSocType code = 0;
  char piece[kPieceBytes];
  while (fgets(piece, sizeof piece, f) != nullptr) {
    if (IsEmptyPiece(piece)) continue;
    const char* pos = strstr(piece, "Hardware");
    if (pos != nullptr) {
      code = CodeFromHardware(pos, code);
      break;
    }
    code = kazGetSocTypeFromSysfs();
  }
  fclose(f);
  return code;
}

struct CpuMask {
  unsigned char bytes[kMaskBytes] = {};
  void Set(int64_t cpu) {
    if (cpu >= 0 && cpu <= kMaxCpu) bytes[cpu >> 3] |= static_cast<unsigned char>(1u << (cpu & 7));
  }
  void SetRange(int64_t first, int64_t last) {
    for (int64_t i = std::max<int64_t>(first, 0); i <= std::min<int64_t>(last, kMaxCpu); ++i) Set(i);
  }
  int Apply() const { return kazPlatformSetAffinity(bytes, sizeof bytes); }
};

}  // namespace

kazSocType kazGetSocType(void) { return g_soc.Get(ReadSocCode); }

kazSocType kazGetSocTypeFromSysfs(void) { return g_fallback.Get(ReadFallbackCode); }

int32_t kazGetRecommendedThreadNum(void) {
  switch (kazGetSocType()) {
    case 2: case 5: case 6: case 7: case 8:
    case 129: case 130: case 131: case 132:
      return 4;
    case 3: case 4: case 257:
      return 2;
    default:
      return 0;
  }
}

int32_t kazGetCpuNum(void) {
  int32_t n = g_cpu_num.load(std::memory_order_relaxed);
  if (n != 0) return n;
  long conf = kazPlatformCpuCountConfigured();
  n = static_cast<int32_t>(std::min<long>(conf, INT32_MAX));
  g_cpu_num.store(n, std::memory_order_relaxed);
  return n;
}

int32_t kazGetBigCoreRange(int32_t* first, int32_t* last) {
  int32_t n = kazGetCpuNum();
  int32_t lo = 0;
  int32_t hi = n - 1;
  int32_t known = 1;
  if (n == 8) {
    switch (kazGetSocType()) {
      case 2: case 5: case 7: case 8: case 131: case 132:
        lo = 4, hi = 7;
        break;
      case 3: case 4: case 257:
        lo = 6, hi = 7;
        break;
      case 6: case 129: case 130:
        lo = 0, hi = 3;
        break;
      default:
        known = 0;
        break;
    }
  }
  if (first != nullptr) *first = lo;
  if (last != nullptr) *last = hi;
  return known;
}

int32_t kazBindCpu(int32_t cpu) {
  CpuMask m;
  m.Set(cpu);
  return m.Apply();
}

int32_t kazBindBigCore(int32_t index) {
  int32_t first, last;
  kazGetBigCoreRange(&first, &last);
  int64_t cpu = index < 0 ? first : std::min<int64_t>(int64_t{first} + index, last);
  CpuMask m;
  m.Set(cpu);
  m.Apply();
  return 0;
}

int32_t kazBindCpuMask(const uint8_t* mask, int32_t length) {
  if (length < 0 || length > 64) return 3;
  if (mask == nullptr) return 0;
  CpuMask m;
  for (int32_t i = 0; i < length; ++i)
    if (mask[i] != 0) m.Set(i);
  m.Apply();
  return 0;
}

int32_t kazBindCpuRange(int32_t first, int32_t last) {
  CpuMask m;
  m.SetRange(first, last);
  return m.Apply();
}

int32_t kazBindBigCores(void) {
  int32_t first, last;
  kazGetBigCoreRange(&first, &last);
  kazBindCpuRange(first, last);
  return 0;
}

int32_t kazBindLittleCores(void) {
  int32_t first, last;
  kazGetBigCoreRange(&first, &last);
  int32_t n = kazGetCpuNum();
  if (int64_t{n} <= int64_t{last} - first + 1) return 0;
  if (first > 0)
    kazBindCpuRange(0, first - 1);
  else if (int64_t{last} + 1 < n)
    kazBindCpuRange(last + 1, n - 1);
  return 0;
}

void kazSocResetCache(void) {
  g_soc.Reset();
  g_fallback.Reset();
  g_cpu_num.store(0, std::memory_order_relaxed);
}
