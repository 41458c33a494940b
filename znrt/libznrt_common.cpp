// libznrt_common.cpp: the engine logger, the backend-name and error-text tables, error_text and
// the debug dump save_data.
#include "znrt/libznrt_common.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "platform/android_log.h"
#include "znrt/znrt_internal.h"

const std::map<int32_t, std::string> backend_names = {
    {0, "null"},
    {1, "cref"},
    {2, "eigen"},
    {3, "cblas"},
    {4, "lowp"},
    {5, "acl_cl"},
    {6, "acl_neon"},
    {7, "ncnn"},
    {8, "nnpack"},
    {9, "hvx"},
    {10, "hvx_nhwc"},
    {11, "cblas_nhwc"},
    {12, "lowp_nhwc"},
    {13, "lowp_directconv"},
    {14, "lowp_groupconv"},
    {15, "lowp_winograd"},
    {16, "cl_fp16"},
    {17, "cl_fp32"},
    {18, "cl_image16"},
    {19, "tflite"},
    {20, "halide"},
    {21, "halide_nhwc"},
    {22, "cref_nhwc"},
    {23, "int16bit"},
    {24, "int16bit_nhwc"},
    {25, "kazc"},
    {26, "kazc_nhwc"},
    {27, "copt"},
    {28, "copt_nhwc"},
    {29, "qnnpack_nhwc"},
    {30, "qopt_nhwc"},
    {31, "nnapi_nchw"},
    {32, "nnapi_nhwc"},
    {33, "nnapi_q8_nchw"},
    {34, "nnapi_q8_nhwc"},
    {35, "nnlib_nhwc"},
    {36, "nnlib_q8_nhwc"},
    {37, "lowp_ref_nchw"},
    {38, "lowp_ref_nhwc"},
    {39, "cl_image32"},
};

const std::map<int32_t, std::string> error_texts = {
    {0, "Success"},           {1, "Out of Memory"},        {2, "Unknow Error"},
    {3, "Invalid Arg"},       {4, "Arg Not Implemented"},  {5, "No Memory"},
    {6, "Bad State"},         {7, "Func Not Implemented"}, {8, "Expired"},
    {9, "Buffer OverFlow"},   {10, "Buffer Error"},        {11, "File Not Exist"},
    {12, "File Cannot Open"}, {13, "Ops Not Implemented"}, {14, "Image Not Implemented"},
    {15, "Buffer UnderFlow"}, {16, "Double Free"},         {17, "File Error"},
    {18, "Thirdparty Error"}, {19, "Invalid Pointer"},     {20, "Ops Not Init"},
    {21, "Syscall Error"},    {22, "Queue Overflow"},      {23, "Invalid call"},
    {24, "Error None"},
};

namespace {

// Process-wide; atomics because a test may change them while another net logs.
std::atomic<int32_t> g_threshold{ZNRT_LOG_ERROR};
std::atomic<znrt_printer> g_printer{&printf};

const char* const kLevelNames[4] = {"DEBUG", "INFO", "WARNING", "ERROR"};

const char* base_name(const char* path) {
  if (path == nullptr) return "";
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

namespace znrt_detail {

int64_t now_us() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

double now_us_double() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec);
}

std::string format_log_line(const struct tm& tm, int32_t level, int32_t short_form,
                            const char* file, const char* func, int32_t line, const char* message) {
  char out[4096 + 512];
  int n;
  if (short_form != 0) {
    n = snprintf(out, sizeof out, "[%04d-%02d-%02d %02d:%02d:%02d|%s]%s\n", tm.tm_year + 1900,
                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, kLevelNames[level],
                 message);
  } else {
    n = snprintf(out, sizeof out, "[%04d-%02d-%02d %02d:%02d:%02d|%s]%s[%s|%s|%d]\n",
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                 kLevelNames[level], message, base_name(file), func ? func : "", line);
  }
  if (n < 0) return std::string();
  return std::string(out,
                     static_cast<size_t>(n) < sizeof out ? static_cast<size_t>(n) : sizeof out - 1);
}

int32_t report_null_argument(const char* file, const char* func, int32_t line) {
  znrt_log(ZNRT_LOG_ERROR, 0, file, func, line, "return error 0x%x in moudle %d",
           static_cast<unsigned>(ZNRT_E_NULL_ARG), 0);
  return ZNRT_E_NULL_ARG;
}

}  // namespace znrt_detail

void znrt_log(int32_t level, int32_t short_form, const char* file, const char* func, int32_t line,
              const char* fmt, ...) {
  // The level indexes the four level names: anything else is refused, not read past the list.
  if (level < ZNRT_LOG_DEBUG || level > ZNRT_LOG_ERROR) return;
  if (g_threshold.load(std::memory_order_relaxed) > level) return;
  if (g_printer.load(std::memory_order_relaxed) == nullptr) return;
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);  // the reentrant form: the outline worker logs beside the host thread
  char message[4096];      // longer messages are cut at the buffer's end
  va_list ap;
  va_start(ap, fmt);
  if (vsnprintf(message, sizeof message, fmt ? fmt : "", ap) < 0) message[0] = '\0';
  va_end(ap);
  std::string text = znrt_detail::format_log_line(tm, level, short_form, file, func, line, message);
  __k_android_log_print(level + 3, "LOG_ZNRT", "%s", text.c_str());
}

int32_t set_log_config(int32_t level, znrt_printer printer) {
  if (printer != nullptr) g_printer.store(printer);
  g_threshold.store(static_cast<uint32_t>(level) < 3u ? level : 3);
  return 0;
}

const char* error_text(int32_t status) {
  auto it = error_texts.find(static_cast<int32_t>(static_cast<uint32_t>(status) & 0xFFFu));
  if (it == error_texts.end()) it = error_texts.find(ZNRT_CODE_UNKNOWN);
  return it->second.c_str();
}

void save_data(const char* name, const char* suffix, const void* data, int32_t size) {
  // mkdir(2) instead of a shell; an existing folder is fine.
  if (mkdir("res_out", 0755) != 0 && errno != EEXIST) {
    ZNRT_LOGE("can not open %s", "res_out");
    return;
  }
  char path[256];
  int n = snprintf(path, sizeof path, "res_out/%s_%02d_%s.bin", name ? name : "", 8,
                   suffix ? suffix : "");
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    // A cut name would write another file: refuse it.
    ZNRT_LOGE("save_data path too long: res_out/%s_%02d_%s.bin", name ? name : "", 8,
              suffix ? suffix : "");
    return;
  }
  // Only the folder separator stays; a '/' inside the name or suffix becomes '_'.
  char* first = strchr(path, '/');
  for (char* p = first ? first + 1 : path; *p; ++p)
    if (*p == '/') *p = '_';
  FILE* f = fopen(path, "wb");
  if (f == nullptr) {
    ZNRT_LOGE("can not open %s", path);
    return;
  }
  if (data != nullptr && size > 0) fwrite(data, 1, static_cast<size_t>(size), f);
  fclose(f);
}
