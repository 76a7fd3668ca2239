#pragma once
// The file-system pieces the bundling commands share: whole-file reads, source files taken
// only when regular, and the size of a written file.
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_identity.hpp"

namespace brelo::app {

// The length the file system reports for `path`, following symbolic links; 0 when it cannot
// be queried.
// Qualify calls (app::file_size): std::filesystem::file_size is found by argument lookup.
std::uint64_t file_size(const std::filesystem::path& path);

// The whole content of the file at `path`, read until its end (a pipe works as well as a
// regular file). Fails with the errno of the failing call. With `opened`, what fstat said of the
// file opened, before it was read.
std::expected<std::vector<std::uint8_t>, int> read_file(const std::filesystem::path& path,
                                                        struct stat* opened = nullptr);

// The length of the file at `path` when it is a regular file that opens for reading; none for
// anything else that opens (a pipe, a directory). Fails with the errno of the open.
std::expected<std::optional<std::uint64_t>, int> regular_file_size(const std::filesystem::path& path);

// Why a source file could not be taken: the system refused it (`code`), it is no regular file,
// it holds more than the limit (`size`, as far as it was seen), or its bytes found no memory.
struct SourceFault {
  enum class Kind { Os, NotRegular, TooLarge, OutOfMemory };
  Kind kind = Kind::Os;
  int code = 0;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;
};

// The text after "error: " for a fault of the source typed or stored as `path_text`:
// "reading {path}: {os error}", "{path} is not a regular file", "{path} exceeds size limit
// ({size} bytes > {limit} bytes)" or "out of memory".
std::string source_fault_text(std::string_view path_text, const SourceFault& fault);

// The length of the regular file at `path`, at most `limit`. It is opened without blocking, so
// that a FIFO with no writer or a device never holds the command, and looked at with fstat:
// anything but a regular file is refused, and so is a file longer than the limit.
std::expected<std::uint64_t, SourceFault> regular_source_size(const std::filesystem::path& path,
                                                              std::uint64_t limit);

// What the look at a source found: its length and which file it is.
struct SourceLook {
  std::uint64_t size = 0;
  support::FileIdentity identity;
};

// regular_source_size, with the identity of the file looked at.
std::expected<SourceLook, SourceFault> look_at_source(const std::filesystem::path& path, std::uint64_t limit);

// The whole content of that regular file, its size checked against `limit` before a byte is
// read; a file that grows while it is read is read no further than one byte past the limit.
std::expected<std::vector<std::uint8_t>, SourceFault> read_regular_source(const std::filesystem::path& path,
                                                                          std::uint64_t limit);

}  // namespace brelo::app
