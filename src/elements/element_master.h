// Element dispatcher: the single entry through which the assembly asks one element for its
// contributions. It selects the element formulation by the element type's name and hands it
// the element record and the degree-of-freedom counts that go with that name.
#pragma once
#include <array>
#include <string_view>

namespace radide {

struct element_base_ty;
struct element_type_ty;
struct step_ty;
struct material_ty;

// Element formulations named by the dispatch table.
enum class element_formulation : unsigned char {
  us,                // single-phase solid (-SOLID types)
  u,                 // porous-solid displacement
  uu_saturated,      // solid and pore-water displacements
  p,                 // pressure-only flow
  up,                // u-p
  up_occluded_air,   // u-p with occluded air
  upp,               // u-p-p
  upu_saturated,     // u-p-U
  up_sat_stab,       // stabilised saturated equal-order u-p
  up_saturated,      // saturated Taylor-Hood, equal-order and MINI u-p
  up_stab,           // stabilised unsaturated u-p
  up_stab_swelling,  // its swelling variant
  up_swelling        // Taylor-Hood swelling u-p
};

// Name of a formulation's routine ("element_us", ...).
std::string_view element_formulation_name(element_formulation f);

// The formulation of an element type name and the count arguments it receives between the
// iteration number and the status, resolved for one element.
struct element_dispatch {
  element_formulation formulation{};
  int ncounts = 0;
  std::array<int, 8> counts{};
  bool has_status = true;  // every formulation but the pressure-only flow element
};

inline constexpr int n_dispatch_element_types = 146;

// Looks the type name up (trailing blanks ignored; exact, case-sensitive) and resolves its counts
// from the element's dimension, dof count and node count. False for a name in no row.
bool find_element_dispatch(std::string_view name, int ndim, int ndof, int nnodes, element_dispatch& out);

// Whether elements of the named type can advance in an explicit dynamic step. The explicit update
// divides by a lumped mass on every degree of freedom; pore pressures carry none (their balance
// is one of mass, not of momentum), so no type with pore-pressure degrees of freedom can. True
// for a name in no row (the element reader rejects those).
bool explicit_dynamics_possible(std::string_view type_name);

// Whether the formulation of an element type adds hourglass stiffness (*HOURGLASS of the
// material) to its elements: the types integrated at one point that have more nodes than the
// linear simplex, and therefore hourglass modes without strain at that point.
bool hourglass_control_applies(const element_type_ty& type);

// Evaluates one element: its matrix `lhs`, force vectors f_int, f_dyn and the body-force vector,
// critical time increment and integration-point records (Voigt order 11, 22, 33, 12, 13, 23).
// `ie` is the element's position in the element container (0-based); messages and error files
// name the element by its label. `status` is set to 0 and returns 1 when a material requested a
// cutback. An unknown type name stops the run; a formulation that this build does not contain
// stops naming it.
void element_master(element_base_ty& el, const element_type_ty& type, const step_ty& step, const material_ty& mat,
                    int ie, int kstep, int kinc, int iter, int& status);

}  // namespace radide
