/*
 * Checks the material catalogue that build_material_library() fills into the global lib. The tests
 * reach it through built(), which fills it on first use and then hands out the same object, so
 * they need no set order among themselves. They compare rows with the registered model entries and
 * with fixed tables of names, counts and defaults, then check how names resolve to zero-based
 * indices, with -1 for a name that does not resolve.
 */
#include <gtest/gtest.h>

#include "database/element_library.h"
#include "database/material.h"
#include "materials/material_library.h"
#include "materials/model_entry.h"

using namespace radide;

namespace {

// The catalogue is built once per test program, as at start-up.
const library_obj& built() {
  // The initialiser of a function-local static runs a single time, so later calls skip the build
  // and return the catalogue already filled.
  static const bool once = [] {
    build_material_library();
    return true;
  }();
  (void)once;
  return lib;
}

}  // namespace

// The catalogue holds a row for every entry with a catalogue position, at that position; the
// models of the program's first catalogue come first, in their order.
TEST(MaterialLibrary, CatalogueModelsInTheirOrder) {
  const library_obj& l = built();
  std::size_t rows = 0;
  for (const model_entry* e : model_entries()) {
    // Positions count from 1 and 0 marks an entry without a row. Skipping it also keeps position -
    // 1 below from wrapping round to a huge index.
    if (e->catalogue.position == 0) continue;
    ++rows;
    ASSERT_LE(static_cast<std::size_t>(e->catalogue.position), l.materials.size()) << e->name;
    EXPECT_EQ(l.materials[static_cast<std::size_t>(e->catalogue.position - 1)].name, e->name);
  }
  // Equal counts rule out rows that belong to no entry, which the name checks in the loop could
  // not notice.
  ASSERT_EQ(l.materials.size(), rows);
  ASSERT_EQ(l.material_names.size(), rows);
  const char* names[] = {
      "LINEAR_ELASTICITY", "BAROTROPIC_ELASTICITY", "UNSATURATED_ELASTICITY", "MOHR-COULOMB",
      "DRUCKER-PRAGER", "LADE-DUNCAN", "MATSUOKA-NAKAI", "MATSUOKA-NAKAI-2", "NEO_HOOKE",
      "HYPOPLASTICITY", "ISA-SAND", "SANISAND", "SANISAND-2", "SANISAND-F", "SANISAND-F-ZYL",
      "SANISAND-MSF", "HYPO-ISA", "MCC", "MODIFIED-CAM-CLAY", "AVISA", "AVISA-2022", "AVHP",
      "HYPOPLASTICITY-CLAY", "BARODESY", "BARODESY-CLAY", "HYPOPLASTICITY-SWELLING",
      "HYPOPLASTICITY-UNSAT", "HCA_HYPOPLASTICITY", "HCA_SANISAND", "HCA-SANISAND-2",
      "HCA_LINEAR_ELASTICITY", "HCA_CLAY_AVHP", "HCA_CLAY_AVISA", "HCA_CLAY_MCC"};
  // More rows may follow the listed models, so only a lower bound is required; the loop below then
  // indexes within range.
  ASSERT_GE(rows, std::size(names));
  for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
    EXPECT_EQ(l.materials[i].name, names[i]);
    EXPECT_EQ(l.material_names[i], names[i]);
    EXPECT_EQ(catalogue_index(l.materials, names[i]), i);
  }
  EXPECT_EQ(catalogue_index(l.materials, "USER"), -1);
  EXPECT_EQ(catalogue_index(l.materials, "USER_UNSAT"), -1);
}

TEST(MaterialLibrary, CountsNamesPositionsAndControls) {
  const library_obj& l = built();
  // Declared counts and list lengths are kept apart because they may differ: MOHR-COULOMB has 20
  // state variables but 6 names, and HYPOPLASTICITY-UNSAT has 5 controls but 6 control names.
  struct expect_row {
    const char* name;
    int nstatev, nprops, ncontrols;
    std::size_t n_names, n_controls;
  };
  const expect_row table[] = {
      {"LINEAR_ELASTICITY", 1, 2, 0, 1, 0},       {"MOHR-COULOMB", 20, 6, 3, 6, 3},
      {"MATSUOKA-NAKAI-2", 20, 6, 0, 10, 0},      {"HYPOPLASTICITY", 21, 15, 0, 10, 0},
      {"ISA-SAND", 50, 22, 0, 19, 0},             {"SANISAND-2", 25, 16, 16, 10, 16},
      {"MODIFIED-CAM-CLAY", 13, 11, 9, 12, 9},    {"HYPOPLASTICITY-SWELLING", 31, 12, 13, 30, 13},
      {"HYPOPLASTICITY-UNSAT", 9, 10, 5, 9, 6},   {"HCA-SANISAND-2", 405, 36, 21, 20, 21},
      {"HCA_CLAY_MCC", 315, 19, 6, 15, 6},
  };
  for (const expect_row& r : table) {
    const material_base_ty& e = l.materials[catalogue_index(l.materials, r.name)];
    EXPECT_EQ(e.nstatev, r.nstatev) << r.name;
    EXPECT_EQ(e.nprops, r.nprops) << r.name;
    EXPECT_EQ(e.ncontrols, r.ncontrols) << r.name;
    EXPECT_EQ(e.statev_names.size(), r.n_names) << r.name;
    EXPECT_EQ(e.control_names.size(), r.n_controls) << r.name;
    EXPECT_EQ(e.control_defaults.size(), r.n_controls) << r.name;
  }
  const material_base_ty& baro = l.materials[1];
  EXPECT_EQ(baro.statev_names, (std::vector<std::string>{"VOID_RATIO", "FP", "FE"}));
  EXPECT_EQ(statev_index(baro, "FE"), 2);
  const material_base_ty& mcc = l.materials[17];
  EXPECT_EQ(statev_index(mcc, "OCR"), 15);  // OCR is state variable 16
  const material_base_ty& isa = l.materials[10];
  EXPECT_EQ(statev_index(isa, "STRESS-PW"), 1);
  const material_base_ty& mc = l.materials[3];
  // Names and defaults are parallel lists: MIN_PRESSURE at index 1 takes the default 0.5.
  EXPECT_EQ(mc.control_names, (std::vector<std::string>{"TOL_YIELD", "MIN_PRESSURE", "RETURN_MAPPING"}));
  EXPECT_EQ(mc.control_defaults, (std::vector<double>{1e-4, 0.5, 1.0}));
  const material_base_ty& hca = l.materials[27];
  EXPECT_EQ(hca.control_names[3], "PROJ_ANGLE");
  EXPECT_DOUBLE_EQ(hca.control_defaults[3], 1.3);
}

TEST(MaterialLibrary, NamesWithoutPositionAreNeverResolved) {
  const library_obj& l = built();
  EXPECT_EQ(l.materials[0].statev_names, (std::vector<std::string>{"EMPTY"}));
  // A name can stand in the list and still not resolve: EMPTY is at index 0 here, yet the lookup
  // gives -1.
  EXPECT_EQ(statev_index(l.materials[0], "EMPTY"), -1);
  EXPECT_EQ(statev_index(l.materials[8], "EMPTY"), -1);  // NEO_HOOKE
  const material_base_ty& unsat = l.materials[26];
  EXPECT_EQ(unsat.statev_names[8], "TNET33");
  EXPECT_EQ(statev_index(unsat, "LAMBDA"), 5);
  EXPECT_EQ(statev_index(unsat, "TNET11"), -1);
  EXPECT_EQ(unsat.control_names[5], "");  // the list ends with a comma
  // The empty sixth name still gets a default, so both lists stay equally long.
  EXPECT_EQ(unsat.control_defaults[5], 0.0);
  // Position 31 of HYPOPLASTICITY-SWELLING has no name.
  EXPECT_EQ(l.materials[25].statev_names.back(), "ISUBI");
  // The last of 30 names has index 29, although the model has 31 state variables.
  EXPECT_EQ(statev_index(l.materials[25], "ISUBI"), 29);
}

TEST(MaterialLibrary, ViscosityKinds) {
  const library_obj& l = built();
  ASSERT_EQ(l.viscosity.size(), 3u);
  EXPECT_EQ(l.viscosity[0].name, "LINEAR");
  EXPECT_EQ(l.viscosity[1].nprops, 6);
  EXPECT_EQ(l.viscosity[2].name, "BULK_EXPLICIT");
  EXPECT_EQ(l.viscosity[2].nprops, 2);
  EXPECT_EQ(l.viscosity[2].nstatev, 0);
  // This list holds names cut to ten characters, so BULK_EXPLICIT appears as BULK_EXPLI while the
  // viscosity row keeps the full name.
  EXPECT_EQ(l.viscosity_names, (std::vector<std::string>{"LINEAR", "BAGNOLD", "BULK_EXPLI"}));
}
