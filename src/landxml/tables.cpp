#include "landxml/tables.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "landxml/attrs.hpp"
#include "landxml/walk.hpp"
#include "support/try.hpp"
#include "support/white_space.hpp"

namespace brelo::landxml {

namespace {

std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  support::WsSplit pieces(text);
  while (auto piece = pieces.next()) out.append(*piece);
  return out;
}

// The loop shared by the symbol and texture-image tables: `item` elements become records
// whose payload is the text of their last `hex` child.
template <class Record, class FromTag>
std::expected<void, ParseError> read_hex_table(xml::Reader& reader, std::string_view table, std::string_view item,
                                               std::string_view hex, std::vector<Record>& records,
                                               FromTag from_tag) {
  return read_items(
      reader, table, item,
      [&](const xml::Event& tag) -> std::expected<void, ParseError> {
        BRELO_TRY(take_record<Record>());
        Record record = BRELO_TRY(from_tag(tag));
        BRELO_TRY(read_items(reader, item, hex, [&](const xml::Event& child) -> std::expected<void, ParseError> {
          record.hex_string = without_white_space(BRELO_TRY(read_text(reader, child.name())));
          return {};
        }));
        records.push_back(std::move(record));
        return {};
      },
      [&](const xml::Event& tag) { return append_record(records, [&] { return from_tag(tag); }); });
}

}  // namespace

std::expected<core::Symbol, ParseError> symbol_from_attrs(const xml::Event& tag) {
  core::Symbol symbol;
  symbol.name = BRELO_TRY(attr_or_empty(tag, "name"));
  symbol.desc = BRELO_TRY(attr_str(tag, "desc"));
  symbol.symbol_type = BRELO_TRY(attr_str(tag, "type"));
  return symbol;
}

std::expected<core::TextureImage, ParseError> texture_image_from_attrs(const xml::Event& tag) {
  core::TextureImage image;
  image.name = BRELO_TRY(attr_or_empty(tag, "name"));
  image.desc = BRELO_TRY(attr_str(tag, "desc"));
  image.mime_type = BRELO_TRY(attr_str(tag, "mimeType"));
  image.width = BRELO_TRY(attr_u32(tag, "width"));
  image.height = BRELO_TRY(attr_u32(tag, "height"));
  return image;
}

std::expected<core::Material, ParseError> material_from_attrs(const xml::Event& tag, std::uint32_t& running_index) {
  constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();
  core::Material material;
  if (auto index = BRELO_TRY(attr_u32(tag, "index"))) {
    material.index = *index;
    running_index = std::max(running_index, *index == kLast ? kLast : *index + 1);
  } else {
    material.index = running_index;
    if (running_index != kLast) ++running_index;
  }
  material.name = BRELO_TRY(attr_str(tag, "name"));
  material.desc = BRELO_TRY(attr_str(tag, "desc"));
  material.color = BRELO_TRY(attr_str(tag, "color"));
  material.texture_image_ref = BRELO_TRY(attr_str(tag, "textureImageRef"));
  material.texture_image_scale = BRELO_TRY(attr_f64(tag, "textureImageScale"));
  material.symbol_ref = BRELO_TRY(attr_str(tag, "symbolRef"));
  material.symbol_rotation = BRELO_TRY(attr_f64(tag, "symbolRotation"));
  material.symbol_x_scale = BRELO_TRY(attr_f64(tag, "symbolXScale"));
  material.symbol_y_scale = BRELO_TRY(attr_f64(tag, "symbolYScale"));
  material.symbol_z_scale = BRELO_TRY(attr_f64(tag, "symbolZScale"));
  return material;
}

std::expected<void, ParseError> parse_symbol_table(xml::Reader& reader, std::vector<core::Symbol>& symbols) {
  return read_hex_table(reader, "SymbolTable", "Symbol", "SymbolHexString", symbols, symbol_from_attrs);
}

std::expected<void, ParseError> parse_texture_image_table(xml::Reader& reader,
                                                          std::vector<core::TextureImage>& images) {
  return read_hex_table(reader, "TextureImageTable", "TextureImage", "TextureHexString", images,
                        texture_image_from_attrs);
}

std::expected<void, ParseError> parse_material_table(xml::Reader& reader, std::vector<core::Material>& materials) {
  std::uint32_t running_index = 0;
  // A material is its attributes alone; its content is skipped unread.
  return read_items(
      reader, "MaterialTable", "Material",
      [&](const xml::Event& tag) -> std::expected<void, ParseError> {
        BRELO_TRY(append_record(materials, [&] { return material_from_attrs(tag, running_index); }));
        return skip_to_end(reader, tag.name());
      },
      [&](const xml::Event& tag) {
        return append_record(materials, [&] { return material_from_attrs(tag, running_index); });
      });
}

}  // namespace brelo::landxml
