#include "xml/reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/ascii.hpp"
#include "support/memory.hpp"
#include "support/os_error.hpp"
#include "support/quote.hpp"
#include "support/siphash.hpp"

namespace brelo::xml {

using support::ascii_iequals;
using support::ascii_lower;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_blanks(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Files written by Windows tools often declare Latin-1; their accented bytes are not UTF-8.
bool names_latin1(std::string_view encoding) {
  encoding = trim_blanks(encoding);
  return ascii_iequals(encoding, "iso-8859-1") || ascii_iequals(encoding, "iso_8859-1") || ascii_iequals(encoding, "latin1");
}

Error syntax(std::uint64_t position, std::string_view what) {
  return Error{ErrorKind::Syntax, position, "syntax error: " + std::string(what)};
}

Error ill_formed(std::uint64_t position, std::string what) {
  return Error{ErrorKind::IllFormed, position, "ill-formed document: " + std::move(what)};
}

constexpr std::string_view kUnknownMarkup = "unknown or missed symbol in markup";
constexpr std::string_view kPiOpen = "processing instruction not closed: `?>` not found before end of input";
constexpr std::string_view kDeclOpen = "XML declaration not closed: `?>` not found before end of input";
constexpr std::string_view kCommentOpen = "comment not closed: `-->` not found before end of input";
constexpr std::string_view kDoctypeOpen = "DOCTYPE not closed: `>` not found before end of input";
constexpr std::string_view kCdataOpen = "CDATA not closed: `]]>` not found before end of input";
constexpr std::string_view kTagOpen = "tag not closed: `>` not found before end of input";
constexpr std::string_view kDoubleQuoteOpen = "attribute value not closed: `\"` not found before end of input";
constexpr std::string_view kSingleQuoteOpen = "attribute value not closed: `'` not found before end of input";

}  // namespace

std::string_view local_name(std::string_view raw_name) {
  const std::size_t colon = raw_name.find(':');
  return colon == std::string_view::npos ? raw_name : raw_name.substr(colon + 1);
}

// ---------------------------------------------------------------------------------------------
// Attributes

namespace {

// The key that starts at `position` in a tag's content, delimited as AttrWalker::next reads it.
std::string_view key_at(std::string_view content, std::size_t position) {
  std::size_t end = position;
  while (end < content.size() && !is_blank(content[end]) && content[end] != '=') ++end;
  return content.substr(position, end - position);
}

// Keys of one tag, each held as the offset where it starts in the tag's content: open
// addressing with linear probing in one flat array that doubles when three quarters full. A
// node per key, as a std::unordered_map has, made a tag of a million attributes spend most of
// its time allocating and missing the cache.
class KeySet {
 public:
  // The offset held for the key equal to `key`, `key_of(offset)` giving the key held at an
  // offset; else `position` is held for it and the result is none.
  template <class KeyOf>
  std::optional<std::size_t> find_or_insert(std::string_view key, std::size_t position, const KeyOf& key_of) {
    // A tag is held whole in memory: one of 64 GiB cannot have been read.
    if (position + 1 > kOffsetMask) throw std::length_error("attribute offset beyond the key table's reach");
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    const std::uint64_t tag = tag_of(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (tag >> kOffsetBits) & mask;; i = (i + 1) & mask) {
      std::uint64_t& slot = slots_[i];
      if (slot == 0) {
        slot = tag | (position + 1);
        ++used_;
        return std::nullopt;
      }
      if ((slot & ~kOffsetMask) == tag && key_of((slot & kOffsetMask) - 1) == key) return (slot & kOffsetMask) - 1;
    }
  }

  template <class KeyOf>
  std::optional<std::size_t> find(std::string_view key, const KeyOf& key_of) const {
    if (used_ == 0) return std::nullopt;
    const std::uint64_t tag = tag_of(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (tag >> kOffsetBits) & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) return std::nullopt;
      if ((slot & ~kOffsetMask) == tag && key_of((slot & kOffsetMask) - 1) == key) return (slot & kOffsetMask) - 1;
    }
  }

  void clear() {
    slots_ = {};
    used_ = 0;
  }

 private:
  // A slot holds the offset plus one in its low 36 bits and the top 28 bits of the key's hash
  // above them, which also say where probing starts; 0 marks a free slot.
  static constexpr unsigned kOffsetBits = 36;
  static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;

  static std::uint64_t tag_of(std::string_view key) {
    return support::keyed_hash(key) & ~kOffsetMask;
  }

  void grow() {
    support::BulkArray<std::uint64_t> old = std::move(slots_);
    // Bulk storage: a table of millions of keys is probed at random, and huge pages spare those
    // probes most of their page faults and TLB misses.
    slots_.resize(old.empty() ? 64 : 2 * old.size());
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = (slot >> kOffsetBits) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  support::BulkArray<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

// Below this many bytes a tag holds too few attributes for a table to pay: look-ups walk it.
constexpr std::size_t kIndexFrom = 1024;

}  // namespace

struct AttrWalker::Spill {
  KeySet keys;
};

// The first attribute of each local name in one tag, and the error that ended its walk, if
// any: every attribute held comes before that error.
struct AttrIndex {
  std::uint64_t offset = 0;
  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t name_len = 0;
  Encoding encoding = Encoding::Utf8;
  KeySet first_by_local_name;
  std::optional<Error> error;

  // Within one reader an offset names one event; the view tells a copy of an event met again
  // after the reader moved its bytes.
  bool holds(const Event& tag) const {
    return data != nullptr && offset == tag.offset && data == tag.raw.data() && size == tag.raw.size() &&
           name_len == tag.name_len && encoding == tag.encoding;
  }

  void build(const Event& tag) {
    first_by_local_name.clear();
    error.reset();
    const auto key_of = [&](std::size_t at) { return local_name(key_at(tag.raw, at)); };
    auto attrs = tag.attributes();
    while (true) {
      auto attr = attrs.next();
      if (!attr) {
        error = std::move(attr).error();
        break;
      }
      if (!*attr) break;
      first_by_local_name.find_or_insert((*attr)->local_name(), (*attr)->position, key_of);
    }
    offset = tag.offset;
    data = tag.raw.data();
    size = tag.raw.size();
    name_len = tag.name_len;
    encoding = tag.encoding;
  }
};

std::expected<std::optional<Attribute>, Error> find_attribute(const Event& tag, std::string_view name) {
  if (tag.attr_index == nullptr || tag.raw.size() < kIndexFrom) {
    auto attrs = tag.attributes();
    while (true) {
      auto attr = attrs.next();
      if (!attr) return std::unexpected(std::move(attr).error());
      if (!*attr || (*attr)->local_name() == name) return *attr;
    }
  }
  AttrIndex& index = *tag.attr_index;
  if (!index.holds(tag)) index.build(tag);
  const auto key_of = [&](std::size_t at) { return local_name(key_at(tag.raw, at)); };
  if (const auto at = index.first_by_local_name.find(name, key_of)) {
    // The attribute was read whole once already; read again from its key, it is the same.
    AttrWalker one(tag.raw, *at, tag.encoding);
    return one.next();
  }
  if (index.error) return std::unexpected(*index.error);
  return std::nullopt;
}

AttrWalker::AttrWalker(std::string_view content, std::size_t start, Encoding encoding)
    : content_(content), pos_(start), encoding_(encoding) {}
AttrWalker::AttrWalker(AttrWalker&&) noexcept = default;
AttrWalker& AttrWalker::operator=(AttrWalker&&) noexcept = default;
AttrWalker::~AttrWalker() = default;

std::expected<void, Error> AttrWalker::remember(std::string_view key, std::size_t position) {
  auto duplicated = [&](std::size_t previous) {
    return std::unexpected(Error{ErrorKind::Attr, 0,
                                 "position " + std::to_string(position) +
                                     ": duplicated attribute, previous declaration at position " +
                                     std::to_string(previous)});
  };
  const auto key_of = [&](std::size_t at) { return key_at(content_, at); };
  if (!spill_) {
    for (std::size_t i = 0; i < inline_count_; ++i) {
      if (inline_[i].key == key) return duplicated(inline_[i].position);
    }
    if (inline_count_ < kInline) {
      inline_[inline_count_++] = Seen{key, position};
      return {};
    }
    spill_ = std::make_unique<Spill>();
    for (std::size_t i = 0; i < inline_count_; ++i) {
      spill_->keys.find_or_insert(inline_[i].key, inline_[i].position, key_of);
    }
  }
  if (const auto previous = spill_->keys.find_or_insert(key, position, key_of)) return duplicated(*previous);
  return {};
}

std::expected<std::optional<Attribute>, Error> AttrWalker::next() {
  const std::size_t n = content_.size();
  auto fail = [&](std::size_t position, std::string_view what) {
    pos_ = n;  // a walk that failed is over
    return std::unexpected(Error{ErrorKind::Attr, 0, "position " + std::to_string(position) + ": " + std::string(what)});
  };
  while (pos_ < n && is_blank(content_[pos_])) ++pos_;
  if (pos_ >= n) return std::nullopt;

  const std::size_t key_start = pos_;
  while (pos_ < n && !is_blank(content_[pos_]) && content_[pos_] != '=') ++pos_;
  const std::size_t key_end = pos_;
  while (pos_ < n && is_blank(content_[pos_])) ++pos_;
  if (pos_ >= n || content_[pos_] != '=') {
    return fail(key_end, "attribute key must be directly followed by `=` or space");
  }
  ++pos_;
  while (pos_ < n && is_blank(content_[pos_])) ++pos_;
  if (pos_ >= n) return fail(pos_, "`=` must be followed by an attribute value");
  const char quote = content_[pos_];
  if (quote != '"' && quote != '\'') {
    return fail(pos_, "attribute value must be enclosed in `\"` or `'`");
  }
  const std::size_t close = content_.find(quote, pos_ + 1);
  if (close == std::string_view::npos) {
    return fail(pos_, std::string("missing closing quote `") + quote + "` in attribute value");
  }
  Attribute attr{content_.substr(key_start, key_end - key_start), content_.substr(pos_ + 1, close - pos_ - 1),
                 key_start, encoding_};
  pos_ = close + 1;
  if (auto r = remember(attr.key, key_start); !r) {
    pos_ = n;
    return std::unexpected(std::move(r).error());
  }
  return attr;
}

// ---------------------------------------------------------------------------------------------
// The reader

struct Reader::Impl {
  // The window of input bytes in hand: data[0..len); the next event starts at data[pos].
  // For memory the window is the whole input; for a file it is `storage`, refilled by `more`.
  const char* data = nullptr;
  std::size_t len = 0;
  std::size_t pos = 0;
  // Input offset of data[0], counted after a byte-order mark (so it starts at -3 when the
  // mark is still in the window).
  std::int64_t base = 0;

  int fd = -1;
  Reader::Pull pull;  // used instead of `fd` when set
  bool at_end = false;  // the source has nothing more to give
  std::uint64_t known_size = 0;  // of the whole input, when the source tells it
  std::unique_ptr<char[]> storage;
  std::size_t capacity = 0;

  bool started = false;
  bool eof_seen = false;
  std::optional<Error> failed;
  Encoding encoding = Encoding::Utf8;

  // Names of the open elements, back to back; `open_lens` gives their lengths.
  std::string open_names;
  std::vector<std::size_t> open_lens;

  AttrIndex attr_index;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  std::uint64_t offset_of(std::size_t window_index) const {
    return static_cast<std::uint64_t>(base + static_cast<std::int64_t>(window_index));
  }

  // Brings more input into the window, keeping data[pos..len) (which may move to the front,
  // so callers hold indices relative to `pos`). False at end of input.
  std::expected<bool, Error> more() {
    if (at_end) return false;
    if (len == capacity) {
      if (pos > 0) {
        std::memmove(storage.get(), storage.get() + pos, len - pos);
        base += static_cast<std::int64_t>(pos);
        len -= pos;
        pos = 0;
      } else {
        // One event is larger than the buffer: grow it for this event's sake.
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
        std::memcpy(bigger.get(), storage.get(), len);
        storage = std::move(bigger);
        capacity *= 2;
      }
      data = storage.get();
    }
    if (pull) {
      auto got = pull(std::span<char>(storage.get() + len, capacity - len));
      if (!got) return std::unexpected(Error{ErrorKind::Io, offset_of(pos), "I/O error: " + got.error()});
      if (*got == 0) {
        at_end = true;
        return false;
      }
      len += std::min(*got, capacity - len);
      return true;
    }
    while (true) {
      const ssize_t got = ::read(fd, storage.get() + len, capacity - len);
      if (got < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        return std::unexpected(Error{ErrorKind::Io, offset_of(pos), "I/O error: " + support::os_error_text(err)});
      }
      if (got == 0) {
        at_end = true;
        return false;
      }
      len += static_cast<std::size_t>(got);
      return true;
    }
  }

  // Ensures that at least `n` bytes from `pos` are in the window; false when the input ends first.
  std::expected<bool, Error> ensure(std::size_t n) {
    while (len - pos < n) {
      auto m = more();
      if (!m) return std::unexpected(std::move(m).error());
      if (!*m) return false;
    }
    return true;
  }

  // Everything up to the end of input has been consumed when a markup is left open. The rest
  // of a file is counted, not kept.
  std::expected<std::uint64_t, Error> end_offset() {
    while (!at_end) {
      if (len == capacity) {
        base += static_cast<std::int64_t>(len);
        pos = len = 0;
      }
      auto m = more();
      if (!m) return std::unexpected(std::move(m).error());
    }
    return offset_of(len);
  }

  std::unexpected<Error> fail(Error e) {
    failed = e;
    return std::unexpected(std::move(e));
  }

  std::unexpected<Error> fail_open(std::string_view what) {
    auto end = end_offset();
    if (!end) return fail(std::move(end).error());
    return fail(syntax(*end, what));
  }

  // Finds `terminator` (its last byte at relative index >= `from`, its first at >= `min_start`)
  // in the input after `pos`; gives the relative index just past it, or none at end of input.
  std::expected<std::optional<std::size_t>, Error> find_close(std::string_view terminator, std::size_t from,
                                                              std::size_t min_start) {
    const char last = terminator.back();
    const std::size_t before = terminator.size() - 1;
    std::size_t i = std::max(from, min_start + before);
    while (true) {
      const char* p = data + pos;
      const std::size_t avail = len - pos;
      while (i < avail) {
        const void* hit = std::memchr(p + i, last, avail - i);
        if (hit == nullptr) {
          i = avail;
          break;
        }
        const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
        if (std::memcmp(p + k - before, terminator.data(), before) == 0) return k + 1;
        i = k + 1;
      }
      auto m = more();
      if (!m) return std::unexpected(std::move(m).error());
      if (!*m) return std::nullopt;
    }
  }

  Event make(EventKind kind, std::size_t rel_begin, std::size_t rel_end, std::size_t name_len = 0) {
    Event ev;
    ev.kind = kind;
    ev.encoding = encoding;
    ev.raw = std::string_view(data + pos + rel_begin, rel_end - rel_begin);
    ev.name_len = name_len;
    ev.offset = offset_of(pos + rel_begin);
    ev.attr_index = &attr_index;
    return ev;
  }

  std::expected<Event, Error> next() {
    if (failed) return std::unexpected(*failed);
    if (!started) {
      started = true;
      auto ok = ensure(3);
      if (!ok) return fail(std::move(ok).error());
      if (len - pos >= 3 && std::memcmp(data + pos, "\xEF\xBB\xBF", 3) == 0) {
        pos += 3;
        base -= 3;
      }
    }
    while (true) {
      if (pos == len) {
        auto m = more();
        if (!m) return fail(std::move(m).error());
        if (!*m) {
          eof_seen = true;
          Event ev;
          ev.encoding = encoding;
          ev.offset = offset_of(pos);
          ev.raw = std::string_view(data + pos, 0);
          return ev;
        }
      }
      if (data[pos] == '<') return markup();
      // Most runs are the blanks that indent the next tag: they are passed over here, in the
      // window at hand, before anything is searched for.
      while (pos < len && is_blank(data[pos])) ++pos;
      if (pos < len && data[pos] != '<') return text();
    }
  }

  // The run of character data at `pos`, which starts with a byte that is not blank, up to the
  // next `<` or the end of input. The event is made where it is returned, as start tags are:
  // one built aside and copied on would be read back before its fields had settled.
  std::expected<Event, Error> text() {
    std::size_t i = 0;
    while (true) {
      const char* p = data + pos;
      const std::size_t avail = len - pos;
      const void* lt = std::memchr(p + i, '<', avail - i);
      if (lt != nullptr) {
        i = static_cast<std::size_t>(static_cast<const char*>(lt) - p);
        break;
      }
      i = avail;
      // Leading blanks are trimmed anyway: let them go rather than keep them in the buffer.
      std::size_t blanks = 0;
      while (blanks < i && is_blank(p[blanks])) ++blanks;
      pos += blanks;
      i -= blanks;
      auto m = more();
      if (!m) return fail(std::move(m).error());
      if (!*m) break;
    }
    const std::string_view run(data + pos, i);
    std::size_t b = 0;
    std::size_t e = run.size();
    while (b < e && is_blank(run[b])) ++b;
    while (e > b && is_blank(run[e - 1])) --e;
    // A dangling `&` is refused here rather than when the text is decoded, so that a reader
    // that skips the element still fails on it; the `;` is searched for up to the next `<`.
    std::size_t amp = b;
    while (true) {
      const void* hit = std::memchr(run.data() + amp, '&', e - amp);
      if (hit == nullptr) break;
      amp = static_cast<std::size_t>(static_cast<const char*>(hit) - run.data());
      const void* semi = std::memchr(run.data() + amp, ';', e - amp);
      if (semi == nullptr) {
        return fail(
            ill_formed(offset_of(pos + i), "entity or character reference not closed: `;` not found before end of input"));
      }
      amp = static_cast<std::size_t>(static_cast<const char*>(semi) - run.data());
    }
    Event ev = make(EventKind::Text, b, e);
    pos += i;
    return ev;
  }

  std::expected<Event, Error> markup() {
    auto ok = ensure(2);
    if (!ok) return fail(std::move(ok).error());
    if (!*ok) return fail_open(kTagOpen);
    switch (data[pos + 1]) {
      case '/': return end_tag();
      case '?': return instruction();
      case '!': return bang();
      default: return start_tag();
    }
  }

  std::expected<Event, Error> end_tag() {
    auto close = find_close(">", 2, 2);
    if (!close) return fail(std::move(close).error());
    if (!*close) return fail_open(kTagOpen);
    const std::size_t gt = **close - 1;
    std::string_view name(data + pos + 2, gt - 2);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    const std::uint64_t after = offset_of(pos + gt + 1);
    if (open_lens.empty()) {
      return fail(ill_formed(
          after, "close tag " + support::cited(std::string("</").append(name).append(">"), support::Marks::Backticks) +
                     " does not match any open tag"));
    }
    const std::size_t open_len = open_lens.back();
    const std::string_view open(open_names.data() + open_names.size() - open_len, open_len);
    if (open != name) {
      return fail(ill_formed(
          after, "expected " + support::cited(std::string("</").append(open).append(">"), support::Marks::Backticks) +
                     ", but " + support::cited(std::string("</").append(name).append(">"), support::Marks::Backticks) +
                     " was found"));
    }
    open_names.resize(open_names.size() - open_len);
    open_lens.pop_back();
    Event ev = make(EventKind::End, 2, 2 + name.size(), name.size());
    pos += gt + 1;
    return ev;
  }

  std::expected<Event, Error> start_tag() {
    // `>` ends the tag unless it stands inside a quoted value.
    std::size_t i = 1;
    char quote = 0;
    while (true) {
      const char* p = data + pos;
      const std::size_t avail = len - pos;
      bool found = false;
      while (i < avail) {
        if (quote != 0) {
          const void* hit = std::memchr(p + i, quote, avail - i);
          if (hit == nullptr) {
            i = avail;
            break;
          }
          i = static_cast<std::size_t>(static_cast<const char*>(hit) - p) + 1;
          quote = 0;
          continue;
        }
        const char c = p[i];
        if (c == '>') {
          found = true;
          break;
        }
        if (c == '"' || c == '\'') quote = c;
        ++i;
      }
      if (found) break;
      auto m = more();
      if (!m) return fail(std::move(m).error());
      if (!*m) {
        if (quote == '"') return fail_open(kDoubleQuoteOpen);
        if (quote == '\'') return fail_open(kSingleQuoteOpen);
        return fail_open(kTagOpen);
      }
    }
    const std::size_t gt = i;
    std::size_t end = gt;
    EventKind kind = EventKind::Start;
    if (end > 1 && data[pos + end - 1] == '/') {
      kind = EventKind::Empty;
      --end;
    }
    std::size_t name_end = 1;
    while (name_end < end && !is_blank(data[pos + name_end])) ++name_end;
    Event ev = make(kind, 1, end, name_end - 1);
    if (kind == EventKind::Start) {
      open_names.append(ev.name());
      open_lens.push_back(ev.name_len);
    }
    pos += gt + 1;
    return ev;
  }

  std::expected<Event, Error> instruction() {
    auto close = find_close("?>", 2, 2);
    if (!close) return fail(std::move(close).error());
    if (!*close) {
      const std::string_view so_far(data + pos + 2, len - pos - 2);
      const bool decl = so_far.starts_with("xml") && (so_far.size() == 3 || is_blank(so_far[3]));
      return fail_open(decl ? kDeclOpen : kPiOpen);
    }
    const std::size_t end = **close - 2;
    const std::string_view content(data + pos + 2, end - 2);
    const bool decl = content.starts_with("xml") && (content.size() == 3 || is_blank(content[3]));
    Event ev = make(decl ? EventKind::Decl : EventKind::PI, 2, end);
    if (decl) encoding = declared_encoding(content);
    pos += **close;
    return ev;
  }

  static Encoding declared_encoding(std::string_view content) {
    AttrWalker attrs(content, 3, Encoding::Utf8);
    while (true) {
      auto a = attrs.next();
      // A malformed declaration names no encoding we could trust.
      if (!a || !*a) return Encoding::Utf8;
      if ((*a)->key == "encoding") return names_latin1((*a)->value) ? Encoding::Latin1 : Encoding::Utf8;
    }
  }

  // Compares the input after `pos` with `prefix` (ASCII case folded when `fold`): 1 when it
  // matches, 0 when it differs, -1 when the input ends first.
  std::expected<int, Error> match_prefix(std::string_view prefix, bool fold) {
    auto ok = ensure(prefix.size());
    if (!ok) return std::unexpected(std::move(ok).error());
    const std::size_t avail = std::min(len - pos, prefix.size());
    for (std::size_t k = 0; k < avail; ++k) {
      const char c = data[pos + k];
      if (fold ? ascii_lower(c) != ascii_lower(prefix[k]) : c != prefix[k]) return 0;
    }
    return *ok ? 1 : -1;
  }

  std::expected<Event, Error> bang() {
    auto ok = ensure(3);
    if (!ok) return fail(std::move(ok).error());
    const char third = *ok ? data[pos + 2] : '\0';
    std::string_view prefix;
    std::string_view open;
    bool fold = false;
    if (third == '-') {
      prefix = "<!--";
      open = kCommentOpen;
    } else if (third == '[') {
      prefix = "<![CDATA[";
      open = kCdataOpen;
    } else if (third == 'D' || third == 'd') {
      prefix = "<!DOCTYPE";
      open = kDoctypeOpen;
      fold = true;
    } else {
      return fail(syntax(offset_of(pos + 2), kUnknownMarkup));
    }
    auto matched = match_prefix(prefix, fold);
    if (!matched) return fail(std::move(matched).error());
    if (*matched == 0) return fail(syntax(offset_of(pos + 2), kUnknownMarkup));
    if (*matched < 0) return fail_open(open);

    if (third == '-') {
      auto close = find_close("-->", 4, 4);
      if (!close) return fail(std::move(close).error());
      if (!*close) return fail_open(open);
      Event ev = make(EventKind::Comment, 4, **close - 3);
      pos += **close;
      return ev;
    }
    if (third == '[') {
      auto close = find_close("]]>", 9, 9);
      if (!close) return fail(std::move(close).error());
      if (!*close) return fail_open(open);
      Event ev = make(EventKind::CData, 9, **close - 3);
      pos += **close;
      return ev;
    }
    return doctype();
  }

  // The DOCTYPE ends at the `>` that balances its `<`, not counting those inside quoted
  // literals or comments of an internal subset. Its declarations are never acted upon.
  std::expected<Event, Error> doctype() {
    std::size_t i = 9;
    int depth = 1;
    enum class In { Markup, Quote, Comment } state = In::Markup;
    char quote = 0;
    bool done = false;
    while (!done) {
      const char* p = data + pos;
      const std::size_t avail = len - pos;
      while (i < avail) {
        const char c = p[i];
        if (state == In::Quote) {
          if (c == quote) state = In::Markup;
        } else if (state == In::Comment) {
          if (c == '>' && p[i - 1] == '-' && p[i - 2] == '-') state = In::Markup;
        } else if (c == '"' || c == '\'') {
          state = In::Quote;
          quote = c;
        } else if (c == '<') {
          // "<!--" can only be told apart with three more bytes in hand.
          if (avail - i < 4 && !at_end) break;
          if (avail - i >= 4 && std::memcmp(p + i, "<!--", 4) == 0) {
            state = In::Comment;
            i += 3;
          } else {
            ++depth;
          }
        } else if (c == '>' && --depth == 0) {
          done = true;
          break;
        }
        ++i;
      }
      if (done) break;
      auto m = more();
      if (!m) return fail(std::move(m).error());
      if (!*m && i >= len - pos) return fail_open(kDoctypeOpen);
    }
    const std::size_t gt = i;
    std::size_t b = 9;
    while (b < gt && is_blank(data[pos + b])) ++b;
    std::size_t e = gt;
    while (e > b && is_blank(data[pos + e - 1])) --e;
    if (b == e || data[pos + b] == '[') {
      return fail(ill_formed(offset_of(pos + gt + 1), "`<!DOCTYPE>` declaration does not contain a name of a document type"));
    }
    Event ev = make(EventKind::DocType, b, e);
    pos += gt + 1;
    return ev;
  }
};

Reader::Reader() : impl_(std::make_unique<Impl>()) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Reader Reader::from_memory(std::string_view bytes) {
  Reader r;
  r.impl_->data = bytes.data();
  r.impl_->len = bytes.size();
  r.impl_->at_end = true;
  r.impl_->known_size = bytes.size();
  return r;
}

std::expected<Reader, std::string> Reader::open_file(const std::string& path, std::size_t buffer_size) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(support::os_error_text(errno));
  Reader r;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    r.impl_->known_size = static_cast<std::uint64_t>(st.st_size);
  }
  r.impl_->fd = fd;
  r.impl_->capacity = buffer_size == 0 ? 1 : buffer_size;
  r.impl_->storage = std::make_unique_for_overwrite<char[]>(r.impl_->capacity);
  r.impl_->data = r.impl_->storage.get();
  return r;
}

Reader Reader::from_pull(Pull pull, std::size_t buffer_size, std::uint64_t known_size) {
  Reader r;
  r.impl_->pull = std::move(pull);
  r.impl_->known_size = known_size;
  r.impl_->capacity = buffer_size == 0 ? 1 : buffer_size;
  r.impl_->storage = std::make_unique_for_overwrite<char[]>(r.impl_->capacity);
  r.impl_->data = r.impl_->storage.get();
  return r;
}

std::uint64_t Reader::position() const { return impl_->offset_of(impl_->pos); }

std::uint64_t Reader::remaining_hint() const {
  const std::uint64_t done = position();
  return impl_->known_size > done ? impl_->known_size - done : 0;
}

Encoding Reader::encoding() const { return impl_->encoding; }

std::expected<Event, Error> next_event(Reader& reader) { return reader.impl_->next(); }

}  // namespace brelo::xml
