#pragma once
// The two error types of the ZIP layer. `ZipError` is what opening, looking up, starting or
// finishing an archive reports (the workspace wraps it as its Zip alternative); `IoError` is what
// reading or writing an entry's content reports (the workspace wraps it as its Io alternative).
// Keeping them apart is what lets a checksum mismatch read "i/o error: invalid checksum" while a
// broken directory reads "zip error: invalid Zip archive: ...".
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace brelo::zip {

struct IoError {
  // A failed system call: "{description} (os error {code})".
  struct Os { int code = 0; bool operator==(const Os&) const = default; };
  // A failure described by its own text ("invalid checksum", "zstd: ...").
  struct Message { std::string text; bool operator==(const Message&) const = default; };
  // A buffer could not be enlarged: "out of memory".
  struct OutOfMemory { bool operator==(const OutOfMemory&) const = default; };

  using Kind = std::variant<Os, Message, OutOfMemory>;
  Kind kind;

  template <class K>
    requires std::is_constructible_v<Kind, K> && (!std::is_same_v<std::decay_t<K>, IoError>)
  IoError(K k) : kind(std::move(k)) {}

  static IoError os(int code) { return Os{code}; }
  static IoError text(std::string text) { return Message{std::move(text)}; }

  std::string message() const;

  template <class K>
  bool is() const { return std::holds_alternative<K>(kind); }
  template <class K>
  const K& as() const { return std::get<K>(kind); }

  friend bool operator==(const IoError&, const IoError&) = default;
};

struct ZipError {
  // Reading or writing the archive itself failed: "i/o error: {io}".
  struct Io { IoError error; bool operator==(const Io&) const = default; };
  // The bytes are not a well-formed archive: "invalid Zip archive: {reason}".
  struct InvalidArchive { std::string reason; bool operator==(const InvalidArchive&) const = default; };
  // Well-formed, but uses something this layer does not do: "unsupported Zip archive: {reason}".
  struct UnsupportedArchive {
    std::string reason;
    bool operator==(const UnsupportedArchive&) const = default;
  };
  // A lookup by name found nothing: "specified file not found in archive".
  struct FileNotFound { bool operator==(const FileNotFound&) const = default; };

  using Kind = std::variant<Io, InvalidArchive, UnsupportedArchive, FileNotFound>;
  Kind kind;

  template <class K>
    requires std::is_constructible_v<Kind, K> && (!std::is_same_v<std::decay_t<K>, ZipError>)
  ZipError(K k) : kind(std::move(k)) {}
  ZipError(IoError e) : kind(Io{std::move(e)}) {}

  static ZipError invalid(std::string reason) { return InvalidArchive{std::move(reason)}; }
  static ZipError unsupported(std::string reason) { return UnsupportedArchive{std::move(reason)}; }

  std::string message() const;

  template <class K>
  bool is() const { return std::holds_alternative<K>(kind); }
  template <class K>
  const K& as() const { return std::get<K>(kind); }

  friend bool operator==(const ZipError&, const ZipError&) = default;
};

}  // namespace brelo::zip
