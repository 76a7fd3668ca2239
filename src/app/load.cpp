#include "app/load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/paths.hpp"
#include "geojson/geojson.hpp"
#include "ifc/reader.hpp"
#include "landxml/parser.hpp"
#include "support/mapped_file.hpp"
#include "support/os_error.hpp"
#include "support/text_encoding.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"
#include "xml/reader.hpp"

namespace brelo::app {

namespace {

using parse::ParseError;

constexpr std::size_t kReadChunk = 8192;

ParseError not_utf8() { return ParseError::Io{"stream did not contain valid UTF-8"}; }

// What was read of a file that changed meanwhile is neither its old content nor its new: it is
// refused in the words `pack` uses for a source that changes as it is read.
ParseError changed(const std::filesystem::path& path) { return ParseError::Io{path_text(path) + " changed while it was read"}; }

// Every reader takes UTF-8: a text saved as UTF-16 or UTF-32 is refused by its encoding, before
// a reader takes its zero bytes for a fault of the format.
std::expected<void, ParseError> check_encoding(const std::filesystem::path& path, std::string_view head) {
  const std::string_view wide = support::wide_encoding(head);
  if (wide.empty()) return {};
  return std::unexpected(ParseError::Encoding{support::wide_encoding_refusal(path_text(path), wide)});
}

int open_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The length of a regular file, which it must still have once it is read; none for anything
// else (a pipe, a device), and none for a file of length 0, as the system gives the files
// whose length it does not know (/proc/version): those are read to their end as they come.
std::optional<std::uint64_t> regular_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> current_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool still_of_size(int fd, std::optional<std::uint64_t> size, std::uint64_t read) {
  return !size || (read == *size && current_size(fd) == *size);
}

// The whole file, for the readers that take one complete text, where it cannot be mapped. The
// file's reported length only sizes the first reservation; the text grows as bytes actually
// arrive.
std::expected<std::string, ParseError> read_whole_file(const std::filesystem::path& path) {
  const int fd = open_file(path);
  if (fd < 0) return std::unexpected(ParseError::Io{support::os_error_text(errno)});
  std::string text;
  const auto size = regular_size(fd);
  if (size) text.reserve(static_cast<std::size_t>(*size));
  char chunk[kReadChunk];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(ParseError::Io{support::os_error_text(error)});
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  const bool same = still_of_size(fd, size, text.size());
  ::close(fd);
  if (!same) return std::unexpected(changed(path));
  return text;
}

std::expected<std::optional<support::MappedFile>, ParseError> map_file(const std::filesystem::path& path) {
  auto mapped = support::MappedFile::open(path);
  if (!mapped) return std::unexpected(ParseError::Io{support::os_error_text(mapped.error())});
  return std::move(*mapped);
}

std::expected<core::LandXmlDocument, ParseError> parse_geojson_file(const std::filesystem::path& path) {
  auto mapped = BRELO_TRY(map_file(path));
  if (!mapped) {
    const auto text = BRELO_TRY(read_whole_file(path));
    BRELO_TRY(check_encoding(path, text));
    if (support::check_utf8(text)) return std::unexpected(not_utf8());
    return geojson::parse_geojson_str(text);
  }
  // The pages stay mapped from the check to the reader, which lets them go behind it: faulting
  // them in twice cost more than holding them a moment.
  BRELO_TRY(check_encoding(path, mapped->text()));
  const bool utf8 = !support::check_utf8(mapped->text());
  if (mapped->changed()) return std::unexpected(changed(path));
  if (!utf8) return std::unexpected(not_utf8());
  auto doc = geojson::parse_geojson_str(mapped->text(), [&](std::size_t done) { mapped->release_before(done); });
  if (mapped->changed()) return std::unexpected(changed(path));
  return doc;
}

std::expected<core::IfcDocument, ParseError> parse_ifc_file(const std::filesystem::path& path) {
  auto mapped = BRELO_TRY(map_file(path));
  // The IFC reader checks the encoding itself: a STEP file may hold ISO 8859-1 in its strings.
  if (!mapped) {
    auto text = BRELO_TRY(read_whole_file(path));
    BRELO_TRY(check_encoding(path, text));
    return ifc::parse_ifc_str(text, [&text] { std::string().swap(text); });
  }
  BRELO_TRY(check_encoding(path, mapped->text()));
  // The reader never looks at the text again once it lets it go: the mapping can go whole,
  // once it is known that the file kept still while it was read.
  bool lost = false;
  auto doc = ifc::parse_ifc_str(mapped->text(), [&] {
    lost = mapped->changed();
    mapped.reset();
  });
  if (lost || (mapped && mapped->changed())) return std::unexpected(changed(path));
  return doc;
}

// LandXML is read through a buffer as it is parsed; the file must have the length it had when
// it was opened once the reader is done (a file cut short would otherwise pass for a document
// whose last elements are complete).
std::expected<core::LandXmlDocument, ParseError> parse_land_xml_file(const std::filesystem::path& path) {
  const int fd = open_file(path);
  if (fd < 0) return std::unexpected(ParseError::Io{support::os_error_text(errno)});
  const auto size = regular_size(fd);
  std::uint64_t read = 0;
  bool ended = false;
  auto pull = [&](std::span<char> out) -> std::expected<std::size_t, std::string> {
    while (true) {
      const ssize_t got = ::read(fd, out.data(), out.size());
      if (got >= 0) {
        read += static_cast<std::uint64_t>(got);
        ended = got == 0;
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) return std::unexpected(support::os_error_text(errno));
    }
  };
  std::expected<core::LandXmlDocument, ParseError> doc = std::unexpected(ParseError::Io{});
  char head[4];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (auto ok = check_encoding(path, std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0)); !ok) {
    doc = std::unexpected(std::move(ok).error());
  } else {
    auto reader = xml::Reader::from_pull(pull, xml::Reader::kFileBufferSize, size.value_or(0));
    doc = landxml::parse_land_xml(reader);
  }
  // A reader that stopped at a fault has not read to the end: only the length is compared then.
  const bool same = !size || (current_size(fd) == *size && (!ended || read == *size));
  ::close(fd);
  if (!same) return std::unexpected(changed(path));
  return doc;
}

}  // namespace

std::expected<ParsedFile, ParseError> parse_any(const std::filesystem::path& path) {
  if (has_extension(path, "ifc") || has_extension(path, "ifcx")) {
    return ParsedFile{ParsedFile::Ifc{BRELO_TRY(parse_ifc_file(path))}};
  }
  if (has_extension(path, "json") || has_extension(path, "geojson")) {
    return ParsedFile{ParsedFile::LandXml{BRELO_TRY(parse_geojson_file(path))}};
  }
  return ParsedFile{ParsedFile::LandXml{BRELO_TRY(parse_land_xml_file(path))}};
}

}  // namespace brelo::app
