#pragma once
// The memo of one document's decoded profiles and curves, by instance number.
//
// Big models share one profile among thousands of extrusions and one curve among many
// sweeps, so each instance is decoded once per document and its result (or its failure)
// handed out again. The scene builder makes one `DecodeCache` per document and passes it to
// every profile and curve decoder; a test makes its own. The cache is the only state the
// decoders keep.
//
// The memo also bounds the nesting that a file controls: profiles reach their parents
// (derived, mirrored, composite) and curves their parts (composite segments, offset bases)
// by decoding them in turn, so each nesting level is one call. A chain deeper than the
// limit, or an instance met again while it is being decoded (a cycle), fails at once. Each
// memoised result keeps the height of what it was decoded from, so that a result found in
// the memo counts its own levels as well and whether a decode fits the limit does not depend
// on what was decoded before.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/budget.hpp"
#include "ifc/decode/outlines.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

// Deepest chain of profiles reaching their parents.
inline constexpr unsigned kMaxProfileDepth = 16;
// Deepest chain of curves reaching their parts.
inline constexpr unsigned kMaxCurveDepth = 32;
// Most points one curve decode may give. A composite that lists one sub-curve twice at every
// level doubles at each one; without a bound forty levels would ask for 2^40 points.
inline constexpr std::size_t kMaxCurvePoints = 4194304;

// What the report says of geometry a curve past kMaxCurvePoints leaves out.
inline constexpr std::string_view kCurveTooLarge = "a curve of more than 4,194,304 points";

// "curve #{} exceeds 4194304 points"
inline DecodeError curve_too_large(std::uint32_t id) {
  return DecodeError::text("curve #" + std::to_string(id) + " exceeds " + std::to_string(kMaxCurvePoints) +
                           " points")
      .left_out_by(kCurveTooLarge);
}

// The failure of a decode the file's budget refuses: the file is being refused whole, so it
// ends every decode that meets it rather than leave a gap.
inline DecodeError over_budget(const Ctx& ctx) {
  return DecodeError::text(ctx.budget_passed() ? ctx.budget->message() : std::string("document expands past its budget"));
}

// Takes `points` points of a curve or a profile from the file's budget before they are
// allocated: false when the file is to be refused, and the decode then builds nothing.
inline bool take_points(const Ctx& ctx, std::size_t points) {
  return ctx.take_bytes(core::times(points, core::kPointBytes));
}

template <class T>
class Memo {
 public:
  // `noun` names the instances in the nesting messages ("profile", "curve"); `too_deep` and
  // `cycle` are what the report says of geometry a chain too deep or a cycle leaves out.
  Memo(const char* noun, unsigned max_depth, std::string_view too_deep, std::string_view cycle)
      : noun_(noun), max_depth_(max_depth), too_deep_reason_(too_deep), cycle_reason_(cycle) {}

  // The result of `id`, decoding it with `decode` (a callable giving Decoded<T>) when the
  // memo does not hold it yet; `decode` runs one nesting level deeper. The pointer stays
  // valid as long as the memo.
  template <class F>
  Decoded<const T*> get(std::uint32_t id, F&& decode);

  // True once the running decode met a failure that must end it whole (a cycle, a chain
  // too deep, a result too large): callers that would pass over a failing part give up
  // instead, so the failure reaches the top at once.
  bool aborted() const { return abort_ != Abort::None; }
  // Makes `error` such a failure.
  DecodeError abort_with(DecodeError error) {
    abort_ = Abort::Whole;
    return error;
  }

  std::size_t size() const { return entries_.size(); }

 private:
  // Depth: the chain is too deep from where this decode entered it; not a property of the
  // instances on the chain, so none of them is memoised. Whole: a property of every
  // instance on the chain (a cycle or an oversized part), memoised with each of them.
  enum class Abort : std::uint8_t { None, Depth, Whole };

  struct Entry {
    std::optional<Decoded<T>> value;  // none while the instance is being decoded
    unsigned height = 1;              // nesting levels of the decode, this one included
    bool fatal = false;               // the failure ends every decode that meets it
  };

  // Names the instance the decode was asked for: where the chain passes the limit depends on
  // what the memo already held.
  DecodeError too_deep() {
    abort_ = Abort::Depth;
    return DecodeError::text(std::string(noun_) + " #" + std::to_string(root_) + " nests deeper than " +
                             std::to_string(max_depth_) + " levels")
        .left_out_by(too_deep_reason_);
  }

  std::unordered_map<std::uint32_t, Entry, support::KeyedHash> entries_;
  const char* noun_;
  unsigned max_depth_;
  std::string_view too_deep_reason_;
  std::string_view cycle_reason_;
  std::uint32_t root_ = 0;  // the instance the running decode was asked for
  unsigned depth_ = 0;    // levels open now
  unsigned tallest_ = 0;  // height of the tallest part of the innermost open level so far
  Abort abort_ = Abort::None;
};

// The segment a composite curve's polyline starts or ends with: the curve it names, and
// whether it runs the composite's way.
struct CompositeEnd {
  std::uint32_t curve = 0;
  bool same_sense = true;
};

struct DecodeCache {
  DecodeCache() = default;
  DecodeCache(const DecodeCache&) = delete;
  DecodeCache& operator=(const DecodeCache&) = delete;

  Memo<ProfileDef> profiles{"profile", kMaxProfileDepth, "profiles nested more than 16 levels deep",
                            "a profile that contains itself"};
  // Curves as 3-D polylines, whatever their dimension in the file.
  Memo<std::vector<Vec3>> curves{"curve", kMaxCurveDepth, "curves nested more than 32 levels deep",
                                 "a curve that contains itself"};
  // Curves as plan polylines (decode_curve_2d), each taken from the budget once: a grid axis
  // crossed by thousands of others, or an outline bounding many half-spaces, is one curve.
  std::unordered_map<std::uint32_t, Decoded<std::vector<Vec2>>, support::KeyedHash> curves_2d;
  // Composite curves → their first and last drawn segments (none: no segment is drawn, or a
  // missing one is met first), each found once: sweeps along one directrix read its end
  // tangents through them, and its Segments list may name thousands of other entities first.
  std::unordered_map<std::uint32_t, std::array<std::optional<CompositeEnd>, 2>, support::KeyedHash> composite_ends;
};

template <class T>
template <class F>
Decoded<const T*> Memo<T>::get(std::uint32_t id, F&& decode) {
  if (depth_ == 0) {
    abort_ = Abort::None;
    root_ = id;
  }
  if (const auto it = entries_.find(id); it != entries_.end()) {
    const Entry& e = it->second;
    if (!e.value) {
      return std::unexpected(
          abort_with(DecodeError::text(std::string(noun_) + " #" + std::to_string(id) + " refers to itself")
                         .left_out_by(cycle_reason_)));
    }
    if (depth_ + e.height > max_depth_) return std::unexpected(too_deep());
    tallest_ = std::max(tallest_, e.height);
    if (!*e.value) {
      if (e.fatal) abort_ = Abort::Whole;
      return std::unexpected(e.value->error());
    }
    return &**e.value;
  }
  if (depth_ >= max_depth_) return std::unexpected(too_deep());

  // Node-based map: the entry stays where it is while `decode` adds others.
  Entry& e = entries_[id];
  const unsigned outer_tallest = tallest_;
  tallest_ = 0;
  ++depth_;
  Decoded<T> result = decode();
  --depth_;
  const unsigned height = tallest_ + 1;
  tallest_ = std::max(outer_tallest, height);
  if (!result && abort_ == Abort::Depth) {
    entries_.erase(id);
    return std::unexpected(std::move(result).error());
  }
  e.height = height;
  e.fatal = !result && abort_ == Abort::Whole;
  e.value = std::move(result);
  if (!*e.value) return std::unexpected(e.value->error());
  return &**e.value;
}

}  // namespace brelo::ifc
