/*
 * Reads the Monument children of a Monuments element into core::Monument records through
 * read_items. A start-tag monument gets its attributes and also a position parsed from its text in
 * the root's point format. A self-closing one gets attributes only, through append_record.
 */
#include "landxml/monuments.hpp"

#include "landxml/attrs.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"

namespace brelo::landxml {

namespace {

std::expected<core::Monument, ParseError> monument_attrs(const xml::Event& tag) {
  core::Monument monument;
  monument.name = BRELO_TRY(attr_or_empty(tag, "name"));
  monument.desc = BRELO_TRY(attr_str(tag, "desc"));
  monument.state = BRELO_TRY(attr_str(tag, "state"));
  monument.monument_type = BRELO_TRY(attr_str(tag, "type"));
  monument.pnt_ref = BRELO_TRY(attr_str(tag, "pntRef"));
  return monument;
}

}  // namespace

std::expected<void, ParseError> parse_monuments(xml::Reader& reader, std::vector<core::Monument>& monuments,
                                                PointFormat format) {
  return read_items(
      reader, "Monuments", "Monument",
      [&](const xml::Event& tag) -> std::expected<void, ParseError> {
        // The budget is charged before the monument is built, so a document already past its
        // budget stops here.
        BRELO_TRY(take_record<core::Monument>());
        auto monument = BRELO_TRY(monument_attrs(tag));
        const auto text = BRELO_TRY(read_text(reader, tag.name()));
        // A blank text means no position was given: the monument stays at the origin.
        if (auto position = BRELO_TRY(parse_point3_opt(text, format))) monument.position = *position;
        monuments.push_back(std::move(monument));
        return {};
      },
      [&](const xml::Event& tag) { return append_record(monuments, [&] { return monument_attrs(tag); }); });
}

}  // namespace brelo::landxml
