/*
 * Checks the JSON writer output. `PrettyWriter` indents two spaces per level, keeps empty arrays
 * and objects on one line, writes NaN as null and writes floats shortest. `append_escaped` adds a
 * quoted, escaped string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/json_writer.hpp"

namespace brelo::support::json {
namespace {

TEST(JsonWriter, PrettyLayout) {
  PrettyWriter w;
  w.begin_object();
  w.key("a");
  w.u64(1);
  w.key("empty_list");
  w.begin_array();
  w.end_array();
  w.key("empty_object");
  w.begin_object();
  w.end_object();
  w.key("list");
  w.begin_array();
  w.u64(7);
  w.begin_object();
  w.key("x");
  // NaN has no JSON number, so it comes out as null.
  w.f64(NAN);
  w.end_object();
  w.end_array();
  w.key("f");
  w.f32(0.1f);
  w.key("t");
  w.boolean(true);
  w.key("n");
  w.null();
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"a\": 1,\n"
            "  \"empty_list\": [],\n"
            "  \"empty_object\": {},\n"
            "  \"list\": [\n"
            "    7,\n"
            "    {\n"
            "      \"x\": null\n"
            "    }\n"
            "  ],\n"
            "  \"f\": 0.1,\n"
            "  \"t\": true,\n"
            "  \"n\": null\n"
            "}");
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  append_escaped(out, std::string("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f \xC3\xA9", 17));
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f \xC3\xA9\"");
}

}  // namespace
}  // namespace brelo::support::json
