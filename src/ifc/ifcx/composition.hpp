#pragma once
// IFCX layers composed path by path: every entry of `data` that addresses a path adds to, replaces
// or (with null) removes that path's children, inherited nodes and attributes, in entry order.
//
// Nothing is copied out of the JSON document: names, paths and keys are views of its texts and
// values are its node indices; the document must outlive the composed map.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/budget.hpp"
#include "support/json_document.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc::ifcx {

namespace json = support::json;

inline constexpr std::uint32_t kNoNode = UINT32_MAX;

// A (name, path) pair of `children` or `inherits`; `target` is the composed node of the path,
// kNoNode when no entry addresses it.
struct ChildRef {
  std::string_view name;
  std::string_view path;
  std::uint32_t target = kNoNode;
};

// One attribute: its key, its value (a node of the document, never null) and the composed node
// whose entries set it, which nodes that inherit it share it with.
struct Attribute {
  std::string_view key;
  std::uint32_t value = 0;
  std::uint32_t owner = 0;
};

// Ranges of the composed map's shared stores.
struct Range {
  std::uint32_t begin = 0;
  std::uint32_t size = 0;
};

struct ComposedNode {
  std::string_view path;
  Range children;          // sorted by name, then path
  Range inherits;          // sorted by name, then path
  Range attributes;        // sorted by key
};

struct ComposedMap {
  const json::Document* doc = nullptr;
  // In the order the paths are first met in `data`.
  std::vector<ComposedNode> nodes;
  std::unordered_map<std::string_view, std::uint32_t, support::KeyedHash> index;
  std::vector<ChildRef> refs;  // children and inherits of every node
  std::vector<Attribute> attributes;

  std::string_view text(std::uint32_t string_node) const { return json::Value(doc, string_node).str(); }
  json::Value value(std::uint32_t node) const { return json::Value(doc, node); }
  std::string_view path(std::uint32_t node) const { return nodes[node].path; }
  std::span<const ChildRef> children(std::uint32_t node) const { return refs_of(nodes[node].children); }
  std::span<const ChildRef> inherits(std::uint32_t node) const { return refs_of(nodes[node].inherits); }
  std::span<const Attribute> own_attributes(std::uint32_t node) const {
    const Range r = nodes[node].attributes;
    return std::span<const Attribute>(attributes).subspan(r.begin, r.size);
  }
  std::span<const ChildRef> refs_of(Range r) const { return std::span<const ChildRef>(refs).subspan(r.begin, r.size); }
};

// Composes the elements of the `data` array in order. Elements that are not objects, or have no
// string `path`, are skipped; so are `children`, `inherits` and `attributes` that are not
// objects and child or inherit targets that are neither strings nor null. Each element and
// each member read takes a step of `budget`'s work; fails with its message when it refuses.
std::expected<ComposedMap, std::string> compose(const json::Document& doc, json::Value data,
                                                core::ExpansionBudget& budget);

// Paths no composed node lists among its own children, ascending by bytes.
std::vector<std::uint32_t> find_roots(const ComposedMap& map);

}  // namespace brelo::ifc::ifcx
