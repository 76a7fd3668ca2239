#pragma once
// Logical attributes of the geometry entities (orientations, sense flags).
#include <cstddef>

#include "ifc/step/access.hpp"
#include "support/ascii.hpp"

namespace brelo::ifc {

// False only when the attribute is written .F. (any letter case); unset, missing or any
// other value reads as true, the sense a writer that leaves the flag out means.
inline bool flag_at(const Args& args, std::size_t i) {
  const auto v = args.at(i);
  if (!v) return true;
  const Value u = v->unwrapped();
  return !(u.kind() == ValueKind::Enum && support::ascii_iequals(u.text(), "F"));
}

}  // namespace brelo::ifc
