#include "load/flow_loads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "fem/faces.h"
#include "load/face_points.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

void check_plane(const element_type_ty& type, const char* routine) {
  if (type.shape != element_shape::rectangular && type.shape != element_shape::triangular)
    report_error(std::string(routine) + ": element type " + std::string(trim_right(type.name)) +
                 " is not a plane element (rectangular or triangular)");
}

// Entry of the pore pressure of element node `node` (0-based): the node's pore-water slot;
// no_pressure when the type has none.
constexpr std::size_t no_pressure = static_cast<std::size_t>(-1);

std::size_t pressure_entry(const element_type_ty& type, int node) {
  for (std::size_t s = 0; s < type.dofs.size(); ++s)
    if (type.dofs[s] == dof_kind::pw) return static_cast<std::size_t>(node) * type.dofs.size() + s;
  return no_pressure;
}

// Whether the pore pressure is interpolated from the corner nodes only: the number after the
// first P of the name is no larger than the shape's corner count (U6P3, U8P4, U8PP4, ...), so
// the middle nodes of a quadratic face carry no pressure of their own (U9P8 and U8P8 carry it).
bool lower_order_pressure(const element_type_ty& type) {
  const std::string_view n = trim_right(type.name);
  if (n.empty() || n[0] != 'U') return false;
  std::size_t p = n.find('P');
  while (p != std::string_view::npos && p + 1 < n.size() && n[p + 1] == 'P') ++p;
  if (p == std::string_view::npos || p + 1 >= n.size()) return false;
  int np = 0;
  for (std::size_t i = p + 1; i < n.size() && n[i] >= '0' && n[i] <= '9'; ++i) np = 10 * np + (n[i] - '0');
  const int corners = type.shape == element_shape::triangular ? 3 : 4;
  return np > 0 && np < type.nnodes && np <= corners;
}

// Shares of the face nodes in a face integral of the pore pressure's interpolation: A(k), the
// integral of the pressure's face shape function of node k over the face (times 2 pi r on
// axisymmetric types). Where the pressure lives at every face node these are the consistent
// integrals of the face's shape functions (1/6, 2/3, 1/6 of a straight quadratic edge); where it
// lives at the corners of a quadratic face, the integrals of the linear corner functions, which
// are N1 + N3/2 and N2 + N3/2 of the quadratic ones, and the middle node takes no share.
struct face_integrals {
  int n = 0;
  std::array<double, 3> A{};
};

face_integrals pressure_face_shares(const element_type_ty& type, int iface, std::span<const double> coords) {
  check_plane(type, "get_flow_2d");
  const face_integration_points points = edge_points(type, iface, coords);
  const std::array<double, max_face_nodes> A = lumped_face_measures(points);
  face_integrals f;
  f.n = points.n;
  for (int k = 0; k < f.n; ++k) f.A[static_cast<std::size_t>(k)] = A[static_cast<std::size_t>(k)];
  if (f.n == 3 && lower_order_pressure(type)) {
    f.A[0] += 0.5 * f.A[2];
    f.A[1] += 0.5 * f.A[2];
    f.A[2] = 0.0;
  }
  return f;
}

// The sign of a face flux in the pressure rows of the type. The u-p families (and the flow
// types) write their water balance as storage plus outflow on the right-hand side, so the
// outflow c of a face enters as +c; the u-p-U types write the negative of that balance, so the
// same outflow enters their rows as -c (and its derivative with it).
double pressure_row_sign(const element_type_ty& type) {
  return type.routine == element_routine::upu_saturated ? -1.0 : 1.0;
}

// The face flux Q of n face nodes, with its derivative D when a matrix is given, in the sign of
// the type's pressure rows.
void place_face_flux(const element_type_ty& type, int iface, int n, std::array<double, 3> Q, std::array<double, 3> D,
                     std::span<double> load_vector, std::span<double> load_matrix) {
  const double sign = pressure_row_sign(type);
  for (int k = 0; k < n; ++k) {
    Q[static_cast<std::size_t>(k)] *= sign;
    D[static_cast<std::size_t>(k)] *= sign;
  }
  const std::span<const double> q(Q.data(), static_cast<std::size_t>(n));
  const std::span<const double> d = load_matrix.empty() ? std::span<const double>{}
                                                        : std::span<const double>(D.data(), static_cast<std::size_t>(n));
  transform_flux(type, iface, q, load_vector, d, load_matrix);
}

}  // namespace

bool is_pressure_only_type(const element_type_ty& type) {
  return type.routine == element_routine::p;
}

bool has_pore_pressure(const element_type_ty& type) { return pressure_entry(type, 0) != no_pressure; }

void transform_flux(const element_type_ty& type, int iface, std::span<const double> flux,
                    std::span<double> element_vector, std::span<const double> dflux, std::span<double> element_matrix) {
  if (dflux.empty() != element_matrix.empty())
    report_error("transform_flux: the flux derivative and the element matrix of element type " +
                 std::string(trim_right(type.name)) + " must be given together");
  check_plane(type, "transform_flux");
  const std::span<const int> nodes = fem::face_extraction_nodes(type.shape, type.interpolation, iface);
  const std::size_t ndof = element_vector.size();
  for (std::size_t k = 0; k < nodes.size() && k < flux.size(); ++k) {
    const std::size_t i = pressure_entry(type, nodes[k]);
    if (i >= ndof)
      report_error("transform_flux: element type " + std::string(trim_right(type.name)) +
                   " has no pressure at face node " + std::to_string(k + 1) + " of face " + std::to_string(iface));
    element_vector[i] = flux[k];
    if (!dflux.empty() && k < dflux.size()) element_matrix[i * ndof + i] = dflux[k];
  }
}

std::array<double, 3> extract_pore_water_pressure(const element_type_ty& type, int iface,
                                                  std::span<const double> solution) {
  check_plane(type, "extract_pore_water_pressure");
  const std::span<const int> nodes = fem::face_extraction_nodes(type.shape, type.interpolation, iface);
  std::array<double, 3> pw{};
  if (pressure_entry(type, 0) == no_pressure) {
    std::fputs((" Subroutine \"extract_pore_water_pressure\" has no rule for element type " +
                std::string(trim_right(type.name)) + ".\n").c_str(), stdout);
    std::fflush(stdout);
    return pw;
  }
  for (std::size_t k = 0; k < nodes.size() && k < pw.size(); ++k) {
    const std::size_t i = pressure_entry(type, nodes[k]);
    if (i < solution.size()) pw[k] = solution[i];
  }
  if (nodes.size() == 3 && lower_order_pressure(type)) pw[2] = 0.5 * (pw[0] + pw[1]);
  return pw;
}

void get_flow_2d(const element_type_ty& type, int iface, double c, std::span<const double> coords,
                 std::span<double> load_vector, std::span<double> load_matrix) {
  const face_integrals f = pressure_face_shares(type, iface, coords);
  std::array<double, 3> Q{}, D{};
  for (std::size_t k = 0; k < static_cast<std::size_t>(f.n); ++k) Q[k] = c * f.A[k];
  place_face_flux(type, iface, f.n, Q, D, load_vector, load_matrix);
}

void get_drainage_only_2d(const element_type_ty& type, int iface, double c, std::span<const double> solution,
                          std::span<const double> coords, std::span<double> load_vector,
                          std::span<double> load_matrix) {
  const face_integrals f = pressure_face_shares(type, iface, coords);
  const std::array<double, 3> pw = extract_pore_water_pressure(type, iface, solution);
  std::array<double, 3> Q{}, D{};
  for (std::size_t k = 0; k < static_cast<std::size_t>(f.n); ++k) {
    Q[k] = c * f.A[k] * std::max(pw[k], 0.0);
    D[k] = pw[k] > 0.0 ? -c * f.A[k] : 0.0;
  }
  place_face_flux(type, iface, f.n, Q, D, load_vector, load_matrix);
}

void get_water_face_flux_2d(const element_type_ty& type, int iface, double c, bool drainage, const water_face& face,
                            std::span<const double> current_coords, std::span<const double> increment,
                            std::span<double> load_vector, std::span<double> load_matrix) {
  check_plane(type, "get_water_face_flux_2d");
  if (!(face.dt > 0.0) || !(face.porosity > 0.0)) return;
  std::size_t w1 = no_pressure, u1 = no_pressure;
  for (std::size_t s = 0; s < type.dofs.size(); ++s) {
    if (type.dofs[s] == dof_kind::w1) w1 = s;
    if (type.dofs[s] == dof_kind::u1) u1 = s;
  }
  if (w1 == no_pressure || u1 == no_pressure) return;
  const std::size_t stride = type.dofs.size(), ndof = load_vector.size();
  const std::span<const int> nodes = fem::face_extraction_nodes(type.shape, type.interpolation, iface);
  const face_integration_points points = edge_points(type, iface, current_coords);
  const std::array<double, max_face_nodes> A = lumped_face_measures(points);
  // Outward unit normal of the face's chord, the element's centre on its inner side.
  const auto x = [&](int node, int i) { return current_coords[static_cast<std::size_t>(2 * node + i)]; };
  const int a = nodes[0], b = nodes[1];
  std::array<double, 2> n{x(b, 1) - x(a, 1), x(a, 0) - x(b, 0)};
  const double length = std::hypot(n[0], n[1]);
  if (!(length > 0.0)) return;
  double outward = 0.0;
  const int nn = static_cast<int>(current_coords.size() / 2);
  for (int k = 0; k < nn; ++k)
    for (int i = 0; i < 2; ++i) outward += (0.5 * (x(a, i) + x(b, i)) - x(k, i)) * n[static_cast<std::size_t>(i)];
  for (double& v : n) v = (outward < 0.0 ? -v : v) / length;
  for (std::size_t k = 0; k < nodes.size() && k < static_cast<std::size_t>(points.n); ++k) {
    const std::size_t base = static_cast<std::size_t>(nodes[k]) * stride;
    const std::size_t last = base + std::max(w1, u1) + 1;  // the second component of the later field
    if (last >= ndof || last >= increment.size()) continue;
    double g = 0.0;
    for (std::size_t i = 0; i < 2; ++i) g += (increment[base + w1 + i] - increment[base + u1 + i]) * n[i];
    double p = 0.0, stiffness = face.seal_stiffness;
    if (!drainage) {
      p = stiffness * (g - c * face.dt / face.porosity);
    } else {
      if (g > 0.0 && c > 0.0) stiffness = std::min(stiffness, face.porosity / (c * face.dt));
      p = stiffness * g;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      load_vector[base + w1 + i] -= A[k] * p * n[i];
      if (load_matrix.empty()) continue;
      for (std::size_t j = 0; j < 2; ++j) {
        const double kij = A[k] * stiffness * n[i] * n[j];
        load_matrix[(base + w1 + i) * ndof + base + w1 + j] += kij;
        load_matrix[(base + w1 + i) * ndof + base + u1 + j] -= kij;
      }
    }
  }
}

}  // namespace radide
