#include "ifc/step/table.hpp"

#include <algorithm>
#include <cstring>

#include "support/ascii.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {


// Type names are identifiers (letters, digits, '_' and '-'); two of them are equal without
// regard to case exactly when each byte pair is equal or differs in bit 0x20 alone, so both
// the hash and the comparison look at eight bytes at a time with that bit masked.
constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;

std::uint64_t word_at(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w & ~kCaseBits;
}

// The name's bytes as whole words: from the start in steps of eight, the last word ending
// at the name's end (overlapping its predecessor); names under eight bytes are one word.
template <class F>
void for_each_word(std::string_view name, F&& f) {
  const std::size_t n = name.size();
  if (n < 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, name.data(), n);
    f(w & ~kCaseBits);
    return;
  }
  std::size_t i = 0;
  for (; i + 8 < n; i += 8) f(word_at(name.data() + i));
  f(word_at(name.data() + n - 8));
}

// Type names and instance numbers come from the file: both hashes are keyed, so that a file
// cannot choose names or numbers that all probe from one slot.
std::uint64_t name_hash(std::string_view name) {
  support::SipWords<1, 3> h(support::process_sip_key());
  for_each_word(name, [&](std::uint64_t w) { h.add(w); });
  return h.finish(static_cast<std::uint64_t>(name.size()) << 56);
}

bool same_ident(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (((a[i] ^ b[i]) & ~0x20) != 0) return false;
    }
    return true;
  }
  std::size_t i = 0;
  for (; i + 8 < n; i += 8) {
    if (word_at(a.data() + i) != word_at(b.data() + i)) return false;
  }
  return word_at(a.data() + n - 8) == word_at(b.data() + n - 8);
}

std::uint64_t id_hash(std::uint32_t id) { return support::keyed_hash(std::uint64_t{id}); }

}  // namespace

std::string_view Entity::type_name() const { return table_->values().spellings()[record_->spelling]; }

ValueList Entity::args() const { return table_->values().list(record_->args); }

std::size_t EntityTable::slot_of(std::string_view name) const {
  const std::size_t mask = name_slots_.size() - 1;
  std::size_t slot = name_hash(name) & mask;
  while (true) {
    const std::uint32_t entry = name_slots_[slot];
    if (entry == 0 || same_ident(names_[entry - 1], name)) return slot;
    slot = (slot + 1) & mask;
  }
}

TypeId EntityTable::intern(std::string_view name) {
  if (name_slots_.empty()) name_slots_.assign(256, 0);
  std::size_t slot = slot_of(name);
  if (name_slots_[slot] != 0) return name_slots_[slot] - 1;
  names_.push_back(support::ascii_uppered(name));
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
  // The slot search is exact for identifiers; anything else matches no type.
  if (entry == 0 || !support::ascii_iequals(names_[entry - 1], type_name)) return kNoType;
  return entry - 1;
}

bool EntityTable::is(const Entity& e, std::string_view type_name) const {
  return support::ascii_iequals(type_upper(e.type()), type_name);
}

void EntityTable::add(std::uint32_t id, std::uint32_t spelling, ValueRange args) {
  // Spellings are numbered as they first appear, so a new one is always the next.
  while (spelling_type_.size() <= spelling) {
    spelling_type_.push_back(intern(values_.spellings()[static_cast<std::uint32_t>(spelling_type_.size())]));
  }
  EntityRecord& r = records_.emplace_back();
  r.id = id;
  r.type = spelling_type_[spelling];
  r.spelling = spelling;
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

  // Per-type lists in ascending instance number, as counts, then starts, then a fill. The
  // type of each number is gathered once, in walk order.
  std::vector<TypeId> types(ids_.size());
  type_start_.assign(names_.size() + 1, 0);
  for (std::size_t k = 0; k < ids_.size(); ++k) {
    types[k] = records_[*record_index(ids_[k])].type;
    ++type_start_[types[k] + 1];
  }
  for (std::size_t t = 1; t < type_start_.size(); ++t) type_start_[t] += type_start_[t - 1];
  type_ids_.resize(ids_.size());
  std::vector<std::uint32_t> cursor(type_start_.begin(), type_start_.end() - 1);
  for (std::size_t k = 0; k < ids_.size(); ++k) type_ids_[cursor[types[k]]++] = ids_[k];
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
  values_.step();
  const auto k = record_index(id);
  if (!k) return std::nullopt;
  return Entity(this, &records_[*k]);
}

std::span<const std::uint32_t> EntityTable::ids_of(TypeId type) const {
  if (type == kNoType || type + 1 >= type_start_.size()) return {};
  return {type_ids_.data() + type_start_[type], type_ids_.data() + type_start_[type + 1]};
}

}  // namespace brelo::ifc
