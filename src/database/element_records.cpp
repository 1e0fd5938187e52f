/*
 * Keeps the global element container and the element records' life cycle. Before an evaluation,
 * construct lends an element one flat buffer from a pool held per thread and cuts it into the work
 * arrays; destruct hands the buffer back for the next element on that thread. The remaining
 * functions append and reset records, copy current point states into the converged ones, resolve
 * type indices and number the element dofs. The last two tasks over all elements run in parallel,
 * each iteration writing only to its own element.
 */
#include "database/element_records.h"

#include <algorithm>
#include <string>

#include "report/report.h"

namespace radide {

element_ty element;

namespace {

// Buffers of work arrays released by elements evaluated on this thread, ready for the next one.
thread_local std::vector<std::vector<double>> free_work_buffers;

// Runs body(i) for i in [0, n): serially for one thread, otherwise over `nthreads` threads in
// contiguous blocks (n / T each, one more for the first n % T threads).
template <class Body>
void for_each_block(int n, int nthreads, Body body) {
  if (nthreads <= 1) {
    for (int i = 0; i < n; ++i) body(i);
    return;
  }
#pragma omp parallel for schedule(static) num_threads(nthreads)
  for (int i = 0; i < n; ++i) body(i);
}

element_base_ty reset_element() { return element_base_ty{}; }

}  // namespace

void element_base_construct_contribution(element_base_ty& el) {
  if (!el.holds_) {
    const std::size_t ndim = static_cast<std::size_t>(std::max(el.ndim, 0));
    const std::size_t nnodes = static_cast<std::size_t>(std::max(el.nnodes, 0));
    const std::size_t ndof = static_cast<std::size_t>(std::max(el.ndof, 0));
    // The 7 counts the ndof-long vectors f_body, f_int, f_dyn, u, du, v and a, so a new array
    // needs both a term here and a take below. With ndim 3, 8 nodes and 24 dofs this gives 24 +
    // 576 + 168 + 3 = 771 doubles.
    const std::size_t need = ndim * nnodes + ndof * ndof + 7 * ndof + ndim;
    if (!free_work_buffers.empty()) {
      el.work_ = std::move(free_work_buffers.back());
      free_work_buffers.pop_back();
    }
    // Buffers only grow, so one may be longer than this element needs. The resize must come before
    // any view is cut, because it can move the storage.
    if (el.work_.size() < need) el.work_.resize(need);
    std::span<double> rest(el.work_);
    auto take = [&rest](std::size_t n) {
      auto s = rest.first(n);
      rest = rest.subspan(n);
      return s;
    };
    el.coords = take(ndim * nnodes);
    el.lhs = take(ndof * ndof);
    el.f_body = take(ndof);
    el.f_int = take(ndof);
    el.f_dyn = take(ndof);
    el.bf_direction = take(ndim);
    el.u = take(ndof);
    el.du = take(ndof);
    el.v = take(ndof);
    el.a = take(ndof);
    el.ndim_ = static_cast<int>(ndim);
    el.ndof_ = static_cast<int>(ndof);
    el.holds_ = true;
  }
  // A pooled buffer still carries the previous element's numbers, and an element that kept its
  // arrays carries its own, so zeroing runs in both cases.
  for (auto* s : {&el.coords, &el.lhs, &el.f_body, &el.f_int, &el.f_dyn, &el.bf_direction, &el.u,
                  &el.du, &el.v, &el.a})
    std::fill(s->begin(), s->end(), 0.0);
  el.dt_crit = 0.0;
}

void element_base_destruct_contribution(element_base_ty& el) {
  if (!el.holds_) return;
  // The buffer joins the pool of the calling thread, which therefore has to be the one that
  // evaluated the element if it is to be reused there.
  free_work_buffers.push_back(std::move(el.work_));
  el.work_ = {};
  el.coords = el.lhs = el.f_body = el.f_int = el.f_dyn = el.bf_direction = el.u = el.du = el.v =
      el.a = {};
  el.ndim_ = el.ndof_ = 0;
  el.holds_ = false;
}

const element_type_ty& element_type_of(int itype) {
  const int n_lib = static_cast<int>(lib.element_types.size());
  const int n_user = static_cast<int>(mdb.user_elements.size());
  if (itype < 0 || itype >= n_lib + n_user)
    report_error("Element type index " + std::to_string(itype) + " names no element type.");
  // With 50 library rows, index 52 is user_elements[2].
  if (itype < n_lib) return lib.element_types[static_cast<std::size_t>(itype)];
  return mdb.user_elements[static_cast<std::size_t>(itype - n_lib)];
}

// Growth can relocate the records, which invalidates references to them and drops any work arrays
// they hold, since these are not carried over by a copy or move.
void element_append(element_ty& e) { e.no.emplace_back(); }

void element_initialize(element_ty& e, int i) {
  auto& el = e.no[static_cast<std::size_t>(i)];
  el.label = 0;
  el.ndof = 0;
  el.nnodes = 0;
  el.ndim = 0;
  el.material = -1;
  el.itype = -1;
  el.nsvars = 0;
  el.nstatev = 0;
}

void element_safe_converged_state(element_ty& e, int ncpus) {
  for_each_block(static_cast<int>(e.no.size()), ncpus, [&e](int i) {
    auto& el = e.no[static_cast<std::size_t>(i)];
    el.f_static_conv = el.f_static;
    // The converged list sets the count, so ip must have at least as many points.
    for (std::size_t k = 0; k < el.ip_conv.size(); ++k) {
      const auto& cur = el.ip[k];
      auto& conv = el.ip_conv[k];
      conv.void_ratio = cur.void_ratio;
      conv.stress = cur.stress;
      if (!conv.stress_phantom.empty()) conv.stress_phantom = cur.stress_phantom;
      if (!conv.stress_viscous.empty()) conv.stress_viscous = cur.stress_viscous;
      conv.strain = cur.strain;
      conv.statev = cur.statev;
      conv.defgrad = cur.defgrad;
      if (el.nsvars > 0) conv.svars = cur.svars;
    }
    for (std::size_t k = 0; k < el.aux.size(); ++k) {
      el.aux_conv[k].strain = el.aux[k].strain;
      el.aux_conv[k].void_ratio = el.aux[k].void_ratio;
      if (el.nsvars > 0) el.aux_conv[k].svars = el.aux[k].svars;
    }
  });
}

void element_create_local_to_global_mapping(element_ty& e, int ncpus,
                                            const std::vector<int>& first_dof) {
  for_each_block(static_cast<int>(e.no.size()), ncpus, [&e, &first_dof](int i) {
    auto& el = e.no[static_cast<std::size_t>(i)];
    const element_type_ty& t = element_type_of(el.itype);
    el.dof_map.assign(static_cast<std::size_t>(std::max(t.ndof, 0)), 0);
    const int k_node = t.ndof_node;
    if (k_node < 1) return;
    std::size_t p = 0;
    int local = 0;
    for (const int n : el.nodes) {
      // The dofs the element has at the node lead the node's own, in the type's order; a dof of
      // the type that the element lacks at this node (a mid-side pressure) has no equation.
      int next = first_dof[static_cast<std::size_t>(n)];
      // For dofs U1, U2, PW, a corner node starting at equation 10 gets 10, 11, 12, while a
      // mid-side node starting at 30 gets 30, 31, -1.
      for (int k = 0; k < k_node && p < el.dof_map.size(); ++k)
        el.dof_map[p++] = type_node_has_dof(t, local, t.dofs[static_cast<std::size_t>(k)]) ? next++ : -1;
      ++local;
    }
  });
}

void element_construct(element_ty& e) {
  if (!e.no.empty()) report_error("element%no is already contructed, use element%append instead");
  e.no.assign(1, reset_element());
}

}  // namespace radide
