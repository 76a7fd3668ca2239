#pragma once
// The attribute idioms the element readers repeat: a text that is empty when absent, and a
// number read straight from an attribute.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "support/try.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// For the names a record always has: the empty text when the attribute is absent.
inline std::expected<std::string, ParseError> attr_or_empty(const xml::Event& tag,
                                                            std::string_view local_name) {
  auto value = BRELO_TRY(attr_str(tag, local_name));
  return value ? std::move(*value) : std::string();
}

inline std::expected<std::optional<double>, ParseError> attr_f64(const xml::Event& tag,
                                                                 std::string_view local_name) {
  return parse_f64_opt(BRELO_TRY(attr_str(tag, local_name)));
}

inline std::expected<std::optional<std::uint32_t>, ParseError> attr_u32(const xml::Event& tag,
                                                                       std::string_view local_name) {
  return parse_u32_opt(BRELO_TRY(attr_str(tag, local_name)));
}

}  // namespace brelo::landxml
