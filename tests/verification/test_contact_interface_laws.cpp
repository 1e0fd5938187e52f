// The hypoplastic interface laws through the program: a block resting on a fixed block, both of
// one cell (E = 1e4, nu = 0.49), is pressed by 100 on its top while held across (step 1, where
// the laws fall back on Coulomb friction), then slid along x (step 2) over a contact with the
// interface law of a sand (hypoplasticity with intergranular strain, critical friction angle
// 0.576, granular hardness 4e7, shear band d = 0.01, roughness 1), its layer starting at the
// critical void ratio of the pressed soil.
//
// The slid block pulls back against the slide, and its pull levels off at the steady state of
// the shear layer: the hypoplastic stress rate
//   T' = fs / (T^:T^) [F^2 D + a^2 T^ (T^:D) + fd a F (T^ + T^*) |D|]
// vanishes in its normal component (the layer's normal stress is held at the contact pressure)
// and in its shear component, for a layer strained in shear alone (no volume change at the steady
// state), the lateral stresses of the layer either held (at the adjacent soil's, nu / (1 - nu)
// times the pressure) or free, then also with vanishing rates. The steady shear stress and fd
// follow from these equations; with free lateral stresses they give the critical state of simple
// shear, 3 / sqrt((sqrt(2) a + sqrt(3) / 2)^2 + 9 / 4) times the pressure.
//   - HYPOPLASTICITY_RADIDE, HYPOPLASTICITY_RADIDE_DIV: the layer starts from the lateral
//     stresses of the adjacent soil and its lateral stresses evolve (its lateral strains are zero);
//   - HYPOPLASTICITY_STUTZ: its lateral stresses evolve, in 2D the out-of-plane one is the soil's.
// SANISAND_RADIDE holds the layer's lateral stresses at the soil's; its steady state is derived
// with its sand below.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "verification/contact_decks.h"
#include "verification/mesh_builder.h"
#include "verification/run_support.h"

namespace radide::verify {
namespace {

constexpr double pressure = 100.0, poisson = 0.49, phi_c = 0.576, hardness = 4.0e7, exponent = 0.27, ec0 = 1.054;
constexpr double thickness = 0.01;
// Slid by d tan(0.1): the layer is sheared by 0.1.
const double slide = thickness * std::tan(0.1);
// Lateral stress of the pressed blocks over the pressure (held across, nu / (1 - nu)).
constexpr double lateral = poisson / (1.0 - poisson);

using tensor = std::array<std::array<double, 3>, 3>;

double contract(const tensor& a, const tensor& b) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += a[i][j] * b[i][j];
  return s;
}

double trace_of_cube(const tensor& a) {
  double s = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) s += a[i][j] * a[j][k] * a[k][i];
  return s;
}

// The hypoplastic stress rate without the factor fs / (T^:T^) (von Wolffersdorff's model).
tensor hypoplastic_rate(const tensor& T, const tensor& D, double fd) {
  const double tr = T[0][0] + T[1][1] + T[2][2];
  tensor t{}, ts{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      t[i][j] = T[i][j] / tr;
      ts[i][j] = t[i][j] - (i == j ? 1.0 / 3.0 : 0.0);
    }
  const double s = std::sin(phi_c), a = std::sqrt(3.0) * (3.0 - s) / (2.0 * std::sqrt(2.0) * s);
  const double n2 = contract(ts, ts), tan_psi = std::sqrt(3.0 * n2);
  const double det = trace_of_cube(ts);
  const double cos3 = n2 > 1e-30 ? -std::sqrt(6.0) * det / std::pow(n2, 1.5) : 1.0;
  const double F = std::sqrt(tan_psi * tan_psi / 8.0 + (2.0 - tan_psi * tan_psi) / (2.0 + std::sqrt(2.0) * tan_psi * cos3)) -
                   tan_psi / (2.0 * std::sqrt(2.0));
  const double td = contract(t, D), nd = std::sqrt(contract(D, D));
  tensor r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = F * F * D[i][j] + a * a * t[i][j] * td + fd * a * F * (t[i][j] + ts[i][j]) * nd;
  return r;
}

// Newton with a difference Jacobian on a system of at most four equations.
std::vector<double> solve(const std::function<std::vector<double>(const std::vector<double>&)>& f, std::vector<double> x) {
  constexpr std::size_t max_n = 4;
  const std::size_t n = std::min(x.size(), max_n);
  for (int it = 0; it < 100; ++it) {
    const std::vector<double> r = f(x);
    std::array<std::array<double, max_n + 1>, max_n> A{};
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<double> xp = x;
      const double h = 1e-7 * std::max(1.0, std::abs(x[j]));
      xp[j] += h;
      const std::vector<double> rp = f(xp);
      for (std::size_t i = 0; i < n; ++i) A[i][j] = (rp[i] - r[i]) / h;
    }
    for (std::size_t i = 0; i < n; ++i) A[i][max_n] = -r[i];
    for (std::size_t c = 0; c < n; ++c) {
      std::size_t p = c;
      for (std::size_t i = c + 1; i < n; ++i)
        if (std::abs(A[i][c]) > std::abs(A[p][c])) p = i;
      std::swap(A[c], A[p]);
      for (std::size_t i = 0; i < n; ++i) {
        if (i == c) continue;
        const double m = A[i][c] / A[c][c];
        for (std::size_t k = 0; k <= max_n; ++k) A[i][k] -= m * A[c][k];
      }
    }
    double step = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double dx = A[i][max_n] / A[i][i];
      x[i] += dx;
      step = std::max(step, std::abs(dx));
    }
    if (step < 1e-12) break;
  }
  return x;
}

// Steady shear stress of the layer under the normal stress -p, lateral stresses held at
// -K p (components 22 and 33 of the layer, 1 the normal, 2 the slide direction) where `held`
// says so and free otherwise.
double steady_shear(double p, double K, std::array<bool, 2> held) {
  tensor D{};
  D[0][1] = D[1][0] = 0.5;
  const auto stress = [&](const std::vector<double>& x) {
    tensor T{};
    T[0][0] = -p;
    T[0][1] = T[1][0] = x[0];
    std::size_t k = 2;
    for (int c = 0; c < 2; ++c) T[c + 1][c + 1] = held[c] ? -K * p : x[k++];
    return T;
  };
  std::vector<double> x{0.5 * p, 1.0};
  for (int c = 0; c < 2; ++c)
    if (!held[c]) x.push_back(-K * p);
  x = solve(
      [&](const std::vector<double>& v) {
        const tensor r = hypoplastic_rate(stress(v), D, v[1]);
        std::vector<double> eq{r[0][0] / p, r[0][1] / p};
        for (int c = 0; c < 2; ++c)
          if (!held[c]) eq.push_back(r[c + 1][c + 1] / p);
        return eq;
      },
      x);
  return std::abs(x[0]);
}

TEST(ContactInterfaceLaws, FreeLayerReachesTheCriticalStateOfSimpleShear) {
  // The solver of the steady state against the closed form of the free layer.
  const double s = std::sin(phi_c), a = std::sqrt(3.0) * (3.0 - s) / (2.0 * std::sqrt(2.0) * s);
  const double ratio = 3.0 / std::sqrt(std::pow(std::sqrt(2.0) * a + std::sqrt(3.0) / 2.0, 2) + 9.0 / 4.0);
  EXPECT_NEAR(steady_shear(pressure, 0.9, {false, false}), ratio * pressure, 1e-6 * pressure);
}

// The sand of the layer: hypoplasticity (above), the same as the implicit model of the high-cycle
// model (HCA_HYPOPLASTICITY_RADIDE, its layer as HYPOPLASTICITY_RADIDE's) or SANISAND (below).
enum class layer_sand { hypoplastic, high_cycle, sanisand };

// The twenty constants of the high-cycle model after the hypoplastic ones (C_N1, C_N2, C_N3,
// C_ampl, C_e, C_p0, C_p, C_Y0, C_Y, three unused, p_ref, e_max, eps_ampl_ref, A, a, n, nu,
// phi_c); the layer's steps are implicit ones, where they play no part. The high-cycle law takes
// the settings of its model from the first material of the keyword HCA_HYPOPLASTICITY.
constexpr const char* high_cycle_constants =
    "3.4E-4, 0.55, 6.0E-5, 1.6, 0.44, 0., 0.43, 0.\n 2., 0., 0., 0., 100., 0.87, 1.0E-3, 467., 2.2, 0.46\n 0.32, 0.56";

// The layer of SANISAND (its classic form) with the constants of a fine sand. The law turns the
// roughness R into the critical stress ratios of the angle a = R 3 M_c / (M_c + 6),
// M_c' = 6 sin a / (3 - sin a) and M_e' = 6 sin a / (3 + sin a), and scales n_b by R.
// Sheared with its normal and lateral stresses held, the layer is stretched along its normal by
// the plastic flow already at zero dilatancy (the Lode-angle term of the flow direction), so
// its void ratio grows up to the model's bound e0 and stays there: the layer ends on the
// bounding surface at the state parameter psi = e0 - e_c(p) = lambda_c (p / p_atm)^xi,
//   sqrt(3/2) |s| / p = M_c' g(theta) exp(-R n_b psi),  g = 2c / ((1 + c) - (1 - c) cos 3 theta),
// c = M_e' / M_c', cos 3 theta = sqrt(6) tr(s^3) / |s|^3, for the layer's stress (the pressure
// normal to it, its lateral stresses held at the soil's, the shear tau); p its mean stress.
namespace sanisand_sand {
constexpr double p_atm = 100.0, e0 = 0.934, lambda_c = 0.019, xi = 0.7, m_c = 1.25, n_b = 1.1;
// The sixteen constants in the model's order (p_atm, e0, lambda_c, xi, M_c, M_e, m, G0, nu, h0,
// c_h, n_b, A0, n_d, z_max, c_z).
constexpr const char* constants =
    "100., 0.934, 0.019, 0.7, 1.25, 0.89, 0.01, 125.\n 0.05, 7.05, 0.968, 1.1, 0.704, 3.5, 4., 600.";

double steady_shear(double p, double K, double roughness) {
  const double a = roughness * 3.0 * m_c / (m_c + 6.0), sa = std::sin(a);
  const double mc = 6.0 * sa / (3.0 - sa), c = (3.0 - sa) / (3.0 + sa);
  const double mean = p * (1.0 + 2.0 * K) / 3.0;
  const double psi = lambda_c * std::pow(mean / p_atm, xi);
  const auto ratio_gap = [&](const std::vector<double>& x) {
    tensor s{};  // the deviator of the layer's stress, compression positive
    s[0][0] = p - mean;
    s[1][1] = s[2][2] = K * p - mean;
    s[0][1] = s[1][0] = x[0];
    const double n2 = contract(s, s);
    const double cos3 = std::sqrt(6.0) * trace_of_cube(s) / std::pow(n2, 1.5);
    const double g = 2.0 * c / ((1.0 + c) - (1.0 - c) * cos3);
    return std::vector<double>{std::sqrt(1.5 * n2) / mean - mc * g * std::exp(-roughness * n_b * psi)};
  };
  return std::abs(solve(ratio_gap, {0.5 * p})[0]);
}
}  // namespace sanisand_sand

struct interface_case {
  const char* law;
  const char* discretisation;
  int ndim;
  std::array<bool, 2> held;  // lateral stresses of the layer held at the soil's
  layer_sand sand = layer_sand::hypoplastic;
  double roughness = 1.0;  // R of the SANISAND layer
  std::array<double, 2> along{1.0, 0.0};  // unit direction of the slide in x, y (3D)
};

const interface_case plane_cases[] = {
    {"HYPOPLASTICITY_RADIDE", "ELEMENTMORTAR", 2, {false, false}},
    {"HYPOPLASTICITY_RADIDE", "NTN", 2, {false, false}},
    {"HYPOPLASTICITY_STUTZ", "ELEMENTMORTAR", 2, {false, true}},
    {"HYPOPLASTICITY_STUTZ", "NTN", 2, {false, true}},
    {"HYPOPLASTICITY_RADIDE_DIV", "ELEMENTMORTAR", 2, {false, false}},
};
const interface_case sanisand_plane[] = {
    {"SANISAND_RADIDE", "ELEMENTMORTAR", 2, {true, true}, layer_sand::sanisand},
    {"SANISAND_RADIDE", "NTN", 2, {true, true}, layer_sand::sanisand},
    // A smoother face: lower critical stress ratios, a smaller n_b.
    {"SANISAND_RADIDE", "ELEMENTMORTAR", 2, {true, true}, layer_sand::sanisand, 0.8},
};
const interface_case sanisand_solid_nts[] = {
    {"SANISAND_RADIDE", "ELEMENTMORTAR", 3, {true, true}, layer_sand::sanisand}};
const interface_case sanisand_solid_ntn[] = {{"SANISAND_RADIDE", "NTN", 3, {true, true}, layer_sand::sanisand}};
const interface_case high_cycle_cases[] = {
    {"HCA_HYPOPLASTICITY_RADIDE", "ELEMENTMORTAR", 2, {false, false}, layer_sand::high_cycle},
    {"HCA_HYPOPLASTICITY_RADIDE", "NTN", 2, {false, false}, layer_sand::high_cycle},
    {"HCA_HYPOPLASTICITY_RADIDE", "ELEMENTMORTAR", 3, {false, false}, layer_sand::high_cycle},
    {"HCA_HYPOPLASTICITY_RADIDE", "NTN", 3, {false, false}, layer_sand::high_cycle},
};
// Slid along the other tangent of the face, or across both: the layer is sheared across its
// normal alike, and its pull opposes the slide.
const double diagonal = std::sqrt(0.5);
const interface_case solid_along_y[] = {
    {"HYPOPLASTICITY_RADIDE", "ELEMENTMORTAR", 3, {false, false}, layer_sand::hypoplastic, 1.0, {0.0, 1.0}},
    {"HYPOPLASTICITY_RADIDE", "NTN", 3, {false, false}, layer_sand::hypoplastic, 1.0, {diagonal, diagonal}},
    {"HCA_HYPOPLASTICITY_RADIDE", "NTN", 3, {false, false}, layer_sand::high_cycle, 1.0, {0.0, 1.0}},
};
const interface_case sanisand_along_y[] = {
    {"SANISAND_RADIDE", "ELEMENTMORTAR", 3, {true, true}, layer_sand::sanisand, 1.0, {0.0, 1.0}}};
const interface_case radide_solid[] = {{"HYPOPLASTICITY_RADIDE", "ELEMENTMORTAR", 3, {false, false}}};
const interface_case stutz_solid[] = {{"HYPOPLASTICITY_STUTZ", "NTN", 3, {false, false}}};
const interface_case div_solid[] = {{"HYPOPLASTICITY_RADIDE_DIV", "NTN", 3, {false, false}}};

std::string interface_deck(const interface_case& c, const stacked_blocks& b, double to) {
  const int ndim = c.ndim;
  const std::string top = ndim == 2 ? "3" : "2";
  std::string held = " UPPER_NODES, U1, 0.0\n";
  std::string fixed = " LOWER_NODES, U1, 0.0\n LOWER_NODES, U2, 0.0\n";
  if (ndim == 3) {
    held += " UPPER_NODES, U2, 0.0\n";
    fixed += " LOWER_NODES, U3, 0.0\n";
  }
  const std::string load = "*DLOAD, INSTANT\n TOP, P" + top + ", " + num(pressure) +
                           "\n*OUTPUT, PRINT\n*NODE OUTPUT, NSET=UPPER_NODES\n U, RF\n*END STEP\n";
  // The layer's sand; its void ratio starts at the critical one of the pressed soil.
  const double mean = pressure * (1.0 + 2.0 * lateral) / 3.0;
  std::string sand;
  double e_critical = 0.0;
  if (c.sand == layer_sand::sanisand) {
    using namespace sanisand_sand;
    sand = num(c.roughness) + ", " + constants;
    e_critical = e0 - lambda_c * std::pow(mean / p_atm, xi);
  } else {
    sand = num(phi_c) + ", 0., " + num(hardness) + ", " + num(exponent) + ", 0.677, " + num(ec0) +
           ", 1.15, 0.14\n 2.5, 2., 5., 1.0E-4, 0.5, 6., 0.";
    if (c.sand == layer_sand::high_cycle) sand += std::string("\n ") + high_cycle_constants;
    e_critical = ec0 * std::exp(-std::pow(3.0 * mean / hardness, exponent));
  }
  const std::string high_cycle_sand =
      c.sand != layer_sand::high_cycle ? ""
                                       : "*MATERIAL, NAME=LAYER\n*MECHANICAL=HCA_HYPOPLASTICITY\n " + sand +
                                             "\n*DENSITY\n 0.\n*IMPLICITHCASTEPS\n PRESS\n SLIDE\n";
  if (c.sand != layer_sand::sanisand) sand = "1.0, " + sand;
  // The slide: each of U1, U2 (U1 alone in 2D) prescribed along the direction, zero where it is.
  std::string kept, slid;
  for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(ndim); ++i) {
    const std::string line = " UPPER_NODES, U" + std::to_string(i + 1) + ", ";
    if (c.along[i] == 0.0) kept += line + "0.0\n";
    else slid += line + num(to * c.along[i]) + "\n";
  }
  return b.deck + elastic_soil(1.0e4, poisson, 0.0) + high_cycle_sand +
         "*INTERACTION, NAME=I1, MECHANICAL=PENALTY\n 1.0E6\n*FRICTION, MODEL=" +
         c.law + "\n " + num(thickness) + ", " + sand + "\n*INITIAL CONDITIONS, TYPE=CONTACT\n UPPER, " +
         num(e_critical) + "\n*CONTACT PAIR, INTERACTION=I1, DISCRETISATION=" +
         c.discretisation + "\n UPPER, LOWER\n" +
         // Two increments, so that the second starts from the pressed soil.
         "*STEP, NAME=PRESS\n*STATIC\n 0.5, 1.0, 0.01, 0.5\n*BOUNDARY\n" + fixed + held + load +
         "*STEP, NAME=SLIDE\n*STATIC\n 0.1, 1.0, 0.001, 0.1\n*BOUNDARY\n" + fixed +
         kept + "*BOUNDARY, AMPLITUDE=DEFAULT\n" + slid + load;
}

// Slid along +x (or its direction) with one thread and back with several: the pull opposes the
// slide and ends within 1 % of the steady shear stress of the layer times the contact area 1.
void check_slides(std::span<const interface_case> cases) {
  constexpr int rf1_column = 4;  // time, U1 U2 U3, RF1 RF2 RF3
  for (const interface_case& c : cases) {
    const topology topo = c.ndim == 2 ? topology::quad4 : topology::hex8;
    const stacked_blocks b = stack(topo, c.ndim == 2 ? "U4-SOLID" : "U8-SOLID-3D", {1, 1, 1}, 0.0);
    const bool sanisand = c.sand == layer_sand::sanisand;
    const double limit = sanisand ? sanisand_sand::steady_shear(pressure, lateral, c.roughness)
                                  : steady_shear(pressure, lateral, c.held);
    // The SANISAND layer levels off after its void ratio has reached the bound: slid four times as far
    // (slid back too, after a reversal that its model registers inside the plastic increments).
    const double reach = sanisand ? 4.0 * slide : slide;
    for (const auto& [to, ncpus] : {std::pair{reach, 1}, std::pair{-reach, test_threads()}}) {
      const char* direction = c.along[0] == 1.0 ? "_" : c.along[0] == 0.0 ? "_y_" : "_xy_";
      const std::string job = std::string("interface_") + c.law + "_" + (c.discretisation[0] == 'N' ? "ntn" : "nts") +
                              std::to_string(c.ndim) + (c.roughness < 1.0 ? "_smooth" : "") + direction +
                              std::to_string(ncpus);
      SCOPED_TRACE(job);
      const fs::path dir = run_deck_or_throw(job, interface_deck(c, b, to), ncpus);
      for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(c.ndim); ++i)
        EXPECT_NEAR(summed_print_column(dir / (job + "-print-out"), "UPPER_NODES", rf1_column + static_cast<int>(i)),
                    -std::copysign(limit, to) * c.along[i], 0.01 * limit);
    }
  }
}

TEST(ContactInterfaceLaws, PlaneSlideIsResistedUpToTheSteadyStateOfTheShearLayer) { check_slides(plane_cases); }

TEST(ContactInterfaceLaws, HighCycleLayerInImplicitStepsResistsTheSlideUpToTheSteadyState) {
  check_slides(high_cycle_cases);
}

TEST(ContactInterfaceLaws, HighCycleLayerWithoutItsMaterialStopsWithItsMessage) {
  const interface_case& c = high_cycle_cases[0];
  const stacked_blocks b = stack(topology::quad4, "U4-SOLID", {1, 1, 1}, 0.0);
  std::string deck = interface_deck(c, b, slide);
  const std::size_t from = deck.find("*MATERIAL, NAME=LAYER"), to = deck.find("*INTERACTION");
  ASSERT_LT(from, to);
  deck.erase(from, to - from);
  for (const int ncpus : {1, test_threads()}) {
    const std::string job = "interface_without_high_cycle_material_" + std::to_string(ncpus);
    const fs::path dir = scratch_directory(job);
    const run_result r = run_deck(dir, job, deck, ncpus);
    EXPECT_EQ(r.status, 1) << r.screen;
    EXPECT_NE(joined_log(dir / (job + ".log"))
                  .find("The contact law HCA_HYPOPLASTICITY_RADIDE needs a material with the mechanical model "
                        "HCA_HYPOPLASTICITY, which supplies the settings of the high-cycle model."),
              std::string::npos);
  }
}

TEST(ContactInterfaceLaws, SanisandLayerSlideIsResistedUpToItsBoundingSurfaceAtTheLoosestState) {
  check_slides(sanisand_plane);
}

TEST(ContactInterfaceLaws, SanisandLayerOnFacesResistsASolidSlideUpToItsBoundingSurface) {
  check_slides(sanisand_solid_nts);
}

TEST(ContactInterfaceLaws, SanisandLayerAtNodesResistsASolidSlideUpToItsBoundingSurface) {
  check_slides(sanisand_solid_ntn);
}

// The layer dilates as it is sheared and lifts the slid block: within an increment the gap closes
// and opens again as the bodies move, and a layer that met the whole increment's gap at once would
// be sheared under a pressure well above the load and stand above its bounding surface at its end.
// Equilibrium iterated tightly, at the slide's increments, at half and at a quarter of them, the
// pull stands at the bounding surface alike.
TEST(ContactInterfaceLaws, SanisandLayerConvergedTightlyStandsAtItsBoundingSurfaceWhateverTheIncrement) {
  constexpr int rf1_column = 4;
  const std::string slide_step = "*STEP, NAME=SLIDE\n*STATIC\n 0.1, 1.0, 0.001, 0.1\n";
  const struct {
    const interface_case& c;
    const char* increment;
  } runs[] = {{sanisand_plane[0], "0.1"}, {sanisand_plane[0], "0.025"}, {sanisand_solid_nts[0], "0.1"},
              {sanisand_solid_nts[0], "0.05"}};
  for (const auto& [c, increment] : runs) {
    const topology topo = c.ndim == 2 ? topology::quad4 : topology::hex8;
    const stacked_blocks b = stack(topo, c.ndim == 2 ? "U4-SOLID" : "U8-SOLID-3D", {1, 1, 1}, 0.0);
    const double limit = sanisand_sand::steady_shear(pressure, lateral, c.roughness);
    std::string deck = interface_deck(c, b, 4.0 * slide);
    const std::size_t at = deck.find(slide_step);
    ASSERT_NE(at, std::string::npos);
    deck.replace(at, slide_step.size(),
                 std::string("*STEP, NAME=SLIDE\n*STATIC\n ") + increment + ", 1.0, 0.0001, " + increment +
                     "\n*CONTROLS, U, MODIFY\n 1e-4, 1e-6, 1e-4, 1e-8, 1e-8, 1.0\n");
    const std::string job = std::string("interface_sanisand_tight_") + std::to_string(c.ndim) + "d_" + increment;
    SCOPED_TRACE(job);
    const fs::path dir = run_deck_or_throw(job, deck, 1);
    EXPECT_NEAR(summed_print_column(dir / (job + "-print-out"), "UPPER_NODES", rf1_column), -limit, 0.005 * limit);
  }
}

// In 3D, one law per test (each slide takes some seconds).
TEST(ContactInterfaceLaws, SlideOverTheSoilsLateralStressesIsResistedUpToTheSteadyState) { check_slides(radide_solid); }

TEST(ContactInterfaceLaws, SolidSlideAlongTheOtherTangentIsResistedAlike) { check_slides(solid_along_y); }

TEST(ContactInterfaceLaws, SanisandLayerResistsASolidSlideAlongTheOtherTangentAlike) { check_slides(sanisand_along_y); }

TEST(ContactInterfaceLaws, SlideOverEvolvingLateralStressesIsResistedUpToTheCriticalState) { check_slides(stutz_solid); }

TEST(ContactInterfaceLaws, SlideOverLateralStressesOfTheLastStepIsResistedUpToTheCriticalState) {
  check_slides(div_solid);
}

}  // namespace
}  // namespace radide::verify
