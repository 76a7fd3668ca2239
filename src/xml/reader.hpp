#pragma once
// A forward-only XML pull reader over a file (read through a small buffer) or over bytes in
// memory. Both sources give the same events and the same errors for the same bytes.
//
//   auto reader = xml::Reader::from_memory(bytes);
//   while (true) {
//     auto ev = BRELO_TRY(xml::next_event(reader));
//     switch (ev.kind) { case xml::EventKind::Start: ... ev.local_name() ...; case xml::EventKind::Eof: ... }
//   }
//
// Every view an event holds points into the reader's buffer and stays valid only until the
// next call of `next_event` on that reader.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelo::xml {

// What went wrong, which also decides how a caller reports it.
enum class ErrorKind : std::uint8_t {
  Syntax,     // markup not closed before end of input, unknown markup ("syntax error: ...")
  IllFormed,  // mismatched or unmatched end tag, dangling `&`, nameless DOCTYPE ("ill-formed document: ...")
  Io,         // a read of the file failed ("I/O error: ...")
  Attr,       // a malformed or repeated attribute ("position N: ...")
  Escape,     // an attribute value (or a character reference in text) that cannot be decoded
  Encoding,   // character data that is not UTF-8 ("cannot decode input using UTF-8: ...")
  Utf8,       // CDATA content that is not UTF-8 ("invalid utf-8 sequence ...")
};

struct Error {
  ErrorKind kind = ErrorKind::Syntax;
  // Syntax, IllFormed and Io: the number of bytes the reader had consumed when it failed,
  // not counting a leading byte-order mark. 0 for the other kinds.
  std::uint64_t position = 0;
  // The whole text, e.g. "syntax error: tag not closed: `>` not found before end of input".
  std::string message;

  bool operator==(const Error&) const = default;
};

enum class EventKind : std::uint8_t {
  Start,    // <name attrs>
  End,      // </name>
  Empty,    // <name attrs/>
  Text,     // character data, trimmed of space, tab, CR and LF; never empty
  CData,    // <![CDATA[...]]>
  Comment,  // <!--...-->
  Decl,     // <?xml ...?>
  PI,       // <?target ...?>
  DocType,  // <!DOCTYPE ...>
  Eof,      // end of input; returned again on every later call
};

// How character data and attribute values are to be decoded; taken from the XML
// declaration. Anything but ISO-8859-1 is read as UTF-8.
enum class Encoding : std::uint8_t { Utf8, Latin1 };

// The part of a tag's raw name after its first `:` (the whole name when it has none).
std::string_view local_name(std::string_view raw_name);

struct Attribute {
  std::string_view key;    // as written, prefix included (e.g. xmlns:lx)
  std::string_view value;  // between the quotes, references not yet resolved
  std::size_t position = 0;  // offset of the key in the tag's raw content
  Encoding encoding = Encoding::Utf8;

  std::string_view local_name() const { return xml::local_name(key); }
};

// Walks the attributes of a start or self-closing tag in document order, checking each for
// form and the whole list for repeated keys:
//   auto attrs = tag.attributes();
//   while (auto a = BRELO_TRY(attrs.next())) { ... a->key ... }
// Errors are of kind Attr; positions in them are offsets in the tag's raw content, 0 being
// the first byte of the element name.
class AttrWalker {
 public:
  AttrWalker(std::string_view content, std::size_t start, Encoding encoding);
  AttrWalker(AttrWalker&&) noexcept;
  AttrWalker& operator=(AttrWalker&&) noexcept;
  ~AttrWalker();

  std::expected<std::optional<Attribute>, Error> next();

 private:
  std::expected<void, Error> remember(std::string_view key, std::size_t position);

  struct Seen {
    std::string_view key;
    std::size_t position;
  };
  static constexpr std::size_t kInline = 8;

  std::string_view content_;
  std::size_t pos_;
  Encoding encoding_;
  Seen inline_[kInline];
  std::size_t inline_count_ = 0;
  // Keys beyond the first few go into a flat hash set, so that a tag with a huge number of
  // attributes is still checked in linear time.
  struct Spill;
  std::unique_ptr<Spill> spill_;
};

// Where a reader keeps the look-up table of the tag with many attributes it read last.
struct AttrIndex;

struct Event {
  EventKind kind = EventKind::Eof;
  Encoding encoding = Encoding::Utf8;
  // The raw content, byte for byte as written:
  //   Start: between `<` and `>`: the name, then the attributes with their quotes, escapes
  //          and the blanks between them (a blank before `>` included);
  //   Empty: between `<` and `/>`;
  //   End:   the name, without blanks after it;
  //   Text:  the run, escaped form, trimmed of space, tab, CR and LF at both ends;
  //   CData: between `<![CDATA[` and `]]>`; Comment: between `<!--` and `-->`;
  //   Decl, PI: between `<?` and `?>` (starting with the target, e.g. `xml version="1.0"`);
  //   DocType: after `<!DOCTYPE` and its blanks, up to the closing `>`;
  //   Eof: empty.
  std::string_view raw;
  std::size_t name_len = 0;  // Start, Empty, End: length of the name at the front of `raw`
  std::uint64_t offset = 0;  // where the event starts in the input (after a byte-order mark)
  // Start and Empty events of a reader: that reader's table for find_attribute. None in events
  // made by hand, whose look-ups then walk the attributes.
  AttrIndex* attr_index = nullptr;

  // Raw name as written, prefix included (Start, Empty, End).
  std::string_view name() const { return raw.substr(0, name_len); }
  std::string_view local_name() const { return xml::local_name(name()); }
  // Attributes of a Start or Empty event; parsed only as far as they are walked.
  AttrWalker attributes() const { return AttrWalker(raw, name_len, encoding); }
};

// The first attribute of `tag` (a Start or Empty event) whose local name is `local_name`,
// exactly as a walk of tag.attributes() from its first attribute finds it: an error when a
// malformed or repeated attribute comes before it, none when the walk ends without it. A tag
// with many attributes is walked once, on the first look-up, into its reader's table; later
// look-ups in the same tag cost no walk, so a reader asking for a few names each time stays
// linear in the tag.
std::expected<std::optional<Attribute>, Error> find_attribute(const Event& tag, std::string_view local_name);

class Reader {
 public:
  static constexpr std::size_t kFileBufferSize = 8192;

  // Reads `bytes`, which must outlive the reader.
  static Reader from_memory(std::string_view bytes);
  // Opens `path` for reading through a buffer of `buffer_size` bytes (grown only while one
  // event is larger than it). The error is the operating system's text.
  static std::expected<Reader, std::string> open_file(const std::string& path,
                                                      std::size_t buffer_size = kFileBufferSize);
  // Fills its buffer from `pull`, which writes up to the span's size of the next input bytes
  // and gives their number (0 at the end of input) or the text of an I/O failure. A source
  // that streams (an entry being decompressed) is read like a file; its length is not known
  // unless `known_size` tells it (a file read through a pull of the caller's).
  using Pull = std::function<std::expected<std::size_t, std::string>(std::span<char>)>;
  static Reader from_pull(Pull pull, std::size_t buffer_size = kFileBufferSize, std::uint64_t known_size = 0);

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // Bytes consumed so far, not counting a leading byte-order mark.
  std::uint64_t position() const;
  // Bytes not yet consumed, as far as the source knows its length (a file's size when it was
  // opened, the length of bytes in memory); 0 when it does not. Only a hint for reserving room:
  // a file may change while it is read.
  std::uint64_t remaining_hint() const;
  // The encoding named by the XML declaration met so far (UTF-8 before any).
  Encoding encoding() const;

  struct Impl;

 private:
  Reader();
  friend std::expected<Event, Error> next_event(Reader& reader);

  std::unique_ptr<Impl> impl_;
};

// The next event. After an error the reader is spent: further calls repeat that error.
std::expected<Event, Error> next_event(Reader& reader);

}  // namespace brelo::xml
