/*
 * Walks the whole deck once and adds up how many entries each model list needs. Data lines are
 * skipped unless a branch consumes them as part of its own block, and such a branch steps back
 * afterwards so that the main loop sees the line that ended the block. Nodes and elements are also
 * divided among the parts by subtracting earlier entries from running totals. Node counts for
 * rigid bodies and converted elements are added after the loop, because they depend on the largest
 * step and on the last *ELEMENT line.
 */
#include "input/scanning_for_numbers.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "database/element_library.h"
#include "report/report.h"

namespace radide {

namespace {

// A user element type declared by a *USERELEMENT block: its name and dimension are known to the
// counting pass before the user-element reader adds the type to the library.
struct user_type_count {
  // Compared with the TYPE= value of later *ELEMENT lines, so it is kept exactly as the option
  // gives it.
  std::string name;
  // Stays 0 when no readable *COORDINATES= line is found; such a type does not make the model
  // three-dimensional.
  int ndim = 0;
};

// Sets entry k (1-based) of a per-part list to `total` minus the entries before it.
void attribute(std::vector<int>& list, int k, int total) {
  // Entries are overwritten, not added to, so several blocks in one part come out right. With 100
  // nodes in part 1, a running total of 160 sets entry 2 to 60, and a second block that raises the
  // total to 180 sets it to 80.
  if (k < 1) return;
  if (static_cast<int>(list.size()) < k) list.resize(static_cast<std::size_t>(k), 0);
  const int before = std::accumulate(list.begin(), list.begin() + (k - 1), 0);
  list[static_cast<std::size_t>(k - 1)] = total - before;
}

// The sub-keyword of a *USERELEMENT block line: the text up to and including "=".
std::string_view sub_keyword(std::string_view text) {
  // A line without "=" is returned whole, so it matches none of the sub-keywords and ends the
  // block.
  const std::size_t eq = text.find('=');
  return eq == std::string_view::npos ? text : text.substr(0, eq + 1);
}

}  // namespace

// Branches that only count look at options with peek or has; checking for unknown options is left
// to the readers, except for the restart keywords, which are handled completely here.
deck_counts scanning_for_numbers(deck_cursor& deck) {
  deck_counts c;
  deck.rewind();
  int element_block_count = 0;  // *ELEMENT lines since the last *PART or *INSTANCE line
  bool last_flag = false;       // the last *ELEMENT line asks for 27-node elements
  bool conversion = false;
  int converted = 0;
  bool mesh_attributed = false;
  std::string type_name;  // type of the previous *ELEMENT block
  std::vector<user_type_count> user_types;

  // Position in the per-part lists of the current part: the part count while no instance has
  // been read, the instance count afterwards.
  auto current_part = [&] { return c.n_instances == 0 ? c.n_parts : c.n_instances; };

  while (const deck_line* line = deck.next()) {
    if (first_item_is_number(line->text)) continue;
    keyword_line kw = parse_keyword_line(deck);
    const std::string& k = kw.keyword;
    // Nothing after *END INPUT is read, so nothing after it is counted either.
    if (k == "*ENDINPUT") break;

    if (k == "*INSTANCE") {
      ++c.n_instances;
      element_block_count = 0;
    } else if (k == "*PART") {
      ++c.n_parts;
      element_block_count = 0;
    } else if (k == "*NSET") {
      ++c.n_nsets;
    } else if (k == "*ELSET") {
      ++c.n_elsets;
    } else if (k == "*SOLIDSECTION") {
      ++c.n_sections;
    } else if (k == "*SURFACE") {
      ++c.n_surfaces;
    } else if (k == "*INTERACTION") {
      ++c.n_interactions;
    } else if (k == "*FLUIDINTERACTION") {
      ++c.n_fluid_interactions;
    } else if (k == "*CONTACTPAIR") {
      ++c.n_contact_pairs;
    } else if (k == "*AMPLITUDE") {
      ++c.n_amplitudes;
    } else if (k == "*MATERIAL") {
      ++c.n_materials;
    } else if (k == "*SWRC") {
      ++c.n_swrc;
    } else if (k == "*INITIALCONDITIONS") {
      if (kw.peek("TYPE") == "STATEVARIABLES") ++c.n_statev_conditions;
    } else if (k == "*USERELEMENT") {
      ++c.n_user_elements;
      user_type_count u;
      u.name = kw.peek("TYPE").value_or("");
      // The sub-keyword lines start with "*" as well and have to be consumed here, or the main
      // loop would take them for keywords of their own. The first other line ends the block.
      while (const deck_line* sub = deck.next()) {
        const std::string_view s = sub_keyword(sub->text);
        if (s == "*COORDINATES=") {
          int v = 0;
          if (parse_integer(sub->text.substr(s.size()), v)) u.ndim = v;
        } else if (s != "*NODES=" && s != "*DOFS=" && s != "*PROPERTIES=" && s != "*VARIABLES=") {
          break;
        }
      }
      deck.back();
      user_types.push_back(std::move(u));
    } else if (k == "*NODE") {
      // Node block: its data lines.
      while (const deck_line* d = deck.next()) {
        if (!first_item_is_number(d->text)) break;
        ++c.n_nodes;
      }
      deck.back();
      if (c.n_parts >= 1) {
        // Passes the total over all parts, not the size of this block, because attribute subtracts
        // the earlier parts itself.
        attribute(c.part_nodes, current_part(), c.n_nodes);
        // The last node block decides: 1 when no *INSTANCE line came before it, 0 otherwise.
        c.objects_in_part = c.n_instances == 0 ? 1 : 0;
        mesh_attributed = true;
      }
    } else if (k == "*ELEMENT") {
      ++element_block_count;
      // A block without TYPE= keeps the type of the block before it.
      if (auto t = kw.peek("TYPE")) type_name = *t;
      const bool flag = kw.has("BI-QUADRATIC") || kw.has("P-REFINEMENT");
      last_flag = flag;
      const int t = lib.element_type_index(type_name);
      if (t >= 0) {
        const element_type_ty& type = lib.element_types[static_cast<std::size_t>(t)];
        // The dimension only rises from 2 to 3 and never falls back, so one three-dimensional type
        // is enough for the whole model.
        if (type.ndim == 3) c.ndim = 3;
        // Both cases fill an element up to 27 nodes: 20 + 7 or 8 + 19. Types with 8 nodes need the
        // option on their own line, since a plain 8-node type is valid without conversion, whereas
        // 20-node types are marked here and confirmed by the last *ELEMENT line after the loop.
        if (type.nnodes == 20 && c.ndim == 3) {
          c.n_added_per_element = 7;
          conversion = true;
        } else if (type.nnodes == 8 && c.ndim == 3 && flag) {
          c.n_added_per_element = 19;
          conversion = true;
        }
      } else {
        const auto u = std::find_if(user_types.begin(), user_types.end(),
                                    [&](const user_type_count& x) { return x.name == type_name; });
        if (u == user_types.end())
          deck_error(deck.where(),
                     "Element type " + type_name +
                         " was not defined, make sure the chosen element type is part of the internal "
                         "element library or the user element statement is placed before the element "
                         "definition statement.");
        if (u->ndim == 3) c.ndim = 3;
      }
      // Elements written over two lines: the first two lines differ in their field counts and
      // the second starts with a number.
      const std::size_t at = deck.position();
      const auto& lines = deck.lines();
      const bool two_lines = at + 1 < lines.size() &&
                             count_fields(lines[at].text) != count_fields(lines[at + 1].text) &&
                             first_item_is_number(lines[at + 1].text);
      int n_lines = 0;
      while (const deck_line* d = deck.next()) {
        if (!first_item_is_number(d->text)) break;
        ++n_lines;
      }
      deck.back();
      // Twenty data lines of a two-line type are ten elements.
      const int n = two_lines ? n_lines / 2 : n_lines;
      c.n_elements += n;
      // The marker stays set after the first block that raised it, so elements of later blocks are
      // added too, while those of earlier blocks are not. The comparison with the total after the
      // loop relies on this.
      if (conversion) converted += n;
      if (c.n_parts >= 1) attribute(c.part_elements, current_part(), c.n_elements);
    } else if (k == "*STEP") {
      deck_counts::step_count step;
      // Consumes the block up to *ENDSTEP, which keeps keywords inside a step out of the
      // model-level counts.
      while (const deck_line* d = deck.next()) {
        const std::string_view s = d->text.substr(0, d->text.find(','));
        if (s == "*ENDSTEP") break;
        if (s == "*EQUATION") {
          ++step.n_equations;
        } else if (s == "*RIGIDBODY") {
          // Uses the dimension known so far, so the element blocks have to stand before the step:
          // a rigid body adds 4 equations in 2D and 6 in 3D.
          step.n_equations += 2 * c.ndim;
          ++step.n_rigid_bodies;
        }
      }
      c.steps.push_back(step);
      // Takes the maximum, not the sum: steps with 1 and 3 rigid bodies need 3 reference nodes.
      c.n_rigid_nodes = std::max(c.n_rigid_nodes, step.n_rigid_bodies);
    } else if (k == "*RESTARTREAD" || k == "*PFEMREAD") {
      c.restart_submodel = 0;
      c.pfem_read = k == "*PFEMREAD" ? 1 : 0;
      if (auto v = kw.take("STEP")) {
        if (!parse_integer(*v, c.restart_step))
          deck_read_error(deck, "the value of STEP= (" + *v + ") is not an integer number");
      }
      if (kw.take_flag("SUBMODEL")) c.restart_submodel = 1;
      kw.require_all_taken();
    }
  }

  // Saved before the extra nodes are added, so it stays the number of node lines in the deck.
  c.n_nodes_input = c.n_nodes;
  if (c.n_rigid_nodes > 0) {
    // Each reference node gets a node set of its own, so both counts grow by the same number.
    c.n_nsets += c.n_rigid_nodes;
    c.n_nodes += c.n_rigid_nodes;
  }

  if (c.n_parts >= 1) {
    if (c.n_instances < 1)
      report_error("Parts have been defined but no instance definitions exist. Check the manual");
    // Parts that received no nodes or elements get an entry of 0, which gives both lists one entry
    // per part.
    c.part_nodes.resize(static_cast<std::size_t>(c.n_parts), 0);
    c.part_elements.resize(static_cast<std::size_t>(c.n_parts), 0);
    if (!mesh_attributed) c.objects_in_part = 0;
  } else {
    c.part_nodes.clear();
    c.part_elements.clear();
  }

  if (conversion && last_flag) {
    c.conversion = true;
    c.n_converted_elements = converted;
    // Nodes are added per element, without regard to neighbours sharing them: 10 elements of 20
    // nodes add 70.
    c.n_nodes += c.n_converted_elements * c.n_added_per_element;
    report_warning(
        "The serendipity elements defined in the input file are automatically changed to elements with "
        "bi/tri-quadratic shape functions. The additional nodes are added to the defined node sets.");
    if (c.n_elements != c.n_converted_elements)
      report_error(
          "The number of serendipity elements defined in the input file which are changed to elements "
          "with bi/tri-quadratic shape functions is not the same as the total number of elements. This "
          "is not allowed.");
  }
  return c;
}

}  // namespace radide
