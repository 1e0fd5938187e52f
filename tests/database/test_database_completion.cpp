/*
 * Exercises complete_database, which numbers the equations node by node, sizes the element states
 * and closes the preprocessing log, and separately the name lookups and label_table. build_model
 * refills the globals mdb, element and contact; a test may adjust them, calls check_materials and
 * then complete_database, and reads the results back from the same globals. As these outlive a
 * test, the model is rebuilt before each completion. Models that must stop the run are completed
 * in a child process and judged by the log they leave.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "database/contact_records.h"
#include "database/database_completion.h"
#include "materials/material_checks.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "report/report.h"
#include "tools/heap_policy.h"

namespace fs = std::filesystem;
using namespace radide;

namespace {

const char* const up_tri = "U3P3-SAT-MINI";  // U1 U2 PW at each of 3 nodes
const char* const u_tri = "U3-SOLID";        // U1 U2

// One row of a test mesh. Its nodes are positions in the node list given to build_model, not
// labels, so a case can relabel nodes without touching its elements.
struct element_spec {
  int label;
  const char* type;
  std::vector<int> nodes;  // node positions
  int material = 0;
};

// A 2-D model: nodes with the given labels (positions in order), elements, one material
// without state variables, `n_rigid` reference nodes at the end.
void build_model(const std::vector<int>& node_labels, const std::vector<element_spec>& elements, int n_rigid = 0) {
  // The library is kept across tests and built only when empty, because a second
  // build_element_library on the same object ends the process.
  if (lib.element_types.empty()) lib.build_element_library();
  // Assigning fresh objects drops whatever an earlier case left behind, including label maps and
  // contact pairings.
  mdb = model_database{};
  element = element_ty{};
  contact = contact_obj{};
  mdb.ndim = 2;
  for (int label : node_labels) {
    node_ty n;
    n.label = label;
    mdb.nodes.push_back(n);
  }
  // The count covers the reference nodes too; n_rigid only says how many at the end of the list
  // are such nodes.
  mdb.n_nodes = static_cast<int>(mdb.nodes.size());
  mdb.n_rigid_nodes = n_rigid;
  material_ty m;
  m.name = "SOIL";
  m.mechanical.keyword = "LINEAR_ELASTICITY";
  // This 2 reappears after completion as el.nstatev and as the length of statev at the integration
  // points.
  m.mechanical.nstatev = 2;
  m.density = {2.0};
  mdb.materials = {m};
  for (const element_spec& s : elements) {
    element_base_ty el;
    el.label = s.label;
    el.itype = lib.element_type_index(s.type);
    el.nodes = s.nodes;
    el.material = s.material;
    element.no.push_back(el);
    // The position is taken after push_back, hence the minus one: the first element maps its label
    // to 0.
    element.label_map.insert(s.label, static_cast<int>(element.no.size()) - 1);
  }
  mdb.n_elements = static_cast<int>(element.no.size());
}

std::vector<int> first_dofs() {
  std::vector<int> f;
  for (const node_ty& n : mdb.nodes) f.push_back(n.first_dof + 1);  // as equation numbers from 1
  return f;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rewinds first, so a log still open for writing can be read repeatedly from its start. The
// character stays an int until it has been compared with EOF.
std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

// Three nodes; the first element (3 dofs per node) uses the first and last node, the second
// (2 dofs per node) the last two.
void three_node_fixture(const std::vector<int>& node_labels, int label_a, int label_b) {
  build_model(node_labels, {{label_a, up_tri, {0, 2}}, {label_b, u_tri, {1, 2}}});
}

}  // namespace

// Node 0 gets U1 U2 PW (equations 1 to 3), node 1 U1 U2 (4 and 5), and node 2, shared by both
// elements, U1 U2 PW from the first (6 to 8). That gives first equations 1, 4, 6 and a total of 8,
// whatever the thread count.
TEST(DatabaseCompletion, NumbersEquationsNodeByNodeWithAnyThreadCount) {
  for (int ncpus : {1, 4}) {
    SCOPED_TRACE(ncpus);
    three_node_fixture({1, 2, 3}, 1, 2);
    check_materials(nullptr);
    complete_database(ncpus, nullptr);
    EXPECT_EQ(first_dofs(), (std::vector<int>{1, 4, 6}));
    EXPECT_EQ(calculate_total_number_of_dofs(mdb, 1), 8);
    EXPECT_EQ(calculate_total_number_of_dofs(mdb, 4), 8);
    EXPECT_EQ(mdb.nodes[0].elements, (std::vector<int>{0}));
    EXPECT_EQ(mdb.nodes[1].elements, (std::vector<int>{1}));
    EXPECT_EQ(mdb.nodes[2].elements, (std::vector<int>{0, 1}));
    EXPECT_EQ(mdb.nodes[1].dof_names, (std::vector<dof_kind>{dof_kind::u1, dof_kind::u2}));
    // These lists hold equations counted from 0, unlike first_dofs, and run parallel to the
    // matching node lists.
    EXPECT_EQ(mdb.dof.u1, (std::vector<int>{0, 3, 5}));
    EXPECT_EQ(mdb.dof.u1_nodes, (std::vector<int>{0, 1, 2}));
    // PW is third at its node, so the entries are 0 + 2 and 5 + 2. Node 1 has no pressure, so
    // pw_nodes is needed to tell which node an entry belongs to.
    EXPECT_EQ(mdb.dof.pw, (std::vector<int>{2, 7}));
    EXPECT_EQ(mdb.dof.pw_nodes, (std::vector<int>{0, 2}));
    EXPECT_EQ(mdb.dof.has_pw, 1);
    EXPECT_EQ(mdb.dof.has_u3 + mdb.dof.has_pa + mdb.dof.has_w1, 0);
    // Element states sized from type and material.
    const element_base_ty& el = element.no[0];
    const element_type_ty& t = element_type_of(el.itype);
    EXPECT_EQ(el.ndof, t.ndof);
    EXPECT_EQ(el.nstatev, 2);
    ASSERT_EQ(el.ip.size(), static_cast<std::size_t>(t.ngp));
    ASSERT_EQ(el.ip_conv.size(), static_cast<std::size_t>(t.ngp));
    // A plane model still carries four stress components.
    EXPECT_EQ(el.ip[0].stress.size(), 4u);
    EXPECT_EQ(el.ip[0].statev.size(), 2u);
    EXPECT_EQ(el.ip[0].svars.size(), static_cast<std::size_t>(t.nsvars));
    // Phantom stresses take storage only when the material switches them on, which this one does
    // not.
    EXPECT_TRUE(el.ip[0].stress_phantom.empty());
    EXPECT_EQ(el.ip[0].defgrad[1][1], 1.0);
    EXPECT_EQ(el.f_static.size(), static_cast<std::size_t>(t.ndof));
  }
}

// Numbering follows the position in the node list, not the label: the node labelled 30 stays first
// although 7 is smaller.
TEST(DatabaseCompletion, GappedUnorderedLabelsNumberTheSameModelIdentically) {
  three_node_fixture({1, 2, 3}, 1, 2);
  check_materials(nullptr);
  complete_database(2, nullptr);
  // Copies, because the next build_model replaces mdb.
  const std::vector<node_ty> plain = mdb.nodes;
  const degrees_of_freedom plain_dof = mdb.dof;
  three_node_fixture({30, 7, 101}, 9, 4);
  check_materials(nullptr);
  complete_database(2, nullptr);
  ASSERT_EQ(mdb.nodes.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(mdb.nodes[i].first_dof, plain[i].first_dof);
    EXPECT_EQ(mdb.nodes[i].dof_names, plain[i].dof_names);
    EXPECT_EQ(mdb.nodes[i].elements, plain[i].elements);
  }
  EXPECT_EQ(mdb.dof.u1, plain_dof.u1);
  EXPECT_EQ(mdb.dof.pw, plain_dof.pw);
  EXPECT_EQ(mdb.label_map.find(30), 0);
  EXPECT_EQ(mdb.label_map.find(7), 1);
  EXPECT_EQ(mdb.label_map.find(101), 2);
  // Label 3 belonged to the first model only; in the second it falls in a gap and must not be
  // found.
  EXPECT_EQ(mdb.label_map.find(3), -1);
}

TEST(DatabaseCompletion, SharedNodeTakesTheDofsOfItsFirstElement) {
  // U1 U2 PW first, U1 U2 later: the node keeps U1 U2 PW, the later element couples to its
  // leading U1 U2.
  build_model({1, 2, 3, 4}, {{1, up_tri, {0, 1, 2}}, {2, u_tri, {1, 2, 3}}});
  check_materials(nullptr);
  complete_database(1, nullptr);
  EXPECT_EQ(mdb.nodes[1].dof_names, (std::vector<dof_kind>{dof_kind::u1, dof_kind::u2, dof_kind::pw}));
  EXPECT_EQ(mdb.nodes[3].dof_names, (std::vector<dof_kind>{dof_kind::u1, dof_kind::u2}));
  // Three nodes with three dofs and one with two: 9 + 2 = 11.
  EXPECT_EQ(calculate_total_number_of_dofs(mdb, 3), 11);
}

TEST(DatabaseCompletion, ReferenceNodesAndDisplacementOnlyModels) {
  build_model({1, 2, 3, 90, 91}, {{1, u_tri, {0, 1, 2}}}, 2);
  mdb.n_added_nodes = 0;
  check_materials(nullptr);
  complete_database(3, nullptr);
  // Five nodes with two dofs each, the two reference nodes included, start at 1, 3, 5, 7, 9 and
  // end at equation 10.
  EXPECT_EQ(first_dofs(), (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_EQ(mdb.nodes[3].dof_names, (std::vector<dof_kind>{dof_kind::u1, dof_kind::u2}));
  EXPECT_TRUE(mdb.nodes[3].elements.empty());
  // Reference nodes get equations but no entry in the label map, so its size is 3 while the model
  // has 5 nodes.
  EXPECT_EQ(mdb.label_map.find(90), -1);
  EXPECT_EQ(mdb.label_map.size(), 3);
  EXPECT_EQ(mdb.dof.has_u1 + mdb.dof.has_u2, 2);
  EXPECT_EQ(mdb.dof.has_u3 + mdb.dof.has_pw + mdb.dof.has_pa + mdb.dof.has_w1 + mdb.dof.has_w2 + mdb.dof.has_w3, 0);
  EXPECT_TRUE(mdb.dof.pw.empty());
  EXPECT_TRUE(mdb.dof.pw_nodes.empty());
  EXPECT_TRUE(mdb.dof.w1_nodes.empty());
  EXPECT_EQ(mdb.dof.u1_nodes, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(calculate_total_number_of_dofs(mdb, 1), 10);
}

TEST(DatabaseCompletion, PhantomStressesFollowTheMaterial) {
  build_model({1, 2, 3}, {{1, u_tri, {0, 1, 2}}});
  // Must be set before completion, which sizes the point states from the material.
  mdb.materials[0].phantom_elasticity.on = true;
  contact.pairings.resize(2);
  // Set by hand so that the reset to 0 by complete_database shows, and on the second pairing so
  // that a reset of the first alone would fail.
  contact.pairings[1].initialised = 1;
  check_materials(nullptr);
  complete_database(1, nullptr);
  const integration_point_obj& p = element.no[0].ip[0];
  EXPECT_EQ(p.stress_phantom.size(), 4u);
  EXPECT_TRUE(p.stress_viscous.empty());
  EXPECT_EQ(contact.pairings[1].initialised, 0);
}

// The point states and force vectors of every element type lie in the record block of the set-up
// (its size counted to the byte from the type and material), at 1 and 8 threads.
TEST(DatabaseCompletion, PointStatesOfEveryElementTypeLieInTheRecordBlock) {
  for (const int ncpus : {1, 8}) {
    build_model({}, {});
    // Gives stress_phantom storage, so its placement is checked too.
    mdb.materials[0].phantom_elasticity.on = true;
    for (std::size_t t = 0; t < lib.element_types.size(); ++t) {
      element_base_ty el;
      el.label = static_cast<int>(t) + 1;
      el.itype = static_cast<int>(t);
      el.material = 0;
      // Each element gets nodes of its own. Sharing them would mix types with different dofs at a
      // node, which can stop the run.
      for (int k = 0; k < lib.element_types[t].nnodes; ++k) {
        node_ty n;
        n.label = static_cast<int>(mdb.nodes.size()) + 1;
        // The size is read before the node is appended, so it is the position the new node will
        // take.
        el.nodes.push_back(static_cast<int>(mdb.nodes.size()));
        mdb.nodes.push_back(n);
      }
      element.no.push_back(el);
      element.label_map.insert(el.label, static_cast<int>(element.no.size()) - 1);
    }
    // build_model counted an empty node list, so the count has to be set again.
    mdb.n_nodes = static_cast<int>(mdb.nodes.size());
    check_materials(nullptr);
    complete_database(ncpus, nullptr);
    // A vector without capacity owns no storage that could lie elsewhere, so it passes; otherwise
    // its data must point into the block.
    const auto in_block = [](const auto& v) { return v.capacity() == 0 || in_record_block(v.data()); };
    for (const element_base_ty& el : element.no) {
      const std::string what = std::string(lib.element_names[static_cast<std::size_t>(el.itype)]) + ", " +
                               std::to_string(ncpus) + " threads";
      EXPECT_TRUE(in_block(el.f_static) && in_block(el.f_static_conv)) << what;
      EXPECT_TRUE(in_block(el.ip) && in_block(el.ip_conv) && in_block(el.aux) && in_block(el.aux_conv)) << what;
      for (const auto* points : {&el.ip, &el.ip_conv})
        for (const integration_point_obj& p : *points)
          EXPECT_TRUE(in_block(p.stress) && in_block(p.strain) && in_block(p.stress_phantom) &&
                      in_block(p.stress_viscous) && in_block(p.statev) && in_block(p.svars))
              << what;
      for (const auto* points : {&el.aux, &el.aux_conv})
        for (const element_aux_state_ty& p : *points) EXPECT_TRUE(in_block(p.strain) && in_block(p.svars)) << what;
    }
  }
}

TEST(DatabaseCompletion, EndOfPreprocessingLines) {
  build_model({1, 2, 3}, {{1, u_tri, {0, 1, 2}}});
  std::FILE* log = std::tmpfile();
  check_materials(log);
  complete_database(1, log);
  // regex_match must cover the whole log, so the test also fails if check_materials writes
  // anything for this material. Date and time are matched by shape only.
  const std::regex plain(
      " \n   Building model database completed\n"
      "   Date: \\d\\d\\.\\d\\d\\.\\d{4}   time: \\d\\d:\\d\\d:\\d\\d\n"
      "-> PREPROCESSING \\*END\\* \n \n");
  EXPECT_TRUE(std::regex_match(read_all(log), plain)) << read_all(log);
  std::fclose(log);

  build_model({1, 2, 3}, {{1, u_tri, {0, 1, 2}}});
  // Only the reported count is set; no nodes are added, which is why the total in the message
  // stays 3.
  mdb.n_added_nodes = 12;
  log = std::tmpfile();
  check_materials(log);
  complete_database(1, log);
  const std::string out = read_all(log);
  // rfind with start position 0 is a prefix test: the text must open the log, and the varying date
  // after it is left out.
  EXPECT_EQ(out.rfind(" \n   Building model database completed\n"
                      "   12 additional nodes have been created by the program\n"
                      "   The total number of nodes in the model is 3\n \n   Date: ",
                      0),
            0u)
      << out;
  std::fclose(log);
}

TEST(DatabaseCompletion, Lookups) {
  // The repeated SAND shows that the first match wins, and the padded CLAY that trailing blanks do
  // not count. Case and full length do.
  const std::vector<std::string> names{"SAND", "CLAY  ", "SAND"};
  EXPECT_EQ(get_label_from_name(names, "SAND"), 0);
  EXPECT_EQ(get_label_from_name(names, "CLAY"), 1);
  EXPECT_EQ(get_label_from_name(names, "clay"), -1);
  EXPECT_EQ(get_label_from_name(names, "CLA"), -1);
  EXPECT_EQ(get_label_from_name(std::vector<std::string>{}, "SAND"), -1);

  node_ty n;
  n.first_dof = 6;  // equation 7 counted from 1
  n.dof_names = {dof_kind::u1, dof_kind::u2, dof_kind::pw};
  // The result counts from 0: first_dof 6 plus position 1 of U2 gives 7.
  EXPECT_EQ(node_get_global_dof(n, "U2"), 7);
  EXPECT_EQ(node_get_global_dof(n, "U2 "), 7);
  EXPECT_EQ(node_get_global_dof(n, "u2"), -1);
  EXPECT_EQ(node_get_global_dof(n, "U"), -1);
  n.dof_names = {dof_kind::u1, dof_kind::u2};
  EXPECT_EQ(node_get_global_dof(n, "PW"), -1);
}

// The statement runs in a child process, so the exit with code 1 does not end the test program.
// The empty pattern accepts whatever goes to stderr; the message is looked up in the log file
// instead.
TEST(DatabaseCompletionDeathTest, InconsistentModelsStopNamingElementAndNode) {
  const fs::path dir = fs::temp_directory_path() / "radide_completion";
  fs::create_directories(dir);
  struct row {
    const char* job;
    std::vector<int> labels;
    std::vector<element_spec> elements;
    const char* message;
  };
  // Elements use positions and messages use labels: position 2 is node 7 in the first row and node
  // 40 in the second.
  const std::vector<row> rows{
      // The first element gives the shared node U1 U2; the second needs U1 U2 PW there.
      {"mismatch", {5, 6, 7, 8}, {{11, u_tri, {0, 1, 2}}, {12, up_tri, {2, 3, 1}}},
       "Element 12 has the degrees of freedom U1, U2, PW at node 7, which carr"},
      // Node 40 is used by no element.
      {"orphan", {10, 20, 40, 30}, {{1, u_tri, {0, 1, 3}}},
       "Node 40 is used by no element and is no reference node"},
  };
  for (const row& r : rows) {
    // Each row has its own job name, so a row cannot be judged by the log of another.
    const std::string job = (dir / r.job).string();
    EXPECT_EXIT(
        {
          report_construct(report, job);
          build_model(r.labels, r.elements);
          check_materials(report.log_unit);
          complete_database(2, report.log_unit);
        },
        testing::ExitedWithCode(1), "");
    const std::string log = slurp(job + ".log");
    EXPECT_NE(log.find(r.message), std::string::npos) << log;
  }
}

// The label map against a reference map: gapped, negative, zero and extreme labels, labels that
// share their table slot, growth from empty and from a reserve, duplicates refused, and a clear
// that leaves the map usable.
TEST(LabelMap, AgreesWithAReferenceMapThroughGrowthAndClear) {
  std::vector<int> labels;
  // Spreads 3000 labels in scrambled order over -50000 to 50002; the largest product, 2999 * 7919,
  // still fits an int.
  for (int i = 0; i < 3000; ++i) labels.push_back(i * 7919 % 100003 - 50000);
  for (int i = 1; i <= 64; ++i) labels.push_back(i << 20);  // equal low bits
  for (int extreme : {0, 1, -1, INT_MAX, INT_MIN, INT_MAX - 1}) labels.push_back(extreme);
  for (const bool reserved : {false, true}) {
    label_table map;
    if (reserved) map.reserve(static_cast<int>(labels.size()));
    std::map<int, int> reference;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // The reference decides whether a label is new, so the list may hold repeats; insert must
      // refuse the same ones and keep the first position.
      const bool fresh = reference.emplace(labels[i], static_cast<int>(i)).second;
      EXPECT_EQ(map.insert(labels[i], static_cast<int>(i)), fresh) << labels[i];
    }
    EXPECT_EQ(map.size(), static_cast<int>(reference.size()));
    for (const auto& [label, position] : reference) EXPECT_EQ(map.find(label), position) << label;
    // None of these was inserted: 99999 and the other two lie outside the scrambled range, are odd
    // and so no multiple of 1 << 20, and are not among the extremes.
    for (int missing : {49999 * 2 + 1, 123456789, -123456789}) EXPECT_EQ(map.find(missing), -1) << missing;
    map.clear();
    EXPECT_EQ(map.size(), 0);
    EXPECT_EQ(map.find(labels[0]), -1);
    // Position 5 differs from the 0 this label had before, so a stale entry surviving the clear
    // would show.
    EXPECT_TRUE(map.insert(labels[0], 5));
    EXPECT_EQ(map.find(labels[0]), 5);
  }
  // A table that has had no insert or reserve must still answer a lookup.
  EXPECT_EQ(label_table{}.find(7), -1);
}
