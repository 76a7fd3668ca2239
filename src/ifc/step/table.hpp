#pragma once
// The entity table of a STEP file: every instance of the data section by its number.
//
// Instances are kept in file order while the file is read; finish() then indexes them by
// number (a dense array when the numbers are dense, as writers make them, else a hash map),
// lists the numbers in ascending order and, per type, the numbers of that type. Ascending
// instance number is the one walk order of every phase that goes over the table, so that
// "the first of several" is always the smallest number and output never depends on a hash.
// Type names are interned once, upper-cased, so later type tests compare integers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ifc/step/values.hpp"
#include "support/memory.hpp"

namespace brelo::ifc {

using TypeId = std::uint32_t;
inline constexpr TypeId kNoType = 0xFFFFFFFFu;

struct EntityRecord {
  std::uint32_t id = 0;
  TypeId type = kNoType;
  // The type keyword as written, among the store's spellings.
  std::uint32_t spelling = 0;
  ValueRange args;
};

class EntityTable;

// One instance: a view valid as long as its table.
class Entity {
 public:
  Entity() = default;
  Entity(const EntityTable* table, const EntityRecord* record) : table_(table), record_(record) {}

  std::uint32_t id() const { return record_->id; }
  TypeId type() const { return record_->type; }
  // The type keyword exactly as written (case kept).
  std::string_view type_name() const;
  ValueList args() const;
  const EntityTable& table() const { return *table_; }

 private:
  const EntityTable* table_ = nullptr;
  const EntityRecord* record_ = nullptr;
};

class EntityTable {
 public:
  EntityTable() = default;
  EntityTable(EntityTable&&) = default;
  EntityTable& operator=(EntityTable&&) = default;

  // Building. `spelling` is the type keyword as interned by values().spellings().
  ValueStore& values() { return values_; }
  void add(std::uint32_t id, std::uint32_t spelling, ValueRange args);
  // Indexes what was added; a number added twice keeps its last instance.
  void finish();

  const ValueStore& values() const { return values_; }
  // Distinct instance numbers.
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  // The instance numbered `id`: a step of the read's work (see ValueStore::set_meter). Once
  // the work has run out it is still found, but its attributes read as none.
  std::optional<Entity> find(std::uint32_t id) const;
  // Every instance number, ascending.
  std::span<const std::uint32_t> ids() const { return {ids_.data(), ids_.size()}; }
  // The instance numbers of one type, ascending; empty for kNoType.
  std::span<const std::uint32_t> ids_of(TypeId type) const;
  std::span<const std::uint32_t> ids_of(std::string_view type_name) const { return ids_of(type_id(type_name)); }
  // The id of a type name compared without regard to ASCII case; kNoType when no instance
  // of the file has that type.
  TypeId type_id(std::string_view type_name) const;
  // The interned name, ASCII upper case.
  std::string_view type_upper(TypeId type) const { return names_[type]; }
  std::size_t type_count() const { return names_.size(); }
  // Whether the entity's type is `type_name`, without regard to ASCII case.
  bool is(const Entity& e, std::string_view type_name) const;

 private:
  TypeId intern(std::string_view name);
  std::size_t slot_of(std::string_view name) const;
  std::optional<std::uint32_t> record_index(std::uint32_t id) const;

  ValueStore values_;
  support::BulkArray<EntityRecord> records_;  // file order
  std::uint32_t max_id_ = 0;

  // The type of each spelling of a keyword.
  std::vector<TypeId> spelling_type_;
  // Interned type names and their open-addressing index (id + 1, 0 empty).
  std::vector<std::string> names_;
  std::vector<std::uint32_t> name_slots_;

  // Dense index: record index + 1 by instance number (0: absent); or, for sparse numbers,
  // an open-addressing map of (number, record index + 1).
  support::BulkArray<std::uint32_t> dense_;
  std::vector<std::uint64_t> sparse_;
  bool is_dense_ = true;

  support::BulkArray<std::uint32_t> ids_;
  // Per type: type_start_[t] .. type_start_[t + 1] in type_ids_.
  std::vector<std::uint32_t> type_start_;
  support::BulkArray<std::uint32_t> type_ids_;
};

// Counts every read of `table` as a step of `budget`'s work while it lives (see
// ValueStore::set_meter), then puts back the meter before it.
class MeteredReads {
 public:
  MeteredReads(const EntityTable& table, core::ExpansionBudget& budget)
      : store_(table.values()), previous_(store_.meter()) {
    store_.set_meter(&budget);
  }
  ~MeteredReads() { store_.set_meter(previous_); }
  MeteredReads(const MeteredReads&) = delete;
  MeteredReads& operator=(const MeteredReads&) = delete;

 private:
  const ValueStore& store_;
  core::ExpansionBudget* previous_;
};

}  // namespace brelo::ifc
