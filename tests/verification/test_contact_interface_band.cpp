// The hypoplastic shear band of a contact (MODEL=HYPOPLASTICITY_RADIDE) against a simple-shear
// element of its own soil. A stiff elastic block (E = 1e7, nu = 0.3) pressed by 100 onto a stiff
// elastic base, held across while pressed, is slid by 5 mm over a band of thickness d = 5 mm and
// back to its start. The band is a layer of the sand in simple shear: the slip s shears it by
// s / d, its lateral strains are zero, its normal stress is the contact pressure, and its normal
// strain moves the block (the band's thickness change). One plane-strain element of height d,
// of the same sand, void ratio and stresses (lateral nu / (1 - nu) times the pressure), sheared
// by the same displacement at its top under a constant 100 on it, with its top nodes tied
// vertically, is the same problem: the band's void ratio, stress ratio tau / sigma_n and the
// block's rise follow the element's void ratio, stress ratio and the rise of its top. A loose
// band contracts (e0 = 1.08), a dense one (e0 = 0.65) peaks, dilates and softens towards the
// critical state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "verification/contact_decks.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double band = 0.005, pressure = 100.0, poisson = 0.3, slip = 0.005;
constexpr double lateral = poisson / (1.0 - poisson);
constexpr const char* sand = "0.576, 0., 4.0E6, 0.27, 0.677, 1.054, 1.15, 0.14\n 2.5, 2., 5., 1.0E-4, 0.5, 6., 0.";
// Slid to +slip at time 1 and back to the start at time 2.
constexpr const char* there_and_back = "*AMPLITUDE, NAME=SLIDE, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0, 2.0, 0.0\n";
constexpr const char* slide_increments = "*STATIC\n 0.02, 2.0, 1.0E-5, 0.02\n";

// The times compared: near the peak, past it, the end of the slide, back at the start.
constexpr double checkpoints[] = {0.2, 0.5, 1.0, 2.0};

// One point of a curve: void ratio, |tau / sigma_n| and the vertical displacement.
struct state_point {
  double void_ratio, ratio, rise;
};

const std::vector<double>& row_at(const std::vector<std::vector<double>>& rows, double time) {
  const std::vector<double>* best = &rows.front();
  for (const std::vector<double>& r : rows)
    if (std::abs(r[0] - time) < std::abs((*best)[0] - time)) best = &r;
  return *best;
}

// The element's printed rows: time, x1 x2 x3, S11 S22 S33 S12 S13 S23, VOID_RATIO, PROJ, PHI-MOB
// of its first point (the element is uniform).
// `name` starts the job's name: tests that run at once keep their own directories.
std::vector<std::vector<double>> element_rows(double e0, const std::string& name = "band_element_") {
  const std::string h = num(band);
  const std::string deck =
      "*NODE\n 1, 0., 0.\n 2, " + h + ", 0.\n 3, " + h + ", " + h + "\n 4, 0., " + h +
      "\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 3, 4\n"
      "*NSET, NSET=TOPLEFT\n 4\n*NSET, NSET=TOPRIGHT\n 3\n*ELSET, ELSET=SOIL\n 1\n"
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n*MATERIAL, NAME=SAND\n*MECHANICAL=HYPOPLASTICITY\n " +
      std::string(sand) + "\n*DENSITY\n 0.\n*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " +
      num(-lateral * pressure) + ", " + num(-pressure) + ", " + num(-lateral * pressure) +
      "\n*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, " + num(e0) + "\n" + there_and_back +
      "*STEP, NAME=SHEAR, INC=1000\n" + slide_increments +
      "*EQUATION, EQUALDOF\n TOPRIGHT, TOPLEFT, U2\n*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n"
      "*BOUNDARY, AMPLITUDE=SLIDE\n TOP, U1, " +
      num(slip) + "\n*DLOAD, INSTANT\n SOIL, P3, " + num(pressure) +
      "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=TOP\n U\n*INTEGRATION POINT, ELSET=SOIL\n S, VOID_RATIO, PROJ, PHI-MOB\n"
      "*END STEP\n";
  const std::string job = name + std::to_string(static_cast<int>(std::lround(e0 * 100)));
  const fs::path dir = run_deck_or_throw(job, deck);
  return print_rows(dir / (job + "-print-out") / "SOIL_ip_1.dat");
}

std::vector<state_point> element_test(double e0) {
  const auto points = element_rows(e0);
  const std::string job = "band_element_" + std::to_string(static_cast<int>(std::lround(e0 * 100)));
  const auto top = print_rows(fs::current_path() / job / (job + "-print-out") / "TOP_node_3.dat");
  std::vector<state_point> curve;
  for (const double t : checkpoints) {
    const std::vector<double>& p = row_at(points, t);
    curve.push_back({p[10], std::abs(p[7] / p[5]), row_at(top, t)[2]});
  }
  return curve;
}

// The deck of the block slid over the band; ndim 2 or 3, with or without the finite-difference
// contact tangent.
// The stacked blocks' supports: the lower block fixed, the upper one held across (`held`); the
// pressure on the upper block's top and the band node's printed values end each step.
struct band_supports {
  std::string fixed, held, output;
};

band_supports supports(bool plane, const std::string& printed) {
  band_supports s{" LOWER_NODES, U1, 0.\n LOWER_NODES, U2, 0.\n", " UPPER_NODES, U1, 0.\n", ""};
  if (!plane) {
    s.fixed += " LOWER_NODES, U3, 0.\n";
    s.held += " UPPER_NODES, U2, 0.\n";
  }
  s.output = "*DLOAD, INSTANT\n TOP, P" + std::string(plane ? "3" : "2") + ", " + num(pressure) +
             "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=BAND\n " + printed + "\n*END STEP\n";
  return s;
}

std::string band_deck(const stacked_blocks& b, double e0, int ndim, bool perturbation) {
  const bool plane = ndim == 2;
  const auto [fixed, held, output] = supports(plane, "U, CONTACT, CONTACT_SDV");
  return b.deck + set_text("NSET", "BAND", b.upper_bottom) + elastic_soil(1.0e7, poisson, 0.0) +
      "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n*FRICTION, MODEL=HYPOPLASTICITY_RADIDE\n " + num(band) +
      ", 1.0, " + sand + "\n*INITIAL CONDITIONS, TYPE=CONTACT\n I1, " + num(e0) +
      "\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=NTS" + (perturbation ? ", PERTURBATION" : "") +
      "\n UPPER, LOWER\n" + there_and_back + "*STEP, NAME=PRESS\n*STATIC\n 0.5, 1.0, 0.01, 0.5\n*BOUNDARY\n" +
      fixed + held + output + "*STEP, NAME=SLIDE, INC=1000\n" + slide_increments + "*BOUNDARY\n" + fixed +
      (plane ? "" : " UPPER_NODES, U2, 0.\n") + "*BOUNDARY, AMPLITUDE=SLIDE\n UPPER_NODES, U1, " + num(slip) +
      "\n" + output;
}

// The printed rows of a band node: time, U1 U2 U3, contact normal and shear stresses (2 in 2D, 3
// in 3D), then the band's state: normal stress, two lateral stresses, void ratio, ...
constexpr std::size_t band_normal = 4, band_shear = 5;

std::vector<std::vector<double>> band_rows(double e0, int ndim, bool perturbation, const std::string& name = "band_") {
  const bool plane = ndim == 2;
  const stacked_blocks b = stack(plane ? topology::quad4 : topology::hex8, plane ? "U4-SOLID" : "U8-SOLID-3D",
                                 {1, 1, 1}, 0.0);
  const std::string deck = band_deck(b, e0, ndim, perturbation);
  const std::string job = name + std::to_string(static_cast<int>(std::lround(e0 * 100))) + "_" +
                          std::to_string(ndim) + "d" + (perturbation ? "_perturbation" : "");
  const fs::path dir = run_deck_or_throw(job, deck);
  const std::string node = std::to_string(b.upper_bottom[0] + 1);
  return print_rows(dir / (job + "-print-out") / ("BAND_node_" + node + ".dat"));
}

std::vector<state_point> band_test(double e0, int ndim, bool perturbation) {
  const bool plane = ndim == 2;
  const std::size_t normal = band_normal, shear = band_shear, void_ratio = plane ? 10 : 11, vertical = plane ? 2 : 3;
  const auto rows = band_rows(e0, ndim, perturbation);
  const double pressed = row_at(rows, 1.0)[vertical];  // the end of the pressing step
  std::vector<state_point> curve;
  for (const double t : checkpoints) {
    const std::vector<double>& r = row_at(rows, 1.0 + t);
    EXPECT_NEAR(r[0], 1.0 + t, 1e-6);
    curve.push_back({r[void_ratio], std::abs(r[shear] / r[normal]), r[vertical] - pressed});
  }
  return curve;
}

void expect_alike(const std::vector<state_point>& band_curve, const std::vector<state_point>& element) {
  for (std::size_t k = 0; k < element.size(); ++k) {
    SCOPED_TRACE("time " + num(checkpoints[k]));
    EXPECT_NEAR(band_curve[k].void_ratio, element[k].void_ratio, 0.008);
    EXPECT_NEAR(band_curve[k].ratio, element[k].ratio, 0.05 * element[k].ratio);
    EXPECT_NEAR(band_curve[k].rise, element[k].rise, 5e-5);
  }
}

TEST(ContactInterfaceBand, LooseBandContractsAsItsSoilInSimpleShear) {
  const std::vector<state_point> element = element_test(1.08);
  // The element contracts and its stress ratio climbs to the critical state's.
  EXPECT_LT(element[2].void_ratio, 1.03);
  EXPECT_LT(element[2].rise, -1e-4);
  expect_alike(band_test(1.08, 2, false), element);
}

TEST(ContactInterfaceBand, DenseBandPeaksAndDilatesAsItsSoilInSimpleShear) {
  const std::vector<state_point> element = element_test(0.65);
  // The element has peaked by 1 mm; it softens and dilates, its top rises by most of a mm.
  EXPECT_GT(element[0].ratio, element[2].ratio + 0.1);
  EXPECT_GT(element[2].rise, 5e-4);
  expect_alike(band_test(0.65, 2, true), element);
  // With the band's own tangent (no finite differences) in 3D.
  expect_alike(band_test(0.65, 3, false), element);
}

// The peak of the stress ratio over the slide's first fifth (1 mm). The element of the soil is held
// to the soil's Matsuoka-Nakai bounding surface of 1.3 phi_c: a dense one (e0 = 0.65) reaches it
// within a few tenths of a mm and stays there, its stress projected back onto it (PROJ 3) and its
// mobilised angle 1.3 phi_c, until it softens. The band's soil keeps a surface of its own, 2 phi_c
// (66 degrees), which no state of the sand reaches: the dense band peaks where the sand's law
// takes it, 15 % above its element (0.98 for 0.85). A medium-dense one (e0 = 0.8) peaks below
// 1.3 phi_c, and the band peaks with its element (0.70).
TEST(ContactInterfaceBand, BandPeaksWithItsElementBelowTheElementsBoundingSurface) {
  constexpr double phi_c = 0.576;
  const auto peak = [](const std::vector<std::vector<double>>& rows, double start, std::size_t shear,
                       std::size_t normal) {
    double best = 0.0;
    for (const std::vector<double>& r : rows)
      if (r[0] > start && r[0] <= start + 0.2 + 1e-9 && r[normal] != 0.0) best = std::max(best, std::abs(r[shear] / r[normal]));
    return best;
  };
  for (const double e0 : {0.65, 0.8}) {
    SCOPED_TRACE("e0 = " + num(e0));
    const auto element = element_rows(e0, "band_peak_element_");
    const double element_peak = peak(element, 0.0, 7, 5);
    double projected = 0.0, largest_angle = 0.0;
    for (const std::vector<double>& r : element) {
      projected = std::max(projected, r[11]);
      largest_angle = std::max(largest_angle, r[12]);
    }
    const double band_peak = peak(band_rows(e0, 2, false, "band_peak_"), 1.0, band_shear, band_normal);
    if (e0 < 0.7) {
      EXPECT_EQ(projected, 3.0);
      EXPECT_NEAR(largest_angle, 1.3 * phi_c, 1e-4);
      EXPECT_GT(band_peak, 1.1 * element_peak);
    } else {
      EXPECT_EQ(projected, 0.0);
      EXPECT_LT(largest_angle, 1.3 * phi_c);
      EXPECT_NEAR(band_peak, element_peak, 0.05 * element_peak);
    }
  }
}

// The high-cycle band (MODEL=HCA_HYPOPLASTICITY_RADIDE, its settings and step kinds from the
// material LAYER): pressed, it records a slide cycle of +-2.5 um (a shear strain of +-5e-4) and
// then takes 100 cycles of duration 1 in ten increments of its explicit step. Its cyclic history
// is that of its soil under the recorded amplitude, g_A = f_ampl C_N1 ln(1 + C_N2 N): each cycle
// counted once, however many substeps the band takes per increment.
TEST(ContactInterfaceBand, HighCycleBandCountsEachCycleOnce) {
  constexpr double C_N1 = 3.4e-4, C_N2 = 0.55;
  const std::string high_cycle =
      std::string(sand) + "\n 3.4E-4, 0.55, 6.0E-5, 1.6, 0.44, 0., 0.43, 0.\n 2., 0., 0., 0., 100., 0.87, 1.0E-3, "
                          "467., 2.2, 0.46\n 0.32, 0.56";
  for (const int ndim : {2, 3}) {
    const bool plane = ndim == 2;
    const stacked_blocks b = stack(plane ? topology::quad4 : topology::hex8, plane ? "U4-SOLID" : "U8-SOLID-3D",
                                   {1, 1, 1}, 0.0);
    const auto [fixed, held, output] = supports(plane, "CONTACT_SDV");
    const std::string deck =
        b.deck + set_text("NSET", "BAND", b.upper_bottom) + elastic_soil(1.0e7, poisson, 0.0) +
        "*MATERIAL, NAME=LAYER\n*MECHANICAL=HCA_HYPOPLASTICITY\n " + high_cycle +
        "\n*DENSITY\n 0.\n*IMPLICITHCASTEPS\n PRESS\n*RECORDINGHCASTEPS\n RECORD\n*EXPLICITHCASTEPS\n CYCLES\n"
        "*HCACYCLETIME\n 1.0\n*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n"
        "*FRICTION, MODEL=HCA_HYPOPLASTICITY_RADIDE\n " + num(band) + ", 1.0, " + high_cycle +
        "\n*INITIAL CONDITIONS, TYPE=CONTACT\n I1, 0.8\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=NTS\n"
        " UPPER, LOWER\n*AMPLITUDE, NAME=CYCLE, TYPE=TABULAR\n 0.0, 0.0, 0.25, 1.0, 0.75, -1.0, 1.0, 0.0\n"
        "*STEP, NAME=PRESS\n*STATIC\n 0.5, 1.0, 0.01, 0.5\n*BOUNDARY\n" + fixed + held + output +
        "*STEP, NAME=RECORD, INC=1000\n*STATIC\n 0.02, 1.0, 0.02, 0.02\n*BOUNDARY\n" + fixed +
        (plane ? "" : " UPPER_NODES, U2, 0.\n") + "*BOUNDARY, AMPLITUDE=CYCLE\n UPPER_NODES, U1, 2.5E-6\n" + output +
        "*STEP, NAME=CYCLES, INC=1000\n*STATIC\n 10., 100., 10., 10.\n*BOUNDARY\n" + fixed + held + output;
    const std::string job = "band_high_cycle_" + std::to_string(ndim) + "d";
    const fs::path dir = run_deck_or_throw(job, deck);
    // time, the band's state (13 values), then strain amplitude, g_A, f_p, f_ampl, f_e, f_Y
    const std::string node = std::to_string(b.upper_bottom[0] + 1);
    const auto rows = print_rows(dir / (job + "-print-out") / ("BAND_node_" + node + ".dat"));
    const std::size_t g_A = 15, f_ampl = 17;
    const std::vector<double>& last = rows.back();
    ASSERT_NEAR(last[0], 102.0, 1e-6);
    ASSERT_GT(last[f_ampl], 1e-3);
    for (const std::vector<double>& r : rows) {
      if (r[0] < 2.0 + 1e-6) continue;
      const double N = r[0] - 2.0;
      const double closed = last[f_ampl] * C_N1 * std::log(1.0 + C_N2 * N);
      EXPECT_NEAR(r[g_A], closed, 1e-4 * closed) << ndim << "D, N = " << N;
    }
  }
}

// The recorded amplitude of the high-cycle band against its element twin: one plane-strain
// element of the band's soil, height d, in simple shear on the same path (its top slid by the
// block's +-2.5 um under the same pressure, top nodes tied vertically). The turning points fall on
// recording increments at 40 increments per cycle and inside them at 50; the band takes each
// increment in substeps, and a point it records stays the strain where its path turned.
std::string high_cycle_layer() {
  return std::string(sand) + "\n 3.4E-4, 0.55, 6.0E-5, 1.6, 0.44, 0., 0.43, 0.\n 2., 0., 0., 0., 100., 0.87, "
                             "1.0E-3, 467., 2.2, 0.46\n 0.32, 0.56";
}
constexpr const char* one_cycle = "*AMPLITUDE, NAME=CYCLE, TYPE=TABULAR\n 0.0, 0.0, 0.25, 1.0, 0.75, -1.0, 1.0, 0.0\n";
constexpr const char* record_steps = "*IMPLICITHCASTEPS\n PRESS\n*RECORDINGHCASTEPS\n RECORD\n";

double twin_amplitude(int per_cycle) {
  const std::string h = num(band), dt = num(1.0 / per_cycle);
  const std::string deck =
      "*NODE\n 1, 0., 0.\n 2, " + h + ", 0.\n 3, " + h + ", " + h + "\n 4, 0., " + h +
      "\n*ELEMENT, TYPE=U4-SOLID\n 1, 1, 2, 3, 4\n*NSET, NSET=BASE\n 1, 2\n*NSET, NSET=TOP\n 3, 4\n"
      "*NSET, NSET=TOPLEFT\n 4\n*NSET, NSET=TOPRIGHT\n 3\n*ELSET, ELSET=SOIL\n 1\n"
      "*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n*MATERIAL, NAME=SAND\n*MECHANICAL=HCA_HYPOPLASTICITY\n " +
      high_cycle_layer() + "\n*DENSITY\n 0.\n" + record_steps +
      "*INITIAL CONDITIONS, TYPE=STRESS, HOMOGENEOUS\n SOIL, " + num(-lateral * pressure) + ", " + num(-pressure) +
      ", " + num(-lateral * pressure) + "\n*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.8\n" +
      one_cycle + "*STEP, NAME=PRESS\n*STATIC\n 0.5, 1.0, 0.01, 0.5\n*EQUATION, EQUALDOF\n TOPRIGHT, TOPLEFT, U2\n"
      "*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n TOP, U1, 0.\n*DLOAD, INSTANT\n SOIL, P3, " + num(pressure) +
      "\n*END STEP\n*STEP, NAME=RECORD, INC=1000\n*STATIC\n " + dt + ", 1.0, " + dt + ", " + dt +
      "\n*EQUATION, EQUALDOF\n TOPRIGHT, TOPLEFT, U2\n*BOUNDARY\n BASE, U1, 0.\n BASE, U2, 0.\n*BOUNDARY, AMPLITUDE=CYCLE\n TOP, U1, 2.5E-6\n*DLOAD, INSTANT\n"
      " SOIL, P3, " + num(pressure) + "\n*OUTPUT, PRINT\n*INTEGRATION POINT, ELSET=SOIL\n STRAIN_AMPL\n*END STEP\n";
  const std::string job = "band_twin_" + std::to_string(per_cycle);
  const fs::path dir = run_deck_or_throw(job, deck);
  // time, x1 x2 x3, STRAIN_AMPL (first point; the element is uniform)
  return print_rows(dir / (job + "-print-out") / "SOIL_ip_1.dat").back()[4];
}

double band_amplitude(int per_cycle) {
  const stacked_blocks b = stack(topology::quad4, "U4-SOLID", {1, 1, 1}, 0.0);
  const auto [fixed, held, output] = supports(true, "CONTACT_SDV");
  const std::string dt = num(1.0 / per_cycle);
  const std::string deck =
      b.deck + set_text("NSET", "BAND", b.upper_bottom) + elastic_soil(1.0e7, poisson, 0.0) +
      "*MATERIAL, NAME=LAYER\n*MECHANICAL=HCA_HYPOPLASTICITY\n " + high_cycle_layer() + "\n*DENSITY\n 0.\n" +
      record_steps + "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n*FRICTION, MODEL=HCA_HYPOPLASTICITY_RADIDE\n " +
      num(band) + ", 1.0, " + high_cycle_layer() +
      "\n*INITIAL CONDITIONS, TYPE=CONTACT\n I1, 0.8\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=NTS\n"
      " UPPER, LOWER\n" + one_cycle + "*STEP, NAME=PRESS\n*STATIC\n 0.5, 1.0, 0.01, 0.5\n*BOUNDARY\n" + fixed +
      held + output + "*STEP, NAME=RECORD, INC=1000\n*STATIC\n " + dt + ", 1.0, " + dt + ", " + dt +
      "\n*BOUNDARY\n" + fixed + "*BOUNDARY, AMPLITUDE=CYCLE\n UPPER_NODES, U1, 2.5E-6\n" + output;
  const std::string job = "band_recording_" + std::to_string(per_cycle);
  const fs::path dir = run_deck_or_throw(job, deck);
  // time, the band's state (13 values), then the strain amplitude
  const std::string node = std::to_string(b.upper_bottom[0] + 1);
  return print_rows(dir / (job + "-print-out") / ("BAND_node_" + node + ".dat")).back()[14];
}

TEST(ContactInterfaceBand, HighCycleBandRecordsTheAmplitudeOfItsElementTwin) {
  for (const int per_cycle : {40, 50}) {
    SCOPED_TRACE(std::to_string(per_cycle) + " increments per cycle");
    const double twin = twin_amplitude(per_cycle);
    // The slide shears the layer by +-5e-4: the strain tensor's shears are +-2.5e-4, an amplitude
    // of sqrt(2) 2.5e-4 with a little change of its thickness (96 % of it sampled at 50).
    ASSERT_GT(twin, 3.3e-4);
    ASSERT_LT(twin, 3.7e-4);
    const double recorded = band_amplitude(per_cycle);
    EXPECT_NEAR(recorded, twin, 0.01 * twin);
  }
}

TEST(ContactInterfaceBand, BandLooserThanItsSoilCanBeStopsNamingIt) {
  // A void ratio above the sand's loosest at the band's pressure (about 1.13): no increment is
  // accepted, and the stop says why.
  const stacked_blocks b = stack(topology::quad4, "U4-SOLID", {1, 1, 1}, 0.0);
  const std::string deck = band_deck(b, 1.3, 2, false);
  const std::string job = "band_too_loose";
  const fs::path dir = scratch_directory(job);
  const run_result r = run_deck(dir, job, deck);
  EXPECT_EQ(r.status, 1) << r.screen;
  const std::string log = joined_log(dir / (job + ".log"));
  EXPECT_NE(log.find("The HYPOPLASTICITY_RADIDE shear band at contact node"), std::string::npos) << log;
  EXPECT_NE(log.find("left the soil's range"), std::string::npos) << log;
}

}  // namespace
}  // namespace radide::verify
