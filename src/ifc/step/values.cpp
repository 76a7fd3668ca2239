/*
 * Builds the parsed values of an argument list into the ValueStore, then reads them back through
 * Value. ArgParser keeps a stack of frames over two pending arrays of tags and payloads: opening a
 * level records where its values begin, and closing it moves them into the store as one contiguous
 * run, or into the packed int or real arrays when the list is all numbers. The outermost level
 * yields the instance's ValueRange, and inner levels become List or Typed values of the level
 * around them. Plain values are read straight from the bytes, and everything else goes through the
 * lexer's tokens. Keyword spellings are interned in a keyed open-addressing table.
 */
#include "ifc/step/values.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ifc/step/scan.hpp"
#include "support/ascii.hpp"
#include "support/number_text.hpp"
#include "support/quote.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

using parse::ParseError;
using Tag = ValueStore::Tag;

// ---------------------------------------------------------------------------------------
// Reading values

std::string_view ValueStore::text_at(std::uint32_t i) const {
  // A text payload holds the text's offset in its high half and its byte length in its low half,
  // as push_text packs them.
  const std::uint64_t p = payloads_[i];
  return texts_.view(high(p), low(p));
}

namespace {

// Keywords are 10 to 40 bytes long and hashed once per instance; they come from the file, so
// the hash is keyed (a file cannot choose spellings that all probe from one slot).
std::uint64_t spelling_hash(std::string_view name) { return support::keyed_hash(name); }

}  // namespace

// Linear probing returns either the first empty slot or the slot holding this name. The stored
// hash is compared before the bytes, so most mismatches cost no string compare. The loop ends
// because intern keeps the table at most half full.
std::size_t Spellings::slot_of(std::string_view name, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (true) {
    const std::uint32_t entry = slots_[slot];
    if (entry == 0 || (hashes_[entry - 1] == hash && (*this)[entry - 1] == name)) return slot;
    slot = (slot + 1) & mask;
  }
}

// Ids are handed out in insertion order, so they are dense from 0. Slots store id + 1 so that 0
// means empty. The table starts at 256 slots and doubles once more than half are used: the 129th
// spelling gives 258 > 256, so 512 slots. Rehashing reuses the stored hashes.
std::uint32_t Spellings::intern(std::string_view name) {
  if (slots_.empty()) slots_.assign(256, 0);
  const std::uint64_t hash = spelling_hash(name);
  const std::size_t slot = slot_of(name, hash);
  if (slots_[slot] != 0) return slots_[slot] - 1;
  const auto id = static_cast<std::uint32_t>(at_.size());
  at_.push_back(static_cast<std::uint32_t>(arena_.size()));
  length_.push_back(static_cast<std::uint32_t>(name.size()));
  hashes_.push_back(hash);
  arena_.append(name);
  slots_[slot] = id + 1;
  if (at_.size() * 2 > slots_.size()) {
    std::vector<std::uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    for (const std::uint32_t entry : old) {
      if (entry != 0) slots_[slot_of((*this)[entry - 1], hashes_[entry - 1])] = entry;
    }
  }
  return id;
}

// Moves a list of only int32-range integers, or only reals, into ints_ or reals_. The returned
// index is offset by kPackedInts or kPackedReals, so its band alone tells which array holds it and
// where. A mixed, out-of-range or too-large list returns nullopt and stays ordinary values.
std::optional<std::uint32_t> ValueStore::pack_numbers(const std::uint8_t* tags, const std::uint64_t* payloads,
                                                      std::size_t n) {
  if (n == 0) return std::nullopt;
  if (tags[0] == kInteger) {
    for (std::size_t k = 0; k < n; ++k) {
      const auto v = std::bit_cast<std::int64_t>(payloads[k]);
      // Index 0 is tested again here, which also range-checks the first integer.
      if (tags[k] != kInteger || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    }
    if (ints_.size() + n > kPackedInts) return std::nullopt;
    const auto first = static_cast<std::uint32_t>(kPackedInts + ints_.size());
    for (std::size_t k = 0; k < n; ++k) ints_.push_back(static_cast<std::int32_t>(std::bit_cast<std::int64_t>(payloads[k])));
    return first;
  }
  if (tags[0] == kReal) {
    for (std::size_t k = 0; k < n; ++k) {
      if (tags[k] != kReal) return std::nullopt;
    }
    if (reals_.size() + n > kPackedInts) return std::nullopt;
    const auto first = static_cast<std::uint32_t>(kPackedReals + reals_.size());
    for (std::size_t k = 0; k < n; ++k) reals_.push_back(std::bit_cast<double>(payloads[k]));
    return first;
  }
  return std::nullopt;
}

// Packs a list of three-number rows, such as coordinate triples, into one row index. This works
// only when every element is a packed list of exactly 3 from the same array, laid end to end,
// starting at first.
std::optional<std::uint32_t> ValueStore::pack_rows(const std::uint8_t* tags, const std::uint64_t* payloads,
                                                   std::size_t n) {
  // A single row gains nothing worth a move.
  if (n < 2) return std::nullopt;
  const std::uint32_t first = high(payloads[0]);
  // Bands of the packed index: [kPackedInts, kPackedReals) for ints and [kPackedReals, kIntRows)
  // for reals. A list of rows is never itself packed again.
  const bool ints = first >= kPackedInts && first < kPackedReals;
  const bool reals = first >= kPackedReals && first < kIntRows;
  if (!ints && !reals) return std::nullopt;
  for (std::size_t k = 0; k < n; ++k) {
    if (tags[k] != kList || low(payloads[k]) != 3 || high(payloads[k]) != first + 3 * k) return std::nullopt;
  }
  // The rows must be the tail of their array, so the block can slide forward without overwriting
  // other values. Padding aligns the start to a multiple of 3. For example, at = 7 and n = 2 give
  // pad 2, six numbers move to 9, and the row index is kIntRows + 3. memmove handles the overlap.
  const auto place = [&](auto& numbers, std::uint32_t base, std::uint32_t rows) -> std::optional<std::uint32_t> {
    const std::size_t at = first - base;
    if (at + 3 * n != numbers.size()) return std::nullopt;
    const std::size_t pad = (3 - at % 3) % 3;
    if (pad > 0) {
      if (numbers.size() + pad > kPackedInts) return std::nullopt;
      numbers.resize(numbers.size() + pad);
      std::memmove(numbers.data() + at + pad, numbers.data() + at, 3 * n * sizeof(numbers[0]));
    }
    return static_cast<std::uint32_t>(rows + (at + pad) / 3);
  };
  return ints ? place(ints_, kPackedInts, kIntRows) : place(reals_, kPackedReals, kRealRows);
}

// Strings, enumerations and binaries are stored texts. A typed value gives its keyword, from the
// spelling in the high half of its payload. Any other kind gives an empty view.
std::string_view Value::text() const {
  switch (store_->tag(index_)) {
    case Tag::kString:
    case Tag::kEnum:
    case Tag::kBinary:
      return store_->text_at(index_);
    case Tag::kTyped:
      return store_->spellings()[ValueStore::high(store_->payload(index_))];
    default:
      return {};
  }
}

namespace {

// A list in a message names its elements until the printed form has passed this many bytes,
// then `…` and its count: a list of a million numbers would otherwise make a message line of
// megabytes, as a long value would without the cut of its quote.
constexpr std::size_t kDebugBytes = 256;

// Nesting is bounded by the parser, so the printed form may follow it by recursion.
void append_debug(std::string& out, Value v, std::size_t start) {
  // `start` is where this whole message began in `out`. The byte budget therefore counts nested
  // lists together, and an inner list can cut itself off because of the outer text before it. The
  // element that crosses the limit is printed in full, and the cut comes before the next one.
  switch (v.kind()) {
    case ValueKind::Integer: out += "Integer(" + std::to_string(v.integer()) + ")"; return;
    case ValueKind::Real: out += "Real(" + support::debug_f64(v.real()) + ")"; return;
    case ValueKind::String: out += "String(" + support::cited(v.text()) + ")"; return;
    case ValueKind::Enum: out += "Enum(" + support::cited(v.text()) + ")"; return;
    case ValueKind::Binary: out += "Binary(" + support::cited(v.text()) + ")"; return;
    case ValueKind::Reference: out += "Reference(" + std::to_string(v.reference()) + ")"; return;
    case ValueKind::Null: out += "Null"; return;
    case ValueKind::Derived: out += "Derived"; return;
    case ValueKind::List: {
      out += "List([";
      const ValueList elements = v.elements();
      std::size_t shown = 0;
      for (const Value e : elements) {
        if (shown > 0) out += ", ";
        if (out.size() - start > kDebugBytes) {
          out += "\xE2\x80\xA6 (" + std::to_string(elements.size()) + " elements)";
          break;
        }
        append_debug(out, e, start);
        ++shown;
      }
      out += "])";
      return;
    }
    case ValueKind::Typed:
      out += "Typed { name: " + support::cited(v.text()) + ", inner: ";
      append_debug(out, v.inner(), start);
      out += " }";
      return;
  }
}

}  // namespace

// The buffer starts empty, so the budget counts from 0.
std::string Value::debug() const {
  std::string out;
  append_debug(out, *this, 0);
  return out;
}

// ---------------------------------------------------------------------------------------
// Parsing argument lists

bool ArgParser::fail(std::string message) {
  // The error carries the lexer's current position. Returning false lets callers write `return
  // fail(...)`.
  error_ = ParseError::Step{lexer_.pos(), std::move(message)};
  return false;
}

// A lexer fault is passed on unchanged, so its message and position stay the lexer's.
bool ArgParser::next(Token& t) {
  if (lexer_.next(t)) return true;
  error_ = lexer_.error();
  return false;
}

bool ArgParser::expect_punct(char b) {
  Token t;
  if (!next(t)) return false;
  if (t.kind == TokenKind::Punct && t.punct == b) return true;
  return fail(std::string("expected `") + b + "`, got " + debug_token(t));
}

bool ArgParser::expect_keyword(std::string_view keyword) {
  Token t;
  if (!next(t)) return false;
  if (t.kind == TokenKind::Ident && support::ascii_iequals(t.text, keyword)) return true;
  return fail("expected keyword `" + std::string(keyword) + "`, got " + debug_token(t));
}

// Always true, so it can end a chain of boolean returns.
bool ArgParser::push_pending(Tag tag, std::uint64_t payload) {
  pending_tags_.push_back(tag);
  pending_payloads_.push_back(payload);
  return true;
}

// Moves the innermost level's values into the store. The outermost level gives `out`;
// an inner one becomes a pending List (or Typed) value of the level around it.
bool ArgParser::close_level(ValueRange& out, bool& done) {
  // frame.start is the index in the pending arrays where this level's values begin. Everything
  // from there to the end belongs to it.
  const Frame frame = frames_.back();
  frames_.pop_back();
  const std::size_t count = pending_tags_.size() - frame.start;
  const std::uint8_t* tags = pending_tags_.data() + frame.start;
  const std::uint64_t* payloads = pending_payloads_.data() + frame.start;
  // Packing is tried only for non-empty inner lists that are not typed. The outermost list must be
  // a ValueRange of store values, and a typed parameter needs its value in the store to point at.
  if (!frames_.empty() && !frame.typed && count > 0) {
    // When packing succeeds, the level's pending values are dropped and replaced by one List whose
    // first index lies in a packed band.
    auto first = tags[0] == Tag::kList ? store_.pack_rows(tags, payloads, count)
                                       : store_.pack_numbers(tags, payloads, count);
    if (first) {
      pending_tags_.truncate(frame.start);
      pending_payloads_.truncate(frame.start);
      return push_pending(Tag::kList, ValueStore::pack(*first, static_cast<std::uint32_t>(count)));
    }
  }
  const auto first = static_cast<std::uint32_t>(store_.size());
  // The check after appending keeps room for one more value, which the typed case below may push
  // as its list.
  if (!store_.append(tags, payloads, count) || store_.size() + 1 > ValueStore::kMaxValues) {
    return fail("too many values in one file");
  }
  pending_tags_.truncate(frame.start);
  pending_payloads_.truncate(frame.start);
  const auto n = static_cast<std::uint32_t>(count);
  if (frames_.empty()) {
    out = ValueRange{first, n};
    done = true;
    return true;
  }
  if (!frame.typed) return push_pending(Tag::kList, ValueStore::pack(first, n));
  // A typed parameter wraps its one value, or a list of any other count.
  std::uint32_t inner = first;
  // The Typed payload is (spelling, inner index). IFCLABEL('x') points at its one value directly.
  // FOO(1,2), or FOO() with no values, first pushes a List over the run and points at that.
  if (n != 1) {
    inner = static_cast<std::uint32_t>(store_.size());
    store_.push(Tag::kList, ValueStore::pack(first, n));
  }
  return push_pending(Tag::kTyped, ValueStore::pack(frame.spelling, inner));
}

// The depth bound keeps the frame stack, and the recursive debug printing, bounded. Plain lists
// pass spelling 0, which close_level ignores because typed is false.
bool ArgParser::open_level(std::uint32_t spelling, bool typed) {
  if (frames_.size() >= kMaxDepth) {
    return fail("argument lists nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  frames_.push_back(Frame{pending_tags_.size(), spelling, typed});
  return true;
}

// The cap is checked before copying, so the offset and length both fit in the 32-bit halves of the
// payload.
bool ArgParser::push_text(Tag tag, std::string_view text) {
  TextArena& texts = store_.texts();
  if (texts.size() + text.size() > ValueStore::kMaxText) return fail("too much string text in one file");
  const auto at = static_cast<std::uint32_t>(texts.size());
  texts.append(text);
  return push_pending(tag, ValueStore::pack(at, static_cast<std::uint32_t>(text.size())));
}

// `pos` is a local read position, and the lexer is moved to it only before open_level or
// close_level, so their faults report the right place. Read means `pos` is past the value. Failed
// means the error is already set. Fallback sends the same value to the lexer, and in the string,
// enumeration and keyword cases `pos` is left at its start.
[[gnu::always_inline]] inline ArgParser::Fast ArgParser::fast_value(char c, std::size_t& pos, ValueRange& out, bool& done, bool& after_value) {
  const std::string_view src = lexer_.source();
  const std::size_t n = src.size();
  switch (c) {
    case '#': {
      std::uint32_t v = 0;
      if (!scan::reference(src, pos, v)) return Fast::Fallback;
      push_pending(Tag::kReference, v);
      after_value = true;
      return Fast::Read;
    }
    case '$':
    case '*':
      ++pos;
      push_pending(c == '$' ? Tag::kNull : Tag::kDerived, 0);
      after_value = true;
      return Fast::Read;
    case '(':
      lexer_.set_pos(++pos);
      after_value = false;
      return open_level(0, false) ? Fast::Read : Fast::Failed;
    case ')':
      lexer_.set_pos(++pos);
      after_value = true;
      return close_level(out, done) ? Fast::Read : Fast::Failed;
    case '\'': {
      // Plain ASCII up to a single closing quote; anything else is the lexer's.
      std::size_t i = pos + 1;
      while (i < n && scan::is_plain_string(src[i])) ++i;
      // An escaped quote `''`, a byte that is not plain, or a missing closing quote needs the
      // lexer's decoding or its message.
      if (i >= n || src[i] != '\'' || (i + 1 < n && src[i + 1] == '\'')) return Fast::Fallback;
      if (!push_text(Tag::kString, src.substr(pos + 1, i - pos - 1))) return Fast::Failed;
      pos = i + 1;
      after_value = true;
      return Fast::Read;
    }
    case '.': {
      std::size_t i = pos + 1;
      while (i < n && scan::is_enum_char(src[i])) ++i;
      // Only the form `.NAME.` is read here.
      if (i >= n || src[i] != '.') return Fast::Fallback;
      if (!push_text(Tag::kEnum, src.substr(pos + 1, i - pos - 1))) return Fast::Failed;
      pos = i + 1;
      after_value = true;
      return Fast::Read;
    }
    default:
      break;
  }
  if (scan::is_digit(c) || c == '-' || c == '+') {
    bool real = false;
    std::uint64_t bits = 0;
    if (!scan::number(src, pos, real, bits)) return Fast::Fallback;
    push_pending(real ? Tag::kReal : Tag::kInteger, bits);
    after_value = true;
    return Fast::Read;
  }
  if (scan::is_ident_start(c)) {
    // A typed parameter: its keyword, then its own list.
    std::size_t i = pos + 1;
    while (i < n && scan::is_ident_rest(src[i])) ++i;
    // A keyword not followed at once by `(`, for example one with a space before it, goes to the
    // lexer, which then expects the `(` as a separate token.
    if (i >= n || src[i] != '(') return Fast::Fallback;
    const std::uint32_t spelling = store_.spellings().intern(src.substr(pos, i - pos));
    lexer_.set_pos(pos = i + 1);
    return open_level(spelling, true) ? Fast::Read : Fast::Failed;
  }
  return Fast::Fallback;
}

// Most values are plain numbers, references, short strings, enumerations and punctuation:
// they are read here straight from the bytes. Anything else, and every fault, goes through
// the lexer's tokens, so that what is accepted and every message stay the lexer's.
bool ArgParser::parse_args(ValueRange& out) {
  // The outermost frame is pushed before reading, so the lexer must already be past the argument
  // list's opening `(`. The matching `)` then closes that frame and sets `out`. `after_value`
  // enforces the grammar: after a value only `,` or `)` may follow.
  const std::string_view src = lexer_.source();
  const std::size_t n = src.size();
  frames_.clear();
  pending_tags_.clear();
  pending_payloads_.clear();
  frames_.push_back(Frame{0, 0, false});
  bool done = false;
  bool after_value = false;
  std::size_t pos = lexer_.pos();
  Token t;
  while (!done) {
    while (pos < n && scan::is_space(src[pos])) ++pos;
    if (pos < n) {
      const char c = src[pos];
      if (after_value) {
        if (c == ',') {
          ++pos;
          after_value = false;
          continue;
        }
        if (c == ')') {
          lexer_.set_pos(++pos);
          if (!close_level(out, done)) return false;
          continue;
        }
      } else {
        const Fast r = fast_value(c, pos, out, done, after_value);
        if (r == Fast::Failed) return false;
        if (r == Fast::Read) continue;
      }
    }
    // The slow path moves the lexer to `pos`, reads one token and continues from where the lexer
    // stopped. This includes the end of input, which the lexer reports as Eof.
    lexer_.set_pos(pos);
    if (!next(t)) return false;
    if (!token_value(t, out, done, after_value)) return false;
    pos = lexer_.pos();
  }
  // The lexer is left just past the argument list's closing `)`.
  lexer_.set_pos(pos);
  return true;
}

// One value position or list end read as a token (the slow path).
bool ArgParser::token_value(const Token& t, ValueRange& out, bool& done, bool& after_value) {
  // Mirrors fast_value for one token, including its after-value states.
  if (after_value) {
    if (t.kind == TokenKind::Punct && t.punct == ',') {
      after_value = false;
      return true;
    }
    if (t.kind == TokenKind::Punct && t.punct == ')') return close_level(out, done);
    return fail("expected ',' or ')' in arg list, got " + debug_token(t));
  }
  after_value = true;
  switch (t.kind) {
    case TokenKind::Integer:
      return push_pending(Tag::kInteger, std::bit_cast<std::uint64_t>(t.integer));
    case TokenKind::Real:
      return push_pending(Tag::kReal, std::bit_cast<std::uint64_t>(t.real));
    case TokenKind::String:
      // The lexer already wrote the decoded text into the store's texts at stored_at, so only the
      // cap is checked and nothing is copied.
      if (t.decoded) {
        // Decoded by the lexer straight into the store's texts.
        if (t.stored_at + t.text.size() > ValueStore::kMaxText) return fail("too much string text in one file");
        return push_pending(Tag::kString, ValueStore::pack(static_cast<std::uint32_t>(t.stored_at),
                                                           static_cast<std::uint32_t>(t.text.size())));
      }
      return push_text(Tag::kString, t.text);
    case TokenKind::Enum:
      return push_text(Tag::kEnum, t.text);
    case TokenKind::Binary:
      return push_text(Tag::kBinary, t.text);
    case TokenKind::Reference:
      return push_pending(Tag::kReference, t.reference);
    case TokenKind::Dollar:
      return push_pending(Tag::kNull, 0);
    case TokenKind::Star:
      return push_pending(Tag::kDerived, 0);
    case TokenKind::Punct:
      if (t.punct == ')') return close_level(out, done);
      if (t.punct == '(') {
        after_value = false;
        return open_level(0, false);
      }
      return fail("unexpected token at value position: " + debug_token(t));
    case TokenKind::Ident: {
      const std::uint32_t spelling = store_.spellings().intern(t.text);
      if (!expect_punct('(')) return false;
      after_value = false;
      return open_level(spelling, true);
    }
    // Input that ends inside an argument list is a fault.
    case TokenKind::Eof:
      return fail("unexpected token at value position: " + debug_token(t));
  }
  return true;
}

// On success the range names the top-level arguments, stored contiguously in `store`.
std::expected<ValueRange, ParseError> parse_args(Lexer& lexer, ValueStore& store) {
  ArgParser parser(lexer, store);
  ValueRange out;
  if (!parser.parse_args(out)) return std::unexpected(parser.error());
  return out;
}

}  // namespace brelo::ifc
