// Helpers shared by the VTK writers' source files (not used outside src/output).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "output/vtk.h"
#include "tools/strings.h"

namespace radide {

// Writes `text` and the line feed to the open result file.
void vtk_line(vtk_obj& w, std::string_view text);

// `text` with &, <, > and " replaced by their XML entities, for attribute values.
std::string xml_escape(std::string_view text);

// `text` padded with blanks to `width` characters (longer texts are kept whole).
std::string pad_name(std::string_view text, std::size_t width);

struct element_base_ty;

// Position of an element variable in the element's type list, -1 when the type lacks it.
int svars_position(const element_base_ty& el, std::string_view name);

// 0-based state-variable index that `name` means in the element's material, -1 when none:
// "SDV<n>" for user materials (1 <= n <= nstatev), a named state variable of the model's
// catalogue entry otherwise. Field and history output find state variables through it alike.
int statev_position(const element_base_ty& el, std::string_view name);

// Number of elements without an initial void ratio, which VOID leaves out (0 in their cells,
// their nodes taken from the other elements); with none that has one VOID writes no array.
int vtk_elements_without_void_ratio();

// Whether element e (position) sets its element variables only in its first increment and the
// results of increment 0 are being written.
bool vtk_element_variable_unknown_at_start(int element_position);

// Per node (position) and displacement component, three per node: 1 where step `istep`
// (0-based) prescribes the displacement. Reaction forces are shown there only, in the result
// files and the history tables alike.
std::vector<char> prescribed_displacements(int istep);

// The notice of an array that the encoding "BINARY" cannot carry: a warning in the log, once per
// run and writer (`routine`), however many frames and sets leave it out.
void vtk_warn_binary_skipped(vtk_obj& w, std::string_view routine);

}  // namespace radide
