// Integration-point routine of the high-cycle accumulation models for sand (HCA,
// HCA_HYPOPLASTICITY, HCA_SANISAND, HCA_LINEAR_ELASTICITY).
//
// Every step of an analysis with such a material is one of three kinds, chosen by the step's name
// in the material's step lists: implicit (a conventional model integrates the stress), recording
// (the same, while the strain path of the point is sampled and turned into a strain amplitude at
// the end of the step or of a recording window) or explicit (packets of cycles: each increment
// advances the cycle count by dN = dtime / T and the stress by E : (dstran - dN D_acc)).
//
// The leading state variables and constants belong to the implicit model; the HCA constants and
// state variables follow (hca_obj.h). Stress tension-positive, Voigt order 11, 22, 33, 12, 13, 23.
// Where the implicit model is locally undrained (its own pore water), the stress in and out is
// the total stress in the explicit steps too: E acts on the effective stress, the pore pressure
// takes the volumetric strain.
#pragma once
#include <span>

#include "math/tensor_types.h"

namespace radide {
struct mechanical_ty;
struct step_ty;
}  // namespace radide

namespace radide::hca {

// The conventional model that serves the implicit and recording steps: the first three for sand
// (hca), the last three for clay (hca_clay).
enum class implicit_model { hypoplasticity, sanisand, linear_elasticity, avhp, avisa, mcc, sanisand_2 };

struct hca_call {
  implicit_model model = implicit_model::hypoplasticity;
  int noel = 0, kstep = 0, kinc = 0, npt = 0, ntens = 0;
  double time = 0.0;   // step time at the end of the increment
  double dtime = 0.0;  // time increment
  const mechanical_ty* mech = nullptr;
  const step_ty* step = nullptr;  // the current step
  std::span<const double> coords;  // point coordinates, handed to AVHP and AVISA
};

// Updates statev, stress (start of the increment in, end out) and ddsdde; sets `cutback` when
// the implicit model fails or the accumulation rate is not a number.
void hca(const hca_call& c, std::span<double> statev, const voigt6& stran, const voigt6& dstran, voigt6& stress,
         mat66& ddsdde, bool& cutback);

// The clay models (HCA_CLAY_AVHP, HCA_CLAY_AVISA, HCA_CLAY_MCC): the same step kinds; the explicit
// rate takes overconsolidation and stress obliquity and subtracts a Cam-clay plastic strain.
void hca_clay(const hca_call& c, std::span<double> statev, const voigt6& stran, const voigt6& dstran,
              voigt6& stress, mat66& ddsdde, bool& cutback);

// The state variables the first call of the analysis derives from the start state (stress
// tension-positive): those of the implicit model, on its leading state variables, when the first
// step of the analysis is an implicit or recording step of the material (the implicit model then
// runs in that call); nothing when it is an explicit one.
void hca_start_state(implicit_model model, const mechanical_ty& mech, std::span<double> statev, const voigt6& stress,
                     int ntens);

}  // namespace radide::hca
