// libznrt_common.h: the engine's logger, its status codes and the two tables filled at load
// (backend names, error texts), and the buffer dump save_data.
#ifndef KAZ_ZNRT_LIBZNRT_COMMON_H
#define KAZ_ZNRT_LIBZNRT_COMMON_H

#include <stdint.h>

#include <map>
#include <string>

// Log levels; the Android priority of a line is the level plus 3.
enum {
  ZNRT_LOG_DEBUG = 0,
  ZNRT_LOG_INFO = 1,
  ZNRT_LOG_WARNING = 2,
  ZNRT_LOG_ERROR = 3,
};

// Rows of error_texts: the low 12 bits of an engine status.
enum {
  ZNRT_CODE_SUCCESS = 0,
  ZNRT_CODE_OUT_OF_MEMORY = 1,
  ZNRT_CODE_UNKNOWN = 2,
  ZNRT_CODE_INVALID_ARG = 3,
  ZNRT_CODE_ARG_NOT_IMPLEMENTED = 4,
  ZNRT_CODE_FUNC_NOT_IMPLEMENTED = 7,
  ZNRT_CODE_OPS_NOT_INIT = 20,
  ZNRT_CODE_ERROR_NONE = 24,
};

// Modules that form statuses: the core, the common layer operations, the float shuffle kernel.
enum {
  ZNRT_MODULE_CORE = 0,
  ZNRT_MODULE_COMMON_OPS = 5,
  ZNRT_MODULE_COPT_SHUFFLE = 9,
};

// 0xF0000000 + (module << 12) + code: every error reads as a negative int32.
constexpr int32_t znrt_status(int32_t module, int32_t code) {
  return static_cast<int32_t>(0xF0000000u + (static_cast<uint32_t>(module) << 12) +
                              static_cast<uint32_t>(code));
}

constexpr int32_t ZNRT_E_OUT_OF_MEMORY = znrt_status(ZNRT_MODULE_CORE, ZNRT_CODE_OUT_OF_MEMORY);
constexpr int32_t ZNRT_E_INVALID_ARG = znrt_status(ZNRT_MODULE_CORE, ZNRT_CODE_INVALID_ARG);
constexpr int32_t ZNRT_E_ARG_NOT_IMPLEMENTED =
    znrt_status(ZNRT_MODULE_CORE, ZNRT_CODE_ARG_NOT_IMPLEMENTED);
constexpr int32_t ZNRT_E_OPS_NOT_INIT = znrt_status(ZNRT_MODULE_CORE, ZNRT_CODE_OPS_NOT_INIT);
constexpr int32_t ZNRT_E_NULL_ARG = znrt_status(ZNRT_MODULE_CORE, ZNRT_CODE_ERROR_NONE);

// Writes one line under the tag "LOG_ZNRT" when the level reaches the threshold (3 unless
// set_log_config changes it). A short-form flag of 0 appends "[file|function|line]".
void znrt_log(int32_t level, int32_t short_form, const char* file, const char* func, int32_t line,
              const char* fmt, ...) __attribute__((format(printf, 6, 7)));

#define ZNRT_LOG(level, ...) znrt_log((level), 0, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define ZNRT_LOGE(...) ZNRT_LOG(ZNRT_LOG_ERROR, __VA_ARGS__)
#define ZNRT_LOGW(...) ZNRT_LOG(ZNRT_LOG_WARNING, __VA_ARGS__)
#define ZNRT_LOGI(...) ZNRT_LOG(ZNRT_LOG_INFO, __VA_ARGS__)
#define ZNRT_LOGD(...) ZNRT_LOG(ZNRT_LOG_DEBUG, __VA_ARGS__)

// The printer must be present for anything to be written; the text never goes through it.
typedef int (*znrt_printer)(const char* fmt, ...);

// Threshold := level when 0 <= level < 3, else 3; a null printer keeps the current one. Returns 0.
int32_t set_log_config(int32_t level, znrt_printer printer);

// Text of (status & 0xFFF), or "Unknow Error" for a code without a row.
const char* error_text(int32_t status);

// Filled by static initialisers when the library is loaded; read-only afterwards.
extern const std::map<int32_t, std::string> backend_names;  // 40 rows, ids 0..39
extern const std::map<int32_t, std::string> error_texts;    // 25 rows, codes 0..24

// Debug dump of size bytes into "res_out/<name>_08_<suffix>.bin" below the working directory.
void save_data(const char* name, const char* suffix, const void* data, int32_t size);

#endif
