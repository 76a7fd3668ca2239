/*
 * Test archives come from three sources that all end up as bytes: ZipWriter output captured from a
 * pipe or written to a file, archives built byte by byte by forge from ForgedEntry records, and
 * files read back with read_file. The compressed payloads for forged entries come from raw_deflate
 * and zstd_frame. TempDir owns a uniquely named folder and deletes it, with everything in it, when
 * destroyed. run executes a tool through the shell and returns its exit code and standard output;
 * have_tool checks beforehand that the tool exists.
 */
#pragma once
// Helpers shared by the ZIP tests: a scratch folder, archives written with our writer, archives
// forged field by field, raw deflate and zstd streams, and running the system's zip tools.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zip/writer.hpp"

namespace brelo::zip::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the trailing "XXXXXX" in place, so the pattern must be a writable buffer
    // ending in exactly those six characters.
    std::string pattern = (std::filesystem::temp_directory_path() / "brelo-zip-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is silently
    // ignored.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads to end of file; a file that cannot be opened yields an empty Bytes.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Content {
  std::string name;
  Compression compression = Compression::Stored;
  std::string data;
  // Passed to the writer as the second field of the entry options; unused by the fixtures
  // themselves.
  int level = 3;
};

// Writes the entries with our writer to a pipe, as a stream (Output::Sequential), and returns
// what the pipe's reader received (nothing when the writer failed) and, in `reported_size`, the
// size the writer gave.
inline Bytes stream_archive(const std::vector<Content>& entries, std::uint64_t& reported_size) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  Bytes received;
  // The pipe is drained concurrently because the writer would otherwise block once the pipe's
  // buffer fills. The loop ends when read returns 0, which happens after every write end is
  // closed, or on error.
  std::thread reader([&] {
    std::uint8_t chunk[65536];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) received.insert(received.end(), chunk, chunk + n);
  });
  bool ok = true;
  {
    // The enclosing braces destroy the writer before the write end is closed below.
    ZipWriter w(fds[1], Output::Sequential);
    for (const Content& c : entries) {
      ok = w.start_entry(c.name, {c.compression, c.level, c.data.size()}) && w.write(c.data);
      if (!ok) break;
    }
    // finish runs only if every entry succeeded; the size is read even after a failure.
    ok = ok && w.finish();
    reported_size = w.size();
  }
  ::close(fds[1]);
  // The join must follow closing fds[1], because the reader sees end of file only when no write
  // end remains open; joining first would hang.
  reader.join();
  ::close(fds[0]);
  if (!ok) received.clear();
  return received;
}

// Writes the entries with our writer into a new file; throws on any failure.
inline void write_archive(const std::filesystem::path& p, const std::vector<Content>& entries) {
  // O_TRUNC makes an existing file start empty, so no stale bytes remain after the archive.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("open failed");
  ZipWriter w(fd);
  for (const Content& c : entries) {
    if (!w.start_entry(c.name, {c.compression, c.level, c.data.size()})) {
      throw std::runtime_error("start_entry failed");
    }
    if (!w.write(c.data)) throw std::runtime_error("write failed");
  }
  if (!w.finish()) throw std::runtime_error("finish failed");
  ::close(fd);
}

inline Bytes raw_deflate(std::string_view data) {
  z_stream z{};
  // Negative window bits give raw deflate with no zlib header or Adler-32 trailer, the form ZIP
  // method 8 stores; level 9, memLevel 8.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer so a single Z_FINISH call completes the stream; total_out then
  // trims it to the bytes produced.
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline Bytes zstd_frame(std::string_view data, int level = 3) {
  Bytes out(ZSTD_compressBound(data.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level));
  return out;
}

inline std::uint32_t crc_of(std::string_view data) {
  // Starting from 0 gives the standard CRC-32 that ZIP headers carry.
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// An archive assembled field by field, so that every header value can be forged.
struct ForgedEntry {
  std::string name;
  // The factories below use 0 for stored, 8 for deflate and 93 for zstd.
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  Bytes data;                        // the compressed bytes as stored
  std::uint64_t uncompressed_size = 0;
  std::uint16_t made_by = 0x0314;    // Unix, 2.0
  // Octal 0100644 is a regular file with mode rw-r--r--, placed in the upper 16 bits of the field.
  std::uint32_t external_attributes = 0100644u << 16;
  std::optional<std::string> local_name = std::nullopt;  // the local header's name, when not `name`
  // The index must name an earlier entry: offsets.at throws for the entry itself or a later one.
  std::optional<std::size_t> local_of = std::nullopt;    // no local entry: the record points at that entry's

  static ForgedEntry stored(std::string name, std::string_view content) {
    // Positional aggregate initialisation fills name, method, flags, crc, data and
    // uncompressed_size in that order; the remaining fields keep their defaults.
    return {std::move(name), 0, 0, crc_of(content), bytes_of(content), content.size()};
  }
  static ForgedEntry deflated(std::string name, std::string_view content) {
    return {std::move(name), 8, 0, crc_of(content), raw_deflate(content), content.size()};
  }
  static ForgedEntry zstd(std::string name, std::string_view content) {
    return {std::move(name), 93, 0, crc_of(content), zstd_frame(content), content.size()};
  }
};

// `zip64` writes every size and offset through the ZIP64 extra field and ends the archive with
// the ZIP64 end record and its locator.
inline Bytes forge(const std::vector<ForgedEntry>& entries, bool zip64 = false,
                   std::string_view comment = {}) {
  Bytes out;
  // Each helper writes the low bytes of v in little-endian order and drops the rest, e.g.
  // u16(0x12345) emits 45 23.
  auto u16 = [&](std::uint64_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto u32 = [&](std::uint64_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto u64 = [&](std::uint64_t v) { for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto raw = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  std::vector<std::uint64_t> offsets;
  for (const ForgedEntry& e : entries) {
    if (e.local_of) {
      offsets.push_back(offsets.at(*e.local_of));
      continue;
    }
    offsets.push_back(out.size());
    const std::string& local_name = e.local_name ? *e.local_name : e.name;
    // Local header: version needed 20, time 0 and date 0x0021, which is the DOS date for 1 January
    // 1980.
    u32(0x04034b50); u16(20); u16(e.flags); u16(e.method); u16(0); u16(0x0021);
    // Local sizes stay 32-bit even when zip64 is set, and no local extra field is written.
    u32(e.crc); u32(e.data.size()); u32(e.uncompressed_size);
    u16(local_name.size()); u16(0); raw(local_name);
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  const std::uint64_t cd_offset = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ForgedEntry& e = entries[i];
    const std::uint32_t all = 0xFFFFFFFF;
    u32(0x02014b50); u16(e.made_by); u16(zip64 ? 45 : 20); u16(e.flags); u16(e.method);
    u16(0); u16(0x0021); u32(e.crc);
    u32(zip64 ? all : e.data.size()); u32(zip64 ? all : e.uncompressed_size);
    // Extra length 28 is 4 bytes of tag and size plus three 8-byte values.
    u16(e.name.size()); u16(zip64 ? 28 : 0); u16(0); u16(0); u16(0);
    u32(e.external_attributes); u32(zip64 ? all : offsets[i]);
    raw(e.name);
    // Tag 1 is the ZIP64 extra field; its values follow in the order uncompressed size, compressed
    // size, offset.
    if (zip64) { u16(1); u16(24); u64(e.uncompressed_size); u64(e.data.size()); u64(offsets[i]); }
  }
  const std::uint64_t cd_size = out.size() - cd_offset;
  if (zip64) {
    const std::uint64_t record = out.size();
    // 44 counts the bytes after the size field: 2+2+4+4+8+8+8+8.
    u32(0x06064b50); u64(44); u16(45); u16(45); u32(0); u32(0);
    u64(entries.size()); u64(entries.size()); u64(cd_size); u64(cd_offset);
    // Locator: disk 0, the ZIP64 record's offset, 1 disk in total.
    u32(0x07064b50); u32(0); u64(record); u32(1);
  }
  u32(0x06054b50); u16(0); u16(0);
  // Without zip64, entry counts are cut to 16 bits; with it, saturated values force a reader to
  // follow the locator.
  u16(zip64 ? 0xFFFF : entries.size()); u16(zip64 ? 0xFFFF : entries.size());
  u32(zip64 ? 0xFFFFFFFF : cd_size); u32(zip64 ? 0xFFFFFFFF : cd_offset);
  u16(comment.size()); raw(comment);
  return out;
}

inline bool have_tool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  // A nonzero result, whether because the tool is missing or the shell failed, is reported as
  // absence.
  return std::system(cmd.c_str()) == 0;
}

struct Run {
  int status = -1;
  std::string output;
};

// Runs a shell command and captures its standard output.
inline Run run(const std::string& command) {
  Run r;
  FILE* p = ::popen(command.c_str(), "r");
  // A failed popen leaves status at -1 and output empty.
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  // Only standard output is captured; a process ended by a signal reports -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace brelo::zip::testing
