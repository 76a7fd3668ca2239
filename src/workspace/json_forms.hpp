#pragma once
// JSON forms of the core value records the manifest stores: Point3 as {"x", "y", "z"},
// Aabb as {"min", "max"}, CoordinateSystem with all nine keys (absent ones as null). They
// live here, beside the manifest, so that the core records stay free of JSON code.
//
// Reading accepts the object form (any key order, unknown keys skipped) and the array form
// (values in field order). Every key of Point3 and Aabb is required; every key of
// CoordinateSystem is optional (null or missing reads as absent) in the object form, all
// nine values are needed in the array form.
#include <string>
#include <string_view>

#include "core/coord.hpp"
#include "core/geometry.hpp"
#include "support/json_document.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

namespace brelo::workspace {

// One record at the reader's position.
support::json::Result<core::Point3> read_point3(support::json::Reader& r);
support::json::Result<core::Aabb> read_aabb(support::json::Reader& r);
support::json::Result<core::CoordinateSystem> read_coordinate_system(support::json::Reader& r);

// A Point3 from a value buffered before it was known to be one (errors without position,
// in the buffered wording: "unit value", "... elements in sequence").
support::json::Result<core::Point3> point3_from_content(support::json::Value v);

// A whole text holding one record and nothing but white space after it.
support::json::Result<core::Point3> point3_from_json(std::string_view text);
support::json::Result<core::Aabb> aabb_from_json(std::string_view text);
support::json::Result<core::CoordinateSystem> coordinate_system_from_json(std::string_view text);

// Writing; a NaN or infinite component is written as null (which does not read back).
void write_point3(support::json::PrettyWriter& w, const core::Point3& p);
void write_aabb(support::json::PrettyWriter& w, const core::Aabb& box);
void write_coordinate_system(support::json::PrettyWriter& w, const core::CoordinateSystem& cs);

}  // namespace brelo::workspace
