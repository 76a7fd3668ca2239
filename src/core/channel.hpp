#pragma once
// Open channels and their links.
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::core {

struct ChannelLink {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> ref_start;
  std::optional<std::string> ref_end;
  // A roughness coefficient and a ratio: never scaled.
  std::optional<double> manning_n;
  std::optional<double> slope;
  std::optional<double> length;
  // The origin when the link has no Start or End; still counted in bounds.
  Point3 start;
  Point3 end;

  bool operator==(const ChannelLink&) const = default;
};

// One Channel element of a Channels container.
struct Channels {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> channel_type;
  std::vector<ChannelLink> links;

  bool operator==(const Channels&) const = default;
};

}  // namespace brelo::core
