// Distributed-load kinds: one per label that *DLOAD and *DSLOAD store, decided once when the deck
// is read. One row per kind tells how the deck writes the label and what the loads do with it;
// messages show the label, the load code switches on the kind.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace radide {

// Kind of a distributed load, one per stored label (the "i" standing for the face number that
// the record keeps apart). `unknown` is a record that no reader filled: it contributes zeros.
enum class dload_kind {
  pressure,                      // "Pi": pressure on face i of the set's elements, solid phase
  pressure_water,                // "PiW": the same on the pore water
  pressure_surface,              // "P": pressure on the faces of a surface
  global,                        // "Di": load in a global direction on face i of the set's elements
  hydrostatic,                   // "HPi": the reader rejects it; contributes nothing
  surface_water_pressure,        // "SWP": surface water pressure on the faces of a surface
  surface_water_pressure_set,    // "SWPi": the same on face i of the set's elements
  surface_water_pressure_water,  // "SWPiW": the same on the pore water
  spring_normal,                 // "SPRING-N": boundary springs along the face normal
  spring_tangent,                // "SPRING-T": along the face tangent
  flow,                          // "FLOW-W": pore-water inflow
  drainage,                      // "DRAINAGE-W": drainage only
  compliant,                     // "COMPLIANT": compliant base boundary on face i of the set's elements
  compliant_surface,             // "COMPLIANT-S": on the faces of a surface
  compliant_converged,           // "COMPLIANT0": with the converged velocities, no matrix
  compliant_converged_surface,   // "COMPLIANT0-S": the same on the faces of a surface
  unknown
};

// Global vector the load assembly gathers into the element's solution for a kind.
enum class dload_solution { zeros, total, converged_total, velocities, converged_velocities };

// One kind and what the program does with it.
struct dload_kind_row {
  dload_kind kind;
  std::string_view label;  // the stored label
  // Deck form. *DSLOAD (surface) labels are `head` alone and act on the faces of a surface; the
  // faces of the other kinds are face `face` of the members of an element set, and *DLOAD writes
  // `head`, the face digit (1 to `max_face`) and `tail` ("P3W"). An empty head: no deck label.
  bool surface;
  std::string_view head, tail;
  int max_face;
  // Data line: its field count (without and with USER), whether a direction and a value follow
  // the label, and the expected-text of the field-count error (without and with USER).
  int fields, user_fields;
  bool has_direction, has_value;
  std::string_view expected, user_expected;
  // Loads: the dofs a face traction loads ("SOLID", "WATER"; empty for the kinds without one),
  // the vector the assembly gathers, whether it passes a matrix, whether only plane elements
  // take the kind, and whether an amplitude gives the current value itself (the incoming
  // velocity of a compliant base) instead of scaling the magnitude.
  std::string_view phase;
  dload_solution solution;
  bool matrix;
  bool plane_only;
  bool amplitude_is_value;
};

// Every kind's row, indexed by dload_kind (unknown included, with an empty label).
std::span<const dload_kind_row> dload_kind_rows();
const dload_kind_row& dload_row(dload_kind kind);
std::string_view dload_label(dload_kind kind);

// A deck label matched exactly against the *DSLOAD (surface) or the *DLOAD labels: its row, with
// the face digit in `face` (0 for surface labels); null when the keyword has no such label.
const dload_kind_row* find_dload_deck_label(std::string_view deck_label, bool surface, int& face);
// The label as the deck writes it: the face number in place of the i ("P3", "COMPLIANT02"); a
// surface label as stored.
std::string dload_deck_label(dload_kind kind, int face);

}  // namespace radide
