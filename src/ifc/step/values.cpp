#include "ifc/step/values.hpp"

#include <bit>
#include <limits>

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
  if (store_.size() + count + 1 > ValueStore::kMaxValues) return fail("too many values in one file");
  const auto first = static_cast<std::uint32_t>(store_.size());
  for (std::size_t k = frame.start; k < pending_tags_.size(); ++k) {
    store_.push(static_cast<Tag>(pending_tags_[k]), pending_payloads_[k]);
  }
  pending_tags_.resize(frame.start);
  pending_payloads_.resize(frame.start);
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

bool ArgParser::parse_args(ValueRange& out) {
  const std::string_view src = lexer_.source();
  frames_.clear();
  pending_tags_.clear();
  pending_payloads_.clear();
  frames_.push_back(Frame{0, 0, false});
  bool done = false;
  bool after_value = false;
  Token t;
  while (!done) {
    if (!next(t)) return false;
    if (after_value) {
      if (t.kind == TokenKind::Punct && t.punct == ',') {
        after_value = false;
        continue;
      }
      if (t.kind == TokenKind::Punct && t.punct == ')') {
        if (!close_level(out, done)) return false;
        continue;
      }
      return fail("expected ',' or ')' in arg list, got " + debug_token(t));
    }
    // A value, or the end of the list (so "()" and "(1,)" are accepted).
    after_value = true;
    switch (t.kind) {
      case TokenKind::Integer:
        push_pending(Tag::kInteger, std::bit_cast<std::uint64_t>(t.integer));
        break;
      case TokenKind::Real:
        push_pending(Tag::kReal, std::bit_cast<std::uint64_t>(t.real));
        break;
      case TokenKind::String:
        if (t.decoded) {
          if (t.stored_at + t.text.size() > std::numeric_limits<std::uint32_t>::max()) {
            return fail("too much decoded string text in one file");
          }
          push_pending(Tag::kDecodedString,
                       ValueStore::pack(static_cast<std::uint32_t>(t.stored_at), static_cast<std::uint32_t>(t.text.size())));
        } else {
          push_pending(Tag::kString, ValueStore::pack(static_cast<std::uint32_t>(t.text.data() - src.data()),
                                                      static_cast<std::uint32_t>(t.text.size())));
        }
        break;
      case TokenKind::Enum:
        push_pending(Tag::kEnum, ValueStore::pack(static_cast<std::uint32_t>(t.text.data() - src.data()),
                                                  static_cast<std::uint32_t>(t.text.size())));
        break;
      case TokenKind::Reference:
        push_pending(Tag::kReference, t.reference);
        break;
      case TokenKind::Dollar:
        push_pending(Tag::kNull, 0);
        break;
      case TokenKind::Star:
        push_pending(Tag::kDerived, 0);
        break;
      case TokenKind::Punct:
        if (t.punct == ')') {
          if (!close_level(out, done)) return false;
          break;
        }
        if (t.punct == '(') {
          if (frames_.size() >= kMaxDepth) {
            return fail("argument lists nested deeper than " + std::to_string(kMaxDepth) + " levels");
          }
          frames_.push_back(Frame{pending_tags_.size(), 0, false});
          after_value = false;
          break;
        }
        return fail("unexpected token at value position: " + debug_token(t));
      case TokenKind::Ident: {
        const auto at = static_cast<std::uint32_t>(t.text.data() - src.data());
        if (!expect_punct('(')) return false;
        if (frames_.size() >= kMaxDepth) {
          return fail("argument lists nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        frames_.push_back(Frame{pending_tags_.size(), at, true});
        after_value = false;
        break;
      }
      case TokenKind::Eof:
        return fail("unexpected token at value position: " + debug_token(t));
    }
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
