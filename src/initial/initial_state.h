// Initial state of the integration points and of the pore pressures, from the deck's initial
// conditions (cdb.initial_state).
//
// The point operations write the element's converged point record (element.no[e].ip_conv[p]),
// from which the first iteration starts, and copy what they wrote into the current record
// (ip[p]). Positions are 0-based: e in element.no, p in the element's rule. x holds the point's
// ndim coordinates. Stresses are tension-positive in Voigt order 11, 22, 33, 12 (13, 23).
// Point 0 of an element is always handled before its other points.
#pragma once
#include <span>
#include <string_view>

namespace radide {

// Void ratio: 0 without a condition; DEFAULT: point 0 takes the value of the first set record
// (in input order) whose element set holds the element, and keeps its value when none does;
// the other points copy point 0. USER writes nothing (there is no user routine for it). Point 0
// hands its value on to the points of the type's second (selective) rule (aux_conv and aux).
void get_initial_void_ratio(int e, int p, int ndim, std::span<const double> x);

// Whether element e (position) starts with a void ratio of its own: a DEFAULT void-ratio
// condition whose set holds it. Without one its points hold 0 and follow the volumetric strain
// from there, which is no void ratio: the outputs named VOID leave such an element out. True
// for every element until mark_initial_void_ratios has run.
bool initial_void_ratio_given(int e);
// Marks the elements that the void-ratio condition of the deck reaches (once the model is
// complete, before the outputs are set up).
void mark_initial_void_ratios();
// Stops at the first element of an unsaturated, u-p-p, occluded-air or swelling u-p type that no
// void-ratio condition reaches: its porosity, and with it the water it holds, would be zero (a
// model's state variable VOID_RATIO is the model's own). A USER void-ratio condition sets every
// element and is not checked. Runs after mark_initial_void_ratios, not for a run that resumes
// saved results.
void check_unsaturated_void_ratios();

// Stress: cleared, then GEOSTATIC: in the first record holding the element, the vertical stress
// s1 at |z - z1| < 1e-5, else s2 at |z - z2| < 1e-5, else s1 + (s2 - s1) |z1 - z| / |z2 - z1|
// with z = x[vertical]; it goes to component `vertical` (0-based: 0 for 11, 1 for 22, 2 for 33)
// and K01 and K02 times it to the two other normal components in their order (vertical 1: K01
// to 11, K02 to 33). HOMOGENEOUS: point 0 takes s11, s22, s33 of the first record holding the
// element, the other points copy point 0. USER: the initial-stress user routine fills it. No
// record holding the element: zero stress. Shear components stay zero.
void get_initial_stress(int e, int p, int ndim, int vertical, std::span<const double> x);

// State variables, condition by condition in input order: DEFAULT sets the state variable of
// every record whose element set holds the element; USER calls the initial-state-variables user
// routine (at point 0 of the first member of the record's set into a buffer of ten times the
// point's count, which the routine must not fill beyond that count); FLUCTUATION is applied
// later by the random-field step of the assembly. A condition whose sets do not hold the element
// assigns nothing and the next condition follows. Without any defined condition the state
// variables are cleared; without any block nothing is written.
void get_initial_state_variables(int e, int p, int ndim, std::span<const double> x);

// Pore-water pressures of the condition's node sets into the PW degree of freedom: total(g) =
// p1 + (p1 - p2) (z1 - z) / (z2 - z1), z the node's last coordinate, increment(g) = 0; nodes that
// carry W1 but no PW are skipped, a node with neither stops the run. Then converged = total in
// every entry and the condition is marked applied (defined = 0). Vectors indexed by 0-based
// equation number.
void apply_initial_pore_water_pressure(std::span<double> total, std::span<double> increment,
                                       std::span<double> converged);
// The same for the pore-air pressures (PA, no alternative dof).
void apply_initial_pore_air_pressure(std::span<double> total, std::span<double> increment,
                                     std::span<double> converged);

// Initial state of contact node `node` (0-based) of surface `surface` from the first record of
// the CONTACT condition, into its converged state variables: the soil-interface laws
// (HYPOPLASTICITY_RADIDE, .._DIV, HYPOPLASTICITY_STUTZ and the two high-cycle ones) take the void
// ratio at the interaction's void_ratio_index and, from a record of exactly 7 values, the six
// intergranular strains behind it; SANISAND_RADIDE the void ratio only; HYPOPLASTICITY the void
// ratio in state variable 2. `pairing` and `interaction` are positions; `law` is the contact law of
// the interaction. A missing condition, a kind other than DEFAULT and another law stop the run.
void get_initial_state_contact(int pairing, int surface, int node, int interaction, std::string_view law);

// Checks of the initial conditions against the completed model, run before the analysis: pore
// pressures of kind USER (no user routine exists for them) and DEFAULT state-variable records
// whose state variable lies outside the count of an element of their set stop the run.
void check_initial_conditions();

}  // namespace radide
