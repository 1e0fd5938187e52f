// Material point dispatcher: the single entry through which an element (or a contact law)
// evaluates the material at one integration point. It runs the model entry the reader resolved
// from the mechanical keyword (model_entry.h) on local copies of stress and tangent, then adds
// the phantom elastic part and the artificial viscous part.
//
// Conventions: Voigt order 11, 22, 33, 12, 13, 23 (2D: the first four); stress tension-positive
// with plain shears, strains with engineering (doubled) shears; tangent[i][j] = d sigma_i /
// d eps_j (row i, column j), the first ncomp x ncomp block used. The stress a point keeps is the
// total stress: model stress + phantom elastic stress + artificial viscous stress.
#pragma once
#include <array>
#include <span>
#include <string_view>

#include "materials/model_entry.h"
#include "math/tensor_types.h"

namespace radide {

struct mechanical_ty;
struct phantom_viscosity_ty;
struct phantom_elasticity_ty;
struct step_ty;
struct saturation_ty;

// Arguments of one material-point evaluation, in the fixed order of the material interface.
// Pointers are references; the optional arguments (rho to dsig_ds) are null when absent.
struct umat_io {
  const mechanical_ty* mech = nullptr;          // 1  the material's mechanical block
  const phantom_viscosity_ty* pvisc = nullptr;  // 2  its phantom viscosity
  const phantom_elasticity_ty* pelas = nullptr; // 3  its phantom elasticity
  int elem = 0;                                 // 4  element label (messages, error files)
  int point = 0;                                // 5  integration point, counted from 1
  const step_ty* step = nullptr;                // 6  the current step
  int kstep = 0;                                // 7  step number
  int kinc = 0;                                 // 8  increment number
  int ncomp = 0;                                // 9  stress components (4 in 2D, 6 in 3D)
  int nstate = 0;                               // 10 state variables (the block's count)
  voigt6 strain{};                              // 11 total strain, increment included
  voigt6 dstrain{};                             // 12 strain increment
  std::span<const double> coords;               // 13 coordinates handed to the models
  double time = 0.0;                            // 14 step time at the end of the increment
  double dtime = 0.0;                           // 15 time increment
  std::span<double> statev;                     // 16 state variables, updated in place
  voigt6 stress{};                              // 17 total stress in, updated total stress out
  mat66 tangent{};                              // 18 tangent out
  voigt6 stress_phantom{};                      // 19 phantom elastic stress history (in/out)
  voigt6 stress_viscous{};                      // 20 artificial viscous stress history (in/out)
  bool cutback = false;                         // 21 set by a model that requests a cutback
  mat33 defgrad{};                              // 22 deformation gradient (NEO_HOOKE)
  const double* rho = nullptr;                  // 23 density (explicit bulk viscosity)
  const double* length = nullptr;               // 24 characteristic length of the element
  const double* wave_speed = nullptr;           // 25 dilatational wave speed of the point
  const double* chi = nullptr;                  // 26 first unsaturated value (Bishop parameter)
  const double* unsat2 = nullptr;               // 27 second unsaturated value
  saturation_ty* sat = nullptr;                 // 28 retention record of the point
  const double* suction = nullptr;              // 29 suction
  const double* dsuction = nullptr;             // 30 suction increment
  voigt6* dsig_ds = nullptr;                    // 31 d stress / d suction (out)
  std::array<double, 3> position{};             // 32 coordinates of the point (current ones under NLGEOM)
};

// The entry the dispatcher runs for a mechanical block: the one the material reader resolved or,
// for a block built without the reader, the entry of its keyword; null for an unknown keyword.
const model_entry* model_entry_of(const mechanical_ty& mech);

// The factor of safety handed to the strength-reducible models: the step's current factor when
// the block's reducible-strength flag and the step's strength-reduction flag are both set, else
// null.
const double* factor_of_safety(const mechanical_ty& mech, const step_ty& step);

// Evaluates the material at one point (see umat_io). An unknown keyword stops the run naming
// the element; a model's error outcome stops it with the entry's reason. io.cutback is
// false on entry to the model; a model that cannot integrate its increment sets it. A soil model
// (one that receives the cutback flag) never sees a strain increment that is not finite or of
// norm above max_strain_increment_norm: the call sets io.cutback and returns the stress, state
// variables and a zero tangent without running the model.
// A cutback is noted with its cause for the run's messages (report/cutback_cause.h): the
// material, its model, the element and point, and the reason the model gave through
// note_material_failure, if any.
void material_master(umat_io& io);

// The reason a model gives for the cutback it is about to ask for, in words ("the stress left
// ..."); taken by material_master on the same thread.
void note_material_failure(std::string_view reason);

}  // namespace radide
