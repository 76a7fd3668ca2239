#pragma once
// Inheritance of IFCX nodes: a node takes the attributes and children of the nodes it inherits,
// in the order of their names, a later one replacing an earlier one's entry, and its own win
// over all of them.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "ifc/ifcx/composition.hpp"

namespace brelo::ifc::ifcx {

// A node after inheritance. The spans stay valid as long as the resolver that gave them.
struct Effective {
  std::span<const ChildRef> children;     // sorted by name
  std::span<const Attribute> attributes;  // sorted by key
};

// Entries a read may gather while resolving inheritance. Each resolved node is kept, so a chain
// of n nodes that each add an entry holds n²/2 of them, and a node that inherits a large one
// holds a copy of its entries: without bounds a file of a few MB would take minutes and
// gigabytes. Entries gathered for inherited nodes (the part chains multiply) have the smaller
// bound; the larger one covers every entry, those of the built nodes included. Each inherited
// node taken counts one entry besides its own, so that a node listed under many names takes
// from the bound even when it holds nothing.
inline constexpr std::uint64_t kMaxInheritedEntries = 32'000'000;
inline constexpr std::uint64_t kMaxInnerEntries = 4'000'000;

// A node on a cycle of inherits is resolved once, from where the first resolution enters the
// cycle: the node it enters by takes what the whole cycle gives it, the inherit that leads back
// to a node being resolved takes that node's own attributes and children only, and every node
// on the way keeps what this first resolution gave it, however often it is met later. A node's
// result so depends on the order the nodes are asked for (the order the scene is built in),
// never on how many times it is met; without cycles it is what its inherits give it.
class Resolver {
 public:
  // Every node pushed and every inherit walked takes a step of `budget`'s work, and every entry
  // gathered another.
  Resolver(const ComposedMap& map, core::ExpansionBudget& budget);

  // The node after inheritance; an empty Effective for kNoNode. Fails only when the read's
  // budget of entries is spent or the work budget refuses.
  std::expected<Effective, std::string> resolve_effective(std::uint32_t node);

 private:
  struct Memo {
    std::vector<ChildRef> children;
    std::vector<Attribute> attributes;
  };
  struct Frame {
    std::uint32_t node;
    std::uint32_t next;  // next inherit to take
    bool keep;           // false: resolved for later listings, its entries dropped here
    std::size_t attributes_begin;
    std::size_t children_begin;
  };

  Effective own(std::uint32_t node) const;
  // What the node gives without being resolved now; none for a node still to be resolved.
  std::optional<Effective> gives(std::uint32_t node) const;
  // Appends an Effective's entries to the open frame's scratch.
  bool take(Effective e);
  bool spend(std::size_t entries);
  // Orders the scratch from `frame` on by key, the last of equal keys winning; false when the
  // budget is spent.
  bool settle(const Frame& frame);

  const ComposedMap& map_;
  core::ExpansionBudget& budget_;
  std::vector<std::uint32_t> slot_;  // per node: index into memos_, or kNoNode
  std::vector<Memo> memos_;
  std::vector<std::uint8_t> on_stack_;
  // Per reference: 1 for an inherit whose node the same list names again under a later name.
  std::vector<std::uint8_t> listed_again_;
  std::vector<Frame> frames_;
  std::vector<Attribute> scratch_attributes_;
  std::vector<ChildRef> scratch_children_;
  std::uint64_t spent_ = 0;
  std::uint64_t spent_inner_ = 0;
};

// The failure message of a budget.
std::string inheritance_budget_message(std::uint64_t budget);

}  // namespace brelo::ifc::ifcx
