#pragma once
// A list that never changes once made, held once and shared by every record that carries it.
// The records of one GeoJSON feature (a point per position of a multi-point) all carry the
// feature's properties: a copy of the list per record would make memory grow with the product
// of positions and properties instead of their sum. Copies share the one list; readers see a
// plain vector.
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace brelo::core {

template <class T>
class SharedList {
 public:
  SharedList() = default;
  SharedList(std::vector<T> items) {  // NOLINT: a vector is taken where a list is expected
    if (!items.empty()) block_ = new Block{{1}, std::move(items)};
  }
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}
  SharedList(const SharedList& other) noexcept : block_(other.block_) {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  SharedList(SharedList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedList& operator=(SharedList other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedList() {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  }

  const std::vector<T>& items() const { return block_ ? block_->items : no_items(); }
  operator const std::vector<T>&() const { return items(); }  // NOLINT: read as the vector it is

  std::size_t size() const { return items().size(); }
  bool empty() const { return block_ == nullptr; }
  const T& operator[](std::size_t i) const { return items()[i]; }
  const T& at(std::size_t i) const { return items().at(i); }
  auto begin() const { return items().begin(); }
  auto end() const { return items().end(); }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    return a.block_ == b.block_ || a.items() == b.items();
  }
  friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.items() == b; }

 private:
  struct Block {
    std::atomic<std::size_t> refs;
    std::vector<T> items;
  };

  static const std::vector<T>& no_items() {
    static const std::vector<T> none;
    return none;
  }

  Block* block_ = nullptr;
};

}  // namespace brelo::core
