#pragma once
// The places the files of an extraction take below the output directory, each claimed as a file
// or a folder by the first stored name that needs it, so that two names that would write one
// file, or a file where another name needs a folder, are refused before anything is written.
//
// A place is a node of a tree of name parts: a child is found by its parent and its part, and
// the part's bytes stay in the name that first needed it. Claiming a name therefore costs its
// own bytes once, however deep it goes, where one text per folder prefix would cost the square
// of its length.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/rules.hpp"

namespace brelo::workspace {

class Claims {
 public:
  static constexpr std::string_view kManifestFile = "manifest.json";

  // manifest.json is claimed first.
  Claims();

  // Claims the places of `stored`, which must stay alive and unchanged while the claims are
  // used. None when it takes nothing another name has; otherwise the refusal. `repeat` is set
  // when the very same name came before: it is the same entry, so its file is written once.
  std::optional<std::string> claim(std::string_view stored, bool& repeat);

  // Whether a stored name takes `top`, a name directly inside the output directory.
  bool taken(std::string_view top) const;

  // The bytes the claims hold, for the tests of their growth.
  std::size_t bytes_held() const;

  // A place claimed: a part inside the folder numbered `folder`, to be a file or a folder.
  struct Place {
    std::uint32_t folder;
    std::string_view part;
    bool file;
  };
  // The places are numbered in the order they were first claimed, each once however many names
  // share it: 0 is the output directory itself (no folder, no part), 1 manifest.json, and a place
  // comes after the folder that holds it.
  std::uint32_t places() const { return static_cast<std::uint32_t>(nodes_.size()); }
  Place place(std::uint32_t n) const;
  // The place a claimed name that names a file lands on; 0 for a name that was not claimed.
  std::uint32_t place_of(std::string_view stored) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  struct Node {
    std::uint32_t parent;
    std::uint32_t claimant;  // index in names_ of the name that claimed it
    std::uint32_t offset;    // where the part stands in that name
    std::uint32_t hash;
    std::uint32_t length : 31;  // of the part
    std::uint32_t file : 1;
  };

  std::string_view part_of(const Node& node) const;
  static std::uint32_t hash_of(std::uint32_t parent, std::string_view part);
  // The child of `parent` named `part`, or kNone.
  std::uint32_t find(std::uint32_t parent, std::string_view part, std::uint32_t hash) const;
  std::uint32_t add(std::uint32_t parent, std::uint32_t claimant, std::string_view part,
                    std::uint32_t hash, bool file);
  void grow();
  std::string inside(std::string_view inner, std::uint32_t file_claimant) const;

  std::vector<std::string_view> names_;  // names_[0] is manifest.json
  std::vector<Node> nodes_;              // nodes_[0] is the output directory
  std::vector<std::uint32_t> slots_;     // open addressing over nodes_, kNone when empty
};

}  // namespace brelo::workspace
