#include "fem/sparsity_pattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "math/sparse_matrix.h"
#include "soe/soe.h"
#include "solver/solver_library.h"
#include "tools/timer.h"

namespace radide {

namespace {

bool is_prescribed(const std::vector<int>& prescribed, int g) {
  return std::binary_search(prescribed.begin(), prescribed.end(), g);
}

// Appends column `col` (0-based) to row `row` (0-based) without a duplicate check, growing the
// row by `grow` slots when it is full.
void append(mat_sparse_obj& m, int row, int col, int grow) {
  mat_sparse_row_obj& r = m.rows[static_cast<std::size_t>(row)];
  if (r.n_entries >= r.capacity) {
    extend_row_indizes_mat_sparse(m, row + 1, std::max(grow, 1));
    r.capacity = static_cast<int>(r.columns.size());
  }
  r.columns[static_cast<std::size_t>(r.n_entries++)] = col + 1;
}

// Adds (row, col) unless the row holds it already.
void add_checked(mat_sparse_obj& m, int row, int col, int grow) {
  const mat_sparse_row_obj& r = m.rows[static_cast<std::size_t>(row)];
  const auto used_end = r.columns.begin() + r.n_entries;
  if (std::find(r.columns.begin(), used_end, col + 1) != used_end) return;
  append(m, row, col, grow);
}

template <class Body>
void for_rows(int n, int ncpus, Body body) {
  if (ncpus == 1) {
    for (int i = 0; i < n; ++i) body(i);
    return;
  }
#pragma omp parallel for schedule(static) num_threads(std::max(ncpus, 1))
  for (int i = 0; i < n; ++i) body(i);
}

// Flag of every equation: 1 where it is prescribed.
std::vector<char> prescribed_flags(const std::vector<int>& prescribed, int ndof) {
  std::vector<char> flag(static_cast<std::size_t>(std::max(ndof, 0)), 0);
  for (const int g : prescribed)
    if (g >= 0 && g < ndof) flag[static_cast<std::size_t>(g)] = 1;
  return flag;
}

// Where each equation occurs in the elements' local-to-global maps: for equation g the entries
// start[g] .. start[g + 1] - 1 of `element` and `local` give the element and the position in its
// map, in element order. Each row of the pattern is then built from the elements that touch it,
// so that rows can be filled in parallel without growing or locking anything.
struct equation_occurrences {
  std::vector<std::int64_t> start;
  std::vector<int> element;
  std::vector<int> local;
};

equation_occurrences occurrences_of_equations(int ndof) {
  equation_occurrences o;
  const auto n = static_cast<std::size_t>(std::max(ndof, 0));
  o.start.assign(n + 1, 0);
  for (const element_base_ty& el : element.no)
    for (const int g : el.dof_map)
      if (g >= 0) ++o.start[static_cast<std::size_t>(g) + 1];
  for (std::size_t g = 0; g < n; ++g) o.start[g + 1] += o.start[g];
  o.element.resize(static_cast<std::size_t>(o.start[n]));
  o.local.resize(static_cast<std::size_t>(o.start[n]));
  std::vector<std::int64_t> next(o.start.begin(), o.start.end() - 1);
  for (std::size_t e = 0; e < element.no.size(); ++e) {
    const std::vector<int>& map = element.no[e].dof_map;
    for (std::size_t k = 0; k < map.size(); ++k) {
      if (map[k] < 0) continue;  // a dof without an equation
      const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(map[k])]++);
      o.element[at] = static_cast<int>(e);
      o.local[at] = static_cast<int>(k);
    }
  }
  return o;
}

// Scratch of one thread while it builds rows: the row's distinct columns (0-based) in the order
// found, and per equation the row that last listed it (-1 none), reset after every row.
struct row_scratch {
  std::vector<int> columns;
  std::vector<int> listed_in;
  explicit row_scratch(int ndof) : listed_in(static_cast<std::size_t>(std::max(ndof, 0)), -1) {}
  void add(int row, int col) {
    int& mark = listed_in[static_cast<std::size_t>(col)];
    if (mark == row) return;
    mark = row;
    columns.push_back(col);
  }
  void clear() {
    for (const int c : columns) listed_in[static_cast<std::size_t>(c)] = -1;
    columns.clear();
  }
};

// Distinct columns of row r: its diagonal, those already in the working matrix (contacts and
// constraints), then the element couplings. Every row keeps its diagonal, also that of an
// equation no element holds (a rigid body's reference node off the mesh, a ghost rotation node),
// which a step without the constraint holds as a prescribed one. A prescribed equation gets only
// its diagonal from the elements; a free one gets every free equation of each implicit element
// that holds it, and only its diagonal from an explicit element.
void collect_row(int r, const mat_sparse_obj& m, const equation_occurrences& occ, const std::vector<char>& prescribed,
                 row_scratch& row) {
  row.clear();
  row.add(r, r);
  const mat_sparse_row_obj& extra = m.rows[static_cast<std::size_t>(r)];
  for (int k = 0; k < extra.n_entries; ++k) row.add(r, extra.columns[static_cast<std::size_t>(k)] - 1);
  const bool fixed = prescribed[static_cast<std::size_t>(r)] != 0;
  for (std::int64_t q = occ.start[static_cast<std::size_t>(r)]; q < occ.start[static_cast<std::size_t>(r) + 1]; ++q) {
    const element_base_ty& el = element.no[static_cast<std::size_t>(occ.element[static_cast<std::size_t>(q)])];
    if (fixed || el.calculation.is_explicit != 0) {
      row.add(r, r);
      continue;
    }
    for (const int g : el.dof_map)
      if (g >= 0 && prescribed[static_cast<std::size_t>(g)] == 0) row.add(r, g);
  }
}

// Runs body(r, scratch) for every row r, serially for one thread, else over the thread team
// with one scratch per thread.
template <class Body>
void for_rows_with_scratch(int n, int ncpus, Body body) {
  if (ncpus == 1) {
    row_scratch row(n);
    for (int r = 0; r < n; ++r) body(r, row);
    return;
  }
#pragma omp parallel num_threads(std::max(ncpus, 1))
  {
    row_scratch row(n);
#pragma omp for schedule(static)
    for (int r = 0; r < n; ++r) body(r, row);
  }
}

// Scatter positions of every element matrix: for each row, the position of each of its columns
// is marked once, and every element entry in that row reads its position from the mark (-1
// where the pattern holds no such entry). An explicit element of a wholly explicit system keeps
// only its diagonal.
void scatter_positions(const equation_occurrences& occ, int ncpus) {
  soe_ty& s = soe;
  const int n_el = static_cast<int>(element.no.size());
  s.element_offsets.assign(static_cast<std::size_t>(n_el) + 1, 0);
  for (int e = 0; e < n_el; ++e) {
    const auto n = static_cast<std::int64_t>(element.no[static_cast<std::size_t>(e)].dof_map.size());
    s.element_offsets[static_cast<std::size_t>(e) + 1] = s.element_offsets[static_cast<std::size_t>(e)] + n * n;
  }
  // Rows and columns of dofs without an equation keep -1.
  s.element_positions.assign(static_cast<std::size_t>(s.element_offsets.back()), -1);
  const bool whole_explicit = s.explicit_first <= 0;
  const int ndof = s.ndof;
  // Per thread the position in ja of every column of the current row, -1 elsewhere.
  for_rows_with_scratch(ndof, ncpus, [&s, &occ, whole_explicit](int r, row_scratch& row) {
    std::vector<int>& position = row.listed_in;
    const int first = s.ia[static_cast<std::size_t>(r)] - 1;
    const int last = s.ia[static_cast<std::size_t>(r) + 1] - 1;
    for (int p = first; p < last; ++p) position[static_cast<std::size_t>(s.ja[static_cast<std::size_t>(p)] - 1)] = p;
    for (std::int64_t q = occ.start[static_cast<std::size_t>(r)]; q < occ.start[static_cast<std::size_t>(r) + 1]; ++q) {
      const auto e = static_cast<std::size_t>(occ.element[static_cast<std::size_t>(q)]);
      const element_base_ty& el = element.no[e];
      const std::vector<int>& map = el.dof_map;
      const std::size_t n = map.size();
      const auto k = static_cast<std::size_t>(occ.local[static_cast<std::size_t>(q)]);
      int* pos = s.element_positions.data() + s.element_offsets[e] + k * n;
      const bool diagonal_only = el.calculation.is_explicit != 0 && whole_explicit;
      for (std::size_t j = 0; j < n; ++j)
        pos[j] = (diagonal_only && j != k) || map[j] < 0 ? -1 : position[static_cast<std::size_t>(map[j])];
    }
    for (int p = first; p < last; ++p) position[static_cast<std::size_t>(s.ja[static_cast<std::size_t>(p)] - 1)] = -1;
  });
}

// Equations of the contact dofs of the node at position `node`: its ndim displacements and, on a
// surface with a pore-water phase, its ndim pore-water displacements; -1 for a dof it lacks.
void contact_node_dofs(int node, int ndim, bool water, std::vector<int>& dofs) {
  dofs.clear();
  const node_ty& n = mdb.nodes[static_cast<std::size_t>(node)];
  const int u1 = node_get_global_dof(n, "U1");
  for (int d = 0; d < ndim; ++d) dofs.push_back(u1 < 0 ? -1 : u1 + d);
  if (!water) return;
  const int w1 = node_get_global_dof(n, "W1");
  for (int d = 0; d < ndim; ++d) dofs.push_back(w1 < 0 ? -1 : w1 + d);
}

// The faces of one contact surface as the pattern sees them: per face (an entry of the surface's
// face_elements) the mesh nodes of its element that are nodes of the surface (no ghost nodes),
// their box over the converged and the current positions, the face's size and whether it is planar as meshed, with
// its normal then.
struct surface_face_set {
  std::vector<std::vector<int>> nodes;
  std::vector<std::array<double, 6>> box;  // lower corner, upper corner
  std::vector<double> size;
  std::vector<char> planar;
  std::vector<std::array<double, 3>> normal;
};

// Reference position of mesh node `node`.
std::array<double, 3> reference_position(int node) { return mdb.nodes[static_cast<std::size_t>(node)].coords; }

surface_face_set faces_of_surface(const surface_obj& s, const std::unordered_map<int, int>& contact_node_at) {
  const int ndim = mdb.ndim;
  surface_face_set f;
  const std::size_t n = s.face_elements.size();
  f.nodes.resize(n);
  f.box.resize(n);
  f.size.assign(n, 0.0);
  f.planar.assign(n, 0);
  f.normal.assign(n, {});
  for (std::size_t q = 0; q < n; ++q) {
    std::vector<int>& nodes = f.nodes[q];
    for (const int x : element.no[static_cast<std::size_t>(s.face_elements[q])].nodes) {
      const auto it = contact_node_at.find(x);
      if (it != contact_node_at.end() && s.nodes[static_cast<std::size_t>(it->second)].ghost == 0 &&
          std::find(nodes.begin(), nodes.end(), x) == nodes.end())
        nodes.push_back(x);
    }
    std::array<double, 6>& b = f.box[q];
    b = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (const int x : nodes) {
      const contact_node_obj& cn = s.nodes[static_cast<std::size_t>(contact_node_at.at(x))];
      const std::array<double, 3> x0 = reference_position(x);
      const int u1 = node_get_global_dof(mdb.nodes[static_cast<std::size_t>(x)], "U1");
      for (int c = 0; c < ndim; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const double converged = x0[k] + (k < cn.disp_conv.size() ? cn.disp_conv[k] : 0.0);
        const auto at_u = static_cast<std::size_t>(u1 + c);
        const double current = u1 >= 0 && at_u < soe.u.size() ? x0[k] + soe.u[at_u] : converged;
        b[k] = std::min({b[k], converged, current});
        b[k + 3] = std::max({b[k + 3], converged, current});
      }
    }
    if (nodes.empty()) continue;
    double size = 0.0;
    for (int c = 0; c < ndim; ++c)
      size = std::max(size, b[static_cast<std::size_t>(c + 3)] - b[static_cast<std::size_t>(c)]);
    f.size[q] = size;
    // The normal as meshed: of the segment in 2D, of the widest triangle of the first node in 3D;
    // the face is planar when every node lies in the plane (line) it spans.
    const std::array<double, 3> a = reference_position(nodes.front());
    std::array<double, 3> nrm{};
    double best = 0.0;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      const std::array<double, 3> u = reference_position(nodes[i]);
      const std::array<double, 3> d1{u[0] - a[0], u[1] - a[1], u[2] - a[2]};
      if (ndim == 2) {
        const double l = std::hypot(d1[0], d1[1]);
        if (l > best) best = l, nrm = {-d1[1] / l, d1[0] / l, 0.0};
        continue;
      }
      for (std::size_t j = i + 1; j < nodes.size(); ++j) {
        const std::array<double, 3> v = reference_position(nodes[j]);
        const std::array<double, 3> d2{v[0] - a[0], v[1] - a[1], v[2] - a[2]};
        const std::array<double, 3> cr{d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                                       d1[0] * d2[1] - d1[1] * d2[0]};
        const double l = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]);
        if (l > best) best = l, nrm = {cr[0] / l, cr[1] / l, cr[2] / l};
      }
    }
    if (!(best > 0.0)) continue;
    bool planar = true;
    for (const int x : nodes) {
      const std::array<double, 3> u = reference_position(x);
      const double off = (u[0] - a[0]) * nrm[0] + (u[1] - a[1]) * nrm[1] + (u[2] - a[2]) * nrm[2];
      planar = planar && std::abs(off) <= 1e-10 * std::max(size, 1e-300);
    }
    f.planar[q] = planar ? 1 : 0;
    f.normal[q] = nrm;
  }
  return f;
}

// Uniform bins of face boxes: the faces whose boxes meet a box are found among the bins it
// covers, so that finding them costs what they number, not what the surface numbers.
class face_bins {
 public:
  face_bins(const surface_face_set& faces, int ndim) : faces_(faces), ndim_(ndim) {
    double total = 0.0;
    int counted = 0;
    for (std::size_t q = 0; q < faces.nodes.size(); ++q)
      if (!faces.nodes[q].empty()) total += faces.size[q], ++counted;
    cell_ = counted > 0 && total > 0.0 ? total / counted : 1.0;
    mark_.assign(faces.nodes.size(), 0);
    for (std::size_t q = 0; q < faces.nodes.size(); ++q) {
      if (faces.nodes[q].empty()) continue;
      visit(faces.box[q], 0.0, [&](std::int64_t key) { bins_[key].push_back(static_cast<int>(q)); });
    }
  }

  // The faces whose boxes meet `box` grown by `margin` on every side, ascending.
  void meeting(const std::array<double, 6>& box, double margin, std::vector<int>& out) {
    out.clear();
    ++stamp_;
    visit(box, margin, [&](std::int64_t key) {
      const auto it = bins_.find(key);
      if (it == bins_.end()) return;
      for (const int q : it->second) {
        if (mark_[static_cast<std::size_t>(q)] == stamp_) continue;
        mark_[static_cast<std::size_t>(q)] = stamp_;
        const std::array<double, 6>& b = faces_.box[static_cast<std::size_t>(q)];
        bool meet = true;
        for (int c = 0; c < ndim_ && meet; ++c)
          meet = b[static_cast<std::size_t>(c)] <= box[static_cast<std::size_t>(c + 3)] + margin &&
                 b[static_cast<std::size_t>(c + 3)] >= box[static_cast<std::size_t>(c)] - margin;
        if (meet) out.push_back(q);
      }
    });
    std::sort(out.begin(), out.end());
  }

 private:
  template <class Visit>
  void visit(const std::array<double, 6>& box, double margin, Visit v) const {
    std::array<std::int64_t, 3> lo{}, hi{};
    for (std::size_t c = 0; c < static_cast<std::size_t>(ndim_); ++c) {
      lo[c] = static_cast<std::int64_t>(std::floor((box[c] - margin) / cell_));
      hi[c] = static_cast<std::int64_t>(std::floor((box[c + 3] + margin) / cell_));
    }
    // 21 bits per axis: bins far apart may share a key, which only adds faces the test drops.
    constexpr std::int64_t span = std::int64_t{1} << 20;
    const auto bits = [](std::int64_t i) { return (i + span) & (2 * span - 1); };
    for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
      for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
        for (std::int64_t k = lo[2]; k <= hi[2]; ++k) v((bits(i) << 42) | (bits(j) << 21) | bits(k));
  }

  const surface_face_set& faces_;
  int ndim_;
  double cell_ = 1.0;
  std::unordered_map<std::int64_t, std::vector<int>> bins_;
  std::vector<unsigned> mark_;
  unsigned stamp_ = 0;
};

// Node to segment integrated at the points of the slave faces. A point of a slave face projects
// onto a master face near it: each slave face couples its nodes, and the nodes of every master face
// its box meets, with each other (the forces of the face act on its nodes and, by the shares of its
// points, on the nodes of the master faces under them). The box is the face's over its converged
// and current positions, grown by the reach of the contact from there: the distance from its nodes
// to their closest master nodes (as last searched) and half the face's size, so that a face met
// after a slip of up to half its size finds its entries; a node that slides on further meets faces
// the pattern lacks, and the contact driver has it built anew. Where a face's points take weighted
// gaps (a face whose nodes do not all lie on master nodes as meshed, over master faces not parallel
// to it), its forces depend on the points of the faces that share a node with it as well: it
// couples with their nodes and their master faces' nodes too. The node pairs are gathered first
// (keys as in the groups below: slave positions, master ones as -(position + 1)), each entered
// once.
void reserve_face_reach(const surface_obj& slave, const surface_obj& master,
                        const std::unordered_map<int, int>& slave_at, bool weighted_gaps, bool by_shares,
                        std::vector<std::int64_t>& pairs) {
  const int ndim = mdb.ndim;
  std::unordered_map<int, int> master_at;
  const std::size_t n_master = std::min(master.nodes.size(), master.node_labels.size());
  for (std::size_t i = 0; i < n_master; ++i) master_at.emplace(master.node_labels[i], static_cast<int>(i));
  const surface_face_set sf = faces_of_surface(slave, slave_at);
  const surface_face_set mf = faces_of_surface(master, master_at);
  face_bins bins(mf, ndim);
  // The master faces at each master node, for the faces a linear face's shares look through.
  std::unordered_map<int, std::vector<int>> master_faces_at;
  if (by_shares)
    for (std::size_t m = 0; m < mf.nodes.size(); ++m)
      for (const int y : mf.nodes[m]) master_faces_at[y].push_back(static_cast<int>(m));
  const std::size_t n_faces = sf.nodes.size();
  // Per slave face: the mesh nodes of the master faces it reaches, and whether it weighs its gaps.
  std::vector<std::vector<int>> reach(n_faces), outer(n_faces);
  std::vector<char> weighs(n_faces, 0);
  std::vector<int> met;
  for (std::size_t q = 0; q < n_faces; ++q) {
    if (sf.nodes[q].empty()) continue;
    double margin = 0.5 * sf.size[q];
    for (const int x : sf.nodes[q]) {
      const contact_node_obj& cn = slave.nodes[static_cast<std::size_t>(slave_at.at(x))];
      const int closest = cn.connected_node > 0 ? mdb.label_map.find(cn.connected_node) : -1;
      if (closest < 0 || closest >= static_cast<int>(mdb.nodes.size())) continue;
      const auto it = master_at.find(closest);
      const std::array<double, 3> xs = reference_position(x), xm = reference_position(closest);
      double d = 0.0;
      for (int c = 0; c < ndim; ++c) {
        const auto k = static_cast<std::size_t>(c);
        double e = xm[k] - xs[k];
        if (k < cn.disp_conv.size()) e -= cn.disp_conv[k];
        if (it != master_at.end() && k < master.nodes[static_cast<std::size_t>(it->second)].disp_conv.size())
          e += master.nodes[static_cast<std::size_t>(it->second)].disp_conv[k];
        d += e * e;
      }
      margin = std::max(margin, std::sqrt(d) + 0.5 * sf.size[q]);
    }
    bins.meeting(sf.box[q], margin, met);
    // Linear faces give the master nodes their forces by shares, and the change of the shares
    // as the face moves reaches the master faces next to those it meets: their nodes couple with
    // the face's nodes and with those of the faces it meets.
    if (by_shares) {
      std::vector<int>& o = outer[q];
      for (const int m1 : met)
        for (const int y : mf.nodes[static_cast<std::size_t>(m1)])
          if (const auto at_y = master_faces_at.find(y); at_y != master_faces_at.end())
            for (const int m2 : at_y->second)
              for (const int z : mf.nodes[static_cast<std::size_t>(m2)]) o.push_back(z);
      std::sort(o.begin(), o.end());
      o.erase(std::unique(o.begin(), o.end()), o.end());
    }
    std::vector<int>& r = reach[q];
    bool curved = !sf.planar[q];
    for (const int m : met) {
      for (const int y : mf.nodes[static_cast<std::size_t>(m)]) r.push_back(y);
      const std::array<double, 3>& a = sf.normal[q];
      const std::array<double, 3>& b = mf.normal[static_cast<std::size_t>(m)];
      curved = curved || !mf.planar[static_cast<std::size_t>(m)] ||
               std::abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) < 1.0 - 1e-10;
    }
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    if (!weighted_gaps || !curved) continue;
    // A face whose every node lies on a node of the master faces it reaches keeps its own gaps.
    bool matched = true;
    for (const int x : sf.nodes[q]) {
      const std::array<double, 3> xs = reference_position(x);
      bool on_node = false;
      for (const int y : r) {
        const std::array<double, 3> xm = reference_position(y);
        double d = 0.0;
        for (int c = 0; c < ndim; ++c) d += (xm[static_cast<std::size_t>(c)] - xs[static_cast<std::size_t>(c)]) *
                                            (xm[static_cast<std::size_t>(c)] - xs[static_cast<std::size_t>(c)]);
        if (std::sqrt(d) <= 1e-6 * sf.size[q]) {
          on_node = true;
          break;
        }
      }
      if (!(matched = on_node)) break;
    }
    weighs[q] = matched ? 0 : 1;
  }
  // The weighing faces at each slave node.
  std::unordered_map<int, std::vector<int>> weighing_at;
  for (std::size_t q = 0; q < n_faces; ++q)
    if (weighs[q] != 0)
      for (const int x : sf.nodes[q]) weighing_at[x].push_back(static_cast<int>(q));
  std::vector<int> core, group, around;
  const auto add_pairs = [&](const std::vector<int>& rows, const std::vector<int>& cols) {
    for (const int u : rows)
      for (const int v : cols) {
        pairs.push_back((static_cast<std::int64_t>(u) << 32) | static_cast<std::uint32_t>(v));
        pairs.push_back((static_cast<std::int64_t>(v) << 32) | static_cast<std::uint32_t>(u));
      }
  };
  const auto keys_of = [](std::size_t q, const surface_face_set& f, const std::vector<std::vector<int>>& r,
                          std::vector<int>& into) {
    for (const int x : f.nodes[q]) into.push_back(x);
    for (const int y : r[q]) into.push_back(-(y + 1));
  };
  for (std::size_t q = 0; q < n_faces; ++q) {
    if (sf.nodes[q].empty()) continue;
    core.clear();
    keys_of(q, sf, reach, core);
    group = core;
    if (weighs[q] != 0) {
      around.clear();
      for (const int x : sf.nodes[q])
        for (const int q2 : weighing_at[x])
          if (static_cast<std::size_t>(q2) != q) around.push_back(q2);
      std::sort(around.begin(), around.end());
      around.erase(std::unique(around.begin(), around.end()), around.end());
      for (const int q2 : around) keys_of(static_cast<std::size_t>(q2), sf, reach, group);
      std::sort(group.begin(), group.end());
      group.erase(std::unique(group.begin(), group.end()), group.end());
    }
    add_pairs(core, group);
    if (!outer[q].empty()) {
      group.clear();
      for (const int y : outer[q])
        if (!std::binary_search(reach[q].begin(), reach[q].end(), y)) group.push_back(-(y + 1));
      add_pairs(core, group);
    }
  }
}

// Enters the gathered node pairs (keys of the own surface's nodes, those of the other surface as
// -(position + 1)) as couplings of their contact dofs, each pair once.
void enter_node_pairs(mat_sparse_obj& m, std::vector<std::int64_t>& pairs, const surface_obj& own,
                      const surface_obj& other, const std::vector<int>& prescribed, int grow,
                      bool (*explicit_node)(int)) {
  const int ndim = mdb.ndim;
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<int> dofs_a, dofs_b;
  const auto dofs_of = [&](int key, std::vector<int>& dofs) {
    const bool on_other = key < 0;
    contact_node_dofs(on_other ? -key - 1 : key, ndim, (on_other ? other : own).has_water_dofs != 0, dofs);
  };
  for (const std::int64_t uv : pairs) {
    const int row_key = static_cast<int>(uv >> 32);
    if (explicit_node(row_key < 0 ? -row_key - 1 : row_key)) continue;
    dofs_of(row_key, dofs_a);
    dofs_of(static_cast<int>(static_cast<std::uint32_t>(uv & 0xffffffff)), dofs_b);
    for (const int g1 : dofs_a) {
      if (g1 < 0 || is_prescribed(prescribed, g1)) continue;
      for (const int g2 : dofs_b)
        if (g2 >= 0 && !is_prescribed(prescribed, g2)) add_checked(m, g1, g2, grow);
    }
  }
}

// Couplings of every contact node with its partner nodes on the other surface of its pair: the
// nodes of its coupled list (its nearest nodes on the other surface, in small strain and under
// NLGEOM alike: a node that slides on past them meets master faces the pattern lacks, and the
// contact driver has the pattern built anew). Each coupling is
// reserved in both directions: the lists are not mutual (a master node under a finer slave mesh
// faces more slave nodes than its list of ten holds, while each of those lists it), and the
// contact tangent couples both ways. Merged
// pairings, ghost nodes (no dofs of their own), nodes whose first element is explicit (in the
// rows of that node) and surface names that match no surface add nothing.
void contact_couplings(mat_sparse_obj& m, const std::vector<int>& prescribed) {
  const int ndim = mdb.ndim;
  const int grow = 20;
  std::vector<int> own_dofs, partner_dofs, face_partners, direct_dofs;
  std::vector<std::vector<int>> partner_lists, merged_lists, near_lists;
  constexpr int serendipity_hexahedron = 20;
  // A node advanced explicitly keeps its lumped mass alone in its rows: the contact acts on it
  // through its force.
  const auto explicit_node = [](int node) {
    const std::vector<int>& els = mdb.nodes[static_cast<std::size_t>(node)].elements;
    return !els.empty() && element.no[static_cast<std::size_t>(els.front())].calculation.is_explicit != 0;
  };
  for (std::size_t p = 0; p < contact.pairings.size(); ++p) {
    if (contact_pairing_deleted(static_cast<int>(p))) continue;
    const bool segments = contact.pairings[p].discretisation == contact_discretisation_kind::sts;
    const std::vector<std::string>& names = contact.pairings[p].surface_names;
    for (std::size_t k = 0; k + 1 < names.size(); k += 2) {
      const int s1 = contact_surface_index(names[k]);
      const int s2 = contact_surface_index(names[k + 1]);
      if (s1 < 0 || s2 < 0) continue;
      for (const auto& [a, b] : {std::pair{s1, s2}, std::pair{s2, s1}}) {
        const surface_obj& own = contact.surfaces[static_cast<std::size_t>(a)];
        const surface_obj& other = contact.surfaces[static_cast<std::size_t>(b)];
        const std::size_t n_own = std::min(own.nodes.size(), own.node_labels.size());
        // Look-ups by mesh node, so that the work grows with the surfaces, not with their square:
        // a node's position in the own surface, the other surface's nodes, and the faces of
        // either surface at a node (in the order of the surface's faces).
        std::unordered_map<int, int> own_at;
        for (std::size_t i = 0; i < n_own; ++i) own_at.emplace(own.node_labels[i], static_cast<int>(i));
        const std::unordered_set<int> other_nodes(other.node_labels.begin(), other.node_labels.end());
        const std::unordered_set<int> other_faces(other.face_elements.begin(), other.face_elements.end());
        std::unordered_map<int, std::vector<int>> other_faces_at, own_faces_at;
        for (const int e : other.face_elements)
          for (const int x : element.no[static_cast<std::size_t>(e)].nodes) other_faces_at[x].push_back(e);
        for (const int e : own.face_elements)
          for (const int x : element.no[static_cast<std::size_t>(e)].nodes) own_faces_at[x].push_back(e);
        const std::vector<int> none;
        const auto faces_at = [&](const std::unordered_map<int, std::vector<int>>& map, int x) -> const std::vector<int>& {
          const auto it = map.find(x);
          return it == map.end() ? none : it->second;
        };
        const bool point_faces = contact.pairings[p].discretisation == contact_discretisation_kind::nts &&
                                 contact.pairings[p].perturbation == 0;
        const bool quadratic_faces =
            std::any_of(own.face_elements.begin(), own.face_elements.end(), [](int e) {
              return element_type_of(element.no[static_cast<std::size_t>(e)].itype).interpolation !=
                     element_interpolation::linear;
            });
        if (point_faces && a == s1 && !own.face_elements.empty()) {
          // Node to segment integrated at the points of the slave faces: the couplings follow the
          // master faces each slave face reaches (linear faces weigh their gaps).
          std::vector<std::int64_t> pairs;
          reserve_face_reach(own, other, own_at,
                             !quadratic_faces && contact.pairings[p].adjust == 0 && own.has_water_dofs == 0 &&
                                 other.has_water_dofs == 0,
                             !quadratic_faces, pairs);
          enter_node_pairs(m, pairs, own, other, prescribed, grow, explicit_node);
          continue;
        }
        partner_lists.assign(n_own, {});
        near_lists.assign(n_own, {});
        for (std::size_t i = 0; i < n_own; ++i) {
          const contact_node_obj& cn = own.nodes[i];
          const int node = own.node_labels[i];
          if (cn.ghost != 0 || node < 0 || node >= static_cast<int>(mdb.nodes.size())) continue;
          std::vector<int>& partners = partner_lists[i];
          std::vector<int>& near = near_lists[i];
          for (const int k : cn.nearest_nodes) {
            if (k < 0) break;
            if (static_cast<std::size_t>(k) < other.node_labels.size() && other.nodes[static_cast<std::size_t>(k)].ghost == 0)
              near.push_back(other.node_labels[static_cast<std::size_t>(k)]);
          }
          // Node to segment integrated at the faces' points couples a node through the master
          // faces at its closest node, and the faces around it bring in their nodes' closest
          // nodes below: the nearest node alone starts its list. (Node to node pairs a node with
          // any of its nearest nodes.)
          partners = near;
          if (point_faces && partners.size() > 1) partners.resize(1);
          // The nodes of the other surface's faces at each partner: a slave point couples with
          // every node of the master face it projects onto.
          const std::size_t direct = partners.size();
          for (std::size_t q = 0; q < direct; ++q)
            for (const int e : faces_at(other_faces_at, partners[q]))
              for (const int x : element.no[static_cast<std::size_t>(e)].nodes)
                if (x != partners[q] && other_nodes.count(x) != 0 &&
                    std::find(partners.begin(), partners.end(), x) == partners.end())
                  partners.push_back(x);
        }
        // Segment-to-segment contact couples every node of a slave face with every node of the
        // master faces the face overlaps, and the consistent node-to-segment tangent every node of
        // a slave face with the nodes of the master face under each of the face's points: a node
        // takes the partners of the nodes it shares a face with.
        const bool face_points = contact.pairings[p].discretisation != contact_discretisation_kind::ntn &&
                                 contact.pairings[p].perturbation == 0;
        if (segments || face_points) {
          // Position of a node in the own surface's lists; -1 when it has none there.
          const auto position = [&](int label) {
            const auto at = own_at.find(label);
            return at == own_at.end() ? -1 : at->second;
          };
          merged_lists = partner_lists;
          for (const int e : own.face_elements) {
            const std::vector<int>& en = element.no[static_cast<std::size_t>(e)].nodes;
            for (const int x : en) {
              const int ix = position(x);
              if (ix < 0) continue;
              std::vector<int>& into = merged_lists[static_cast<std::size_t>(ix)];
              for (const int y : en) {
                const int iy = position(y);
                if (y == x || iy < 0) continue;
                for (const int z : partner_lists[static_cast<std::size_t>(iy)])
                  if (std::find(into.begin(), into.end(), z) == into.end()) into.push_back(z);
              }
            }
          }
          partner_lists.swap(merged_lists);
        }
        for (std::size_t i = 0; i < n_own; ++i) {
          const int node = own.node_labels[i];
          if (own.nodes[i].ghost != 0 || node < 0 || node >= static_cast<int>(mdb.nodes.size())) continue;
          if (explicit_node(node)) continue;
          const std::vector<int>& partners = partner_lists[i];
          contact_node_dofs(node, ndim, own.has_water_dofs != 0, own_dofs);
          const auto couple = [&](const std::vector<int>& dofs, int partner) {
            if (partner < 0 || partner >= static_cast<int>(mdb.nodes.size())) return;
            contact_node_dofs(partner, ndim, other.has_water_dofs != 0, partner_dofs);
            for (const int g1 : dofs) {
              if (g1 < 0 || is_prescribed(prescribed, g1)) continue;
              for (const int g2 : partner_dofs)
                if (g2 >= 0 && !is_prescribed(prescribed, g2)) {
                  add_checked(m, g1, g2, grow);
                  add_checked(m, g2, g1, grow);
                }
            }
          };
          for (const int partner : partners) couple(own_dofs, partner);
          // Integrated at the nodes, the stresses on the 8-node faces of 20-node hexahedra are
          // interpolated over the face: a node's force depends on the gaps of every node of its
          // faces to their partners, and its partners take the reactions. The node and its
          // direct partners couple with the partners of the nodes it shares such a face with.
          const surface_pairing_obj& pairing = contact.pairings[p];
          if (pairing.discretisation == contact_discretisation_kind::ntn || pairing.perturbation != 0) {
            face_partners.clear();
            for (const int e : faces_at(own_faces_at, node)) {
              const std::vector<int>& en = element.no[static_cast<std::size_t>(e)].nodes;
              if (element_type_of(element.no[static_cast<std::size_t>(e)].itype).nnodes != serendipity_hexahedron)
                continue;
              for (const int x : en) {
                const auto it = own_at.find(x);
                if (it == own_at.end() || x == node) continue;
                for (const int k : own.nodes[static_cast<std::size_t>(it->second)].nearest_nodes) {
                  if (k < 0) break;
                  if (static_cast<std::size_t>(k) >= other.node_labels.size() ||
                      other.nodes[static_cast<std::size_t>(k)].ghost != 0)
                    continue;
                  const int q = other.node_labels[static_cast<std::size_t>(k)];
                  if (std::find(face_partners.begin(), face_partners.end(), q) == face_partners.end())
                    face_partners.push_back(q);
                }
              }
            }
            for (const int q : face_partners) {
              couple(own_dofs, q);
              for (const int d : partners) {
                if (d < 0 || d >= static_cast<int>(mdb.nodes.size())) continue;
                contact_node_dofs(d, ndim, other.has_water_dofs != 0, direct_dofs);
                couple(direct_dofs, q);
              }
            }
          }
        }
        // Node to segment integrated at the nodes, or integrated at the points of quadratic slave
        // faces: the master nodes under a slave face take the forces of all its nodes, and the
        // tangent of those forces reaches the master nodes under each of its nodes' points. Every
        // node of the slave face, its nodes' partners and the nodes of the other surface's faces at
        // those partners couple with each other. Neighbouring faces share most of these nodes: the
        // node pairs are gathered first, each entered once.
        const surface_pairing_obj& pairing = contact.pairings[p];
        if (!segments &&
            (pairing.perturbation != 0 || (face_points && quadratic_faces)) &&
            pairing.discretisation != contact_discretisation_kind::ntn) {
          const std::vector<std::vector<int>>& group_lists = partner_lists;
          std::vector<int> group;  // node positions, those of the other surface as -(node + 1)
          std::vector<std::int64_t> pairs;
          const auto join = [&](int node, bool on_other) {
            if (node < 0 || node >= static_cast<int>(mdb.nodes.size())) return;
            const int key = on_other ? -(node + 1) : node;
            if (std::find(group.begin(), group.end(), key) == group.end()) group.push_back(key);
          };
          for (const int e : own.face_elements) {
            group.clear();
            for (const int x : element.no[static_cast<std::size_t>(e)].nodes) {
              const auto it = own_at.find(x);
              if (it == own_at.end()) continue;
              const std::size_t ix = static_cast<std::size_t>(it->second);
              if (own.nodes[ix].ghost != 0) continue;
              join(x, false);
              // The partners already hold the nodes of the master faces at the nearest node.
              for (const int q : group_lists[ix]) join(q, true);
            }
            for (const int u : group)
              for (const int v : group)
                pairs.push_back((static_cast<std::int64_t>(u) << 32) | static_cast<std::uint32_t>(v));
          }
          enter_node_pairs(m, pairs, own, other, prescribed, grow, explicit_node);
        }
      }
    }
  }
}

}  // namespace

void build_element_scatter_positions(int ncpus) {
  scatter_positions(occurrences_of_equations(soe.ndof), ncpus);
}

void build_sparsity_pattern(int istep, int /*inc*/, int /*iter*/, int ncpus) {
  soe_ty& s = soe;
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const bool explicit_step = step.calculation.is_explicit != 0;
  const std::vector<int>& prescribed = s.prescribed_dofs;
  const int ndof = s.ndof;

  mat_sparse_obj m;
  const double fill = (mdb.ndim == 2 || !explicit_step) ? 5e-5 : 1e-5;
  preallocate_indizes_mat_sparse(m, ndof, fill);

  if (mdb.n_contact_pairs > 0) {
    timer_start_recorder(timer.contact_condition_init);
    contact_couplings(m, prescribed);
    timer_end_recorder(timer.contact_condition_init);
  }

  // An explicit step holds its linear constraints by projection, not by matrix terms: its rows
  // keep their diagonal (the lumped mass) alone.
  if (!explicit_step) {
    if (!step.equations.empty()) {
      timer_start_recorder(timer.equation_init);
      // The imposition adds a term's coupling between its free degrees of freedom only (a
      // prescribed row keeps its unit diagonal, its force goes to the reaction): a coupling with a
      // prescribed degree of freedom would only let the element matrices into the prescribed row
      // and column, where the element scatter finds a place for them. Every constrained degree of
      // freedom keeps its diagonal (a rigid body's ghost rotation has no element).
      for (const equation_ty& eq : step.equations)
        for (const equation_base_ty& term : eq.terms)
          for (const int r : term.dofs)
            for (const int c : term.dofs) {
              if (r != c && (is_prescribed(prescribed, r) || is_prescribed(prescribed, c))) continue;
              add_checked(m, r, c, 5);
            }
      timer_end_recorder(timer.equation_init);
    }
    if (!step.connectors.empty()) {
      timer_start_recorder(timer.connector_element_init);
      for (const connector_element_ty& ce : step.connectors)
        for (const equation_base_ty& term : ce.terms)
          for (const int r : term.dofs)
            for (const int c : term.dofs) {
              if (is_prescribed(prescribed, r) || is_prescribed(prescribed, c)) continue;
              add_checked(m, r, c, 5);
            }
      timer_end_recorder(timer.connector_element_init);
    }
    if (!step.mass_points.empty()) {
      timer_start_recorder(timer.mass_point_init);
      for (const mass_point_ty& mp : step.mass_points) {
        if (mp.set < 0 || mp.component < 1 || mp.component > 3) continue;
        const std::string name = "U" + std::to_string(mp.component);
        for (const int node : mdb.nsets[static_cast<std::size_t>(mp.set)].members) {
          const int g = node_get_global_dof(mdb.nodes[static_cast<std::size_t>(node)], name);
          if (g >= 0) add_checked(m, g, g, 5);
        }
      }
      timer_end_recorder(timer.mass_point_init);
    }
  }

  // Elements: every row collected from the elements that hold its equation, its distinct
  // columns counted, then written sorted into ja.
  timer_start_recorder(timer.element_connectivity_init);
  const equation_occurrences occ = occurrences_of_equations(ndof);
  const std::vector<char> fixed = prescribed_flags(prescribed, ndof);
  std::vector<int> count(static_cast<std::size_t>(std::max(ndof, 0)), 0);
  for_rows_with_scratch(ndof, ncpus, [&](int r, row_scratch& row) {
    collect_row(r, m, occ, fixed, row);
    count[static_cast<std::size_t>(r)] = static_cast<int>(row.columns.size());
  });
  std::int64_t total = 0;
  s.ia.assign(static_cast<std::size_t>(ndof) + 1, 0);
  s.ia[0] = 1;
  for (std::size_t r = 0; r < count.size(); ++r) {
    total += count[r];
    s.ia[r + 1] = static_cast<int>(total + 1);
  }
  s.nnz = static_cast<int>(total);
  s.ja.assign(static_cast<std::size_t>(s.nnz), 0);
  timer_start_recorder(timer.index_sorting);
  for_rows_with_scratch(ndof, ncpus, [&](int r, row_scratch& row) {
    collect_row(r, m, occ, fixed, row);
    int* out = s.ja.data() + (s.ia[static_cast<std::size_t>(r)] - 1);
    std::sort(row.columns.begin(), row.columns.end());
    for (std::size_t k = 0; k < row.columns.size(); ++k) out[k] = row.columns[k] + 1;
  });
  timer_end_recorder(timer.index_sorting);
  timer_end_recorder(timer.element_connectivity_init);

  timer_start_recorder(timer.crs_transformation);
  s.lhs.assign(static_cast<std::size_t>(s.nnz), 0.0);
  s.storage = "crs";
  if (solver_row_of(step.solver.family).coordinate_rows) {
    s.iacoo.assign(static_cast<std::size_t>(s.nnz), 0);
    for_rows(ndof, ncpus, [&s](int r) {
      std::fill(s.iacoo.begin() + (s.ia[static_cast<std::size_t>(r)] - 1),
                s.iacoo.begin() + (s.ia[static_cast<std::size_t>(r) + 1] - 1), r + 1);
    });
  }
  destruct_mat_sparse(m);
  scatter_positions(occ, ncpus);
  timer_end_recorder(timer.crs_transformation);
}

}  // namespace radide
