// Element assembly: every element evaluated in parallel and added into the global system soe.
//
// istep is the 0-based position of the step in cdb.steps; increments count from 1 and
// iterations from 0. Element indices are 0-based positions in element.no.
#pragma once
#include <span>

namespace radide {

struct element_base_ty;
struct element_type_ty;
struct step_ty;
struct material_ty;

// Signature of the element routine: evaluates one element at the state gathered into its work
// arrays, writes its matrix and force vectors, and sets status non-zero when a material model
// asks for a cutback. It receives the element's 0-based position and the step number
// (position + 1) as messages and error files show them.
using element_routine_fn = void (*)(element_base_ty& el, const element_type_ty& type, const step_ty& step,
                                    const material_ty& material, int element_index, int istep, int inc, int iter,
                                    int& status);

// The element routine the assembly calls: element_master, the element dispatcher, unless a test
// puts another routine in.
extern element_routine_fn element_evaluator;

// Entry of the driver: copies the step's analysis flags into the elements at the first iteration
// of the step's first increment, builds the sparsity pattern when soe asks for it, then
// assembles. status returns the first non-zero element status (a cutback request).
void assemble_elements(int ncpus, int istep, int inc, int iter, int& status);
// Compressed-row assembly with the initial state of the integration points at the start of the
// analysis; ncpus 1 runs serially and stops at the first element that asks for a cutback.
void assemble_elements_crs(int ncpus, int istep, int inc, int iter, int& status);
// Dense assembly (serial).
void assemble_elements_full(int istep, int inc, int iter, int& status);
// Adds one evaluated element into the compressed-row system with plain additions and lifts its
// prescribed columns into f_bc; `prescribed` flags the prescribed equations (soe.prescribed_mask).
void scatter_element_to_crs(int e, std::span<const char> prescribed);

// Internal, dynamic and body forces of every element evaluated at the trial state (u, du, v, a)
// of the line search, added into the three outputs (zeroed first; atomic additions). Returns the
// first non-zero element status (0 when every element succeeded).
int gather_internal_forces(int ncpus, int istep, int inc, int iter, std::span<const double> u,
                           std::span<const double> du, std::span<const double> v, std::span<const double> a,
                           std::span<double> f_int, std::span<double> f_dyn, std::span<double> f_body);

// Initial void ratio, stress and state variables of the current integration points of element
// e, from the model's initial conditions at each point's position (its coordinates gathered).
void ini_state_element(element_base_ty& el, const element_type_ty& type, int e, int void_ratio, int stress,
                       int state_variables);

}  // namespace radide
