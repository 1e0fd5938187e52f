#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/model_database.h"
#include "materials/material_checks.h"
#include "materials/material_library.h"
#include "materials/model_entry.h"
#include "report/report.h"
#include "tools/strings.h"
#include "test_program.h"

namespace fs = std::filesystem;
using namespace radide;

namespace {

material_ty make_material(const std::string& keyword, double p_min = -1.0) {
  material_ty m;
  m.name = "SAND";
  m.mechanical.keyword = keyword;
  m.mechanical.p_min = p_min;
  m.density = {2.0};
  // The reader gives a catalogue model its controls with their defaults.
  if (lib.materials.empty()) build_material_library();
  const int index = catalogue_index(lib.materials, keyword);
  if (index >= 0) {
    m.mechanical.control_names = lib.materials[static_cast<std::size_t>(index)].control_names;
    m.mechanical.controls = lib.materials[static_cast<std::size_t>(index)].control_defaults;
  }
  return m;
}

// Runs the check on `m` as the only material and returns what it wrote.
std::string run_check(material_ty& m) {
  mdb.materials = {m};
  std::FILE* unit = std::tmpfile();
  check_mat_definition(0, unit);
  std::rewind(unit);
  std::string out;
  for (int c; (c = std::fgetc(unit)) != EOF;) out.push_back(static_cast<char>(c));
  std::fclose(unit);
  m = mdb.materials[0];
  mdb.materials.clear();
  return out;
}

// Valid constants of the AVISA models (their input check stops on invalid ones).
std::vector<double> avisa_props() {
  return {0.1, 0.02, 1.6, 0.3, 0.7, 1.0, 2.0, 0.02, 1e-4, 5.0, 0.1, 1.0, 5.0, 0.5, 2.0, 1.0, 0.0};
}

// The parameters of `keyword` at the typical values of the material reference (docs/materials.md):
// the first number of the last column of each numbered row of the model's section.
std::vector<double> typical_parameters(const std::string& keyword) {
  std::ifstream in(fs::path(RADIDE_SOURCE_DIR) / "docs" / "materials.md");
  std::vector<double> props;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      if (inside) break;
      inside = line == "## " + keyword;
      continue;
    }
    if (!inside || line.size() < 3 || line[0] != '|' || !std::isdigit(static_cast<unsigned char>(line[2]))) continue;
    const std::size_t last = line.rfind('|', line.size() - 2);
    props.push_back(std::strtod(line.c_str() + last + 1, nullptr));  // a reserved "-" reads as 0
  }
  return props;
}

// The typical constants of HYPOPLASTICITY with the four its notes depend on.
std::vector<double> hypo_props(double p1, double p2, double p7, double p15) {
  std::vector<double> p = typical_parameters("HYPOPLASTICITY");
  p[1 - 1] = p1;
  p[2 - 1] = p2;
  p[7 - 1] = p7;
  p[15 - 1] = p15;
  return p;
}

const std::string dash = "   - - - - - - - - - - - - - - - - - - - - - - - - - \n";

std::string p_min_advice(const std::string& first) {
  return " " + first + "\n" +
         "    material in material SAND is too small.\n"
         "    Check that it is correctly defined using *MINPRESSURE. A value\n"
         "    of -1e-8 has been assigned.\n"
         " \n";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(MaterialChecks, HypoplasticityWithPlausibleParametersWritesTheNotesOnly) {
  material_ty m = make_material("HYPOPLASTICITY");
  m.mechanical.props = hypo_props(0.5, 0.0, 1.15, 0.0);
  const std::string out = run_check(m);
  const std::string expected =
      " \n"
      "   The hypoplastic model with intergranular strain is used for material \n"
      "   SAND. The settings used are given below\n" +
      dash +
      "    No additional viscosity for the hypoplastic material in material \n"
      "    SAND is used. Note that for simulations with small\n"
      "    mean effective pressure the usage of additional viscosity\n"
      "    is strongly recommended.\n"
      " \n"
      "    Projection on the Matsuoka-Nakai bounding surface for the\n"
      "    hypoplastic material in material SAND is \n"
      "    performed in case of stress states outside the surface. The \n"
      "    bounding surface is calculated using a coefficient for the \n"
      "    critical friction angle of " + real8_to_string(1.3) + ".\n"
      " \n"
      "    The mean effective pressure for the hypoplastic material in material \n"
      "    SAND is corrected in case of small mean effective pressures \n"
      "    below the specified value of " + real8_to_string(-1.0) + ".\n"
      " \n"
      "    The relative error in stress change within one subincrement \n"
      "    in the hypoplastic material is " + real8_to_string(1e-4) + ".\n" +
      dash + " \n";
  EXPECT_EQ(out, expected);
  const mechanical_options_ty& o = m.mechanical.options;
  EXPECT_TRUE(o.correct_p_min);
  EXPECT_TRUE(o.project_mn);
  EXPECT_EQ(o.mn_factor, 1.3);
  EXPECT_TRUE(o.positive_tangent);
  EXPECT_FALSE(o.undrained);
  EXPECT_EQ(o.tolerance, 1e-4);
  EXPECT_FALSE(o.numerical_jacobian);
  EXPECT_EQ(o.eps_ampl_max, 0.05);
  EXPECT_FALSE(m.phantom_viscosity.on);
}

TEST(MaterialChecks, HypoplasticityAdviceForImplausibleParameters) {
  material_ty m = make_material("HYPOPLASTICITY", 0.0);
  // A friction angle of 1.2 rad lies outside the usual range but is still an angle in radians.
  m.mechanical.props = hypo_props(1.2, 0.3, 1.3, 0.5);
  m.phantom_viscosity.kind = "LINEAR";
  m.mechanical.options.numerical_jacobian = true;
  const std::string out = run_check(m);
  for (const std::string& part : {
           std::string(" \n   The hypoplastic model with intergranular strain is used for material \n"),
           std::string("    Unusual choice of factor for parameter e_i0. Note that ei0 = ec0 * props(7),\n"
                       "    where props(7) is 1.15 in most cases. See hypoplastic material in material SAND .\n \n"),
           std::string("    Ideally undrained conditionas are set for the\n"
                       "    hypoplastic material in material SAND .\n \n"),
           std::string("    The friction angle defined for the hypoplastic material in material SAND\n"
                       "    appears to be out of bounds. Make sure that the friction angle\n"
                       "    (props(1)) is given in radians.\n \n"),
           std::string("    The poissons ratio (props(2)) for the hypoplastic material in material \n"
                       "    SAND is larger than 0.001. Note that the increased shear \n"
                       "    stiffness as proposed by Korvath is used. It can be deactivated\n"
                       "    by setting the poissons ratio smaller than 0.001.\n \n"),
           p_min_advice("   The minimum allowed mean pressure defined for the hypoplastic "),
           std::string("    Additional viscosity for the hypoplastic material in material \n"
                       "    SAND is used.\n \n"),
           "    below the specified value of " + real8_to_string(-1e-8) + ".\n",
       }) {
    EXPECT_NE(out.find(part), std::string::npos) << part;
  }
  // Advice comes in the order of the checks.
  EXPECT_LT(out.find("Unusual choice"), out.find("Ideally undrained"));
  EXPECT_LT(out.find("Ideally undrained"), out.find("friction angle defined"));
  EXPECT_LT(out.find("poissons ratio"), out.find("minimum allowed"));
  EXPECT_LT(out.find("minimum allowed"), out.find("Additional viscosity"));
  EXPECT_TRUE(m.mechanical.options.undrained);
  EXPECT_FALSE(m.mechanical.options.numerical_jacobian);
  EXPECT_TRUE(m.phantom_viscosity.on);
  EXPECT_EQ(m.mechanical.p_min, -1e-8);
}

TEST(MaterialChecks, MinimumPressureTestOfEveryFamily) {
  struct row {
    const char* keyword;
    double p_min;
    bool replaced;
  };
  const std::vector<row> rows{
      {"MCC", 0.0, true},           {"MCC", -1e-8, false},      {"MCC", -5.0, false},
      {"AVISA", 1e-8, true},        {"HCA_LINEAR_ELASTICITY", 0.0, true},
      {"SANISAND", 0.0, true},      {"HCA-SANISAND-2", -5.0, false},
      {"HYPOPLASTICITY", 0.0, true}, {"HCA_HYPOPLASTICITY", -1e-8, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.keyword) + " " + std::to_string(r.p_min));
    material_ty m = make_material(r.keyword, r.p_min);
    m.mechanical.props = typical_parameters(r.keyword);
    const std::string out = run_check(m);
    EXPECT_EQ(m.mechanical.p_min, r.replaced ? -1e-8 : r.p_min);
    EXPECT_EQ(out.find("of -1e-8 has been assigned.") != std::string::npos, r.replaced);
  }
  // Family A with a valid minimum pressure writes nothing at all.
  material_ty m = make_material("HCA_CLAY_MCC", -2.0);
  EXPECT_EQ(run_check(m), "");
  material_ty a = make_material("MCC", 0.0);
  EXPECT_EQ(run_check(a), p_min_advice("   The minimum allowed mean pressure defined for the "));
}

TEST(MaterialChecks, OptionsByFamily) {
  struct row {
    const char* keyword;
    bool project_mn;
    double eps_ampl_max;
  };
  for (const row& r : std::vector<row>{{"MCC", false, 0.01}, {"HCA_CLAY_AVHP", false, 0.01},
                                       {"HCA_HYPOPLASTICITY", true, 0.05}, {"HCA_SANISAND", false, 0.001}}) {
    SCOPED_TRACE(r.keyword);
    material_ty m = make_material(r.keyword);
    m.mechanical.options.undrained = true;
    run_check(m);
    EXPECT_TRUE(m.mechanical.options.correct_p_min);
    EXPECT_EQ(m.mechanical.options.project_mn, r.project_mn);
    EXPECT_FALSE(m.mechanical.options.undrained);
    EXPECT_EQ(m.mechanical.options.eps_ampl_max, r.eps_ampl_max);
    // A given maximum amplitude stays.
    material_ty k = make_material(r.keyword);
    k.mechanical.options.eps_ampl_max = 1e-12;
    run_check(k);
    EXPECT_EQ(k.mechanical.options.eps_ampl_max, 1e-12);
  }
  // PROJ_ANGLE of the high-cycle entry replaces the factor of the bounding surface.
  material_ty h = make_material("HCA_HYPOPLASTICITY");
  h.mechanical.controls = {0.0, 0.0, 0.0, 1.1};
  run_check(h);
  EXPECT_EQ(h.mechanical.options.mn_factor, 1.1);
  material_ty p = make_material("HYPOPLASTICITY");
  run_check(p);
  EXPECT_EQ(p.mechanical.options.mn_factor, 1.3);
}

TEST(MaterialChecks, SanisandNotesAndOtherModels) {
  material_ty s = make_material("SANISAND");
  s.phantom_viscosity.kind = "BAGNOLD";
  EXPECT_EQ(run_check(s), " \n"
                          "   The sanisand model is used for material \n"
                          "   SAND. The settings used are given below\n" +
                              dash +
                              "    Additional viscosity for the sanisand material in material \n"
                              "    SAND is used.\n"
                              " \n" +
                              dash + " \n");
  EXPECT_TRUE(s.phantom_viscosity.on);
  for (const char* keyword : {"SANISAND-2", "SANISAND-F", "AVISA-2022", "AVHP", "MOHR-COULOMB", "USER"}) {
    material_ty m = make_material(keyword, 0.0);
    m.phantom_viscosity.kind = "LINEAR";  // the reader left `on` false
    if (std::string(keyword) == "AVISA-2022") m.mechanical.props = avisa_props();
    if (std::string(keyword) == "AVHP") m.mechanical.props = {1.2, 0.1, 0.02, 0.05, 1e-6, 0.44, 0.0, 2.0, 0.5, 0.0};
    EXPECT_EQ(run_check(m), "") << keyword;
    EXPECT_FALSE(m.phantom_viscosity.on);
    EXPECT_EQ(m.mechanical.p_min, 0.0);
  }
}

TEST(MaterialChecks, MultiPhaseMaterialsGetDefaultViscosities) {
  const std::string warning =
      " \n"
      "-> WARNING:\n"
      "   No dynamic viscosity was defined for the material: SAND\n"
      "   -> The default values have been applied by radide.\n"
      "      See the Keyword Manual for more information.\n"
      " \n";
  material_ty two = make_material("MOHR-COULOMB");
  two.phases = 2;
  two.bulk_modulus = {2.2e6};
  EXPECT_EQ(run_check(two), warning);
  EXPECT_EQ(two.dynamic_viscosity, (std::vector<double>{1e-6}));
  material_ty three = make_material("MOHR-COULOMB");
  three.phases = 3;
  three.bulk_modulus = {2.2e6, 100.0};
  EXPECT_EQ(run_check(three), warning);
  EXPECT_EQ(three.dynamic_viscosity, (std::vector<double>{1e-6, 1.6e-9}));
  material_ty given = make_material("MOHR-COULOMB");
  given.phases = 2;
  given.bulk_modulus = {2.2e6};
  given.dynamic_viscosity = {1e-3};
  EXPECT_EQ(run_check(given), "");
  EXPECT_EQ(given.dynamic_viscosity, (std::vector<double>{1e-3}));
  // One phase: no pore-fluid data needed.
  material_ty one = make_material("MOHR-COULOMB");
  EXPECT_EQ(run_check(one), "");
  EXPECT_TRUE(one.dynamic_viscosity.empty());
}

namespace {

// The logs of the checks, in a directory of this test process (two test programs that run at
// once, as the release and the sanitizer variant may, keep apart), removed when all its tests
// have run.
fs::path scratch_directory() { return fs::temp_directory_path() / ("radide_material_checks_" + std::to_string(getpid())); }
class scratch_cleanup : public testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_directory(), ignored);
  }
};
[[maybe_unused]] testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new scratch_cleanup);

}  // namespace

TEST(MaterialChecksDeathTest, MissingDensityOrBulkModulusStopsTheRun) {
  const fs::path dir = scratch_directory();
  fs::create_directories(dir);
  struct row {
    const char* job;
    int phases;
    bool density;
    const char* message;
  };
  for (const row& r : std::vector<row>{{"density", 1, false, "   No density was defined for the material: SAND\n"},
                                       {"bulk", 2, true, "   No bulk modulus was defined for the material: SAND\n"}}) {
    const std::string job = (dir / r.job).string();
    EXPECT_EXIT(
        {
          report_construct(report, job);
          material_ty m = make_material("MCC");
          m.phases = r.phases;
          if (!r.density) m.density.clear();
          mdb.materials = {m};
          check_mat_definition(0, report.log_unit);
        },
        testing::ExitedWithCode(1), "");
    const std::string log = slurp(job + ".log");
    EXPECT_NE(log.find(std::string("-> ERROR:\n") + r.message), std::string::npos) << log;
    if (r.phases > 1) {
      // The viscosity warning comes first.
      EXPECT_LT(log.find("No dynamic viscosity was defined for the material: SAND"), log.find("-> ERROR:"));
    }
  }
}

namespace {

// Runs the check of a material of `keyword` with `props` in a child process that writes the log
// `job`.log and exits with `exit_code` (negative: any code); returns that log with the messages cut
// at the line width joined again.
std::string checked_log(const std::string& job, const std::string& keyword, const std::vector<double>& props,
                        int exit_code) {
  const auto exited = [exit_code](int status) {
    return WIFEXITED(status) && (exit_code < 0 || WEXITSTATUS(status) == exit_code);
  };
  const fs::path dir = scratch_directory();
  fs::create_directories(dir);
  const std::string path = (dir / job).string();
  EXPECT_EXIT(
      {
        report_construct(report, path);
        material_ty m = make_material(keyword);
        m.mechanical.props = props;
        mdb.materials = {m};
        check_mat_definition(0, report.log_unit);
        std::exit(0);
      },
      exited, "")
      << keyword;
  std::string log = slurp(path + ".log");
  const std::string cut = "-\n   ";
  for (std::size_t at; (at = log.find(cut)) != std::string::npos;) log.erase(at, cut.size());
  return log;
}

const std::vector<std::string> models_with_range_checks{
    "LINEAR_ELASTICITY", "BAROTROPIC_ELASTICITY", "UNSATURATED_ELASTICITY", "NEO_HOOKE", "MOHR-COULOMB",
    "DRUCKER-PRAGER", "LADE-DUNCAN", "MATSUOKA-NAKAI", "MATSUOKA-NAKAI-2", "MCC", "MODIFIED-CAM-CLAY",
    "HYPOPLASTICITY", "HYPO-ISA", "HYPOPLASTICITY-UNSAT", "HYPOPLASTICITY-CLAY", "HYPOPLASTICITY-SWELLING",
    "BARODESY", "BARODESY-CLAY", "ISA-SAND", "SANISAND", "SANISAND-2", "SANISAND-F", "SANISAND-F-ZYL",
    "SANISAND-MSF", "AVISA", "AVISA-2022", "AVHP", "HCA_LINEAR_ELASTICITY", "HCA_HYPOPLASTICITY", "HCA_SANISAND",
    "HCA-SANISAND-2", "HCA_CLAY_MCC", "HCA_CLAY_AVHP", "HCA_CLAY_AVISA"};

}  // namespace

TEST(MaterialChecksDeathTest, TypicalValuesOfTheMaterialReferencePass) {
  for (const std::string& keyword : models_with_range_checks) {
    const std::vector<double> props = typical_parameters(keyword);
    ASSERT_FALSE(props.empty()) << keyword;
    const std::string log = checked_log("typical", keyword, props, 0);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << keyword << "\n" << log;
  }
  // The phantom elasticity of HYPO-ISA is off (E_ph = 0): its Poisson's ratio is not used.
  std::vector<double> off = typical_parameters("HYPO-ISA");
  off[18 - 1] = 0.5;
  EXPECT_EQ(checked_log("phantom_off", "HYPO-ISA", off, 0).find("ERROR"), std::string::npos);
}

TEST(MaterialChecksDeathTest, AnglesThatLookMistypedWarnAndTheRunGoesOn) {
  struct row {
    const char* keyword;
    std::vector<std::pair<int, double>> values;  // parameter (counted from 1), value
    const char* warning;                          // empty: no angle warning
  };
  const std::vector<row> rows{
      // A degree field holding a value in radians.
      {"MODIFIED-CAM-CLAY", {{4, 0.436}},
       "The friction angle phi = 0.436000 of material SAND looks like an angle in radians: the MODIFIED-CAM-CLAY "
       "model takes it as parameter 4 in degrees (0.436000 rad are 24.9810 degrees)."},
      {"BARODESY", {{1, 1.55}}, "the BARODESY model takes it as parameter 1 in degrees (1.55000 rad are 88.8085 degrees)"},
      {"HYPOPLASTICITY-CLAY", {{1, 1.6}}, ""},  // a small but possible angle in degrees
      // psi above phi, both in radians.
      {"MOHR-COULOMB", {{4, 0.35}, {5, 0.52}},
       "The dilatancy angle psi = 0.520000 rad of material SAND is larger than its friction angle phi = 0.350000 rad "
       "(MOHR-COULOMB model): check the order of the two parameters."},
      {"DRUCKER-PRAGER", {{4, 0.35}, {5, 0.35}}, ""},
  };
  for (const row& r : rows) {
    std::vector<double> props = typical_parameters(r.keyword);
    for (const auto& [parameter, value] : r.values) props[static_cast<std::size_t>(parameter - 1)] = value;
    const std::string log = checked_log("angle_warning", r.keyword, props, 0);
    SCOPED_TRACE(std::string(r.keyword) + "\n" + log);
    EXPECT_EQ(log.find("-> ERROR:"), std::string::npos);
    if (*r.warning == 0) {
      EXPECT_EQ(log.find("looks like an angle in radians"), std::string::npos);
      EXPECT_EQ(log.find("is larger than its friction angle"), std::string::npos);
    } else {
      EXPECT_NE(log.find("-> WARNING:"), std::string::npos);
      EXPECT_NE(log.find(r.warning), std::string::npos);
    }
  }
  // The typical values of every model raise neither warning.
  for (const std::string& keyword : models_with_range_checks) {
    const std::string log = checked_log("typical_angles", keyword, typical_parameters(keyword), 0);
    EXPECT_EQ(log.find("looks like an angle in radians"), std::string::npos) << keyword;
    EXPECT_EQ(log.find("is larger than its friction angle"), std::string::npos) << keyword;
  }
}

TEST(MaterialChecksDeathTest, OutOfRangeConstantStopsWithTheModelsMessage) {
  struct row {
    const char* keyword;
    int parameter;  // counted from 1
    double value;
    const char* message;
  };
  const std::vector<row> rows{
      // Elastic constants.
      {"UNSATURATED_ELASTICITY", 1, 0.0,
       "The Young's modulus E = 0.00000 of material SAND is out of its physical range: E must be positive. The "
       "UNSATURATED_ELASTICITY model takes it as parameter 1."},
      {"UNSATURATED_ELASTICITY", 2, 0.5, "nu = 0.500000 of material SAND is out of its physical range"},
      {"NEO_HOOKE", 1, -500.0,
       "The shear parameter C10 = -500.000 of material SAND is out of its physical range: C10 must be positive. "
       "The NEO_HOOKE model takes it as parameter 1."},
      {"NEO_HOOKE", 2, 0.0,
       "The compressibility parameter D1 = 0.00000 of material SAND is out of its physical range: D1 must be "
       "positive. The NEO_HOOKE model takes it as parameter 2."},
      // Poisson's ratios.
      {"ISA-SAND", 8, 0.5,
       "The Poisson's ratio nu = 0.500000 of material SAND is out of its physical range: nu must lie between -1 and "
       "0.5 (both excluded). The ISA-SAND model takes it as parameter 8."},
      {"SANISAND", 9, 0.6, "The SANISAND model takes it as parameter 9."},
      {"SANISAND-2", 9, -1.0, "nu = -1.00000 of material SAND is out of its physical range"},
      {"SANISAND-F", 9, 0.5, "The SANISAND-F model takes it as parameter 9."},
      {"SANISAND-F-ZYL", 9, 0.5, "The SANISAND-F-ZYL model takes it as parameter 9."},
      {"SANISAND-MSF", 9, 0.5, "The SANISAND-MSF model takes it as parameter 9."},
      {"AVISA", 4, 0.5, "The AVISA model takes it as parameter 4."},
      {"AVISA-2022", 4, 0.7, "The AVISA-2022 model takes it as parameter 4."},
      {"HYPOPLASTICITY-UNSAT", 2, 0.5, "The HYPOPLASTICITY-UNSAT model takes it as parameter 2."},
      // The Poisson's ratio of the phantom elasticity, switched on by its Young's modulus (parameter 17).
      {"HYPO-ISA", 18, 0.5, "The HYPO-ISA model takes it as parameter 18."},
      // Angles in radians.
      {"HYPOPLASTICITY-UNSAT", 5, 30.0,
       "phi = 30.0000 rad: the model takes radians. The friction angle of material SAND lies above pi/2; the "
       "HYPOPLASTICITY-UNSAT model takes it as parameter 5 in radians (30.0000 degrees are 0.523599 rad)."},
      {"AVHP", 6, 25.0, "the AVHP model takes it as parameter 6 in radians"},
      // Angles in degrees.
      {"MODIFIED-CAM-CLAY", 4, 95.0,
       "The friction angle phi = 95.0000 of material SAND is out of its physical range: the MODIFIED-CAM-CLAY "
       "model takes it as parameter 4 in degrees, between 0 and 90 (both excluded)."},
      {"HYPOPLASTICITY-CLAY", 1, 90.0, "the HYPOPLASTICITY-CLAY model takes it as parameter 1 in degrees"},
      {"HYPOPLASTICITY-SWELLING", 8, 0.0, "the HYPOPLASTICITY-SWELLING model takes it as parameter 8 in degrees"},
      {"BARODESY", 1, -30.0, "the BARODESY model takes it as parameter 1 in degrees"},
      {"BARODESY-CLAY", 1, 120.0, "the BARODESY-CLAY model takes it as parameter 1 in degrees"},
      // The accumulation constants of the high-cycle models, behind those of their implicit model.
      {"HCA_LINEAR_ELASTICITY", 21, 0.5, "The HCA_LINEAR_ELASTICITY model takes it as parameter 21."},
      {"HCA_LINEAR_ELASTICITY", 22, 32.0, "the HCA_LINEAR_ELASTICITY model takes it as parameter 22 in radians"},
      {"HCA_HYPOPLASTICITY", 1, 33.0, "the HCA_HYPOPLASTICITY model takes it as parameter 1 in radians"},
      {"HCA_HYPOPLASTICITY", 34, 0.5, "The HCA_HYPOPLASTICITY model takes it as parameter 34."},
      {"HCA_HYPOPLASTICITY", 35, 32.0, "the HCA_HYPOPLASTICITY model takes it as parameter 35 in radians"},
      {"HCA_SANISAND", 9, 0.5, "The HCA_SANISAND model takes it as parameter 9."},
      {"HCA_SANISAND", 35, 0.5, "The HCA_SANISAND model takes it as parameter 35."},
      {"HCA-SANISAND-2", 36, 32.0, "the HCA-SANISAND-2 model takes it as parameter 36 in radians"},
      {"HCA_CLAY_MCC", 1, 0.5, "The HCA_CLAY_MCC model takes it as parameter 1."},
      {"HCA_CLAY_MCC", 4, 23.0, "the HCA_CLAY_MCC model takes it as parameter 4 in radians"},
      {"HCA_CLAY_MCC", 16, 0.5, "The HCA_CLAY_MCC model takes it as parameter 16."},
      {"HCA_CLAY_MCC", 17, 29.0, "the HCA_CLAY_MCC model takes it as parameter 17 in radians"},
      {"HCA_CLAY_AVHP", 6, 25.0, "the HCA_CLAY_AVHP model takes it as parameter 6 in radians"},
      {"HCA_CLAY_AVHP", 21, 0.5, "The HCA_CLAY_AVHP model takes it as parameter 21."},
      {"HCA_CLAY_AVHP", 22, 29.0, "the HCA_CLAY_AVHP model takes it as parameter 22 in radians"},
      {"HCA_CLAY_AVISA", 4, 0.5, "The HCA_CLAY_AVISA model takes it as parameter 4."},
      {"HCA_CLAY_AVISA", 28, 0.5, "The HCA_CLAY_AVISA model takes it as parameter 28."},
      {"HCA_CLAY_AVISA", 29, 29.0, "the HCA_CLAY_AVISA model takes it as parameter 29 in radians"},
  };
  for (const row& r : rows) {
    std::vector<double> props = typical_parameters(r.keyword);
    ASSERT_GE(props.size(), static_cast<std::size_t>(r.parameter)) << r.keyword;
    props[static_cast<std::size_t>(r.parameter - 1)] = r.value;
    if (std::string(r.keyword) == "HYPO-ISA") props[17 - 1] = 1000.0;
    const std::string log = checked_log("out_of_range", r.keyword, props, 1);
    EXPECT_NE(log.find("-> ERROR:"), std::string::npos) << r.keyword << " " << r.parameter << "\n" << log;
    EXPECT_NE(log.find(r.message), std::string::npos) << r.keyword << " " << r.parameter << "\n" << log;
  }
}

namespace {

// A value to try for a parameter, and whether its range refuses it.
struct probe {
  double value;
  bool outside;
};

// Values just outside and just inside each end of the range `r` (a bound that is another
// parameter taken at its value in `props`), or beside its choices.
std::vector<probe> probes_of(const value_range& r, const std::vector<double>& props) {
  std::vector<probe> out;
  if (r.unused) return out;
  if (r.nchoices > 0) {
    const auto choices = std::span(r.choices).first(static_cast<std::size_t>(r.nchoices));
    for (const double c : choices) out.push_back({c, false});
    out.push_back({choices[0] + 0.5, true});
    out.push_back({*std::max_element(choices.begin(), choices.end()) + 1.0, true});
    return out;
  }
  const auto at = [&](const range_end& e) {
    return e.what == range_end::kind::number ? e.value : props[static_cast<std::size_t>(e.parameter - 1)];
  };
  if (r.low.what != range_end::kind::none) {
    const double b = at(r.low);
    const double d = std::max(1e-9, std::abs(b) * 1e-6);
    out.push_back({r.low.included ? b - d : b, true});
    out.push_back({r.low.included ? b : b + d, false});
  }
  if (r.high.what != range_end::kind::none) {
    const double b = at(r.high);
    const double d = std::max(1e-9, std::abs(b) * 1e-6);
    out.push_back({r.high.included ? b + d : b, true});
    out.push_back({r.high.included ? b : b - d, false});
  }
  return out;
}

// Runs `args` (the program first) in `dir` with its output discarded; the exit status, -1 when it
// did not end normally.
int run_in(const fs::path& dir, std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One material of a run of the manual's one-element test (its model, parameters and what it
// stands for in a message).
struct element_case {
  std::string keyword;
  std::vector<double> props;
  std::string what;
};

// The one-element drained triaxial test of the manual (one increment from an isotropic stress of
// 100 with the model's documented initial state), as radide-manual writes it for every model, run
// with other parameters: a deck of as many unconnected cubes as cases, one material each.
class one_element_tests {
 public:
  one_element_tests() : dir_(scratch_directory() / "one_element") {
    fs::create_directories(dir_);
    const fs::path manual = fs::path(RADIDE_BINARY).parent_path() / "radide-manual";
    decks_ok_ = run_in(dir_, {manual.string(), "decks", (fs::path(RADIDE_SOURCE_DIR) / "docs").string(), "."}) == 0;
  }

  // The cases whose run does not end normally with finite stresses, each with what went wrong:
  // all cases in one run, and each on its own when that run fails (the failure of the whole run
  // where none fails alone).
  std::vector<std::string> failures(const std::vector<element_case>& cases) {
    if (!decks_ok_) return {"radide-manual wrote no decks"};
    if (cases.empty()) return {};
    const std::string all = run(cases);
    if (all.empty()) return {};
    std::vector<std::string> out;
    for (const element_case& c : cases)
      if (const std::string f = run({c}); !f.empty()) out.push_back(c.what + ": " + f);
    if (out.empty()) out.push_back("the run of all cases: " + all);
    return out;
  }

 private:
  // The state-variable lines of the model's manual deck, for the element set `set`.
  std::string initial_state(const std::string& keyword, const std::string& set) {
    const std::string deck = slurp(dir_ / (keyword + ".inp"));
    std::string lines;
    const std::size_t at = deck.find("*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n");
    if (at == std::string::npos) return lines;
    std::istringstream in(deck.substr(deck.find('\n', at) + 1));
    for (std::string line; std::getline(in, line) && line.rfind(" SOIL, ", 0) == 0;)
      lines += " " + set + line.substr(5) + "\n";
    return lines;
  }

  // Runs the cases as one deck: "" when it ends normally with finite stresses at every point.
  std::string run(const std::vector<element_case>& cases) {
    std::string nodes = "*NODE\n", elements = "*ELEMENT, TYPE=U8-SOLID-3D\n", sets, materials, state, xmin, ymin, zmin,
                zmax;
    const auto list = [](std::string& l, int a, int b) { l += " " + std::to_string(a) + ", " + std::to_string(b) + "\n"; };
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const int e = static_cast<int>(k) + 1, n0 = 8 * static_cast<int>(k);
      const double x0 = 2.0 * static_cast<double>(k);
      for (int c = 0; c < 8; ++c)
        nodes += " " + std::to_string(n0 + c + 1) + ", " + real8_to_string(x0 + ((c + 1) / 2 % 2)) + ", " +
                 std::to_string(c / 2 % 2) + ", " + std::to_string(c / 4) + "\n";
      elements += " " + std::to_string(e);
      for (int c = 1; c <= 8; ++c) elements += ", " + std::to_string(n0 + c);
      elements += "\n";
      list(xmin, n0 + 1, n0 + 4), list(xmin, n0 + 5, n0 + 8);
      list(ymin, n0 + 1, n0 + 2), list(ymin, n0 + 5, n0 + 6);
      list(zmin, n0 + 1, n0 + 2), list(zmin, n0 + 3, n0 + 4);
      list(zmax, n0 + 5, n0 + 6), list(zmax, n0 + 7, n0 + 8);
      const std::string set = "E" + std::to_string(e), name = "M" + std::to_string(e);
      sets += "*ELSET, ELSET=" + set + "\n " + std::to_string(e) + "\n*SOLID SECTION, ELSET=" + set +
              ", MATERIAL=" + name + "\n";
      materials += "*MATERIAL, NAME=" + name + "\n*MECHANICAL=" + cases[k].keyword + "\n";
      for (std::size_t i = 0; i < cases[k].props.size(); ++i)
        materials += (i % 8 == 0 ? " " : ", ") + real8_to_string(cases[k].props[i]) + (i % 8 == 7 ? "\n" : "");
      if (cases[k].props.size() % 8 != 0) materials += "\n";
      // The high-cycle models run the step as an ordinary (implicit) one; the others ignore the list.
      materials += "*DENSITY\n 2.0\n*IMPLICIT HCA STEPS\n COMPRESSION\n";
      state += initial_state(cases[k].keyword, set);
    }
    std::string all = "*ELSET, ELSET=SOIL, GENERATE\n 1, " + std::to_string(cases.size()) + ", 1\n";
    const std::string deck =
        nodes + elements + "*NSET, NSET=XMIN\n" + xmin + "*NSET, NSET=YMIN\n" + ymin + "*NSET, NSET=ZMIN\n" + zmin +
        "*NSET, NSET=ZMAX\n" + zmax + all + sets + materials +
        "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, -100., -100., -100.\n" +
        (state.empty() ? "" : "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n" + state) +
        "*STEP, NAME=COMPRESSION\n*STATIC\n 1.0, 1.0, 0.01, 1.0\n*BOUNDARY\n XMIN, U1, 0.\n YMIN, U2, 0.\n"
        " ZMIN, U3, 0.\n*BOUNDARY\n ZMAX, U3, -0.001\n*DLOAD, INSTANT\n SOIL, P4, 100.\n*DLOAD, INSTANT\n"
        " SOIL, P5, 100.\n*OUTPUT, PRINT\n*INTEGRATION POINT, ELSET=SOIL\n S\n*END STEP\n";
    const std::string job = "bounds_" + std::to_string(++runs_);
    std::ofstream(dir_ / (job + ".inp")) << deck;
    const int status = run_in(dir_, {RADIDE_BINARY, "inp=" + job, "out=" + job, "ncpus=1"});
    if (status != 0) return "exit status " + std::to_string(status) + "\n" + slurp(dir_ / (job + ".log"));
    for (std::size_t k = 1; k <= cases.size(); ++k) {
      std::ifstream table(dir_ / (job + "-print-out") / ("SOIL_ip_" + std::to_string(k) + ".dat"));
      std::string row, line;
      while (std::getline(table, line))
        if (line.find_first_not_of(" \t") != std::string::npos) row = line;
      std::istringstream in(row);
      int count = 0;
      for (std::string word; in >> word; ++count)
        if (!std::isfinite(std::strtod(word.c_str(), nullptr))) return "a stress that is not finite: " + row;
      if (count < 2) return "no printed stresses of element " + std::to_string(k);
    }
    return "";
  }

  fs::path dir_;
  bool decks_ok_ = false;
  int runs_ = 0;
};

// Whether the probe is a bound the range includes (or one of its choices): the model must run there.
bool included_bound(const value_range& r, const std::vector<double>& props, double v) {
  if (r.nchoices > 0) return true;
  const auto at = [&](const range_end& e) {
    return e.what == range_end::kind::number ? e.value : props[static_cast<std::size_t>(e.parameter - 1)];
  };
  return (r.low.included && r.low.what != range_end::kind::none && v == at(r.low)) ||
         (r.high.included && r.high.what != range_end::kind::none && v == at(r.high));
}

}  // namespace

// Every parameter of every model is checked against its range when the deck is read: a value just
// outside either end stops the run naming the parameter (or, where the value moves the bound of
// another parameter, naming that one), a value just inside does not stop it for this parameter.
// A bound the range includes is a value the model takes: the manual's one-element test runs one
// increment there to finite stresses (the other parameters at their typical values).
// A model added without ranges, or with a range its check ignores, fails here.
// The instrumented build probes every fourth parameter of each model (each probe is a checked
// run of its own, minutes in all there) and leaves the runs at the bounds to the release build;
// the release build probes them all.
TEST(MaterialChecksDeathTest, EveryParameterOfEveryModelIsCheckedAgainstItsRange) {
  const int stride = radide_test_sanitized() ? 4 : 1;
  int probed = 0;
  std::vector<element_case> at_bounds;
  for (const model_entry* e : model_entries()) {
    if (e->parameters.size() == 0) continue;
    const std::string keyword(e->name);
    std::vector<double> typical = typical_parameters(keyword);
    ASSERT_EQ(typical.size(), e->parameters.size()) << keyword;
    int i = 0;
    for (const model_parameter& p : e->parameters) {
      ++i;
      if ((i - 1) % stride != 0) continue;
      std::vector<double> props = typical;
      if (p.check.switched_by > 0 && !(props[static_cast<std::size_t>(p.check.switched_by - 1)] > 1e-12))
        props[static_cast<std::size_t>(p.check.switched_by - 1)] = 1000.0;
      // The parameters whose range has this one as a bound.
      std::vector<int> bounded{i};
      int j = 0;
      for (const model_parameter& q : e->parameters) {
        ++j;
        if (q.range.low.parameter == i || q.range.high.parameter == i) bounded.push_back(j);
      }
      // Whether the error stop of the log names parameter k (a warning before it does not count).
      const auto names = [&](const std::string& whole, int k) {
        const std::size_t stop = whole.find("-> ERROR:");
        if (stop == std::string::npos) return false;
        const std::string log = whole.substr(stop);
        if (e->traits.elastic_constants) return log.find("out of its physical range") != std::string::npos;
        const std::string mark = "takes it as parameter " + std::to_string(k);
        return log.find(mark + ".") != std::string::npos || log.find(mark + " in ") != std::string::npos;
      };
      for (const probe& t : probes_of(p.range, props)) {
        props[static_cast<std::size_t>(i - 1)] = t.value;
        const std::string log = checked_log("range", keyword, props, t.outside ? 1 : -1);
        SCOPED_TRACE(keyword + " parameter " + std::to_string(i) + " = " + std::to_string(t.value) + "\n" + log);
        ++probed;
        if (t.outside) {
          EXPECT_NE(log.find("-> ERROR:"), std::string::npos);
          EXPECT_TRUE(std::any_of(bounded.begin(), bounded.end(), [&](int k) { return names(log, k); }));
        } else if (!e->traits.elastic_constants) {
          EXPECT_FALSE(names(log, i));
        } else {
          EXPECT_EQ(log.find("-> ERROR:"), std::string::npos);
        }
        // HYPO-ISA with n = 1 and the typical h_s = 4e6 is a thousand times stiffer than its
        // typical set: its increment does not converge (the model takes the value; its tangent
        // does not carry such a step).
        const bool too_stiff = keyword == "HYPO-ISA" && i == 3;
        if (!t.outside && stride == 1 && !too_stiff && included_bound(p.range, props, t.value) &&
            log.find("-> ERROR:") == std::string::npos)
          at_bounds.push_back(
              {keyword, props, keyword + " parameter " + std::to_string(i) + " = " + real8_to_string(t.value)});
      }
    }
  }
  EXPECT_GT(probed, 500 / stride);
  if (stride == 1) {
    EXPECT_GT(at_bounds.size(), 100u);
    for (const std::string& f : one_element_tests().failures(at_bounds)) ADD_FAILURE() << f;
  }
}

TEST(MaterialChecks, TheRangeTextIsTheManualsColumn) {
  const model_entry& mcc = *model_entry_of("MCC");
  const std::vector<double> props{0.3, 0.035, 0.093, 0.4, 0.0};
  const std::vector<std::pair<value_range, std::string>> rows{
      {positive_value, "> 0"},
      {at_least(0.0), ">= 0"},
      {nu_range, "> -1 to < 0.5"},
      {closed(0.6, 1.0), "0.6 to 1"},
      {closed_open(0.0, half_pi_rad), "0 to < π/2"},
      {dilatancy_rad_range, "> -π/2 to < π/2"},
      {above_parameter(2), "> κ"},
      {at_least_parameter(2), ">= κ"},
      {one_of(0.0, 1.0), "0 or 1"},
      {one_of(1.0, 2.0, 3.0), "1, 2 or 3"},
      {any_value, "any"},
      {unused_value, "-"},
  };
  for (const auto& [r, text] : rows) EXPECT_EQ(range_text(mcc, r), text);
  // With the material's values, a bound that is a parameter shows its value.
  EXPECT_EQ(range_text(mcc, above_parameter(2), &props), "> κ = 0.035");
  EXPECT_TRUE(in_range(above_parameter(2), 0.036, props));
  EXPECT_FALSE(in_range(above_parameter(2), 0.035, props));
  EXPECT_TRUE(in_range(above_parameter(9), -1.0, props));  // a bound the material does not give
  EXPECT_FALSE(in_range(positive_value, std::numeric_limits<double>::infinity(), props));
  EXPECT_TRUE(in_range(unused_value, -1e30, props));
}
