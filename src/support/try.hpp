#pragma once
// BRELO_TRY(expr): evaluates an std::expected; on failure returns its error from the
// enclosing function (converted to that function's error type), otherwise yields the value.
#include <expected>
#include <utility>

#define BRELO_TRY(expr)                                                       \
  __extension__({                                                             \
    auto&& brelo_try_result_ = (expr);                                        \
    if (!brelo_try_result_)                                                   \
      return std::unexpected(std::move(brelo_try_result_).error());           \
    std::move(brelo_try_result_).value();                                     \
  })
