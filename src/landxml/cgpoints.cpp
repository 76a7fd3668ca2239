#include "landxml/cgpoints.hpp"

#include <string>

#include "landxml/attrs.hpp"
#include "landxml/metadata.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"
#include "xml/text.hpp"

namespace brelo::landxml {

namespace {

// Reads the body of a CgPoint in start form into `point`, whose attributes are already set.
// `text` is a buffer reused from point to point.
std::expected<void, ParseError> read_point_body(xml::Reader& reader, core::CgPoint& point,
                                                PointFormat format, std::string& text) {
  text.clear();
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start: {
        const auto local = ev.local_name();
        if (local == "Feature") {
          point.features.push_back(BRELO_TRY(parse_feature(reader, ev)));
        } else if (local == "DataPointSymbol") {
          point.symbol = BRELO_TRY(parse_data_point_symbol(ev));
          BRELO_TRY(skip_to_end(reader, ev.name()));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case xml::EventKind::Empty:
        if (ev.local_name() == "DataPointSymbol") point.symbol = BRELO_TRY(parse_data_point_symbol(ev));
        break;
      case xml::EventKind::Text:
        BRELO_TRY(xml::append_text(text, ev));
        break;
      case xml::EventKind::CData:
        BRELO_TRY(xml::append_cdata(text, ev));
        break;
      case xml::EventKind::End:
        if (ev.local_name() == "CgPoint") {
          // A blank text means the point was not given: it stays at the origin.
          if (auto position = BRELO_TRY(parse_point3_opt(text, format))) point.point = *position;
          return {};
        }
        break;
      case xml::EventKind::Eof:
        return unexpected_eof("CgPoint");
      default:
        break;
    }
  }
}

}  // namespace

std::expected<core::CgPoint, ParseError> empty_cg_point_from_attrs(const xml::Event& tag) {
  core::CgPoint point;
  point.id = BRELO_TRY(attr_str(tag, "id"));
  point.name = BRELO_TRY(attr_str(tag, "name"));
  point.code = BRELO_TRY(attr_str(tag, "code"));
  point.desc = BRELO_TRY(attr_str(tag, "desc"));
  point.m = BRELO_TRY(attr_u32(tag, "m"));
  return point;
}

std::expected<void, ParseError> parse_cgpoints(xml::Reader& reader, std::vector<core::CgPoint>& points,
                                               const std::optional<std::string>& group_name,
                                               PointFormat format) {
  // Groups nest in real exports (InfraModel writes three levels); skipping an inner group
  // would silently drop its points, so each nested group is read like the outer one: its
  // points carry its own name and follow its own pntFormat, else the enclosing group's.
  // The open groups are a stack, never a recursion the input could deepen.
  struct Group {
    std::optional<std::string> name;
    PointFormat format;
  };
  std::vector<Group> groups;
  groups.push_back({group_name, format});
  std::string text;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == "CgPoint") {
          auto point = BRELO_TRY(empty_cg_point_from_attrs(ev));
          BRELO_TRY(read_point_body(reader, point, groups.back().format, text));
          point.group = groups.back().name;
          points.push_back(std::move(point));
        } else if (ev.local_name() == "CgPoints") {
          auto name = BRELO_TRY(attr_str(ev, "name"));
          const auto own = BRELO_TRY(attr_str(ev, "pntFormat"));
          const PointFormat inner = own ? PointFormat::from_attr(*own) : groups.back().format;
          groups.push_back({std::move(name), inner});
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      case xml::EventKind::Empty:
        if (ev.local_name() == "CgPoint") {
          auto point = BRELO_TRY(empty_cg_point_from_attrs(ev));
          point.group = groups.back().name;
          points.push_back(std::move(point));
        }
        break;
      case xml::EventKind::End:
        if (ev.local_name() == "CgPoints") {
          groups.pop_back();
          if (groups.empty()) return {};
        }
        break;
      case xml::EventKind::Eof:
        return unexpected_eof("CgPoints");
      default:
        break;
    }
  }
}

}  // namespace brelo::landxml
