#pragma once
// The texts of one folder of the shared real-file corpus, for the benchmarks that measure real
// files beside generated ones. Empty when the corpus is not there.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brelo::bench {

// Every file of BRELO_CORPUS/<folder>, except those whose name contains one of `skip`.
inline std::vector<std::string> corpus_files(std::string_view folder, std::initializer_list<std::string_view> skip = {}) {
  std::vector<std::string> files;
  const std::filesystem::path dir = std::filesystem::path(BRELO_CORPUS) / folder;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    bool skipped = false;
    for (const std::string_view s : skip) skipped = skipped || name.find(s) != std::string::npos;
    if (skipped) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files.push_back(text.str());
  }
  return files;
}

}  // namespace brelo::bench
