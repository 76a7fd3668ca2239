#pragma once
// One visitor out of several lambdas, for std::visit over an error's kinds:
//   std::visit(Overload{[](const Io& e) { ... }, [](const Zip& e) { ... }}, kind)

namespace brelo::support {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Clang 16 does not yet deduce aggregate template arguments by itself.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace brelo::support
