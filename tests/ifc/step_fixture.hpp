#pragma once
// A parsed STEP file from the lines of its data section, for decoder and builder tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace brelo::ifc::testing
