// Integration of one node-to-segment slave point over its slave face.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "contacts/contact_node_to_segment.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "load/load_library.h"
#include "math/tensor_ops.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr double two_pi = 6.283185307179586;

// Element, face number and working phase of a slave point.
struct slave_face {
  const element_type_ty* type = nullptr;
  int iface = 0;
  std::string_view phase = "SOLID";
};

slave_face find_slave_face(const nts_point& p) {
  const surface_obj& surf = contact.surfaces[at(p.slave_surface)];
  const element_base_ty& el = element.no[at(p.slave_element)];
  const auto it = std::find(surf.face_elements.begin(), surf.face_elements.end(), p.slave_element);
  if (it == surf.face_elements.end())
    report_error("Element " + std::to_string(el.label) + " is not an element of contact surface " + surf.name + ".");
  slave_face s;
  s.type = &element_type_of(el.itype);
  s.iface = surf.face_numbers[static_cast<std::size_t>(it - surf.face_elements.begin())];
  if (p.phase == "WATER" && node_get_global_dof(mdb.nodes[at(el.nodes[0])], "W1") >= 0) s.phase = "WATER";
  return s;
}

// B += f a (x) b for the first n components.
void add_dyad(std::array<std::array<double, 3>, 3>& B, double f, const double* a, const double* b, int n) {
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) B[at(r)][at(c)] += f * a[r] * b[c];
}

// Places the face vector and the two face stiffnesses (none when the stiffness went to the
// couplings) into the element and adds them to the accumulators.
void add_to_element(const slave_face& s, const face_vector_ty& F, const face_block_ty* K, const face_block_ty* Ko,
                    std::span<double> rhs, std::span<double> lhs, std::span<double> lhs_opposite) {
  const int ndof = s.type->ndof;
  thread_local std::vector<double> ev, em;
  ev.assign(at(ndof), 0.0);
  transform_traction(s.type->name, s.iface, s.phase, F, ev);
  for (int i = 0; i < ndof; ++i) rhs[at(i)] += ev[at(i)];
  if (K == nullptr || Ko == nullptr) return;
  em.assign(at(ndof * ndof), 0.0);
  transform_traction_stiffness(s.type->name, s.iface, s.phase, *K, em);
  for (int i = 0; i < ndof * ndof; ++i) lhs[at(i)] += em[at(i)];
  std::fill(em.begin(), em.end(), 0.0);
  transform_traction_stiffness(s.type->name, s.iface, s.phase, *Ko, em);
  for (int i = 0; i < ndof * ndof; ++i) lhs_opposite[at(i)] += em[at(i)];
}

// Global equations of the displacement dofs (the pore-water displacements with `water`) of the
// n face nodes of face `face` of element `e`, in the order of the face loads (ndim per node, -1
// for a node without them); empty when the face loads place fewer nodes. With `positions`, also
// the nodes' current coordinates in that order.
std::vector<int> face_equations(int e, int face, int n, int ndim, std::vector<double>* positions = nullptr,
                                bool water = false) {
  const element_base_ty& el = element.no[at(e)];
  const element_type_ty& type = element_type_of(el.itype);
  if (water && node_get_global_dof(mdb.nodes[at(el.nodes[0])], "W1") < 0) return {};
  const char* dof = water ? "W1" : "U1";
  // Face node k carries k + 1 along the first direction; its place in the element vector tells
  // the node.
  face_vector_ty F{};
  for (int k = 0; k < n; ++k) F[at(k)][0] = k + 1.0;
  std::vector<double> ev(at(type.ndof), 0.0);
  transform_traction(type.name, face, water ? "WATER" : "SOLID", F, ev);
  std::vector<int> eq(at(n * ndim), -1);
  int found = 0;
  for (int idx = 0; idx < type.ndof; ++idx) {
    const int k = static_cast<int>(std::lround(ev[at(idx)])) - 1;
    if (k < 0 || k >= n || type.ndof_node <= 0) continue;
    const int local = idx / type.ndof_node;
    const int g = at(local) < el.nodes.size() ? node_get_global_dof(mdb.nodes[at(el.nodes[at(local)])], dof) : -1;
    for (int c = 0; c < ndim; ++c) eq[at(k * ndim + c)] = g < 0 ? -1 : g + c;
    if (positions != nullptr && at(local) < el.nodes.size()) {
      positions->resize(at(n * ndim));
      const node_ty& node = mdb.nodes[at(el.nodes[at(local)])];
      for (int c = 0; c < ndim; ++c)
        (*positions)[at(k * ndim + c)] = node.coords[at(c)] + (g < 0 ? 0.0 : soe.u[at(g + c)]);
    }
    ++found;
  }
  if (found != n) eq.clear();
  return eq;
}

// The shape of the master point's 3D face.
element_shape master_face_shape(const nts_point& p) {
  const element_type_ty& type = element_type_of(element.no[at(p.master_element)].itype);
  face_counts c;
  find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, c);
  return c.face_shape;
}

// Shape functions of the master face at the master point; false when the face is not known.
bool master_shape(const nts_point& p, std::array<double, 9>& Nm, int& nm) {
  if (p.master_element < 0 || p.master_face <= 0 || p.master_xi.size() < at(p.ndim - 1)) return false;
  const element_type_ty& type = element_type_of(element.no[at(p.master_element)].itype);
  if (p.ndim == 2) {
    nm = type.interpolation == element_interpolation::quadratic ? 3 : 2;
    std::array<double, 3> N{};
    fem::shape_function(N, nm, p.master_xi.first(1), element_shape::beam);
    std::copy(N.begin(), N.end(), Nm.begin());
    return true;
  }
  face_counts c;
  if (!find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, c)) return false;
  nm = c.nnodes;
  fem::shape_function(Nm, nm, p.master_xi.first(2), c.face_shape);
  return true;
}

// The consistent tangent of one slave point: the point x_s = sum_k N_k x_k of the slave face
// against the master point x_m = sum_j M_j x_j of the master face, so the slave block of face
// nodes i and k is N_i N_k dA B and the block of slave node i and master node j N_i M_j dA Bo,
// with B and Bo the blocks of the lumped form. False (nothing written) when the face nodes of
// either side are not known.
bool add_consistent(const nts_point& p, const slave_face& s, std::span<const double> N, int n, double dA,
                    const std::array<std::array<double, 3>, 3>& B, const std::array<std::array<double, 3>, 3>& Bo,
                    std::span<const double> force) {
  const int nd = p.ndim;
  std::array<double, 9> M{};
  int nm = 0;
  if (p.couplings == nullptr || !master_shape(p, M, nm)) return false;
  // A water point works on the pore-water displacements of both faces; where the skeletons
  // overlap, their displacements enter with the opposite sign (the water's overclosure is
  // measured beyond the skeletons').
  const bool water = s.phase == "WATER";
  const std::vector<int> es = face_equations(p.slave_element, s.iface, n, nd, nullptr, water);
  std::vector<double> Xm;
  const std::vector<int> em = face_equations(p.master_element, p.master_face, nm, nd, &Xm, water);
  if (es.size() != at(n * nd) || em.size() != at(nm * nd)) return false;
  const bool overlap = water && p.skeleton_overlap;
  std::vector<int> es_skeleton, em_skeleton;
  if (overlap) {
    es_skeleton = face_equations(p.slave_element, s.iface, n, nd);
    em_skeleton = face_equations(p.master_element, p.master_face, nm, nd);
    if (es_skeleton.size() != at(n * nd) || em_skeleton.size() != at(nm * nd)) return false;
  }
  const auto put = [&](int row, int col, double v) {
    if (row >= 0 && col >= 0 && v != 0.0) p.couplings->push_back({row, col, v});
  };
  // The blocks of the relative move of the two faces: column dof c of slave face node k or of
  // master face node j, and with the overlap the same columns of the skeletons, negated.
  const auto put_slave_column = [&](int row, int k, int c, double v) {
    put(row, es[at(k * nd + c)], v);
    if (overlap) put(row, es_skeleton[at(k * nd + c)], -v);
  };
  const auto put_master_column = [&](int row, int j, int c, double v) {
    put(row, em[at(j * nd + c)], v);
    if (overlap) put(row, em_skeleton[at(j * nd + c)], -v);
  };
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < nd; ++r) {
      const int row = es[at(i * nd + r)];
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < nd; ++c) put_slave_column(row, k, c, N[at(i)] * N[at(k)] * dA * B[at(r)][at(c)]);
      for (int j = 0; j < nm; ++j)
        for (int c = 0; c < nd; ++c) put_master_column(row, j, c, N[at(i)] * M[at(j)] * dA * Bo[at(r)][at(c)]);
    }
  if (p.master_forces == nullptr) return true;
  // The reaction on the master face nodes j: -M_j dA f. Its tangent: the negated slave rows
  // summed over the slave face nodes (sum N_i = 1), and the move of the master point over the
  // face, d xi_a = m^ab a_b . (dx_s - dx_m) with a_a = dx_m/dxi_a and m the metric, which
  // carries the reaction along: -dM_j/dxi_a d xi_a dA f.
  const int nxi = nd - 1;
  std::array<double, 2 * 9> dM{};
  fem::shape_function_derivative(dM, p.master_xi.first(at(nxi)), nxi, nm,
                                 nd == 2 ? element_shape::beam : master_face_shape(p));
  std::array<std::array<double, 3>, 2> a{};
  for (int l = 0; l < nm && Xm.size() == at(nm * nd); ++l)
    for (int al = 0; al < nxi; ++al)
      for (int c = 0; c < nd; ++c) a[at(al)][at(c)] += dM[at(l * nxi + al)] * Xm[at(l * nd + c)];
  double m[2][2] = {};
  for (int al = 0; al < nxi; ++al)
    for (int be = 0; be < nxi; ++be)
      for (int c = 0; c < nd; ++c) m[al][be] += a[at(al)][at(c)] * a[at(be)][at(c)];
  double minv[2][2] = {};
  if (nxi == 1) {
    if (m[0][0] > 0.0) minv[0][0] = 1.0 / m[0][0];
  } else {
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (det > 0.0) {
      minv[0][0] = m[1][1] / det;
      minv[1][1] = m[0][0] / det;
      minv[0][1] = -m[0][1] / det;
      minv[1][0] = -m[1][0] / det;
    }
  }
  // The gap x_s - x_m turns with the face: the projection also moves by m^ab gap . da_b.
  std::array<double, 3> gap{};
  for (int k = 0; k < n && p.face_coords.size() >= at(n * nd); ++k)
    for (int c = 0; c < nd; ++c) gap[at(c)] += N[at(k)] * p.face_coords[at(k * nd + c)];
  for (int l = 0; l < nm && Xm.size() == at(nm * nd); ++l)
    for (int c = 0; c < nd; ++c) gap[at(c)] -= M[at(l)] * Xm[at(l * nd + c)];
  for (int j = 0; j < nm; ++j) {
    // h_b = dM_j/dxi_a m^ab, g = h_b a_b: the change of M_j per relative move of the slave point.
    std::array<double, 2> hj{};
    for (int al = 0; al < nxi; ++al)
      for (int be = 0; be < nxi; ++be) hj[at(be)] += dM[at(j * nxi + al)] * minv[al][be];
    std::array<double, 3> g{};
    for (int be = 0; be < nxi; ++be)
      for (int c = 0; c < nd; ++c) g[at(c)] += hj[at(be)] * a[at(be)][at(c)];
    for (int r = 0; r < nd; ++r) {
      const int row = em[at(j * nd + r)];
      if (row < 0) continue;
      p.master_forces->push_back({row, -1, -M[at(j)] * dA * force[at(r)]});
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < nd; ++c) {
          put_slave_column(row, k, c, -M[at(j)] * N[at(k)] * dA * B[at(r)][at(c)]);
          put(row, es[at(k * nd + c)], dA * force[at(r)] * g[at(c)] * N[at(k)]);
        }
      for (int l = 0; l < nm; ++l) {
        double turn = 0.0;
        for (int be = 0; be < nxi; ++be) turn += hj[at(be)] * dM[at(l * nxi + be)];
        for (int c = 0; c < nd; ++c) {
          put_master_column(row, l, c, -M[at(j)] * M[at(l)] * dA * Bo[at(r)][at(c)]);
          put(row, em[at(l * nd + c)], dA * force[at(r)] * (turn * gap[at(c)] - g[at(c)] * M[at(l)]));
        }
      }
    }
  }
  return true;
}

// Face vector and the two face stiffnesses of one slave point of weight dA, spread over the face
// nodes by N, and placed into the accumulators. With Q = [n_s, t_1 (, t_2)]: the force
// N dA (sigma_1 n_s + sum_j sigma_(j+1) t_j), the slave block N dA (D11 n_s(x)n_s +
// sum_j (D(j+1,j+1) t_j(x)t_j + D(j+1,1) t_j(x)n_s + D(1,j+1) n_s(x)t_j)) (no tangential cross
// terms), the opposite block N dA (D11 n_s(x)n_m - sum_j D(j+1,j+1) t_j(x)t_j).
void add_point(const nts_point& p, const slave_face& s, std::span<const double> N, int n, double dA,
               std::span<double> rhs, std::span<double> lhs, std::span<double> lhs_opposite) {
  const int nd = p.ndim;
  const double* ns = p.slave_normal.data();
  const double* nm = p.master_normal.data();
  const auto t = [&](int j) { return p.master_tangents.data() + j * nd; };
  const auto D = [&](int i, int j) { return p.tangent[at(i * nd + j)]; };
  // The blocks of a unit weight.
  std::array<std::array<double, 3>, 3> B{}, Bo{};
  add_dyad(B, D(0, 0), ns, ns, nd);
  add_dyad(Bo, D(0, 0), ns, nm, nd);
  for (int j = 0; j + 1 < nd; ++j) {
    add_dyad(B, D(j + 1, j + 1), t(j), t(j), nd);
    add_dyad(B, D(j + 1, 0), t(j), ns, nd);
    add_dyad(B, D(0, j + 1), ns, t(j), nd);
    add_dyad(Bo, -D(j + 1, j + 1), t(j), t(j), nd);
  }
  // The force of a unit weight.
  std::array<double, 3> v{};
  for (int c = 0; c < nd; ++c) {
    v[at(c)] = p.stress[0] * ns[c];
    for (int j = 0; j + 1 < nd; ++j) v[at(c)] += p.stress[at(j + 1)] * t(j)[c];
  }
  const bool consistent = add_consistent(p, s, N, n, dA, B, Bo, std::span<const double>(v.data(), at(nd)));
  face_vector_ty F{};
  face_block_ty K{}, Ko{};
  for (int i = 0; i < n; ++i) {
    const double f = N[at(i)] * dA;
    for (int c = 0; c < nd; ++c) {
      F[at(i)][at(c)] += f * v[at(c)];
      if (consistent) continue;
      for (int r = 0; r < nd; ++r) {
        K[at(i)][at(c)][at(r)] += f * B[at(c)][at(r)];
        Ko[at(i)][at(c)][at(r)] += f * Bo[at(c)][at(r)];
      }
    }
  }
  add_to_element(s, F, consistent ? nullptr : &K, consistent ? nullptr : &Ko, rhs, lhs, lhs_opposite);
}

// Weight of the slave point in its face's rule. An 8-node face without its centre point (no
// contact node stands there unless the pairing refines the faces) leaves out the 3x3 rule's
// centre weight 64/81: its eight points then carry 1/9 (corner points) and 8/9 (mid-side
// points), the weights at those points that integrate every serendipity shape function exactly
// (corners -1/3, mid-sides 4/3 of the reference face), so that a uniform pressure gives the
// face's consistent nodal forces.
double face_point_weight(const nts_point& p, int nnodes, std::span<const double> w) {
  constexpr int serendipity_nodes = 8;
  constexpr int corners = 4;
  const bool centre_missing = nnodes == serendipity_nodes && contact.surfaces[at(p.slave_surface)].n_extra_nodes == 0;
  if (!centre_missing) return w[at(p.local_index)];
  return p.local_index < corners ? 1.0 / 9.0 : 8.0 / 9.0;
}

}  // namespace

void nts_integrate2d(const nts_point& p, std::span<double> rhs, std::span<double> lhs,
                     std::span<double> lhs_opposite) {
  const slave_face s = find_slave_face(p);
  // The face's own nodes carry the point: a refined linear face gathers a third, empty column
  // for its centre point, which has no degrees of freedom and takes its share from the ends.
  const int columns = static_cast<int>(p.face_coords.size()) / 2;
  const int n = s.type->interpolation == element_interpolation::quadratic ? std::min(columns, 3) : std::min(columns, 2);
  const std::span<const double> X = p.face_coords;

  std::array<double, 9> gp{}, w{};
  fem::gaussian_interpolation(gp, w, 1, p.node_count, element_shape::beam);
  std::array<double, 3> N{}, dN{};
  fem::shape_function(N, n, p.slave_xi.first(1), element_shape::beam);
  fem::shape_function_derivative(dN, p.slave_xi.first(1), 1, n, element_shape::beam);

  double a[2] = {}, r = 0.0;
  for (int k = 0; k < n; ++k) {
    a[0] += dN[at(k)] * X[at(2 * k)];
    a[1] += dN[at(k)] * X[at(2 * k + 1)];
    r += N[at(k)] * X[at(2 * k)];
  }
  const double R = s.type->axisymmetric ? std::abs(two_pi * r) : 1.0;
  const double dA = std::hypot(a[0], a[1]) * w[at(p.local_index)] * R;

  add_point(p, s, N, n, dA, rhs, lhs, lhs_opposite);
}

void nts_integrate3d(const nts_point& p, std::span<double> rhs, std::span<double> lhs,
                     std::span<double> lhs_opposite) {
  const slave_face s = find_slave_face(p);
  face_counts c;
  if (!find_nlocalnodes_ngp_of_face(s.type->shape, s.type->interpolation, c))
    report_error("find_nlocalnodes_ngp_of_face got a face without integration rule");
  const int n = c.nnodes;
  const std::span<const double> X = p.face_coords;

  std::array<double, 2 * 9> gp{};
  std::array<double, 9> w{}, N{};
  std::array<double, 2 * 9> dN{};
  fem::gaussian_interpolation(gp, w, 2, c.ngp, c.face_shape);
  fem::shape_function(N, n, p.slave_xi.first(2), c.face_shape);
  fem::shape_function_derivative(dN, p.slave_xi.first(2), 2, n, c.face_shape);
  vec3 a1{}, a2{};
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 3; ++i) {
      a1[at(i)] += dN[at(2 * k)] * X[at(3 * k + i)];
      a2[at(i)] += dN[at(2 * k + 1)] * X[at(3 * k + i)];
    }
  const vec3 cr = cross_r8(a1, a2);
  double dA = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) * face_point_weight(p, n, w);
  if (s.type->shape == element_shape::tetrahedral) dA *= 0.5;

  add_point(p, s, N, n, dA, rhs, lhs, lhs_opposite);
}

}  // namespace radide
