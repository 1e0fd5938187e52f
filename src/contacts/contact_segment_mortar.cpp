#include "contacts/contact_segment_mortar.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "contacts/contact_faces.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/integration_rules.h"
#include "report/report.h"
#include "tools/strings.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }
std::string text(int v) { return std::to_string(v); }
int label_of_position(int position) { return mdb.nodes[at(position)].label; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Integration of the segments of a pair

void sts_integration(int istep, int iinc, int iter, std::span<const segment_row> segments,
                     std::span<const int> slave_nodes, std::span<const int> master_nodes, int islave, int imaster,
                     int ipair, int contact_iteration) {
  (void)contact_iteration;
  const int ndim = mdb.ndim;
  const int ngp = segment_ngp;
  const int perturbation = contact.pairings[at(ipair)].perturbation;

  // The notice on numerical tangents, once per step, and the check of the slave surface for
  // ghost nodes in every pairing that differentiates numerically.
  if (perturbation != 0) {
    if (contact.warned_perturbation == 0) {
      contact.warned_perturbation = 1;
      report_warning(
          "A numerical differentiation scheme (perturbation) is used to evaluate the contact stiffness. Note that "
          "this is only recommended for shear dominated problems.");
    }
    for (const contact_node_obj& n : contact.surfaces[at(islave)].nodes)
      if (n.ghost != 0)
        report_error(
            "A numerical differentiation scheme (perturbation) should not be used for quadratically interpolated 3D "
            "elements (serendipity elements).");
  }

  for (int s : {islave, imaster})
    for (contact_node_obj& n : contact.surfaces[at(s)].nodes) n.segment_flag = 0;
  for (int s : {islave, imaster})
    for (contact_node_obj& n : contact.surfaces[at(s)].nodes) {
      std::fill(n.segment_nodes.begin(), n.segment_nodes.end(), 0);
      n.segment_points.fill(0.0);
    }

  segment.seg.clear();
  if (segments.empty() || std::any_of(segments[0].begin(), segments[0].end(), [](int v) { return v == 0; })) return;
  const int nseg = static_cast<int>(segments.size());
  segment.seg.resize(at(nseg));

  const auto labels_of = [](int surface) {
    std::vector<int> labels;
    for (int p : contact.surfaces[at(surface)].node_labels) labels.push_back(p >= 0 ? label_of_position(p) : 0);
    return labels;
  };
  (void)slave_nodes, (void)master_nodes;
  const std::vector<int> slave_labels = labels_of(islave), master_labels = labels_of(imaster);

  for (int i = 0; i < nseg; ++i) {
    segment_base_obj& s = segment.seg[at(i)];
    const segment_row& row = segments[at(i)];
    s.seg_type = row[seg_col_kind];
    s.side_flag = row[seg_col_side];
    s.eta_gp.assign(at(ngp), 0.0);
    s.xi_gp_a.assign(at(ngp), 0.0);
    s.xi_gp_b.assign(at(ngp), 0.0);
    s.weight_gp.assign(at(ngp), 0.0);
    for (std::vector<double>* v : {&s.xi_ref_a, &s.xi_end_a, &s.xi_start_a, &s.xi_third_a, &s.xi_ref_b, &s.xi_end_b,
                                   &s.xi_start_b, &s.xi_third_b})
      v->assign(at(ndim - 1), 0.0);
    for (std::vector<double>* v : {&s.end_position_a, &s.ref_position_a, &s.end_position_b, &s.ref_position_b})
      v->assign(at(ndim), 0.0);
    if (s.side_flag == 1 || s.side_flag == 2) {
      const bool slave_a = s.side_flag == 1;
      s.node_labels_a = slave_a ? slave_labels : master_labels;
      s.node_labels_b = slave_a ? master_labels : slave_labels;
      s.surface_a = slave_a ? islave : imaster;
      s.surface_b = slave_a ? imaster : islave;
    }
    extract_segment_information(row, s.surface_a, i, 1);
    s.projection_result = 0;
    extract_segment_information(row, s.surface_b, i, 0);
    s.skip = 0;
    int reject = 0;
    check_segment(reject, s.surface_a, s.surface_b, ipair, istep, i);
    if (reject == 1) {
      s.skip = 1;
      continue;
    }
    get_segment_variables(i, row, 1, istep);
    get_segment_variables(i, row, 0, istep);
    save_segment_type_for_output(i);
    fem::gaussian_interpolation(s.eta_gp, s.weight_gp, 1, ngp, element_shape::beam);
    const auto points = [&](const std::vector<double>& face_coords, std::string& interp, int& nnodes,
                            const std::vector<double>& xi_start, const std::vector<double>& xi_end,
                            std::vector<double>& xi_gp) {
      const bool linear = face_coords.size() == at(2 * ndim);
      interp = linear ? "linear" : "quadratic";
      nnodes = linear ? 2 : 3;
      for (int g = 0; g < ngp; ++g) {
        const double eta = s.eta_gp[at(g)];
        xi_gp[at(g)] = 0.5 * (1.0 - eta) * xi_start[0] + 0.5 * (1.0 + eta) * xi_end[0];
      }
    };
    points(s.face_coords_a, s.interp_a, s.nnodes_a, s.xi_start_a, s.xi_end_a, s.xi_gp_a);
    points(s.face_coords_b, s.interp_b, s.nnodes_b, s.xi_start_b, s.xi_end_b, s.xi_gp_b);
    const contact_node_obj& ra = contact.surfaces[at(s.surface_a)].nodes[at(s.ref_node_a)];
    const contact_node_obj& rb = contact.surfaces[at(s.surface_b)].nodes[at(s.ref_node_b)];
    if (!ra.statev_conv.empty()) {
      const int na = static_cast<int>(ra.statev_conv.size()), nb = static_cast<int>(rb.statev_conv.size());
      if (na != nb)
        report_error("Different number in statevs between slave and master element for slave element " +
                     text(element.no[at(s.element_a)].label));
      s.nstatev = na;
    } else {
      s.nstatev = 1;
    }
    s.statev_gp_a.assign(at(ngp * s.nstatev), 0.0);
    s.statev_gp_b.assign(at(ngp * s.nstatev), 0.0);
  }

  for (segment_base_obj& s : segment.seg) {
    if (s.skip == 1) continue;
    for (std::vector<double>* v : {&s.gp_value1_a, &s.gp_value1_b, &s.gp_value2_a, &s.gp_value2_b})
      v->assign(at(ngp), 0.0);
    for (std::vector<double>* v : {&s.gp_vector1_a, &s.gp_vector1_b, &s.gp_vector2_a, &s.gp_vector2_b})
      v->assign(at(ngp * ndim), 0.0);
    s.rhs_a.assign(at(s.nnodes_a * ndim), 0.0);
    s.rhs_b.assign(at(s.nnodes_b * ndim), 0.0);
    s.stiff_a.assign(at(s.nnodes_a * ndim * ndim), 0.0);
    s.stiff_b.assign(at(s.nnodes_b * ndim * ndim), 0.0);
  }

  integrate_segments(ipair, istep, iinc, iter, perturbation);
  segment.seg.clear();
}

}  // namespace radide
