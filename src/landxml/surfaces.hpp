#pragma once
// Reader of Surfaces: TIN surfaces given as identified points and faces naming three point
// ids, and grid surfaces given as a lattice of elevations that is triangulated here, two
// triangles per cell. The source data of a surface is read by source_data.hpp.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/surface.hpp"
#include "landxml/error.hpp"
#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace brelo::landxml {

namespace detail {

// The number a plain decimal id stands for: digits only, no leading zero (so "7" and "07"
// stay different ids), at most 9 digits.
inline std::optional<std::uint32_t> id_number(std::string_view key) {
  const std::size_t n = key.size();
  if (n == 0 || n > 9 || (key[0] == '0' && n > 1)) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t digit = static_cast<std::uint32_t>(static_cast<unsigned char>(key[i])) - '0';
    if (digit > 9) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace detail

// Maps the id of each P of one definition to the index of its point in the surface.
//
// Ids are not copied into the table: the surface keeps every id text in `point_ids` anyway,
// so the table holds only positions there. Within one definition, points and point_ids grow
// together, so a point's index is its id's position plus a fixed offset (the grid points
// appended by an earlier definition).
//
// Most files number their points 1, 2, 3, ... and list faces in that order. Such ids (plain
// decimal, no sign or leading zero) index a flat array directly, which keeps the lookups of
// neighbouring faces close together in memory; the array grows only to about twice the number
// of ids read, so one huge id cannot make it large. Every other id goes to an open-addressing
// hash table whose slots hold a position and 31 bits of the hash (8 bytes).
class IdTable {
 public:
  explicit IdTable(const core::Surface& surface);

  // Registers the id at `id_pos` of the surface's point_ids (whose text is `key`); a repeated
  // id now names this later point.
  void insert(std::size_t id_pos, std::string_view key);
  // The index in the surface's points of the last point with this id.
  std::optional<std::uint32_t> find(std::string_view key) const {
    std::uint32_t index = 0;
    if (!find_index(key, index)) return std::nullopt;
    return index;
  }
  // The same as a flag and an out value, for the face loop: inline, and without an optional
  // travelling through memory, whose two halves written apart and read back as one stall.
  bool find_index(std::string_view key, std::uint32_t& index) const {
    // A number whose id was hashed (it came before the array reached it) is still found in
    // the hash table; one in the array is always the later entry.
    if (const auto number = detail::id_number(key); number && *number < by_number_.size() && by_number_[*number] != 0) {
      index = static_cast<std::uint32_t>(by_number_[*number] - 1 + offset_);
      return true;
    }
    return find_hashed(key, index);
  }
  // Points of this definition read so far, with or without an id.
  std::size_t points_read() const { return ids_->size() - first_id_; }

 private:
  struct Slot {
    std::uint32_t pos = 0;
    std::uint32_t tag = 0;  // 0: empty; otherwise the high bit set and 31 bits of the hash
  };
  void grow();
  void insert_hashed(std::size_t id_pos, std::string_view key);
  bool find_hashed(std::string_view key, std::uint32_t& index) const;

  const std::vector<std::optional<std::string>>* ids_;
  std::uint64_t offset_;
  std::size_t first_id_;
  // By the id's number: its position + 1, 0 for none.
  std::vector<std::uint32_t> by_number_;
  std::size_t numbered_ = 0;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The lattice parameters of a grid Definition.
struct GridDefinition {
  std::optional<std::uint64_t> rows;
  std::optional<std::uint64_t> cols;
  std::optional<double> origin_easting;
  std::optional<double> origin_northing;
  std::optional<double> cell_width;
  std::optional<double> cell_height;
};

// Entered after the Surfaces start tag; appends every completed Surface to `surfaces`.
// `format` is the root's point order.
std::expected<void, ParseError> parse_surfaces(xml::Reader& reader, std::vector<core::Surface>& surfaces,
                                               PointFormat format);

// The content of a TIN Definition (its attributes already read), with its own id table.
std::expected<void, ParseError> parse_definition(xml::Reader& reader, core::Surface& surface, PointFormat format);

// The content of a grid Definition; at its end tag the lattice is appended when values were read.
std::expected<void, ParseError> parse_grid_definition(xml::Reader& reader, core::Surface& surface,
                                                      const GridDefinition& grid, PointFormat format);

// The content of one Pnts: every P with a non-blank text becomes a point, its id an entry of
// point_ids and of `ids`.
std::expected<void, ParseError> parse_pnts(xml::Reader& reader, core::Surface& surface, IdTable& ids,
                                           PointFormat format);

// The content of one Faces: every visible F becomes a triangle.
std::expected<void, ParseError> parse_faces(xml::Reader& reader, const IdTable& ids,
                                            std::vector<core::Triangle>& faces);

// Three white-space separated ids, resolved through `ids`.
std::expected<core::Triangle, ParseError> parse_face_text(std::string_view text, const IdTable& ids);

// Fails unless `count` more points after `base` existing ones can all be addressed by the
// 32-bit indices of a Triangle.
std::expected<void, ParseError> check_lattice_indices(std::uint64_t base, std::uint64_t count);

// Appends the lattice points (rows outer, columns inner; rows advance the northing, columns
// the easting) and two triangles per cell, when rows and cols are both at least 2 and their
// product is the number of values; otherwise the values are dropped without error. Fails only
// when the lattice cannot be indexed by 32 bits.
std::expected<void, ParseError> triangulate_grid(core::Surface& surface, const GridDefinition& grid,
                                                 std::span<const double> values);

}  // namespace brelo::landxml
