#include "contacts/contact_convergence.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "contacts/contact_context.h"
#include "contacts/contact_holds.h"
#include "database/contact_records.h"
#include "database/model_database.h"
#include "report/report.h"
#include "run_report/run_report.h"
#include "soe/convergence.h"

namespace radide {


namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

int label_of(const surface_obj& s, std::size_t k) { return contact_node_label(s, static_cast<int>(k)); }

}  // namespace

std::string unsettled_contact_note(const contact_obj& records, const contact_convergence_obj& convergence) {
  std::string note;
  for (std::size_t p = 0; p < convergence.pair.size() && p < records.pairings.size(); ++p) {
    const contact_convergence_base_obj& rec = convergence.pair[p];
    if (rec.changed_open_closed == 0 && rec.changed_stick_slip == 0) continue;
    const surface_pairing_obj& pair = records.pairings[p];
    std::string surfaces;
    for (std::size_t k = 0; k + 1 < pair.surface_names.size(); k += 2)
      surfaces += (surfaces.empty() ? "" : ", ") + pair.surface_names[k] + " on " + pair.surface_names[k + 1];
    const char* kind = pair.discretisation == contact_discretisation_kind::sts   ? "segment-to-segment"
                       : pair.discretisation == contact_discretisation_kind::ntn ? "node-to-node"
                                                                                  : "node-to-segment";
    std::string changes;
    if (rec.changed_open_closed > 0)
      changes = std::to_string(rec.changed_open_closed) + " between open and closed";
    if (rec.changed_stick_slip > 0)
      changes += (changes.empty() ? "" : " and ") + std::to_string(rec.changed_stick_slip) +
                 " between sticking and slipping";
    note += (note.empty() ? "" : "; ") + std::string("the ") + kind + " contact pair " + surfaces +
            " (interaction " + pair.interaction + ") still had points changing in the last iteration: " + changes;
  }
  return note;
}

void report_contact_iter(const contact_context& ctx, int iteration, int increment, int& contact_status,
                         int& contact_iteration, int master_surface, int pairing, int report_flag, int evaluated) {
  int n_changed = 0, n_opened = 0, n_closed = 0, n_aug = 0, n_unchanged = 0, n_points = 0, n_held = 0;
  int n_stick_slip = 0;
  double max_change = 0.0, max_stiffness = 0.0, max_jacobian = 0.0;
  double min_penetration = 0.0, tol_penetration = 0.0;
  int max_change_node = 0, min_penetration_node = 0;
  int forces_converged = 1;

  contact_convergence_base_obj& rec = ctx.work.contact_convergence.pair[at(pairing)];
  const surface_pairing_obj& pair = ctx.records.pairings[at(pairing)];
  contact_iteration = 0;
  if (iteration == 0) {
    rec.aug_labels.clear();
    rec.aug_values.clear();
  }
  const bool sts = pair.discretisation == contact_discretisation_kind::sts;

  for (std::size_t k = 0; k + 1 < pair.surface_names.size(); k += 2) {
    const int slave = contact_surface_index(pair.surface_names[k]);
    const int master = contact_surface_index(pair.surface_names[k + 1]);
    if (slave < 0 || master < 0) continue;
    if (report_flag == 0 && master != master_surface) continue;
    for (const int isurf : {slave, master}) {
      surface_obj& surf = ctx.records.surfaces[at(isurf)];
      for (std::size_t n = 0; n < surf.nodes.size(); ++n) {
        contact_node_obj& node = surf.nodes[n];
        ++n_points;
        // Status change against the previous test (the last converged state in iteration 0).
        node.state_change = 0;
        if (iteration == 0) node.status_iter = node.status_conv;
        if (node.status != node.status_iter) {
          ++n_changed;
          if (node.status == 0) {
            ++n_opened;
            node.state_change = -1;
          } else if (node.status == 1) {
            ++n_closed;
            node.state_change = 1;
          }
        }
        // A point whose friction went from sticking to sliding, or back, since the previous
        // test has changed its law as much as one that opened or closed: the solve that moved it
        // used the tangent of the other branch, and its shear is still out of balance by up to
        // the difference of the two (on a face whose edge unloads under the push, several
        // percent of the push), while the displacement corrections that would remove it are
        // already within their tolerance.
        constexpr int stick = 1, slip = 2;
        const int shear = node.branches.shear;
        if (iteration > 0 && node.status == 1 && (shear == stick || shear == slip) &&
            (node.shear_iter == stick || node.shear_iter == slip) && shear != node.shear_iter) {
          ++n_changed;
          ++n_stick_slip;
        }
        // A node integrated at the points of the faces around it shows the state of one of them:
        // the changes of its points under a law with adhesion, whose traction jumps as a point
        // opens, count each (one of them may already count through the node's status).
        if (iteration > 0) {
          const int opened = node.holds.points_opened - (node.state_change == -1 ? 1 : 0);
          const int closed = node.holds.points_closed - (node.state_change == 1 ? 1 : 0);
          n_opened += std::max(opened, 0);
          n_closed += std::max(closed, 0);
          n_changed += std::max(opened, 0) + std::max(closed, 0);
        }
        // A point held within reach of closing: closed stiffness, no pressure, open by the law.
        // Its stiffness ties the bodies in the solve but its force is missing from the residual,
        // so the solve's corrections shrink without the bodies being in balance: the increment
        // is not converged while such a point remains, and one that closes under pressure has
        // changed its state (its status says closed in both), which takes another iteration.
        if (isurf == slave && node.status == 1) {
          const bool pressed = !node.stress.empty() && node.stress[0] > 0.0;
          if (contact_point_held(ctx.records, node)) ++n_held;
          if (pressed && iteration > 0 && contact_point_was_held(node)) ++n_changed;
        }
        if (report_flag == 0) continue;

        // Change of the normal contact stress.
        rec.augment = 0;
        node.status_iter = node.status;
        node.shear_iter = node.branches.shear;
        node.holds.points_opened = 0;
        node.holds.points_closed = 0;
        const std::vector<double>& reference = iteration != 0 ? node.stress_iter : node.stress_conv;
        const double s0 = reference.empty() ? 0.0 : reference[0];
        const double s1 = node.stress.empty() ? 0.0 : node.stress[0];
        node.stress_change = s0 - s1;
        node.stress_iter = node.stress;
        const double J = node.jacobian;
        if (evaluated == 0) rec.mean_jacobian += J;
        const double w = sts ? (node.penalties.empty() ? 0.0 : node.penalties.back())
                             : (node.tangent.empty() ? 0.0 : node.tangent[0]);
        const bool qualifies = w > 1e-5 && J > 1e-10;
        // A change that is not a finite number is the largest whatever the point's stiffness,
        // and stays so: the forces have not converged.
        if (!std::isfinite(node.stress_change * J)) {
          if (std::isfinite(max_change)) {
            max_change_node = label_of(surf, n);
            max_jacobian = J;
            if (qualifies) max_stiffness = w;
            max_change = std::abs(node.stress_change * J);
          }
        } else if (std::abs(node.stress_change * J) > max_change) {
          max_change_node = label_of(surf, n);
          max_jacobian = J;
          if (qualifies) {
            max_stiffness = w;
            max_change = std::abs(node.stress_change) * J;
          }
        }
        if (!qualifies) continue;

        // Penetration of augmented-Lagrange points.
        const int i = node.interaction_index;
        const double c = i >= 0 && at(i) < ctx.records.options.size() ? ctx.records.options[at(i)].clearance : 0.0;
        const double pen = (node.gap.empty() ? 0.0 : node.gap[0]) - c;
        const int label = label_of(surf, n);
        if (pen < min_penetration) {
          min_penetration = pen;
          min_penetration_node = label;
        }
        const double tolerance = i >= 0 ? ctx.records.interactions[at(i)].tolerance : 0.0;
        tol_penetration = c - rec.mean_jacobian * tolerance;
        const auto found = std::find(rec.aug_labels.begin(), rec.aug_labels.end(), label);
        const std::size_t pos = static_cast<std::size_t>(found - rec.aug_labels.begin());
        if (tol_penetration > pen && node.status == 1) {
          const bool augmented = i >= 0 && contact_normal_law_kind_of(ctx.records.interactions[at(i)]) ==
                                                    contact_law_kind::augmented_lagrange;
          if (node.status_conv == 1 && augmented) {
            ++n_aug;
            if (found == rec.aug_labels.end()) {
              rec.aug_labels.push_back(label);
              rec.aug_values.push_back(pen);
            } else {
              const double old = rec.aug_values[pos];
              if (std::abs(old - pen) < std::abs(old) / 10.0 || pen > old) ++n_unchanged;
              rec.aug_values[pos] = pen;
            }
          } else if (node.status_conv != 1 && found != rec.aug_labels.end()) {
            rec.aug_labels[pos] = 0;
            rec.aug_values[pos] = 0.0;
          }
        } else if (found != rec.aug_labels.end()) {
          rec.aug_labels[pos] = 0;
          rec.aug_values[pos] = 0.0;
        }
        node.penetration = pen;
      }
    }
  }

  if (report_flag != 0) {
    rec.changed_open_closed = n_opened + n_closed;
    rec.changed_stick_slip = n_stick_slip;
  }
  const double tol_force = std::abs(0.0005 * max_stiffness * max_jacobian);
  max_change = std::abs(max_change);
  // A pairing without points keeps the sum it has (zero) instead of dividing by no points.
  if (evaluated == 0 && n_points > 0) rec.mean_jacobian /= n_points;
  if (!(max_change <= tol_force)) forces_converged = 0;
  if (report_flag != 0 && n_aug > 0 && tol_penetration > min_penetration && n_aug - n_unchanged > n_aug / 5)
    rec.augment = 1;
  if (n_changed > 0 && static_cast<double>(n_changed) / static_cast<double>(n_points) > 0.005) contact_iteration = 1;
  // Held points hold the increment back only while the bodies are out of balance without them:
  // once the last residual met its force criterion, their missing forces (zero) are those of
  // open points, and a body lifted off its support (whose approaching points the solve keeps
  // holding while its geometry is followed) is accepted as it stands.
  const bool balanced = iteration > 1 && ctx.equilibrium.dof_u.crit_force != 0;
  if (balanced) n_held = 0;
  if (iteration > 0 && n_held > 0) contact_iteration = 1;

  // Settled once the middle entry of the residual history has fallen below 1e-10. Before
  // iteration 3 that entry is still the residual the increment started from, taken before its
  // first solve: it says nothing about the contact of this increment (after a restart it is only
  // the rounding of the restart files), so a point that changes state there is iterated on.
  constexpr int first_settling_iteration = 3;
  const bool settled =
      iteration >= first_settling_iteration && std::abs(ctx.equilibrium.dof_u.max_residual_hist[1]) < 1e-10;
  // Past the fifth iteration the contact state is taken as it is, unless points are still held:
  // their forces are missing from the residual, and a body that has not yet come down onto the
  // other surface would be accepted floating.
  if (iteration > 5 && n_held == 0) contact_iteration = 0;
  if (settled) {
    contact_iteration = 0;
    rec.not_converged = 0;
    contact_status = -1;
    return;
  }
  if (iteration > 5 && n_held == 0) {
    rec.not_converged = 0;
    return;
  }
  rec.not_converged = contact_iteration;

  if (report_flag != 0 && contact_iteration == 1 && ctx.messages.msg_unit != nullptr)
    report_contact_iteration(ctx.messages, contact_status, iteration, increment, n_changed, n_opened, n_closed,
                             max_change, max_change_node, forces_converged, tol_force, min_penetration,
                             min_penetration_node, n_aug, tol_penetration);
}

}  // namespace radide
