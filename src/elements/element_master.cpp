#include "elements/element_master.h"

#include <algorithm>
#include <string>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/material.h"
#include "database/step.h"
#include "elements/element_p.h"
#include "elements/element_up.h"
#include "elements/element_up_occluded_air.h"
#include "elements/element_up_sat_stab.h"
#include "elements/element_up_stab.h"
#include "elements/element_up_swelling.h"
#include "elements/element_up_saturated.h"
#include "elements/element_us.h"
#include "elements/element_upp.h"
#include "elements/element_upu_saturated.h"
#include "elements/element_uu_saturated.h"
#include "report/report.h"

namespace radide {

namespace {

using ef = element_formulation;

// A count argument: a fixed number (>= 0) or a value taken from the element.
enum count_code : int { c_dim = -1, c_ndof = -2, c_nn = -3, c_half_ndof = -4, c_twice_nn = -5, c_dim_nn = -6 };

struct count_pattern_ty {
  int n;
  std::array<int, 8> code;
};

// The count patterns of the dispatch table.
enum class cp : unsigned char {
  p3, uu, p_, two_nn, f12_3, f16_4, f8_4, f16_8, f60_8, f81_8, sat_stab, s6_2_0, s8_4_0, s8_3_2, s10_4_2,
  s15_4_3, s12_3_0, s16_4_0, s24_nn_0, s30_4_0, s60_8_0, s81_8_0
};

constexpr std::array<count_pattern_ty, 22> count_patterns{{
    {3, {c_dim, c_ndof, c_nn}},                                  // p3
    {6, {c_dim, c_ndof, c_half_ndof, c_half_ndof, c_nn, c_nn}},  // uu
    {2, {c_dim, c_nn}},                                          // p_
    {6, {c_dim, c_ndof, c_twice_nn, c_nn, c_nn, c_nn}},          // two_nn
    {6, {c_dim, c_ndof, 12, 3, c_nn, 3}},                        // f12_3
    {6, {c_dim, c_ndof, 16, 4, c_nn, 4}},                        // f16_4
    {6, {c_dim, c_ndof, 8, 4, c_nn, 4}},                         // f8_4
    {6, {c_dim, c_ndof, 16, 8, c_nn, 8}},                        // f16_8
    {6, {c_dim, c_ndof, 60, 8, c_nn, 8}},                        // f60_8
    {6, {c_dim, c_ndof, 81, 8, c_nn, 8}},                        // f81_8
    {5, {c_dim, c_ndof, c_dim_nn, c_nn, c_nn}},                  // sat_stab
    {8, {c_dim, c_ndof, 6, 2, 0, c_nn, 2, 0}},                   // s6_2_0
    {8, {c_dim, c_ndof, 8, 4, 0, c_nn, 4, 0}},                   // s8_4_0
    {8, {c_dim, c_ndof, 8, 3, 2, c_nn, 3, 1}},                   // s8_3_2
    {8, {c_dim, c_ndof, 10, 4, 2, c_nn, 4, 1}},                  // s10_4_2
    {8, {c_dim, c_ndof, 15, 4, 3, c_nn, 4, 1}},                  // s15_4_3
    {8, {c_dim, c_ndof, 12, 3, 0, c_nn, 3, 0}},                  // s12_3_0
    {8, {c_dim, c_ndof, 16, 4, 0, c_nn, 4, 0}},                  // s16_4_0
    {8, {c_dim, c_ndof, 24, c_nn, 0, c_nn, c_nn, 0}},            // s24_nn_0
    {8, {c_dim, c_ndof, 30, 4, 0, c_nn, 4, 0}},                  // s30_4_0
    {8, {c_dim, c_ndof, 60, 8, 0, c_nn, 8, 0}},                  // s60_8_0
    {8, {c_dim, c_ndof, 81, 8, 0, c_nn, 8, 0}},                  // s81_8_0
}};

struct dispatch_row {
  std::string_view name;
  ef formulation;
  cp pattern;
};

// Sorted by name (binary search).
constexpr std::array<dispatch_row, n_dispatch_element_types> dispatch_rows{{
    {"P3", ef::p, cp::p_},
    {"P4", ef::p, cp::p_},
    {"P6", ef::p, cp::p_},
    {"P8", ef::p, cp::p_},
    {"U10-SOLID-3D", ef::us, cp::p3},
    {"U10P4-SAT", ef::up_saturated, cp::s30_4_0},
    {"U10P4-SAT-RED", ef::up_saturated, cp::s30_4_0},
    {"U20-SOLID", ef::us, cp::p3},
    {"U20-SOLID-RED", ef::us, cp::p3},
    {"U20P8-SAT", ef::up_saturated, cp::s60_8_0},
    {"U20P8-SAT-RED", ef::up_saturated, cp::s60_8_0},
    {"U20P8U20-SAT", ef::upu_saturated, cp::f60_8},
    {"U20U20", ef::uu_saturated, cp::uu},
    {"U27-SOLID", ef::us, cp::p3},
    {"U27-SOLID-RED", ef::us, cp::p3},
    {"U27P8-SAT", ef::up_saturated, cp::s81_8_0},
    {"U27P8-SAT-RED", ef::up_saturated, cp::s81_8_0},
    {"U27P8U27-SAT", ef::upu_saturated, cp::f81_8},
    {"U3-SOLID", ef::us, cp::p3},
    {"U3-SOLID-AX", ef::us, cp::p3},
    {"U3P2-SAT", ef::up_saturated, cp::s6_2_0},
    {"U3P3", ef::up, cp::two_nn},
    {"U3P3-SAT-MINI", ef::up_saturated, cp::s8_3_2},
    {"U3P3-SAT-MINI-AX", ef::up_saturated, cp::s8_3_2},
    {"U3P3-SAT-STAB", ef::up_sat_stab, cp::sat_stab},
    {"U3P3-SAT-STAB-AX", ef::up_sat_stab, cp::sat_stab},
    {"U3P3-STAB", ef::up_stab, cp::two_nn},
    {"U3P3-STAB-SW", ef::up_stab_swelling, cp::two_nn},
    {"U3U3", ef::uu_saturated, cp::uu},
    {"U3U3AX", ef::uu_saturated, cp::uu},
    {"U4", ef::u, cp::p3},
    {"U4-AX", ef::u, cp::p3},
    {"U4-AX-RED", ef::u, cp::p3},
    {"U4-SOLID", ef::us, cp::p3},
    {"U4-SOLID-3D", ef::us, cp::p3},
    {"U4-SOLID-AX", ef::us, cp::p3},
    {"U4-SOLID-AX-RED", ef::us, cp::p3},
    {"U4-SOLID-RED", ef::us, cp::p3},
    {"U4P4", ef::up_stab, cp::two_nn},
    {"U4P4-AX", ef::up_stab, cp::two_nn},
    {"U4P4-AX-RED", ef::up_stab, cp::two_nn},
    {"U4P4-AX-RED-SW", ef::up_stab_swelling, cp::two_nn},
    {"U4P4-AX-SW", ef::up_stab_swelling, cp::two_nn},
    {"U4P4-RED", ef::up_stab, cp::two_nn},
    {"U4P4-RED-SW", ef::up_stab_swelling, cp::two_nn},
    {"U4P4-SAT", ef::up_saturated, cp::s8_4_0},
    {"U4P4-SAT-3D-MINI", ef::up_saturated, cp::s15_4_3},
    {"U4P4-SAT-AX", ef::up_saturated, cp::s8_4_0},
    {"U4P4-SAT-AX-RED", ef::up_saturated, cp::s8_4_0},
    {"U4P4-SAT-MINI", ef::up_saturated, cp::s10_4_2},
    {"U4P4-SAT-MINI-AX", ef::up_saturated, cp::s10_4_2},
    {"U4P4-SAT-MINI-AX-RED", ef::up_saturated, cp::s10_4_2},
    {"U4P4-SAT-MINI-RED", ef::up_saturated, cp::s10_4_2},
    {"U4P4-SAT-RED", ef::up_saturated, cp::s8_4_0},
    {"U4P4-SAT-STAB-AX-RED", ef::up_sat_stab, cp::sat_stab},
    {"U4P4-SAT-STAB-RED", ef::up_sat_stab, cp::sat_stab},
    {"U4P4-STAB", ef::up_stab, cp::two_nn},
    {"U4P4-STAB-AX", ef::up_stab, cp::two_nn},
    {"U4P4-STAB-AX-RED", ef::up_stab, cp::two_nn},
    {"U4P4-STAB-AX-RED-SW", ef::up_stab_swelling, cp::two_nn},
    {"U4P4-STAB-AX-SW", ef::up_stab_swelling, cp::two_nn},
    {"U4P4-STAB-RED", ef::up_stab, cp::two_nn},
    {"U4P4-STAB-RED-SW", ef::up_stab_swelling, cp::two_nn},
    {"U4P4-STAB-SW", ef::up_stab_swelling, cp::two_nn},
    {"U4P4-SW", ef::up_stab_swelling, cp::two_nn},
    {"U4P4U4-SAT", ef::upu_saturated, cp::f8_4},
    {"U4P4U4-SAT-AX", ef::upu_saturated, cp::f8_4},
    {"U4U4", ef::uu_saturated, cp::uu},
    {"U4U4-AX", ef::uu_saturated, cp::uu},
    {"U4U4-AX-RED", ef::uu_saturated, cp::uu},
    {"U4U4-RED", ef::uu_saturated, cp::uu},
    {"U6", ef::u, cp::p3},
    {"U6-AX", ef::u, cp::p3},
    {"U6-SOLID", ef::us, cp::p3},
    {"U6-SOLID-AX", ef::us, cp::p3},
    {"U6P3", ef::up, cp::f12_3},
    {"U6P3-AX", ef::up, cp::f12_3},
    {"U6P3-AX-EXT", ef::up_occluded_air, cp::f12_3},
    {"U6P3-AX-STAB1", ef::up, cp::f12_3},
    {"U6P3-AX-STAB2", ef::up, cp::f12_3},
    {"U6P3-AX-SWELLING", ef::up_swelling, cp::f12_3},
    {"U6P3-EXT", ef::up_occluded_air, cp::f12_3},
    {"U6P3-SAT", ef::up_saturated, cp::s12_3_0},
    {"U6P3-SAT-AX", ef::up_saturated, cp::s12_3_0},
    {"U6P3-STAB1", ef::up, cp::f12_3},
    {"U6P3-STAB2", ef::up, cp::f12_3},
    {"U6P3-SWELLING", ef::up_swelling, cp::f12_3},
    {"U6P3U6-SAT", ef::upu_saturated, cp::f12_3},
    {"U6P3U6-SAT-AX", ef::upu_saturated, cp::f12_3},
    {"U6P6", ef::up, cp::two_nn},
    {"U6PP3", ef::upp, cp::f12_3},
    {"U6PP3-AX", ef::upp, cp::f12_3},
    {"U6U6", ef::uu_saturated, cp::uu},
    {"U6U6AX", ef::uu_saturated, cp::uu},
    {"U8", ef::u, cp::p3},
    {"U8-AX", ef::u, cp::p3},
    {"U8-AX-RED", ef::u, cp::p3},
    {"U8-SOLID", ef::us, cp::p3},
    {"U8-SOLID-3D", ef::us, cp::p3},
    {"U8-SOLID-3D-RED", ef::us, cp::p3},
    {"U8-SOLID-AX", ef::us, cp::p3},
    {"U8-SOLID-AX-RED", ef::us, cp::p3},
    {"U8-SOLID-RED", ef::us, cp::p3},
    {"U8P4", ef::up, cp::f16_4},
    {"U8P4-AX", ef::up, cp::f16_4},
    {"U8P4-AX-EXT", ef::up_occluded_air, cp::f16_4},
    {"U8P4-AX-RED", ef::up, cp::f16_4},
    {"U8P4-AX-RED-STAB1", ef::up, cp::f16_4},
    {"U8P4-AX-RED-STAB2", ef::up, cp::f16_4},
    {"U8P4-AX-RED-SWELLING", ef::up_swelling, cp::f16_4},
    {"U8P4-AX-STAB1", ef::up, cp::f16_4},
    {"U8P4-AX-STAB2", ef::up, cp::f16_4},
    {"U8P4-AX-SWELLING", ef::up_swelling, cp::f16_4},
    {"U8P4-EXT", ef::up_occluded_air, cp::f16_4},
    {"U8P4-RED", ef::up, cp::f16_4},
    {"U8P4-RED-EXT", ef::up_occluded_air, cp::f16_4},
    {"U8P4-RED-STAB1", ef::up, cp::f16_4},
    {"U8P4-RED-STAB2", ef::up, cp::f16_4},
    {"U8P4-RED-SWELLING", ef::up_swelling, cp::f16_4},
    {"U8P4-SAT", ef::up_saturated, cp::s16_4_0},
    {"U8P4-SAT-AX", ef::up_saturated, cp::s16_4_0},
    {"U8P4-SAT-AX-RED", ef::up_saturated, cp::s16_4_0},
    {"U8P4-SAT-RED", ef::up_saturated, cp::s16_4_0},
    {"U8P4-STAB1", ef::up, cp::f16_4},
    {"U8P4-STAB2", ef::up, cp::f16_4},
    {"U8P4-SWELLING", ef::up_swelling, cp::f16_4},
    {"U8P4U8-SAT", ef::upu_saturated, cp::f16_4},
    {"U8P4U8-SAT-AX", ef::upu_saturated, cp::f16_4},
    {"U8P4U8-SAT-AX-RED", ef::upu_saturated, cp::f16_4},
    {"U8P4U8-SAT-RED", ef::upu_saturated, cp::f16_4},
    {"U8P8", ef::up, cp::two_nn},
    {"U8P8-AX", ef::up, cp::two_nn},
    {"U8P8-SAT-3D", ef::up_saturated, cp::s24_nn_0},
    {"U8P8-SAT-3D-STAB-RED", ef::up_sat_stab, cp::sat_stab},
    {"U8P8-STAB-AX-SW", ef::up_stab_swelling, cp::two_nn},
    {"U8P8-STAB-SW", ef::up_stab_swelling, cp::two_nn},
    {"U8P8U8-SAT", ef::upu_saturated, cp::f16_8},
    {"U8P8U8-SAT-AX", ef::upu_saturated, cp::f16_8},
    {"U8PP4", ef::upp, cp::f16_4},
    {"U8PP4-AX", ef::upp, cp::f16_4},
    {"U8U8", ef::uu_saturated, cp::uu},
    {"U8U8-3D", ef::uu_saturated, cp::uu},
    {"U8U8-3D-RED", ef::uu_saturated, cp::uu},
    {"U8U8-AX", ef::uu_saturated, cp::uu},
    {"U8U8-AX-RED", ef::uu_saturated, cp::uu},
    {"U8U8-RED", ef::uu_saturated, cp::uu},
}};

static_assert(std::is_sorted(dispatch_rows.begin(), dispatch_rows.end(),
                             [](const dispatch_row& a, const dispatch_row& b) { return a.name < b.name; }));

std::string_view trim_right(std::string_view s) {
  const std::size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

int resolve(int code, int ndim, int ndof, int nnodes) {
  switch (code) {
    case c_dim: return ndim;
    case c_ndof: return ndof;
    case c_nn: return nnodes;
    case c_half_ndof: return ndof / 2;
    case c_twice_nn: return 2 * nnodes;
    case c_dim_nn: return ndim * nnodes;
    default: return code;
  }
}

[[noreturn]] void formulation_not_available(const element_dispatch& d, std::string_view type_name) {
  report_error("The element formulation " + std::string(element_formulation_name(d.formulation)) +
               " of the element type " + std::string(type_name) +
               " is not yet available in this version of the program (element_master).");
}

}  // namespace

std::string_view element_formulation_name(element_formulation f) {
  switch (f) {
    case ef::us: return "element_us";
    case ef::u: return "element_u";
    case ef::uu_saturated: return "element_uu_saturated";
    case ef::p: return "element_p";
    case ef::up: return "element_up";
    case ef::up_occluded_air: return "element_up_occluded_air";
    case ef::upp: return "element_upp";
    case ef::upu_saturated: return "element_upu_saturated";
    case ef::up_sat_stab: return "element_up_sat_stab";
    case ef::up_saturated: return "element_up_saturated";
    case ef::up_stab: return "element_up_stab";
    case ef::up_stab_swelling: return "element_up_stab_swelling";
    case ef::up_swelling: return "element_up_swelling";
  }
  return "";
}

bool find_element_dispatch(std::string_view name, int ndim, int ndof, int nnodes, element_dispatch& out) {
  name = trim_right(name);
  const auto it = std::lower_bound(dispatch_rows.begin(), dispatch_rows.end(), name,
                                   [](const dispatch_row& r, std::string_view n) { return r.name < n; });
  if (it == dispatch_rows.end() || it->name != name) return false;
  const count_pattern_ty& p = count_patterns[static_cast<std::size_t>(it->pattern)];
  out.formulation = it->formulation;
  out.ncounts = p.n;
  out.counts = {};
  for (int k = 0; k < p.n; ++k) out.counts[k] = resolve(p.code[k], ndim, ndof, nnodes);
  out.has_status = it->formulation != ef::p;
  return true;
}

bool explicit_dynamics_possible(std::string_view type_name) {
  element_dispatch d;
  if (!find_element_dispatch(type_name, 1, 1, 1, d)) return true;
  return d.formulation == ef::us || d.formulation == ef::u || d.formulation == ef::uu_saturated;
}

bool hourglass_control_applies(const element_type_ty& type) {
  element_dispatch d;
  if (type.ngp != 1 || type.nnodes <= type.ndim + 1 || !find_element_dispatch(type.name, 1, 1, 1, d)) return false;
  switch (d.formulation) {
    case ef::us:
    case ef::uu_saturated:
      return trim_right(type.name).find("RED") != std::string_view::npos;
    case ef::up_saturated:
    case ef::up_sat_stab:
    case ef::up_stab:
    case ef::up_stab_swelling:
      return true;
    default:
      return false;
  }
}

void element_master(element_base_ty& el, const element_type_ty& type, const step_ty& step, const material_ty& mat,
                    int ie, int kstep, int kinc, int iter, int& status) {
  status = 0;
  element_dispatch d;
  if (!find_element_dispatch(type.name, el.ndim, el.ndof, el.nnodes, d))
    report_error("Subroutine element_master : Could not find the defined element type: " +
                 std::string(trim_right(type.name)));
  switch (d.formulation) {
    case ef::us:
      element_us(el, type, step, mat, ie, kstep, kinc, iter, el.ndim, el.ndof, el.nnodes, status);
      return;
    case ef::u:
      element_u(el, type, step, mat, ie, kstep, kinc, iter, el.ndim, el.ndof, el.nnodes, status);
      return;
    case ef::uu_saturated:
      element_uu_saturated(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2],
                           d.counts[3], d.counts[4], d.counts[5], status);
      return;
    case ef::upu_saturated:
      element_upu_saturated(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2],
                            d.counts[3], d.counts[4], d.counts[5], status);
      return;
    case ef::upp:
      element_upp(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2], d.counts[3],
                  d.counts[4], d.counts[5], status);
      return;
    case ef::p:
      element_p(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1]);
      return;
    case ef::up:
      element_up(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2], d.counts[3],
                 d.counts[4], d.counts[5], status);
      return;
    case ef::up_occluded_air:
      element_up_occluded_air(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2],
                              d.counts[3], d.counts[4], d.counts[5], status);
      return;
    case ef::up_saturated:
      element_up_saturated(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2],
                           d.counts[3], d.counts[4], d.counts[5], d.counts[6], d.counts[7], status);
      return;
    case ef::up_sat_stab:
      element_up_sat_stab(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2],
                          d.counts[3], d.counts[4], status);
      return;
    case ef::up_stab:
      element_up_stab(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2], d.counts[3],
                      d.counts[4], d.counts[5], status);
      return;
    case ef::up_stab_swelling:
      element_up_stab_swelling(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2],
                               d.counts[3], d.counts[4], d.counts[5], status);
      return;
    case ef::up_swelling:
      element_up_swelling(el, type, step, mat, ie, kstep, kinc, iter, d.counts[0], d.counts[1], d.counts[2],
                          d.counts[3], d.counts[4], d.counts[5], status);
      return;
    default:
      formulation_not_available(d, trim_right(type.name));
  }
}

}  // namespace radide
