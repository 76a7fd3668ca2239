#include "landxml/top_level_extras.hpp"

#include <string>

#include "landxml/attrs.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"

namespace brelo::landxml {

namespace {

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
        if (is_start || is_end) {
          if (auto point = BRELO_TRY(parse_point3_opt(text, format))) (is_start ? link.start : link.end) = *point;
        }
        break;
      }
      case xml::EventKind::End:
        if (ev.local_name() == "ChannelLink") return {};
        break;
      case xml::EventKind::Eof:
        return unexpected_eof("ChannelLink");
      default:
        break;
    }
  }
}

std::expected<void, ParseError> read_channel(xml::Reader& reader, core::Channels& channel, PointFormat format) {
  return read_records(reader, "Channel", "ChannelLink", channel.links,
                      [&](const xml::Event& tag) -> std::expected<core::ChannelLink, ParseError> {
                        core::ChannelLink link;
                        link.name = BRELO_TRY(attr_or_empty(tag, "name"));
                        link.desc = BRELO_TRY(attr_str(tag, "desc"));
                        link.ref_start = BRELO_TRY(attr_str(tag, "refStart"));
                        link.ref_end = BRELO_TRY(attr_str(tag, "refEnd"));
                        link.manning_n = BRELO_TRY(attr_f64(tag, "manningN"));
                        link.slope = BRELO_TRY(attr_f64(tag, "slope"));
                        link.length = BRELO_TRY(attr_f64(tag, "length"));
                        BRELO_TRY(read_link(reader, link, format));
                        return link;
                      });
}

}  // namespace

std::expected<void, ParseError> parse_volumes(xml::Reader& reader, std::vector<core::VolumeCalc>& volumes) {
  // An item's content is not skipped: a nested item is one more record.
  return read_tag_records(reader, "Volumes", "Volume", volumes, volume_from);
}

std::expected<void, ParseError> parse_amendments(xml::Reader& reader, std::vector<core::Amendment>& amendments) {
  return read_tag_records(reader, "Amendments", "Amendment", amendments, amendment_from);
}

std::expected<void, ParseError> parse_channels(xml::Reader& reader, std::vector<core::Channels>& channels,
                                               PointFormat format) {
  return read_records(reader, "Channels", "Channel", channels,
                      [&](const xml::Event& tag) -> std::expected<core::Channels, ParseError> {
                        core::Channels channel;
                        channel.name = BRELO_TRY(attr_or_empty(tag, "name"));
                        channel.desc = BRELO_TRY(attr_str(tag, "desc"));
                        channel.channel_type = BRELO_TRY(attr_str(tag, "channelType"));
                        BRELO_TRY(read_channel(reader, channel, format));
                        return channel;
                      });
}

}  // namespace brelo::landxml
