// The contact law of one contact point: finds the interaction of the slave node, fills the
// contact-law record, decides the normal penalty (explicit, from the stiffness of the adjacent
// soil, per-step overrides, augmented-Lagrange increase) and the friction properties (from the
// deck or the user's contact-properties library), takes the pore-water pressure at the point
// and calls the normal law, Coulomb friction or the soil-interface law.
//
// Conventions as in contact_laws.h. Steps are numbered from 1 (kstep), increments from 1,
// iterations from 0; surfaces, pairings, elements and contact nodes are 0-based positions.
#pragma once
#include <cstddef>
#include <span>

#include "contacts/contact_context.h"
#include "contacts/contact_faces.h"
#include "contacts/contact_laws.h"

namespace radide {

struct time_ty;

// One contact-point evaluation.
struct contact_point_args {
  int slave_side = 1;   // 1: the slave node lies on the pair's first surface, 2: on its second
  int kstep = 1;
  int kinc = 1;
  int iteration = 0;
  int pairing = 0;
  int slave_node = 0;   // contact node within the slave surface
  int master_node = 0;  // contact node within the master surface
  int ndim = 2;
  int slave_surface = 0;
  int master_surface = 0;
  int slave_element = 0;   // element of the slave node's face
  int master_element = 0;
  contact_phase phase{};
  std::span<const double> normal;       // ndim
  std::span<const double> tangents;     // ndim-1 rows of ndim
  std::span<const double> gap;          // normal gap, then tangential slips
  std::span<const double> dgap;         // increment of the gap vector in this increment
  std::span<const double> coords;       // coordinates of the slave point
  std::span<const double> slave_disp;   // handed to the user routine only
  std::span<const double> master_disp;  // handed to the user routine only
  bool shear_follows_pressure = false;  // the caller's tangent takes the Coulomb limit's change
                                        // with the pressure at a slipping point
  const double* converged_pressure = nullptr;  // a point with a history of its own (a point of a
                                              // slave face): its converged normal stress
  contact_law_branches* branches = nullptr;  // the point's law branches (see contact_model_obj)
  int keep_branches = 0;                      // 1: follow them, 0: decide and record them
};

// Evaluates the law: stress (previous contact stress in, new out), tangent (ndim x ndim),
// status, state (the point's law state, in/out) and the record. The interactions, surfaces and
// options come from the context's records, the step's penalty factors and time from its step.
// Persistent effects, all in the context's records: the slave node's stored normal and
// tangential penalties and, with user properties, the interaction's property list (once) and the
// once-warning.
void contact_selection(const contact_context& ctx, const contact_point_args& a, int& status,
                       std::span<double> state, std::span<double> stress, std::span<double> tangent,
                       contact_model_obj& model);

// Pore-water pressure of the bodies' pressure field at a contact point: of the slave node when
// its element carries one, else of the master node when that one's does, else 0.
double contact_point_pore_pressure(const contact_context& ctx, const contact_point_args& a);

// Pore-water pressure of element `element_index`'s pressure field at its node of mesh position
// `node` (0 when the element has none): a node whose pressure the element ties to its corners
// takes their mean, as the element interpolates it.
double contact_node_pore_pressure(const contact_context& ctx, int element_index, int node);

// Stiffness of the material of element `element` at its converged state under a zero strain
// increment, averaged over its integration points: K = mean of D11 + D22 + D33 and G = mean of
// the sum of the shear block divided by the number of shear components. explicit_hca is 1 when
// the material is a high-cycle model in one of its explicit steps. kstep from 1.
void get_material_stiffness(const contact_context& ctx, int element, int kstep, std::span<const double> coords,
                            double& K, double& G, int& explicit_hca);

// Entry of the user contact-properties library (all arguments by address, the name's length
// last by value).
extern "C" {
using user_contact_properties_fn = void (*)(const int* kstep, const int* node, const bool* on_first_surface,
                                            const int* nprops, const char* name, const time_ty* time,
                                            const double* slave_coords, const double* master_coords,
                                            const double* slave_disp, const double* master_disp, double* props,
                                            std::size_t name_length);
}

}  // namespace radide
