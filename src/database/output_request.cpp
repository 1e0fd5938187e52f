/*
 * Grows the request lists of an output block by one blank entry per call.
 */
#include "database/output_request.h"

#include "report/report.h"

namespace radide {

namespace {

void create_list(std::vector<output_set_ty>& list) {
  if (!list.empty()) report_error("element%no is already contructed, use element%append instead");
  list.emplace_back();
}

}  // namespace

// The new entry is last in the list; growth may move the vector, so references to earlier entries
// do not survive.
void output_field_ty::append_output_nset() { nset.emplace_back(); }
void output_field_ty::append_output_ip() { ip.emplace_back(); }
void output_field_ty::append_output_elset() { elset.emplace_back(); }
void output_field_ty::create_output_elset() { create_list(elset); }
void output_field_ty::create_output_nset() { create_list(nset); }
void output_field_ty::create_output_ip() { create_list(ip); }

}  // namespace radide
