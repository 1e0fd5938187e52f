/*
 * Dumps the state of an element whose evaluation failed to a text file and then stops the run. Two
 * front ends, one for displacement elements and one for coupled ones, collect texts, counts and
 * value blocks into a layout and hand it to the common routine, which prints the sections in a
 * fixed order through a small local writer. The layout holds views, not copies, so the front ends
 * keep the arrays behind it as locals; they stay alive because the common routine does not return.
 */
#include "elements/element_error_file.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "database/element_records.h"
#include "materials/error_file_stop.h"
#include "report/report.h"
#include "tools/fformat.h"
#include "tools/strings.h"

namespace radide {

namespace {

// Formats lines for one open file. The style fields are set from the layout before the first value
// block is written and hold for the whole file.
struct writer {
  std::ofstream out;

  void text(std::string_view t) { out << ' ' << t << '\n'; }
  void blank() { out << "  \n"; }
  void separator(char c) { out << ' ' << std::string(78, c) << '\n'; }
  bool e_style = false;
  int digits = 3;
  int width = 10;

  // The E style has a fixed form of width 10 and 3 digits; width and digits act on the G style
  // only.
  std::string number(double v) const { return e_style ? ff::E(v, 10, 3) : ff::G(v, width, digits); }
  void values(const element_error_block& b, int n) {
    // Values per line: the block's own count, else the layout's n, else 1, so that the modulo and
    // the division below never see zero.
    const std::size_t nf = static_cast<std::size_t>(b.per_line > 0 ? b.per_line : (n > 0 ? n : 1));
    if (!b.matrix) {
      // Lines of nf fields (a vector of nf values is one line).
      for (std::size_t k = 0; k < b.values.size(); ++k) {
        out << number(b.values[k]);
        // The last value also ends the line, so a vector shorter than nf, or one that does not
        // fill its last line, still leaves the next text on a new line.
        if ((k + 1) % nf == 0 || k + 1 == b.values.size()) out << '\n';
      }
      return;
    }
    // Column by column (row-major storage), nf values to a line.
    const std::size_t rows = b.rows > 0 ? static_cast<std::size_t>(b.rows) : b.values.size() / nf;
    // Fewer values than one line holds, an empty block included, give zero rows; leaving here
    // avoids dividing by zero for cols.
    if (rows == 0) return;
    const std::size_t cols = b.values.size() / rows;
    std::size_t k = 0;
    for (std::size_t j = 0; j < cols; ++j)
      for (std::size_t i = 0; i < rows; ++i) {
        // The outer loop runs over columns, so the row-major storage comes out transposed. Six
        // values with rows = 2 have cols = 3 and are written in the order 0, 3, 1, 4, 2, 5; with
        // nf = 2 that makes three lines, one per column.
        out << number(b.values[i * cols + j]);
        if (++k % nf == 0 || k == rows * cols) out << '\n';
      }
  }
  void labelled(const element_error_block& b, int n) {
    text(b.label);
    values(b, n);
  }
};

}  // namespace

// The name depends on the label alone, so a later dump of the same element goes to the same file.
std::string element_error_file_name(int label) { return "ERROR_Element_elem_" + integer4_to_string(label) + ".sta"; }

void write_element_error_file(const element_error_layout& layout, int label, int kstep, int kinc, int iter) {
  // Comes before any output, so that the serialisation with the other error-file writers covers
  // the notice, the file and the stop.
  begin_error_file_stop();
  const std::string name = element_error_file_name(label);
  writer w;
  w.e_style = layout.e_style;
  w.digits = layout.digits;
  w.width = layout.width;
  // Truncation discards a file left by an earlier run, so old and new states cannot mix.
  w.out.open(name, std::ios::out | std::ios::trunc);
  if (!w.out) report_error("The element error file " + name + " cannot be created.");
  if (layout.screen_notice) {
    std::fputs(" An error occured. See the ERROR_Element file in the calculation folder\n", stdout);
    // Flushed at once, because the run is about to stop and buffered text could be lost.
    std::fflush(stdout);
  }
  w.separator('=');
  w.text(layout.title);
  w.separator('=');
  w.blank();
  std::string time = "TIME: Step = " + integer4_to_string(kstep) + ", Increment = " + integer4_to_string(kinc);
  if (layout.time_with_iteration) time += ", Iteration = " + integer4_to_string(iter);
  w.text(time);
  w.blank();
  w.text("LOCATION: Element = " + integer4_to_string(label));
  w.blank();
  for (std::string_view m : layout.message) w.text(m);
  w.blank();
  w.separator('=');
  w.blank();
  w.text(layout.dof_banner);
  for (const std::string& c : layout.counts) w.text(c);
  w.blank();
  w.blank();
  w.text("right-hand-side");
  w.separator('-');
  w.blank();
  for (const element_error_block& b : layout.rhs) {
    w.labelled(b, layout.fields);
    w.blank();
  }
  w.text("element stiffness matrix");
  w.separator('-');
  w.blank();
  // The blank line goes between matrices only, whereas the further blocks each bring their own
  // leading blank; an empty further list thus leaves no extra gap.
  for (std::size_t k = 0; k < layout.matrices.size(); ++k) {
    if (k > 0) w.blank();
    w.labelled(layout.matrices[k], layout.fields);
  }
  for (const element_error_block& b : layout.further) {
    w.blank();
    w.labelled(b, layout.fields);
  }
  w.blank();
  w.blank();
  w.blank();
  w.text("Element was called with: ");
  w.separator('-');
  w.blank();
  for (std::size_t k = 0; k < layout.called_with.size(); ++k) {
    if (k > 0) w.blank();
    w.labelled(layout.called_with[k], layout.fields);
  }
  w.out.close();
  // Checked after close, since closing flushes the buffer and a write error such as a full disk
  // may only show up then.
  if (!w.out) report_error("The element error file " + name + " could not be written.");
  const std::string cause = layout.cause.empty() ? "NaN results or a negative area/volume" : std::string(layout.cause);
  report_error("The evaluation of element " + integer4_to_string(label) + " failed (" + cause +
               "). The element's state is written to the file " + name + ".");
}

// Fills the layout from the element record and the raw state. The variant changes only wording and
// the screen notice; the blocks and their order are the same for both, and the TIME line keeps the
// iteration by default.
void write_displacement_element_error_file(displacement_element_variant variant, const element_base_ty& el,
                                           const displacement_element_state& s, int kstep, int kinc, int iter) {
  const bool solid = variant == displacement_element_variant::solid;
  const std::array<std::string_view, 5> message{
      solid ? "ERROR: A problem was encountered within the element routine"
            : "ERROR: me%a problem was encountered within the element routine",
      "       Possible sources:", "        - NaN right-hand-side", "        - NaN in element stiffness matrix",
      "        - negative area/volume"};
  const std::array<std::string, 3> counts{"Number of nodes: " + integer4_to_string(s.nnodes),
                                          "Number of dofs: " + integer4_to_string(s.ndof),
                                          "Integration point area/volume: " + real8_to_string(s.dvol)};
  const std::array<element_error_block, 3> rhs{
      element_error_block{"right-hand-side (rhs): contribution of static components (me%f_int)", el.f_int},
      element_error_block{solid ? "right-hand-side (rhs): contribution of dynamic components  (me%f_dyn)"
                                : "right-hand-side (rhs): contribution of dynamic components (me%f_dyn)",
                          el.f_dyn},
      element_error_block{solid ? "right-hand-side (rhs): linear momentum of the overall mixture"
                                : "right-hand-side (me%f_int): linear momentum of the overall mixture",
                          s.f_raw}};
  const std::array<element_error_block, 3> matrices{
      element_error_block{solid ? "element stiffness matrix (lhs)" : "element stiffness matrix (me%lhs)", el.lhs,
                          true},
      element_error_block{"K", s.K, true}, element_error_block{"M", s.M, true}};
  const std::array<element_error_block, 4> called{
      element_error_block{solid ? "U" : "u", el.u}, element_error_block{solid ? "DU" : "du", el.du},
      element_error_block{solid ? "V" : "v", el.v}, element_error_block{solid ? "A" : "a", el.a}};
  // With fields = ndof each vector takes one line and each ndof x ndof matrix takes ndof lines.
  const element_error_layout layout{.title = "VuD, Solid element", .screen_notice = solid, .message = message,
                                    .dof_banner = "Active degrees of freedom per node are: u1, u2, (and u3 in 3D)",
                                    .counts = counts, .fields = s.ndof, .rhs = rhs, .matrices = matrices,
                                    .called_with = called};
  write_element_error_file(layout, el.label, kstep, kinc, iter);
}

// Differs from the displacement form by an optional body-force message, the formulation's own
// balance parts, the C matrix and the Darcy velocity. Vectors are used where the number of entries
// varies from call to call.
void write_coupled_element_error_file(const element_base_ty& el, const coupled_element_state& s, int kstep, int kinc) {
  std::vector<std::string_view> message;
  // The magnitude is compared with a small tolerance instead of exact zero. When it applies, this
  // message precedes the NaN message, which is written in either case.
  if (std::abs(el.bf_magnitude) < 1e-12)
    message.push_back("Magnitude of body force is zero. This is not permitted for coupled elements");
  message.push_back("ERROR: NaN was detected in either the right-hand-side or the element stiffness matrix (or both)");
  const std::array<std::string, 3> counts{"Number of nodes: " + integer4_to_string(s.nnodes),
                                          "NUmber of dofs: " + integer4_to_string(s.ndof),
                                          "Integration point area/volume: " + real8_to_string(s.dvol)};
  std::vector<element_error_block> rhs{
      element_error_block{"right-hand-side (rhs): contribution of static components (f_int)", el.f_int},
      element_error_block{"right-hand-side (rhs): contribution of dynamic components (f_dyn)", el.f_dyn}};
  // The parts are copied as labelled views behind f_int and f_dyn; their numbers stay in the
  // caller's storage, which must outlive this call.
  rhs.insert(rhs.end(), s.parts.begin(), s.parts.end());
  const std::array<element_error_block, 4> matrices{element_error_block{"element stiffness matrix (lhs)", el.lhs, true},
                                                    element_error_block{"K", s.K, true},
                                                    element_error_block{"C", s.C, true},
                                                    element_error_block{"M", s.M, true}};
  // This block sets no count of its own, so it is laid out with ndof per line; a shorter velocity
  // vector simply ends its line early.
  const std::array<element_error_block, 1> further{element_error_block{"Darcy velocity pore-water = ", s.darcy}};
  const std::array<element_error_block, 4> called{element_error_block{"U", el.u}, element_error_block{"DU", el.du},
                                                  element_error_block{"V", el.v}, element_error_block{"A", el.a}};
  const element_error_layout layout{.title = s.title, .time_with_iteration = false, .message = message,
                                    .dof_banner = s.dof_banner, .counts = counts, .fields = s.ndof, .rhs = rhs,
                                    .matrices = matrices, .further = further, .called_with = called};
  // The iteration passed here is a filler: time_with_iteration is false, so it is never printed.
  write_element_error_file(layout, el.label, kstep, kinc, 0);
}

}  // namespace radide
