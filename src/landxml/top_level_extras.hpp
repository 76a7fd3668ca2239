#pragma once
// Readers of top-level records the system keeps without interpreting them: volume
// calculations, channels with their links, and amendments.
#include <expected>
#include <vector>

#include "core/channel.hpp"
#include "core/document.hpp"
#include "core/volume.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

// One VolumeCalc per Volume tag, start or self-closing. A Volume's content is read at the
// Volumes level, so a nested Volume is one more record.
std::expected<void, ParseError> parse_volumes(xml::Reader& reader, std::vector<core::VolumeCalc>& volumes);

// One Channels record per Channel start tag, one ChannelLink per ChannelLink start tag, with
// Start and End read in `format`, the root's point order.
std::expected<void, ParseError> parse_channels(xml::Reader& reader, std::vector<core::Channels>& channels,
                                               PointFormat format);

// One Amendment per Amendment tag, read like Volumes.
std::expected<void, ParseError> parse_amendments(xml::Reader& reader, std::vector<core::Amendment>& amendments);

}  // namespace brelo::landxml
