// Element contribution record: one element's matrix and ten vectors over its degrees of
// freedom (vector_1 to vector_3 make up the right-hand side), allocated and zeroed in the mode
// "all" or only for the right-hand side ("rhs"). Serves as per-thread element scratch: sized
// once, zeroed per element.
#pragma once
#include <string_view>
#include <vector>

namespace radide {

enum class contribution_mode { all, rhs };

// The mode of a text "all" or "rhs" (exact, trailing blanks ignored); another text is a
// programming error and stops the run.
contribution_mode contribution_mode_of(std::string_view text);

struct element_contribution_obj {
  std::vector<double> aux_matrix;  // owned by the caller's use; only destruct(all) frees it
  std::vector<double> lhs;         // ndof x ndof, row-major
  std::vector<double> vector_1, vector_2, vector_3, vector_4, vector_5, vector_6, vector_7, vector_8, vector_9,
      vector_10;
  int ndof = 0;  // set by the caller before construct

  // all: lhs and the ten vectors are created where empty (ndof x ndof, ndof) and zeroed;
  // rhs: vector_1 to vector_3 likewise. Arrays that exist keep their size and are zeroed.
  void construct(contribution_mode mode);
  // all: every array freed; rhs: vector_1 to vector_3 freed. Both set ndof to 0.
  void destruct(contribution_mode mode);
};

}  // namespace radide
