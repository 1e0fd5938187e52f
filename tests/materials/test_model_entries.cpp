// The entry array: sorted, complete and consistent with the catalogue and the manual.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "database/element_library.h"
#include "database/material.h"
#include "materials/material_library.h"
#include "materials/model_entry.h"

using namespace radide;

namespace {

const library_obj& built() {
  if (lib.materials.empty()) build_material_library();
  return lib;
}

std::string read_doc(const char* name) {
  std::ifstream in(std::string(RADIDE_SOURCE_DIR) + "/docs/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(ModelEntries, SortedWithoutDuplicatesAndEverySlotSet) {
  const auto entries = model_entries();
  ASSERT_FALSE(entries.empty());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const model_entry& e = *entries[i];
    SCOPED_TRACE(std::string(e.name));
    if (i > 0) {
      EXPECT_LT(entries[i - 1]->name, e.name);  // strictly: no name twice
    }
    EXPECT_FALSE(e.name.empty());
    EXPECT_EQ(e.name.find_first_of(" abcdefghijklmnopqrstuvwxyz"), std::string_view::npos);
    EXPECT_NE(e.integrate, nullptr);
    EXPECT_NE(e.check, nullptr);
    EXPECT_EQ(model_entry_of(e.name), &e);
    // A model that may stop says why.
    if (!e.stop_reason.empty()) {
      EXPECT_TRUE(e.receives_error);
    }
    // A catalogue model lists every parameter it takes, each with the manual's columns; a
    // parameter checked against its range is one the model takes, checked in its own row.
    const int nprops = e.catalogue.nprops;
    const int listed = static_cast<int>(e.parameters.size());
    if (e.catalogue.position > 0) {
      EXPECT_GE(listed, nprops);
      EXPECT_LE(listed, nprops + e.optional_props);
    }
    int position = 0;
    for (const model_parameter& p : e.parameters) {
      ++position;
      EXPECT_FALSE(p.symbol.empty() || p.meaning.empty() || p.unit.empty() || p.typical.empty())
          << "parameter " << position;
      for (std::string_view text : {p.symbol, p.meaning, p.unit, p.typical})
        EXPECT_EQ(text.find('|'), std::string_view::npos) << "parameter " << position;  // a table cell
      const checked_field& f = p.check;
      if (f.kind == quantity::none) continue;
      EXPECT_EQ(f.index, position);
      EXPECT_LE(f.index, nprops);
      EXPECT_LE(f.switched_by, nprops);
      EXPECT_FALSE(f.name.empty());
    }
    // A catalogue row lists a position for every named state variable, each within the state
    // vector, and a default for every optional parameter.
    const catalogue_row& r = e.catalogue;
    if (r.position == 0) continue;
    EXPECT_GT(r.nprops, 0);
    EXPECT_GT(r.nstatev, 0);
    for (int p : r.positions) {
      EXPECT_GE(p, 1);
      EXPECT_LE(p, r.nstatev);
    }
  }
  EXPECT_EQ(model_entry_of("MCC" + std::string(253, ' ')), model_entry_of("MCC"));
  for (const char* name : {"mcc", "MC", " MCC", "", "LINEAR"}) EXPECT_EQ(model_entry_of(name), nullptr) << name;
}

TEST(ModelEntries, CatalogueRowsFollowTheirPositions) {
  const library_obj& l = built();
  std::set<int> positions;
  std::set<std::string_view> without_row;
  for (const model_entry* e : model_entries()) {
    if (e->catalogue.position == 0) {
      without_row.insert(e->name);
      continue;
    }
    EXPECT_TRUE(positions.insert(e->catalogue.position).second) << e->name;
    ASSERT_LE(e->catalogue.position, static_cast<int>(l.materials.size())) << e->name;
    EXPECT_EQ(l.materials[static_cast<std::size_t>(e->catalogue.position - 1)].name, e->name);
  }
  EXPECT_EQ(positions.size(), l.materials.size());
  // The user routines, and the high-cycle driver that only contact laws name.
  EXPECT_EQ(without_row, (std::set<std::string_view>{"HCA", "USER", "USER_UNSAT"}));
  for (std::size_t i = 0; i < l.material_names.size(); ++i) {
    const model_entry* e = model_entry_of(l.material_names[i]);
    ASSERT_NE(e, nullptr) << l.material_names[i];
    EXPECT_EQ(e->catalogue.position, static_cast<int>(i) + 1);
  }
}

TEST(ModelEntries, EveryModelTheManualListsResolves) {
  const std::string materials = read_doc("materials.md");
  const std::size_t begin = materials.find("<!-- generated:models -->");
  const std::size_t end = materials.find("<!-- end generated:models -->");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string table = materials.substr(begin, end - begin);
  const std::regex row(R"(\| \[`([^`]+)`\])");
  int listed = 0;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    const model_entry* e = model_entry_of(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->catalogue.position, ++listed) << name;
  }
  EXPECT_EQ(listed, static_cast<int>(built().materials.size()));
  // The user routines the keyword manual names.
  const std::string keywords = read_doc("keywords.md");
  ASSERT_NE(keywords.find("`USER` / `USER_UNSAT`"), std::string::npos);
  EXPECT_NE(model_entry_of("USER"), nullptr);
  EXPECT_NE(model_entry_of("USER_UNSAT"), nullptr);
}
