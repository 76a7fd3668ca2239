#include "ifc/ifcx/composition.hpp"

#include <algorithm>
#include <optional>

namespace brelo::ifc::ifcx {

namespace {

// One member met in an entry's `children`, `inherits` or `attributes`, in document order. The
// final state of a name is decided by the last member that speaks of it, so the members are
// gathered first and then settled per path and name, instead of editing maps entry by entry.
struct Op {
  std::uint32_t node = 0;   // composed node
  std::uint32_t entry = 0;  // element of `data`
  std::string_view key;     // the member's name
  std::uint32_t value = 0;  // the member's value node
  std::uint32_t seq = 0;    // document order
};

// Members of one object value; nothing when it is absent or no object.
void gather(std::vector<Op>& ops, std::uint32_t node, std::uint32_t entry, json::Value object) {
  for (const json::Member m : object.members()) {
    ops.push_back(Op{node, entry, m.key, m.value.index(), static_cast<std::uint32_t>(ops.size())});
  }
}

// Settles the gathered members of every node: a later member overrides an earlier one of the
// same name; null removes the name; for references (`refs`) only strings set a path and other
// values change nothing. Of one name written twice in one object only the second counts, as in
// any map built from that object. Results go to `out` in node order, sorted by name.
template <class Out, class Make>
void settle(const ComposedMap& map, std::vector<Op>& ops, bool refs, std::vector<Out>& out,
            Range ComposedNode::*range, std::vector<ComposedNode>& nodes, Make make) {
  // Grouped by node, keeping document order within a node (a counting sort).
  std::vector<std::uint32_t> start(nodes.size() + 1, 0);
  for (const Op& op : ops) ++start[op.node + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<Op> grouped(ops.size());
  {
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (const Op& op : ops) grouped[at[op.node]++] = op;
  }
  ops.clear();
  ops.shrink_to_fit();
  out.reserve(grouped.size());
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    Op* first = grouped.data() + start[n];
    Op* last = grouped.data() + start[n + 1];
    std::sort(first, last, [&](const Op& a, const Op& b) {
      if (a.key != b.key) return a.key < b.key;
      return a.seq < b.seq;
    });
    const auto begin = static_cast<std::uint32_t>(out.size());
    for (Op* g = first; g != last;) {
      Op* end = g;
      while (end != last && end->key == g->key) ++end;
      const Op* state = nullptr;
      for (Op* op = g; op != end; ++op) {
        if (op + 1 != end && op[1].entry == op->entry) continue;  // overridden within its object
        const json::Kind kind = map.value(op->value).kind();
        if (kind == json::Kind::Null) state = nullptr;
        else if (!refs || kind == json::Kind::String) state = op;
      }
      if (state != nullptr) out.push_back(make(*state));
      g = end;
    }
    nodes[n].*range = Range{begin, static_cast<std::uint32_t>(out.size() - begin)};
  }
}

}  // namespace

std::expected<ComposedMap, std::string> compose(const json::Document& doc, json::Value data,
                                                core::ExpansionBudget& budget) {
  ComposedMap map;
  map.doc = &doc;
  map.index.reserve(data.size());
  std::vector<Op> child_ops, inherit_ops, attribute_ops;
  std::uint32_t entry = 0;
  // An element's members and those of its three maps are all read here, once.
  auto members = [](std::optional<json::Value> object) { return object ? object->size() : 0; };
  for (const json::Value element : data.elements()) {
    ++entry;
    if (!budget.take_work(1 + element.size())) return std::unexpected(budget.message());
    if (!element.is_object()) continue;
    // The last member of each name counts, as in a map built from the object.
    std::optional<json::Value> path, children, inherits, attributes;
    for (const json::Member m : element.members()) {
      if (m.key == "path") path = m.value;
      else if (m.key == "children") children = m.value;
      else if (m.key == "inherits") inherits = m.value;
      else if (m.key == "attributes") attributes = m.value;
    }
    if (!path || !path->is_string()) continue;
    if (!budget.take_work(members(children) + members(inherits) + members(attributes)))
      return std::unexpected(budget.message());
    const auto [it, fresh] = map.index.try_emplace(path->str(), static_cast<std::uint32_t>(map.nodes.size()));
    if (fresh) map.nodes.push_back(ComposedNode{path->str(), {}, {}, {}});
    const std::uint32_t node = it->second;
    if (children) gather(child_ops, node, entry, *children);
    if (inherits) gather(inherit_ops, node, entry, *inherits);
    if (attributes) gather(attribute_ops, node, entry, *attributes);
  }

  auto make_ref = [&](const Op& op) {
    const std::string_view path = map.text(op.value);
    const auto found = map.index.find(path);
    return ChildRef{op.key, path, found == map.index.end() ? kNoNode : found->second};
  };
  // Children first, then inherits, into the one store of references.
  settle(map, child_ops, true, map.refs, &ComposedNode::children, map.nodes, make_ref);
  settle(map, inherit_ops, true, map.refs, &ComposedNode::inherits, map.nodes, make_ref);
  settle(map, attribute_ops, false, map.attributes, &ComposedNode::attributes, map.nodes,
         [](const Op& op) { return Attribute{op.key, op.value, op.node}; });
  return map;
}

std::vector<std::uint32_t> find_roots(const ComposedMap& map) {
  std::vector<bool> is_child(map.nodes.size(), false);
  for (std::uint32_t n = 0; n < map.nodes.size(); ++n)
    for (const ChildRef& c : map.children(n))
      if (c.target != kNoNode) is_child[c.target] = true;
  std::vector<std::uint32_t> roots;
  for (std::uint32_t n = 0; n < map.nodes.size(); ++n)
    if (!is_child[n]) roots.push_back(n);
  std::sort(roots.begin(), roots.end(),
            [&](std::uint32_t a, std::uint32_t b) { return map.path(a) < map.path(b); });
  return roots;
}

}  // namespace brelo::ifc::ifcx
