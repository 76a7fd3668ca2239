/*
 * Builds multimaps of relationships: add collects pairs, finish turns them into parallel key and
 * value arrays sorted by key, and operator[] finds a key's run by binary search. build_relations
 * fills one map per relationship kind, each from one pass over its types' instances.
 */
#include "ifc/context/relations.hpp"

#include <algorithm>

#include "ifc/step/access.hpp"

namespace brelo::ifc {

void IdMultiMap::finish() {
  // The stable sort keeps each key's values in the order they were added, so a key's span starts
  // with the first relationship met.
  std::stable_sort(pairs_.begin(), pairs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  keys_.resize(pairs_.size());
  values_.resize(pairs_.size());
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    keys_[i] = pairs_[i].first;
    values_[i] = pairs_[i].second;
  }
  // The pairs are freed once copied, so a second finish call would find no pairs and empty both
  // arrays.
  pairs_.clear();
  pairs_.shrink_to_fit();
}

void IdMultiMap::finish_distinct() {
  // Equal pairs side by side, each run in the order added: all but the run's first go, and
  // the pairs kept stay in the order they were added in.
  std::vector<std::size_t> order(pairs_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Positions are sorted rather than pairs, so repeats can be marked where they stand, with the
  // first added of each run of equal pairs coming first. For adds (5,9), (5,7), (5,9), only the
  // third is marked, which leaves (5,9), (5,7).
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pairs_[a] < pairs_[b]; });
  std::vector<std::uint8_t> repeated(pairs_.size(), 0);
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (pairs_[order[k]] == pairs_[order[k - 1]]) repeated[order[k]] = 1;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    // Kept pairs are compacted in place in their original order before finish sorts them by key.
    if (!repeated[i]) pairs_[kept++] = pairs_[i];
  }
  pairs_.resize(kept);
  finish();
}

std::span<const std::uint32_t> IdMultiMap::operator[](std::uint32_t key) const {
  // A key never added gives an empty span at the position where it would sort.
  const auto [lo, hi] = std::equal_range(keys_.begin(), keys_.end(), key);
  return {values_.data() + (lo - keys_.begin()), static_cast<std::size_t>(hi - lo)};
}

std::vector<std::uint32_t> IdMultiMap::keys() const {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    // keys_ is sorted, so comparing each key with the one before it drops repeats.
    if (i == 0 || keys_[i] != keys_[i - 1]) out.push_back(keys_[i]);
  }
  return out;
}

std::vector<std::uint32_t> ids_of_types(const EntityTable& table, std::initializer_list<std::string_view> types) {
  std::vector<std::uint32_t> out;
  for (const std::string_view t : types) {
    const auto ids = table.ids_of(t);
    out.insert(out.end(), ids.begin(), ids.end());
  }
  // The lists of each type are joined and then sorted, so instances of different types interleave
  // by number.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// Every (related object → relationship) pair of one relationship type whose objects stand in
// a list at `objects`.
void index_related(const EntityTable& table, std::string_view type, std::size_t objects, IdMultiMap& out) {
  for (const std::uint32_t rel : table.ids_of(type)) {
    const Args args(*table.find(rel));
    const auto related = args.opt_list_reference(objects);
    // The relation is skipped unless both layers of the read result hold a value.
    if (!related || !*related) continue;
    for (const std::uint32_t object : **related) out.add(object, rel);
  }
  out.finish();
}

}  // namespace

Relations build_relations(const EntityTable& table) {
  Relations r;
  for (const std::uint32_t rel : table.ids_of("IFCRELVOIDSELEMENT")) {
    const Args args(*table.find(rel));
    const auto element = args.require_reference(4);
    const auto opening = args.require_reference(5);
    // A relation whose element or opening reference cannot be read adds nothing.
    if (element && opening) r.openings.add(*element, *opening);
  }
  r.openings.finish_distinct();
  index_related(table, "IFCRELDEFINESBYTYPE", 4, r.type_relations);
  index_related(table, "IFCRELASSOCIATESMATERIAL", 4, r.material_relations);
  for (const std::uint32_t rel : ids_of_types(table, {"IFCRELNESTS", "IFCRELAGGREGATES"})) {
    const Args args(*table.find(rel));
    // The relating side is recorded even when the related list cannot be read, so decomposes may
    // list relations that decomposed_by does not.
    if (const auto relating = args.require_reference(4)) r.decomposes.add(*relating, rel);
    const auto related = args.opt_list_reference(5);
    if (!related || !*related) continue;
    for (const std::uint32_t object : **related) r.decomposed_by.add(object, rel);
  }
  r.decomposes.finish();
  r.decomposed_by.finish();
  return r;
}

}  // namespace brelo::ifc
