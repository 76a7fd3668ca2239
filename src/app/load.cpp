#include "app/load.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "app/paths.hpp"
#include "geojson/geojson.hpp"
#include "ifc/reader.hpp"
#include "landxml/parser.hpp"
#include "support/os_error.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"

namespace brelo::app {

namespace {

using landxml::ParseError;

constexpr std::size_t kReadChunk = 8192;

// The whole file as text, for the readers that take one complete text. The file's reported
// length only sizes the first reservation; the text grows as bytes actually arrive.
std::expected<std::string, ParseError> read_text_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ParseError::Io{support::os_error_text(errno)});
  std::string text;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    text.reserve(static_cast<std::size_t>(st.st_size));
  }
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
  ::close(fd);
  if (support::check_utf8(text)) return std::unexpected(ParseError::Io{"stream did not contain valid UTF-8"});
  return text;
}

}  // namespace

std::expected<ParsedFile, ParseError> parse_any(const std::filesystem::path& path) {
  if (has_extension(path, "ifc") || has_extension(path, "ifcx")) {
    auto text = BRELO_TRY(read_text_file(path));
    return ParsedFile{ParsedFile::Ifc{BRELO_TRY(ifc::parse_ifc_str(text, [&text] { std::string().swap(text); }))}};
  }
  if (has_extension(path, "json") || has_extension(path, "geojson")) {
    const auto text = BRELO_TRY(read_text_file(path));
    return ParsedFile{ParsedFile::LandXml{BRELO_TRY(geojson::parse_geojson_str(text))}};
  }
  return ParsedFile{ParsedFile::LandXml{BRELO_TRY(landxml::parse_land_xml_file(path))}};
}

}  // namespace brelo::app
