#pragma once
// B-spline bases: knot vectors read from a file, the spans and basis functions of a parameter,
// and parameters spread over the knot spans, shared by B-spline edge curves and surfaces.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "ifc/step/access.hpp"

namespace brelo::ifc::curved {

// Degrees past this are refused: a basis of p + 1 functions lives on the stack.
inline constexpr int kMaxDegree = 32;

// Knots repeated by their multiplicities; none unless the vector has exactly `length` entries.
std::optional<std::vector<double>> knot_vector(const Args& args, std::size_t mults_at, std::size_t knots_at,
                                               std::size_t length);

// The degree at `i`; none when it cannot be read or passes kMaxDegree, which `too_high`
// names in `why`.
std::optional<int> degree_at(const Args& args, std::size_t i, std::string_view& why, std::string_view too_high);

// The knot span holding t: the last k in [p, n) with knots[k] <= t, clamped to the domain.
std::size_t find_span(const std::vector<double>& knots, std::size_t n, int p, double t);

// The p + 1 basis functions that do not vanish at t in `span`.
void basis(const std::vector<double>& knots, std::size_t span, int p, double t, double* out);

// Distinct parameter values spanning each non-empty knot span of [knots[p], knots[n]] in
// `steps` equal parts, the ends included.
std::vector<double> span_samples(const std::vector<double>& knots, std::size_t n, int p, int steps,
                                 std::size_t most);

}  // namespace brelo::ifc::curved
