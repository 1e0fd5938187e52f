/*
 * Holds the constant table that gives each distributed-load kind its deck spelling, data-line
 * shape and load treatment, together with the lookups into it. find_dload_deck_label turns a
 * written label into a row and a face number; dload_row goes from a kind straight to its row, and
 * dload_deck_label builds the written form again. The direct indexing rests on the rows standing
 * in enumerator order, which a compile-time check enforces. The table is read-only and needs no
 * set-up step, so the lookups can be called in any order.
 */
#include "database/distributed_load_kinds.h"

#include <iterator>

namespace radide {

namespace {

using kind = dload_kind;
using sol = dload_solution;

// Values for the surface column: set for rows that act on a face of an element set, surf for rows
// that act on a surface.
constexpr bool set = false, surf = true;

// The *DLOAD labels carry the face digit; the *DSLOAD labels name a surface. "HPi" is read only
// to be rejected (no data line is counted for it).
constexpr dload_kind_row rows[] = {
    // kind, label, surface, head, tail, max face, fields, user fields, direction, value,
    // expected, user expected, phase, solution, matrix, plane only, amplitude is the value
    {kind::pressure, "Pi", set, "P", "", 6, 3, 2, false, true, ". Expected: ~ element_set_name, Pi, value ~",
     ". Expected: ~ element_set_name, Pi  ~", "SOLID", sol::zeros, false, false, false},
    {kind::pressure_water, "PiW", set, "P", "W", 6, 3, 2, false, true, ". Expected: ~ element_set_name, Pi, value ~",
     ". Expected: ~ element_set_name, Pi  ~", "WATER", sol::zeros, false, false, false},
    {kind::pressure_surface, "P", surf, "P", "", 0, 3, 2, false, true, ". Expected: ~ element_set_name, P, value ~",
     ". Expected: ~ element_set_name, P ~", "SOLID", sol::zeros, false, false, false},
    {kind::global, "Di", set, "D", "", 6, 4, 4, true, true, ". Expected: ~ element_set_name, Di, dir, value ~",
     ". Expected: ~ element_set_name, Di, dir, value ~", "SOLID", sol::zeros, false, false, false},
    {kind::hydrostatic, "HPi", set, "HP", "", 6, 0, 0, false, false, "", "", "", sol::zeros, false, false, false},
    {kind::surface_water_pressure, "SWP", surf, "SWP", "", 0, 2, 2, false, false, ". Expected: ~ element_set_name, SWP",
     ". Expected: ~ element_set_name, SWP", "SOLID", sol::total, false, true, false},
    {kind::surface_water_pressure_set, "SWPi", set, "SWP", "", 4, 2, 2, false, false,
     ". Expected: ~ element_set_name, SWPi", ". Expected: ~ element_set_name, SWPi", "SOLID", sol::total, false, true,
     false},
    {kind::surface_water_pressure_water, "SWPiW", set, "SWP", "W", 4, 2, 2, false, false,
     ". Expected: ~ element_set_name, SWPiW", ". Expected: ~ element_set_name, SWPiW", "WATER", sol::total, false, true,
     false},
    {kind::spring_normal, "SPRING-N", surf, "SPRING-N", "", 0, 3, 3, false, true,
     ". Expected: ~ element_set_name, spring-n/spring-t, stiffness ~",
     ". Expected: ~ element_set_name, spring-n/spring-t, stiffness ~", "", sol::converged_total, false, true, false},
    {kind::spring_tangent, "SPRING-T", surf, "SPRING-T", "", 0, 3, 3, false, true,
     ". Expected: ~ element_set_name, spring-n/spring-t, stiffness ~",
     ". Expected: ~ element_set_name, spring-n/spring-t, stiffness ~", "", sol::converged_total, false, true, false},
    {kind::flow, "FLOW-W", surf, "FLOW-W", "", 0, 3, 3, false, true, ". Expected: ~ element_set_name, flow-w, value ~",
     ". Expected: ~ element_set_name, flow-w, value ~", "", sol::total, true, true, false},
    {kind::drainage, "DRAINAGE-W", surf, "DRAINAGE-W", "", 0, 3, 3, false, true,
     ". Expected: ~ element_set_name, drainage-w, value ~", ". Expected: ~ element_set_name, drainage-w, value ~", "",
     sol::total, true, true, false},
    {kind::compliant, "COMPLIANT", set, "COMPLIANT", "", 6, 4, 4, true, true,
     ". Expected: ~ element_set_name, COMPLIANTi, dir, value ~",
     ". Expected: ~ element_set_name, COMPLIANTi, dir, value ~", "", sol::velocities, true, false, true},
    {kind::compliant_surface, "COMPLIANT-S", surf, "COMPLIANT", "", 0, 4, 4, true, true,
     ". Expected: ~ element_set_name, COMPLIANT, dir, value ~",
     ". Expected: ~ element_set_name, COMPLIANT, dir, value ~", "", sol::velocities, true, false, true},
    {kind::compliant_converged, "COMPLIANT0", set, "COMPLIANT0", "", 6, 4, 4, true, true,
     ". Expected: ~ element_set_name, COMPLIANT0i, dir, value ~",
     ". Expected: ~ element_set_name, COMPLIANT0i, dir, value ~", "", sol::converged_velocities, true, false, true},
    {kind::compliant_converged_surface, "COMPLIANT0-S", surf, "COMPLIANT0", "", 0, 4, 4, true, true,
     ". Expected: ~ element_set_name, COMPLIANT0, dir, value ~",
     ". Expected: ~ element_set_name, COMPLIANT0, dir, value ~", "", sol::converged_velocities, true, false, true},
    {kind::unknown, "", set, "", "", 0, 0, 0, false, false, "", "", "", sol::zeros, false, false, false},
};

// Compares every row's position with its kind and the row count with unknown + 1, here 16 + 1 =
// 17, so unknown has to stay the last enumerator. A kind added without a row at the same position
// stops the build instead of shifting the rows that dload_row returns.
constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < std::size(rows); ++i)
    if (static_cast<std::size_t>(rows[i].kind) != i) return false;
  return std::size(rows) == static_cast<std::size_t>(kind::unknown) + 1;
}
static_assert(rows_in_kind_order(), "one distributed-load row per kind, in the order of the kinds");

}  // namespace

std::span<const dload_kind_row> dload_kind_rows() { return rows; }

// No range check: k must be one of the enumerators.
const dload_kind_row& dload_row(dload_kind k) { return rows[static_cast<std::size_t>(k)]; }

std::string_view dload_label(dload_kind k) { return dload_row(k).label; }

// Set labels are matched by exact length, head, tail and digit, so similar heads are not confused.
// COMPLIANT02 has 11 characters: the COMPLIANT row needs 9 + 1 = 10 and is passed over, the
// COMPLIANT0 row needs 10 + 1 and gives face 2. On null, face is 0.
const dload_kind_row* find_dload_deck_label(std::string_view deck_label, bool surface, int& face) {
  face = 0;
  for (const dload_kind_row& r : rows) {
    if (r.surface != surface || r.head.empty()) continue;
    if (surface) {
      if (deck_label == r.head) return &r;
      continue;
    }
    // head, one digit from 1 to max_face, tail
    const std::size_t n = r.head.size();
    if (deck_label.size() != n + 1 + r.tail.size() || !deck_label.starts_with(r.head) ||
        !deck_label.ends_with(r.tail))
      continue;
    // The length test above guarantees that position n exists. A character that is not a digit
    // falls outside 1 to max_face and is rejected like a digit out of range: SWP5 finds no row,
    // since the SWP rows end at face 4.
    const int d = deck_label[n] - '0';
    if (d < 1 || d > r.max_face) continue;
    face = d;
    return &r;
  }
  return nullptr;
}

// The face is ignored for surface kinds, and unknown gives its empty label.
std::string dload_deck_label(dload_kind k, int face) {
  const dload_kind_row& r = dload_row(k);
  if (r.surface || r.head.empty()) return std::string(r.label);
  return std::string(r.head) + std::to_string(face) + std::string(r.tail);
}

}  // namespace radide
