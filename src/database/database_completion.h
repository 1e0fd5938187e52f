// Completion of the model after input, the material checks it runs, and the lookups of names,
// equation numbers and the number of equations.
//
// Positions are 0-based: nodes, elements and materials by their index in mdb.nodes,
// element.no and mdb.materials; equation numbers from 0.
#pragma once
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/model_database.h"

namespace radide {

// Turns the read model into one the analysis can use: element and integration-point states,
// the node label map, node-to-element connectivity, every node's dof names and equation
// numbers, the equation lists by kind, the contact pairings' reset, and the end-of-preprocessing
// lines in `log_unit`. The materials are checked before (check_materials): the checks settle the
// phantom-viscosity switch that sizes the point states. `ncpus` >= 1 threads (a smaller value is
// taken as 1). `reference_sets` are the node sets named by REFNODE= of the *RIGID BODY blocks:
// their nodes that no element uses carry U1 .. U(ndim). Stops the run (error stop) for a node
// that no element uses and that is not a rigid-body reference node, and for an element whose
// type carries other dofs at a node than the node already has.
void complete_database(int ncpus, std::FILE* log_unit, std::span<const int> reference_sets = {});

// Fills every node's `elements` with the ascending positions of the elements that use it.
void construct_node_element_connectivity(int ncpus);

// 0-based index of the first entry of `list` equal to `name` (trailing blanks ignored on both
// sides, case-sensitive), -1 when none.
int get_label_from_name(std::span<const std::string> list, std::string_view name);

// Equation number of dof `name` ("U1", "PW", ...; trailing blanks ignored, case-sensitive) at
// the node, -1 when the node does not carry it.
int node_get_global_dof(const node_ty& node, std::string_view name);

// Whether the node lacks the dof `name` only as a node of mixed-order elements without their
// pressure there (a mid-side node): the type of one of its elements has the dof.
bool node_lacks_element_dof(const node_ty& node, std::string_view name);

// The pressure `name` (PW, PA) at node `position` (in mdb.nodes) from the global vector `u`: its
// own entry where the node carries the dof; at a node that lacks it as a node of mixed-order elements (a mid-side
// node), the interpolation of the first of its elements in `elements` (the positions of
// node.elements) that has the dof there: the mean of the node's masters. nullopt where neither
// (a node of displacement elements only, or `elements` empty).
std::optional<double> node_pressure(std::span<const double> u, int position, std::string_view name,
                                    std::span<const struct element_base_ty> elements);

// Number of equations: the sum of the nodes' dof counts.
int calculate_total_number_of_dofs(const model_database& m, int ncpus);

}  // namespace radide
