/*
 * Turns LandXML metadata tags into core records. Each record starts from its tag's attributes, all
 * read as optional except Property's label, which goes through attr_or_empty; the first attribute
 * error ends the record and is returned. For the start-tag forms the reader is then moved past the
 * matching end tag. Feature and IdentifiedFeature gather their Property children through
 * read_tag_records, while LocationAddress discards its body with skip_to_end_by_tag. The empty_
 * builders serve self-closing tags, which have no body to consume.
 */
#include "landxml/metadata.hpp"

#include "landxml/attrs.hpp"
#include "landxml/reading.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"

namespace brelo::landxml {

namespace {

// Built from the tag alone; whatever a Property element holds is left to the read_tag_records loop
// that calls this.
std::expected<core::Property, ParseError> property_from(const xml::Event& tag) {
  core::Property property;
  property.label = BRELO_TRY(attr_or_empty(tag, "label"));
  property.value = BRELO_TRY(attr_str(tag, "value"));
  return property;
}

// Shared by the start and self-closing forms of both Feature and IdentifiedFeature, so both kinds
// of element give the same core::Feature fields.
std::expected<core::Feature, ParseError> feature_attrs(const xml::Event& tag) {
  core::Feature feature;
  feature.name = BRELO_TRY(attr_str(tag, "name"));
  feature.desc = BRELO_TRY(attr_str(tag, "desc"));
  feature.code = BRELO_TRY(attr_str(tag, "code"));
  feature.source = BRELO_TRY(attr_str(tag, "source"));
  return feature;
}

}  // namespace

// The attributes come from the start tag before any body event is read. Properties are gathered in
// a local vector and moved in only once the end tag is reached, so on a body error the half-built
// feature is dropped and only the error is returned.
std::expected<core::Feature, ParseError> parse_feature(xml::Reader& reader, const xml::Event& start) {
  auto feature = BRELO_TRY(feature_attrs(start));
  std::vector<core::Property> properties;
  BRELO_TRY(read_properties_body(reader, "Feature", properties));
  feature.properties = std::move(properties);
  return feature;
}

// Differs from parse_feature only in the local name of the end tag that stops the body.
std::expected<core::Feature, ParseError> parse_identified_feature(xml::Reader& reader,
                                                                  const xml::Event& start) {
  auto feature = BRELO_TRY(feature_attrs(start));
  std::vector<core::Property> properties;
  BRELO_TRY(read_properties_body(reader, "IdentifiedFeature", properties));
  feature.properties = std::move(properties);
  return feature;
}

std::expected<void, ParseError> read_properties_body(xml::Reader& reader, std::string_view tag,
                                                     std::vector<core::Property>& properties) {
  return read_tag_records(reader, tag, "Property", properties, property_from);
}

// Unlike the features, nothing inside the element is kept: the attributes are read first, then the
// body is discarded up to the LocationAddress end tag.
std::expected<core::LocationAddress, ParseError> parse_location_address(xml::Reader& reader,
                                                                        const xml::Event& start) {
  auto address = BRELO_TRY(empty_location_address(start));
  BRELO_TRY(skip_to_end_by_tag(reader, "LocationAddress"));
  return address;
}

// depth starts at 1 for the start tag the caller has already consumed. Trace for
// <a:T><T/><T></b:T></T>: the self-closing T is not a Start event and leaves depth at 1; the inner
// <T> raises it to 2; </b:T> lowers it to 1; the last </T> reaches 0 and returns. Text and
// elements of other names pass through without changing depth.
std::expected<void, ParseError> skip_to_end_by_tag(xml::Reader& reader, std::string_view tag) {
  std::size_t depth = 1;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.local_name() == tag) ++depth;
        break;
      case xml::EventKind::End:
        if (ev.local_name() == tag && --depth == 0) return {};
        break;
      case xml::EventKind::Eof:
        // Input that ends before depth returns to zero is reported against `tag`.
        return unexpected_eof(tag);
      default:
        break;
    }
  }
}

std::expected<core::Feature, ParseError> empty_feature(const xml::Event& tag) { return feature_attrs(tag); }

// A self-closing IdentifiedFeature goes through the same attribute builder as Feature.
std::expected<core::Feature, ParseError> empty_identified_feature(const xml::Event& tag) {
  return empty_feature(tag);
}

// All eight attributes are optional; a missing one leaves its field unset instead of failing.
std::expected<core::LocationAddress, ParseError> empty_location_address(const xml::Event& tag) {
  core::LocationAddress address;
  address.address_name = BRELO_TRY(attr_str(tag, "addressName"));
  address.number = BRELO_TRY(attr_str(tag, "number"));
  address.street_name = BRELO_TRY(attr_str(tag, "streetName"));
  address.city = BRELO_TRY(attr_str(tag, "city"));
  address.county = BRELO_TRY(attr_str(tag, "county"));
  address.state = BRELO_TRY(attr_str(tag, "state"));
  address.country = BRELO_TRY(attr_str(tag, "country"));
  address.postal_code = BRELO_TRY(attr_str(tag, "postalCode"));
  return address;
}

std::expected<core::Title, ParseError> empty_title(const xml::Event& tag) {
  core::Title title;
  title.name = BRELO_TRY(attr_str(tag, "name"));
  title.desc = BRELO_TRY(attr_str(tag, "desc"));
  title.title_type = BRELO_TRY(attr_str(tag, "titleType"));
  title.purpose = BRELO_TRY(attr_str(tag, "purpose"));
  title.owner = BRELO_TRY(attr_str(tag, "owner"));
  return title;
}

// Only scale is numeric, read with attr_f64; an error there is returned and no symbol is built.
std::expected<core::DataPointSymbol, ParseError> parse_data_point_symbol(const xml::Event& tag) {
  core::DataPointSymbol symbol;
  symbol.symbol_type = BRELO_TRY(attr_str(tag, "symbolType"));
  symbol.scale = BRELO_TRY(attr_f64(tag, "scale"));
  symbol.color = BRELO_TRY(attr_str(tag, "color"));
  return symbol;
}

}  // namespace brelo::landxml
