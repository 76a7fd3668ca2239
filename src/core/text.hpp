#pragma once
// An optional text that never changes once made, held in 16 bytes: a text of up to 15 bytes is
// kept inline, without a heap allocation, and a longer one in a heap block that copies share.
//
// Records made by the hundred thousand (a survey's points) carry several short texts each
// (ids, names, codes) and one that repeats (their group's name); as std::optional<std::string>
// each would take 40 bytes and a long one its own copy per record.
//
// Reads like the optional text it stands for: `if (t)`, `*t` (a view), comparisons with texts
// and std::nullopt, and a conversion to std::optional<std::string>.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace brelo::core {

class Text {
 public:
  Text() noexcept { bytes_[kTag] = kAbsent; }
  Text(std::nullopt_t) noexcept : Text() {}  // NOLINT: `text = std::nullopt`
  Text(std::string_view text) { assign(text); }  // NOLINT: a text is taken where one is expected
  Text(const char* text) : Text(std::string_view(text)) {}  // NOLINT
  Text(const std::string& text) : Text(std::string_view(text)) {}  // NOLINT
  Text(const std::optional<std::string>& text) : Text() {  // NOLINT
    if (text) assign(*text);
  }
  Text(const Text& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    if (Block* b = block()) b->refs.fetch_add(1, std::memory_order_relaxed);
  }
  Text(Text&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kTag] = kAbsent;
  }
  Text& operator=(Text other) noexcept {
    unsigned char tmp[sizeof bytes_];
    std::memcpy(tmp, bytes_, sizeof bytes_);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, tmp, sizeof bytes_);
    return *this;
  }
  ~Text() { release(); }

  bool has_value() const { return bytes_[kTag] != kAbsent; }
  explicit operator bool() const { return has_value(); }

  // The text; empty when absent.
  std::string_view view() const {
    const unsigned char tag = bytes_[kTag];
    if (tag == kAbsent) return {};
    if (tag == kHeap) {
      const Block* b = block();
      return {reinterpret_cast<const char*>(b + 1), b->size};
    }
    return {reinterpret_cast<const char*>(bytes_), tag};
  }
  std::string_view operator*() const { return view(); }

  operator std::optional<std::string>() const {  // NOLINT: read as the optional text it is
    if (!has_value()) return std::nullopt;
    return std::string(view());
  }

  friend bool operator==(const Text& a, const Text& b) {
    return a.has_value() == b.has_value() && a.view() == b.view();
  }

 private:
  static constexpr std::size_t kTag = 15;
  static constexpr unsigned char kAbsent = 0xFF;
  static constexpr unsigned char kHeap = 0xFE;

  struct Block {
    std::atomic<std::size_t> refs;
    std::size_t size;
  };

  Block* block() const {
    if (bytes_[kTag] != kHeap) return nullptr;
    Block* b;
    std::memcpy(&b, bytes_, sizeof b);
    return b;
  }

  void assign(std::string_view text) {
    if (text.size() <= kTag) {
      std::memcpy(bytes_, text.data(), text.size());
      bytes_[kTag] = static_cast<unsigned char>(text.size());
      return;
    }
    void* memory = ::operator new(sizeof(Block) + text.size());
    Block* b = new (memory) Block{{1}, text.size()};
    std::memcpy(reinterpret_cast<char*>(b + 1), text.data(), text.size());
    std::memcpy(bytes_, &b, sizeof b);
    bytes_[kTag] = kHeap;
  }

  void release() {
    if (Block* b = block(); b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      b->~Block();
      ::operator delete(b);
    }
  }

  alignas(8) unsigned char bytes_[16];
};

}  // namespace brelo::core
