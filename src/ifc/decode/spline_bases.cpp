/*
 * Builds B-spline knot vectors from multiplicity and knot lists, reads a degree, locates the knot
 * span holding a parameter, evaluates the basis functions that do not vanish there, and spreads
 * sample parameters over the non-empty spans. find_span gives the span that basis needs, and basis
 * writes p + 1 values into the caller's buffer.
 */
#include "ifc/decode/spline_bases.hpp"

#include <algorithm>
#include <cstddef>

#include "ifc/decode/curved_common.hpp"
#include "ifc/decode/points.hpp"

namespace brelo::ifc::curved {

// Example: multiplicities {2, 1, 2} with knots {0, 0.5, 1} and length 5 give {0, 0, 0.5, 1, 1};
// any other length fails.
std::optional<std::vector<double>> knot_vector(const Args& args, std::size_t mults_at, std::size_t knots_at,
                                               std::size_t length) {
  const auto mults_value = args.at(mults_at);
  const auto knots_value = args.at(knots_at);
  if (!mults_value || !knots_value) return std::nullopt;
  const auto mults = read_real_list(*mults_value);
  const auto knots = read_real_list(*knots_value);
  if (!mults || !knots || mults->size() != knots->size()) return std::nullopt;
  std::vector<double> out;
  out.reserve(length);
  for (std::size_t k = 0; k < knots->size(); ++k) {
    const double m = (*mults)[k];
    // This refuses NaN and negative counts, and any count that would overrun `length`; a
    // fractional count is truncated by the cast.
    if (!(m >= 0.0) || m > static_cast<double>(length - out.size())) return std::nullopt;
    out.insert(out.end(), static_cast<std::size_t>(m), (*knots)[k]);
  }
  if (out.size() != length) return std::nullopt;
  for (std::size_t k = 1; k < out.size(); ++k) {
    // A decreasing pair, or a NaN knot, fails this test.
    if (!(out[k] >= out[k - 1])) return std::nullopt;
  }
  return out;
}

std::optional<int> degree_at(const Args& args, std::size_t i, std::string_view& why, std::string_view too_high) {
  const auto v = args.at(i);
  if (!v) return std::nullopt;
  const auto n = v->unwrapped().number();
  if (n && *n > kMaxDegree) name_bound(why, too_high);
  // NaN and degrees below 1 fail here; a fractional degree such as 2.7 truncates to 2.
  if (!n || !(*n >= 1.0) || *n > kMaxDegree) return std::nullopt;
  return static_cast<int>(*n);
}

std::size_t find_span(const std::vector<double>& knots, std::size_t n, int p, double t) {
  const auto first = static_cast<std::size_t>(p);
  if (!(t > knots[first])) return first;
  // At or past the domain's end this steps back over repeated end knots so the span is non-empty.
  // For knots {0,0,0,1,2,2,2}, p 2, n 4, t 2 gives span 3.
  if (t >= knots[n]) {
    std::size_t k = n - 1;
    while (k > first && knots[k] >= knots[n]) --k;
    return k;
  }
  const auto it = std::upper_bound(knots.begin() + static_cast<std::ptrdiff_t>(first),
                                   knots.begin() + static_cast<std::ptrdiff_t>(n), t);
  return static_cast<std::size_t>(it - knots.begin()) - 1;
}

void basis(const std::vector<double>& knots, std::size_t span, int p, double t, double* out) {
  // These arrays are why p must not pass kMaxDegree.
  double left[kMaxDegree + 1];
  double right[kMaxDegree + 1];
  out[0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = t - knots[span + 1 - static_cast<std::size_t>(j)];
    right[j] = knots[span + static_cast<std::size_t>(j)] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double den = right[r + 1] + left[j - r];
      // Repeated knots make den zero; that term is taken as 0.
      const double temp = den != 0.0 ? out[r] / den : 0.0;
      out[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    out[j] = saved;
  }
}

std::vector<double> span_samples(const std::vector<double>& knots, std::size_t n, int p, int steps,
                                 std::size_t most) {
  std::vector<double> out;
  const auto first = static_cast<std::size_t>(p);
  std::size_t spans = 0;
  for (std::size_t k = first; k < n; ++k) spans += knots[k + 1] > knots[k] ? 1 : 0;
  // With no non-empty span, the domain is the single value knots[p].
  if (spans == 0) return {knots[first]};
  if (spans > most) {
    // More spans than samples: evenly in the parameter instead.
    for (std::size_t k = 0; k <= most; ++k) {
      out.push_back(knots[first] + (knots[n] - knots[first]) * static_cast<double>(k) / static_cast<double>(most));
    }
    return out;
  }
  // Example: 3 spans, most 16, steps 2 gives per = clamp(5, 1, 2) = 2, so 3 × 2 + 1 = 7 values.
  const std::size_t per = std::clamp<std::size_t>(most / spans, 1, static_cast<std::size_t>(steps));
  out.reserve(spans * per + 1);
  for (std::size_t k = first; k < n; ++k) {
    if (!(knots[k + 1] > knots[k])) continue;
    for (std::size_t s = 0; s < per; ++s) {
      out.push_back(knots[k] + (knots[k + 1] - knots[k]) * static_cast<double>(s) / static_cast<double>(per));
    }
  }
  out.push_back(knots[n]);
  return out;
}

}  // namespace brelo::ifc::curved
