// Helpers shared by the contact tests: element types of the library and error messages of death
// tests on the error stream.
#pragma once
#include <unistd.h>

#include "database/element_library.h"

namespace radide::test {

// Sends the error stop's screen lines (standard output) to the error stream that death tests read.
inline void to_stderr() { dup2(2, 1); }

// First non-axisymmetric library type of a shape, node count and dofs per node; -1 when none.
inline int library_type(element_shape shape, int nnodes, int ndof_node) {
  if (lib.element_types.empty()) lib.build_element_library();
  for (const element_type_ty& t : lib.element_types)
    if (t.shape == shape && t.nnodes == nnodes && t.ndof_node == ndof_node && !t.axisymmetric) return t.number;
  return -1;
}

}  // namespace radide::test
