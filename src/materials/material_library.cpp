#include "materials/material_library.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "database/element_library.h"
#include "database/material.h"
#include "report/report.h"

namespace radide {

namespace {

// One model as the catalogue lists it: state-variable positions 1-based as in the model
// descriptions; `unplaced` names state variables that have no position (a lookup of them finds
// nothing); a control list ending in a comma yields a last, blank control name, which is kept
// with its default but not counted in ncontrols.
struct model_row {
  const char* name;
  int nstatev;
  int nprops;
  int ncontrols;
  const char* statev_names;
  std::initializer_list<int> positions;
  const char* unplaced;
  const char* control_names;
  std::initializer_list<double> defaults;
};

// clang-format off
const model_row model_rows[n_material_models] = {
    // 1
    {"LINEAR_ELASTICITY", 1, 2, 0,
     "",
     {},
     "EMPTY",
     "",
     {}},
    // 2
    {"BAROTROPIC_ELASTICITY", 3, 4, 0,
     "VOID_RATIO,FP,FE",
     {1, 2, 3},
     "",
     "",
     {}},
    // 3
    {"UNSATURATED_ELASTICITY", 1, 4, 0,
     "E-UNSAT",
     {1},
     "",
     "",
     {}},
    // 4
    {"MOHR-COULOMB", 20, 6, 3,
     "VOID_RATIO,COHESION,FRICTION_ANGLE,DILATION_ANGLE,PLASTIC_POINTS,FOS",
     {1, 2, 3, 4, 5, 6},
     "",
     "TOL_YIELD,MIN_PRESSURE,RETURN_MAPPING",
     {0.0001, 0.5, 1}},
    // 5
    {"DRUCKER-PRAGER", 20, 5, 3,
     "VOID_RATIO,COHESION,FRICTION_ANGLE,DILATION_ANGLE,PLASTIC_POINTS,FOS",
     {1, 2, 3, 4, 5, 6},
     "",
     "TOL_YIELD,MIN_PRESSURE,RETURN_MAPPING",
     {0.0001, 0.5, 1}},
    // 6
    {"LADE-DUNCAN", 20, 5, 3,
     "VOID_RATIO,COHESION,FRICTION_ANGLE,DILATION_ANGLE,PLASTIC_POINTS,FOS",
     {1, 2, 3, 4, 5, 6},
     "",
     "TOL_YIELD,MIN_PRESSURE,RETURN_MAPPING",
     {0.0001, 0.5, 1}},
    // 7
    {"MATSUOKA-NAKAI", 20, 5, 3,
     "VOID_RATIO,COHESION,FRICTION_ANGLE,DILATION_ANGLE,PLASTIC_POINTS,FOS",
     {1, 2, 3, 4, 5, 6},
     "",
     "TOL_YIELD,MIN_PRESSURE,RETURN_MAPPING",
     {0.0001, 0.5, 1}},
    // 8
    {"MATSUOKA-NAKAI-2", 20, 6, 0,
     "VOID_RATIO,FRICTION_ANGLE,COHESION,STRESS_MEAN,STRESS_DEV,LODE_ANGLE,"
     "PLASTIC_POINTS,STRAINPL_VOL,STRAINPL_DEV,FOS",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
     "",
     "",
     {}},
    // 9
    {"NEO_HOOKE", 1, 2, 0,
     "",
     {},
     "EMPTY",
     "",
     {}},
    // 10
    {"HYPOPLASTICITY", 21, 15, 0,
     "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
     "INT_STRAIN13,PHI-MOB,STRESS-PW,PROJ",
     {1, 2, 3, 4, 5, 6, 7, 13, 14, 15},
     "",
     "",
     {}},
    // 11
    {"ISA-SAND", 50, 22, 0,
     "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
     "INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
     "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13,LODE,ALPHA,SIG1,SIG2,SIG3,"
     "STRESS-PW",
     {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 31, 32, 33, 34, 35, 2},
     "",
     "",
     {}},
    // 12
    {"SANISAND", 30, 16, 0,
     "VOID_RATIO,VIS_STRESS11,VIS_STRESS22,VIS_STRESS33,VIS_STRESS12,VIS_STRESS23,"
     "VIS_STRESS13,F_YIELD,ALPHA_11,ALPHA_22,ALPHA_33,ALPHA_12,ALPHA_23,ALPHA_13,PROJ,"
     "EPS_PLAS,NO_CONV",
     {1, 21, 22, 23, 24, 25, 26, 27, 2, 3, 4, 5, 6, 7, 28, 20, 29},
     "",
     "",
     {}},
    // 13
    {"SANISAND-2", 25, 16, 16,
     "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FYIELD,PSI,FLAG-1,STRESS-P,STRESS-Q,"
     "STRESS-PW",
     {1, 2, 3, 4, 20, 21, 22, 23, 24, 25},
     "",
     "TOL_YIELD,MIN_PRESSURE,JACOBI,FORCE_ELASTIC,INTEGRATION,TOL_STRESS,"
     "DRIFT_CORRECTION,UPDATE_ALPHA,MINIMUM_DH,DRIFT_MAXITER,TANGENT_STIFFNESS,"
     "BULK_WATER,MAXIMUM_STRAIN,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO,MB_FORMULATION",
     {1e-07, 0.5, 1, 0, 1, 0.0001, 2, 3, 1e-06, 50, 2, 0, 5e-07, 0, 0, 0}},
    // 14
    {"SANISAND-F", 29, 18, 16,
     "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FABRIC_11,FABRIC_22,FABRIC_33,FYIELD,PSI,"
     "FLAG-INTEGRATION,STRESS-P,STRESS-Q,STRESS-PW,FNORM_11,FNORM_22,FNORM_33,F_IN",
     {1, 2, 3, 4, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
     "",
     "TOL_YIELD,MIN_PRESSURE,JACOBI,FORCE_ELASTIC,PERTURBATION,INTEGRATION,TOL_STRESS,"
     "DRIFT_CORRECTION,UPDATE_ALPHA,MINIMUM_DH,DRIFT_MAXITER,TANGENT_STIFFNESS,"
     "BULK_WATER,MAXIMUM_STRAIN,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO",
     {1e-09, 0.01, 1, 0, 1e-07, 1, 0.0001, 0, 1, 1e-06, 50, 2, 0, 5e-07, 0, 0}},
    // 15
    {"SANISAND-F-ZYL", 25, 22, 16,
     "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FABRIC_11,FABRIC_22,FABRIC_33,FYIELD,PSI,"
     "FLAG-INTEGRATION,STRESS-P,STRESS-Q,STRESS-PW",
     {1, 2, 3, 4, 14, 15, 16, 20, 21, 22, 23, 24, 25},
     "",
     "TOL_YIELD,MIN_PRESSURE,JACOBI,FORCE_ELASTIC,PERTURBATION,INTEGRATION,TOL_STRESS,"
     "DRIFT_CORRECTION,UPDATE_ALPHA,MINIMUM_DH,DRIFT_MAXITER,TANGENT_STIFFNESS,"
     "BULK_WATER,MAXIMUM_STRAIN,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO",
     {1e-09, 0.01, 1, 0, 1e-07, 1, 0.0001, 0, 1, 1e-06, 50, 2, 0, 5e-07, 0, 0}},
    // 16
    {"SANISAND-MSF", 33, 29, 13,
     "VOID_RATIO,ALPHA_11,ALPHA_22,ALPHA_33,FYIELD,PSI,FLAG-INTEGRATION,STRESS-P,"
     "STRESS-Q,STRESS-PW",
     {1, 2, 3, 4, 20, 21, 22, 23, 24, 25},
     "",
     "TOL_YIELD,MIN_PRESSURE,JACOBI,FORCE_ELASTIC,TOL_STRESS,UPDATE_ALPHA,MINIMUM_DH,"
     "DRIFT_MAXITER,TANGENT_STIFFNESS,BULK_WATER,MAXIMUM_VOIDRATIO,MINIMUM_VOIDRATIO,"
     "INTEGRATOR",
     {1e-07, 0.5, 2, 0, 0.0001, 3, 1e-06, 50, 1, 0, 0, 0, 1}},
    // 17
    {"HYPO-ISA", 120, 21, 0,
     "VOID_RATIO,STRESS-PW,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,"
     "INT_STRAIN23,INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
     "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
     "",
     "",
     {}},
    // 18
    {"MCC", 20, 5, 0,
     "VOID_RATIO,PRE_STRESS,PW,PLASTIC_STRAIN,OCR",
     {1, 2, 3, 8, 16},
     "",
     "",
     {}},
    // 19
    {"MODIFIED-CAM-CLAY", 13, 11, 9,
     "VOID_RATIO,PC,PLASTIC_STRAIN,PW,E50,PC0,OCR,FYIELD,CSL,LODE,STRESS-P,STRESS-Q",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     "",
     "INTEGRATION,TOL_STRESS,TOL_PC,JACOBI,NUM_DIFF,PERTURBATION,MIN_PRESSURE,"
     "ALLOW_CUTBACK,MIN_SUBSIZE",
     {1, 1e-06, 1, 1, 2, 1e-06, 0.01, 0, 1e-05}},
    // 20
    {"AVISA", 50, 17, 0,
     "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
     "INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
     "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13,OCR,PORE_PRESSURE,"
     "SEDIMENTATION1,SEDIMENTATION2,SEDIMENTATION3",
     {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20},
     "",
     "",
     {}},
    // 21
    {"AVISA-2022", 50, 16, 0,
     "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
     "INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
     "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13,OCR,SEDIMENTATION1,"
     "SEDIMENTATION2,SEDIMENTATION3",
     {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19},
     "",
     "",
     {}},
    // 22
    {"AVHP", 40, 10, 0,
     "VOID_RATIO,OCR,PC",
     {1, 16, 26},
     "",
     "",
     {}},
    // 23
    {"HYPOPLASTICITY-CLAY", 40, 20, 0,
     "VOID_RATIO,OCR,RHO",
     {7, 15, 12},
     "",
     "",
     {}},
    // 24
    {"BARODESY", 39, 17, 0,
     "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
     "INT_STRAIN13,INT_BACK_STRAIN11,INT_BACK_STRAIN22,INT_BACK_STRAIN33,"
     "INT_BACK_STRAIN12,INT_BACK_STRAIN23,INT_BACK_STRAIN13,STRESS_MEAN,STRESS_DEV,OCR",
     {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 31, 32, 35},
     "",
     "",
     {}},
    // 25
    {"BARODESY-CLAY", 27, 10, 0,
     "VOID_RATIO,INT_STRAIN11,INT_STRAIN22,INT_STRAIN33,INT_STRAIN12,INT_STRAIN23,"
     "INT_STRAIN13,OCR",
     {1, 2, 3, 4, 5, 6, 7, 14},
     "",
     "",
     {}},
    // 26
    {"HYPOPLASTICITY-SWELLING", 31, 12, 13,
     "VOID_RATIO,PD,ED,SE,STRAIN_SW11,STRAIN_SW22,STRAIN_SW33,STRAIN_H11,STRAIN_H22,"
     "STRAIN_H33,KAPPA,P,Q,OCR,ES,EW,PE,PB,PBP,PEED,R,TNET11,TNET22,TNET33,DPDDT-,"
     "DPDDT-1,DPDDT-2,DPDDT+,NSUBI,ISUBI",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
      24, 25, 26, 27, 28, 29, 30},
     "",
     "INTEGRATION,TOL_STRESS,TOL_PD,TOL_ED,TOL_DW,MIN_PRESSURE,JACOBI,NUM_DIFF,"
     "STIFFNESS,PERT,ALLOW_CUTBACK,MIN_SUBSIZE,SVUPDATE",
     {0, 0.0001, 0.005, 0.005, 0.005, 0, 1, 2, 1, 1e-07, 0, 1e-10, 0}},
    // 27
    {"HYPOPLASTICITY-UNSAT", 9, 10, 5,
     "VOID_RATIO,STRESS-P,STRESS-Q,Y,PEI,LAMBDA",
     {1, 2, 3, 4, 5, 6},
     "TNET11,TNET22,TNET33",
     "INTEGRATION,TOL_STRESS,MIN_PRESSURE,JACOBI,NUM_DIFF,",
     {1, 0.0001, 0, 1, 2, 0}},
    // 28
    {"HCA_HYPOPLASTICITY", 405, 35, 7,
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
    // 29
    {"HCA_SANISAND", 405, 36, 7,
     "VOID_RATIO,VIS_STRESS11,VIS_STRESS22,VIS_STRESS33,VIS_STRESS12,VIS_STRESS23,"
     "VIS_STRESS13,F_YIELD,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,N0,"
     "CYCLIC_HISTORY0,NREC_POINTS",
     {1, 21, 22, 23, 24, 25, 26, 27, 100, 106, 102, 104, 101, 103, 105, 110, 111, 99},
     "",
     "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,SIMPLE_EPS_AMPL",
     {1, 8e-06, 0.83969, 1.3, 1, 1, 0}},
    // 30
    {"HCA-SANISAND-2", 405, 36, 21,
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
    // 31
    {"HCA_LINEAR_ELASTICITY", 382, 22, 7,
     "VOID_RATIO,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FP,FAMPL,FY,FE,N0,"
     "CYCLIC_HISTORY0,NREC_POINTS,REF_STIFFNESS",
     {1, 100, 106, 102, 104, 101, 103, 105, 110, 111, 99, 82},
     "",
     "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR,SIMPLE_EPS_AMPL",
     {1, 8e-06, 0.83969, 1.3, 1, 1, 0}},
    // 32
    {"HCA_CLAY_AVHP", 315, 24, 6,
     "OCR,PRE_STRESS,PLASTIC_STRAIN,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FAMPL,FETA,"
     "FE,FOCR,VOID_RATIO,CONVERGENCE_MCC,N0,CYCLIC_HISTORY0",
     {16, 2, 8, 100, 106, 102, 101, 103, 105, 104, 1, 108, 110, 111},
     "",
     "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR",
     {1, 8e-06, 0.83969, 0, 1, 1}},
    // 33
    {"HCA_CLAY_AVISA", 382, 31, 6,
     "OCR,PORE_PRESSURE,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,PLASTIC_STRAIN,FAMPL,"
     "FETA,FE,FOCR,PRE_PRESSURE,VOID_RATIO,CONVERGENCE_MCC,N0,CYCLIC_HISTORY0",
     {16, 17, 100, 106, 102, 109, 101, 103, 105, 104, 107, 1, 108, 110, 111},
     "",
     "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR",
     {1, 8e-06, 0.83969, 0, 1, 1}},
    // 34
    {"HCA_CLAY_MCC", 315, 19, 6,
     "OCR,PRE_STRESS,PLASTIC_STRAIN,STRAIN_AMPL,STRAIN_ACC,CYCLIC_HISTORY,FAMPL,FETA,"
     "FE,FOCR,VOID_RATIO,CONVERGENCE_MCC,N0,CYCLIC_HISTORY0",
     {16, 2, 8, 100, 106, 102, 101, 103, 105, 104, 1, 108, 110, 111},
     "",
     "SCALE_GA,DSTRAN_REC,COS_REC,PROJ_ANGLE,SCALE_FAMPL_MAX,M_FACTOR",
     {1, 8e-06, 0.83969, 0, 1, 1}},
};
// clang-format on

material_base_ty entry_of(const model_row& r) {
  std::vector<int> positions;
  for (int p : r.positions) positions.push_back(p - 1);
  material_base_ty e = make_catalogue_entry(r.name, r.statev_names, std::move(positions), r.nstatev,
                                            r.nprops, r.control_names, std::vector<double>(r.defaults));
  // Names without a position follow the placed ones (EMPTY of the elastic models without state,
  // TNET11..33 of HYPOPLASTICITY-UNSAT); statev_index never reads a position for them.
  const std::string unplaced = r.unplaced;
  std::size_t b = 0;
  while (b < unplaced.size()) {
    std::size_t c = unplaced.find(',', b);
    if (c == std::string::npos) c = unplaced.size();
    e.statev_names.push_back(unplaced.substr(b, c - b));
    b = c + 1;
  }
  e.ncontrols = r.ncontrols;
  return e;
}

}  // namespace

void build_material_library() {
  if (!lib.materials.empty() || !lib.viscosity.empty())
    report_error("The material library has already been built.");
  lib.materials.reserve(n_material_models);
  lib.material_names.reserve(n_material_models);
  for (const model_row& r : model_rows) {
    lib.materials.push_back(entry_of(r));
    lib.material_names.push_back(lib.materials.back().name);
  }
  // Artificial-viscosity kinds: no state variables; nprops is the number of coefficients.
  lib.viscosity.push_back(make_catalogue_entry("LINEAR", "", {}, 0, 6));
  lib.viscosity.push_back(make_catalogue_entry("BAGNOLD", "", {}, 0, 6));
  lib.viscosity.push_back(make_catalogue_entry("BULK_EXPLICIT", "", {}, 0, 2));
  for (const material_base_ty& v : lib.viscosity) lib.viscosity_names.push_back(v.name.substr(0, 10));
}

}  // namespace radide
