// *USERELEMENT: a user element type declared by name with its nodes, dimension, dofs per node,
// properties and state variables, appended to the element-type names behind the library types.
// *UELPROPERTY: the property values of a user element type given to the elements of a set.
#include <string>
#include <vector>

#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "input/reader_tools.h"
#include "input/readers.h"
#include "report/report.h"

namespace radide {

namespace {

// Declares user element types and hands property values to the elements that use them. read_uel
// fills one record in mdb.user_elements from the statements of its block, checks that it is
// complete and adds its name to lib.element_names. read_uel_property looks that record up by name,
// collects the values from its data lines and stores them on each element of the set. The type and
// the element set must therefore both be read before the property block.
int sub_value(const deck_cursor& deck, const std::string& value, const std::string& what) {
  int v = 0;
  if (!parse_integer(trim(value), v)) deck_read_error(deck, "the value of " + what + " is not an integer number");
  return v;
}

}  // namespace

void read_uel(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const auto type = kw.take("TYPE");
  if (!type || type->empty()) report_error("Element type definition in *USER ELEMENT statement is missing");
  kw.require_all_taken();
  // The record is written into a slot that must already exist, as the list is not enlarged here;
  // st.n_user_elements counts the current block, so its slot is one less.
  if (st.n_user_elements < 1 || st.n_user_elements > static_cast<int>(mdb.user_elements.size()))
    deck_error(deck.where(), "The *USER ELEMENT block was not counted before the deck was read.");
  const std::string name = *type;
  if (lib.element_type_index(name) >= 0)
    deck_error(deck.where(), "The user element type " + name +
                                 " has the name of an element type that exists already; give it a name of its own.");
  user_element_ty& u = mdb.user_elements[static_cast<std::size_t>(st.n_user_elements - 1)];
  u = user_element_ty{};
  u.name = name;
  u.routine = element_routine::user;
  // Tracks the statement itself, because the dofs are appended and a second statement would extend
  // the first. The other statements simply overwrite, so their last value counts.
  bool dofs_given = false;
  while (const deck_line* line = deck.next()) {
    const std::string text(line->text);
    const std::size_t eq = text.find('=');
    // The equals sign stays in the keyword: "*NODES=8" splits into "*NODES=" and "8". A line
    // without the sign matches none of the names below and ends the block.
    const std::string sub = eq == std::string::npos ? text : text.substr(0, eq + 1);
    const std::string value = eq == std::string::npos ? std::string{} : text.substr(eq + 1);
    if (sub == "*NODES=") {
      u.nnodes = sub_value(deck, value, "*NODES=");
    } else if (sub == "*COORDINATES=") {
      u.ndim = sub_value(deck, value, "*COORDINATES=");
    } else if (sub == "*PROPERTIES=") {
      u.nprops = sub_value(deck, value, "*PROPERTIES=");
    } else if (sub == "*VARIABLES=") {
      u.nvars = sub_value(deck, value, "*VARIABLES=");
    } else if (sub == "*DOFS=") {
      if (dofs_given) deck_error(deck.where(), "The *DOFS statement of user element TYPE = " + name + " is given twice");
      dofs_given = true;
      // The fields are stored in the order given, which becomes the order of the dofs in u.dofs.
      for (const std::string& f : line_fields(value)) {
        const auto kind = dof_from_name(f);
        if (!kind)
          deck_error(deck.where(), "Unknown degree of freedom " + f + " in user element TYPE = " + name +
                                       "; U1, U2, U3, PW, PA, W1, W2 or W3 are expected");
        u.dofs.push_back(*kind);
      }
    } else {
      // The line belongs to the next block, so it is returned to the deck before leaving.
      deck.back();
      break;
    }
  }
  // Both totals need the complete block, since the statements may come in any order. For example,
  // 8 nodes with U1 and U2 give 2 dofs per node and 16 for the element.
  u.ndof_node = static_cast<int>(u.dofs.size());
  u.ndof = u.nnodes * u.ndof_node;
  // A count of 0 is treated as a missing statement, so writing 0 explicitly is refused as well,
  // also for properties and state variables.
  if (u.nnodes == 0) report_error("Missing *NODE statement in user element TYPE = " + name);
  if (u.ndim == 0) report_error("Missing *COORDINATES statement in user element TYPE = " + name);
  if (u.nprops == 0) report_error("Missing *PROPERTIES statement in user element TYPE = " + name);
  if (u.nvars == 0) report_error("Missing *VARIABLES statement in user element TYPE = " + name);
  if (!dofs_given) report_error("Missing *DOFS statement in user element TYPE = " + name);
  adopt_formulation_by_name(u);
  // Taken before the name is appended, so the number equals the index of the name in the list:
  // with 40 names present the new type gets 40. Swapping the two lines would shift it by one.
  u.number = static_cast<int>(lib.element_names.size());
  lib.element_names.push_back(name);
}

void read_uel_property(deck_cursor& deck, keyword_line& kw, input_state&) {
  const auto elset = kw.take("ELSET");
  const auto type = kw.take("TYPE");
  kw.require_all_taken();
  if (!elset || !type)
    deck_error(deck.where(), "The *UEL PROPERTY statement needs the element set and the user element type: "
                             "*UEL PROPERTY, ELSET=<set>, TYPE=<type>");
  // A negative index means that no set has this name; it must be refused before it is used to
  // reach the members.
  const int set = set_index(mdb.elsets, *elset);
  if (set < 0)
    report_error("Element set " + *elset + " could not be found," +
                 "make sure the *ELSET definition is placed before the *UEL PROPERTY statement");
  const user_element_ty* u = nullptr;
  // The search runs on after a match, so the last record of that name would be used.
  for (const user_element_ty& x : mdb.user_elements)
    if (x.name == *type) u = &x;
  if (u == nullptr)
    deck_error(deck.where(), "The user element type " + *type + " of the *UEL PROPERTY statement is not defined by a "
                                                                 "*USER ELEMENT statement before it");
  std::vector<double> props;
  while (deck.next()) {
    if (!first_item_is_number(deck.current().text)) break;
    // A data line holds at most 8 values; longer lists continue on further lines, and the values
    // are joined in reading order.
    if (count_fields(deck.current().text) >= 9)
      report_error("Too many parameters defined for *UEL PROPERTIES of element set " + *elset);
    const std::vector<double> v = read_all_reals(deck);
    props.insert(props.end(), v.begin(), v.end());
  }
  deck.back();
  // The members index element.no directly, as they are positions and not labels.
  for (int m : mdb.elsets[static_cast<std::size_t>(set)].members) {
    element_base_ty& el = element.no[static_cast<std::size_t>(m)];
    // Values already present mean an earlier assignment, so an element may belong to just one
    // property block. An element listed twice in the same set stops here too.
    if (!el.uel_props.empty())
      report_error("The UEL-properties for element no " + std::to_string(el.label) + " of elset " + *elset +
                   " have already been assigned.");
    el.uel_props = props;
  }
  // The count is compared over all lines together: a type with 12 properties is satisfied by a
  // line of 8 and a line of 4.
  if (static_cast<int>(props.size()) != u->nprops)
    report_error("Wrong number of properties given for *UEL PROPERTY definition of elset " + *elset +
                 "The chosen UEL type requires " + std::to_string(u->nprops) + " properties.");
}

}  // namespace radide
