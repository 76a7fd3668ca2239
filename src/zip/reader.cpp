#include "zip/reader.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <new>
#include <numeric>
#include <utility>

#include "support/memory.hpp"
#include "support/try.hpp"
#include "zip/allocators.hpp"
#include "zip/format.hpp"

namespace brelo::zip {

using namespace format;

std::optional<std::uint32_t> EntryInfo::unix_mode() const {
  constexpr std::uint16_t unix_host = 3;
  if ((version_made_by >> 8) != unix_host) return std::nullopt;
  return external_attributes >> 16;
}

// ---------------------------------------------------------------------------------------------
// Entry reader

namespace {

constexpr std::size_t input_buffer_size = 256 * 1024;

IoError truncated() { return IoError::text("truncated compressed data"); }

struct InflateDeleter {
  void operator()(z_stream* s) const {
    inflateEnd(s);
    delete s;
  }
};
struct ZstdDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

struct EntryReader::State {
  ByteSource* source = nullptr;
  const EntryInfo* info = nullptr;
  std::uint64_t next_offset = 0;  // next compressed byte to fetch from the source
  std::uint64_t remaining = 0;    // compressed bytes not fetched yet
  std::vector<std::uint8_t> input;
  std::size_t input_pos = 0;
  std::size_t input_len = 0;
  // zlib keeps a pointer back to its z_stream, so the stream must not move: it lives on the heap.
  std::unique_ptr<z_stream, InflateDeleter> inflate;
  std::unique_ptr<ZSTD_DCtx, ZstdDeleter> zstd;
  std::uint32_t crc = 0;
  bool finished = false;
  bool failed = false;

  bool input_exhausted() const { return input_pos == input_len && remaining == 0; }

  std::expected<void, IoError> refill() {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), remaining));
    auto got = BRELO_TRY(source->read_at(next_offset, std::span(input.data(), want)));
    if (got < want) return std::unexpected(truncated());
    next_offset += got;
    remaining -= got;
    input_pos = 0;
    input_len = got;
    return {};
  }

  std::expected<std::size_t, IoError> read_stored(std::span<std::uint8_t> out) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining));
    auto got = BRELO_TRY(source->read_at(next_offset, out.first(want)));
    if (got < want) return std::unexpected(truncated());
    next_offset += got;
    remaining -= got;
    if (remaining == 0) finished = true;
    return got;
  }

  std::expected<std::size_t, IoError> read_deflate(std::span<std::uint8_t> out) {
    z_stream& z = *inflate;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    uInt before = z.avail_out;
    while (z.avail_out > 0) {
      if (input_pos == input_len && remaining > 0) BRELO_TRY(refill());
      z.next_in = input.data() + input_pos;
      z.avail_in = static_cast<uInt>(input_len - input_pos);
      int rc = ::inflate(&z, Z_NO_FLUSH);
      input_pos = input_len - z.avail_in;
      if (rc == Z_STREAM_END) {
        finished = true;
        break;
      }
      if (rc == Z_BUF_ERROR || (rc == Z_OK && input_exhausted() && z.avail_out > 0)) {
        if (input_exhausted()) return std::unexpected(truncated());
        continue;
      }
      if (rc != Z_OK) {
        if (rc == Z_MEM_ERROR) return std::unexpected(IoError(IoError::OutOfMemory{}));
        const char* why = z.msg != nullptr ? z.msg : zError(rc);
        return std::unexpected(IoError::text(std::string("inflate: ") + why));
      }
    }
    return static_cast<std::size_t>(before - z.avail_out);
  }

  std::expected<std::size_t, IoError> read_zstd(std::span<std::uint8_t> out) {
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    for (;;) {
      if (input_pos == input_len && remaining > 0) BRELO_TRY(refill());
      ZSTD_inBuffer ib{input.data(), input_len, input_pos};
      std::size_t rc = ZSTD_decompressStream(zstd.get(), &ob, &ib);
      input_pos = ib.pos;
      if (ZSTD_isError(rc)) {
        return std::unexpected(IoError::text(std::string("zstd: ") + ZSTD_getErrorName(rc)));
      }
      // Zero means a frame ended and everything decoded so far has been handed out; a further
      // frame may follow in the remaining input.
      if (rc == 0 && input_exhausted()) {
        finished = true;
        break;
      }
      if (ob.pos == ob.size) break;
      if (input_exhausted()) return std::unexpected(truncated());
    }
    return ob.pos;
  }
};

EntryReader::EntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

const EntryInfo& EntryReader::info() const { return *state_->info; }
bool EntryReader::finished() const { return state_->finished; }

std::expected<std::size_t, IoError> EntryReader::read(std::span<std::uint8_t> out) {
  State& s = *state_;
  if (s.failed) return std::unexpected(IoError::text("entry read after an error"));
  if (s.finished || out.empty()) return 0;
  std::expected<std::size_t, IoError> got;
  switch (s.info->method) {
    case method_stored: got = s.read_stored(out); break;
    case method_deflate: got = s.read_deflate(out); break;
    default: got = s.read_zstd(out); break;
  }
  if (!got) {
    s.failed = true;
    throw_if_heap_limit_passed();
    return got;
  }
  s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, out.data(), *got));
  if (s.finished && s.crc != s.info->crc32) {
    s.failed = true;
    return std::unexpected(IoError::text("invalid checksum"));
  }
  return got;
}

namespace {

// Sets the size to `size`, moving to a fresh block advised for huge pages when it must grow:
// filling hundreds of megabytes page by page costs more in page faults than inflating them.
void resize_buffer(std::vector<std::uint8_t>& bytes, std::size_t size) {
  support::reserve_bulk(bytes, size);
  bytes.resize(size);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, IoError> read_to_vec(EntryReader& reader,
                                                              std::uint64_t max_bytes) {
  constexpr std::uint64_t first_reservation_cap = 64ull << 20;
  constexpr std::uint64_t min_growth = 64 * 1024;
  const std::uint64_t declared = reader.info().uncompressed_size;
  std::vector<std::uint8_t> bytes;
  std::size_t filled = 0;
  try {
    resize_buffer(bytes, static_cast<std::size_t>(std::min({max_bytes, declared, first_reservation_cap})));
    for (;;) {
      if (filled == bytes.size()) {
        if (filled == max_bytes) break;
        // A full buffer may well be the whole content: probe with a small read before growing,
        // so that content matching its declared size never grows the buffer past it.
        std::array<std::uint8_t, 4096> probe;
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(probe.size(), max_bytes - filled));
        auto n = BRELO_TRY(reader.read(std::span(probe.data(), want)));
        if (n == 0) break;
        // Double what has really arrived, or go to the declared size when that is nearer: the
        // declaration is believed only as far as the bytes already received vouch for it.
        std::uint64_t grown = std::max<std::uint64_t>(2 * std::uint64_t{filled}, filled + min_growth);
        if (declared >= filled + n && declared < grown) grown = declared;
        resize_buffer(bytes, static_cast<std::size_t>(std::min(grown, max_bytes)));
        std::copy_n(probe.data(), n, bytes.data() + filled);
        filled += n;
        continue;
      }
      auto n = BRELO_TRY(reader.read(std::span(bytes.data() + filled, bytes.size() - filled)));
      if (n == 0) break;
      filled += n;
    }
  } catch (const std::bad_alloc&) {
    throw_if_heap_limit_passed();
    return std::unexpected(IoError(IoError::OutOfMemory{}));
  } catch (const std::length_error&) {
    return std::unexpected(IoError(IoError::OutOfMemory{}));
  }
  bytes.resize(filled);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Archive

namespace {

ZipError no_end_record() { return ZipError::invalid("could not find end of central directory"); }
ZipError bad_central_header() { return ZipError::invalid("invalid central directory header"); }
// A local header is read only when its entry is opened, so what is wrong with it is told apart:
// an entry whose header was overwritten, and an archive cut short (or shortened while it is
// read) before the entry's header ends.
ZipError bad_local_signature() { return ZipError::invalid("local header signature wrong"); }
ZipError cut_local_header() { return ZipError::invalid("archive ends inside the local header"); }
ZipError name_mismatch() { return ZipError::invalid("local file header name does not match central directory"); }
ZipError overlapping() { return ZipError::invalid("overlapping entries"); }

// Reads exactly `out.size()` bytes at `offset`; false when the source ends first.
std::expected<bool, ZipError> read_exact(ByteSource& source, std::uint64_t offset,
                                         std::span<std::uint8_t> out) {
  auto got = source.read_at(offset, out);
  if (!got) return std::unexpected(ZipError(got.error()));
  return *got == out.size();
}

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
};

std::expected<Directory, ZipError> find_directory(ByteSource& source) {
  const std::uint64_t size = source.size();
  if (size < end_of_directory_size) return std::unexpected(no_end_record());
  std::size_t tail_len = static_cast<std::size_t>(
      std::min<std::uint64_t>(size, end_of_directory_size + max_comment_size));
  std::vector<std::uint8_t> tail(tail_len);
  const std::uint64_t tail_start = size - tail_len;
  if (!BRELO_TRY(read_exact(source, tail_start, tail))) return std::unexpected(no_end_record());

  // The end record is the last signature whose comment fits in what follows it.
  std::optional<std::size_t> at;
  for (std::size_t p = tail_len - end_of_directory_size + 1; p-- > 0;) {
    if (load32(&tail[p]) == end_of_directory_signature &&
        p + end_of_directory_size + load16(&tail[p + 20]) <= tail_len) {
      at = p;
      break;
    }
  }
  if (!at) return std::unexpected(no_end_record());
  const std::uint8_t* e = &tail[*at];
  Directory dir{load16(e + 10), load32(e + 16)};
  const std::uint64_t end_pos = tail_start + *at;

  // A ZIP64 locator right before the end record points at the ZIP64 end record, whose counts and
  // offsets replace the 16- and 32-bit ones.
  if (end_pos >= zip64_locator_size) {
    std::array<std::uint8_t, zip64_locator_size> loc;
    if (BRELO_TRY(read_exact(source, end_pos - zip64_locator_size, loc)) &&
        load32(loc.data()) == zip64_locator_signature) {
      std::uint64_t record_pos = load64(loc.data() + 8);
      std::array<std::uint8_t, zip64_end_of_directory_size> rec;
      if (record_pos > end_pos - zip64_locator_size ||
          !BRELO_TRY(read_exact(source, record_pos, rec)) ||
          load32(rec.data()) != zip64_end_of_directory_signature) {
        return std::unexpected(no_end_record());
      }
      dir.entries = load64(rec.data() + 32);
      dir.offset = load64(rec.data() + 48);
    }
  }
  if (dir.offset > size) return std::unexpected(bad_central_header());
  return dir;
}

// Applies the ZIP64 extended-information field: each value stands in for a field that holds
// all ones, in the order uncompressed size, compressed size, local header offset.
void apply_zip64_extra(std::span<const std::uint8_t> extra, EntryInfo& info) {
  std::size_t p = 0;
  while (p + 4 <= extra.size()) {
    std::uint16_t id = load16(&extra[p]);
    std::uint16_t len = load16(&extra[p + 2]);
    p += 4;
    if (p + len > extra.size()) return;
    if (id == zip64_extra_id) {
      std::size_t q = p;
      const std::size_t end = p + len;
      auto take = [&](std::uint64_t& field) {
        if (field == 0xFFFFFFFF && q + 8 <= end) {
          field = load64(&extra[q]);
          q += 8;
        }
      };
      take(info.uncompressed_size);
      take(info.compressed_size);
      take(info.local_header_offset);
      return;
    }
    p += len;
  }
}

}  // namespace

std::expected<ZipArchive, ZipError> ZipArchive::open(ByteSource source) {
  ZipArchive archive(std::move(source));
  ByteSource& src = archive.source_;
  const Directory dir = BRELO_TRY(find_directory(src));

  // The count is a claim; each real entry takes at least one fixed header of the directory.
  archive.entries_.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(dir.entries, (src.size() - dir.offset) / central_header_size)));
  std::uint64_t pos = dir.offset;
  std::array<std::uint8_t, central_header_size> h;
  std::vector<std::uint8_t> variable;
  for (std::uint64_t i = 0; i < dir.entries; ++i) {
    if (!BRELO_TRY(read_exact(src, pos, h)) || load32(h.data()) != central_header_signature) {
      return std::unexpected(bad_central_header());
    }
    EntryInfo info;
    info.version_made_by = load16(&h[4]);
    info.version_needed = load16(&h[6]);
    info.flags = load16(&h[8]);
    info.method = load16(&h[10]);
    info.dos_time = load16(&h[12]);
    info.dos_date = load16(&h[14]);
    info.crc32 = load32(&h[16]);
    info.compressed_size = load32(&h[20]);
    info.uncompressed_size = load32(&h[24]);
    const std::size_t name_len = load16(&h[28]);
    const std::size_t extra_len = load16(&h[30]);
    const std::size_t comment_len = load16(&h[32]);
    info.external_attributes = load32(&h[38]);
    info.local_header_offset = load32(&h[42]);

    variable.resize(name_len + extra_len);
    if (!BRELO_TRY(read_exact(src, pos + central_header_size, variable))) {
      return std::unexpected(bad_central_header());
    }
    info.name.assign(reinterpret_cast<const char*>(variable.data()), name_len);
    apply_zip64_extra(std::span(variable).subspan(name_len), info);
    pos += central_header_size + name_len + extra_len + comment_len;
    archive.entries_.push_back(std::move(info));
  }

  archive.by_name_.reserve(archive.entries_.size());
  for (std::size_t i = 0; i < archive.entries_.size(); ++i) {
    if (!archive.by_name_.emplace(archive.entries_[i].name, i).second) {
      return std::unexpected(ZipError::invalid("Duplicate filename"));
    }
  }
  BRELO_TRY(archive.bound_entries());
  return archive;
}

// Each record must own its local entry: records that share bytes would let a small archive
// expand once per record. In offset order, every entry needs at least its fixed header and its
// compressed bytes before the next one begins; its local name and extra field, known only when
// the entry is opened, are checked then.
std::expected<void, ZipError> ZipArchive::bound_entries() {
  const std::size_t n = entries_.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, {}, [&](std::size_t i) { return entries_[i].local_header_offset; });
  next_entry_.assign(n, std::numeric_limits<std::uint64_t>::max());
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const EntryInfo& info = entries_[order[k]];
    const std::uint64_t room = entries_[order[k + 1]].local_header_offset - info.local_header_offset;
    if (room < local_header_size || info.compressed_size > room - local_header_size) {
      return std::unexpected(overlapping());
    }
    next_entry_[order[k]] = entries_[order[k + 1]].local_header_offset;
  }
  return {};
}

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

std::expected<std::uint64_t, ZipError> ZipArchive::data_offset(std::size_t index) {
  const EntryInfo& info = entries_.at(index);
  std::array<std::uint8_t, local_header_size> h;
  if (!BRELO_TRY(read_exact(source_, info.local_header_offset, h))) return std::unexpected(cut_local_header());
  if (load32(h.data()) != local_header_signature) return std::unexpected(bad_local_signature());
  // The local header must bear the record's name, or the record points at another entry.
  const std::size_t name_len = load16(&h[26]);
  if (name_len != info.name.size()) return std::unexpected(name_mismatch());
  std::vector<std::uint8_t> name(name_len);
  if (!BRELO_TRY(read_exact(source_, info.local_header_offset + local_header_size, name))) {
    return std::unexpected(cut_local_header());
  }
  if (!std::ranges::equal(name, info.name, {}, {}, [](char c) { return static_cast<std::uint8_t>(c); })) {
    return std::unexpected(name_mismatch());
  }
  const std::uint64_t data = info.local_header_offset + local_header_size + name_len + load16(&h[28]);
  const std::uint64_t next = next_entry_[index];
  if (data > next || info.compressed_size > next - data) return std::unexpected(overlapping());
  return data;
}

std::expected<RawEntry, ZipError> ZipArchive::open_raw_at(std::size_t index) {
  const EntryInfo& info = entries_.at(index);
  std::uint64_t data = BRELO_TRY(data_offset(index));
  return RawEntry{info.name, info.method, info.compressed_size, info.uncompressed_size, data};
}

std::expected<EntryReader, ZipError> ZipArchive::open_entry(std::string_view name) {
  auto index = find(name);
  if (!index) return std::unexpected(ZipError::FileNotFound{});
  return open_entry_at(*index);
}

std::expected<EntryReader, ZipError> ZipArchive::open_entry_at(std::size_t index) {
  const EntryInfo& info = entries_.at(index);
  if (info.encrypted()) {
    return std::unexpected(ZipError::unsupported("encrypted entries are not supported"));
  }
  if (info.method != method_stored && info.method != method_deflate && info.method != method_zstd) {
    return std::unexpected(
        ZipError::unsupported("compression method " + std::to_string(info.method) + " not supported"));
  }
  std::uint64_t data = BRELO_TRY(data_offset(index));

  auto state = std::make_unique<EntryReader::State>();
  state->source = &source_;
  state->info = &info;
  state->next_offset = data;
  state->remaining = info.compressed_size;
  if (info.method == method_deflate) {
    auto z = std::make_unique<z_stream>();
    use_metered_memory(*z);
    if (inflateInit2(z.get(), -MAX_WBITS) != Z_OK) {
      throw_if_heap_limit_passed();
      return std::unexpected(ZipError(IoError(IoError::OutOfMemory{})));
    }
    state->inflate.reset(z.release());
  } else if (info.method == method_zstd) {
    state->zstd.reset(ZSTD_createDCtx_advanced(metered_zstd_memory()));
    if (!state->zstd) {
      throw_if_heap_limit_passed();
      return std::unexpected(ZipError(IoError(IoError::OutOfMemory{})));
    }
  }
  if (info.method != method_stored) {
    state->input.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(input_buffer_size, std::max<std::uint64_t>(info.compressed_size, 1))));
  }
  return EntryReader(std::move(state));
}

}  // namespace brelo::zip
