/*
 * Renders each error alternative as its user-facing text by visiting the active variant.
 * ZipError's Io case prefixes the nested IoError's own message, so a failed system call reads "i/o
 * error: " followed by the operating system's text.
 */
#include "zip/error.hpp"

#include "support/os_error.hpp"
#include "support/overload.hpp"

namespace brelo::zip {

using support::Overload;

std::string IoError::message() const {
  return std::visit(
      Overload{
          [](const Os& e) { return support::os_error_text(e.code); },
          [](const Message& e) { return e.text; },
          [](const OutOfMemory&) { return std::string("out of memory"); },
      },
      kind);
}

std::string ZipError::message() const {
  return std::visit(
      Overload{
          [](const Io& e) { return "i/o error: " + e.error.message(); },
          [](const InvalidArchive& e) { return "invalid Zip archive: " + e.reason; },
          [](const UnsupportedArchive& e) { return "unsupported Zip archive: " + e.reason; },
          [](const FileNotFound&) { return std::string("specified file not found in archive"); },
      },
      kind);
}

}  // namespace brelo::zip
