/*
 * Allocates, zeroes and frees the arrays of an element record, with the mode deciding which of
 * them are touched. The caller sets ndof first; construct then sizes the empty arrays from it, and
 * later construct calls only zero the same storage. Since destruct resets ndof, it has to be set
 * again before the next construct.
 */
#include "fem/element_contribution.h"

#include <algorithm>
#include <string>

#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

// A filled vector ignores n: an lhs made for ndof 4 keeps its 16 entries even if ndof is 2 by now.
void make(std::vector<double>& v, std::size_t n) {
  if (v.empty()) v.assign(n, 0.0);
  else std::fill(v.begin(), v.end(), 0.0);
}

// Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
void release(std::vector<double>& v) { std::vector<double>().swap(v); }

}  // namespace

contribution_mode contribution_mode_of(std::string_view text) {
  const std::string_view t = trim_right(text);
  if (t == "all") return contribution_mode::all;
  if (t == "rhs") return contribution_mode::rhs;
  report_error("element contribution: case not found: \"" + std::string(t) + "\" (expected \"all\" or \"rhs\")");
}

void element_contribution_obj::construct(contribution_mode mode) {
  // A negative ndof counts as 0, because the cast alone would wrap it to a huge size.
  const std::size_t n = ndof > 0 ? static_cast<std::size_t>(ndof) : 0;
  if (mode == contribution_mode::all) {
    make(lhs, n * n);
    for (std::vector<double>* v : {&vector_1, &vector_2, &vector_3, &vector_4, &vector_5, &vector_6, &vector_7,
                                   &vector_8, &vector_9, &vector_10})
      make(*v, n);
  } else {
    for (std::vector<double>* v : {&vector_1, &vector_2, &vector_3}) make(*v, n);
  }
}

void element_contribution_obj::destruct(contribution_mode mode) {
  if (mode == contribution_mode::all) {
    release(aux_matrix);
    release(lhs);
    for (std::vector<double>* v : {&vector_1, &vector_2, &vector_3, &vector_4, &vector_5, &vector_6, &vector_7,
                                   &vector_8, &vector_9, &vector_10})
      release(*v);
  } else {
    for (std::vector<double>* v : {&vector_1, &vector_2, &vector_3}) release(*v);
  }
  ndof = 0;
}

}  // namespace radide
