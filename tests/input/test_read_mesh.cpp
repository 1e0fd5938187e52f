#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "deck_test_util.h"

using namespace radide;
using namespace radide::test;

namespace {

// Reads a deck up to the end of the keyword loop, gives the materials their names (the material
// reader is not part of this version) and completes the input.
input_state read_with_materials(std::string_view text, std::initializer_list<const char*> materials) {
  ensure_library();
  deck_cursor deck = inline_deck(text);
  input_state st;
  read_model_keywords(deck, st);
  mdb.materials.clear();
  for (const char* m : materials) mdb.materials.emplace_back().name = m;
  complete_input(st);
  return st;
}

std::vector<int> labels_of(std::initializer_list<int> positions, bool nodes) {
  std::vector<int> l;
  for (int p : positions) l.push_back(nodes ? mdb.nodes[static_cast<std::size_t>(p)].label : element.no[static_cast<std::size_t>(p)].label);
  return l;
}

void expect_coords(int node, double x, double y, double z) {
  const auto& c = mdb.nodes[static_cast<std::size_t>(node)].coords;
  EXPECT_NEAR(c[0], x, 1e-12) << "node position " << node;
  EXPECT_NEAR(c[1], y, 1e-12) << "node position " << node;
  EXPECT_NEAR(c[2], z, 1e-12) << "node position " << node;
}

}  // namespace

TEST(ReadMesh, NodesElementsAndSetsWithoutParts) {
  const std::string deck = slurp(fixture("generated.inp"));
  read_with_materials(deck, {});
  EXPECT_EQ(mdb.n_nodes, 10);
  EXPECT_EQ(mdb.nodes[4].label, 5);
  expect_coords(4, 4.0, 0.0, 0.0);
  ASSERT_EQ(element.no.size(), 4u);
  EXPECT_EQ(element.no[2].label, 3);
  EXPECT_EQ(element.no[2].itype, lib.element_type_index("U4-SOLID"));
  EXPECT_EQ(element.no[2].nodes, (std::vector<int>{2, 3, 8, 7}));  // node positions
  EXPECT_EQ(mdb.nsets[0].name, "EVERY3");
  EXPECT_EQ(mdb.nsets[0].members, (std::vector<int>{0, 3, 6, 9}));  // labels 1 4 7 10
  EXPECT_EQ(mdb.nsets[1].members, (std::vector<int>{9, 6, 3, 0}));  // 10 7 4 1
  EXPECT_TRUE(mdb.nsets[2].members.empty());                        // 10,1,1
  EXPECT_EQ(mdb.elsets[0].members, (std::vector<int>{0, 2}));
  EXPECT_EQ(mdb.elsets[1].members, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(mdb.elsets[1].internal, 1);
  EXPECT_EQ(mdb.elsets[0].internal, 0);
  EXPECT_EQ(amplitudes[0].name, "DEFAULT");
  EXPECT_EQ(amplitudes[0].kind, "RAMP");
}

TEST(ReadMesh, LabelsWithGapsAndOutOfOrder) {
  read_with_materials(
      "*Node\n 30, 0., 0.\n 7, 1., 0.\n 1000, 1., 1.\n 4, 0., 1.\n"
      "*Element, type=U4-SOLID\n 100, 30, 7, 1000, 4\n 5, 4, 1000, 7, 30\n 7, 7, 30, 4, 1000\n"
      "*Elset, elset=E\n 100, 7\n*Nset, nset=N\n 1000, 30\n*Nset, nset=Generated\n 4\n*Elset, elset=Finder\n 5\n",
      {});
  EXPECT_EQ(element.no[1].nodes, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(mdb.elsets[0].members, (std::vector<int>{0, 2}));
  EXPECT_EQ(mdb.nsets[0].members, (std::vector<int>{2, 0}));
  // Set names that contain option words are names, nothing else.
  EXPECT_EQ(mdb.nsets[1].name, "GENERATED");
  EXPECT_EQ(mdb.nsets[1].members, (std::vector<int>{3}));
  EXPECT_EQ(mdb.elsets[1].name, "FINDER");
  EXPECT_EQ(mdb.elsets[1].members, (std::vector<int>{1}));
  EXPECT_EQ(mdb.label_map.find(1000), 2);
  EXPECT_EQ(element.label_map.find(7), 2);
}

TEST(ReadMesh, ElementsOverTwoLinesAndTheEndOfInput) {
  std::string deck = "*Node\n";
  for (int n = 1; n <= 20; ++n) deck += std::to_string(n) + "," + std::to_string(n) + ".,0.,0.\n";
  deck += "*Element, type=U20-SOLID, elset=ignored\n"
          "1,1,2,3,4,5,6,7,8,9,10\n11,12,13,14,15,16,17,18,19,20\n"
          "*Elset, elset=All, generate\n1, 1, 1\n"
          "*End Input\n*Not a keyword\n1, 1, 1\n";
  read_with_materials(deck, {});
  ASSERT_EQ(element.no.size(), 1u);
  EXPECT_EQ(element.no[0].nodes.size(), 20u);
  EXPECT_EQ(element.no[0].nodes[10], 10);
  EXPECT_EQ(element.no[0].nodes[19], 19);
}

TEST(ReadMesh, PartsInstancesAndRelabelling) {
  const input_state st = read_with_materials(slurp(fixture("parts.inp")), {"CONCRETE", "SOIL"});
  ASSERT_EQ(mdb.parts.size(), 2u);
  ASSERT_EQ(mdb.instances.size(), 2u);
  EXPECT_EQ(mdb.parts[1].name, "PILE");
  EXPECT_EQ(mdb.instances[1].name, "PILE-1");  // PART= first, NAME= second: the same record
  EXPECT_EQ(mdb.instances[1].part, "PILE");
  EXPECT_EQ(mdb.instances[1].shift, (std::vector<double>{10.0, 0.0, 0.0}));
  EXPECT_EQ(mdb.instances[1].rotation, (std::vector<double>{0, 0, 0, 0, 0, 1, 90}));

  // The first part keeps its labels; the second continues above them.
  EXPECT_EQ(labels_of({0, 7, 8, 19}, true), (std::vector<int>{1, 8, 9, 20}));
  EXPECT_EQ(mdb.parts[1].node_labels.front(), 9);
  EXPECT_EQ(mdb.parts[1].node_labels.back(), 20);
  EXPECT_EQ(labels_of({0, 1, 2}, false), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(mdb.parts[1].element_labels, (std::vector<int>{2, 3}));
  EXPECT_EQ(element.no[2].nodes, (std::vector<int>{12, 13, 14, 15, 16, 17, 18, 19}));

  // Block not placed; pile turned by 90 degrees about the z axis (clockwise seen from above),
  // then shifted by 10 in x.
  expect_coords(6, 1.0, 1.0, 1.0);
  expect_coords(8, 10.0, -1.0, 0.0);   // (1, 0, 0)
  expect_coords(9, 10.0, -2.0, 0.0);   // (2, 0, 0)
  expect_coords(19, 11.0, -1.0, 2.0);  // (1, 1, 2)

  // Set names qualified by the instance, members moved with the labels.
  EXPECT_EQ(mdb.nsets[0].name, "BLOCK-1.BASE");
  EXPECT_EQ(mdb.nsets[0].members, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(mdb.nsets[1].name, "PILE-1.TOP");
  EXPECT_EQ(mdb.nsets[1].members, (std::vector<int>{16, 17, 18, 19}));
  EXPECT_EQ(mdb.nsets[2].name, "CORNER");  // INSTANCE= in the assembly: label 1 of the pile
  EXPECT_EQ(mdb.nsets[2].instance, "PILE-1");
  EXPECT_EQ(mdb.nsets[2].members, (std::vector<int>{8}));
  EXPECT_EQ(mdb.nsets[3].members, (std::vector<int>{19}));  // after *END ASSEMBLY, too
  EXPECT_EQ(mdb.elsets[0].name, "BLOCK-1.ALL");
  EXPECT_EQ(mdb.elsets[0].members, (std::vector<int>{0}));
  EXPECT_EQ(mdb.elsets[1].name, "PILE-1.TIP");
  EXPECT_EQ(mdb.elsets[1].members, (std::vector<int>{2}));
  EXPECT_EQ(mdb.elsets[2].name, "PILE-1.ALL");
  EXPECT_EQ(mdb.elsets[2].members, (std::vector<int>{1, 2}));
  EXPECT_EQ(mdb.elsets[3].name, "UPPER");
  EXPECT_EQ(mdb.elsets[3].members, (std::vector<int>{2}));
  EXPECT_EQ(mdb.elsets[4].name, "EVERYTHING");  // global labels after *END ASSEMBLY
  EXPECT_EQ(mdb.elsets[4].members, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(contact.surfaces[0].elset_names, (std::vector<std::string>{"PILE-1.TIP"}));
  EXPECT_EQ(contact.surfaces[0].face_names, (std::vector<std::string>{"S2"}));

  // What each part holds; the sections: inside a part the set defined last of that name.
  EXPECT_EQ(mdb.parts[1].n_nsets, 1);
  EXPECT_EQ(mdb.parts[1].nsets[0].name, "TOP");
  EXPECT_EQ(mdb.parts[1].n_elsets, 2);
  EXPECT_EQ(mdb.parts[1].surface_names, (std::vector<std::string>{"PILETIP"}));
  EXPECT_EQ(mdb.parts[1].sections, (std::vector<int>{1}));
  EXPECT_EQ(mdb.sections[1].elset, 2);
  EXPECT_EQ(mdb.sections[1].material_name, "CONCRETE");
  EXPECT_EQ(mdb.sections[1].material, 0);
  EXPECT_EQ(element.no[0].material, 1);
  EXPECT_EQ(element.no[1].material, 0);
  EXPECT_EQ(element.no[2].material, 0);
  EXPECT_EQ(st.relabel_done, 1);
}

TEST(ReadMesh, RelabellingFromTheSmallestLabel) {
  // Second part numbered 60..61 and 1001..1002 for elements, not ascending: the offsets start
  // from its smallest labels, so nothing collides with the first part.
  read_with_materials(
      "*Part, name=A\n*Node\n1,0.,0.\n2,1.,0.\n3,1.,1.\n*Element, type=U3-SOLID\n1,1,2,3\n*End Part\n"
      "*Part, name=B\n*Node\n61,0.,0.\n60,1.,0.\n62,1.,1.\n*Element, type=U3-SOLID\n1002,60,61,62\n1001,62,61,60\n"
      "*Elset, elset=First\n1001\n*End Part\n"
      "*Assembly\n*Instance, name=A-1, part=A\n*End Instance\n*Instance, name=B-1, part=B\n*End Instance\n"
      "*End Assembly\n",
      {});
  EXPECT_EQ(labels_of({3, 4, 5}, true), (std::vector<int>{5, 4, 6}));  // from 60 on to 4
  EXPECT_EQ(labels_of({1, 2}, false), (std::vector<int>{3, 2}));          // from 1001 to 2
  EXPECT_EQ(element.no[1].nodes, (std::vector<int>{4, 3, 5}));
  EXPECT_EQ(mdb.elsets[0].name, "B-1.FIRST");
  EXPECT_EQ(mdb.elsets[0].members, (std::vector<int>{2}));
}

TEST(ReadMesh, RotationAboutAnAxisThroughItsFirstPoint) {
  const char* deck =
      "*Part, name=A\n*Node\n1,5.,5.,0.\n2,6.,5.,0.\n3,5.,5.,1.\n4,5.,6.,0.\n"
      "*Element, type=U4-SOLID-3D\n1,1,2,3,4\n*End Part\n*Assembly\n*Instance, name=A-1, part=A\n%s\n"
      "*End Instance\n*End Assembly\n";
  auto placed = [&](const char* placement) {
    char text[1024];
    std::snprintf(text, sizeof text, deck, placement);
    read_with_materials(text, {});
  };
  // Axis from (5, 5, 0) to (5, 5, 1): the node on the axis stays.
  placed("5.,5.,0.,5.,5.,1.,90.");
  expect_coords(0, 5.0, 5.0, 0.0);
  expect_coords(1, 5.0, 4.0, 0.0);
  // The axis runs from the first point to the second: reversing the points reverses the turn.
  placed("5.,5.,1.,5.,5.,0.,90.");
  expect_coords(1, 5.0, 6.0, 0.0);
  // An axis through the origin is used too, and a tilted axis keeps its sign.
  placed("0.,0.,0.,0.,0.,1.,180.");
  expect_coords(0, -5.0, -5.0, 0.0);
  placed("5.,5.,0.,5.,6.,0.,90.\n1.,2.,3.");
  expect_coords(0, 6.0, 7.0, 3.0);
  expect_coords(2, 4.0 + 1.0, 5.0 + 2.0, 0.0 + 3.0);  // (5, 5, 1) turned to (4, 5, 0)
  // Angle 0 or two equal points: no rotation.
  placed("1.,1.,1.,1.,1.,1.,45.");
  expect_coords(1, 6.0, 5.0, 0.0);
}

TEST(ReadMesh, TwoDimensionalPlacementAndNodeFieldWarning) {
  read_with_materials(
      "*Part, name=A\n*Node\n1,0.,0.,9.\n2,1.,0.\n3,0.,1.\n*Element, type=U3-SOLID\n1,1,2,3\n*End Part\n"
      "*Assembly\n*Instance, name=A-1, part=A\n1.,2.\n1.,0.\n*End Instance\n*End Assembly\n",
      {});
  EXPECT_EQ(mdb.instances[0].shift, (std::vector<double>{2.0, 2.0}));  // placement lines add up
  expect_coords(0, 2.0, 2.0, 0.0);  // the third field of a 2D node line is not read
  expect_coords(2, 2.0, 3.0, 0.0);
}

TEST(ReadMesh, NodeBasedSurfacesOnTwoHexahedra) {
  std::string deck = "*Node\n";
  const double z[3] = {0.0, 1.0, 2.0};
  int n = 0;
  for (double zz : z)
    for (auto xy : {std::pair{0., 0.}, std::pair{1., 0.}, std::pair{1., 1.}, std::pair{0., 1.}})
      deck += std::to_string(++n) + "," + std::to_string(xy.first) + "," + std::to_string(xy.second) + "," +
              std::to_string(zz) + "\n";
  deck += "*Element, type=U8-SOLID-3D\n11,1,2,3,4,5,6,7,8\n12,5,6,7,8,9,10,11,12\n"
          "*Nset, nset=Middle\n5,6,7,8\n*Nset, nset=Side\n1,2,5,6,9,10\n*Nset, nset=Few\n1,2,3\n"
          "*Elset, elset=Lower\n11\n"
          "*Surface, name=Shared, type=node\nMiddle\n"
          "*Surface, name=Outside, type=NODE\nSide\nFew\n"
          "*Surface, name=ByFaces\nLower, S1\n";
  read_with_materials(deck, {});
  ASSERT_EQ(contact.surfaces.size(), 3u);
  const surface_obj& shared = contact.surfaces[0];
  EXPECT_EQ(shared.node_based, 1);
  // The shared face, once for each element: face 2 (top) of the lower, face 1 (bottom) of the
  // upper element, nodes in face-table order.
  EXPECT_EQ(shared.face_elements, (std::vector<int>{0, 1}));
  EXPECT_EQ(shared.face_numbers, (std::vector<int>{2, 1}));
  EXPECT_EQ(shared.face_nodes, (std::vector<int>{4, 5, 6, 7, 7, 6, 5, 4}));
  const surface_obj& outside = contact.surfaces[1];
  EXPECT_EQ(outside.face_elements, (std::vector<int>{0, 1}));  // the set Few holds no whole face
  EXPECT_EQ(outside.face_numbers, (std::vector<int>{3, 3}));
  EXPECT_EQ(outside.face_nodes, (std::vector<int>{0, 1, 5, 4, 4, 5, 9, 8}));
  const surface_obj& faces = contact.surfaces[2];
  EXPECT_EQ(faces.node_based, 0);
  EXPECT_EQ(faces.elset_names, (std::vector<std::string>{"LOWER"}));
  EXPECT_EQ(faces.face_names, (std::vector<std::string>{"S1"}));
  // An element-based surface lists the faces of its sets' members once the input is complete.
  EXPECT_EQ(faces.face_elements, (std::vector<int>{0}));
  EXPECT_EQ(faces.face_numbers, (std::vector<int>{1}));
  EXPECT_EQ(faces.face_nodes, (std::vector<int>{3, 2, 1, 0}));
}

TEST(ReadMesh, NodeBasedSurfaceOfPlaneElementsUsesEdges) {
  read_with_materials(
      "*Node\n1,0.,0.\n2,1.,0.\n3,1.,1.\n4,0.,1.\n5,0.5,0.\n6,1.,0.5\n7,0.5,1.\n8,0.,0.5\n"
      "*Element, type=U8-SOLID\n1,1,2,3,4,5,6,7,8\n*Nset, nset=Bottom\n1,5,2\n*Nset, nset=Corners\n2,3\n"
      "*Surface, name=B, type=node\nBottom\n*Surface, name=C, type=node\nCorners\n*Surface, name=E, type=node\n",
      {});
  EXPECT_EQ(contact.surfaces[0].face_numbers, (std::vector<int>{1}));
  EXPECT_EQ(contact.surfaces[0].face_nodes, (std::vector<int>{0, 1, 4}));
  EXPECT_TRUE(contact.surfaces[1].face_elements.empty());  // corners without the mid-side node
  EXPECT_EQ(contact.surfaces[2].node_based, 0);            // no data line
}

TEST(ReadMesh, LaterSectionOverridesAndCheckMaterial) {
  const char* deck =
      "*Node\n1,0.,0.\n2,1.,0.\n3,1.,1.\n*Element, type=U3-SOLID\n1,1,2,3\n2,1,2,3\n3,3,2,1\n"
      "*Elset, elset=A\n1,2\n*Elset, elset=B\n2\n*Solid Section, elset=A, material=Sand\n"
      "*Solid Section, material=Clay, elset=B\n";
  read_with_materials(deck, {"CLAY", "SAND"});
  EXPECT_EQ(element.no[0].material, 1);
  EXPECT_EQ(element.no[1].material, 0);
  EXPECT_EQ(element.no[2].material, -1);  // without check-material the run goes on
  settings.check_material = 1;
  EXPECT_STOP(read_with_materials(deck, {"CLAY", "SAND"}),
              "Element 3 was not assigned a material definition. Check that this element is assigned a solid section.");
  settings.check_material = 0;
}
