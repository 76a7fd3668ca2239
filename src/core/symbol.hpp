#pragma once
// An entry of the symbol table.
#include <optional>
#include <string>

namespace brelo::core {

struct Symbol {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> symbol_type;
  // The payload without white space, kept as text and never decoded.
  std::optional<std::string> hex_string;

  bool operator==(const Symbol&) const = default;
};

}  // namespace brelo::core
