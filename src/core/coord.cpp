#include "core/coord.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace brelo::core {

namespace {

// Lower-case form of one character, one or two characters long. Only the case of ASCII
// letters matters to the matching below: every name it accepts is ASCII, lower-casing never
// turns a letter or digit into anything else or back, and the only characters outside ASCII
// whose lower-case form is ASCII are U+212A KELVIN SIGN (k) and U+0130 (i followed by
// U+0307, which is neither letter nor digit and so splits the word). Other characters are
// kept as they are; a word holding one can never match.
std::pair<char32_t, char32_t> lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return {c + 32, 0};
  if (c == 0x212A) return {U'k', 0};
  if (c == 0x130) return {U'i', 0x307};
  return {c, 0};
}

// The words of the name, lower case, joined by single spaces.
std::string normalise(std::string_view text) {
  std::string owned;
  if (support::check_utf8(text)) {
    owned = support::lossy_utf8(text);
    text = owned;
  }
  std::string out;
  bool in_word = false;
  auto take = [&](char32_t c) {
    if (support::is_alphanumeric(c)) {
      support::append_utf8(out, c);
      in_word = true;
    } else if (in_word) {
      out.push_back(' ');
      in_word = false;
    }
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [first, second] = lower(support::next_scalar(text, i));
    take(first);
    if (second != 0) take(second);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A zone token: one or more ASCII digits with value 1 to 60, optionally followed by one n or s.
std::optional<std::uint32_t> zone_number(std::string_view token) {
  if (!token.empty() && (token.back() == 'n' || token.back() == 's')) token.remove_suffix(1);
  if (token.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    // Leading zeros are allowed, so only the value is bounded.
    if (value > 60) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1 || value > 60) return std::nullopt;
  return value;
}

struct ZoneRule {
  std::string_view keyword;
  bool south_only;
  bool north_only;
  std::array<std::string_view, 4> datums;
  std::uint32_t first_zone;
  std::uint32_t last_zone;
  std::uint32_t base;
};

constexpr ZoneRule kZoneRules[] = {
    {"utm", true, false, {"wgs84", "wgs 84"}, 1, 60, 32700},
    {"utm", false, true, {"wgs84", "wgs 84"}, 1, 60, 32600},
    {"utm", false, true, {"ed50", "ed 50"}, 28, 38, 23000},
    {"utm", false, true, {"nad83"}, 1, 23, 26900},
    {"utm", false, true, {"nad27"}, 1, 22, 26700},
    {"utm", false, true, {"etrs89", "etrs 89", "etrf89", "etrf 89"}, 28, 38, 25800},
    {"mga", false, false, {"gda94"}, 48, 58, 28300},
    {"mga", false, false, {"gda2020"}, 46, 59, 7800},
};

constexpr std::pair<std::string_view, std::uint32_t> kAliases[] = {
    {"wgs 84", 4326}, {"wgs84", 4326}, {"etrs89", 4258}, {"etrs 89", 4258}, {"nad83", 4269},
    {"nad27", 4267},  {"gda94", 4283}, {"gda2020", 7844}, {"ed50", 4230},
};

}  // namespace

std::optional<std::uint32_t> resolve_crs_name(std::string_view name) {
  const std::string text = normalise(name);
  for (const auto& [alias, code] : kAliases)
    if (text == alias) return code;

  std::vector<std::string_view> tokens;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    tokens.push_back(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  if (tokens.empty()) return std::nullopt;

  // Only the last zone-like token counts; a failure later on does not resume the scan.
  std::size_t zone_at = tokens.size();
  std::uint32_t zone = 0;
  for (std::size_t i = tokens.size(); i-- > 0;) {
    if (auto z = zone_number(tokens[i])) {
      zone_at = i;
      zone = *z;
      break;
    }
  }
  if (zone_at == tokens.size() || zone_at == 0) return std::nullopt;
  const bool south = tokens[zone_at].back() == 's';

  std::size_t keyword_at = zone_at;
  for (std::size_t i = zone_at; i-- > 0;) {
    if (tokens[i] == "utm" || tokens[i] == "mga") {
      keyword_at = i;
      break;
    }
  }
  if (keyword_at == zone_at) return std::nullopt;
  const std::string_view keyword = tokens[keyword_at];

  std::string datum;
  for (std::size_t i = 0; i < keyword_at; ++i) {
    if (i > 0) datum.push_back(' ');
    datum.append(tokens[i]);
  }

  for (const ZoneRule& rule : kZoneRules) {
    if (rule.keyword != keyword) continue;
    if (rule.south_only && !south) continue;
    if (rule.north_only && south) continue;
    bool datum_matches = false;
    for (std::string_view d : rule.datums) datum_matches |= !d.empty() && d == datum;
    if (!datum_matches) continue;
    if (zone < rule.first_zone || zone > rule.last_zone) continue;
    return rule.base + zone;
  }
  return std::nullopt;
}

}  // namespace brelo::core
