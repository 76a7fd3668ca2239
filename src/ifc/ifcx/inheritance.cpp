#include "ifc/ifcx/inheritance.hpp"

#include <algorithm>

namespace brelo::ifc::ifcx {

std::string inheritance_budget_message(std::uint64_t budget) {
  return "inheritance expands to more than " + std::to_string(budget) + " entries";
}

namespace {

// Orders v[begin, end) by key, the later of equal keys after the earlier, when it is made of
// sorted runs: adjacent runs are merged in pairs, round after round, so the cost is the entries
// times the logarithm of the runs. Merging run after run into the growing front would cost the
// runs times the entries, and a node may inherit thousands of small nodes; a node that
// inherits one large node and adds a few entries of its own still costs one linear merge.
template <class T, class Key>
void merge_runs(std::vector<T>& v, std::size_t begin, Key key) {
  const auto less = [&](const T& a, const T& b) { return key(a) < key(b); };
  std::vector<std::size_t> bounds{0};
  const std::size_t n = v.size() - begin;
  for (std::size_t i = 1; i < n; ++i)
    if (less(v[begin + i], v[begin + i - 1])) bounds.push_back(i);
  if (bounds.size() == 1) return;
  bounds.push_back(n);
  std::vector<T> other(n);
  T* from = v.data() + begin;
  T* to = other.data();
  std::vector<std::size_t> next;
  while (bounds.size() > 2) {
    next.clear();
    std::size_t r = 0;
    for (; r + 2 < bounds.size(); r += 2) {
      std::merge(from + bounds[r], from + bounds[r + 1], from + bounds[r + 1], from + bounds[r + 2], to + bounds[r],
                 less);
      next.push_back(bounds[r]);
    }
    if (r + 1 < bounds.size()) {
      std::copy(from + bounds[r], from + bounds[r + 1], to + bounds[r]);
      next.push_back(bounds[r]);
    }
    next.push_back(n);
    bounds.swap(next);
    std::swap(from, to);
  }
  if (from != v.data() + begin) std::copy(from, from + n, v.data() + begin);
}

}  // namespace

Resolver::Resolver(const ComposedMap& map, core::ExpansionBudget& budget)
    : map_(map),
      budget_(budget),
      slot_(map.nodes.size(), kNoNode),
      on_stack_(map.nodes.size(), 0),
      listed_again_(map.refs.size(), 0) {
  // Walked from the back, so that a node seen before is listed again later in the same list.
  std::vector<std::uint32_t> seen_by(map.nodes.size(), kNoNode);
  for (std::uint32_t n = 0; n < map.nodes.size(); ++n) {
    const Range r = map.nodes[n].inherits;
    for (std::uint32_t k = r.size; k-- > 0;) {
      const std::uint32_t target = map.refs[r.begin + k].target;
      if (target == kNoNode) continue;
      if (seen_by[target] == n) listed_again_[r.begin + k] = 1;
      seen_by[target] = n;
    }
  }
}

Effective Resolver::own(std::uint32_t node) const {
  return Effective{map_.children(node), map_.own_attributes(node)};
}

std::optional<Effective> Resolver::gives(std::uint32_t node) const {
  // A node being resolved closes a cycle where it is met again and gives its own entries,
  // unresolved; a node resolved before, on a cycle or not, gives what it was resolved to then.
  if (on_stack_[node] != 0 || map_.inherits(node).empty()) return own(node);
  if (slot_[node] == kNoNode) return std::nullopt;
  const Memo& m = memos_[slot_[node]];
  return Effective{m.children, m.attributes};
}

bool Resolver::spend(std::size_t entries) {
  if (!budget_.take_work(entries)) return false;
  // Entries gathered below the outermost frame are the ones chains multiply.
  spent_ += entries;
  if (frames_.size() > 1) spent_inner_ += entries;
  return spent_ <= kMaxInheritedEntries && spent_inner_ <= kMaxInnerEntries;
}

bool Resolver::take(Effective e) {
  if (!spend(1 + e.attributes.size() + e.children.size())) return false;
  scratch_attributes_.insert(scratch_attributes_.end(), e.attributes.begin(), e.attributes.end());
  scratch_children_.insert(scratch_children_.end(), e.children.begin(), e.children.end());
  return true;
}

bool Resolver::settle(const Frame& frame) {
  // The settled entries are kept, so they count as well as the gathered ones.
  if (!spend((scratch_attributes_.size() - frame.attributes_begin) +
             (scratch_children_.size() - frame.children_begin)))
    return false;
  // The scratch holds sorted runs (each inherited node's entries, then the node's own): they
  // are merged, which keeps the later of equal keys after the earlier, and then the last of
  // each key is kept.
  auto keep_last = [](auto& v, std::size_t begin, auto key) {
    merge_runs(v, begin, key);
    const auto first = v.begin() + static_cast<std::ptrdiff_t>(begin);
    auto out = first;
    for (auto it = first; it != v.end(); ++it) {
      if (it + 1 != v.end() && key(it[1]) == key(*it)) continue;
      *out++ = *it;
    }
    v.erase(out, v.end());
  };
  keep_last(scratch_attributes_, frame.attributes_begin, [](const Attribute& a) { return a.key; });
  keep_last(scratch_children_, frame.children_begin, [](const ChildRef& c) { return c.name; });
  return true;
}

std::expected<Effective, std::string> Resolver::resolve_effective(std::uint32_t top) {
  if (top == kNoNode) return Effective{};
  if (const auto e = gives(top)) return *e;

  // Depth-first over the inherited nodes with an explicit stack: inheritance chains are as long
  // as the file makes them. A frame's entries gather on the scratch above its parent's, so a
  // finished frame's result is already where its parent wants it.
  auto push = [&](std::uint32_t node, bool keep) -> bool {
    frames_.push_back(Frame{node, 0, keep, scratch_attributes_.size(), scratch_children_.size()});
    on_stack_[node] = 1;
    return spend(1);
  };
  auto fail = [&]() -> std::unexpected<std::string> {
    for (const Frame& f : frames_) on_stack_[f.node] = 0;
    frames_.clear();
    scratch_attributes_.clear();
    scratch_children_.clear();
    if (budget_.passed()) return std::unexpected(budget_.message());
    return std::unexpected(
        inheritance_budget_message(spent_inner_ > kMaxInnerEntries ? kMaxInnerEntries : kMaxInheritedEntries));
  };
  if (!push(top, true)) return fail();
  for (;;) {
    Frame& f = frames_.back();
    const auto inherits = map_.inherits(f.node);
    if (f.next < inherits.size()) {
      if (!budget_.take_step()) return fail();
      const std::uint32_t at = map_.nodes[f.node].inherits.begin + f.next++;
      const std::uint32_t target = map_.refs[at].target;
      if (target == kNoNode) continue;
      // A node listed again later in the list has all its entries replaced by those of its later
      // listing, which are the same: it gives nothing here, however large it is. One still to be
      // resolved is resolved here, where it is first met, and its entries dropped.
      const bool again = listed_again_[at] != 0;
      const auto given = gives(target);
      if (!(given ? take(again ? Effective{} : *given) : push(target, !again))) return fail();
      continue;
    }

    if (!take(own(f.node))) return fail();
    const Frame done = f;
    if (!settle(done)) return fail();
    frames_.pop_back();
    on_stack_[done.node] = 0;
    // Kept whatever the frames below it met, so that no node is resolved twice. A kept result
    // is never rewritten: Effectives already handed out point into it.
    slot_[done.node] = static_cast<std::uint32_t>(memos_.size());
    Memo& m = memos_.emplace_back();
    m.attributes.assign(scratch_attributes_.begin() + static_cast<std::ptrdiff_t>(done.attributes_begin),
                        scratch_attributes_.end());
    m.children.assign(scratch_children_.begin() + static_cast<std::ptrdiff_t>(done.children_begin),
                      scratch_children_.end());
    if (frames_.empty()) {
      scratch_attributes_.clear();
      scratch_children_.clear();
      return Effective{m.children, m.attributes};
    }
    if (!done.keep) {
      scratch_attributes_.resize(done.attributes_begin);
      scratch_children_.resize(done.children_begin);
    }
  }
}

}  // namespace brelo::ifc::ifcx
