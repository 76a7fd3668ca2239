#pragma once
// A parsed STEP file from the lines of its data section, for decoder and builder tests, and the
// steps a whole read of a file takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/budget.hpp"
#include "ifc/reader.hpp"
#include "ifc/step/access.hpp"
#include "ifc/step/file.hpp"

namespace brelo::ifc::testing {

struct StepFixture {
  explicit StepFixture(std::string_view data, std::string_view schema = "IFC4")
      : text("ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('" + std::string(schema) + "'));\nENDSEC;\nDATA;\n" +
             std::string(data) + "\nENDSEC;\nEND-ISO-10303-21;\n") {
    auto parsed = parse_step(text);
    if (!parsed) {
      ADD_FAILURE() << parsed.error().message();
      parsed = parse_step("ISO-10303-21;HEADER;ENDSEC;DATA;ENDSEC;");
    }
    file = std::move(*parsed);
    ctx = Ctx{file.table.get(), schema_version_from_string(schema_text(*file.table, file.header))};
  }
  std::string text;
  StepFile file;
  Ctx ctx;
};

// The message of a failed decode, or "ok".
template <class T>
std::string error_of(const Decoded<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

// The steps a whole read of `text` takes.
inline std::uint64_t steps_of(const std::string& text) {
  core::ExpansionBudget budget(core::resolved_limits({}, text.size()));
  const auto doc = parse_ifc_str(text, {}, budget);
  EXPECT_TRUE(doc) << doc.error().message();
  return budget.work_used();
}

}  // namespace brelo::ifc::testing
