// Soil-interface friction laws: the shear zone between soil and a structure as a thin soil layer
// of thickness d in simple shear. The slip s of the increment shears the layer by arctan(s / d)
// (engineering shear); a soil model (hypoplasticity, SANISAND or the high-cycle accumulation
// model) integrates the layer's stress with zero lateral strains while a Newton iteration adjusts
// the layer's normal strain until the model's normal stress equals the contact pressure. The
// layer's thickness change (d times its normal strain) moves the bodies apart, so the pressure
// and the normal strain are found together and the tangent is the layer's in series with the
// normal law. Where the law does not apply (first step, tension, roughness below 0.5) the point
// falls back on Coulomb friction; where the layer cannot follow the increment (failed iteration,
// soil-model cutback, void ratio outside the soil's range) the law asks for a cutback
// (contact_work_obj::band_cutback) with its cause noted.
//
// Conventions as in contact_laws.h. Contact-state layout (0-based): [0] the normal law's code,
// [1..6] the stress of the adjacent soil in global Voigt components 11, 22, 33, 12, 13, 23
// (tension positive, provided by the contact driver), [7], [8] the layer's lateral stresses,
// [9] its normal stress, [10] d, [11..16] the layer's accumulated strains, [17] the last
// relative Newton residual, [18] the Newton iterations of the last evaluation, [s0 ..] the soil
// model's state variables. Layer stresses are in the local frame (normal, tangent 1, tangent
// 2), tension positive, Voigt order of the program: the slips shear the layer across its
// normal, along the first tangent in component 12, along the second in component 13.
#pragma once
#include <span>
#include <string_view>

#include "database/contact_records.h"
#include "math/tensor_types.h"

namespace radide {

struct contact_context;

struct contact_model_obj;
struct model_entry;

// Integration settings handed to the soil model in place of those of a material record.
struct interface_controls {
  bool correct_p_min = true;
  bool project_mn = true;
  double mn_factor = 2.0;   // 3.0 for SANISAND and the high-cycle model
  bool positive_tangent = true;
  bool numerical_jacobian = false;
  double tolerance = 0.002;  // 1e-4 SANISAND, 0.01 high-cycle model
  double p_min = -0.1;
};

// One call of the layer's soil model at one point.
struct interface_soil_call {
  contact_law_kind law = contact_law_kind::unknown;  // the contact law the layer belongs to
  const model_entry* model = nullptr;  // the soil model
  int settings_material = -1;          // the material of the model's remaining settings (0-based, -1: none)
  int elem = 0;              // slave element label
  int kstep = 0;             // step number, from 1
  int kinc = 0;
  int ntens = 0;             // 4 in 2D, 6 in 3D
  double time = 0.0;
  double dtime = 0.0;
  std::span<double> statev;       // the soil model's state, updated in place
  std::span<const double> props;  // the soil model's properties
  const interface_controls* controls = nullptr;
  voigt6 strain{};   // accumulated layer strain (high-cycle model)
  voigt6 dstrain{};  // strain increment
  voigt6 stress{};   // layer stress in, new layer stress out
  mat66 tangent{};   // out
  bool cutback = false;  // set by a model that cannot integrate the increment
};
using interface_soil_model = void (*)(const contact_context& ctx, interface_soil_call& call);

// Runs the soil model of the call through the material dispatcher. A model that takes its
// remaining settings from a material (the high-cycle model) takes those of settings_material, and
// stops the run when there is none.
void dispatch_interface_soil_model(const contact_context& ctx, interface_soil_call& call);

// The interface law for the friction laws HYPOPLASTICITY_RADIDE, HYPOPLASTICITY_RADIDE_DIV,
// HYPOPLASTICITY_STUTZ, SANISAND_RADIDE and HCA_HYPOPLASTICITY_RADIDE (model.friction_law).
// props: d, roughness R, then the soil model's properties. stress is the previous contact stress
// on entry; tangents holds the ndim-1 unit tangents, one per row of ndim; s0 is the 0-based
// index of the first soil state value. elem (slave element label) and node (slave node label)
// name the point in messages. The Newton iteration of a substep fails when its relative
// residual exceeds 1 after the first iteration, the normal strain increment exceeds 0.3, 26
// iterations are reached, the residual stagnates from the 16th iteration on, or the soil model
// asks for a cutback.
void hypofric_radide(const contact_context& ctx, std::span<double> stress, std::span<double> tangent,
                     std::span<double> state, int& status, std::span<const double> gap, int ndim,
                     std::span<const double> props,
                     std::span<const double> dgap, int elem, int kstep, int kinc, int node,
                     const contact_model_obj& model, std::span<const double> normal,
                     std::span<const double> tangents, double pore_pressure, int s0,
                     interface_soil_model soil = dispatch_interface_soil_model);

}  // namespace radide
