// A small structured model held directly in mdb, element and cdb, with a linear-elastic element
// routine for axis-aligned 4-node quadrilaterals (plane strain) and 8-node hexahedra: enough to
// drive the assembly, the boundary conditions and the step loop without the deck readers.
#pragma once
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "materials/material_checks.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "elements/assembly.h"
#include "elements/element_master.h"
#include "soe/soe.h"

namespace radide::test {

struct elastic_props {
  double E = 1.0e4;
  double nu = 0.3;
};
inline elastic_props props;

// Constrained modulus of uniaxial strain.
inline double constrained_modulus(const elastic_props& p) {
  return p.E * (1.0 - p.nu) / ((1.0 + p.nu) * (1.0 - 2.0 * p.nu));
}

// Isotropic elastic stiffness in the Voigt order 11, 22, 33, 12 (, 13, 23), engineering shear;
// d[i * 6 + j], the first ntens rows and columns used.
inline std::array<double, 36> elastic_matrix(int ntens, const elastic_props& p) {
  const double l = p.E * p.nu / ((1.0 + p.nu) * (1.0 - 2.0 * p.nu));
  const double g = p.E / (2.0 * (1.0 + p.nu));
  std::array<double, 36> d{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d[static_cast<std::size_t>(i * 6 + j)] = l + (i == j ? 2.0 * g : 0.0);
  for (int i = 3; i < ntens; ++i) d[static_cast<std::size_t>(i * 6 + i)] = g;
  return d;
}

// Linear elasticity on the element's total displacement slice: K = sum B^T D B w det J,
// f_int = -K u (right-hand-side sign), point stresses and strains from B u. Elements must be
// axis-aligned boxes with the library's corner numbering. The element labelled cutback_label
// asks for a cutback. No heap allocation (fixed-size scratch).
inline int cutback_label = 0;
inline void elastic_box_element(element_base_ty& el, const element_type_ty& type, const step_ty&, const material_ty&,
                                const evaluation_position&, int& status) {
  status = 0;
  if (el.label == cutback_label) {
    status = 1;
    return;
  }
  constexpr int max_dof = 24;
  const int ndim = type.ndim;
  const int nn = type.nnodes;
  const int ndof = nn * ndim;
  const int ntens = ndim == 3 ? 6 : 4;
  std::array<double, 3> lo{}, h{};
  for (int i = 0; i < ndim; ++i) {
    double mn = 1e300, mx = -1e300;
    for (int k = 0; k < nn; ++k) {
      mn = std::min(mn, el.coord(i, k));
      mx = std::max(mx, el.coord(i, k));
    }
    lo[static_cast<std::size_t>(i)] = mn;
    h[static_cast<std::size_t>(i)] = mx - mn;
  }
  const std::array<double, 36> D = elastic_matrix(ntens, props);
  const double gp = 1.0 / std::sqrt(3.0);
  const int npts = ndim == 3 ? 8 : 4;
  std::array<double, 6 * max_dof> B{}, DB{};
  std::fill(el.lhs.begin(), el.lhs.end(), 0.0);
  for (int p = 0; p < npts; ++p) {
    const std::array<double, 3> xi{(p & 1) ? gp : -gp, (p & 2) ? gp : -gp, (p & 4) ? gp : -gp};
    B.fill(0.0);
    for (int k = 0; k < nn; ++k) {
      std::array<double, 3> s{}, dn{};
      for (int i = 0; i < ndim; ++i)
        s[static_cast<std::size_t>(i)] =
            el.coord(i, k) > lo[static_cast<std::size_t>(i)] + 0.5 * h[static_cast<std::size_t>(i)] ? 1.0 : -1.0;
      for (int i = 0; i < ndim; ++i) {
        double v = 0.5 * s[static_cast<std::size_t>(i)];
        for (int j = 0; j < ndim; ++j)
          if (j != i) v *= 0.5 * (1.0 + s[static_cast<std::size_t>(j)] * xi[static_cast<std::size_t>(j)]);
        dn[static_cast<std::size_t>(i)] = v * 2.0 / h[static_cast<std::size_t>(i)];
      }
      auto b = [&](int row, int comp) -> double& { return B[static_cast<std::size_t>(row * max_dof + k * ndim + comp)]; };
      for (int i = 0; i < ndim; ++i) b(i, i) = dn[static_cast<std::size_t>(i)];
      b(3, 0) = dn[1];
      b(3, 1) = dn[0];
      if (ndim == 3) {
        b(4, 0) = dn[2];
        b(4, 2) = dn[0];
        b(5, 1) = dn[2];
        b(5, 2) = dn[1];
      }
    }
    double w = 1.0;
    for (int i = 0; i < ndim; ++i) w *= 0.5 * h[static_cast<std::size_t>(i)];
    for (int r = 0; r < ntens; ++r)
      for (int c = 0; c < ndof; ++c) {
        double v = 0.0;
        for (int m = 0; m < ntens; ++m) v += D[static_cast<std::size_t>(r * 6 + m)] * B[static_cast<std::size_t>(m * max_dof + c)];
        DB[static_cast<std::size_t>(r * max_dof + c)] = v;
      }
    for (int r = 0; r < ndof; ++r)
      for (int c = 0; c < ndof; ++c) {
        double v = 0.0;
        for (int m = 0; m < ntens; ++m)
          v += B[static_cast<std::size_t>(m * max_dof + r)] * DB[static_cast<std::size_t>(m * max_dof + c)];
        el.lhs_at(r, c) += v * w;
      }
    if (p < static_cast<int>(el.ip.size())) {
      auto& ip = el.ip[static_cast<std::size_t>(p)];
      for (int r = 0; r < ntens && r < static_cast<int>(ip.stress.size()); ++r) {
        double sig = 0.0, eps = 0.0;
        for (int c = 0; c < ndof; ++c) {
          sig += DB[static_cast<std::size_t>(r * max_dof + c)] * el.u[static_cast<std::size_t>(c)];
          eps += B[static_cast<std::size_t>(r * max_dof + c)] * el.u[static_cast<std::size_t>(c)];
        }
        ip.stress[static_cast<std::size_t>(r)] = sig;
        ip.strain[static_cast<std::size_t>(r)] = eps;
      }
    }
  }
  for (int r = 0; r < ndof; ++r) {
    double v = 0.0;
    for (int c = 0; c < ndof; ++c) v += el.lhs_at(r, c) * el.u[static_cast<std::size_t>(c)];
    el.f_int[static_cast<std::size_t>(r)] = -v;
  }
}

// Resets the model objects.
inline void clear_model() {
  mdb = model_database{};
  element = element_ty{};
  cdb = calculation_database{};
  soe = soe_ty{};
}

inline const library_obj& library() {
  if (lib.element_types.empty()) lib.build_element_library();
  return lib;
}

// A structured grid of nx x ny (x nz) unit-size boxes with sizes hx, hy (, hz); nz = 0 makes a
// 2D model of "U4-SOLID" quadrilaterals, nz >= 1 a 3D model of "U8-SOLID-3D" hexahedra. Node
// labels are 10 * (position + 1) so that labels differ from positions. Node sets "BOTTOM"
// (lowest y in 2D, lowest z in 3D), "TOP", and one node set per side of x ("XMIN", "XMAX")
// and of y in 3D ("YMIN", "YMAX").
inline void build_grid(int nx, int ny, int nz, double hx, double hy, double hz) {
  clear_model();
  library();
  const bool three_d = nz >= 1;
  const int kz = three_d ? nz + 1 : 1;
  mdb.ndim = three_d ? 3 : 2;
  auto node_at = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i; };
  for (int k = 0; k < kz; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) {
        node_ty n;
        n.label = 10 * (static_cast<int>(mdb.nodes.size()) + 1);
        n.coords = {i * hx, j * hy, k * hz};
        mdb.nodes.push_back(n);
      }
  mdb.n_nodes = mdb.n_nodes_input = static_cast<int>(mdb.nodes.size());
  const int itype = lib.element_type_index(three_d ? "U8-SOLID-3D" : "U4-SOLID");
  for (int k = 0; k < (three_d ? nz : 1); ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        element_base_ty el;
        el.label = 100 + static_cast<int>(element.no.size());
        el.itype = itype;
        if (three_d) {
          el.nodes = {node_at(i, j, k),         node_at(i + 1, j, k),         node_at(i + 1, j + 1, k),
                      node_at(i, j + 1, k),     node_at(i, j, k + 1),         node_at(i + 1, j, k + 1),
                      node_at(i + 1, j + 1, k + 1), node_at(i, j + 1, k + 1)};
        } else {
          el.nodes = {node_at(i, j, 0), node_at(i + 1, j, 0), node_at(i + 1, j + 1, 0), node_at(i, j + 1, 0)};
        }
        element.no.push_back(el);
      }
  mdb.n_elements = static_cast<int>(element.no.size());
  auto add_set = [](const std::string& name, auto pred) {
    set_ty s;
    s.name = name;
    for (int n = 0; n < static_cast<int>(mdb.nodes.size()); ++n)
      if (pred(mdb.nodes[static_cast<std::size_t>(n)])) s.members.push_back(n);
    mdb.nsets.push_back(s);
  };
  const int up = three_d ? 2 : 1;
  const double top = three_d ? nz * hz : ny * hy;
  add_set("BOTTOM", [up](const node_ty& n) { return std::abs(n.coords[static_cast<std::size_t>(up)]) < 1e-12; });
  add_set("TOP", [up, top](const node_ty& n) { return std::abs(n.coords[static_cast<std::size_t>(up)] - top) < 1e-12; });
  add_set("XMIN", [](const node_ty& n) { return std::abs(n.coords[0]) < 1e-12; });
  add_set("XMAX", [nx, hx](const node_ty& n) { return std::abs(n.coords[0] - nx * hx) < 1e-12; });
  if (three_d) {
    add_set("YMIN", [](const node_ty& n) { return std::abs(n.coords[1]) < 1e-12; });
    add_set("YMAX", [ny, hy](const node_ty& n) { return std::abs(n.coords[1] - ny * hy) < 1e-12; });
  }
  mdb.n_nsets = static_cast<int>(mdb.nsets.size());
  check_materials(nullptr);
  complete_database(1, nullptr);
  std::vector<int> first_dof(mdb.nodes.size());
  for (std::size_t i = 0; i < mdb.nodes.size(); ++i) first_dof[i] = mdb.nodes[i].first_dof;
  element_create_local_to_global_mapping(element, 1, first_dof);
}

// Index of a node set by name.
inline int nset(const std::string& name) {
  for (int i = 0; i < static_cast<int>(mdb.nsets.size()); ++i)
    if (mdb.nsets[static_cast<std::size_t>(i)].name == name) return i;
  return -1;
}

// Appends a boundary-condition block prescribing `dof` = value on a node set.
inline void add_bc(step_ty& s, const std::string& set, const std::string& dof, double value, int amplitude = -1) {
  boundary_conditions_ty bc;
  bc.amplitude = amplitude;
  bc_sets_ty e;
  e.name = set;
  e.dof = dof;
  e.value = value;
  e.set = nset(set);
  bc.sets.push_back(e);
  bc.n_sets = 1;
  s.bcs.push_back(bc);
}

// A static step with the given time settings, solver PARDISO.
inline step_ty& add_static_step(double dt0, double t_end, double dt_min, double dt_max) {
  cdb.append_step();
  step_ty& s = cdb.steps.back();
  step_start_reading(s);
  s.name = "STEP-" + std::to_string(cdb.steps.size());
  step_set_procedure(s, step_procedure::static_);
  time_set_increments(s.time, dt0, t_end, dt_min, dt_max);
  s.extrapolation = "NONE";
  step_end_reading(s);
  return s;
}

// The system of equations for the model: ndof, vectors, prescribed dofs of step istep and a
// compressed-row pattern.
inline void prepare_system(int istep, int ncpus) {
  soe.ndof = calculate_total_number_of_dofs(mdb, ncpus);
  construct_soe(soe, "all");
  soe.initialize_boundary_conditions(istep);
  soe.rebuild_pattern = 1;
  soe.initialize("step", "PARDISO");
}

// The context of an assembly of step istep on the model with `threads` threads and the elastic
// box element (or another routine).
inline assembly_context context(int istep, int threads, element_routine_fn routine = &elastic_box_element) {
  return {mdb, cdb.initial_state, cdb.steps[static_cast<std::size_t>(istep)], istep, element, soe, threads, routine};
}

}  // namespace radide::test
