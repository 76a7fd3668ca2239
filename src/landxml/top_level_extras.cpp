#include "landxml/top_level_extras.hpp"

#include <string>

#include "landxml/attrs.hpp"
#include "support/try.hpp"
#include "support/white_space.hpp"

namespace brelo::landxml {

namespace {

// The flat loop of Volumes and Amendments: `item` tags in either form give a record, the
// content of a start-form item is not skipped, other elements are.
template <class Record, class FromTag>
std::expected<void, ParseError> read_flat(xml::Reader& reader, std::string_view container, std::string_view item,
                                          std::vector<Record>& records, FromTag from_tag) {
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == item) {
          records.push_back(BRELO_TRY(from_tag(ev)));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      case xml::EventKind::Empty:
        if (ev.local_name() == item) records.push_back(BRELO_TRY(from_tag(ev)));
        break;
      case xml::EventKind::End:
        if (ev.local_name() == container) return {};
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{std::string(container)});
      default:
        break;
    }
  }
}

std::expected<core::VolumeCalc, ParseError> volume_from(const xml::Event& tag) {
  core::VolumeCalc volume;
  volume.name = BRELO_TRY(attr_str(tag, "name"));
  volume.desc = BRELO_TRY(attr_str(tag, "desc"));
  volume.volume_type = BRELO_TRY(attr_str(tag, "volumeType"));
  volume.existing_surface_ref = BRELO_TRY(attr_str(tag, "existingSurfaceRef"));
  volume.proposed_surface_ref = BRELO_TRY(attr_str(tag, "proposedSurfaceRef"));
  volume.cut_factor = BRELO_TRY(attr_f64(tag, "cutFactor"));
  volume.fill_factor = BRELO_TRY(attr_f64(tag, "fillFactor"));
  volume.cut_volume = BRELO_TRY(attr_f64(tag, "cutVolume"));
  volume.fill_volume = BRELO_TRY(attr_f64(tag, "fillVolume"));
  volume.net_volume = BRELO_TRY(attr_f64(tag, "netVolume"));
  return volume;
}

std::expected<core::Amendment, ParseError> amendment_from(const xml::Event& tag) {
  core::Amendment amendment;
  amendment.name = BRELO_TRY(attr_str(tag, "name"));
  amendment.desc = BRELO_TRY(attr_str(tag, "desc"));
  amendment.amendment_type = BRELO_TRY(attr_str(tag, "amendmentType"));
  amendment.time_stamp = BRELO_TRY(attr_str(tag, "timeStamp"));
  amendment.by = BRELO_TRY(attr_str(tag, "by"));
  return amendment;
}

std::expected<void, ParseError> read_link(xml::Reader& reader, core::ChannelLink& link, PointFormat format) {
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start: {
        const auto local = ev.local_name();
        const bool is_start = local == "Start";
        const bool is_end = local == "End";
        const auto text = BRELO_TRY(read_text(reader, ev.name()));
        // A blank Start or End is taken as no such child.
        if ((is_start || is_end) && !support::trim_ws(text).empty()) {
          (is_start ? link.start : link.end) = BRELO_TRY(parse_point3_with(text, format));
        }
        break;
      }
      case xml::EventKind::End:
        if (ev.local_name() == "ChannelLink") return {};
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{"ChannelLink"});
      default:
        break;
    }
  }
}

std::expected<void, ParseError> read_channel(xml::Reader& reader, core::Channels& channel, PointFormat format) {
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == "ChannelLink") {
          core::ChannelLink link;
          link.name = BRELO_TRY(attr_or_empty(ev, "name"));
          link.desc = BRELO_TRY(attr_str(ev, "desc"));
          link.ref_start = BRELO_TRY(attr_str(ev, "refStart"));
          link.ref_end = BRELO_TRY(attr_str(ev, "refEnd"));
          link.manning_n = BRELO_TRY(attr_f64(ev, "manningN"));
          link.slope = BRELO_TRY(attr_f64(ev, "slope"));
          link.length = BRELO_TRY(attr_f64(ev, "length"));
          BRELO_TRY(read_link(reader, link, format));
          channel.links.push_back(std::move(link));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      case xml::EventKind::End:
        if (ev.local_name() == "Channel") return {};
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{"Channel"});
      default:
        break;
    }
  }
}

}  // namespace

std::expected<void, ParseError> parse_volumes(xml::Reader& reader, std::vector<core::VolumeCalc>& volumes) {
  return read_flat(reader, "Volumes", "Volume", volumes, volume_from);
}

std::expected<void, ParseError> parse_amendments(xml::Reader& reader, std::vector<core::Amendment>& amendments) {
  return read_flat(reader, "Amendments", "Amendment", amendments, amendment_from);
}

std::expected<void, ParseError> parse_channels(xml::Reader& reader, std::vector<core::Channels>& channels,
                                               PointFormat format) {
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == "Channel") {
          core::Channels channel;
          channel.name = BRELO_TRY(attr_or_empty(ev, "name"));
          channel.desc = BRELO_TRY(attr_str(ev, "desc"));
          channel.channel_type = BRELO_TRY(attr_str(ev, "channelType"));
          BRELO_TRY(read_channel(reader, channel, format));
          channels.push_back(std::move(channel));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      case xml::EventKind::End:
        if (ev.local_name() == "Channels") return {};
        break;
      case xml::EventKind::Eof:
        return std::unexpected(ParseError::UnexpectedEof{"Channels"});
      default:
        break;
    }
  }
}

}  // namespace brelo::landxml
