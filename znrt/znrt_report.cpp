// znrt_report.cpp: the cost and profile reports: the fastest backend per layer as a selection
// text, the total of the fastest times, and the sum, time, parameter and MAC tables.
#include <stdio.h>

#include <string>

#include "znrt/libznrt.h"

namespace {

// The reports belong to the engine's library unit; their call sites carry its name.
const char kUnit[] = "libznrt.cpp";

// A time of 1000 ms or more never counts as a layer's fastest.
constexpr float kCostCeiling = 1000.0f;

constexpr size_t kFirstWidth = 30;
constexpr size_t kFieldWidth = 16;

const char kRule[] =
    "** ------------------------------------------------------------------------------ **";

struct fastest {
  int32_t id;
  float time;
};

// The lowest id among the smallest times below the ceiling; a NaN never wins.
fastest fastest_backend(const layer_cost& cost) {
  fastest f{0, kCostCeiling};
  for (const auto& t : cost.times)
    if (t.second < f.time) f = {t.first, t.second};
  return f;
}

void log_line(const char* func, int32_t line, const std::string& text) {
  znrt_log(ZNRT_LOG_DEBUG, 1, kUnit, func, line, "%s", text.c_str());
}

// Right-justified in width; a longer text is written whole and pushes the rest along.
void field(std::string& line, const std::string& text, size_t width) {
  if (text.size() < width) line.append(width - text.size(), ' ');
  line += text;
}

std::string general(double v) {
  char b[32];
  snprintf(b, sizeof b, "%g", v);
  return b;
}

// The count tables print twice each stored count, on purpose; the doubling wraps.
int64_t twice(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) * 2u); }

}  // namespace

const char* backend_name(int32_t id) {
  auto it = backend_names.find(id);
  if (it == backend_names.end()) it = backend_names.find(0);
  return it->second.c_str();
}

void export_selection(znrt_net* net) {
  if (net == nullptr) return;
  for (const auto& layer : net->cost_map)
    znrt_log(ZNRT_LOG_DEBUG, 1, kUnit, "export_selection", 757, "%s:%d", layer.first.c_str(),
             fastest_backend(layer.second).id);
}

void print_min_cost(znrt_net* net) {
  if (net == nullptr) return;
  float total = 0.0f;
  for (const auto& layer : net->cost_map) total += fastest_backend(layer.second).time;
  znrt_log(ZNRT_LOG_DEBUG, 0, kUnit, "print_min_cost", 935, "MinCost: %f",
           static_cast<double>(total));
}

void print_profile_X(znrt_net* net, const std::set<int32_t>& backends, int32_t mode) {
  if (net == nullptr) return;
  const char* func = "print_profile_X";
  if (mode == 0)
    log_line(func, 946,
             "** -------------------------------- Compute Sum -------------------------------- **");
  else
    log_line(
        func, 950,
        "** -------------------------------- Compute Cost -------------------------------- **");
  std::string header;
  field(header, "ops_name", kFirstWidth);
  for (int32_t id : backends) field(header, backend_name(id), kFieldWidth);
  log_line(func, 959, header);
  for (const auto& layer : net->cost_map) {
    std::string row;
    field(row, layer.first, kFirstWidth);
    for (int32_t id : backends) {
      std::string value;
      if (mode == 0) {
        auto it = layer.second.sums.find(id);
        if (it != layer.second.sums.end()) value = general(it->second);
      } else {
        auto it = layer.second.times.find(id);
        if (it != layer.second.times.end()) value = general(static_cast<double>(it->second));
      }
      field(row, value, kFieldWidth);
    }
    log_line(func, 989, row);
  }
  log_line(func, 991, kRule);
}

void print_profile_Y(znrt_net* net, int32_t mode) {
  if (net == nullptr) return;
  const char* func = "print_profile_Y";
  if (mode == 0)
    log_line(func, 1007,
             "** -------------------------------- Compute Parmetr Sum "
             "-------------------------------- **");
  else
    log_line(func, 1011,
             "** -------------------------------- Compute Macs Sum "
             "-------------------------------- **");
  std::string header;
  field(header, "ops_name", kFirstWidth);
  log_line(func, 1018, header);
  const std::map<std::string, int64_t>& counts = mode == 0 ? net->param_counts : net->mac_counts;
  uint64_t total = 0;  // a signed 64-bit total, summed unsigned so that its wrap is defined
  for (const auto& c : counts) {
    std::string row;
    field(row, c.first, kFirstWidth);
    field(row, std::to_string(twice(c.second)), kFieldWidth);
    log_line(func, 1026, row);
    total += static_cast<uint64_t>(c.second);
  }
  std::string sum;
  field(sum, mode == 0 ? "Parmter Sum:" : "Macs Sum:", kFirstWidth);
  field(sum, std::to_string(twice(static_cast<int64_t>(total))), kFieldWidth);
  log_line(func, 1031, sum);
  log_line(func, 1033, kRule);
}

void print_profile(znrt_net* net) {
  if (net == nullptr || net->tuning_mode == 0) return;
  std::set<int32_t> backends;
  for (const auto& layer : net->cost_map)
    for (const auto& t : layer.second.times) backends.insert(t.first);
  if (!net->gpu_mode && net->stats_mode) print_profile_X(net, backends, 0);
  print_profile_X(net, backends, 1);
  print_profile_Y(net, 0);
  print_profile_Y(net, 1);
}
