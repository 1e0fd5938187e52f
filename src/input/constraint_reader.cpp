// Linear constraints of a step: *EQUATION (general and EQUALDOF), *RIGIDBODY with its ghost
// rotation node, the optional *PENALTY line after either, *CONNECTORELEMENT, the rotation
// conditions on rigid bodies, and *NODALDYNAMICFORCE.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/model_database.h"
#include "input/reader_tools.h"
#include "input/step_keywords.h"
#include "output/restart.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// The generator of the ghost rotation nodes' coordinates: a fixed seed, so that a deck gives
// the same ghost nodes in every run.
std::mt19937_64 ghost_generator(0x5eed'1234'abcdULL);

// Uniform value on [0, 1) from 53 random bits.
double uniform01() { return static_cast<double>(ghost_generator() >> 11) * 0x1.0p-53; }

// Looks the set up by name and ends the run with the caller's message when it is undefined.
// Callers can therefore use the result directly as a subscript of mdb.nsets.
int node_set_or_stop(const std::string& name, const std::string& message) {
  const int k = set_index(mdb.nsets, name);
  if (k < 0) report_error(message);
  return k;
}

// Expects a valid index, as node_set_or_stop returns it; a negative one would wrap around to a
// huge subscript.
std::size_t set_size(int k) { return mdb.nsets[static_cast<std::size_t>(k)].members.size(); }

// One warning per set of a constraint line that has no nodes: the constraint ties nothing.
void warn_empty_constraint_sets(const deck_cursor& deck, std::initializer_list<int> sets) {
  for (const int* k = sets.begin(); k != sets.end(); ++k)
    if (std::find(sets.begin(), k, *k) == k)  // a set named twice on the line is named once
      warn_empty_set(mdb.nsets[static_cast<std::size_t>(*k)], "node", deck.place(), "the constraint ties nothing");
}

// The line after the keyword line: a *PENALTY=<factor> line sets the penalty factor and is
// consumed. Returns the factor (100 without such a line); `line` is left on the line after the
// keyword line or after the *PENALTY line.
double read_penalty(deck_cursor& deck, const step_ty& step, const deck_line*& line) {
  // The deck may end here, which leaves `line` null; callers have to test it before reading its
  // text.
  line = deck.next();
  if (!line || line->text.find("*PENALTY") == std::string::npos) return 100.0;
  // A missing "=" and an "=" with nothing behind it both give an empty rest, so one message covers
  // the two cases.
  const std::size_t eq = line->text.find('=');
  const std::string rest = eq == std::string::npos ? std::string{} : std::string(trim(std::string_view(line->text).substr(eq + 1)));
  if (rest.empty())
    report_error("The *PENALTY line in step " + step.name + " has to give the penalty factor: *PENALTY=<factor>.");
  const std::vector<std::string> f = line_fields(rest);
  if (f.size() > 1) report_error("To many arguments given for *Penalty=... in step " + step.name);
  double value = 0.0;
  if (!parse_real(f[0], value)) deck_read_error(deck, "the penalty factor " + f[0] + " " + real_item_fault(f[0]));
  // Moves past the consumed line, so the caller finds the same position whether or not a penalty
  // was given.
  line = deck.next();
  return value;
}

// Turns a 0-based axis into the name used in the deck: 0 gives "U1", 2 gives "U3".
std::string displacement_name(int j) { return "U" + std::to_string(j + 1); }

// Creates ghost node and ghost set number k (0-based) unless an earlier step made them.
void create_ghost_node(int k, int reference_set) {
  // Ghost nodes and ghost sets take the last n_rigid_nodes places of their tables. With 10 nodes
  // of which 2 are ghosts, body 0 has node position 8 and body 1 has position 9.
  const int n_ghost = mdb.n_rigid_nodes;
  const int node_pos = mdb.n_nodes - n_ghost + k;
  const int set_pos = mdb.n_nsets - n_ghost + k;
  node_ty& ghost = mdb.nodes[static_cast<std::size_t>(node_pos)];
  // Label 0 marks a place not yet filled. A body with the same number in a later step thus keeps
  // the node, label and coordinates made first, and draws no new random numbers.
  if (ghost.label != 0) return;
  // The search leaves out the ghost places, so labels already given to other ghosts do not shift
  // the base for this one.
  int largest = 0;
  for (int i = 0; i < mdb.n_nodes - n_ghost; ++i) largest = std::max(largest, mdb.nodes[static_cast<std::size_t>(i)].label);
  // The offset leaves room for the labels of nodes added to converted elements, then counts the
  // bodies. With 100 converted elements and 4 nodes added to each, body 0 gets offset 401 and body
  // 1 gets 402. The product is formed in long long so that it cannot overflow int.
  ghost.label = label_above(largest,
                            static_cast<long long>(mdb.n_converted_elements) * mdb.n_added_per_element + k + 1,
                            "reference node of rigid body " + std::to_string(k + 1));

  // Set members are node labels until the end of input.
  const std::vector<int>& ref = mdb.nsets[static_cast<std::size_t>(reference_set)].members;
  // The first member of the reference set gives the position. It is a label, so the node has to be
  // searched for; if none matches, the origin is used.
  std::array<double, 3> x{};
  for (int i = 0; !ref.empty() && i < mdb.n_nodes_input; ++i)
    if (mdb.nodes[static_cast<std::size_t>(i)].label == ref.front()) {
      x = mdb.nodes[static_cast<std::size_t>(i)].coords;
      break;
    }
  double norm = 0.0;
  for (int i = 0; i < mdb.ndim; ++i) norm = std::hypot(norm, x[static_cast<std::size_t>(i)]);
  // The small addend keeps the division below defined for a reference node at the origin.
  const double s = norm + 1e-8;
  for (int i = 0; i < mdb.ndim; ++i) {
    // The draw lies in [-1, 1). A value almost zero is replaced by 1, since it would leave the
    // ghost node on the reference node in this coordinate.
    double r = 2.0 * uniform01() - 1.0;
    if (std::abs(r) < 1e-10) r = 1.0;
    const double xi = x[static_cast<std::size_t>(i)];
    // A nonzero coordinate is moved by r times its share of the distance from the origin, hence by
    // no more than about 1. For x = (3, 4) the norm is 5: r = 0.5 moves 3 to 3.3, and r = -0.5
    // moves 4 to 3.6. A coordinate near zero would not move this way and takes r itself.
    ghost.coords[static_cast<std::size_t>(i)] = std::abs(xi) < 1e-10 ? r : xi + r * xi / s;
  }
  set_ty& set = mdb.nsets[static_cast<std::size_t>(set_pos)];
  set.name = "GHOST_ROT_NODE" + std::to_string(k + 1);
  set.members = {ghost.label};
}

// Fills 2 * ndim equations starting at `e` and advances the body count; moving on to the next free
// equation is left to read_equation.
void read_rigid_body(keyword_line& kw, step_ty& step, int e, int& rigid_bodies, double penalty) {
  const std::optional<std::string> body = kw.take("NSET");
  const std::optional<std::string> reference = kw.take("REFNODE");
  kw.require_all_taken();
  if (!body || !reference)
    report_error("The *RIGID BODY definition in step " + step.name +
                 " needs both options NSET=<body node set> and REFNODE=<reference node set>.");
  const int body_set = node_set_or_stop(
      *body, "The node set " + *body + " used in the *Rigid body definition has not been defined.");
  const int reference_set = node_set_or_stop(
      *reference, "The reference node set " + *reference + " used in the *Rigid body definition has not been defined.");
  // An empty reference set stops the run because the ghost node is placed from its first member.
  // An empty body set only brings a warning, given later by read_equation.
  if (set_size(reference_set) == 0)
    report_error("The reference node set " + *reference + " used in the *Rigid body definition in step " + step.name +
                 " has no nodes.");
  const int ndim = mdb.ndim;
  // The equations are filled in place and not appended, so the vector must already hold them. In
  // three dimensions a body at e = 6 needs places 6 to 11, that is, a size of at least 12.
  if (e + 2 * ndim > static_cast<int>(step.equations.size()))
    report_error("The *RIGID BODY definitions of step " + step.name + " were not counted before the deck was read.");
  // The running number of the body selects its ghost node and ghost set, so the order of the
  // definitions decides which ghost belongs to which body.
  const int k = rigid_bodies++;
  if (k >= mdb.n_rigid_nodes)
    report_error("The *RIGID BODY definitions of step " + step.name + " were not counted before the deck was read.");
  create_ghost_node(k, reference_set);
  const int ghost_set = mdb.n_nsets - mdb.n_rigid_nodes + k;
  // Translations come first and rotations follow: with e = 6 in three dimensions, 6 to 8 are
  // translations and 9 to 11 are rotations.
  for (int j = 0; j < ndim; ++j) {
    equation_ty& t = step.equations[static_cast<std::size_t>(e + j)];
    t.kind = "RIGIDBODY-TRANSLATION";
    // read_equation takes the body set from position 1 of this list for its warning, so the order
    // has to stay.
    t.sets = {reference_set, body_set, body_set};
    t.dofs = {displacement_name(j), displacement_name(j)};
    t.penalty = penalty;
    equation_ty& r = step.equations[static_cast<std::size_t>(e + ndim + j)];
    r.kind = "RIGIDBODY-ROTATION";
    // The order is relied on by add_boundary_conditions_rigid_body, which reads the ghost set from
    // position 0 and the reference set from position 2.
    r.sets = {ghost_set, body_set, reference_set};
    r.dofs = {displacement_name(j)};
    r.penalty = penalty;
  }
}

}  // namespace

// Handles both keywords. `next_equation` is the first free place in step.equations and moves on by
// one for an equation or by 2 * ndim for a rigid body, so consecutive blocks fill the vector
// without gaps.
void read_equation(deck_cursor& deck, keyword_line& kw, step_ty& step, int& next_equation, int& rigid_bodies) {
  const bool rigid = kw.keyword == "*RIGIDBODY";
  const deck_line* line = nullptr;
  // Comes before the split by keyword because a *PENALTY line may follow either one; afterwards
  // `line` is the data line or the start of the next block.
  const double penalty = read_penalty(deck, step, line);
  const int e = next_equation;
  if (rigid) {
    // The line fetched by read_penalty belongs to the next block and is handed back for its
    // reader. At the end of the deck there is none to return.
    if (line) deck.back();  // the block has no data line
    read_rigid_body(kw, step, e, rigid_bodies, penalty);
    warn_empty_constraint_sets(deck, {step.equations[static_cast<std::size_t>(e)].sets[1]});
    next_equation += 2 * mdb.ndim;
    return;
  }
  const bool equal_dof = kw.has("EQUALDOF");
  if (equal_dof) kw.take_flag("EQUALDOF");
  kw.require_all_taken();
  if (e >= static_cast<int>(step.equations.size()))
    report_error("The *EQUATION definitions of step " + step.name + " were not counted before the deck was read.");
  // A keyword line in this place means that the data line was left out; without the test it would
  // be split into fields as if it were data.
  if (!line || has_star(line->text))
    report_error("The *EQUATION command in step " + step.name + " must be followed by a data line.");
  equation_ty& eq = step.equations[static_cast<std::size_t>(e)];
  eq.penalty = penalty;
  const std::vector<std::string> f = line_fields(line->text);
  const std::string undefined_second = " has not been defined. *Equation in step" + step.name;
  if (equal_dof) {
    eq.kind = "EQUALDOF";
    // The fields are two node sets and one degree of freedom that applies to both, which is why
    // `dofs` gets a single entry.
    if (f.size() != 3)
      report_error("Wrong number of parameters for the *EQUATION, EQUALDOF command in step " + step.name);
    const int s1 = node_set_or_stop(f[0], "The node set " + f[0] + " has not been defined");
    const int s2 = node_set_or_stop(f[1], "The node set " + f[1] + undefined_second);
    eq.sets = {s1, s2};
    eq.dofs = {f[2]};
    warn_empty_constraint_sets(deck, {s1, s2});
    if (set_size(s1) != set_size(s2))
      report_error("Node sets " + f[0] + " and " + f[1] + " do not have the same number of nodes. " +
                   "(*Equation, equalDOF in step " + step.name + ")");
  } else {
    eq.kind = "EQUATION";
    // The fields alternate between set and degree of freedom: "A, U1, B, U2" gives sets {A, B} and
    // dofs {U1, U2}, with A as master and B as slave.
    if (f.size() != 4) report_error("Wrong number of parameters for the *EQUATION command in step " + step.name);
    const int master = node_set_or_stop(f[0], "The node set " + f[0] + " has not been defined");
    const int slave = node_set_or_stop(f[2], "The node set " + f[2] + undefined_second);
    eq.sets = {master, slave};
    eq.dofs = {f[1], f[3]};
    warn_empty_constraint_sets(deck, {master, slave});
    // One master node with 20 slave nodes is accepted, 20 masters with one slave are not. EQUALDOF
    // is stricter and wants equal sizes.
    if (set_size(master) > set_size(slave))
      report_error("*EQUATION in step " + step.name + ": The slave node set " + f[2] +
                   " is not allowed to have less nodes than the master node set " + f[0] + ".");
  }
  next_equation += 1;
}

// Rewrites prescribed rotations R1 to R3 as displacements of ghost nodes. It needs the boundary
// conditions and the rigid bodies of the steps to be read already, and matches them within the
// same step. Rewritten entries carry a U name, so a second call would pass over them.
void add_boundary_conditions_rigid_body() {
  for (step_ty& step : cdb.steps) {
    for (boundary_conditions_ty& block : step.bcs) {
      // Fixed before the loop, so entries appended below are not visited again.
      const int count = std::min<int>(block.n_sets, static_cast<int>(block.sets.size()));
      for (int i = 0; i < count; ++i) {
        const std::string dof(trim(block.sets[static_cast<std::size_t>(i)].dof));
        if (dof != "R1" && dof != "R2" && dof != "R3") continue;
        const int set = block.sets[static_cast<std::size_t>(i)].set;
        if (set < 0) continue;
        // The ghost nodes of the rigid bodies on this reference set: every body on the node
        // turns by the prescribed rotation, not only the first defined on it.
        std::vector<int> ghosts;
        // Sets are matched by name and not by index. The search in `ghosts` is needed because a
        // body has one rotation equation per dimension, all with the same ghost set, which would
        // otherwise be collected two or three times.
        for (const equation_ty& eq : step.equations)
          if (trim_right(eq.kind) == "RIGIDBODY-ROTATION" && eq.sets.size() == 3 && eq.sets[2] >= 0 &&
              mdb.nsets[static_cast<std::size_t>(eq.sets[2])].name == mdb.nsets[static_cast<std::size_t>(set)].name &&
              std::find(ghosts.begin(), ghosts.end(), eq.sets[0]) == ghosts.end())
            ghosts.push_back(eq.sets[0]);
        // Without a rigid body on this reference set the entry stays as it was read, with its R
        // name.
        if (ghosts.empty()) continue;
        // The ghost node carries the body's rotation: in three dimensions its U1 .. U3 are the
        // rotations about the three axes; in two dimensions U1 and U2 both carry the rotation
        // about the third axis.
        if (mdb.ndim == 2 && dof != "R3") continue;
        // In three dimensions the axis digit is kept, so R2 becomes U2 of the ghost node.
        const std::vector<std::string> carriers =
            mdb.ndim == 3 ? std::vector<std::string>{"U" + dof.substr(1)} : std::vector<std::string>{"U1", "U2"};
        // A copy is needed because the first pass below overwrites this very entry, while later
        // passes still need its value and other fields.
        const bc_sets_ty prescribed = block.sets[static_cast<std::size_t>(i)];
        bool first = true;
        for (const int ghost : ghosts)
          for (const std::string& carrier : carriers) {
            // The first result replaces the original entry and the others are appended. Two bodies
            // on one reference node in two dimensions give 2 x 2 = 4 entries: one in place and
            // three new. The reference is taken after the append, as growing the list may move its
            // elements.
            if (!first) block.append_boundary_condition_set();
            bc_sets_ty& entry = first ? block.sets[static_cast<std::size_t>(i)] : block.sets.back();
            first = false;
            entry = prescribed;
            entry.name = mdb.nsets[static_cast<std::size_t>(ghost)].name;
            entry.set = ghost;
            entry.dof = carrier;
          }
      }
      // Brings the count in line with the appended entries, which a loop bounded by n_sets would
      // otherwise miss.
      block.n_sets = static_cast<int>(block.sets.size());
    }
  }
}

// Reads one data line: two node sets, a degree of freedom, the stiffness and optionally the
// damping. Connectors are appended to the step, so they need no places counted beforehand as
// equations do.
void read_connector_element(deck_cursor& deck, step_ty& step) {
  const deck_line* line = deck.next();
  const std::string wrong = "Wrong number of parameters for the *CONNECTOR ELEMENT command in step " + step.name;
  if (!line) report_error(wrong);
  const std::vector<std::string> f = line_fields(line->text);
  if (f.size() != 4 && f.size() != 5) report_error(wrong);
  connector_element_ty ce;
  const int s1 = node_set_or_stop(f[0], "The node set " + f[0] + " has not been defined");
  const int s2 = node_set_or_stop(f[1], "The node set " + f[1] + " of the *CONNECTOR ELEMENT command in step " +
                                            step.name + " has not been defined");
  ce.sets = {s1, s2};
  ce.dofs = {f[2]};
  warn_empty_constraint_sets(deck, {s1, s2});
  ce.stiffness = real_field(deck, f, 3);
  // A line with four fields means no damping.
  ce.damping = f.size() == 5 ? real_field(deck, f, 4) : 0.0;
  if (set_size(s1) != set_size(s2))
    report_error("Node sets " + f[0] + " and " + f[1] + " do not have the same number of nodes. " +
                 "(*CONNECTOR ELEMENT in step " + step.name + ")");
  // Appended after the last check, so the step does not receive a half-filled connector.
  step.connectors.push_back(std::move(ce));
}

// `number` serves the message about an undefined set; the force itself is stored in `step`.
void read_dynforce(deck_cursor& deck, step_ty& step, int number) {
  // Tested before the data line is read, so a run without a restart step stops here whatever the
  // line contains.
  if (restart.restart_step == 0)
    report_error("The *NODALDYNAMICFORCE definition in step " + step.name +
                 " is not a valid input as no restart analysis is conducted in the current or a previous step.");
  const deck_line* line = deck.next();
  if (!line) report_error("The input file ends inside step " + step.name + ": the *END STEP statement of the step is missing.");
  if (line->text.find_last_of('*') == 0)
    report_error("The *NODALDYNAMICFORCE command in step " + step.name + " must be followed by a Node set.");
  dynamic_force_ty d;
  d.user = 0;
  // The first field names the node set; further fields on the line are ignored.
  d.name = line_fields(line->text).front();
  d.set = set_index(mdb.nsets, d.name);
  if (d.set < 0)
    report_error("Node set " + d.name + " in *NODALDYNAMICFORCE definition of step no. " + integer4_to_string(number) +
                 " has not been defined");
  step.dynamic_forces.push_back(std::move(d));
}

}  // namespace radide
