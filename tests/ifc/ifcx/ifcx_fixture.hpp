#pragma once
// IFCX documents for reader tests: the `data` entries written inline, read whole.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/ifc_document.hpp"
#include "ifc/ifcx/reader.hpp"

namespace brelo::ifc::testing {

inline std::string ifcx_text(std::string_view entries) {
  return R"({"header": {"ifcxVersion": "ifcx_alpha"}, "data": [)" + std::string(entries) + "]}";
}

// The document of a text that must read; an empty one (and a test failure) otherwise.
inline core::IfcDocument read_ifcx(std::string_view text) {
  auto doc = parse_ifcx(text);
  if (!doc) {
    ADD_FAILURE() << doc.error().message();
    return {};
  }
  return std::move(*doc);
}

inline core::IfcDocument read_entries(std::string_view entries) { return read_ifcx(ifcx_text(entries)); }

// The message of a failed read, or "ok".
inline std::string ifcx_outcome(std::string_view text) {
  auto doc = parse_ifcx(text);
  return doc ? std::string("ok") : doc.error().message();
}

}  // namespace brelo::ifc::testing
