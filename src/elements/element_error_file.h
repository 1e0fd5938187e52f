// Element error file ERROR_Element_elem_<label>.sta: the complete numerical state of an element
// that cannot be evaluated (negative area or volume, NaN results), written in the working
// directory before the run stops. Every formulation writes the common skeleton with its own
// title, messages, banner, counts and value blocks.
//
// Line forms: text lines start with one blank, a blank line is two blanks, separators are 78
// "=" or "-" after the blank. A value block writes n fields of G10.3 per line without a leading
// blank: a vector of n values is one line, an n x n matrix n lines, line j holding column j. A
// block may set its own count per line; a matrix is then written column by column in lines of
// that count.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radide {

struct element_base_ty;

// One labelled block of values. A matrix is n x n row-major (entry (i, j) at i*n + j).
struct element_error_block {
  std::string_view label;
  std::span<const double> values;
  bool matrix = false;
  int per_line = 0;  // values per line; 0: the layout's fields
  int rows = 0;      // rows of a matrix that is not square; it is written column by column
};

// What one formulation writes.
struct element_error_layout {
  std::string_view title{};                        // "VuD, Solid element"
  bool screen_notice = false;                      // the standard-output line before the file
  bool time_with_iteration = true;                 // ", Iteration = <iter>" on the TIME line
  std::span<const std::string_view> message{};     // message block lines
  std::string_view dof_banner{};                   // degrees of freedom per node
  std::span<const std::string> counts{};           // count lines, composed by the formulation
  int fields = 0;                                  // values per line (the element's dof count)
  bool e_style = false;                            // E10.3 in place of G10.<digits>
  int digits = 3;
  int width = 10;                                  // field width of the G style
  std::span<const element_error_block> rhs{};      // right-hand-side blocks
  std::span<const element_error_block> matrices{};
  std::span<const element_error_block> further{};  // further variables, may be empty
  std::span<const element_error_block> called_with{};
  // What failed, for the stop message; empty: NaN results or a negative area/volume.
  std::string_view cause{};
};

// Name of the error file of the element with this label.
std::string element_error_file_name(int label);

// Writes the file as the layout says and stops the run (exit status 1). Serialised with every
// other error-file writer; the first failing thread wins.
[[noreturn]] void write_element_error_file(const element_error_layout& layout, int label, int kstep, int kinc,
                                           int iter);

// The state of a single-field displacement element, as the solid (-SOLID types) and the
// porous-solid elements dump it besides f_int, f_dyn, lhs and u, du, v, a of the element record:
// the raw internal force, K and M (ndof values, matrices ndof x ndof, row-major).
struct displacement_element_state {
  int nnodes = 0;
  int ndof = 0;
  double dvol = 0.0;  // area or volume of the integration point evaluated last
  std::span<const double> f_raw, K, M;
};

enum class displacement_element_variant { solid, porous_solid };

[[noreturn]] void write_displacement_element_error_file(displacement_element_variant variant,
                                                        const element_base_ty& el,
                                                        const displacement_element_state& s, int kstep, int kinc,
                                                        int iter);

// The error file of the coupled elements with displacement fields (U-U, u-p-U): title and
// degree-of-freedom banner, the body-force message when the element's body-force magnitude is
// below 1e-12, the counts (nodes, dofs, the volume of the point evaluated last), f_int and f_dyn
// of the element record followed by the formulation's balance parts, lhs, K, C, M (ndof x ndof),
// the Darcy velocity of the pore water and u, du, v, a of the element record.
struct coupled_element_state {
  std::string_view title;
  std::string_view dof_banner;
  int nnodes = 0;
  int ndof = 0;
  double dvol = 0.0;
  std::span<const double> K, C, M, darcy;
  std::span<const element_error_block> parts;  // the balance parts after f_int and f_dyn
};
[[noreturn]] void write_coupled_element_error_file(const element_base_ty& el, const coupled_element_state& s,
                                                   int kstep, int kinc);

}  // namespace radide
