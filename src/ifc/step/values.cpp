#include "ifc/step/values.hpp"

#include <bit>
#include <limits>

#include "ifc/step/scan.hpp"
#include "support/ascii.hpp"
#include "support/number_text.hpp"
#include "support/quote.hpp"

namespace brelo::ifc {

using landxml::ParseError;
using Tag = ValueStore::Tag;

// ---------------------------------------------------------------------------------------
// Reading values

std::string_view ValueStore::text_at(std::uint32_t i) const {
  const std::uint64_t p = payloads_[i];
  const std::string_view base = tags_[i] == kDecodedString ? std::string_view(decoded_) : source_;
  return base.substr(high(p), low(p));
}

ValueKind Value::kind() const {
  const Tag t = store_->tag(index_);
  return t == Tag::kDecodedString ? ValueKind::String : static_cast<ValueKind>(t);
}

std::int64_t Value::integer() const {
  return kind() == ValueKind::Integer ? std::bit_cast<std::int64_t>(store_->payload(index_)) : 0;
}

double Value::real() const {
  return kind() == ValueKind::Real ? std::bit_cast<double>(store_->payload(index_)) : 0.0;
}

std::optional<double> Value::number() const {
  switch (kind()) {
    case ValueKind::Real: return std::bit_cast<double>(store_->payload(index_));
    case ValueKind::Integer: return static_cast<double>(std::bit_cast<std::int64_t>(store_->payload(index_)));
    default: return std::nullopt;
  }
}

std::string_view Value::text() const {
  switch (store_->tag(index_)) {
    case Tag::kString:
    case Tag::kEnum:
    case Tag::kDecodedString:
      return store_->text_at(index_);
    case Tag::kTyped: {
      // The keyword is found again in the source: a run of identifier bytes.
      const std::string_view src = store_->source();
      std::size_t at = ValueStore::high(store_->payload(index_));
      std::size_t end = at;
      while (end < src.size()) {
        const char c = src[end];
        const bool ident = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-';
        if (!ident) break;
        ++end;
      }
      return src.substr(at, end - at);
    }
    default:
      return {};
  }
}

std::uint32_t Value::reference() const {
  return kind() == ValueKind::Reference ? ValueStore::low(store_->payload(index_)) : 0;
}

ValueList Value::elements() const {
  if (kind() != ValueKind::List) return ValueList(store_, ValueRange{});
  const std::uint64_t p = store_->payload(index_);
  return ValueList(store_, ValueRange{ValueStore::high(p), ValueStore::low(p)});
}

Value Value::inner() const {
  if (kind() != ValueKind::Typed) return *this;
  return Value(store_, ValueStore::low(store_->payload(index_)));
}

Value Value::unwrapped() const {
  Value v = *this;
  while (v.kind() == ValueKind::Typed) v = v.inner();
  return v;
}

namespace {

// Nesting is bounded by the parser, so the printed form may follow it by recursion.
void append_debug(std::string& out, Value v) {
  switch (v.kind()) {
    case ValueKind::Integer: out += "Integer(" + std::to_string(v.integer()) + ")"; return;
    case ValueKind::Real: out += "Real(" + support::debug_f64(v.real()) + ")"; return;
    case ValueKind::String: out += "String(" + support::quoted(v.text()) + ")"; return;
    case ValueKind::Enum: out += "Enum(" + support::quoted(v.text()) + ")"; return;
    case ValueKind::Reference: out += "Reference(" + std::to_string(v.reference()) + ")"; return;
    case ValueKind::Null: out += "Null"; return;
    case ValueKind::Derived: out += "Derived"; return;
    case ValueKind::List: {
      out += "List([";
      bool first = true;
      for (const Value e : v.elements()) {
        if (!first) out += ", ";
        first = false;
        append_debug(out, e);
      }
      out += "])";
      return;
    }
    case ValueKind::Typed:
      out += "Typed { name: " + support::quoted(v.text()) + ", inner: ";
      append_debug(out, v.inner());
      out += " }";
      return;
  }
}

}  // namespace

std::string Value::debug() const {
  std::string out;
  append_debug(out, *this);
  return out;
}

// ---------------------------------------------------------------------------------------
// Parsing argument lists

bool ArgParser::fail(std::string message) {
  error_ = ParseError::Step{lexer_.pos(), std::move(message)};
  return false;
}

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

bool ArgParser::push_pending(Tag tag, std::uint64_t payload) {
  pending_tags_.push_back(tag);
  pending_payloads_.push_back(payload);
  return true;
}

// Moves the innermost level's values into the store. The outermost level gives `out`;
// an inner one becomes a pending List (or Typed) value of the level around it.
bool ArgParser::close_level(ValueRange& out, bool& done) {
  const Frame frame = frames_.back();
  frames_.pop_back();
  const std::size_t count = pending_tags_.size() - frame.start;
  const auto first = static_cast<std::uint32_t>(store_.size());
  if (!store_.append(pending_tags_.data() + frame.start, pending_payloads_.data() + frame.start, count) ||
      store_.size() + 1 > ValueStore::kMaxValues) {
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
  if (n != 1) {
    inner = static_cast<std::uint32_t>(store_.size());
    store_.push(Tag::kList, ValueStore::pack(first, n));
  }
  return push_pending(Tag::kTyped, ValueStore::pack(frame.typed_at, inner));
}

bool ArgParser::open_level(std::uint32_t typed_at, bool typed) {
  if (frames_.size() >= kMaxDepth) {
    return fail("argument lists nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  frames_.push_back(Frame{pending_tags_.size(), typed_at, typed});
  return true;
}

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
      if (i >= n || src[i] != '\'' || (i + 1 < n && src[i + 1] == '\'')) return Fast::Fallback;
      push_pending(Tag::kString, ValueStore::pack(static_cast<std::uint32_t>(pos + 1), static_cast<std::uint32_t>(i - pos - 1)));
      pos = i + 1;
      after_value = true;
      return Fast::Read;
    }
    case '.': {
      std::size_t i = pos + 1;
      while (i < n && scan::is_enum_char(src[i])) ++i;
      if (i >= n || src[i] != '.') return Fast::Fallback;
      push_pending(Tag::kEnum, ValueStore::pack(static_cast<std::uint32_t>(pos + 1), static_cast<std::uint32_t>(i - pos - 1)));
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
    if (i >= n || src[i] != '(') return Fast::Fallback;
    const auto at = static_cast<std::uint32_t>(pos);
    lexer_.set_pos(pos = i + 1);
    return open_level(at, true) ? Fast::Read : Fast::Failed;
  }
  return Fast::Fallback;
}

// Most values are plain numbers, references, short strings, enumerations and punctuation:
// they are read here straight from the bytes. Anything else, and every fault, goes through
// the lexer's tokens, so that what is accepted and every message stay the lexer's.
bool ArgParser::parse_args(ValueRange& out) {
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
    lexer_.set_pos(pos);
    if (!next(t)) return false;
    if (!token_value(t, out, done, after_value)) return false;
    pos = lexer_.pos();
  }
  lexer_.set_pos(pos);
  return true;
}

// One value position or list end read as a token (the slow path).
bool ArgParser::token_value(const Token& t, ValueRange& out, bool& done, bool& after_value) {
  const std::string_view src = lexer_.source();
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
      if (t.decoded) {
        if (t.stored_at + t.text.size() > std::numeric_limits<std::uint32_t>::max()) {
          return fail("too much decoded string text in one file");
        }
        return push_pending(Tag::kDecodedString, ValueStore::pack(static_cast<std::uint32_t>(t.stored_at),
                                                                  static_cast<std::uint32_t>(t.text.size())));
      }
      return push_pending(Tag::kString, ValueStore::pack(static_cast<std::uint32_t>(t.text.data() - src.data()),
                                                         static_cast<std::uint32_t>(t.text.size())));
    case TokenKind::Enum:
      return push_pending(Tag::kEnum, ValueStore::pack(static_cast<std::uint32_t>(t.text.data() - src.data()),
                                                       static_cast<std::uint32_t>(t.text.size())));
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
      const auto at = static_cast<std::uint32_t>(t.text.data() - src.data());
      if (!expect_punct('(')) return false;
      after_value = false;
      return open_level(at, true);
    }
    case TokenKind::Eof:
      return fail("unexpected token at value position: " + debug_token(t));
  }
  return true;
}

std::expected<ValueRange, ParseError> parse_args(Lexer& lexer, ValueStore& store) {
  ArgParser parser(lexer, store);
  ValueRange out;
  if (!parser.parse_args(out)) return std::unexpected(parser.error());
  return out;
}

}  // namespace brelo::ifc
