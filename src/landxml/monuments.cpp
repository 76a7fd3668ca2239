#include "landxml/monuments.hpp"

#include "landxml/attrs.hpp"
#include "support/try.hpp"
#include "support/white_space.hpp"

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
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == "Monument") {
          auto monument = BRELO_TRY(monument_attrs(ev));
          const auto text = BRELO_TRY(read_text(reader, ev.name()));
          // A blank text means no position was given: the monument stays at the origin.
          if (!support::trim_ws(text).empty()) monument.position = BRELO_TRY(parse_point3_with(text, format));
          monuments.push_back(std::move(monument));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      case xml::EventKind::Empty:
        if (ev.local_name() == "Monument") monuments.push_back(BRELO_TRY(monument_attrs(ev)));
        break;
      case xml::EventKind::End:
        if (ev.local_name() == "Monuments") return {};
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{"Monuments"});
      default:
        break;
    }
  }
}

}  // namespace brelo::landxml
