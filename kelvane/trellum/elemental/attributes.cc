/*
 * Maps each ElementType to its lower-case name, for messages and for streams.
 */
#include "kelvane/trellum/elemental/attributes.h"

#include <ostream>

namespace velmora::trellum {

absl::string_view ElementTypeName(ElementType type) {
  switch (type) {
    case ElementType::kVariable:
      return "variable";
    case ElementType::kLinearConstraint:
      return "linear_constraint";
    case ElementType::kAuxiliaryObjective:
      return "auxiliary_objective";
    case ElementType::kQuadraticConstraint:
      return "quadratic_constraint";
    case ElementType::kIndicatorConstraint:
      return "indicator_constraint";
  }
  // Reached only for a value outside the five enumerators, such as one cast from an out-of-range
  // integer.
  return "unknown_element_type";
}

std::ostream& operator<<(std::ostream& os, ElementType type) {
  const absl::string_view name = ElementTypeName(type);
  // Writes by size, since a string_view need not end in a NUL.
  return os.write(name.data(), static_cast<std::streamsize>(name.size()));
}

}  // namespace velmora::trellum
