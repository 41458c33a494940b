// znrt_selection.cpp: the selection text ("layer:backend" per line) into a net's selection maps,
// and the string routines the imports share.
#include <errno.h>
#include <stdlib.h>

#include <limits>

#include "znrt/libznrt.h"

namespace ZNRT {

void split(const std::string& s, std::vector<std::string>& out, const std::string& delimiter) {
  if (s.empty() || delimiter.empty()) return;
  size_t pos = s.find_first_not_of(delimiter);
  if (pos == std::string::npos) return;
  for (;;) {
    size_t next = s.find(delimiter, pos);
    if (next == std::string::npos) {
      if (pos < s.size()) out.push_back(s.substr(pos));
      return;
    }
    if (next > pos) out.push_back(s.substr(pos, next - pos));
    pos = next + delimiter.size();
  }
}

std::string& trim(std::string& s) {
  static const char kSpace[] = " \t\n\v\f\r";  // isspace in the default locale
  size_t end = s.find_last_not_of(kSpace);
  if (end == std::string::npos) {
    s.clear();
    return s;
  }
  s.erase(end + 1);
  s.erase(0, s.find_first_not_of(kSpace));
  return s;
}

}  // namespace ZNRT

namespace {

// Read as atoi reads: optional sign, digits up to the first other character, none gives 0;
// values past int32 are held at its limits instead of overflowing.
int32_t parse_id(const std::string& text) {
  errno = 0;
  long long v = strtoll(text.c_str(), nullptr, 10);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

void apply_line(std::map<std::string, int32_t>& map, std::string line) {
  if (ZNRT::trim(line).empty()) return;
  std::vector<std::string> pieces;
  ZNRT::split(line, pieces, ":");
  if (pieces.size() != 2) return;  // one piece or three and more: skipped silently
  std::string name = pieces[0], id = pieces[1];
  ZNRT::trim(name);
  ZNRT::trim(id);
  map[name] = parse_id(id);
}

void apply_text(std::map<std::string, int32_t>& map, const std::string& text) {
  std::vector<std::string> lines;
  ZNRT::split(text, lines, "\n");
  for (const std::string& l : lines) apply_line(map, l);
}

}  // namespace

void load_selection(znrt_net* net, const std::string& text) {
  if (net != nullptr) apply_text(net->selection_map, text);
}

void load_selection2(znrt_net* net, const std::string& text) {
  if (net != nullptr) apply_text(net->selection_map2, text);
}

int load_selection_file(znrt_net* net, FILE* stream) {
  if (net == nullptr || stream == nullptr) return 0;
  if (feof(stream)) return feof(stream);
  char buf[1024];
  for (;;) {
    if (fgets(buf, sizeof buf, stream) != nullptr) apply_line(net->selection_map, buf);
    if (feof(stream)) return feof(stream);
    if (ferror(stream)) return 0;  // a read error ends the import instead of retrying for ever
  }
}
