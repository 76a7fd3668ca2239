/*
 * Writes a ZIP archive to a file descriptor through a 1 MiB buffer, with no ZIP64 records.
 * start_entry writes a local header whose CRC and sizes are zero. write feeds in content that is
 * stored, compressed with zstd, or already zstd-compressed by the caller. The next start_entry, or
 * finish, completes the entry: it patches the figures into the header while the header is still
 * buffered, writes them into the file with pwrite, or appends a data descriptor for a stream.
 * finish then writes the central directory from the collected records and the end record. The
 * calls must come in the order start_entry, writes, finish, and nothing may follow finish.
 */
#include "zip/writer.hpp"
#include "support/siphash.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/try.hpp"
#include "zip/allocators.hpp"
#include "zip/format.hpp"

namespace brelo::zip {

using namespace format;

namespace {

// An append of at least this many bytes bypasses the buffer through write_direct.
constexpr std::size_t output_buffer_size = 1 << 20;
// This is the ceiling for an entry's sizes and for every offset, checked before each is narrowed
// into a 32-bit field.
constexpr std::uint64_t max_32 = kMaxEntrySize;
constexpr std::size_t max_entries = kMaxEntries;
// The name length goes into a 16-bit header field.
constexpr std::size_t max_name_size = 0xFFFF;

// 1980-01-01 00:00:00 in MS-DOS form, so that the same content gives the same archive.
constexpr std::uint16_t fixed_dos_date = 0x0021;
constexpr std::uint16_t fixed_dos_time = 0x0000;
// Creating system Unix (3) in the high byte; the format version 6.3 in the low byte.
constexpr std::uint16_t version_made_by = (3 << 8) | 63;
// Version needed to extract: 1.0 for stored content, 6.3 for zstd.
constexpr std::uint16_t version_stored = 10;
// This is the same 6.3 as the low byte of version_made_by.
constexpr std::uint16_t version_zstd = 63;
// A zstd skippable frame: a magic number from 0x184D2A50 to 0x184D2A5F, the length of its
// content, then that content, which a decoder passes over.
constexpr std::uint32_t skippable_frame_magic = 0x184D2A50;
// The header is the 4-byte magic followed by a 4-byte content length; pad_to counts both in the
// entry's compressed size.
constexpr std::uint64_t skippable_header_size = 8;
// A regular file, rw-r--r--, in the high half of the external attributes.
constexpr std::uint32_t external_attributes = 0100644u << 16;

IoError zstd_error(std::size_t code) {
  return IoError::text(std::string("zstd: ") + ZSTD_getErrorName(code));
}

// A name with any byte of 0x80 or above gets flag_utf8; an empty name counts as ASCII.
bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct CctxDeleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// A finished entry as the central directory needs it. header_offset is a file offset, so it
// includes archive_start, because pwrite patches the header at exactly that offset.
struct Record {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t version_needed = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t header_offset = 0;
};

}  // namespace

// Returned when the entry count or an offset reaches the writer's limit, because no ZIP64 records
// are written.
ZipError needs_zip64() { return ZipError::unsupported("archive needs ZIP64"); }
IoError entry_too_large() { return IoError::text("Large file option has not been set"); }
ZipError duplicate_name() { return ZipError::invalid("Duplicate filename"); }

struct ZipWriter::State {
  // The descriptor receives write and pwrite; Seekable output also reads its current offset once
  // through lseek.
  int fd = -1;
  Output output = Output::Seekable;
  // Set by ensure_positioned on the first start_entry or finish; the buffer stays empty until
  // then.
  bool positioned = false;
  // Set by finish; a later start_entry or finish throws logic_error.
  bool done = false;
  std::uint64_t archive_start = 0;  // file offset of the archive's first byte
  std::uint64_t buffer_start = 0;  // file offset of buffer[0]
  std::vector<std::uint8_t> buffer;
  // These bytes are not yet in the file; the archive offset of the next byte is buffer_start +
  // buffered.
  std::size_t buffered = 0;
  std::vector<Record> records;
  // Holds the names of every entry started so far, compared as exact bytes.
  std::unordered_set<std::string, support::KeyedHash> names;
  std::unique_ptr<ZSTD_CCtx, CctxDeleter> cctx;
  bool entry_open = false;
  // The entry in progress still waits for its CRC-32 and sizes (from start_entry until
  // complete_entry has put them in place); entry_open ends earlier, as completing begins.
  bool header_pending = false;
  // The entry in progress; its compressed_size grows through writes, compression and padding.
  Record current;
  bool copied = false;              // the entry in progress is ZstdCopied
  // The minimum compressed size; pad_to applies it only to zstd entries compressed here.
  std::uint64_t least_stored = 0;   // of the entry in progress

  std::uint64_t position() const { return buffer_start + buffered; }

  // Writes the whole buffer, retrying short writes and EINTR, then moves buffer_start past it. For
  // a stream, it first marks the pending header, because that header is about to leave the buffer.
  std::expected<void, IoError> flush() {
    if (output == Output::Sequential) defer_to_descriptor();
    std::size_t done_bytes = 0;
    while (done_bytes < buffered) {
      ssize_t n = ::write(fd, buffer.data() + done_bytes, buffered - done_bytes);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::os(errno));
      }
      done_bytes += static_cast<std::size_t>(n);
    }
    buffer_start += buffered;
    buffered = 0;
    return {};
  }

  // Flushes first so the file keeps call order. buffer_start advances with each write, so
  // position() stays right while buffered is zero.
  std::expected<void, IoError> write_direct(std::span<const std::uint8_t> bytes) {
    BRELO_TRY(flush());
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::os(errno));
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      buffer_start += static_cast<std::uint64_t>(n);
    }
    return {};
  }

  std::expected<void, IoError> append(std::span<const std::uint8_t> bytes) {
    // For example, with 900 KiB buffered, a 200 KiB append first flushes and then copies to offset
    // 0.
    if (bytes.size() >= buffer.size()) return write_direct(bytes);
    if (buffer.size() - buffered < bytes.size()) BRELO_TRY(flush());
    std::memcpy(buffer.data() + buffered, bytes.data(), bytes.size());
    buffered += bytes.size();
    return {};
  }

  // A stream cannot be sought back to: the local header of the entry in progress is about to
  // leave the buffer before its figures are known, so it is marked to have them follow the
  // content in a data descriptor instead.
  void defer_to_descriptor() {
    if (!header_pending || (current.flags & flag_data_descriptor) != 0) return;
    // A header that has already left the buffer unmarked can no longer get the flag, so continuing
    // would write an archive a reader could not follow.
    if (current.header_offset < buffer_start) throw std::logic_error("ZipWriter: a stream's header left unmarked");
    current.flags |= flag_data_descriptor;
    // The flags sit at byte 6 of the local header; for example, header_offset 1000 and
    // buffer_start 900 give buffer index 106.
    store16(buffer.data() + (current.header_offset - buffer_start) + 6, current.flags);
  }

  std::expected<void, IoError> ensure_positioned() {
    if (positioned) return {};
    if (output == Output::Seekable) {
      // The archive may begin partway into the file; a stream leaves archive_start at 0.
      off_t at = ::lseek(fd, 0, SEEK_CUR);
      if (at < 0) return std::unexpected(IoError::os(errno));
      archive_start = static_cast<std::uint64_t>(at);
    }
    buffer_start = archive_start;
    // The buffer is allocated only here, so an unused writer holds none.
    buffer.resize(output_buffer_size);
    positioned = true;
    return {};
  }

  // Runs the zstd stream over `in` with `mode`, emitting into the buffer, until the input is
  // consumed (and, for ZSTD_e_end, the frame is complete).
  std::expected<void, IoError> compress(ZSTD_inBuffer& in, ZSTD_EndDirective mode) {
    // zstd writes into the unused tail of the buffer, and the buffer is flushed whenever it is
    // full. The increase in out.pos is exactly the compressed bytes this pass produced.
    for (;;) {
      if (buffered == buffer.size()) BRELO_TRY(flush());
      ZSTD_outBuffer out{buffer.data(), buffer.size(), buffered};
      std::size_t rc = ZSTD_compressStream2(cctx.get(), &out, &in, mode);
      if (ZSTD_isError(rc)) {
        throw_if_heap_limit_passed();
        return std::unexpected(zstd_error(rc));
      }
      current.compressed_size += out.pos - buffered;
      buffered = out.pos;
      // With ZSTD_e_continue, zstd may hold some compressed data back; the ZSTD_e_end pass in
      // complete_entry emits it.
      bool drained = mode == ZSTD_e_end ? rc == 0 : in.pos == in.size;
      if (drained) return {};
    }
  }

  // A skippable frame of zeros long enough for the entry to occupy `least` bytes (at least its
  // 8-byte header, however few are missing).
  std::expected<void, IoError> pad_to(std::uint64_t least) {
    if (current.compressed_size >= least) return {};
    const std::uint64_t missing = least - current.compressed_size;
    // This keeps the length within the 32-bit field of the skippable frame.
    if (missing > max_32) return std::unexpected(entry_too_large());
    // For example, with least 1000 and 600 compressed, the 400 missing bytes become an 8-byte
    // header plus 392 zeros; with least 100 and 95 compressed, the header alone makes 103.
    const std::uint64_t content = missing > skippable_header_size ? missing - skippable_header_size : 0;
    std::uint8_t header[skippable_header_size];
    store32(header, skippable_frame_magic);
    store32(header + 4, static_cast<std::uint32_t>(content));
    BRELO_TRY(append(header));
    static constexpr std::uint8_t zeros[4096] = {};
    for (std::uint64_t left = content; left > 0;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof zeros));
      BRELO_TRY(append(std::span(zeros, n)));
      left -= n;
    }
    current.compressed_size += skippable_header_size + content;
    return {};
  }

  std::expected<void, IoError> complete_entry() {
    // Clearing this first means a completion that fails is not attempted again by the next
    // start_entry or finish.
    entry_open = false;
    // Copied entries already hold the caller's whole frame, so they are neither ended nor padded.
    if (current.method == method_zstd && !copied) {
      ZSTD_inBuffer in{nullptr, 0, 0};
      BRELO_TRY(compress(in, ZSTD_e_end));
      BRELO_TRY(pad_to(least_stored));
    }
    // The check runs after the frame end and the padding, which both add bytes.
    if (current.compressed_size > max_32) return std::unexpected(entry_too_large());

    // The same 12 bytes serve as bytes 14 to 25 of the local header and bytes 4 to 15 of a data
    // descriptor.
    std::uint8_t fields[12];
    store32(fields, current.crc);
    store32(fields + 4, static_cast<std::uint32_t>(current.compressed_size));
    store32(fields + 8, static_cast<std::uint32_t>(current.uncompressed_size));
    const std::uint64_t at = current.header_offset + 14;
    if ((current.flags & flag_data_descriptor) != 0) {
      std::uint8_t descriptor[data_descriptor_size];
      store32(descriptor, data_descriptor_signature);
      std::memcpy(descriptor + 4, fields, sizeof fields);
      header_pending = false;
      BRELO_TRY(append(descriptor));
    } else if (at >= buffer_start) {
      // The header is still in the buffer (small entries): patch it there.
      std::memcpy(buffer.data() + (at - buffer_start), fields, sizeof fields);
    } else {
      // Only Seekable output gets here, because a stream's header is marked before it can leave
      // the buffer. Short writes are resumed at the advanced offset.
      std::size_t done_bytes = 0;
      while (done_bytes < sizeof fields) {
        ssize_t n = ::pwrite(fd, fields + done_bytes, sizeof fields - done_bytes,
                             static_cast<off_t>(at + done_bytes));
        if (n < 0) {
          if (errno == EINTR) continue;
          return std::unexpected(IoError::os(errno));
        }
        done_bytes += static_cast<std::size_t>(n);
      }
    }
    header_pending = false;
    // current is reset afterwards, so entry_crc reads 0 until the next entry starts.
    records.push_back(std::move(current));
    current = Record{};
    return {};
  }
};

// No I/O happens here; positioning waits for the first start_entry or finish.
ZipWriter::ZipWriter(int fd, Output output) : state_(std::make_unique<State>()) {
  state_->fd = fd;
  state_->output = output;
}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

// An open entry is completed before the new name is checked, so an error returned later still
// leaves the previous entry finished and no entry open.
std::expected<void, ZipError> ZipWriter::start_entry(std::string_view name,
                                                     const EntryOptions& options) {
  State& s = *state_;
  if (s.done) throw std::logic_error("ZipWriter used after finish");
  BRELO_TRY(s.ensure_positioned());
  if (s.entry_open) BRELO_TRY(s.complete_entry());

  if (name.size() > max_name_size) return std::unexpected(ZipError::invalid("file name too long"));
  if (s.names.contains(std::string(name))) {
    return std::unexpected(duplicate_name());
  }
  // The new header's offset must fit in the central directory's 32-bit field.
  if (s.records.size() >= max_entries || s.position() >= max_32) {
    return std::unexpected(needs_zip64());
  }

  Record& r = s.current;
  r = Record{};
  r.name = std::string(name);
  r.flags = is_ascii(name) ? 0 : flag_utf8;
  r.header_offset = s.position();
  // For a copied entry, the caller provides the compressed bytes, the CRC and the uncompressed
  // size, and none of these is computed here.
  s.copied = options.compression == Compression::ZstdCopied;
  s.least_stored = options.least_stored;
  if (s.copied) {
    r.method = method_zstd;
    r.version_needed = version_zstd;
    r.crc = options.copied_crc;
    r.uncompressed_size = options.copied_size;
    if (r.uncompressed_size > max_32) return std::unexpected(ZipError(entry_too_large()));
  } else if (options.compression == Compression::Zstd) {
    r.method = method_zstd;
    r.version_needed = version_zstd;
    // One context is created and reused. The reset clears the previous entry's level and pledged
    // size, so they do not carry over.
    if (!s.cctx) {
      s.cctx.reset(ZSTD_createCCtx_advanced(metered_zstd_memory()));
      if (!s.cctx) {
        throw_if_heap_limit_passed();
        return std::unexpected(ZipError(IoError(IoError::OutOfMemory{})));
      }
    }
    ZSTD_CCtx* c = s.cctx.get();
    std::size_t rc = ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
    if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, options.level);
    // A pledged size must match the content written, or zstd reports an error while compressing.
    if (!ZSTD_isError(rc) && options.size_hint) rc = ZSTD_CCtx_setPledgedSrcSize(c, *options.size_hint);
    if (ZSTD_isError(rc)) return std::unexpected(ZipError(zstd_error(rc)));
  } else {
    r.method = method_stored;
    r.version_needed = version_stored;
  }

  // Zero-initialization leaves the CRC, the sizes and the extra length at zero until completion.
  std::uint8_t h[local_header_size] = {};
  store32(h, local_header_signature);
  store16(h + 4, r.version_needed);
  store16(h + 6, r.flags);
  store16(h + 8, r.method);
  store16(h + 10, fixed_dos_time);
  store16(h + 12, fixed_dos_date);
  // CRC-32 and sizes (bytes 14 to 25) are patched when the entry is complete.
  store16(h + 26, static_cast<std::uint16_t>(name.size()));
  store16(h + 28, 0);
  BRELO_TRY(s.append(h));
  // From here the header is in the buffer, where a stream's flush can still mark it.
  s.header_pending = true;
  BRELO_TRY(s.append(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())));
  // The name is reserved only once its header and name bytes are appended, so an earlier failure
  // leaves it free.
  s.names.insert(r.name);
  s.entry_open = true;
  return {};
}

std::expected<void, IoError> ZipWriter::write(std::span<const std::uint8_t> bytes) {
  State& s = *state_;
  if (!s.entry_open) throw std::logic_error("ZipWriter::write without an entry");
  Record& r = s.current;
  if (s.copied) {
    // The limit is tested by subtraction so the sum cannot overflow; for example, with 10 bytes to
    // spare, an 11-byte write fails and nothing is counted.
    if (bytes.size() > max_32 - r.compressed_size) return std::unexpected(entry_too_large());
    r.compressed_size += bytes.size();
    return s.append(bytes);
  }
  if (bytes.size() > max_32 - r.uncompressed_size) return std::unexpected(entry_too_large());
  // The CRC covers uncompressed bytes, and read's final check compares against it.
  r.crc = static_cast<std::uint32_t>(crc32_z(r.crc, bytes.data(), bytes.size()));
  r.uncompressed_size += bytes.size();
  if (r.method == method_stored) {
    r.compressed_size += bytes.size();
    return s.append(bytes);
  }
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  return s.compress(in, ZSTD_e_continue);
}

std::expected<void, IoError> ZipWriter::write(std::string_view text) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, ZipError> ZipWriter::finish() {
  State& s = *state_;
  if (s.done) throw std::logic_error("ZipWriter used after finish");
  BRELO_TRY(s.ensure_positioned());
  if (s.entry_open) BRELO_TRY(s.complete_entry());
  // done is set before the directory is written, so a failed finish still leaves the writer spent.
  s.done = true;

  const std::uint64_t directory_offset = s.position();
  if (directory_offset >= max_32) return std::unexpected(needs_zip64());
  for (const Record& r : s.records) {
    std::uint8_t h[central_header_size] = {};
    store32(h, central_header_signature);
    store16(h + 4, version_made_by);
    store16(h + 6, r.version_needed);
    store16(h + 8, r.flags);
    store16(h + 10, r.method);
    store16(h + 12, fixed_dos_time);
    store16(h + 14, fixed_dos_date);
    store32(h + 16, r.crc);
    store32(h + 20, static_cast<std::uint32_t>(r.compressed_size));
    store32(h + 24, static_cast<std::uint32_t>(r.uncompressed_size));
    store16(h + 28, static_cast<std::uint16_t>(r.name.size()));
    // Extra field, comment, disk number and internal attributes (bytes 30 to 37) stay zero.
    store32(h + 38, external_attributes);
    // start_entry refused any position of max_32 or more, so this narrowing keeps every value.
    store32(h + 42, static_cast<std::uint32_t>(r.header_offset));
    BRELO_TRY(s.append(h));
    BRELO_TRY(s.append(std::span(reinterpret_cast<const std::uint8_t*>(r.name.data()), r.name.size())));
  }
  const std::uint64_t directory_size = s.position() - directory_offset;
  if (directory_size >= max_32) return std::unexpected(needs_zip64());

  std::uint8_t e[end_of_directory_size] = {};
  store32(e, end_of_directory_signature);
  // The entries on this disk and the total are the same count; the disk numbers in bytes 4 to 7
  // stay zero.
  store16(e + 8, static_cast<std::uint16_t>(s.records.size()));
  store16(e + 10, static_cast<std::uint16_t>(s.records.size()));
  store32(e + 12, static_cast<std::uint32_t>(directory_size));
  store32(e + 16, static_cast<std::uint32_t>(directory_offset));
  BRELO_TRY(s.append(e));
  // Everything still buffered, including this end record, reaches the descriptor only through this
  // flush.
  BRELO_TRY(s.flush());
  return {};
}

// For a copied entry this is the caller's CRC; otherwise it is the running CRC of the bytes
// written so far.
std::uint32_t ZipWriter::entry_crc() const { return state_->current.crc; }

// This counts bytes written or buffered since archive_start, so it excludes any data before the
// archive in the file.
std::uint64_t ZipWriter::size() const { return state_->position() - state_->archive_start; }

}  // namespace brelo::zip
