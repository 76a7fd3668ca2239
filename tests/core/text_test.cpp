// The compact holders of record fields: Text, SharedList and Boxed read like the optional text,
// vector and optional they stand for.
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/boxed.hpp"
#include "core/shared_list.hpp"

namespace brelo::core {
namespace {

TEST(Text, ReadsLikeAnOptionalText) {
  const std::string long_text(40, 'x');
  // The absent value and the empty text are both present so the two must stay apart; the last case
  // is built with an explicit length of 10, so its embedded NUL and the bytes after it must
  // survive, where a C-string constructor would stop at 3.
  const std::optional<std::string> cases[] = {std::nullopt, "", "a", std::string(15, 'b'), std::string(16, 'c'),
                                               long_text, std::string("nul\0inside", 10)};
  for (const auto& c : cases) {
    // The trace label is "(none)" only for the absent case; the empty text shows as an empty
    // label.
    SCOPED_TRACE(c.value_or("(none)"));
    const Text t = c;
    EXPECT_EQ(t.has_value(), c.has_value());
    // An absent Text must still dereference to an empty text, matching value_or("").
    EXPECT_EQ(*t, c.value_or(""));
    EXPECT_EQ(static_cast<std::optional<std::string>>(t), c);
    const Text copy = t;
    EXPECT_EQ(copy, t);
    // The move goes through a separate object, so `copy` and `t` still hold the value to compare
    // against.
    Text moved = copy;
    const Text taken = std::move(moved);
    EXPECT_EQ(taken, t);
  }
  EXPECT_NE(Text(""), Text());
  EXPECT_EQ(Text(), std::nullopt);
  EXPECT_NE(Text("a"), Text("b"));
  // The holder must stay 16 bytes wide, whatever the text length.
  EXPECT_EQ(sizeof(Text), 16u);
}

TEST(Text, ALongTextIsSharedByItsCopies) {
  const Text a(std::string(100, 'q'));
  const Text b = a;
  // Equal data() pointers show the 100-byte text is shared between the copies, not duplicated.
  EXPECT_EQ((*a).data(), (*b).data());
  Text c("short");
  c = b;
  EXPECT_EQ((*c).data(), (*a).data());
  // Assigning a new short text to c must not touch the long text c was sharing with a and b, which
  // the next check confirms.
  c = Text("again short");
  EXPECT_EQ(*c, "again short");
  EXPECT_EQ(*a, std::string(100, 'q'));
}

TEST(SharedList, CopiesShareOneList) {
  const SharedList<int> none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none, std::vector<int>{});
  const SharedList<int> a = {1, 2, 3};
  const SharedList<int> b = a;
  // Equal element addresses show the copy shares the list rather than copying it.
  EXPECT_EQ(&a[0], &b[0]);
  EXPECT_EQ(b, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(SharedList<int>(std::vector<int>{1, 2, 3}), a);
  EXPECT_EQ(a.at(2), 3);
  // Index 3 is one past the end of three elements, so at() must throw std::out_of_range as
  // vector::at does.
  EXPECT_THROW((void)a.at(3), std::out_of_range);
}

TEST(Boxed, ReadsLikeAnOptionalWithDeepCopies) {
  Boxed<std::string> box;
  EXPECT_FALSE(box);
  EXPECT_EQ(box, std::nullopt);
  box = std::string("v");
  Boxed<std::string> copy = box;
  *copy = "w";
  EXPECT_EQ(box, std::string("v"));
  EXPECT_EQ(copy->size(), 1u);
  EXPECT_NE(copy, box);
  copy = std::nullopt;
  EXPECT_FALSE(copy.has_value());
}

}  // namespace
}  // namespace brelo::core
