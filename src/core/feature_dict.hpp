#pragma once
// The feature dictionary a document names.
#include <optional>
#include <string>
#include <vector>

namespace brelo::core {

struct DocFileRef {
  std::optional<std::string> name;
  std::optional<std::string> location;

  bool operator==(const DocFileRef&) const = default;
};

struct FeatureDictionary {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::vector<DocFileRef> doc_file_refs;

  bool operator==(const FeatureDictionary&) const = default;
};

}  // namespace brelo::core
