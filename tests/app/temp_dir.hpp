#pragma once
// A fresh folder of its own for each test, named "brelo-<what>-XXXXXX" in the system's
// temporary folder and removed with everything in it at the end.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace brelo::app::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view what) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("brelo-" + std::string(what) + "-XXXXXX")).string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace brelo::app::testing
