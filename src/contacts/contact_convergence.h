// Contact convergence test: once per equilibrium iteration and contact pairing, whether the
// contact state has settled. It counts the points that changed between open and closed, measures
// the change of the normal contact stress, tracks the points of augmented-Lagrange interactions
// that penetrate deeper than tolerated, and asks for another contact iteration while more than
// 0.5 % of a pairing's points changed (never after iteration 5).
//
// Pairings, surfaces and steps are 0-based positions; iterations count from 0 and increments
// from 1. Points are the contact nodes of a pair's slave surface in list order, then those of
// its master surface; messages and the tracking lists show node labels.
#pragma once
#include <string>
#include <vector>

namespace radide {

struct contact_context;

struct contact_node_obj;
struct contact_obj;

// Bookkeeping of one contact pairing, rebuilt at every contact set-up.
struct contact_convergence_base_obj {
  std::vector<int> aug_labels;     // labels of the tracked points; 0 marks a removed point
  std::vector<double> aug_values;  // their penetration (normal gap - clearance) at the last test
  int not_converged = 0;           // the last test asked for another contact iteration
  int augment = 0;                 // the tracked penetrations still change
  double mean_jacobian = 0.0;      // mean face Jacobian of the pairing's points
  // Points that changed at the pairing's last full test: between open and closed, and between
  // sticking and slipping; a failed increment whose contact still changed names them.
  int changed_open_closed = 0;
  int changed_stick_slip = 0;
};

struct contact_convergence_obj {
  std::vector<contact_convergence_base_obj> pair;  // one per pairing
};

// Per-pairing flag of the contact driver: the pairing's first evaluation is complete. While it
// is 0 the test accumulates the pairing's mean Jacobian.
struct contact_convergence_input {
  int evaluated = 0;
};

// The test of pairing `pairing`. report_flag 1: the full test with bookkeeping and, when another
// contact iteration is demanded, the contact block of the message file; report_flag 0: only the
// status changes of the surface pairs whose master surface is `master_surface`, and
// not_converged. contact_iteration is set to 1 when another contact iteration is demanded;
// contact_status becomes -1 when the contact is taken as settled (a vanishing displacement
// residual after iteration 0). `evaluated` is the pairing's first-evaluation flag.
// What a failed increment's contact says: for every pairing whose points still changed at its
// last test, the pair's surfaces, discretisation and the changes; empty when none did.
std::string unsettled_contact_note(const contact_obj& records, const contact_convergence_obj& convergence);

void report_contact_iter(const contact_context& ctx, int iteration, int increment, int& contact_status,
                         int& contact_iteration, int master_surface, int pairing, int report_flag, int evaluated);

}  // namespace radide
