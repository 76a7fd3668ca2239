#include "landxml/lists.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "landxml/walk.hpp"
#include "support/memory.hpp"
#include "support/try.hpp"
#include "support/white_space.hpp"

namespace brelo::landxml {

void NumberToken::append_to(std::string& out) const {
  out.append(sign);
  out.append(text);
}

std::optional<NumberToken> NumberTokens::next() {
  const auto piece = split_.next();
  if (!piece) return std::nullopt;
  if (*piece != "-" && *piece != "+") return NumberToken{{}, *piece};
  support::WsSplit ahead = split_;
  const auto following = ahead.next();
  if (!following) return NumberToken{{}, *piece};
  const char* gap_begin = piece->data() + piece->size();
  const std::string_view gap(gap_begin, static_cast<std::size_t>(following->data() - gap_begin));
  if (gap.find_first_of("\n\r") == std::string_view::npos) return NumberToken{{}, *piece};
  split_ = ahead;
  return NumberToken{*piece, *following};
}

std::size_t NumberTokens::count(std::string_view text) {
  std::size_t count = 0;
  NumberTokens tokens(text);
  while (tokens.next()) ++count;
  return count;
}

std::expected<double, ParseError> parse_number(const NumberToken& token) {
  if (token.sign.empty()) return parse_f64(token.text);
  std::string joined;
  token.append_to(joined);
  return parse_f64(joined);
}

namespace {

// The number of whole groups of `group` numbers in `text`, or the error the policy asks for.
// Counting first keeps a list that fails on its count from appending anything.
std::expected<std::size_t, ParseError> whole_groups(std::string_view text, std::size_t group,
                                                    Leftover leftover) {
  const std::size_t count = NumberTokens::count(text);
  const std::size_t rest = count % group;
  if (rest != 0) {
    switch (leftover.kind) {
      case Leftover::Reject:
        return std::unexpected(
            ParseError::InvalidNumber{std::string(text), std::string(leftover.reason)});
      case Leftover::ExpectedValues:
        return std::unexpected(ParseError::ExpectedValues{count - rest, count});
      case Leftover::Drop:
        break;
    }
  }
  return count / group;
}

// Appends `make(group)` for each whole group of `N` tokens, in order; the first failure of
// `make` ends the walk. The reservation is bounded by the text, which is already in memory.
template <std::size_t N, class T, class Make>
std::expected<void, ParseError> append_groups(std::string_view text, Leftover leftover,
                                              std::vector<T>& out, Make&& make, std::uint64_t more_each = 0) {
  const std::size_t groups = BRELO_TRY(whole_groups(text, N, leftover));
  BRELO_TRY(take_records(groups, sizeof(T) + more_each));
  support::reserve_more(out, groups);
  NumberTokens tokens(text);
  std::array<NumberToken, N> group;
  for (std::size_t g = 0; g < groups; ++g) {
    for (auto& token : group) token = *tokens.next();
    out.push_back(BRELO_TRY(make(group)));
  }
  return {};
}

// Reads `group` as one point text: the tokens joined by single spaces, then `tail`. One buffer
// serves the whole list.
std::expected<core::Point3, ParseError> point_from(std::span<const NumberToken> group,
                                                   std::string_view tail, PointFormat format,
                                                   std::string& buffer) {
  buffer.clear();
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i != 0) buffer.push_back(' ');
    group[i].append_to(buffer);
  }
  buffer.append(tail);
  return parse_point3_with(buffer, format);
}

}  // namespace

std::expected<void, ParseError> append_pairs(std::string_view text, Leftover leftover,
                                             std::vector<core::Pair>& out) {
  return append_groups<2>(
      text, leftover, out,
      [](const std::array<NumberToken, 2>& g) -> std::expected<core::Pair, ParseError> {
        const double first = BRELO_TRY(parse_number(g[0]));
        const double second = BRELO_TRY(parse_number(g[1]));
        return core::Pair{first, second};
      });
}

std::expected<void, ParseError> append_points_2d(std::string_view text, Leftover leftover,
                                                 PointFormat format,
                                                 std::vector<core::Point3>& out,
                                                 std::uint64_t more_each) {
  std::string buffer;
  return append_groups<2>(
      text, leftover, out,
      [&](const std::array<NumberToken, 2>& g) { return point_from(g, " 0", format, buffer); }, more_each);
}

std::expected<void, ParseError> append_points_3d(std::string_view text, Leftover leftover,
                                                 PointFormat format,
                                                 std::vector<core::Point3>& out,
                                                 std::uint64_t more_each) {
  std::string buffer;
  return append_groups<3>(
      text, leftover, out,
      [&](const std::array<NumberToken, 3>& g) { return point_from(g, "", format, buffer); }, more_each);
}

std::expected<void, ParseError> read_pair_lists(xml::Reader& reader, std::string_view container, Leftover leftover,
                                                std::vector<core::Pair>& out) {
  return read_items(reader, container, "PntList2D", [&](const xml::Event& list) -> std::expected<void, ParseError> {
    const std::string text = BRELO_TRY(read_text(reader, list.name()));
    return append_pairs(text, leftover, out);
  });
}

}  // namespace brelo::landxml
