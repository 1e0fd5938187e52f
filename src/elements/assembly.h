// Element assembly: every element evaluated in parallel and added into the global system.
//
// The assembly takes what it works on from a context: the model (read only), the step with its
// 0-based position in the step list, the records it writes (the elements' work arrays and point
// states, the system of equations), the thread count and the element routine. The context names
// the program's own records: the services the assembly calls (the sparsity pattern, the gather
// of node coordinates, the initial-state routines) still reach them directly. Increments count
// from 1 and iterations from 0. Element indices are 0-based positions in the element list.
#pragma once
#include <span>

namespace radide {

struct element_base_ty;
struct element_type_ty;
struct element_ty;
struct evaluation_position;
struct step_ty;
struct material_ty;
struct model_database;
struct soe_ty;
struct initial_state;

// Signature of the element routine: evaluates one element at the state gathered into its work
// arrays, writes its matrix and force vectors, and sets status non-zero when a material model
// asks for a cutback. It receives the element's 0-based position and the step number
// (position + 1) as messages and error files show them.
using element_routine_fn = void (*)(element_base_ty& el, const element_type_ty& type, const step_ty& step,
                                    const material_ty& material, const evaluation_position& at, int& status);

// What one assembly works on. The driver builds it per step; a test may put its own element
// routine in place of the element dispatcher.
struct assembly_context {
  const model_database& model;        // nodes, sets and materials, read only
  const radide::initial_state& initial;  // the model's initial conditions
  step_ty& step;                      // the step assembled; its critical time increment is lowered
  int istep = 0;                      // 0-based position of step in the step list
  element_ty& elements;               // work arrays, flags and point states written per element
  soe_ty& system;                     // the global system added into
  int threads = 1;                    // 1: serial loops on the calling thread
  element_routine_fn evaluate = nullptr;  // the element routine; nullptr: element_master

  // The element routine in use.
  element_routine_fn routine() const;
};

// Entry of the driver: copies the step's analysis flags into the elements at the first iteration
// of the step's first increment, builds the sparsity pattern when the system asks for it, then
// assembles. status returns the first non-zero element status (a cutback request).
void assemble_elements(const assembly_context& ctx, int inc, int iter, int& status);
// Compressed-row assembly with the initial state of the integration points at the start of the
// analysis; one thread runs serially and stops at the first element that asks for a cutback.
void assemble_elements_crs(const assembly_context& ctx, int inc, int iter, int& status);
// Dense assembly (serial).
void assemble_elements_full(const assembly_context& ctx, int inc, int iter, int& status);
// Adds one evaluated element into the compressed-row system with plain additions and lifts its
// prescribed columns into f_bc; `prescribed` flags the prescribed equations (prescribed_mask).
void scatter_element_to_crs(const assembly_context& ctx, int e, std::span<const char> prescribed);

// A global state of the solution: displacements, their increment, velocities, accelerations.
struct global_state {
  std::span<const double> u, du, v, a;
};

// Global sums of the elements' internal, dynamic and body forces.
struct force_sums {
  std::span<double> f_int, f_dyn, f_body;
};

// Internal, dynamic and body forces of every element evaluated at the trial state of the line
// search, added into the three sums (zeroed first; atomic additions). Returns the first non-zero
// element status (0 when every element succeeded).
int gather_internal_forces(const assembly_context& ctx, int inc, int iter, const global_state& trial,
                           const force_sums& out);

// Mixed time integration: the elements integrated implicitly inside an explicit step (those whose
// flags the assembly switched to implicit dynamics) evaluated once more at the solved state of the
// increment, nothing assembled. An explicit increment makes one assembly and one solve, so the
// point states of that assembly belong to the state before the solve; evaluated again they belong
// to the state the increment ends in, and the next increment's residual of the implicit block is
// formed from its own displacements. No effect in other steps.
void evaluate_implicit_block(const assembly_context& ctx, int inc, int iter);

// Initial void ratio, stress and state variables of the current integration points of element
// e, from the model's initial conditions at each point's position (its coordinates gathered).
void ini_state_element(element_base_ty& el, const element_type_ty& type, int e, int void_ratio, int stress,
                       int state_variables);

}  // namespace radide
