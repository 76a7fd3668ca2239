#include "landxml/cgpoints.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "landxml/attrs.hpp"
#include "landxml/metadata.hpp"
#include "landxml/walk.hpp"
#include "support/memory.hpp"
#include "support/try.hpp"
#include "xml/text.hpp"

namespace brelo::landxml {

namespace {

// Reads the body of a CgPoint in start form into `point`, whose attributes are already set.
// `text` is a buffer reused from point to point.
std::expected<void, ParseError> read_point_body(xml::Reader& reader, core::CgPoint& point,
                                                PointFormat format, std::string& text) {
  text.clear();
  std::vector<core::Feature> features;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start: {
        const auto local = ev.local_name();
        if (local == "Feature") {
          BRELO_TRY(append_record(features, [&] { return parse_feature(reader, ev); }));
        } else if (local == "DataPointSymbol") {
          BRELO_TRY(take_box(point.symbol));
          point.symbol = BRELO_TRY(parse_data_point_symbol(ev));
          BRELO_TRY(skip_to_end(reader, ev.name()));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case xml::EventKind::Empty:
        if (ev.local_name() == "DataPointSymbol") {
          BRELO_TRY(take_box(point.symbol));
          point.symbol = BRELO_TRY(parse_data_point_symbol(ev));
        }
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
          point.features = std::move(features);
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
  static constexpr std::array<std::string_view, 5> kNames = {"id", "name", "code", "desc", "m"};
  core::CgPoint point;
  core::Text* const texts[] = {&point.id, &point.name, &point.code, &point.desc};
  BRELO_TRY(read_attrs(tag, kNames, [&](std::size_t i, std::optional<std::string_view> value)
                                        -> std::expected<void, ParseError> {
    if (!value) return {};
    if (i < 4) {
      *texts[i] = *value;
    } else {
      point.m = BRELO_TRY(parse_u32(*value));
    }
    return {};
  }));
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
    core::Text name;
    PointFormat format;
  };
  std::vector<Group> groups;
  groups.push_back({group_name, format});
  // The shortest point, "<CgPoint/>", bounds how many the rest of the input can hold; a point
  // in memory is a dozen times that, so the room is kept to four times the rest in bytes. It
  // is taken when the array must grow, at least doubling it, so that a file of many groups
  // does not move its points once per group. One array per document: what is left unused
  // stays within four times the text, and giving it back would cost a copy of the array.
  constexpr std::uint64_t kShortestPoint = 10;
  constexpr std::uint64_t kAheadTimes = 4;
  const std::uint64_t rest = reader.remaining_hint();
  support::reserve_ahead(points, 1, support::elements_for_rest<core::CgPoint>(rest, kShortestPoint, kAheadTimes * rest));
  std::string text;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == "CgPoint") {
          auto point = BRELO_TRY(empty_cg_point_from_attrs(ev));
          BRELO_TRY(read_point_body(reader, point, groups.back().format, text));
          point.group = groups.back().name;
          BRELO_TRY(take_record<core::CgPoint>());
          support::make_room(points);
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
          BRELO_TRY(take_record<core::CgPoint>());
          support::make_room(points);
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
