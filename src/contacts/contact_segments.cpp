#include "contacts/contact_segments.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>

#include "contacts/contact_context.h"
#include "contacts/contact_faces.h"
#include "contacts/contact_gather_scatter.h"
#include "contacts/contact_nodes.h"
#include "contacts/contact_selection.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/faces.h"
#include "fem/shape_functions.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/fformat.h"

namespace radide {


namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr const char* no_3d_message =
    "FOR 3D the computation of the tangential contact in submodule STS_integration has to be added";

// Points per segment the work arrays below hold at most.
constexpr int max_points = 9;

std::string text(int v) { return std::to_string(v); }

// N of a line face of nn nodes at xi (2 nodes also for a third column that stays unused).
void beam_shape(std::span<double> N, int nn, double xi) {
  fem::shape_function(N.first(at(nn)), nn, std::span<const double>(&xi, 1), element_shape::beam);
}

contact_node_obj& node_of(const contact_context& ctx, int surface, int position) {
  return ctx.records.surfaces[at(surface)].nodes[at(position)];
}

int element_label(const contact_context& ctx, int e) {
  return e >= 0 && at(e) < ctx.elements.no.size() ? ctx.elements.no[at(e)].label : 0;
}

// Copies the first entries of src into dst (as many as both hold).
void copy_into(std::vector<double>& dst, std::span<const double> src) {
  const std::size_t n = std::min(dst.size(), src.size());
  std::copy_n(src.begin(), n, dst.begin());
}

constexpr double inf = std::numeric_limits<double>::infinity();

// The converged shear of a pairing at the local coordinate xi of a slave face: linear between
// the nearest stored points on either side, the nearest point's beyond the last one; false when
// the face has no stored point of the pairing. The table is sorted by pairing, element, face and
// coordinate.
bool converged_point_shear(const surface_obj& surf, int pairing, int element, int face, double xi, double& tau) {
  const auto& t = surf.point_shear_conv;
  const double g = pairing, e = element, f = face;
  const auto first = std::lower_bound(t.begin(), t.end(), std::array<double, 5>{g, e, f, -inf, 0.0});
  const auto last = std::upper_bound(t.begin(), t.end(), std::array<double, 5>{g, e, f, inf, 0.0});
  if (first == last) return false;
  const auto above = std::lower_bound(first, last, std::array<double, 5>{g, e, f, xi, -inf});
  if (above == first || above == last) {
    tau = (above == last ? *(last - 1) : *first)[4];
    return true;
  }
  const auto& b = *(above - 1);
  const auto& a = *above;
  tau = a[3] > b[3] ? b[4] + (a[4] - b[4]) * (xi - b[3]) / (a[3] - b[3]) : b[4];
  return true;
}

// The stretch of a line face of nn nodes that face node k stands for in the results, in the
// face's coordinate: the weights of Simpson's rule on a quadratic face (a sixth of the face at
// each end node, two thirds at the middle node), of the trapezoid rule on a linear one.
std::array<double, 2> tributary_stretch(int nn, int k) {
  if (nn == 3) return k == 0 ? std::array<double, 2>{-1.0, -2.0 / 3.0}
                     : k == 1 ? std::array<double, 2>{2.0 / 3.0, 1.0}
                              : std::array<double, 2>{-2.0 / 3.0, 2.0 / 3.0};
  return k == 0 ? std::array<double, 2>{-1.0, 0.0} : std::array<double, 2>{0.0, 1.0};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Point tables of a face

void assign_segment_beam(const contact_context& ctx, std::vector<double>& coords, std::vector<double>& disp,
                         std::vector<double>& disp_inc, std::vector<double>& gap, std::vector<double>& stress,
                         std::vector<double>& statev,
                         int is_slave, int with_statev, const segment_beam_points& p,
                         const std::array<int, 4>& end_nodes, int nn, const segment_row& row, int slave_surface,
                         int master_surface, int mid_node, int mid_node_side) {
  const int ndim = ctx.model.ndim;
  const auto cells = at(ndim * nn);
  coords.assign(cells, 0.0);
  disp.assign(cells, 0.0);
  disp_inc.assign(cells, 0.0);
  gap.assign(cells, 0.0);
  stress.assign(cells, 0.0);
  const contact_node_obj& e1 = node_of(ctx, slave_surface, end_nodes[0]);
  const contact_node_obj& e2 = node_of(ctx, slave_surface, end_nodes[1]);
  const contact_node_obj& e3 = node_of(ctx, master_surface, end_nodes[2]);
  const contact_node_obj& e4 = node_of(ctx, master_surface, end_nodes[3]);
  const int nsv = static_cast<int>(e1.statev_conv.size());
  if (with_statev != 0) statev.assign(at(nsv * nn), 0.0);
  if (e2.statev_conv.size() != e1.statev_conv.size() || e3.statev_conv.size() != e1.statev_conv.size() ||
      e4.statev_conv.size() != e1.statev_conv.size())
    report_error("The nodes of one segment do not have the same number of statevs. Submodule assign_segment_beam.");

  const int own_surface = is_slave != 0 ? slave_surface : master_surface;
  const contact_node_obj* first = is_slave != 0 ? &e1 : &e3;
  const contact_node_obj* second = is_slave != 0 ? &e2 : &e4;
  const contact_node_obj* mid = nn == 3 ? &node_of(ctx, own_surface, mid_node) : nullptr;

  const auto place = [&](std::vector<double>& t, int col, std::span<const double> v) {
    for (int i = 0; i < ndim; ++i) t[at(col * ndim + i)] = v[at(i)];
  };
  const auto positions = [&](int c1, int c2) {
    place(coords, c1, p.x_start), place(disp, c1, p.d_start), place(disp_inc, c1, p.dinc_start);
    place(coords, c2, p.x_end), place(disp, c2, p.d_end), place(disp_inc, c2, p.dinc_end);
    if (nn == 3) place(coords, 2, p.x_mid), place(disp, 2, p.d_mid), place(disp_inc, 2, p.dinc_mid);
  };
  // Values of one node in column col: stress, gap, state variables.
  const auto copy_node = [&](int col, const contact_node_obj& n) {
    for (int i = 0; i < ndim; ++i) {
      stress[at(col * ndim + i)] = i < static_cast<int>(n.stress_conv.size()) ? n.stress_conv[at(i)] : 0.0;
      gap[at(col * ndim + i)] = i < static_cast<int>(n.gap_conv.size()) ? n.gap_conv[at(i)] : 0.0;
    }
    if (with_statev != 0)
      for (int j = 0; j < nsv && j < static_cast<int>(n.statev_conv.size()); ++j)
        statev[at(col * nsv + j)] = n.statev_conv[at(j)];
  };
  // Interpolation at xi from the face nodes in the order (a, b, mid); a null node adds nothing.
  const auto interpolate = [&](int col, double xi, const contact_node_obj* a, const contact_node_obj* b) {
    double N[3] = {0.0, 0.0, 0.0};
    beam_shape(N, nn, xi);
    const contact_node_obj* order[3] = {a, b, mid};
    for (int k = 0; k < nn; ++k) {
      const contact_node_obj* n = order[k];
      if (n == nullptr) continue;
      for (int i = 0; i < ndim; ++i) {
        if (i < static_cast<int>(n->stress_conv.size())) stress[at(col * ndim + i)] += N[k] * n->stress_conv[at(i)];
        if (i < static_cast<int>(n->gap_conv.size())) gap[at(col * ndim + i)] += N[k] * n->gap_conv[at(i)];
      }
      if (with_statev != 0)
        for (int j = 0; j < nsv && j < static_cast<int>(n->statev_conv.size()); ++j)
          statev[at(col * nsv + j)] += N[k] * n->statev_conv[at(j)];
    }
  };
  // The end nodes in the order mid_node_side gives them; none for another code.
  const contact_node_obj* g_first = mid_node_side == 1 ? second : mid_node_side == 2 ? first : nullptr;
  const contact_node_obj* g_second = mid_node_side == 1 ? first : mid_node_side == 2 ? second : nullptr;

  const int c = row[seg_col_kind];
  if (c == 1 || c == 6) {
    positions(0, 1);
    const bool own_nodes = (c == 1) == (is_slave != 0);
    if (own_nodes) {
      copy_node(0, *first);
      copy_node(1, *second);
      if (nn == 3) copy_node(2, *mid);
    } else {
      interpolate(0, p.xi_start, g_first, g_second);
      interpolate(1, p.xi_end, g_first, g_second);
      if (nn == 3) {
        if (c == 1) interpolate(2, p.xi_mid, first, second);  // the master's middle point: fixed order
        else interpolate(2, p.xi_mid, g_first, g_second);
      }
    }
  } else if (c >= 2 && c <= 5) {
    if (is_slave != 0) {
      positions(0, 1);
      copy_node(0, *first);
      interpolate(1, p.xi_end, g_first, g_second);
    } else {
      positions(1, 0);
      copy_node(1, *first);
      interpolate(0, p.xi_start, g_first, g_second);
    }
    if (nn == 3) interpolate(2, p.xi_mid, g_first, g_second);
  }

  for (int k = 0; k < 2 && k < nn; ++k)
    for (int i = 0; i < ndim; ++i)
      if (std::isnan(stress[at(k * ndim + i)]))
        report_error("STS assign_segment_beam has NaN in stress of segment with node" + text(row[seg_col_label1]));
}

void get_local_coord_third_node(double xi_node, double xi_end, int start_inside, int reversed, int is_slave,
                                int configuration, double& eta_mid, int& mid_node_side) {
  const double a = xi_node, b = xi_end;
  eta_mid = 10.0;
  if (a > b) {
    if (b < 0.01) eta_mid = 2.0 * b / (b - 1.0) - 1.0;
    if (start_inside != 0 && a > -0.01 && b < 0.01) eta_mid = 1.0 - 2.0 * a / (a - b);
    mid_node_side = 1;
  } else if (a < b) {
    if (b > -0.01) {
      eta_mid = 1.0 - 2.0 * b / (b + 1.0);
      if (start_inside != 0 && a < 0.01) eta_mid = 1.0 - 2.0 * b / (b - a);
    }
    mid_node_side = 2;
  }
  if (is_slave != 0) {
    if (reversed != 0 && eta_mid < 2.0) eta_mid = -eta_mid;
    if (configuration == 1) eta_mid = 0.0;
  } else if (eta_mid < 2.0) {
    eta_mid = -eta_mid;
  }
}

void print_seg(std::span<const double> a, std::span<const double> b, int step, int increment, int write) {
  namespace fs = std::filesystem;
  const fs::path dir = "segment_istep" + text(step);
  std::error_code ec;
  if (increment == 1) {
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
  }
  if (write != 1) return;
  std::ofstream out(dir / ("_step_" + text(step) + "_iinc_" + text(increment) + ".dat"), std::ios::app);
  std::string line;
  for (std::span<const double> t : {a, b})
    for (int k = 0; k < 6; ++k) line += ff::E(t[at(k)], 11, 4);
  out << line << '\n';
}

// ---------------------------------------------------------------------------------------------
// Classification of one side

int surface_label_position(const contact_context& ctx, std::span<const int> labels, int surface, int label) {
  if (label == 0) return -1;
  const int k = surface >= 0 && at(surface) < ctx.records.surfaces.size() ? surface_node_of_label(ctx, surface, label)
                                                                           : -1;
  if (k >= 0 && at(k) < labels.size() && labels[at(k)] == label) return k;
  const auto it = std::find(labels.begin(), labels.end(), label);
  return it == labels.end() ? -1 : static_cast<int>(it - labels.begin());
}

int segment_node_position(const contact_context& ctx, std::span<const int> labels, int label, int iseg, int surface) {
  const int k = surface_label_position(ctx, labels, surface, label);
  if (k < 0)
    report_error("Node " + text(label) + " of segment " + text(iseg + 1) + " was not found in surface " +
                 ctx.records.surfaces[at(surface)].name + ".");
  return k;
}

void extract_segment_information(const contact_context& ctx, const segment_row& row, int surface, int iseg,
                                 int is_slave) {
  segment_base_obj& s = ctx.work.segment.seg[at(iseg)];
  const int c = row[seg_col_kind];
  if (c < 1 || c > 6) return;
  const bool slave = is_slave != 0;
  const std::span<const int> labels = slave ? s.node_labels_a : s.node_labels_b;
  const int c1 = slave ? row[seg_col_label1] : row[seg_col_master1];
  const int c2 = slave ? row[seg_col_label2] : row[seg_col_master2];
  // Defining and second label by kind.
  int defining = c1, second = c2;
  if (slave && (c == 3 || c == 5)) std::swap(defining, second);
  if (!slave && c == 2) std::swap(defining, second);
  if (!slave && c == 3) defining = second = c2;
  if (!slave && c == 4) defining = second = c1;
  int& ref = slave ? s.ref_node_a : s.ref_node_b;
  int& other = slave ? s.other_node_a : s.other_node_b;
  (slave ? s.ref_label_a : s.ref_label_b) = defining;
  ref = segment_node_position(ctx, labels, defining, iseg, surface);
  other = segment_node_position(ctx, labels, second, iseg, surface);
  std::vector<double>& xs = slave ? s.xi_ref_a : s.xi_ref_b;
  std::vector<double>& xe = slave ? s.xi_end_a : s.xi_end_b;
  const auto xi_of = [&](int position) { return node_of(ctx, surface, position).xi; };
  const auto ones = [](std::vector<double>& v) { std::fill(v.begin(), v.end(), 1.0); };
  if (slave) {
    switch (c) {
      case 1: ones(xe); break;
      case 2: case 5: xe = xi_of(other); break;
      case 3: case 4: xe = xi_of(ref); break;
      case 6: xs = xi_of(ref), xe = xi_of(other); break;
      default: break;
    }
  } else {
    switch (c) {
      case 1: xs = xi_of(ref), xe = xi_of(other); break;
      case 2: ones(xs), xe = xi_of(other); break;
      case 3: case 4: case 5: xe = xi_of(ref); break;
      case 6: ones(xe); break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Integration of one segment

void interpolate_and_integrate(const contact_context& ctx, int ipair, int step, int increment, int iteration,
                               int iseg) {
  segment_base_obj& s = ctx.work.segment.seg[at(iseg)];
  const int ndim = ctx.model.ndim;
  const int na = s.nnodes_a, nb = s.nnodes_b;
  const int ngp = static_cast<int>(s.eta_gp.size());
  if (ngp > max_points) report_error("Number of integration points per segment is not supported");
  const int nsv = s.nstatev;

  // The clearance of the reference node's interaction.
  const contact_node_obj& ref = node_of(ctx, s.surface_a, s.ref_node_a);
  const int iint = ref.interaction_index;
  if (iint < 0 || at(iint) >= ctx.records.interactions.size())
    report_error("Interaction " + ref.interaction + " of segment " + text(iseg + 1) +
                 " was not found.");
  const double clearance = at(iint) < ctx.records.options.size() ? ctx.records.options[at(iint)].clearance : 0.0;

  const element_type_ty& type_a = element_type_of(ctx.elements.no[at(s.element_a)].itype);
  const element_type_ty& type_b = element_type_of(ctx.elements.no[at(s.element_b)].itype);
  const auto interpolation = [](const std::string& name) {
    return name == "quadratic" ? element_interpolation::quadratic : element_interpolation::linear;
  };
  const element_interpolation ia = interpolation(s.interp_a), ib = interpolation(s.interp_b);

  // Per point: weights, normals, tangents, contact tangents.
  std::array<double, max_points> wa{}, wb{};
  std::array<double, max_points * 2> ns{}, nm{}, ts{}, tm{};
  std::array<double, max_points * 4> K{};
  // Radius of the slave point, for the ring factor of an axisymmetric model.
  std::array<double, max_points> ra{};
  // Gap and its increment in this increment at each point, for the turn of the normal.
  std::array<double, max_points * 2> gaps{}, gap_increments{};

  // A segment that returns early (a piece of no length) adds nothing: its face vectors and its
  // tangent stay zero, at their full size for the scatter.
  const int nab = (na + nb) * ndim;
  const auto zero_faces = [&] {
    std::fill(s.rhs_a.begin(), s.rhs_a.end(), 0.0), std::fill(s.rhs_b.begin(), s.rhs_b.end(), 0.0);
    std::fill(s.stiff_a.begin(), s.stiff_a.end(), 0.0), std::fill(s.stiff_b.begin(), s.stiff_b.end(), 0.0);
    s.stiff_coupled.assign(at(nab * nab), 0.0);
    s.stiff_held.assign(at(nab * nab), 0.0);
    s.gp_force_weight.assign(at(ngp), 0.0);
  };

  // Values of one side at point ip, interpolated from its segment points: position x,
  // displacement u, increment du, and the point's stress, gaps and state variables.
  const auto interpolate_side = [&](int ip, int n, const std::vector<double>& coords, const std::vector<double>& disp,
                                    const std::vector<double>& inc, const std::vector<double>& stress,
                                    const std::vector<double>& gap, const std::vector<double>& statev_nodes,
                                    double* x, double* u, double* du, std::vector<double>& gp_stress,
                                    std::vector<double>& gp_gap, std::vector<double>& gp_slip,
                                    std::vector<double>& gp_statev) {
    double N[3] = {0.0, 0.0, 0.0};
    beam_shape(N, n, s.eta_gp[at(ip)]);
    const std::size_t nsv_side = statev_nodes.size() / at(std::max(n, 1));
    for (int i = 0; i < ndim; ++i) x[i] = u[i] = du[i] = gp_stress[at(ip * ndim + i)] = 0.0;
    for (int j = 0; j < nsv; ++j) gp_statev[at(ip * nsv + j)] = 0.0;
    gp_gap[at(ip)] = gp_slip[at(ip)] = 0.0;
    for (int k = 0; k < n; ++k) {
      for (int i = 0; i < ndim; ++i) {
        const auto c = at(k * ndim + i);
        x[i] += N[k] * coords[c], u[i] += N[k] * disp[c], du[i] += N[k] * inc[c];
        gp_stress[at(ip * ndim + i)] += N[k] * stress[c];
      }
      gp_gap[at(ip)] += N[k] * gap[at(k * ndim)];
      gp_slip[at(ip)] += N[k] * gap[at(k * ndim + 1)];
      for (std::size_t j = 0; j < at(nsv) && j < nsv_side; ++j)
        gp_statev[at(ip * nsv) + j] += N[k] * statev_nodes[at(k) * nsv_side + j];
    }
  };

  thread_local std::vector<char> shear_held, normal_held;
  shear_held.assign(at(ngp), 0);
  normal_held.assign(at(ngp), 0);
  s.gp_status.assign(at(ngp), -1);
  for (int ip = 0; ip < ngp; ++ip) {
    double xs[3] = {}, xm[3] = {}, us[3] = {}, um[3] = {}, dus[3] = {}, dum[3] = {};
    interpolate_side(ip, na, s.coords_a, s.disp_a, s.disp_inc_a, s.stress_a, s.gap_a, s.statev_nodes_a, xs, us, dus,
                     s.gp_vector1_a, s.gp_value1_a, s.gp_value2_a, s.statev_gp_a);
    converged_point_shear(ctx.records.surfaces[at(s.surface_a)], ipair, s.element_a, s.face_a, s.xi_gp_a[at(ip)],
                          s.gp_vector1_a[at(ip * ndim + 1)]);
    interpolate_side(ip, nb, s.coords_b, s.disp_b, s.disp_inc_b, s.stress_b, s.gap_b, s.statev_nodes_b, xm, um, dum,
                     s.gp_vector1_b, s.gp_value1_b, s.gp_value2_b, s.statev_gp_b);
    ra[at(ip)] = xs[0];

    // Length element of the segment on each face.
    const auto weight = [&](const std::vector<double>& X, int n, double xi_gp, double xi_node, double xi_end) {
      if (n != 2 && n != 3) return 0.0;
      double dN[3] = {0.0, 0.0, 0.0};
      fem::shape_function_derivative(std::span<double>(dN, at(n)), std::span<const double>(&xi_gp, 1), 1, n,
                                     element_shape::beam);
      double a[3] = {0.0, 0.0, 0.0};
      for (int k = 0; k < n; ++k)
        for (int i = 0; i < ndim; ++i) a[i] += dN[k] * X[at(k * ndim + i)];
      const double len = std::hypot(a[0], a[1], a[2]);
      if (n == 2) return len * s.weight_gp[at(ip)] * std::abs(xi_node - xi_end) * 0.5;
      const double e = s.eta_gp[at(ip)];
      const double d = (e - 0.5) * xi_node + (e + 0.5) * xi_end - e * (xi_node + xi_end);
      return len * s.weight_gp[at(ip)] * std::abs(d);
    };
    wa[at(ip)] = weight(s.face_coords_a, static_cast<int>(s.face_coords_a.size()) / ndim, s.xi_gp_a[at(ip)],
                        s.xi_start_a[0], s.xi_end_a[0]);
    wb[at(ip)] = weight(s.face_coords_b, static_cast<int>(s.face_coords_b.size()) / ndim, s.xi_gp_b[at(ip)],
                        s.xi_start_b[0], s.xi_end_b[0]);
    if (wa[at(ip)] < 1e-13 || wb[at(ip)] < 1e-13) {
      report_warning("STS Integration has negative area for element " +
                     text(element_label(ctx, wa[at(ip)] < 1e-13 ? s.element_a : s.element_b)) + ".");
      zero_faces();
      return;
    }

    double g[3] = {}, dg[3] = {};
    for (int i = 0; i < ndim; ++i) g[i] = xs[i] - xm[i], dg[i] = dus[i] - dum[i];
    for (int i = 0; i < 2; ++i) gaps[at(ip * 2 + i)] = g[i], gap_increments[at(ip * 2 + i)] = dg[i];
    const std::span<const double> eta(&s.eta_gp[at(ip)], 1);
    const std::span<double> n_s(&ns[at(ip * 2)], 2), n_m(&nm[at(ip * 2)], 2), t_s(&ts[at(ip * 2)], 2),
        t_m(&tm[at(ip * 2)], 2);
    if (ndim != 2) report_error(no_3d_message);
    get_normal_vector_of_point(type_a.shape, ia, ndim, na, s.coords_a, eta, n_s);
    get_normal_vector_of_point(type_b.shape, ib, ndim, nb, s.coords_b, eta, n_m);
    if (std::isnan(n_s[0]) || std::isnan(n_s[1]))
      report_error("STS Integration has NaN in normal of slave in element " + text(element_label(ctx, s.element_a)));
    if (std::isnan(n_m[0]) || std::isnan(n_m[1]))
      report_error("STS Integration has NaN in normal of master in element " + text(element_label(ctx, s.element_b)));
    get_tangential(t_s, s.coords_a, ndim, na, s.eta_gp[at(ip)]);
    get_tangential(t_m, s.coords_b, ndim, nb, s.eta_gp[at(ip)]);
    if (s.ref_is_second_a != 0) n_s[0] = -n_s[0], n_s[1] = -n_s[1];
    if (s.ref_is_second_b != 0) n_m[0] = -n_m[0], n_m[1] = -n_m[1];
    // The tangents run along the segment's points, from the slave face's second node to its first
    // when the segment starts there. The shear stress and the tangential position that the
    // contact nodes keep from one increment to the next are components along the slave face's
    // own direction, whichever segment wrote them and whichever reads them: both tangents (the
    // master's runs with the slave's) are turned with the slave normal.
    if (s.ref_is_second_a != 0) t_s[0] = -t_s[0], t_s[1] = -t_s[1], t_m[0] = -t_m[0], t_m[1] = -t_m[1];
    // The contact's frame is the master face's: a slave point on a master face is pushed along
    // that face's normal, so that frictionless contact takes no force along the master face
    // whatever the tilt of the slave face. n_s and t_s become the master's normal turned to face
    // the slave's (pointing out of the slave body) and the tangent across it in the slave
    // tangent's sense of turn; t_m runs with t_s.
    {
      const double facing = n_m[0] * n_s[0] + n_m[1] * n_s[1] < 0.0 ? -1.0 : 1.0;
      const double sense = n_s[0] * t_s[1] - n_s[1] * t_s[0] < 0.0 ? -1.0 : 1.0;
      n_s[0] = facing * n_m[0], n_s[1] = facing * n_m[1];
      t_s[0] = -sense * n_s[1], t_s[1] = sense * n_s[0];
      t_m[0] = t_s[0], t_m[1] = t_s[1];
    }

    // Normal gap and its increment in this increment.
    const double gn = g[0] * n_s[0] + g[1] * n_s[1];
    const double pn = (g[0] - clearance) * n_s[0] + (g[1] - clearance) * n_s[1];
    const double dgn_closed = dg[0] * n_s[0] + dg[1] * n_s[1];
    double dgn = dgn_closed;
    if (s.gp_value1_a[at(ip)] - clearance > 0.0) dgn = pn < 0.0 ? pn : pn == 0.0 ? dgn_closed : 0.0;
    // Tangential relative position and slip increment along the signed slave tangent.
    const double gt = -(t_s[0] * g[0] + t_s[1] * g[1]);
    const double dgt = -(t_s[0] * dg[0] + t_s[1] * dg[1]);
    s.gp_value1_a[at(ip)] = s.gp_value1_b[at(ip)] = gn;
    s.gp_value2_a[at(ip)] = s.gp_value2_b[at(ip)] = gt;

    s.law_state = {-1, -1};
    contact_point_args a;
    a.slave_side = 1;
    a.kstep = step, a.kinc = increment, a.iteration = iteration, a.pairing = ipair;
    a.slave_node = s.ref_node_a, a.master_node = s.ref_node_b, a.ndim = ndim;
    a.slave_surface = s.surface_a, a.master_surface = s.surface_b;
    a.slave_element = s.element_a, a.master_element = s.element_b;
    a.phase = contact_phase::solid;
    const double normal_in[2] = {-n_s[0], -n_s[1]};
    const double gap_v[2] = {gn, gt}, dgap_v[2] = {dgn, dgt};
    a.normal = normal_in, a.tangents = t_s, a.gap = gap_v, a.dgap = dgap_v;
    a.coords = std::span<const double>(xs, 2), a.slave_disp = std::span<const double>(us, 2);
    a.master_disp = std::span<const double>(um, 2);
    a.shear_follows_pressure = true;
    contact_model_obj model;
    const std::span<double> Kp(&K[at(ip * 4)], 4);
    contact_selection(ctx, a, s.law_state[0], std::span<double>(s.statev_gp_a).subspan(at(ip * nsv), at(nsv)),
                      std::span<double>(s.gp_vector1_a).subspan(at(ip * ndim), 2), Kp, model);
    double* sa = &s.gp_vector1_a[at(ip * ndim)];
    // An open point carries no stress: the friction law keeps the shear it was given there.
    if (s.law_state[0] == 0) {
      sa[0] = sa[1] = 0.0;
      std::fill(Kp.begin(), Kp.end(), 0.0);
    }
    // A closed point whose pore pressure exceeds its pressure: no shear, but the law's shear
    // stiffness, which the difference quotients do not see.
    shear_held[at(ip)] = s.law_state[0] != 0 && Kp[3] > 0.0 && sa[1] == 0.0 && sa[0] < contact_point_pore_pressure(ctx, a);
    // Held within reach: the law's closed stiffness on an open point, whose normal stress (zero,
    // or the pull of a settling body) does not follow its gap, so that the difference quotients
    // do not see that stiffness.
    normal_held[at(ip)] = Kp[0] != 0.0 && gn > clearance + 1e-12 && sa[0] == -model.penalty * model.held_descent;
    // Held: closed by the law while open, at no pressure (within reach of closing, or kept
    // closed from the converged state).
    s.gp_status[at(ip)] = s.law_state[0] == 1 && sa[0] <= 0.0 && gn > clearance + 1e-12 ? 1 : 0;
    double* sb = &s.gp_vector1_b[at(ip * ndim)];
    sb[0] = sa[0], sb[1] = -sa[1];
    for (int j = 0; j < nsv; ++j) s.statev_gp_b[at(ip * nsv + j)] = s.statev_gp_a[at(ip * nsv + j)];
    for (int i = 0; i < 2; ++i) {
      s.gp_vector2_a[at(ip * ndim + i)] = t_s[at(i)] * sa[1];
      s.gp_vector2_b[at(ip * ndim + i)] = t_m[at(i)] * sb[1];
    }
    if (std::isnan(sa[0]) || std::isnan(sa[1]))
      report_error("STS Integration has NaN in stress of element " + text(element_label(ctx, s.element_a)));
  }

  zero_faces();
  const bool axisymmetric = !ctx.elements.no.empty() && element_type_of(ctx.elements.no[0].itype).axisymmetric;
  constexpr double two_pi = 6.283185307179586;
  for (int ip = 0; ip < ngp; ++ip) {
    double Na[3] = {0.0, 0.0, 0.0}, Nb[3] = {0.0, 0.0, 0.0};
    beam_shape(Na, na, s.xi_gp_a[at(ip)]);
    beam_shape(Nb, nb, s.xi_gp_b[at(ip)]);
    // The ring factor takes the radius of the slave point itself: the segment's points are
    // interpolated over the segment, not over the face whose shape functions Na and Nb are.
    const double fa = axisymmetric ? two_pi * ra[at(ip)] : 1.0;
    const double* n_s = &ns[at(ip * 2)];
    const double* t_s = &ts[at(ip * 2)];
    const double* k = &K[at(ip * 4)];
    const double* sa = &s.gp_vector1_a[at(ip * ndim)];
    const bool held = normal_held[at(ip)] != 0;
    const bool held_across = !held && shear_held[at(ip)] != 0;
    // The gap at the point moves with the face nodes of side a through their shape functions
    // at the point and against those of side b; the rows of side b see it with the opposite
    // sign.
    const auto couple = [&](int row0, double q, const double* block) {
      const double own = row0 < na * ndim ? 1.0 : -1.0;
      for (int col = 0; col < na + nb; ++col) {
        const double c = own * (col < na ? Na[col] : -Nb[col - na]);
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j) {
            const std::size_t e = at((row0 + i) * nab + col * ndim + j);
            s.stiff_coupled[e] += q * c * block[i * 2 + j];
            if (held) s.stiff_held[e] += q * c * block[i * 2 + j];
            if (held_across) s.stiff_held[e] += q * c * k[3] * t_s[i] * t_s[j];
          }
      }
    };
    // The traction of the slave face at the point and its derivative by the gap.
    double block[4];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        block[i * 2 + j] = k[0] * n_s[i] * n_s[j] + k[3] * t_s[i] * t_s[j] + k[1] * n_s[i] * t_s[j] + k[2] * t_s[i] * n_s[j];
    const double traction[2] = {sa[0] * n_s[0] + sa[1] * t_s[0], sa[0] * n_s[1] + sa[1] * t_s[1]};
    // The master face carries at each point exactly the negated force of the slave face, over the
    // slave's length element: what the contact takes from one body it hands to the other.
    const double w = wa[at(ip)] * fa;
    s.gp_force_weight[at(ip)] = wa[at(ip)];
    const auto add = [&](int first, int node, double q, std::vector<double>& rhs, std::vector<double>& stiff,
                         double sign) {
      couple((first + node) * ndim, q, block);
      for (int i = 0; i < 2; ++i) {
        rhs[at(node * ndim + i)] += sign * q * traction[i];
        for (int j = 0; j < 2; ++j) stiff[at((node * ndim + i) * ndim + j)] += q * block[i * 2 + j];
      }
    };
    for (int node = 0; node < na; ++node) add(0, node, Na[node] * w, s.rhs_a, s.stiff_a, 1.0);
    for (int node = 0; node < nb; ++node) add(na, node, Nb[node] * w, s.rhs_b, s.stiff_b, -1.0);

    // The master face's turn under the point, whose normal and tangent the contact follows: a
    // master node moved by dx turns the tangent a = dx/dxi by dN/dxi dx, and with it the normal
    // and the tangent of the traction (dt = n (n.da)/|a| and dn = -t (n.da)/|a| for t along a)
    // and the normal gap (from the gap g) and the slip (from the increment dg) that the law
    // measures along them. The length element and the segment's ends on the faces are held, as
    // in the finite-difference tangent.
    double dN[3] = {0.0, 0.0, 0.0};
    const double xi_gp = s.xi_gp_b[at(ip)];
    const int nfb = static_cast<int>(s.face_coords_b.size()) / ndim;
    if (nfb != nb) continue;
    fem::shape_function_derivative(std::span<double>(dN, at(nb)), std::span<const double>(&xi_gp, 1), 1, nb,
                                   element_shape::beam);
    double a[2] = {0.0, 0.0};
    for (int node = 0; node < nb; ++node)
      for (int i = 0; i < 2; ++i) a[i] += dN[node] * s.face_coords_b[at(node * ndim + i)];
    const double length = std::hypot(a[0], a[1]);
    if (!(length > 0.0)) continue;
    const double along = t_s[0] * a[0] + t_s[1] * a[1] < 0.0 ? -1.0 : 1.0;  // t_s = along a / |a|
    const double* gap = &gaps[at(ip * 2)];
    const double* inc = &gap_increments[at(ip * 2)];
    const double g_t = t_s[0] * gap[0] + t_s[1] * gap[1], dg_n = n_s[0] * inc[0] + n_s[1] * inc[1];
    for (int node = 0; node < nb; ++node)
      for (int j = 0; j < 2; ++j) {
        const double turn = along * n_s[j] * dN[node] / length;  // dt = turn n, dn = -turn t
        // The law's normal gap turns by g.dn, its slip by dg.dt.
        const double mn = -turn * g_t, mt = turn * dg_n;
        const double dsn = -(k[0] * mn + k[1] * mt), dst = -(k[2] * mn + k[3] * mt);
        double D[2];
        for (int i = 0; i < 2; ++i)
          D[i] = w * (dsn * n_s[i] + dst * t_s[i] + turn * (sa[1] * n_s[i] - sa[0] * t_s[i]));
        const int col = (na + node) * ndim + j;
        for (int r = 0; r < na; ++r)
          for (int i = 0; i < 2; ++i) s.stiff_coupled[at((r * ndim + i) * nab + col)] -= Na[r] * D[i];
        for (int r = 0; r < nb; ++r)
          for (int i = 0; i < 2; ++i) s.stiff_coupled[at(((na + r) * ndim + i) * nab + col)] += Nb[r] * D[i];
      }
  }
}

std::array<double, 2> segment_face_span(const segment_base_obj& s, bool side_a) {
  if (side_a) return {s.xi_start_a[0], s.xi_end_a[0]};
  // In the kinds 2 to 5 the master's defining node lies opposite the slave's second point: its
  // points run from the master's end point to its defining node, as its point table does.
  if (s.seg_type >= 2 && s.seg_type <= 5) return {s.xi_end_b[0], s.xi_start_b[0]};
  return {s.xi_start_b[0], s.xi_end_b[0]};
}

void getjacobian(const contact_context& ctx, int ipair, int step, int increment, int iteration, int iseg,
                 std::span<const double> rhs_a0, std::span<const double> rhs_b0, std::vector<double>& jacobian) {
  // Below the closing tolerance of the normal laws (1e-12): a point that just touches stays
  // closed under every perturbation, and the quotient takes the closed branch.
  constexpr double eps = 1e-13;
  segment_base_obj& s = ctx.work.segment.seg[at(iseg)];
  const int ndim = ctx.model.ndim;
  const int na = s.nnodes_a, nb = s.nnodes_b;
  const int nab = (na + nb) * ndim;
  jacobian.assign(at(nab * nab), 0.0);
  // The point results of the unperturbed integration, restored at the end for the contact nodes.
  thread_local std::array<std::vector<double>, 11> kept;
  const std::array<std::vector<double>*, 11> results{
      &s.gp_value1_a,  &s.gp_value1_b,  &s.gp_value2_a, &s.gp_value2_b, &s.gp_vector1_a,  &s.gp_vector1_b,
      &s.gp_vector2_a, &s.gp_vector2_b, &s.statev_gp_a, &s.statev_gp_b, &s.gp_force_weight};
  for (std::size_t r = 0; r < results.size(); ++r) kept[r] = *results[r];
  const std::array<int, 2> kept_state = s.law_state;
  const std::vector<int> kept_status = s.gp_status;
  thread_local std::vector<double> held;
  held = s.stiff_held;
  // A face node moved by eps moves the segment's points on its face by N(xi) eps: the first and
  // second point and the middle one at the face coordinates of the segment's span. The segment's
  // ends on the faces and its length elements stay as the segmentation left them.
  const auto side = [&](bool side_a, int first_column) {
    std::vector<double>& coords = side_a ? s.coords_a : s.coords_b;
    std::vector<double>& inc = side_a ? s.disp_inc_a : s.disp_inc_b;
    const int nn = side_a ? na : nb;
    const std::array<double, 2> span = segment_face_span(s, side_a);
    const double xi_points[3] = {span[0], span[1], 0.5 * (span[0] + span[1])};
    const int points = static_cast<int>(coords.size()) / ndim;
    for (int k = 0; k < nn; ++k)
      for (int d = 0; d < ndim; ++d) {
        const std::vector<double> coords0 = coords, inc0 = inc;
        for (int p = 0; p < points && p < 3; ++p) {
          double N[3] = {0.0, 0.0, 0.0};
          beam_shape(N, nn, xi_points[p]);
          coords[at(p * ndim + d)] += N[k] * eps;
          inc[at(p * ndim + d)] += N[k] * eps;
        }
        interpolate_and_integrate(ctx, ipair, step, increment, iteration, iseg);
        coords = coords0, inc = inc0;
        const int col = (first_column + k) * ndim + d;
        for (int i = 0; i < na * ndim; ++i)
          jacobian[at(i * nab + col)] = -(s.rhs_a[at(i)] - rhs_a0[at(i)]) / eps;
        for (int i = 0; i < nb * ndim; ++i)
          jacobian[at((na * ndim + i) * nab + col)] = -(s.rhs_b[at(i)] - rhs_b0[at(i)]) / eps;
      }
  };
  side(true, 0);
  side(false, na);
  // The points held closed at zero pressure keep the law's stiffness.
  for (std::size_t e = 0; e < jacobian.size() && e < held.size(); ++e) jacobian[e] += held[e];
  s.stiff_held.swap(held);
  std::copy(rhs_a0.begin(), rhs_a0.end(), s.rhs_a.begin());
  std::copy(rhs_b0.begin(), rhs_b0.end(), s.rhs_b.begin());
  for (std::size_t r = 0; r < results.size(); ++r) *results[r] = kept[r];
  s.law_state = kept_state;
  s.gp_status = kept_status;
}

// ---------------------------------------------------------------------------------------------
// Results on the contact nodes

void save_segment_type_for_output(const contact_context& ctx, int iseg) {
  const segment_base_obj& s = ctx.work.segment.seg[at(iseg)];
  const int ndim = ctx.model.ndim;
  const auto record = [&](int surface, int position, const std::vector<double>& C) {
    if (surface < 0 || position < 0) return;
    contact_node_obj& n = node_of(ctx, surface, position);
    for (std::size_t k = 0; k < n.segment_nodes.size(); ++k) {
      if (n.segment_nodes[k] != 0) continue;
      n.segment_nodes[k] = s.seg_type;
      if (k < 3) {
        const std::size_t points = C.size() / at(std::max(ndim, 1));
        for (std::size_t p = 0; p < 3; ++p)
          for (std::size_t i = 0; i < 2; ++i)
            n.segment_points[k * 6 + p * 2 + i] = p < points ? C[p * at(ndim) + i] : 0.0;
      }
      return;
    }
  };
  record(s.surface_a, s.ref_node_a, s.coords_a);
  record(s.surface_a, s.other_node_a, s.coords_a);
  record(s.surface_b, s.ref_node_b, s.coords_b);
  record(s.surface_b, s.other_node_b, s.coords_b);
}

void save_segment_values(const contact_context& ctx, int ipair, int iseg) {
  const segment_base_obj& s = ctx.work.segment.seg[at(iseg)];
  const int ndim = ctx.model.ndim;
  const int ngp = static_cast<int>(s.eta_gp.size());
  const int nsv = s.nstatev;
  const auto variant = [&](int nn) {
    if (nn == 2) return segment_variant::linear_quartic;
    if (ngp == 5) return segment_variant::quadratic_quartic;
    if (ngp == 7) return segment_variant::quadratic_septic;
    if (ngp == 9) return segment_variant::quadratic_nonic;
    report_error("Number of integration points per segment is not supported");
  };
  const segment_variant va = variant(s.nnodes_a), vb = variant(s.nnodes_b);
  // The point stresses for the results, shared out to the face nodes by stretch (see
  // project_segment_stresses): the slave face's traction, and the same traction turned against
  // the master face, which takes it from the slave face. Each point stands for a cell of the
  // segment as long as its weight (the cells tile the segment in order), and its force goes to
  // the nodes whose stretches its cell covers, in proportion: the shares sum to the force of the
  // segment's points, a uniform stress gives every node that stress, and a node never takes a
  // stress of another sign than the points'.
  const auto add_shared = [&](int surface, int element, int face, int nn, bool side_a, double sign) {
    const std::array<double, 2> span = segment_face_span(s, side_a);
    if (span[1] == span[0] || s.gp_force_weight.size() < at(ngp)) return;
    const auto xi_of = [&](double eta) { return span[0] + 0.5 * (eta + 1.0) * (span[1] - span[0]); };
    double cell_start = -1.0;
    std::array<double, 3> shear{};
    for (int j = 0; j < ngp; ++j) {
      const double cell_end = cell_start + s.weight_gp[at(j)];
      // The point's force per unit of the face coordinate.
      const double per_xi = s.gp_force_weight[at(j)] / s.weight_gp[at(j)] * 2.0 / std::abs(span[1] - span[0]);
      for (int i = 0; i < ndim; ++i) shear[at(i)] = sign * s.gp_vector2_a[at(j * ndim + i)];
      add_cell_stress(ctx, surface, element, face, nn, {xi_of(cell_start), xi_of(cell_end)}, per_xi,
                      s.gp_vector1_a[at(j * ndim)], std::span<const double>(shear.data(), at(ndim)));
      cell_start = cell_end;
    }
  };
  add_shared(s.surface_a, s.element_a, s.face_a, s.nnodes_a, true, 1.0);
  add_shared(s.surface_b, s.element_b, s.face_b, s.nnodes_b, false, -1.0);
  std::vector<std::array<double, 5>>& shear = ctx.records.surfaces[at(s.surface_a)].point_shear;
  for (int ip = 0; ip < ngp; ++ip)
    shear.push_back({static_cast<double>(ipair), static_cast<double>(s.element_a), static_cast<double>(s.face_a), s.xi_gp_a[at(ip)],
                     s.gp_vector1_a[at(ip * ndim + 1)]});
  const int pa = s.nnodes_a, pb = s.nnodes_b;
  // Tables of point values, column k for point k: gap (normal, tangential), stress, traction, state.
  struct tables {
    std::array<double, 9> G{}, S{}, T{};
    std::vector<double> Z;
  };
  thread_local tables A, B;
  A.Z.assign(at(std::max(nsv, 0) * 3), 0.0);
  B.Z.assign(at(std::max(nsv, 0) * 3), 0.0);
  A.G.fill(0.0), A.S.fill(0.0), A.T.fill(0.0), B.G.fill(0.0), B.S.fill(0.0), B.T.fill(0.0);
  std::array<double, max_points> column{};
  const auto row = [&](std::span<double> table, int rows, int r, int points, segment_variant v, double eta,
                       const std::vector<double>& values, int stride, int offset) {
    for (int ip = 0; ip < ngp; ++ip) column[at(ip)] = values[at(ip * stride + offset)];
    double out[3] = {0.0, 0.0, 0.0};
    extrapolate_segment(std::span<double>(out, at(points)), v, std::span<const double>(column.data(), at(ngp)), eta);
    for (int k = 0; k < points; ++k) table[at(k * rows + r)] = out[k];
  };
  const double eta_a = s.xi_third_a.empty() ? 0.0 : s.xi_third_a[0];
  const double eta_b = s.xi_third_b.empty() ? 0.0 : s.xi_third_b[0];
  row(A.G, ndim, 0, pa, va, eta_a, s.gp_value1_a, 1, 0);
  row(B.G, ndim, 0, pb, vb, eta_b, s.gp_value1_b, 1, 0);
  row(A.G, ndim, 1, pa, va, eta_a, s.gp_value2_a, 1, 0);
  row(B.G, ndim, 1, pb, vb, eta_b, s.gp_value2_b, 1, 0);
  for (int j = 0; j < ndim; ++j) {
    row(A.S, ndim, j, pa, va, eta_a, s.gp_vector1_a, ndim, j);
    row(B.S, ndim, j, pb, vb, eta_b, s.gp_vector1_b, ndim, j);
    row(A.T, ndim, j, pa, va, eta_a, s.gp_vector2_a, ndim, j);
    row(B.T, ndim, j, pb, vb, eta_b, s.gp_vector2_b, ndim, j);
  }
  for (int j = 0; j < nsv; ++j) {
    row(A.Z, nsv, j, pa, va, eta_a, s.statev_gp_a, nsv, j);
    row(B.Z, nsv, j, pb, vb, eta_b, s.statev_gp_b, nsv, j);
  }
  if (ndim == 3) report_error(no_3d_message);

  const auto col = [&](const auto& t, int rows, int k) {
    return std::span<const double>(t.data() + at(k * rows), at(rows));
  };
  // Writes column k of the tables of side t into node n (with the traction when shear is set).
  const auto write = [&](contact_node_obj& n, const tables& t, int k, bool shear) {
    copy_into(n.gap, col(t.G, ndim, k));
    copy_into(n.stress, col(t.S, ndim, k));
    if (shear) copy_into(n.shear_stress, col(t.T, ndim, k));
    if (nsv > 0) copy_into(n.statev, col(t.Z, nsv, k));
  };
  const int c = s.seg_type;
  // Every node written, master nodes included, is closed when the values it takes are those of a
  // closed point (pressed, or within the clearance), or when the law holds the integration point
  // next to it closed at no pressure. The status of the segment's last point would close a node
  // far from it: at the edge of a block that lifts off, a node whose values open it would count
  // as held closed beside pressed points and ask for one contact iteration after the other.
  const contact_node_obj& ref = node_of(ctx, s.surface_a, s.ref_node_a);
  const int iint = ref.interaction_index;
  const double clearance = iint >= 0 && at(iint) < ctx.records.options.size() ? ctx.records.options[at(iint)].clearance : 0.0;
  const auto closed = [&](const tables& t, int k) {
    const double pressure = t.S[at(k * ndim)], gap = t.G[at(k * ndim)];
    if (pressure > 0.0 || gap <= clearance + 1e-12) return 1;
    // The points of a segment run from its first point (-1) to its second (+1); the middle
    // node lies at its own segment coordinate.
    const double eta = k == 0 ? -1.0 : k == 1 ? 1.0 : (&t == &A ? eta_a : eta_b);
    int nearest = 0;
    for (int ip = 1; ip < ngp; ++ip)
      if (std::abs(s.eta_gp[at(ip)] - eta) < std::abs(s.eta_gp[at(nearest)] - eta)) nearest = ip;
    return at(nearest) < s.gp_status.size() && s.gp_status[at(nearest)] == 1 ? 1 : 0;
  };
  // The values extrapolated from the points overshoot where the pressure falls steeply (at an
  // edge that lifts off, into tension): an open node carries no stress.
  const auto settle = [](contact_node_obj& n) {
    n.segment_written = 1;
    if (n.status != 0) return;
    std::fill(n.stress.begin(), n.stress.end(), 0.0);
    std::fill(n.shear_stress.begin(), n.shear_stress.end(), 0.0);
  };
  if (s.third_label_a != 0) {
    const int k = segment_node_position(ctx, s.node_labels_a, s.third_label_a, iseg, s.surface_a);
    contact_node_obj& m = node_of(ctx, s.surface_a, k);
    write(m, A, 2, true);
    m.status = closed(A, 2);
    settle(m);
  }
  if (s.third_label_b != 0) {
    const int k = segment_node_position(ctx, s.node_labels_b, s.third_label_b, iseg, s.surface_b);
    contact_node_obj& m = node_of(ctx, s.surface_b, k);
    write(m, B, 2, true);
    m.status = closed(B, 2);
    settle(m);
  }
  if (c == 1) {
    contact_node_obj& na = node_of(ctx, s.surface_a, s.ref_node_a);
    contact_node_obj& nb = node_of(ctx, s.surface_a, s.other_node_a);
    for (int k = 0; k < 2; ++k) {
      contact_node_obj& n = k == 0 ? na : nb;
      copy_into(n.gap, col(A.G, ndim, k));
      copy_into(n.stress, col(A.S, ndim, k));
      copy_into(n.shear_stress, col(A.T, ndim, k));
      if (nsv > 0 && !n.statev.empty()) n.statev[0] = A.Z[at(k * nsv)];
      n.status = closed(A, k);
      settle(n);
      n.segment_flag = 1;
    }
    contact_node_obj& m1 = node_of(ctx, s.surface_b, s.ref_node_b);
    contact_node_obj& m2 = node_of(ctx, s.surface_b, s.other_node_b);
    // A master node takes the values of the first segment that reaches it in this pass.
    const auto master = [&](contact_node_obj& m, int k) {
      write(m, B, k, false);
      m.status = closed(B, k);
      settle(m);
      m.segment_flag = 1;
    };
    if (s.ref_node_b == s.other_node_b) {
      if (s.third_side == 2 || s.third_side == 1) master(m1, s.third_side == 2 ? 0 : 1);
    } else {
      if (m1.segment_flag == 0) master(m1, 0);
      if (m2.segment_flag == 0) master(m2, 1);
    }
  } else if (c >= 2 && c <= 5) {
    contact_node_obj& na = node_of(ctx, s.surface_a, s.ref_node_a);
    write(na, A, 0, true);
    na.status = closed(A, 0);
    settle(na);
    na.segment_flag = 1;
    // The segment ends inside the slave face, short of its other end node. That node's values
    // are the start values of the contact law near the segment's end in the next increment: it
    // takes those of the segment's end unless a segment of its own has written it.
    if (s.other_node_a >= 0 && s.other_node_a != s.ref_node_a) {
      contact_node_obj& nb = node_of(ctx, s.surface_a, s.other_node_a);
      if (nb.segment_flag == 0) {
        write(nb, A, 1, true);
        nb.status = closed(A, 1);
        settle(nb);
      }
    }
    contact_node_obj& m1 = node_of(ctx, s.surface_b, s.ref_node_b);
    write(m1, B, 1, true);
    m1.status = closed(B, 1);
    settle(m1);
    m1.segment_flag = 1;
  } else if (c == 6) {
    for (int k = 0; k < 2; ++k) {
      contact_node_obj& m = node_of(ctx, s.surface_b, k == 0 ? s.ref_node_b : s.other_node_b);
      write(m, B, k, true);
      m.status = closed(B, k);
      settle(m);
      m.segment_flag = 1;
    }
  }
}

void add_cell_stress(const contact_context& ctx, int surface, int e, int face, int nn, std::array<double, 2> cell,
                     double per_xi, double normal, std::span<const double> shear) {
  const face_surface_nodes nodes = face_contact_nodes(ctx, surface, e, face, nn);
  const double lo = std::min(cell[0], cell[1]), hi = std::max(cell[0], cell[1]);
  for (int k = 0; k < nn; ++k) {
    if (nodes[at(k)] < 0) continue;
    std::vector<double>& out = node_of(ctx, surface, nodes[at(k)]).stress_output;
    if (out.size() < shear.size() + 1) continue;
    const std::array<double, 2> stretch = tributary_stretch(nn, k);
    const double overlap = std::min(hi, std::max(stretch[0], stretch[1])) - std::max(lo, std::min(stretch[0], stretch[1]));
    if (overlap <= 0.0) continue;
    const double c = overlap * per_xi;
    out[0] += c * normal;
    for (std::size_t i = 0; i < shear.size(); ++i) out[1 + i] += c * shear[i];
  }
}

void project_segment_stresses(const contact_context& ctx, int surface) {
  surface_obj& surf = ctx.records.surfaces[at(surface)];
  const int ndim = ctx.model.ndim;
  constexpr int ngp = 5;
  std::array<double, ngp> eta{}, weight{};
  fem::gaussian_interpolation(eta, weight, 1, ngp, element_shape::beam);
  std::vector<double> share(surf.nodes.size(), 0.0);
  for (std::size_t f = 0; f < surf.face_elements.size() && f < surf.face_numbers.size(); ++f) {
    const int e = surf.face_elements[f];
    const element_base_ty& el = ctx.elements.no[at(e)];
    const element_type_ty& type = element_type_of(el.itype);
    const int nn = type.interpolation == element_interpolation::quadratic ? 3 : 2;
    const std::span<const int> row = contact_face_row(type.shape, surf.face_numbers[f]);
    if (row.size() < at(nn)) continue;
    const face_surface_nodes nodes = face_contact_nodes(ctx, surface, e, surf.face_numbers[f], nn);
    // Current positions of the face's nodes.
    double X[3][2] = {};
    for (int k = 0; k < nn; ++k) {
      const node_ty& node = ctx.model.nodes[at(el.nodes[at(row[at(k)])])];
      for (int i = 0; i < 2 && i < ndim; ++i) {
        const std::size_t dof = at(node.first_dof + i);
        X[k][i] = node.coords[at(i)] + (dof < ctx.system.u.size() ? ctx.system.u[dof] : 0.0);
      }
    }
    // The length of each node's stretch of the face.
    for (int k = 0; k < nn; ++k) {
      if (nodes[at(k)] < 0) continue;
      const std::array<double, 2> stretch = tributary_stretch(nn, k);
      for (int p = 0; p < ngp; ++p) {
        const double xi = 0.5 * (stretch[0] + stretch[1]) + 0.5 * (stretch[1] - stretch[0]) * eta[at(p)];
        double dN[3] = {0.0, 0.0, 0.0};
        fem::shape_function_derivative(std::span<double>(dN, at(nn)), std::span<const double>(&xi, 1), 1, nn,
                                       element_shape::beam);
        double a[2] = {0.0, 0.0};
        for (int m = 0; m < nn; ++m)
          for (int i = 0; i < 2; ++i) a[i] += dN[m] * X[m][i];
        share[at(nodes[at(k)])] += std::hypot(a[0], a[1]) * weight[at(p)] * 0.5 * (stretch[1] - stretch[0]);
      }
    }
  }
  for (std::size_t k = 0; k < surf.nodes.size(); ++k) {
    std::vector<double>& out = surf.nodes[k].stress_output;
    if (share[k] > 0.0)
      for (double& v : out) v /= share[k];
    else
      std::fill(out.begin(), out.end(), 0.0);
  }
}

std::int64_t segment_work_bytes(const contact_obj& records) {
  // A record's arrays for a quadratic face on either side in 2D with one state variable: the
  // point arrays, the tables of the three segment points, the face vectors and blocks and the
  // two coupled tangents; each allocation with the heap's own few words.
  constexpr std::int64_t ngp = segment_ngp, ndim = 2, nn = 3, nab = 2 * nn * ndim, overhead = 16;
  struct array {
    std::int64_t count, entries;
  };
  constexpr array arrays[] = {
      {4, ngp},              // eta, weight, the points' coordinates on both faces
      {4, ngp},              // the gaps and slips of both sides
      {1, ngp},              // the force weights
      {4, ngp * ndim},       // the stress and traction vectors
      {2, ngp},              // the points' state variables
      {12, nn * ndim},       // positions, face nodes, gaps, stresses, displacements, increments
      {2, nn},               // the nodes' state variables
      {12, ndim},            // the segment ends' coordinates and positions
      {2, nn * ndim},        // face vectors
      {2, nn * ndim * ndim}, // face blocks
      {2, nab * nab},        // the coupled and the held tangent
  };
  std::int64_t per_segment = static_cast<std::int64_t>(sizeof(segment_base_obj)) + ngp * 4 + overhead;
  for (const array& a : arrays) per_segment += a.count * (a.entries * 8 + overhead);
  std::int64_t faces = 0;
  for (std::size_t p = 0; p < records.pairings.size(); ++p) {
    const surface_pairing_obj& pairing = records.pairings[p];
    if (pairing.discretisation != contact_discretisation_kind::sts) continue;
    for (std::size_t k = 0; k < pairing.surface_names.size(); k += 2) {
      const int slave = contact_surface_index(records, pairing.surface_names[k]);
      if (slave >= 0) faces += static_cast<std::int64_t>(records.surfaces[at(slave)].face_elements.size());
    }
  }
  return 2 * faces * per_segment;
}

// ---------------------------------------------------------------------------------------------
// The parallel loop over the segments of a pair

namespace {
// The contact law of a segment's points writes records that other segments share: the stored
// penalties of the slave node (and reads those of the master node, the slave of other segments),
// and with user properties the interaction's property list. The segments' evaluations, plain
// and perturbed, take turns under this one lock.
std::mutex segment_laws;

// Scatters a segment's face vectors and its coupled tangent: the blocks within a face into the
// face's element, the blocks between the two faces as couplings of their equations.
void scatter_coupled_segment(const contact_context& ctx, const segment_base_obj& s) {
  const int ndim = ctx.model.ndim;
  const int nab = (s.nnodes_a + s.nnodes_b) * ndim;
  struct segment_side {
    int element, own, other, face, first, n;
    const std::vector<double>* rhs;
  };
  const std::array<segment_side, 2> sides{
      segment_side{s.element_a, s.surface_a, s.surface_b, s.face_a, 0, s.nnodes_a, &s.rhs_a},
      segment_side{s.element_b, s.surface_b, s.surface_a, s.face_b, s.nnodes_a, s.nnodes_b, &s.rhs_b}};
  // Element-vector positions of each side's points and their equations.
  std::array<std::vector<int>, 2> P, dofs;
  for (std::size_t k = 0; k < 2; ++k) {
    const element_base_ty& el = ctx.elements.no[at(sides[k].element)];
    P[k] = get_index_face_node(ctx, sides[k].face, sides[k].element);
    P[k].resize(std::min(P[k].size(), at(sides[k].n)));
    dofs[k].assign(P[k].size() * at(ndim), -1);
    for (std::size_t f = 0; f < P[k].size(); ++f)
      for (int d = 0; d < ndim; ++d) dofs[k][f * at(ndim) + at(d)] = el.dof_map[at(P[k][f] + d)];
  }
  thread_local std::vector<double> rhs, K, none;
  thread_local std::vector<contact_coupling> couplings;
  for (std::size_t k = 0; k < 2; ++k) {
    const segment_side& own = sides[k];
    const int ndof = static_cast<int>(ctx.elements.no[at(own.element)].dof_map.size());
    rhs.assign(at(ndof), 0.0);
    K.assign(at(ndof * ndof), 0.0);
    none.assign(at(ndof * ndof), 0.0);
    couplings.clear();
    for (std::size_t f = 0; f < P[k].size(); ++f)
      for (int i = 0; i < ndim; ++i) {
        const int row = (own.first + static_cast<int>(f)) * ndim + i;
        rhs[at(P[k][f] + i)] = (*own.rhs)[f * at(ndim) + at(i)];
        for (std::size_t o = 0; o < 2; ++o)
          for (std::size_t g = 0; g < P[o].size(); ++g)
            for (int j = 0; j < ndim; ++j) {
              const double v = s.stiff_coupled[at(row * nab + (sides[o].first + static_cast<int>(g)) * ndim + j)];
              if (o == k) {
                K[at((P[k][f] + i) * ndof + P[k][g] + j)] += v;
              } else {
                const int r = dofs[k][f * at(ndim) + at(i)], c = dofs[o][g * at(ndim) + at(j)];
                if (v != 0.0 && r >= 0 && c >= 0) couplings.push_back({r, c, v});
              }
            }
      }
    contact_scatter_contribution(ctx, own.element, own.own, own.other, rhs, K, none);
    contact_scatter_couplings(ctx, couplings);
  }
}
}  // namespace

void integrate_segments(const contact_context& ctx, int ipair, int step, int increment, int iteration,
                        int perturbation) {
  const int n = static_cast<int>(ctx.work.segment.seg.size());
#pragma omp parallel
  {
    const int T = omp_get_num_threads(), t = omp_get_thread_num();
    const int q = n / T, r = n % T;
    const int count = t < r ? q + 1 : q;
    const int start = t < r ? t * (q + 1) : r + q * t;
    std::vector<double> rhs_1d_a0, rhs_1d_b0, jacobian;
    for (int i = start; i < start + count; ++i) {
      segment_base_obj& s = ctx.work.segment.seg[at(i)];
      if (s.skip == 1) continue;
      {
        std::lock_guard lock(segment_laws);
        interpolate_and_integrate(ctx, ipair, step, increment, iteration, i);
      }
      if (perturbation != 0) {
        rhs_1d_a0 = s.rhs_a;
        rhs_1d_b0 = s.rhs_b;
        std::lock_guard lock(segment_laws);
        getjacobian(ctx, ipair, step, increment, iteration, i, rhs_1d_a0, rhs_1d_b0, jacobian);
        s.stiff_coupled.swap(jacobian);
      }
    }
#pragma omp barrier
  }
  // The point results go to the contact nodes, and the segments' vectors and tangents into the
  // system, in the order of the segments: a node that two segments reach holds the same values,
  // and every sum of the system takes its terms in the same order, whatever the number of
  // threads.
  for (int i = 0; i < n; ++i)
    if (ctx.work.segment.seg[at(i)].skip != 1) {
      save_segment_values(ctx, ipair, i);
      scatter_coupled_segment(ctx, ctx.work.segment.seg[at(i)]);
    }
}

}  // namespace radide
