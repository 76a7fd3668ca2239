#pragma once
// A set of addresses on storage of its own taken straight from calloc: the heap meter keeps its
// live reservations in one, and the meter serves operator new, so the set must never allocate
// through it.
//
// Open addressing with linear probing over a power-of-two number of slots, so that a hash
// masked to the table reaches every slot. An erased address leaves a tombstone, which the next
// insert on its probe reuses; a rebuild clears them all and sizes the table to four times the
// addresses then held, so a churn of inserts and erases at a steady size rebuilds only after as
// many fresh slots as a quarter of the table have been taken, never at every insert.
#include <cstddef>

namespace brelo::support {

class AddressSet {
 public:
  AddressSet() = default;
  AddressSet(const AddressSet&) = delete;
  AddressSet& operator=(const AddressSet&) = delete;
  ~AddressSet();

  std::size_t size() const { return size_; }
  // Adds `p`, which must not be in the set, nor null, nor 1; false, with the set unchanged, when
  // no storage could be had for it.
  bool insert(void* p);
  // Removes `p`; false when it was not in the set.
  bool erase(void* p);
  bool contains(void* p) const;

  // Slots of the table, and slots visited by probes and rebuilds since the set was made: the
  // tests count work with them.
  std::size_t capacity() const { return capacity_; }
  std::size_t work() const { return work_; }

 private:
  std::size_t slot_of(void* p) const;
  bool rebuild(std::size_t capacity);
  void place(void* p);

  void** keys_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t used_ = 0;  // slots not empty, tombstones included
  std::size_t work_ = 0;
};

}  // namespace brelo::support
