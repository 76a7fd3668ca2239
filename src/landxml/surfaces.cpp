#include "landxml/surfaces.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "core/budget.hpp"
#include "landxml/attrs.hpp"
#include "landxml/source_data.hpp"
#include "landxml/walk.hpp"
#include "support/memory.hpp"
#include "support/siphash.hpp"
#include "support/try.hpp"
#include "support/white_space.hpp"

namespace brelo::landxml {

using support::make_room;
using support::reserve_bulk_more;

namespace {

constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

std::uint32_t hash_tag(std::string_view key) {
  const auto h = support::keyed_hash(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32)) | 0x8000'0000u;
}

// Room for one more point in `v`, an array of a surface. A small surface's arrays grow as
// vectors do, so that a file of many small surfaces holds no more than their points (address
// space taken for each would also leave a mapping per array behind, and the system's limit on
// those ends the process long before memory runs out). From kBulkFrom points on, the shortest
// point, "<P>0 0 0</P>", bounds how many the rest of the input can hold: the array takes that
// much address space, touched only as points arrive, and no longer copies itself while it
// fills; at most twice the rest in bytes, since an id takes more room than a point's text.
// What a surface leaves unused is given back when it is read (give_back_room).
constexpr std::size_t kBulkFrom = 4096;
constexpr std::uint64_t kShortestPoint = 12;
constexpr std::uint64_t kAheadTimes = 2;

template <class T>
void room_for_point(std::vector<T>& v, const xml::Reader& reader) {
  if (v.size() < v.capacity() || v.size() < kBulkFrom) return;
  const std::uint64_t rest = reader.remaining_hint();
  support::reserve_ahead(v, 1, support::elements_for_rest<T>(rest, kShortestPoint, kAheadTimes * rest));
}

// pntFormat of `tag` when present, else `inherited`.
std::expected<PointFormat, ParseError> own_format(const xml::Event& tag, PointFormat inherited) {
  auto text = BRELO_TRY(attr_str(tag, "pntFormat"));
  return text ? PointFormat::from_attr(*text) : inherited;
}

}  // namespace

IdTable::IdTable(const core::Surface& surface)
    : ids_(&surface.point_ids),
      offset_(surface.points.size() - surface.point_ids.size()),
      first_id_(surface.point_ids.size()) {}

void IdTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.tag == 0) continue;
    std::size_t i = s.tag & mask;
    while (slots_[i].tag != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void IdTable::insert(std::size_t id_pos, std::string_view key) {
  if (const auto number = detail::id_number(key); number && id_pos < kMaxIndex) {
    // A number already covered keeps its place; a new one only while the array stays within
    // about twice the number of ids read.
    if (*number < by_number_.size() || *number <= 2 * numbered_ + 4096) {
      if (*number >= by_number_.size()) {
        if (*number >= by_number_.capacity()) {
          support::reserve_bulk(by_number_, std::max<std::size_t>(*number + 1, 2 * by_number_.capacity()));
        }
        by_number_.resize(*number + 1, 0);
      }
      by_number_[*number] = static_cast<std::uint32_t>(id_pos + 1);
      ++numbered_;
      return;
    }
  }
  insert_hashed(id_pos, key);
}

void IdTable::insert_hashed(std::size_t id_pos, std::string_view key) {
  // Linear probing stays short below three quarters full.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  const std::uint32_t tag = hash_tag(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.tag == 0) {
      s = Slot{static_cast<std::uint32_t>(id_pos), tag};
      ++used_;
      return;
    }
    if (s.tag == tag && *(*ids_)[s.pos] == key) {
      s.pos = static_cast<std::uint32_t>(id_pos);
      return;
    }
  }
}

bool IdTable::find_hashed(std::string_view key, std::uint32_t& index) const {
  if (used_ == 0) return false;
  const std::uint32_t tag = hash_tag(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.tag == 0) return false;
    if (s.tag == tag && *(*ids_)[s.pos] == key) {
      index = static_cast<std::uint32_t>(s.pos + offset_);
      return true;
    }
  }
}

namespace {

std::expected<core::Surface, ParseError> parse_surface(xml::Reader& reader, const xml::Event& tag,
                                                       PointFormat format) {
  const auto surface_format = BRELO_TRY(own_format(tag, format));
  const std::uint64_t rest_at_start = reader.remaining_hint();
  core::Surface surface;
  surface.name = BRELO_TRY(attr_or_empty(tag, "name"));
  surface.desc = BRELO_TRY(attr_str(tag, "desc"));
  while (true) {
    auto child = BRELO_TRY(xml::next_event(reader));
    if (child.kind == xml::EventKind::Start) {
      const auto local = child.local_name();
      if (local == "Definition") {
        surface.surf_type = BRELO_TRY(attr_str(child, "surfType"));
        surface.elev_min = BRELO_TRY(attr_f64(child, "elevMin"));
        surface.elev_max = BRELO_TRY(attr_f64(child, "elevMax"));
        surface.area_2d_surf = BRELO_TRY(attr_f64(child, "area2DSurf"));
        surface.area_3d_surf = BRELO_TRY(attr_f64(child, "area3DSurf"));
        if (surface.surf_type == "grid") {
          GridDefinition grid;
          grid.rows = BRELO_TRY(parse_usize_opt(BRELO_TRY(attr_str(child, "rows"))));
          grid.cols = BRELO_TRY(parse_usize_opt(BRELO_TRY(attr_str(child, "cols"))));
          // All four origin attributes are parsed, so a malformed alternative fails even
          // where the preferred one is present.
          auto easting = BRELO_TRY(attr_f64(child, "originEasting"));
          auto x = BRELO_TRY(attr_f64(child, "originX"));
          auto northing = BRELO_TRY(attr_f64(child, "originNorthing"));
          auto y = BRELO_TRY(attr_f64(child, "originY"));
          grid.origin_easting = easting ? easting : x;
          grid.origin_northing = northing ? northing : y;
          grid.cell_width = BRELO_TRY(attr_f64(child, "cellWidth"));
          grid.cell_height = BRELO_TRY(attr_f64(child, "cellHeight"));
          BRELO_TRY(parse_grid_definition(reader, surface, grid, surface_format));
        } else {
          BRELO_TRY(parse_definition(reader, surface, surface_format));
        }
      } else if (local == "SourceData") {
        BRELO_TRY(parse_source_data(reader, surface, surface_format));
      } else {
        BRELO_TRY(skip_to_end(reader, child.name()));
      }
    } else if (child.kind == xml::EventKind::End) {
      if (child.local_name() == "Surface") {
        // Once per surface, not per Definition or Faces block: a surface of many of those would
        // otherwise copy its faces at each.
        if (surface.faces.capacity() > 2 * surface.faces.size() + 4096) surface.faces.shrink_to_fit();
        // Room reserved for points the rest of the file could have held goes back, unless it
        // is within a few times this surface's own text: a file of many surfaces must not
        // keep each one's reservation, and a file of one large surface need not move it.
        const std::uint64_t rest = reader.remaining_hint();
        const std::uint64_t spanned = rest_at_start > rest ? rest_at_start - rest : 0;
        support::give_back_room(surface.points, kAheadTimes * spanned);
        support::give_back_room(surface.point_ids, kAheadTimes * spanned);
        break;
      }
    } else if (child.kind == xml::EventKind::Eof) {
      return unexpected_eof("Surface");
    }
  }
  return surface;
}

}  // namespace

std::expected<void, ParseError> parse_surfaces(xml::Reader& reader, std::vector<core::Surface>& surfaces,
                                               PointFormat format) {
  return read_records(reader, "Surfaces", "Surface", surfaces,
                      [&](const xml::Event& tag) { return parse_surface(reader, tag, format); });
}

std::expected<void, ParseError> parse_definition(xml::Reader& reader, core::Surface& surface, PointFormat format) {
  IdTable ids(surface);
  bool faces_reserved = false;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start: {
        const auto local = ev.local_name();
        if (local == "Pnts") {
          const auto pnts_format = BRELO_TRY(own_format(ev, format));
          BRELO_TRY(parse_pnts(reader, surface, ids, pnts_format));
        } else if (local == "Faces") {
          // A triangulation has about two faces per point: room for them at once saves the
          // copies of repeated growth. The guess is bounded by the points already read; it is
          // made at the first Faces block alone, since a Definition may split its faces into
          // any number of blocks, and room left over is given back once the surface is read.
          if (!faces_reserved) {
            faces_reserved = true;
            reserve_bulk_more(surface.faces, 2 * ids.points_read());
          }
          BRELO_TRY(parse_faces(reader, ids, surface.faces));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case xml::EventKind::End:
        if (ev.local_name() == "Definition") return {};
        break;
      case xml::EventKind::Eof:
        return unexpected_eof("Definition");
      default:
        break;
    }
  }
}

std::expected<void, ParseError> parse_grid_definition(xml::Reader& reader, core::Surface& surface,
                                                      const GridDefinition& grid, PointFormat format) {
  std::vector<double> values;
  while (true) {
    auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start: {
        const auto local = ev.local_name();
        if (local == "Pnt") {
          const auto text = BRELO_TRY(read_text(reader, ev.name()));
          support::WsSplit pieces(text);
          const auto first = pieces.next();
          if (!first) return std::unexpected(ParseError::ExpectedValues{1, 0});
          BRELO_TRY(take_record<double>());
          values.push_back(BRELO_TRY(parse_f64(*first)));
        } else if (local == "Pnts") {
          // The ids of a grid's own points can only name points of this one Pnts.
          IdTable ids(surface);
          BRELO_TRY(parse_pnts(reader, surface, ids, format));
        } else if (local == "Faces") {
          const IdTable ids(surface);
          BRELO_TRY(parse_faces(reader, ids, surface.faces));
        } else {
          BRELO_TRY(skip_to_end(reader, ev.name()));
        }
        break;
      }
      case xml::EventKind::End:
        if (ev.local_name() == "Definition") {
          if (!values.empty()) BRELO_TRY(triangulate_grid(surface, grid, values));
          return {};
        }
        break;
      case xml::EventKind::Eof:
        return unexpected_eof("Definition");
      default:
        break;
    }
  }
}

std::expected<void, ParseError> parse_pnts(xml::Reader& reader, core::Surface& surface, IdTable& ids,
                                           PointFormat format) {
  std::string text;
  return read_items(reader, "Pnts", "P", [&](const xml::Event& tag) -> std::expected<void, ParseError> {
    auto id = BRELO_TRY(attr_str(tag, "id"));
    BRELO_TRY(read_text_into(reader, tag.name(), text));
    // A P without a point text is taken as no P at all, like its self-closing form.
    const auto point = BRELO_TRY(parse_point3_opt(text, format));
    if (!point) return {};
    const std::uint64_t index = surface.points.size();
    if (index > kMaxIndex) return std::unexpected(ParseError::ExpectedValues{kMaxIndex, index});
    // A point keeps its id's slot beside it.
    BRELO_TRY(take_record<core::Point3>(sizeof(std::optional<std::string>)));
    room_for_point(surface.points, reader);
    surface.points.push_back(*point);
    if (id) ids.insert(surface.point_ids.size(), *id);
    room_for_point(surface.point_ids, reader);
    surface.point_ids.push_back(std::move(id));
    return {};
  });
}

std::expected<void, ParseError> parse_faces(xml::Reader& reader, const IdTable& ids,
                                            std::vector<core::Triangle>& faces) {
  std::string text;
  return read_items(reader, "Faces", "F", [&](const xml::Event& tag) -> std::expected<void, ParseError> {
    // Most faces are written without attributes; then there is nothing to walk.
    const bool bare = tag.raw.size() == tag.name_len;
    const auto visibility = bare ? std::nullopt : BRELO_TRY(attr_str(tag, "i"));
    const bool hidden = visibility && *visibility == "1";
    BRELO_TRY(read_text_into(reader, tag.name(), text));
    if (!hidden) {
      const auto face = BRELO_TRY(parse_face_text(text, ids));
      BRELO_TRY(take_record<core::Triangle>());
      make_room(faces);
      faces.push_back(face);
    }
    return {};
  });
}

std::expected<core::Triangle, ParseError> parse_face_text(std::string_view text, const IdTable& ids) {
  std::string_view pieces[3];
  std::size_t count = 0;
  if (const auto ascii = support::split_ascii_ws(text, pieces)) {
    count = *ascii;
  } else {
    support::WsSplit split(text);
    while (auto piece = split.next()) {
      if (count < 3) pieces[count] = *piece;
      ++count;
    }
  }
  if (count != 3) {
    return std::unexpected(ParseError::MalformedFace{"expected 3 indices, found " + std::to_string(count)});
  }
  core::Triangle triangle;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!ids.find_index(pieces[k], triangle.indices[k]))
      return std::unexpected(ParseError::UnresolvedPointRef{std::string(pieces[k])});
  }
  return triangle;
}

std::expected<void, ParseError> check_lattice_indices(std::uint64_t base, std::uint64_t count) {
  // Without this check the indices of a huge lattice would wrap and name the wrong points.
  if (count > 0 && (base > kMaxIndex || count - 1 > kMaxIndex - base)) {
    return std::unexpected(ParseError::ExpectedValues{kMaxIndex, std::max(base, kMaxIndex + 1)});
  }
  return {};
}

std::expected<void, ParseError> triangulate_grid(core::Surface& surface, const GridDefinition& grid,
                                                 std::span<const double> values) {
  if (!grid.rows || !grid.cols || *grid.rows < 2 || *grid.cols < 2) return {};
  std::uint64_t count = 0;
  if (__builtin_mul_overflow(*grid.rows, *grid.cols, &count) || count != values.size()) return {};
  const std::uint64_t rows = *grid.rows;
  const std::uint64_t cols = *grid.cols;
  const std::uint64_t base = surface.points.size();
  BRELO_TRY(check_lattice_indices(base, count));

  const double origin_easting = grid.origin_easting.value_or(0.0);
  const double origin_northing = grid.origin_northing.value_or(0.0);
  const double cell_width = grid.cell_width.value_or(1.0);
  const double cell_height = grid.cell_height.value_or(1.0);

  // The lattice is made, not read: its points and triangles are taken as work as well.
  const std::uint64_t triangles = 2 * (rows - 1) * (cols - 1);
  BRELO_TRY(take_records(count, sizeof(core::Point3), core::kWorkPerMeshItem));
  BRELO_TRY(take_records(triangles, sizeof(core::Triangle), core::kWorkPerMeshItem));
  // A surface may hold any number of grid Definitions: room is made geometrically, not to
  // the exact total at each.
  reserve_bulk_more(surface.points, count);
  for (std::uint64_t r = 0; r < rows; ++r) {
    const double northing = static_cast<double>(r) * cell_height + origin_northing;
    for (std::uint64_t c = 0; c < cols; ++c) {
      const double easting = static_cast<double>(c) * cell_width + origin_easting;
      surface.points.push_back(core::Point3{northing, easting, values[r * cols + c]});
    }
  }
  reserve_bulk_more(surface.faces, triangles);
  for (std::uint64_t r = 0; r + 1 < rows; ++r) {
    for (std::uint64_t c = 0; c + 1 < cols; ++c) {
      const auto i = static_cast<std::uint32_t>(base + r * cols + c);
      const auto j = static_cast<std::uint32_t>(base + (r + 1) * cols + c);
      surface.faces.push_back(core::Triangle{{i, i + 1, j + 1}});
      surface.faces.push_back(core::Triangle{{i, j + 1, j}});
    }
  }
  return {};
}

}  // namespace brelo::landxml
