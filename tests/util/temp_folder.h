// temp_folder.h: a fresh folder under the test temp dir for tests that write files; the files
// named through Path() and the folder are removed when the object goes.
#ifndef KAZ_TESTS_UTIL_TEMP_FOLDER_H
#define KAZ_TESTS_UTIL_TEMP_FOLDER_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kaztest {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string t = testing::TempDir() + prefix + "_XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) dir_ = buf.data();
  }
  ~TempFolder() {
    for (const std::string& f : files_) unlink(f.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }
  // A path inside the folder, removed with it.
  std::string Path(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

// Little-endian fields of a file's bytes.
inline uint32_t LeU32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint32_t LeU16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

}  // namespace kaztest

#endif
