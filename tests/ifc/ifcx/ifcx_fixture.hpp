#pragma once
// IFCX documents for reader tests: the `data` entries written inline, read whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/budget.hpp"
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

// The message of a read whose document may take `bytes`, or "ok"; `taken` gets what the read
// took from its budget and `doc` what it read.
inline std::string ifcx_outcome(std::string_view text, std::uint64_t bytes, std::uint64_t* taken = nullptr,
                                core::IfcDocument* doc = nullptr) {
  core::ExpansionBudget budget(core::resolved_limits({bytes, 0}, text.size()));
  auto read = parse_ifcx(text, budget);
  if (taken != nullptr) *taken = budget.bytes_used();
  if (!read) return read.error().message();
  if (doc != nullptr) *doc = std::move(*read);
  return "ok";
}

// The message of a read that may take `steps` of work (0: as many as its size allows), or "ok";
// `taken` gets the steps the read took.
inline std::string ifcx_work_outcome(std::string_view text, std::uint64_t steps, std::uint64_t* taken = nullptr) {
  core::ExpansionBudget budget(core::resolved_limits({0, steps}, text.size()));
  auto read = parse_ifcx(text, budget);
  if (taken != nullptr) *taken = budget.work_used();
  return read ? std::string("ok") : read.error().message();
}

}  // namespace brelo::ifc::testing
