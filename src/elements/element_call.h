// The call record of one element evaluation: what the element dispatcher hands every element
// formulation. The record refers to the caller's objects; a formulation writes the element's
// matrix, force vectors, critical time and point states into `el`, and a cutback request (1)
// into `status`.
#pragma once

namespace radide {

struct element_base_ty;
struct element_type_ty;
struct step_ty;
struct material_ty;

struct element_call {
  element_base_ty& el;
  const element_type_ty& type;  // the element's type row
  const step_ty& step;
  const material_ty& mat;
  int ie = 0;     // position of the element in the element container (0-based)
  int kstep = 0;  // step number (1-based)
  int kinc = 0;   // increment number
  int iter = 0;   // iteration number
  // The element record's counts, then the type's field counts (field_counts of the library).
  int ndim = 0;
  int ndof = 0;
  int nnodes = 0;
  int nu = 0;
  int np = 0;
  int nbubble_dof = 0;
  int np_nodes = 0;
  int nbubble_nodes = 0;
  int& status;  // 0 at entry; 1 when a material asked for a cutback
};

}  // namespace radide
