#pragma once
// Readers of the presentation tables: symbols, materials and texture images. Hexadecimal
// payloads are kept as text without white space, never decoded.
#include <cstdint>
#include <expected>
#include <vector>

#include "core/imagery.hpp"
#include "core/material.hpp"
#include "core/symbol.hpp"
#include "landxml/error.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

std::expected<void, ParseError> parse_symbol_table(xml::Reader& reader, std::vector<core::Symbol>& symbols);
std::expected<void, ParseError> parse_material_table(xml::Reader& reader, std::vector<core::Material>& materials);
std::expected<void, ParseError> parse_texture_image_table(xml::Reader& reader,
                                                          std::vector<core::TextureImage>& images);

// name, desc, type; no hexadecimal text.
std::expected<core::Symbol, ParseError> symbol_from_attrs(const xml::Event& tag);
// name, desc, mimeType, width, height; no hexadecimal text.
std::expected<core::TextureImage, ParseError> texture_image_from_attrs(const xml::Event& tag);
// `running_index` is the table's counter: an absent index takes it and advances it by one,
// a present index v moves it to at least v + 1; it stops at 4294967295 instead of wrapping.
std::expected<core::Material, ParseError> material_from_attrs(const xml::Event& tag, std::uint32_t& running_index);

}  // namespace brelo::landxml
