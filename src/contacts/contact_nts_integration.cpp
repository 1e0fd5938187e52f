// Integration of one node-to-segment slave point over its slave face.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_node_to_segment.h"
#include "contacts/contact_nodes.h"
#include "contacts/contact_segments.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/integration_rules.h"
#include "fem/shape_functions.h"
#include "load/load_library.h"
#include "math/linear_solver_small.h"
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

slave_face find_slave_face(const contact_context& ctx, const nts_point& p) {
  const surface_obj& surf = ctx.records.surfaces[at(p.slave_surface)];
  const element_base_ty& el = ctx.elements.no[at(p.slave_element)];
  const int entry = first_face_entry(surf, p.slave_element);
  if (entry < 0)
    report_error("Element " + std::to_string(el.label) + " is not an element of contact surface " + surf.name + ".");
  slave_face s;
  s.type = &element_type_of(el.itype);
  s.iface = surf.face_numbers[static_cast<std::size_t>(entry)];
  if (p.phase == "WATER" && node_get_global_dof(ctx.model.nodes[at(el.nodes[0])], "W1") >= 0) s.phase = "WATER";
  return s;
}

// B += f a (x) b for the first n components.
void add_dyad(std::array<std::array<double, 3>, 3>& B, double f, const double* a, const double* b, int n) {
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) B[at(r)][at(c)] += f * a[r] * b[c];
}

// Places the face vector and the two face stiffnesses (none when the stiffness went to the
// couplings) into the element and adds them to the accumulators.
void add_to_element(const slave_face& s, const face_node_vectors& F, const face_node_blocks* K, const face_node_blocks* Ko,
                    std::span<double> rhs, std::span<double> lhs, std::span<double> lhs_opposite) {
  const int ndof = s.type->ndof;
  thread_local std::vector<double> ev, em;
  ev.assign(at(ndof), 0.0);
  transform_traction(*s.type, s.iface, s.phase, F, ev);
  for (int i = 0; i < ndof; ++i) rhs[at(i)] += ev[at(i)];
  if (K == nullptr || Ko == nullptr) return;
  em.assign(at(ndof * ndof), 0.0);
  transform_traction_stiffness(*s.type, s.iface, s.phase, *K, em);
  for (int i = 0; i < ndof * ndof; ++i) lhs[at(i)] += em[at(i)];
  std::fill(em.begin(), em.end(), 0.0);
  transform_traction_stiffness(*s.type, s.iface, s.phase, *Ko, em);
  for (int i = 0; i < ndof * ndof; ++i) lhs_opposite[at(i)] += em[at(i)];
}

// Global equations of the displacement dofs (the pore-water displacements with `water`) of the
// n face nodes of face `face` of element `e`, in the order of the face loads (ndim per node, -1
// for a node without them); empty when the face loads place fewer nodes. With `positions`, also
// the nodes' current coordinates in that order.
std::vector<int> face_equations(const contact_context& ctx, int e, int face, int n, int ndim,
                                std::vector<double>* positions = nullptr, bool water = false,
                                std::vector<double>* origins = nullptr) {
  const element_base_ty& el = ctx.elements.no[at(e)];
  const element_type_ty& type = element_type_of(el.itype);
  if (water && node_get_global_dof(ctx.model.nodes[at(el.nodes[0])], "W1") < 0) return {};
  const char* dof = water ? "W1" : "U1";
  // Face node k carries k + 1 along the first direction; its place in the element vector tells
  // the node.
  face_node_vectors F{};
  for (int k = 0; k < n; ++k) F[at(k)][0] = k + 1.0;
  std::vector<double> ev(at(type.ndof), 0.0);
  transform_traction(type, face, water ? "WATER" : "SOLID", F, ev);
  std::vector<int> eq(at(n * ndim), -1);
  int found = 0;
  for (int idx = 0; idx < type.ndof; ++idx) {
    const int k = static_cast<int>(std::lround(ev[at(idx)])) - 1;
    if (k < 0 || k >= n || type.ndof_node <= 0) continue;
    const int local = idx / type.ndof_node;
    const int g = at(local) < el.nodes.size() ? node_get_global_dof(ctx.model.nodes[at(el.nodes[at(local)])], dof) : -1;
    for (int c = 0; c < ndim; ++c) eq[at(k * ndim + c)] = g < 0 ? -1 : g + c;
    if (positions != nullptr && at(local) < el.nodes.size()) {
      positions->resize(at(n * ndim));
      const node_ty& node = ctx.model.nodes[at(el.nodes[at(local)])];
      // The skeleton's position, also for the water: its faces are the skeleton's.
      const int gu = node_get_global_dof(node, "U1");
      for (int c = 0; c < ndim; ++c)
        (*positions)[at(k * ndim + c)] = node.coords[at(c)] + (gu < 0 ? 0.0 : ctx.system.u[at(gu + c)]);
      if (origins != nullptr) {
        origins->resize(at(n * ndim));
        for (int c = 0; c < ndim; ++c) (*origins)[at(k * ndim + c)] = node.coords[at(c)];
      }
    }
    ++found;
  }
  if (found != n) eq.clear();
  return eq;
}

// The shape of the master point's 3D face.
element_shape master_face_shape(const contact_context& ctx, const nts_point& p) {
  const element_type_ty& type = element_type_of(ctx.elements.no[at(p.master_element)].itype);
  face_counts c;
  find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, c);
  return c.face_shape;
}

// Shape functions of the master face at the master point; false when the face is not known.
bool master_shape(const contact_context& ctx, const nts_point& p, std::array<double, 9>& Nm, int& nm) {
  if (p.master_element < 0 || p.master_face <= 0 || p.master_xi.size() < at(p.ndim - 1)) return false;
  const element_type_ty& type = element_type_of(ctx.elements.no[at(p.master_element)].itype);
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
bool add_consistent(const contact_context& ctx, const nts_point& p, const slave_face& s, std::span<const double> N,
                    int n, double dA, const std::array<std::array<double, 3>, 3>& B,
                    const std::array<std::array<double, 3>, 3>& Bo,
                    std::span<const double> force) {
  const int nd = p.ndim;
  std::array<double, 9> M{};
  int nm = 0;
  if (p.couplings == nullptr || !master_shape(ctx, p, M, nm)) return false;
  // A water point works on the pore-water displacements of both faces; where the skeletons
  // overlap, their displacements enter with the opposite sign (the water's overclosure is
  // measured beyond the skeletons').
  const bool water = s.phase == "WATER";
  const std::vector<int> es = face_equations(ctx, p.slave_element, s.iface, n, nd, nullptr, water);
  std::vector<double> Xm;
  const std::vector<int> em = face_equations(ctx, p.master_element, p.master_face, nm, nd, &Xm, water);
  if (es.size() != at(n * nd) || em.size() != at(nm * nd)) return false;
  const bool overlap = water && p.skeleton_overlap;
  std::vector<int> es_skeleton, em_skeleton;
  if (water) {
    es_skeleton = face_equations(ctx, p.slave_element, s.iface, n, nd);
    em_skeleton = face_equations(ctx, p.master_element, p.master_face, nm, nd);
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
  // The water measured by the shares (nts_point::skeleton_shares): master node j (its first
  // equations of water and skeleton) enters the overclosure by sum_k N_k W_kj.
  struct shared_column {
    int water = 0, skeleton = 0;
    double weight = 0.0;
  };
  thread_local std::vector<shared_column> shared;
  shared.clear();
  if (water && p.reaction_shares != nullptr && p.skeleton_shares != nullptr && !p.reaction_shares->empty() &&
      p.skeleton_shares->size() == p.reaction_shares->size())
    for (int k = 0; k < n; ++k)
      for (std::size_t q = 0; q < p.reaction_shares->size(); ++q) {
        const contact_coupling& w = (*p.reaction_shares)[q];
        if (w.row != es[at(k * nd)] || N[at(k)] == 0.0) continue;
        const auto it = std::find_if(shared.begin(), shared.end(), [&](const shared_column& x) { return x.water == w.col; });
        if (it != shared.end()) it->weight += N[at(k)] * w.value;
        else shared.push_back({w.col, (*p.skeleton_shares)[q].col, N[at(k)] * w.value});
      }
  // The master columns of a row of weight f, component r: the water's (and with the overlap the
  // skeleton's, negated) by the shares, the skeleton's geometric gap at the master point; or all
  // at the master point.
  const auto put_master_columns = [&](int row, int r, double f, const std::array<std::array<double, 3>, 3>& Bm) {
    for (int c = 0; c < nd; ++c) {
      if (shared.empty()) {
        for (int j = 0; j < nm; ++j) put_master_column(row, j, c, f * M[at(j)] * Bm[at(r)][at(c)]);
        continue;
      }
      for (const shared_column& x : shared) {
        put(row, x.water + c, f * x.weight * Bm[at(r)][at(c)]);
        put(row, x.skeleton + c, -f * x.weight * Bm[at(r)][at(c)]);
      }
      if (!overlap)
        for (int j = 0; j < nm; ++j) put(row, em_skeleton[at(j * nd + c)], f * M[at(j)] * Bm[at(r)][at(c)]);
    }
  };
  // Weighted nodal gaps: the columns of the normal gap, v (x) n_s and v (x) n_m with
  // v = D11 n_s + sum_j D(j+1,1) t_j, leave B and Bo and follow the gap's own columns.
  const std::vector<contact_coupling>* gap_columns = water ? nullptr : p.normal_gap_columns;
  std::array<std::array<double, 3>, 3> Bt = B, Bot = Bo;
  std::array<double, 3> v{};
  if (gap_columns != nullptr) {
    const double* ns = p.normal.data();
    const double* nm = p.master_normal.data();
    for (int r = 0; r < nd; ++r) {
      v[at(r)] = p.tangent[0] * ns[r];
      for (int j = 0; j + 1 < nd; ++j) v[at(r)] += p.tangent[at((j + 1) * nd)] * p.master_tangents[at(j * nd + r)];
    }
    for (int r = 0; r < nd; ++r)
      for (int c = 0; c < nd; ++c) {
        Bt[at(r)][at(c)] -= v[at(r)] * ns[c];
        Bot[at(r)][at(c)] -= v[at(r)] * nm[c];
      }
  }
  // Row `row` of component r of a force of weight f: its normal-gap columns.
  const auto put_gap_columns = [&](int row, int r, double f) {
    if (gap_columns == nullptr || row < 0) return;
    for (const contact_coupling& g : *gap_columns) put(row, g.col, f * v[at(r)] * g.value);
  };
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < nd; ++r) {
      const int row = es[at(i * nd + r)];
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < nd; ++c) put_slave_column(row, k, c, N[at(i)] * N[at(k)] * dA * Bt[at(r)][at(c)]);
      put_master_columns(row, r, N[at(i)] * dA, Bot);
      put_gap_columns(row, r, N[at(i)] * dA);
    }
  if (p.master_forces == nullptr) return true;
  // Faces whose nodes do not match: the force of slave face node k, N_k dA f, and its tangent
  // rows go to the master nodes under the slave face by their shares in it, so that the master
  // face takes the nodal forces a uniform pressure gives it, also where its nodes lie inside the
  // slave face and no point of the slave face falls near them.
  if (p.reaction_shares != nullptr && !p.reaction_shares->empty()) {
    // Master node j (by its first equation) takes the weight sum_k W_kj N_k dA of the point.
    thread_local std::vector<std::pair<int, double>> weights;
    weights.clear();
    for (int k = 0; k < n; ++k) {
      const int first = es[at(k * nd)];
      if (first < 0) continue;
      for (const contact_coupling& share : *p.reaction_shares) {
        if (share.row != first) continue;
        const auto it = std::find_if(weights.begin(), weights.end(), [&](const auto& w) { return w.first == share.col; });
        if (it == weights.end()) weights.emplace_back(share.col, share.value * N[at(k)] * dA);
        else it->second += share.value * N[at(k)] * dA;
      }
    }
    for (const auto& [first, w] : weights)
      for (int r = 0; r < nd; ++r) {
        const int row = first + r;
        p.master_forces->push_back({row, -1, -w * force[at(r)]});
        for (int l = 0; l < n; ++l)
          for (int c = 0; c < nd; ++c) put_slave_column(row, l, c, -w * N[at(l)] * Bt[at(r)][at(c)]);
        put_master_columns(row, r, -w, Bot);
        put_gap_columns(row, r, -w);
      }
    return true;
  }
  // The reaction on the master face nodes j: -M_j dA f. Its tangent: the negated slave rows
  // summed over the slave face nodes (sum N_i = 1), and the move of the master point over the
  // face, d xi_a = m^ab a_b . (dx_s - dx_m) with a_a = dx_m/dxi_a and m the metric, which
  // carries the reaction along: -dM_j/dxi_a d xi_a dA f.
  const int nxi = nd - 1;
  std::array<double, 2 * 9> dM{};
  fem::shape_function_derivative(dM, p.master_xi.first(at(nxi)), nxi, nm,
                                 nd == 2 ? element_shape::beam : master_face_shape(ctx, p));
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
      put_gap_columns(row, r, -M[at(j)] * dA);
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < nd; ++c) {
          put_slave_column(row, k, c, -M[at(j)] * N[at(k)] * dA * Bt[at(r)][at(c)]);
          put(row, (water ? es_skeleton : es)[at(k * nd + c)], dA * force[at(r)] * g[at(c)] * N[at(k)]);
        }
      for (int l = 0; l < nm; ++l) {
        double turn = 0.0;
        for (int be = 0; be < nxi; ++be) turn += hj[at(be)] * dM[at(l * nxi + be)];
        for (int c = 0; c < nd; ++c) {
          put_master_column(row, l, c, -M[at(j)] * M[at(l)] * dA * Bot[at(r)][at(c)]);
          put(row, (water ? em_skeleton : em)[at(l * nd + c)],
              dA * force[at(r)] * (turn * gap[at(c)] - g[at(c)] * M[at(l)]));
        }
      }
    }
  }
  return true;
}

// Face vector and the two face stiffnesses of one slave point of weight dA, spread over the face
// nodes by N, and placed into the accumulators. With Q = [n_s, t_1 (, t_2)], n_s the contact's
// normal (the master normal reversed) and t_j the master tangents: the force
// N dA (sigma_1 n_s + sum_j sigma_(j+1) t_j), the slave block N dA (D11 n_s(x)n_s +
// sum_j (D(j+1,j+1) t_j(x)t_j + D(j+1,1) t_j(x)n_s + D(1,j+1) n_s(x)t_j)) (no tangential cross
// terms), the opposite block N dA (D11 n_s(x)n_m + sum_j (-D(j+1,j+1) t_j(x)t_j +
// D(j+1,1) t_j(x)n_m - D(1,j+1) n_s(x)t_j)): the master face moves the gap as the slave face
// does, with the master normal and the opposite sign along the tangents.
void add_point(const contact_context& ctx, const nts_point& p, const slave_face& s, std::span<const double> N, int n,
               double dA, std::span<double> rhs, std::span<double> lhs, std::span<double> lhs_opposite) {
  const int nd = p.ndim;
  const double* ns = p.normal.data();  // the contact's normal, pointing into the slave body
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
    add_dyad(Bo, D(j + 1, 0), t(j), nm, nd);
    add_dyad(Bo, -D(0, j + 1), ns, t(j), nd);
  }
  // The force of a unit weight.
  std::array<double, 3> v{};
  for (int c = 0; c < nd; ++c) {
    v[at(c)] = p.stress[0] * ns[c];
    for (int j = 0; j + 1 < nd; ++j) v[at(c)] += p.stress[at(j + 1)] * t(j)[c];
  }
  const bool consistent = add_consistent(ctx, p, s, N, n, dA, B, Bo, std::span<const double>(v.data(), at(nd)));
  face_node_vectors F{};
  face_node_blocks K{}, Ko{};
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
double face_point_weight(const contact_context& ctx, const nts_point& p, int nnodes, std::span<const double> w) {
  constexpr int serendipity_nodes = 8;
  constexpr int corners = 4;
  const bool centre_missing = nnodes == serendipity_nodes && ctx.records.surfaces[at(p.slave_surface)].n_extra_nodes == 0;
  if (!centre_missing) return w[at(p.local_index)];
  return p.local_index < corners ? 1.0 / 9.0 : 8.0 / 9.0;
}

// One face of a contact surface in the current configuration: its element, face number, node
// count and shape, the first displacement equation of each face node (-1 without) and the nodes'
// current positions (ndim per node), in the order of the face shape's nodes.
struct current_face {
  int element = -1;
  int face = 0;
  int n = 0;
  element_shape shape = element_shape::beam;
  std::vector<int> eq;
  std::vector<double> X;
  std::vector<double> X0;  // the nodes' initial positions
};

bool make_current_face(const contact_context& ctx, int e, int face, current_face& f) {
  const int nd = ctx.model.ndim;
  const element_type_ty& type = element_type_of(ctx.elements.no[at(e)].itype);
  f.element = e;
  f.face = face;
  if (nd == 2) {
    f.n = type.interpolation == element_interpolation::quadratic ? 3 : 2;
    f.shape = element_shape::beam;
  } else {
    face_counts c;
    if (!find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, c)) return false;
    f.n = c.nnodes;
    f.shape = c.face_shape;
  }
  f.X.clear();
  f.X0.clear();
  f.eq = face_equations(ctx, e, face, f.n, nd, &f.X, false, &f.X0);
  return f.eq.size() == at(f.n * nd) && f.X.size() == at(f.n * nd) && f.X0.size() == f.X.size();
}

// Position x and covariant tangents a (nxi rows of ndim) of face f at xi.
void face_geometry(const contact_context& ctx, const current_face& f, std::span<const double> xi, std::span<double> N,
                   double* x, std::array<std::array<double, 3>, 2>& a) {
  const int nd = ctx.model.ndim;
  const int nxi = nd - 1;
  std::array<double, 2 * 9> dN{};
  fem::shape_function(N, f.n, xi, f.shape);
  fem::shape_function_derivative(dN, xi, nxi, f.n, f.shape);
  a = {};
  for (int c = 0; c < nd; ++c) x[c] = 0.0;
  for (int k = 0; k < f.n; ++k)
    for (int c = 0; c < nd; ++c) {
      x[c] += N[at(k)] * f.X[at(k * nd + c)];
      for (int al = 0; al < nxi; ++al) a[at(al)][at(c)] += dN[at(k * nxi + al)] * f.X[at(k * nd + c)];
    }
}

// Points and weights of a rule on the face shape fine enough for functions that kink inside the
// face: a composite rule of `cells` cells per direction with m (at most 6) Gauss points each on
// lines and rectangles, its collapsed product on triangles (weights summing to the reference
// area).
void composite_face_rule(element_shape shape, int m, int cells, std::vector<double>& xi, std::vector<double>& w) {
  std::array<double, 6> g{}, gw{};
  fem::gaussian_interpolation(std::span<double>(g.data(), at(m)), std::span<double>(gw.data(), at(m)), 1, m,
                              element_shape::beam);
  std::vector<double> lx, lw;  // the composite rule on [-1, 1]
  for (int c = 0; c < cells; ++c)
    for (int i = 0; i < m; ++i) {
      lx.push_back(-1.0 + (2.0 * c + 1.0 + g[at(i)]) / cells);
      lw.push_back(gw[at(i)] / cells);
    }
  xi.clear();
  w.clear();
  if (shape == element_shape::beam) {
    xi = lx;
    w = lw;
    return;
  }
  for (std::size_t i = 0; i < lx.size(); ++i)
    for (std::size_t j = 0; j < lx.size(); ++j) {
      if (shape == element_shape::triangular) {
        const double u = 0.5 * (1.0 + lx[i]), v = 0.5 * (1.0 + lx[j]);
        xi.push_back(u * (1.0 - v));
        xi.push_back(v);
        w.push_back(0.25 * lw[i] * lw[j] * (1.0 - v));
      } else {
        xi.push_back(lx[i]);
        xi.push_back(lx[j]);
        w.push_back(lw[i] * lw[j]);
      }
    }
}

// The rule for shape functions that kink inside the face: 3 cells of 6 points per direction.
void fine_face_rule(element_shape shape, std::vector<double>& xi, std::vector<double>& w) {
  composite_face_rule(shape, 6, 3, xi, w);
}

// A slave face, the master faces its points may project onto, and the points of its rule.
struct share_setup {
  current_face s;
  std::vector<current_face> masters;
  bool axisymmetric = false;
  std::vector<double> gxi, gw;
};

// What one point of the slave face's rule gives D and C: the slave shape functions N, the master
// face's M at the point's closest point and the area dA; `face` is the master face that holds the
// closest point, `held` whether the point was held at that face's boundary (it lies beyond the
// master faces there).
struct share_point {
  std::array<double, 9> N{}, M{};
  std::array<double, 3> x{};  // the point's position
  double dA = 0.0;
  std::size_t face = 0;
  bool held = false;
  std::array<double, 2> xi{};  // of the closest point on the master face
};

bool make_share_setup(const contact_context& ctx, int slave_surface, int slave_position, int master_surface,
                      share_setup& st) {
  const surface_obj& S = ctx.records.surfaces[at(slave_surface)];
  const surface_obj& M = ctx.records.surfaces[at(master_surface)];
  if (!make_current_face(ctx, S.face_elements[at(slave_position)], S.face_numbers[at(slave_position)],
                         st.s)) return false;
  st.axisymmetric = element_type_of(ctx.elements.no[at(st.s.element)].itype).axisymmetric;

  // Candidate master faces: those around the closest master node of each node of the slave
  // face, and their neighbours, which a slave face larger than the master faces reaches.
  std::vector<int> near_faces, entries;
  const auto add_faces_at = [&](int node) {
    if (node < 0 || at(node) >= ctx.model.nodes.size()) return;
    for (int e : ctx.model.nodes[at(node)].elements) {
      face_entries_of(M, e, entries);
      for (const int q : entries)
        if (std::find(near_faces.begin(), near_faces.end(), q) == near_faces.end()) near_faces.push_back(q);
    }
  };
  const element_base_ty& sel = ctx.elements.no[at(st.s.element)];
  for (int node : sel.nodes) {
    const int entry = contact_node_of_position(S, node);
    if (entry < 0) continue;
    const contact_node_obj& cn = S.nodes[static_cast<std::size_t>(entry)];
    if (cn.ghost == 0) add_faces_at(ctx.model.label_map.find(cn.connected_node));
  }
  const std::size_t first_ring = near_faces.size();
  for (std::size_t q = 0; q < first_ring; ++q)
    for (int node : ctx.elements.no[at(M.face_elements[at(near_faces[q])])].nodes) add_faces_at(node);
  for (int q : near_faces) {
    current_face f;
    if (make_current_face(ctx, M.face_elements[at(q)], M.face_numbers[at(q)], f)) st.masters.push_back(std::move(f));
  }
  if (st.masters.empty()) return false;
  fine_face_rule(st.s.shape, st.gxi, st.gw);
  return true;
}

// Point g of the slave face's rule, its search for the closest master face begun at `start`;
// with `alone`, its closest point on that face alone. With `unmoved`, the point as evaluated
// before on a slave face that has not moved since: its position and area are taken from there.
share_point evaluate_share_point(const contact_context& ctx, const share_setup& st, std::size_t g, std::size_t start,
                                 bool alone = false, const share_point* unmoved = nullptr) {
  const int nd = ctx.model.ndim;
  const int nxi = nd - 1;
  share_point pt;
  double* x = pt.x.data();
  if (unmoved != nullptr) {
    pt.N = unmoved->N;
    pt.x = unmoved->x;
    pt.dA = unmoved->dA;
  } else {
    std::array<std::array<double, 3>, 2> a{};
    face_geometry(ctx, st.s, std::span<const double>(st.gxi.data() + g * at(nxi), at(nxi)), pt.N, x, a);
    double dA = st.gw[g];
    if (nd == 2) {
      dA *= std::hypot(a[0][0], a[0][1]);
      if (st.axisymmetric) dA *= std::abs(two_pi * x[0]);
    } else {
      const vec3 cr = cross_r8({a[0][0], a[0][1], a[0][2]}, {a[1][0], a[1][1], a[1][2]});
      dA *= std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]);
    }
    pt.dA = dA;
  }
  // The face of the previous point first: the next point mostly lies over it too.
  const auto closest_on = [&](const current_face& f, std::array<double, 2>& xi, bool& held) {
    xi = f.shape == element_shape::triangular ? std::array<double, 2>{1.0 / 3.0, 1.0 / 3.0}
                                              : std::array<double, 2>{0.0, 0.0};
    return closest_point_on_face(ctx, f.X, f.n, f.shape, x, xi, true, held);
  };
  std::size_t best = start;
  std::array<double, 2> best_xi{};
  bool held = true;
  double best_distance = closest_on(st.masters[best], best_xi, held);
  for (std::size_t q = 0; q < st.masters.size() && held && !alone; ++q) {
    if (q == best) continue;
    std::array<double, 2> xi{};
    bool q_held = false;
    const double d = closest_on(st.masters[q], xi, q_held);
    if (!q_held || d < best_distance - 1e-12 * (1.0 + d)) {
      best = q;
      best_distance = d;
      best_xi = xi;
      held = q_held;
    }
  }
  pt.face = best;
  pt.held = held;
  pt.xi = best_xi;
  const current_face& m = st.masters[best];
  fem::shape_function(pt.M, m.n, std::span<const double>(best_xi.data(), at(nxi)), m.shape);
  return pt;
}

// W = D^-1 C from the points of the slave face's rule, in their order.
std::vector<contact_coupling> shares_of_points(const contact_context& ctx, const share_setup& st,
                                               std::span<const share_point> points) {
  std::vector<contact_coupling> shares;
  const int nd = ctx.model.ndim;
  // D_ik = int N_i N_k dA over the slave face, C_ij = int N_i M_j dA with M_j the master face's
  // shape functions at the closest point of the master surface (held on its faces, so that the
  // M_j of every point sum to one); the master nodes j by their first equation.
  const int n = st.s.n;
  std::vector<double> D(at(n * n), 0.0);
  std::vector<int> master_eq;
  std::vector<double> C;  // n rows, one column per entry of master_eq
  for (const share_point& pt : points) {
    const current_face& m = st.masters[pt.face];
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) D[at(i * n + k)] += pt.N[at(i)] * pt.N[at(k)] * pt.dA;
    for (int j = 0; j < m.n; ++j) {
      const int eq = m.eq[at(j * nd)];
      auto it = std::find(master_eq.begin(), master_eq.end(), eq);
      std::size_t col = static_cast<std::size_t>(it - master_eq.begin());
      if (it == master_eq.end()) {
        master_eq.push_back(eq);
        std::vector<double> grown(at(n) * master_eq.size(), 0.0);
        for (int i = 0; i < n; ++i)
          for (std::size_t c = 0; c + 1 < master_eq.size(); ++c)
            grown[at(i) * master_eq.size() + c] = C[at(i) * (master_eq.size() - 1) + c];
        C.swap(grown);
      }
      for (int i = 0; i < n; ++i) C[at(i) * master_eq.size() + col] += pt.N[at(i)] * pt.M[at(j)] * pt.dA;
    }
  }

  // W = D^-1 C: the share of master node j in the force of slave face node i. The rows of W sum
  // to one, so the master face nodes take exactly the slave nodes' forces; on faces that match
  // W is the identity, and a uniform pressure gives the master face its consistent nodal forces.
  const std::size_t nc = master_eq.size();
  if (!solve_linear_systems(D, C, n, static_cast<int>(nc))) return {};
  for (int i = 0; i < n; ++i) {
    if (st.s.eq[at(i * nd)] < 0) continue;
    for (std::size_t c = 0; c < nc; ++c) {
      const double w = C[at(i) * nc + c];
      // Round-off of faces that match.
      if (std::abs(w) > 1e-12 && master_eq[c] >= 0) shares.push_back({st.s.eq[at(i * nd)], master_eq[c], w});
    }
  }
  return shares;
}

std::vector<share_point> evaluate_share_points(const contact_context& ctx, const share_setup& st) {
  std::vector<share_point> points;
  points.reserve(st.gw.size());
  std::size_t best = 0;
  for (std::size_t g = 0; g < st.gw.size(); ++g) {
    points.push_back(evaluate_share_point(ctx, st, g, best));
    best = points.back().face;
  }
  return points;
}

// Columns with the same equation summed into one, in the order of the equations.
void combine_columns(std::vector<contact_coupling>& columns) {
  std::sort(columns.begin(), columns.end(),
            [](const contact_coupling& x, const contact_coupling& y) { return x.col < y.col; });
  std::size_t kept = 0;
  for (std::size_t q = 0; q < columns.size(); ++q) {
    if (kept > 0 && columns[kept - 1].col == columns[q].col) columns[kept - 1].value += columns[q].value;
    else columns[kept++] = columns[q];
  }
  columns.resize(kept);
}

// The composite rule of the weighted gaps: four cells of two Gauss points per direction, enough
// for a gap that kinks where master nodes lie inside the slave face.
void weighted_gap_rule(element_shape shape, std::vector<double>& xi, std::vector<double>& w) {
  composite_face_rule(shape, 2, 4, xi, w);
}

// Moves the displacement of equation `eq` on face f by `step` (added to the displacement, then
// to the initial position, as a full evaluation at the moved displacement rounds it); whether f
// has it.
bool step_face(const contact_context& ctx, current_face& f, int eq, double step) {
  bool moved = false;
  for (std::size_t q = 0; q < f.eq.size(); ++q)
    if (f.eq[q] == eq) {
      f.X[q] = f.X0[q] + (ctx.system.u[at(eq)] + step);
      moved = true;
    }
  return moved;
}

}  // namespace

// The evaluation of a slave face's reaction shares: the faces and what each point found.
struct reaction_share_state {
  share_setup setup;
  std::vector<share_point> points;
};

std::vector<contact_coupling> slave_face_reaction_shares(const contact_context& ctx, int slave_surface,
                                                         int slave_position, int master_surface,
                                                         std::shared_ptr<const reaction_share_state>* state) {
  auto found = std::make_shared<reaction_share_state>();
  if (!make_share_setup(ctx, slave_surface, slave_position, master_surface, found->setup)) return {};
  found->points = evaluate_share_points(ctx, found->setup);
  std::vector<contact_coupling> shares = shares_of_points(ctx, found->setup, found->points);
  if (state != nullptr) *state = std::move(found);
  return shares;
}

std::vector<std::vector<contact_coupling>> slave_face_stepped_reaction_shares(const contact_context& ctx,
                                                                              const reaction_share_state* state,
                                                                              std::span<const int> equations,
                                                                              double step) {
  std::vector<std::vector<contact_coupling>> stepped(equations.size());
  if (state == nullptr) return stepped;
  const share_setup& plain = state->setup;
  const std::vector<share_point>& points = state->points;
  std::vector<share_point> moved_points;
  std::vector<char> on_master(plain.masters.size());
  for (std::size_t e = 0; e < equations.size(); ++e) {
    const int eq = equations[e];
    share_setup st = plain;
    const bool slave_moved = step_face(ctx, st.s, eq, step);
    for (std::size_t q = 0; q < st.masters.size(); ++q) on_master[q] = step_face(ctx, st.masters[q], eq, step) ? 1 : 0;
    const bool any_master = std::find(on_master.begin(), on_master.end(), 1) != on_master.end();
    if (!slave_moved && !any_master) {
      stepped[e] = shares_of_points(ctx, st, points);
      continue;
    }
    // A point whose closest point lies inside a master face sees the step when the slave face or
    // that master face moves, and is then projected onto that face again; only when it leaves
    // the face is the search repeated. A point held at the boundary of the master faces may move
    // to any of them.
    moved_points = points;
    std::size_t best = 0;
    for (std::size_t g = 0; g < points.size(); ++g) {
      const share_point& pt = points[g];
      const bool sees = slave_moved || (pt.held ? any_master : on_master[pt.face] != 0);
      bool found = !sees;
      if (sees && !pt.held) {
        const share_point again = evaluate_share_point(ctx, st, g, pt.face, true, slave_moved ? nullptr : &pt);
        found = !again.held;
        if (found) moved_points[g] = again;
      }
      if (!found) moved_points[g] = evaluate_share_point(ctx, st, g, best, false, slave_moved ? nullptr : &pt);
      best = moved_points[g].face;
    }
    stepped[e] = shares_of_points(ctx, st, moved_points);
  }
  return stepped;
}

void nts_survey_weighted_gaps(const contact_context& ctx, int slave_surface, int master_surface, double checkdist,
                              double clearance, nts_gap_smoothing& out) {
  const int nd = ctx.model.ndim;
  const int nxi = nd - 1;
  const surface_obj& S = ctx.records.surfaces[at(slave_surface)];
  out.nodes.clear();
  out.faces.clear();
  out.clearance = clearance;
  // Per slave node (by its first equation): the sum of its own gaps over its faces, their count
  // and the change of the sum.
  struct own_gap {
    double gap = 0.0;
    int faces = 0;
    std::vector<contact_coupling> columns;
  };
  std::unordered_map<int, own_gap> own_gaps;
  for (std::size_t q = 0; q < S.face_elements.size(); ++q) {
    share_setup st;
    if (!make_share_setup(ctx, slave_surface, static_cast<int>(q), master_surface, st)) continue;
    weighted_gap_rule(st.s.shape, st.gxi, st.gw);
    // The face's nodes follow the rule's points, with no weight: their own gaps.
    const std::size_t rule_points = st.gw.size();
    {
      static constexpr double beam_xi[] = {-1.0, 1.0};
      static constexpr double quad_xi[] = {-1.0, -1.0, 1.0, -1.0, 1.0, 1.0, -1.0, 1.0};
      static constexpr double triangle_xi[] = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0};
      const double* corner = nd == 2 ? beam_xi : st.s.shape == element_shape::triangular ? triangle_xi : quad_xi;
      for (int k = 0; k < st.s.n; ++k) {
        for (int a = 0; a < nxi; ++a) st.gxi.push_back(corner[k * nxi + a]);
        st.gw.push_back(0.0);
      }
    }
    std::vector<double> node_gap(at(st.s.n), 0.0);
    std::vector<std::vector<contact_coupling>> node_columns(at(st.s.n));
    // The face's size, against which a point counts as out of reach.
    double size = 0.0;
    for (int k = 1; k < st.s.n; ++k) {
      double d = 0.0;
      for (int c = 0; c < nd; ++c) {
        const double e = st.s.X[at(k * nd + c)] - st.s.X[at(c)];
        d += e * e;
      }
      size = std::max(size, std::sqrt(d));
    }
    // A face whose nodes all lie on master nodes (as meshed) keeps its points' own gaps: there
    // the points meet no kink of the master surface inside the face.
    bool matched = true;
    for (int k = 0; k < st.s.n && matched; ++k) {
      bool on_node = false;
      for (const current_face& m : st.masters)
        for (int j = 0; j < m.n && !on_node; ++j) {
          double d = 0.0;
          for (int c = 0; c < nd; ++c) {
            const double e = st.s.X0[at(k * nd + c)] - m.X0[at(j * nd + c)];
            d += e * e;
          }
          on_node = std::sqrt(d) <= 1e-6 * size;
        }
      matched = on_node;
    }
    if (matched) continue;
    // The face's own normal (up to its sign), against the master faces under it; as it stands
    // and as meshed.
    const auto face_normal = [&](const std::vector<double>& X) {
      std::array<double, 3> n{};
      if (nd == 2) {
        n = {X[3] - X[1], X[0] - X[2], 0.0};
      } else {
        const int far = st.s.n >= 4 ? 2 : 1, other = st.s.n >= 4 ? 3 : 2;
        const vec3 d1{X[at(far * 3)] - X[0], X[at(far * 3 + 1)] - X[1], X[at(far * 3 + 2)] - X[2]};
        const vec3 d2{X[at(other * 3)] - X[3], X[at(other * 3 + 1)] - X[4], X[at(other * 3 + 2)] - X[5]};
        const vec3 cr = cross_r8(d1, d2);
        n = {cr[0], cr[1], cr[2]};
      }
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (length > 0.0)
        for (double& c : n) c /= length;
      return n;
    };
    const std::array<double, 3> ns = face_normal(st.s.X), ns0 = face_normal(st.s.X0);
    const double ns_length = std::sqrt(ns[0] * ns[0] + ns[1] * ns[1] + ns[2] * ns[2]);
    if (!(ns_length > 0.0)) continue;
    // Faces that lie flat on a flat master surface as meshed keep their points' own gaps: their
    // points meet no kink of the master surface, and a uniform pressure is carried as it is.
    bool curved = false;
    std::array<double, 3> first_master{};
    bool first = true;
    struct face_point {
      share_point pt;
      double gap = 0.0;
      std::array<double, 3> nm{};
    };
    std::vector<face_point> points;
    std::size_t start = 0;
    for (std::size_t g = 0; g < st.gw.size(); ++g) {
      face_point fp{evaluate_share_point(ctx, st, g, start)};
      const share_point& pt = fp.pt;
      start = pt.face;
      // A face node held at the boundary of the master faces still has its gap to them.
      const bool at_node = g >= rule_points;
      if (pt.held && !at_node) continue;
      const current_face& m = st.masters[pt.face];
      const element_type_ty& mtype = element_type_of(ctx.elements.no[at(m.element)].itype);
      // The contact's normal (the master face's reversed, as the projection takes it) and the gap.
      std::array<double, 3>& nm = fp.nm;
      std::array<double, 3> xm{};
      get_normal_vector_of_point(mtype.shape, mtype.interpolation, nd, m.n, m.X,
                                 std::span<const double>(pt.xi.data(), at(nxi)), std::span<double>(nm.data(), at(nd)));
      std::array<double, 3> nm0{};
      get_normal_vector_of_point(mtype.shape, mtype.interpolation, nd, m.n, m.X0,
                                 std::span<const double>(pt.xi.data(), at(nxi)), std::span<double>(nm0.data(), at(nd)));
      double distance = 0.0, cosine0 = 0.0, master_cosine = 0.0;
      for (int c = 0; c < nd; ++c) {
        for (int j = 0; j < m.n; ++j) xm[at(c)] += pt.M[at(j)] * m.X[at(j * nd + c)];
        fp.gap -= nm[at(c)] * (pt.x[at(c)] - xm[at(c)]);
        distance += (pt.x[at(c)] - xm[at(c)]) * (pt.x[at(c)] - xm[at(c)]);
        cosine0 += nm0[at(c)] * ns0[at(c)];
        master_cosine += nm0[at(c)] * (first ? nm0[at(c)] : first_master[at(c)]);
      }
      if (at_node) {
        // The node's own gap and its change: -n_m at the node, M_j n_m at the master nodes.
        int k = 0;
        for (int l = 1; l < st.s.n; ++l)
          if (pt.N[at(l)] > pt.N[at(k)]) k = l;
        node_gap[at(k)] = fp.gap;
        for (int c = 0; c < nd; ++c)
          if (st.s.eq[at(k * nd + c)] >= 0) node_columns[at(k)].push_back({-1, st.s.eq[at(k * nd + c)], -nm[at(c)]});
        for (int j = 0; j < m.n; ++j)
          for (int c = 0; c < nd; ++c)
            if (m.eq[at(j * nd + c)] >= 0)
              node_columns[at(k)].push_back({-1, m.eq[at(j * nd + c)], pt.M[at(j)] * nm[at(c)]});
        continue;
      }
      if (first) first_master = nm0, first = false;
      constexpr double flat = 1.0 - 1e-10;
      curved = curved || std::abs(cosine0) < flat || std::abs(master_cosine) < flat;
      if (std::sqrt(distance) > checkdist * size) continue;
      points.push_back(fp);
    }
    if (!curved) continue;
    std::vector<int>& keys = out.faces[{st.s.element, st.s.face}];
    for (int k = 0; k < st.s.n; ++k) keys.push_back(st.s.eq[at(k * nd)]);
    for (const face_point& fp : points) {
      const share_point& pt = fp.pt;
      const current_face& m = st.masters[pt.face];
      const std::array<double, 3>& nm = fp.nm;
      const double gap = fp.gap;
      for (int k = 0; k < st.s.n; ++k) {
        const int key = st.s.eq[at(k * nd)];
        if (key < 0) continue;
        const double f = pt.N[at(k)] * pt.dA;
        nts_gap_smoothing::node_sum& sum = out.nodes[key];
        sum.area += f;
        // The point's gap beyond the one interpolated from the face nodes' own gaps.
        double interpolated = 0.0;
        for (int l = 0; l < st.s.n; ++l) {
          interpolated += pt.N[at(l)] * node_gap[at(l)];
          for (const contact_coupling& c : node_columns[at(l)])
            sum.columns.push_back({-1, c.col, -f * pt.N[at(l)] * c.value});
        }
        sum.gap += f * (gap - interpolated);
        for (int l = 0; l < st.s.n; ++l)
          for (int c = 0; c < nd; ++c)
            if (st.s.eq[at(l * nd + c)] >= 0)
              sum.columns.push_back({-1, st.s.eq[at(l * nd + c)], -f * pt.N[at(l)] * nm[at(c)]});
        for (int j = 0; j < m.n; ++j)
          for (int c = 0; c < nd; ++c)
            if (m.eq[at(j * nd + c)] >= 0)
              sum.columns.push_back({-1, m.eq[at(j * nd + c)], f * pt.M[at(j)] * nm[at(c)]});
      }
    }
    for (int k = 0; k < st.s.n; ++k) {
      const int key = st.s.eq[at(k * nd)];
      if (key < 0) continue;
      own_gap& own = own_gaps[key];
      own.gap += node_gap[at(k)];
      ++own.faces;
      own.columns.insert(own.columns.end(), node_columns[at(k)].begin(), node_columns[at(k)].end());
    }
  }
  // Each node's own gap (the mean of its faces', which see the node at the same place), added as
  // int N_k dA times it to the weighted sums.
  for (auto& [key, sum] : out.nodes) {
    const auto own = own_gaps.find(key);
    if (own != own_gaps.end() && own->second.faces > 0) {
      const double w = sum.area / own->second.faces;
      sum.gap += w * own->second.gap;
      for (const contact_coupling& c : own->second.columns) sum.columns.push_back({-1, c.col, w * c.value});
    }
    combine_columns(sum.columns);
  }
}

bool nts_weighted_gap_at(const contact_context& ctx, const nts_gap_smoothing& s, int element, int face_number,
                         std::span<const double> xi, nts_point_gap& out) {
  const auto face = s.faces.find({element, face_number});
  if (face == s.faces.end()) return false;
  const int n = static_cast<int>(face->second.size());
  const element_type_ty& type = element_type_of(ctx.elements.no[at(element)].itype);
  element_shape shape = element_shape::beam;
  if (ctx.model.ndim == 3) {
    face_counts c;
    if (!find_nlocalnodes_ngp_of_face(type.shape, type.interpolation, c) || c.nnodes != n) return false;
    shape = c.face_shape;
  }
  std::array<double, 9> N{};
  fem::shape_function(N, n, xi.first(at(ctx.model.ndim - 1)), shape);
  out.columns.clear();
  double closed_gap = 0.0, nearest = -1.0, least = 0.0;
  const nts_gap_smoothing::node_sum* least_node = nullptr;
  bool closed = false;
  for (int k = 0; k < n; ++k) {
    const auto it = s.nodes.find(face->second[at(k)]);
    if (it == s.nodes.end() || !(it->second.area > 0.0)) return false;
    const nts_gap_smoothing::node_sum& sum = it->second;
    const double g = sum.gap / sum.area;
    if (N[at(k)] > nearest) {
      nearest = N[at(k)];
      out.node_gap = g;
    }
    if (least_node == nullptr || g < least) least = g, least_node = &sum;
    const bool node_closed = g <= s.clearance;
    closed = closed || node_closed;
    closed_gap += N[at(k)] * (node_closed ? g : s.clearance);
    if (node_closed)
      for (const contact_coupling& c : sum.columns) out.columns.push_back({-1, c.col, N[at(k)] / sum.area * c.value});
  }
  if (!closed)
    for (const contact_coupling& c : least_node->columns) out.columns.push_back({-1, c.col, c.value / least_node->area});
  combine_columns(out.columns);
  out.gap = closed ? closed_gap : least;
  return true;
}

bool nts_shared_master_water(const contact_context& ctx, const nts_point& p, std::span<double> relative) {
  const std::vector<contact_coupling>* water = p.reaction_shares;
  const std::vector<contact_coupling>* skeleton = p.skeleton_shares;
  if (water == nullptr || skeleton == nullptr || water->empty() || water->size() != skeleton->size()) return false;
  const int nd = p.ndim;
  const slave_face s = find_slave_face(ctx, p);
  std::array<double, 9> N{};
  int n = 0;
  if (nd == 2) {
    n = s.type->interpolation == element_interpolation::quadratic ? 3 : 2;
    fem::shape_function(N, n, p.slave_xi.first(1), element_shape::beam);
  } else {
    face_counts c;
    if (!find_nlocalnodes_ngp_of_face(s.type->shape, s.type->interpolation, c)) return false;
    n = c.nnodes;
    fem::shape_function(N, n, p.slave_xi.first(2), c.face_shape);
  }
  const std::vector<int> es = face_equations(ctx, p.slave_element, s.iface, n, nd, nullptr, true);
  if (es.size() != at(n * nd)) return false;
  std::fill(relative.begin(), relative.end(), 0.0);
  for (int k = 0; k < n; ++k)
    for (std::size_t q = 0; q < water->size(); ++q) {
      const contact_coupling& w = (*water)[q];
      if (w.row != es[at(k * nd)] || N[at(k)] == 0.0) continue;
      const int u = (*skeleton)[q].col;
      for (int c = 0; c < nd; ++c)
        relative[at(c)] += N[at(k)] * w.value * (ctx.system.u[at(w.col + c)] - ctx.system.u[at(u + c)]);
    }
  return true;
}

void nts_integrate2d(const contact_context& ctx, const nts_point& p, std::span<double> rhs, std::span<double> lhs,
                     std::span<double> lhs_opposite) {
  const slave_face s = find_slave_face(ctx, p);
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

  add_point(ctx, p, s, N, n, dA, rhs, lhs, lhs_opposite);

  // The point's stresses for the results, on the faces whose nodes take them (quadratic faces):
  // the points of the rule tile the face in the order of their coordinates, each over a cell as
  // long as its weight, and the point's stress goes to the nodes whose stretches its cell covers.
  if (s.phase != "SOLID" || p.local_index < 0 || p.local_index >= p.node_count) return;
  double cell_start = -1.0;
  for (int j = 0; j < p.node_count; ++j)
    if (gp[at(j)] < gp[at(p.local_index)]) cell_start += w[at(j)];
  std::array<double, 2> shear{};
  for (int c = 0; c < 2; ++c) shear[at(c)] = p.stress[1] * p.master_tangents[at(c)];
  add_cell_stress(ctx, p.slave_surface, p.slave_element, s.iface, n, {cell_start, cell_start + w[at(p.local_index)]},
                  std::hypot(a[0], a[1]), p.stress[0], shear);
}

void nts_integrate3d(const contact_context& ctx, const nts_point& p, std::span<double> rhs, std::span<double> lhs,
                     std::span<double> lhs_opposite) {
  const slave_face s = find_slave_face(ctx, p);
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
  double dA = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) * face_point_weight(ctx, p, n, w);
  if (s.type->shape == element_shape::tetrahedral) dA *= 0.5;

  add_point(ctx, p, s, N, n, dA, rhs, lhs, lhs_opposite);

  // The point's force for the results (quadratic faces, see project_face_stresses): the stresses
  // times N_k dA at each face node k, the right-hand side of the projection.
  if (s.phase != "SOLID" || s.type->interpolation == element_interpolation::linear) return;
  surface_obj& surf = ctx.records.surfaces[at(p.slave_surface)];
  const face_surface_nodes nodes = face_contact_nodes(ctx, p.slave_surface, p.slave_element, s.iface, n);
  std::array<double, 3> shear{};
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 2; ++j) shear[at(c)] += p.stress[at(j + 1)] * p.master_tangents[at(3 * j + c)];
  for (int k = 0; k < n; ++k) {
    if (nodes[at(k)] < 0) continue;
    std::vector<double>& out = surf.nodes[at(nodes[at(k)])].stress_output;
    if (out.size() < shear.size() + 1) continue;
    const double f = N[at(k)] * dA;
    out[0] += f * p.stress[0];
    for (std::size_t c = 0; c < shear.size(); ++c) out[1 + c] += f * shear[c];
  }
}

void project_face_stresses(const contact_context& ctx, int surface) {
  surface_obj& surf = ctx.records.surfaces[at(surface)];
  const std::size_t nodes = surf.nodes.size();
  std::size_t ncomp = 0;
  for (const contact_node_obj& n : surf.nodes) ncomp = std::max(ncomp, n.stress_output.size());
  if (ncomp == 0) return;

  // The faces' own matrices int N_i N_k dA in the current configuration.
  struct face_matrix {
    face_surface_nodes nodes{};
    int n = 0;
    std::array<double, max_contact_face_nodes * max_contact_face_nodes> m{};
  };
  std::vector<face_matrix> faces;
  std::vector<double> diagonal(nodes, 0.0);
  for (std::size_t f = 0; f < surf.face_elements.size() && f < surf.face_numbers.size(); ++f) {
    current_face face;
    if (!make_current_face(ctx, surf.face_elements[f], surf.face_numbers[f], face) ||
        face.n > max_contact_face_nodes)
      continue;
    face_matrix F;
    F.n = face.n;
    F.nodes = face_contact_nodes(ctx, surface, face.element, face.face, F.n);
    // Exact for N_i N_k on plane faces: 3 x 3 Gauss points on quadrilaterals, the 6-point
    // rule of degree 4 on triangles (whose weights sum to 1, twice the reference area).
    const bool triangle = face.shape == element_shape::triangular;
    const int ngp = triangle ? 6 : 9;
    std::array<double, 2 * 9> gp{};
    std::array<double, 9> w{}, N{};
    fem::gaussian_interpolation(gp, w, 2, ngp, face.shape);
    for (int g = 0; g < ngp; ++g) {
      double x[3];
      std::array<std::array<double, 3>, 2> a{};
      face_geometry(ctx, face, std::span<const double>(gp.data() + 2 * g, 2), N, x, a);
      const vec3 cr = cross_r8({a[0][0], a[0][1], a[0][2]}, {a[1][0], a[1][1], a[1][2]});
      const double dA = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) * w[at(g)] * (triangle ? 0.5 : 1.0);
      for (int i = 0; i < F.n; ++i)
        for (int k = 0; k < F.n; ++k) F.m[at(i * F.n + k)] += N[at(i)] * N[at(k)] * dA;
    }
    for (int i = 0; i < F.n; ++i)
      if (F.nodes[at(i)] >= 0) diagonal[at(F.nodes[at(i)])] += F.m[at(i * F.n + i)];
    faces.push_back(F);
  }
  const auto apply = [&](const std::vector<double>& x, std::vector<double>& y) {
    std::fill(y.begin(), y.end(), 0.0);
    for (const face_matrix& F : faces)
      for (int i = 0; i < F.n; ++i) {
        if (F.nodes[at(i)] < 0) continue;
        double sum = 0.0;
        for (int k = 0; k < F.n; ++k)
          if (F.nodes[at(k)] >= 0) sum += F.m[at(i * F.n + k)] * x[at(F.nodes[at(k)])];
        y[at(F.nodes[at(i)])] += sum;
      }
  };

  // M x = b for each component by conjugate gradients with the diagonal as preconditioner (a
  // face matrix is well conditioned: a few tens of iterations).
  std::vector<double> b(nodes), x(nodes), r(nodes), z(nodes), d(nodes), q(nodes);
  const auto dot = [](const std::vector<double>& u, const std::vector<double>& v) {
    double s = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i) s += u[i] * v[i];
    return s;
  };
  constexpr int max_iterations = 1000;
  constexpr double tolerance = 1e-12;
  for (std::size_t c = 0; c < ncomp; ++c) {
    for (std::size_t i = 0; i < nodes; ++i) {
      const std::vector<double>& out = surf.nodes[i].stress_output;
      b[i] = diagonal[i] > 0.0 && c < out.size() ? out[c] : 0.0;
      x[i] = 0.0;
    }
    r = b;
    const double norm_b = std::sqrt(dot(b, b));
    for (std::size_t i = 0; i < nodes; ++i) z[i] = diagonal[i] > 0.0 ? r[i] / diagonal[i] : 0.0;
    d = z;
    double rz = dot(r, z);
    for (int it = 0; it < max_iterations && norm_b > 0.0 && std::sqrt(dot(r, r)) > tolerance * norm_b; ++it) {
      apply(d, q);
      const double dq = dot(d, q);
      if (!(dq > 0.0)) break;
      const double alpha = rz / dq;
      for (std::size_t i = 0; i < nodes; ++i) {
        x[i] += alpha * d[i];
        r[i] -= alpha * q[i];
        z[i] = diagonal[i] > 0.0 ? r[i] / diagonal[i] : 0.0;
      }
      const double rz_next = dot(r, z);
      for (std::size_t i = 0; i < nodes; ++i) d[i] = z[i] + rz_next / rz * d[i];
      rz = rz_next;
    }
    for (std::size_t i = 0; i < nodes; ++i) {
      std::vector<double>& out = surf.nodes[i].stress_output;
      if (c < out.size()) out[c] = x[i];
    }
  }
}

}  // namespace radide
