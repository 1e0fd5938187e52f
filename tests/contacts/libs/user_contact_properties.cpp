// A user contact-properties library for the tests: property k is 10 (k + 1); for the friction
// law MC of a slave node numbered 0 the second property is NaN.
#include <cmath>
#include <cstddef>
#include <cstring>

extern "C" void user_contact_properties(const int* /*kstep*/, const int* node, const bool* /*on_first_surface*/,
                                        const int* nprops, const char* name, const void* /*time*/,
                                        const double* /*slave_coords*/, const double* /*master_coords*/,
                                        const double* /*slave_disp*/, const double* /*master_disp*/,
                                        double* props, std::size_t /*name_length*/) {
  for (int k = 0; k < *nprops; ++k) props[k] = 10.0 * (k + 1);
  if (std::strcmp(name, "MC") == 0 && *node == 0 && *nprops > 1) props[1] = std::nan("");
}
