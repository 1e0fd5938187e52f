#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "database/element_records.h"

using namespace radide;

namespace {

// Builds the global library once; element_type_of reads it.
void ensure_library() {
  static const bool built = [] {
    if (lib.element_types.empty()) lib.build_element_library();
    return true;
  }();
  (void)built;
}

integration_point_obj point(int ntens, int nstatev, int nsvars, bool phantom) {
  integration_point_obj p;
  p.stress.assign(ntens, 0.0);
  p.strain.assign(ntens, 0.0);
  if (phantom) p.stress_phantom.assign(ntens, 0.0);
  p.statev.assign(nstatev, 0.0);
  p.svars.assign(nsvars, 0.0);
  return p;
}

// An element of library type `itype` with its point states as database completion leaves them.
element_base_ty make_element(int itype, bool phantom) {
  ensure_library();
  const auto& t = lib.element_types.at(itype);
  element_base_ty el;
  el.itype = itype;
  el.label = 100 + itype;
  el.ndof = t.ndof;
  el.nnodes = t.nnodes;
  el.ndim = t.ndim;
  el.nsvars = t.nsvars;
  el.nstatev = 3;
  for (int n = 0; n < t.nnodes; ++n) el.nodes.push_back(n);
  el.f_static.assign(t.ndof, 0.0);
  el.f_static_conv.assign(t.ndof, 0.0);
  el.ip.assign(t.ngp, point(t.ntens, el.nstatev, t.nsvars, phantom));
  el.ip_conv = el.ip;
  if (t.ngp_selective > 0) {
    element_aux_state_ty s;
    s.strain.assign(t.nstrain, 0.0);
    s.svars.assign(t.nsvars, 0.0);
    el.aux.assign(t.ngp_selective, s);
    el.aux_conv = el.aux;
  }
  return el;
}

// Writes distinct values into every current state of an element.
void fill_current(element_base_ty& el, double base) {
  double v = base;
  for (auto& x : el.f_static) x = v++;
  for (auto& p : el.ip) {
    p.void_ratio = v++;
    for (auto* a : {&p.stress, &p.strain, &p.stress_phantom, &p.statev, &p.svars})
      for (auto& x : *a) x = v++;
    p.defgrad[0][1] = v++;
  }
  for (auto& s : el.aux) {
    s.void_ratio = v++;
    for (auto& x : s.strain) x = v++;
    for (auto& x : s.svars) x = v++;
  }
}

}  // namespace

TEST(ElementRecords, ContributionArraysAreSizedZeroedAndReleased) {
  auto el = make_element(46 - 1, false);  // U8P4-SAT-AX: ndim 2, 8 nodes, 24 dofs
  el.c.assign(24, 5.0);
  el.dof_map.assign(24, 7);
  element_base_construct_contribution(el);
  EXPECT_EQ(el.coords.size(), 16u);
  EXPECT_EQ(el.lhs.size(), 24u * 24u);
  for (auto s : {el.f_body, el.f_int, el.f_dyn, el.u, el.du, el.v, el.a}) EXPECT_EQ(s.size(), 24u);
  EXPECT_EQ(el.bf_direction.size(), 2u);

  // Filling and constructing again keeps the sizes and clears everything, dt_crit included.
  el.coord(1, 7) = 3.0;
  el.lhs_at(23, 0) = 1.0;
  el.bf_direction[1] = -1.0;
  el.f_int[4] = 2.0;
  el.dt_crit = 0.5;
  EXPECT_EQ(el.coords[7 * 2 + 1], 3.0);
  EXPECT_EQ(el.lhs[23 * 24 + 0], 1.0);
  element_base_construct_contribution(el);
  EXPECT_EQ(el.coords.size(), 16u);
  for (auto s : {el.coords, el.lhs, el.f_int, el.bf_direction})
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](double x) { return x == 0.0; }));
  EXPECT_EQ(el.dt_crit, 0.0);

  // Two elements evaluated at once on one thread get separate arrays.
  auto other = make_element(0, false);
  element_base_construct_contribution(other);
  EXPECT_EQ(other.lhs.size(), 64u);
  other.lhs[0] = 9.0;
  EXPECT_EQ(el.lhs[0], 0.0);

  // A copy of an element under evaluation does not share its arrays.
  element_base_ty copy = el;
  EXPECT_TRUE(copy.lhs.empty());
  EXPECT_EQ(copy.label, el.label);

  element_base_destruct_contribution(el);
  element_base_destruct_contribution(other);
  element_base_destruct_contribution(other);  // a second release does nothing
  EXPECT_TRUE(el.lhs.empty() && el.coords.empty() && el.bf_direction.empty() && el.u.empty());
  EXPECT_EQ(el.c, std::vector<double>(24, 5.0));
  EXPECT_EQ(el.dof_map, std::vector<int>(24, 7));
  EXPECT_EQ(el.ip.size(), 9u);

  // An element with no dofs gets empty arrays.
  element_base_ty none;
  element_base_construct_contribution(none);
  EXPECT_TRUE(none.lhs.empty() && none.coords.empty());
  element_base_destruct_contribution(none);
}

TEST(ElementRecords, ContributionInParallelLoop) {
  std::vector<element_base_ty> els;
  for (int i = 0; i < 64; ++i) els.push_back(make_element(i % 2 ? 80 - 1 : 1 - 1, false));
  std::vector<double> sums(els.size());
#pragma omp parallel for num_threads(4)
  for (int i = 0; i < 64; ++i) {
    auto& el = els[i];
    element_base_construct_contribution(el);
    for (auto& x : el.lhs) x += i;
    double s = 0;
    for (double x : el.lhs) s += x;
    sums[i] = s;
    element_base_destruct_contribution(el);
  }
  for (int i = 0; i < 64; ++i) EXPECT_EQ(sums[i], double(i) * els[i].ndof * els[i].ndof);
}

TEST(ElementContainer, ConstructAppendInitialize) {
  element_ty e;
  element_construct(e);
  ASSERT_EQ(e.no.size(), 1u);
  EXPECT_EQ(e.no[0].label, 0);
  EXPECT_EQ(e.no[0].itype, -1);
  EXPECT_EQ(e.no[0].calculation.is_static, 0);
  EXPECT_TRUE(e.no[0].ip.empty());

  // Appending keeps every field and array of the earlier entries.
  e.no[0] = make_element(48 - 1, true);
  fill_current(e.no[0], 1.0);
  e.no[0].calculation.is_dynamic = 1;
  e.no[0].uel_props = {1.5, 2.5};
  const element_base_ty before = e.no[0];
  element_append(e);
  element_append(e);
  ASSERT_EQ(e.no.size(), 3u);
  const auto& kept = e.no[0];
  EXPECT_EQ(kept.label, before.label);
  EXPECT_EQ(kept.nodes, before.nodes);
  EXPECT_EQ(kept.uel_props, before.uel_props);
  EXPECT_EQ(kept.calculation.is_dynamic, 1);
  ASSERT_EQ(kept.ip.size(), before.ip.size());
  for (std::size_t k = 0; k < kept.ip.size(); ++k) {
    EXPECT_EQ(kept.ip[k].stress, before.ip[k].stress);
    EXPECT_EQ(kept.ip[k].stress_phantom, before.ip[k].stress_phantom);
    EXPECT_EQ(kept.ip[k].svars, before.ip[k].svars);
    EXPECT_EQ(kept.ip[k].defgrad, before.ip[k].defgrad);
  }
  EXPECT_EQ(e.no[2].label, 0);
  EXPECT_TRUE(e.no[2].nodes.empty() && e.no[2].ip.empty());

  // Initialising resets label, counts and indices only.
  element_initialize(e, 0);
  EXPECT_EQ(e.no[0].label, 0);
  EXPECT_EQ(e.no[0].ndof, 0);
  EXPECT_EQ(e.no[0].itype, -1);
  EXPECT_EQ(e.no[0].material, -1);
  EXPECT_EQ(e.no[0].nodes, before.nodes);
  EXPECT_EQ(e.no[0].calculation.is_dynamic, 1);

  // An empty list grows to one empty element.
  element_ty empty;
  element_append(empty);
  EXPECT_EQ(empty.no.size(), 1u);
}

TEST(ElementContainerDeath, ConstructTwiceStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  element_ty e;
  element_construct(e);
  // The error stop writes to the screen; the child sends it to stderr for matching.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        element_construct(e);
      },
      testing::ExitedWithCode(1), "element%no is already contructed, use element%append instead");
  EXPECT_EQ(e.no.size(), 1u);
}

TEST(ElementContainer, LocalToGlobalMapping) {
  ensure_library();
  // A user type of two nodes with two dofs each, placed behind the library rows.
  user_element_ty ut;
  ut.name = "TWO";
  ut.nnodes = 2;
  ut.ndim = 2;
  ut.dofs = {dof_kind::u1, dof_kind::u2};
  ut.ndof_node = 2;
  ut.ndof = 4;
  user_element_ty no_dofs = ut;
  no_dofs.name = "NONE";
  no_dofs.dofs.clear();
  no_dofs.ndof_node = 0;
  no_dofs.ndof = 0;
  mdb.user_elements = {ut, no_dofs};
  const int n_lib = static_cast<int>(lib.element_types.size());

  element_ty e;
  element_base_ty two;
  two.itype = n_lib;
  two.nodes = {0, 1};
  e.no.push_back(two);
  element_base_ty empty_type;
  empty_type.itype = n_lib + 1;
  empty_type.nodes = {0, 1};
  e.no.push_back(empty_type);
  element_base_ty up = make_element(39 - 1, false);  // U4P4-SAT, 3 dofs per node
  up.nodes = {2, 0, 1, 3};
  e.no.push_back(up);

  // 0-based first equation numbers of nodes 0..3.
  const std::vector<int> first_dof = {6, 2, 10, 20};
  element_create_local_to_global_mapping(e, 1, first_dof);
  EXPECT_EQ(e.no[0].dof_map, (std::vector<int>{6, 7, 2, 3}));
  EXPECT_TRUE(e.no[1].dof_map.empty());
  EXPECT_EQ(e.no[2].dof_map, (std::vector<int>{10, 11, 12, 6, 7, 8, 2, 3, 4, 20, 21, 22}));

  // Building again, or with several threads, gives the same maps.
  const auto first = e.no;
  element_create_local_to_global_mapping(e, 3, first_dof);
  for (std::size_t i = 0; i < e.no.size(); ++i) EXPECT_EQ(e.no[i].dof_map, first[i].dof_map);
  mdb.user_elements.clear();

  element_ty none;
  element_create_local_to_global_mapping(none, 4, first_dof);
  EXPECT_TRUE(none.no.empty());

  // U6P3-SAT carries its pressure on the three corners: its mid-side nodes hold U1, U2 only, and
  // the element's pressure entries there have no equation.
  element_ty mixed;
  element_base_ty tri = make_element(32 - 1, false);
  tri.nodes = {0, 1, 2, 3, 4, 5};
  mixed.no.push_back(tri);
  element_create_local_to_global_mapping(mixed, 1, {0, 3, 6, 9, 11, 13});
  EXPECT_EQ(mixed.no[0].dof_map,
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, 11, 12, -1, 13, 14, -1}));
}

TEST(ElementContainer, ConvergedStateSave) {
  for (int ncpus : {1, 3}) {
    SCOPED_TRACE(ncpus);
    element_ty e;
    e.no.push_back(make_element(88 - 1, false));  // U8P4-STAB1: a selective rule, no phantom
    e.no.push_back(make_element(1 - 1, true));    // U4: no element variables, phantom elasticity
    e.no.push_back(make_element(21 - 1, false));
    for (int i = 0; i < 3; ++i) fill_current(e.no[i], 100.0 * (i + 1));
    e.no[1].ip_conv[0].svars.clear();  // with nsvars 0 the element variables are not copied
    e.no[1].ip[0].svars = {1.0};
    element_safe_converged_state(e, ncpus);
    for (const auto& el : e.no) {
      EXPECT_EQ(el.f_static_conv, el.f_static);
      for (std::size_t k = 0; k < el.ip.size(); ++k) {
        const auto &cur = el.ip[k], &conv = el.ip_conv[k];
        EXPECT_EQ(conv.void_ratio, cur.void_ratio);
        EXPECT_EQ(conv.stress, cur.stress);
        EXPECT_EQ(conv.strain, cur.strain);
        EXPECT_EQ(conv.statev, cur.statev);
        EXPECT_EQ(conv.defgrad, cur.defgrad);
        EXPECT_EQ(conv.stress_phantom, cur.stress_phantom);
        EXPECT_TRUE(conv.stress_viscous.empty());
        if (el.nsvars > 0) {
          EXPECT_EQ(conv.svars, cur.svars);
        }
      }
      for (std::size_t k = 0; k < el.aux.size(); ++k) {
        EXPECT_EQ(el.aux_conv[k].strain, el.aux[k].strain);
        EXPECT_EQ(el.aux_conv[k].void_ratio, el.aux[k].void_ratio);
        EXPECT_EQ(el.aux_conv[k].svars, el.aux[k].svars);
      }
    }
    EXPECT_EQ(e.no[0].aux_conv.size(), 1u);
    EXPECT_TRUE(e.no[1].aux_conv.empty());
    EXPECT_TRUE(e.no[0].ip_conv[0].stress_phantom.empty());
    EXPECT_TRUE(e.no[1].ip_conv[0].svars.empty());
  }
}

TEST(ElementContainer, LabelMap) {
  label_table m;
  EXPECT_TRUE(m.insert(1000, 0));
  EXPECT_TRUE(m.insert(7, 1));
  EXPECT_FALSE(m.insert(1000, 2));
  EXPECT_EQ(m.find(1000), 0);
  EXPECT_EQ(m.find(7), 1);
  EXPECT_EQ(m.find(8), -1);
  EXPECT_EQ(m.size(), 2);
}
