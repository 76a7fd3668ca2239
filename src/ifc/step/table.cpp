#include "ifc/step/table.hpp"

#include <algorithm>

#include "support/ascii.hpp"

namespace brelo::ifc {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(ascii_upper(c));
    h *= 1099511628211ull;
  }
  return h;
}

std::uint64_t id_hash(std::uint32_t id) {
  std::uint64_t h = id;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

}  // namespace

std::string_view Entity::type_name() const {
  return table_->source().substr(record_->name_at, table_->type_upper(record_->type).size());
}

ValueList Entity::args() const { return table_->values().list(record_->args); }

std::size_t EntityTable::slot_of(std::string_view name) const {
  const std::size_t mask = name_slots_.size() - 1;
  std::size_t slot = name_hash(name) & mask;
  while (true) {
    const std::uint32_t entry = name_slots_[slot];
    if (entry == 0 || support::ascii_iequals(names_[entry - 1], name)) return slot;
    slot = (slot + 1) & mask;
  }
}

TypeId EntityTable::intern(std::string_view name) {
  if (name_slots_.empty()) name_slots_.assign(256, 0);
  std::size_t slot = slot_of(name);
  if (name_slots_[slot] != 0) return name_slots_[slot] - 1;
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  names_.push_back(std::move(upper));
  const auto id = static_cast<TypeId>(names_.size() - 1);
  name_slots_[slot] = id + 1;
  if (names_.size() * 2 > name_slots_.size()) {
    std::vector<std::uint32_t> old(name_slots_.size() * 2, 0);
    old.swap(name_slots_);
    for (const std::uint32_t entry : old) {
      if (entry != 0) name_slots_[slot_of(names_[entry - 1])] = entry;
    }
  }
  return id;
}

TypeId EntityTable::type_id(std::string_view type_name) const {
  if (name_slots_.empty()) return kNoType;
  const std::uint32_t entry = name_slots_[slot_of(type_name)];
  return entry == 0 ? kNoType : entry - 1;
}

bool EntityTable::is(const Entity& e, std::string_view type_name) const {
  return support::ascii_iequals(type_upper(e.type()), type_name);
}

void EntityTable::add(std::uint32_t id, std::string_view type_name, ValueRange args) {
  EntityRecord& r = records_.emplace_back();
  r.id = id;
  r.type = intern(type_name);
  r.name_at = static_cast<std::uint32_t>(type_name.data() - values_.source().data());
  r.args = args;
  max_id_ = std::max(max_id_, id);
}

void EntityTable::finish() {
  const std::size_t n = records_.size();
  ids_.clear();
  dense_.clear();
  sparse_.clear();
  // Writers number instances densely; a few huge numbers in a small file must not cost an
  // array as large as the largest number.
  is_dense_ = static_cast<std::uint64_t>(max_id_) <= 4 * static_cast<std::uint64_t>(n) + (1u << 20);
  if (is_dense_) {
    dense_.resize(n == 0 ? 0 : static_cast<std::size_t>(max_id_) + 1);
    for (std::size_t k = 0; k < n; ++k) dense_[records_[k].id] = static_cast<std::uint32_t>(k + 1);
    ids_.reserve(n);
    for (std::size_t id = 0; id < dense_.size(); ++id) {
      if (dense_[id] != 0) ids_.push_back(static_cast<std::uint32_t>(id));
    }
  } else {
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    sparse_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t id = records_[k].id;
      std::size_t slot = id_hash(id) & mask;
      while (sparse_[slot] != 0 && static_cast<std::uint32_t>(sparse_[slot] >> 32) != id) slot = (slot + 1) & mask;
      if (sparse_[slot] == 0) ids_.push_back(id);
      sparse_[slot] = (static_cast<std::uint64_t>(id) << 32) | static_cast<std::uint32_t>(k + 1);
    }
    std::sort(ids_.begin(), ids_.end());
  }

  // Per-type lists in ascending instance number, as counts, then starts, then a fill.
  type_start_.assign(names_.size() + 1, 0);
  for (const std::uint32_t id : ids_) ++type_start_[records_[*record_index(id)].type + 1];
  for (std::size_t t = 1; t < type_start_.size(); ++t) type_start_[t] += type_start_[t - 1];
  type_ids_.resize(ids_.size());
  std::vector<std::uint32_t> cursor(type_start_.begin(), type_start_.end() - 1);
  for (const std::uint32_t id : ids_) type_ids_[cursor[records_[*record_index(id)].type]++] = id;
}

std::optional<std::uint32_t> EntityTable::record_index(std::uint32_t id) const {
  if (is_dense_) {
    if (id >= dense_.size() || dense_[id] == 0) return std::nullopt;
    return dense_[id] - 1;
  }
  if (sparse_.empty()) return std::nullopt;
  const std::size_t mask = sparse_.size() - 1;
  std::size_t slot = id_hash(id) & mask;
  while (sparse_[slot] != 0) {
    if (static_cast<std::uint32_t>(sparse_[slot] >> 32) == id) {
      return static_cast<std::uint32_t>(sparse_[slot]) - 1;
    }
    slot = (slot + 1) & mask;
  }
  return std::nullopt;
}

std::optional<Entity> EntityTable::find(std::uint32_t id) const {
  const auto k = record_index(id);
  if (!k) return std::nullopt;
  return Entity(this, &records_[*k]);
}

std::span<const std::uint32_t> EntityTable::ids_of(TypeId type) const {
  if (type == kNoType || type + 1 >= type_start_.size()) return {};
  return {type_ids_.data() + type_start_[type], type_ids_.data() + type_start_[type + 1]};
}

}  // namespace brelo::ifc
