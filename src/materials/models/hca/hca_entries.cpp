// Entries of the high-cycle accumulation models: the sand driver with its implicit models
// (hypoplasticity, Sanisand, Sanisand-2, linear elasticity) and the clay driver (AVHP, AVISA,
// MCC).
#include "materials/models/hca/hca_entries.h"

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/models/hca/hca.h"
#include "materials/models/sanisand/sanisand.h"

namespace radide {

namespace {

template <hca::implicit_model implicit>
model_outcome integrate_hca(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const hca::hca_call c{implicit, io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.time, io.dtime, io.mech, io.step,
                        io.coords};
  bool cutback = false;
  hca::hca(c, io.statev, io.strain, io.dstrain, sig, d, cutback);
  return cutback_if(cutback);
}

template <hca::implicit_model implicit>
model_outcome integrate_hca_clay(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  const hca::hca_call c{implicit, io.elem, io.kstep, io.kinc, io.point, io.ncomp, io.time, io.dtime, io.mech, io.step,
                        io.coords};
  bool cutback = false;
  hca::hca_clay(c, io.statev, io.strain, io.dstrain, sig, d, cutback);
  return cutback_if(cutback);
}

using im = hca::implicit_model;

// The optional parameters of the implicit Sanisand-2 model.
void check_hca_sanisand_2(material_ty& m, const std::string& name, std::FILE*) {
  const mechanical_ty& mech = m.mechanical;
  sanisand::check_controls(mech.model->name, mech.controls, mech.control_names, name);
}

}  // namespace

// The accumulation models take the constants of their implicit model first; the accumulation
// constants that follow hold a Poisson's ratio and a critical friction angle of their own.
// HCA runs the sand driver with the hypoplastic implicit model; no catalogue row names it.
const model_entry hca_entry{
    .name = "HCA",
    .catalogue = {},
    .integrate = integrate_hca<im::hypoplasticity>,
    .check = check_nothing,
    .ranges = {},
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
};

const model_entry hca_hypoplasticity_entry{
    .name = "HCA_HYPOPLASTICITY",
    .catalogue = {28, 405, 35, 7,
                  "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
                  "INT_STRAIN13,VIS_STRESS11,VIS_STRESS22,VIS_STRESS33,VIS_STRESS12,VIS_STRESS23,"
                  "VIS_STRESS13,PROJ,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,"
                  "NREC_POINTS,N0,CYCLIC_HISTORY0,REF_STIFFNESS,STRAIN_AMPL2,STRAIN_AMPL3,"
                  "STRAIN_AMPL_AVG",
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 100, 106, 102, 104, 101, 103, 105,
                   99, 110, 111, 82, 109, 107, 108},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,SIMPLE_EPS_AMPL",
                  {1, 8e-06, 0.83969, 1.3, 1, 1, 0}},
    .integrate = integrate_hca<im::hypoplasticity>,
    .check = check_nothing,
    .ranges = {friction_rad(1), poisson(15 + 19), friction_rad(15 + 20)},
    .family = model_family::hypoplastic,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
};

const model_entry hca_sanisand_entry{
    .name = "HCA_SANISAND",
    .catalogue = {29, 405, 36, 7,
                  "VOID_RATIO,VIS_STRESS11,VIS_STRESS22,VIS_STRESS33,VIS_STRESS12,VIS_STRESS23,"
                  "VIS_STRESS13,F_YIELD,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,N0,"
                  "CYCLIC_HISTORY0,NREC_POINTS",
                  {1, 21, 22, 23, 24, 25, 26, 27, 100, 106, 102, 104, 101, 103, 105, 110, 111, 99},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,SIMPLE_EPS_AMPL",
                  {1, 8e-06, 0.83969, 1.3, 1, 1, 0}},
    .integrate = integrate_hca<im::sanisand>,
    .check = check_nothing,
    .ranges = {poisson(9), poisson(16 + 19), friction_rad(16 + 20)},
    .family = model_family::sanisand,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
};

const model_entry hca_sanisand_2_entry{
    .name = "HCA-SANISAND-2",
    .catalogue = {30, 405, 36, 21,
                  "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FYIELD,PSI,FLAG-1,STRESS-P,STRESS-Q,"
                  "STRESS-PW,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,N0,"
                  "CYCLIC_HISTORY0,NREC_POINTS",
                  {1, 2, 3, 4, 20, 21, 22, 23, 24, 25, 100, 106, 102, 104, 101, 103, 105, 110, 111, 99},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,TOL_YIELD,"
                  "MIN_PRESSURE,JACOBI,FORCE_ELASTIC,INTEGRATION,TOL_STRESS,DRIFT_CORRECTION,"
                  "UPDATE_ALPHA,MINIMUM_DH,DRIFT_MAXITER,TANGENT_STIFFNESS,BULK_WATER,"
                  "MAXIMUM_STRAIN,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO",
                  {1, 8e-06, 0.83969, 1.3, 1, 1, 1e-07, 0.5, 1, 0, 1, 0.0001, 2, 3, 1e-06, 50, 2, 0,
                   5e-07, 0, 0}},
    .integrate = integrate_hca<im::sanisand_2>,
    .check = check_hca_sanisand_2,
    .ranges = {poisson(9), poisson(16 + 19), friction_rad(16 + 20)},
    .family = model_family::sanisand,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
};

const model_entry hca_linear_elasticity_entry{
    .name = "HCA_LINEAR_ELASTICITY",
    .catalogue = {31, 382, 22, 7,
                  "VOID_RATIO,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,N0,"
                  "CYCLIC_HISTORY0,NREC_POINTS,REF_STIFFNESS",
                  {1, 100, 106, 102, 104, 101, 103, 105, 110, 111, 99, 82},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,SIMPLE_EPS_AMPL",
                  {1, 8e-06, 0.83969, 1.3, 1, 1, 0}},
    .integrate = integrate_hca<im::linear_elasticity>,
    .check = check_nothing,
    .ranges = {young, poisson(2), poisson(2 + 19), friction_rad(2 + 20)},
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
};

const model_entry hca_clay_avhp_entry{
    .name = "HCA_CLAY_AVHP",
    .catalogue = {32, 315, 24, 6,
                  "OCR,PRE_STRESS,PLASTIC_STRAIN,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FAMPL,FETA,"
                  "FE,FOCR,VOID_RATIO,CONVERGENCE_MCC,N0,CYCLIC_HISTORY0",
                  {16, 2, 8, 100, 106, 102, 101, 103, 105, 104, 1, 108, 110, 111},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR",
                  {1, 8e-06, 0.83969, 0, 1, 1}},
    .integrate = integrate_hca_clay<im::avhp>,
    .check = check_nothing,
    .ranges = {friction_rad(6), poisson(10 + 11), friction_rad(10 + 12)},
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
};

const model_entry hca_clay_avisa_entry{
    .name = "HCA_CLAY_AVISA",
    .catalogue = {33, 382, 31, 6,
                  "OCR,PORE_PRESSURE,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,PLASTIC_STRAIN,FAMPL,"
                  "FETA,FE,FOCR,PRE_PRESSURE,VOID_RATIO,CONVERGENCE_MCC,N0,CYCLIC_HISTORY0",
                  {16, 17, 100, 106, 102, 109, 101, 103, 105, 104, 107, 1, 108, 110, 111},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR",
                  {1, 8e-06, 0.83969, 0, 1, 1}},
    .integrate = integrate_hca_clay<im::avisa>,
    .check = check_nothing,
    .ranges = {poisson(4), poisson(17 + 11), friction_rad(17 + 12)},
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
};

const model_entry hca_clay_mcc_entry{
    .name = "HCA_CLAY_MCC",
    .catalogue = {34, 315, 19, 6,
                  "OCR,PRE_STRESS,PLASTIC_STRAIN,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FAMPL,FETA,"
                  "FE,FOCR,VOID_RATIO,CONVERGENCE_MCC,N0,CYCLIC_HISTORY0",
                  {16, 2, 8, 100, 106, 102, 101, 103, 105, 104, 1, 108, 110, 111},
                  "",
                  "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR",
                  {1, 8e-06, 0.83969, 0, 1, 1}},
    .integrate = integrate_hca_clay<im::mcc>,
    .check = check_nothing,
    .ranges = {poisson(1), friction_rad(4), poisson(5 + 11), friction_rad(5 + 12)},
    .family = model_family::clay,
    .optional_props = 0,
    .receives_error = true,
    .skip_on_zero = true,
    .stop_reason = "",
};

}  // namespace radide
