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

int find_in(std::span<const int> list, int value) {
  const auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Contact node of a surface whose label is `label`, stopping when the surface lacks it.
contact_node_obj& contact_node_by_label(std::span<const int> labels, int surface, int label) {
  const int k = find_in(labels, label);
  if (label == 0 || k < 0 || at(k) >= contact.surfaces[at(surface)].nodes.size())
    report_error("Node " + text(label) + " was not found in surface " + contact.surfaces[at(surface)].name + ".");
  return contact.surfaces[at(surface)].nodes[at(k)];
}

const node_ty& mesh_node(int label) {
  const int p = mdb.label_map.find(label);
  if (p < 0) report_error("Node " + text(label) + " was not found.");
  return mdb.nodes[at(p)];
}

int label_of_position(int position) { return mdb.nodes[at(position)].label; }

// Index of the interaction of a pairing, stopping when the deck does not define it.
int interaction_index(int pairing) {
  const std::string& name = contact.pairings[at(pairing)].interaction;
  for (std::size_t i = 0; i < contact.interactions.size(); ++i)
    if (contact.interactions[i].name == name) return static_cast<int>(i);
  report_error("Interaction " + name + " of contact pairing " + text(pairing + 1) + " was not found.");
}

// The elements of a node (label) that are faces of a surface, in the node's order; reduced to
// those that hold the node on a surface face when two or more remain.
std::vector<int> surface_elements_of(int label, int surface) {
  const surface_obj& s = contact.surfaces[at(surface)];
  std::vector<int> L;
  for (int e : mesh_node(label).elements)
    if (find_in(s.face_elements, e) >= 0) L.push_back(e);
  return L;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Segmentation

namespace {

struct segmentation_face {
  int ie = 0;          // position of the face in the slave surface
  int N1 = 0, N2 = 0;  // labels of the face's end nodes
  int f1 = 1, f2 = 1;  // end flags: -1 the end node's projection point does not cut the face
  int c1 = 0, c2 = 0;  // their closest master nodes
};

// A master node with a single connected element ends the master mesh.
bool is_end_node(int label) { return mesh_node(label).elements.size() == 1; }

// Master element on the side of the closest master node c of the face end N.
int master_element_at(int c, int N, std::span<const int> master_nodes, int master_surface, bool& stop) {
  const contact_node_obj& m = contact_node_by_label(master_nodes, master_surface, c);
  stop = false;
  if (m.connected_node == N) return m.master_element;
  if (mesh_node(c).elements.size() < 2) {
    stop = true;
    return -1;
  }
  const std::vector<int> L = surface_elements_of(c, master_surface);
  if (L.size() == 1) return L[0];
  if (L.empty()) return -1;
  const std::vector<int> F = check_if_node_in_element_face(L, c, master_surface);
  return F.size() >= 2 && F[0] == m.master_element ? F[1] : F[0];
}

// Cuts a face whose two end projections lie outside it at a master node between the two master
// elements of its ends; otherwise keeps the whole-face row.
void sts_segmentation_finer_master(std::span<const int> master_nodes, int master_surface, const segmentation_face& f,
                                   std::vector<segment_row>& rows) {
  const segment_row whole{f.N1, f.N2, f.c1, f.c2, 1, f.ie + 1, 1000000000, 1};
  if (f.f1 != -1 || f.f2 != -1) return;
  bool stop = false;
  const int H = master_element_at(f.c1, f.N1, master_nodes, master_surface, stop);
  // The side of c2 ends the search when c2 is a master end node.
  const int I = master_element_at(f.c2, f.N2, master_nodes, master_surface, stop);
  if (stop || H < 0 || I < 0 || H == I) {
    rows.push_back(whole);
    return;
  }
  const element_type_ty& type = element_type_of(element.no[at(H)].itype);
  const int corners = type.shape == element_shape::triangular    ? 3
                      : type.shape == element_shape::rectangular ? 4
                                                                 : -1;
  const auto corner_labels = [&](int e) {
    std::vector<int> labels;
    const std::vector<int>& nodes = element.no[at(e)].nodes;
    const int n = corners < 0 ? static_cast<int>(nodes.size()) : std::min(corners, static_cast<int>(nodes.size()));
    for (int k = 0; k < n; ++k) labels.push_back(label_of_position(nodes[at(k)]));
    return labels;
  };
  const std::vector<int> h = corner_labels(H), i = corner_labels(I);
  int U = 0, V = 0, count = 0;
  for (int u : h)
    if (find_in(master_nodes, u) >= 0 && find_in(i, u) >= 0) {
      U = u, count = 1;
      break;
    }
  if (U == 0) {
    for (int u : h)
      if (find_in(master_nodes, u) >= 0 && u != f.c1) ++count, U = u;
    for (int v : i)
      if (find_in(master_nodes, v) >= 0 && v != f.c2) ++count, V = v;
  }
  const auto closest = [&](int label) {
    return contact_node_by_label(master_nodes, master_surface, label).connected_node;
  };
  if (U != 0 && !((closest(U) == f.N1 || closest(U) == f.N2) && U != f.c1 && U != f.c2)) U = 0;
  const bool V_usable = V != 0 && (closest(V) == f.N1 || closest(V) == f.N2);
  if (U == 0 || !((V != 0 && !V_usable) || (V == 0 && count == 1))) {
    rows.push_back(whole);
    return;
  }
  if (closest(U) == f.N2) {
    rows.push_back({f.N1, f.N2, f.c1, U, 2, f.ie + 1, 2, 1});
    if (!is_end_node(U)) rows.push_back({f.N1, f.N2, f.c1, U, 3, f.ie + 1, 2, 1});
  } else {
    rows.push_back({f.N1, f.N2, U, f.c2, 4, f.ie + 1, 2, 1});
    rows.push_back({f.N1, f.N2, U, f.c2, 5, f.ie + 1, 2, 1});
  }
}

}  // namespace

void sts_segmentation(std::span<const int> slave_nodes, std::span<const int> master_nodes, int slave_surface,
                      int master_surface, int pairing, std::vector<segment_row>& segments) {
  segments.clear();
  const surface_obj& surf = contact.surfaces[at(slave_surface)];
  const double checkdist = contact.options[at(interaction_index(pairing))].checkdist;
  int N1 = 0, N2 = 0;
  for (std::size_t ie = 0; ie < surf.face_elements.size(); ++ie) {
    const int e = surf.face_elements[ie];
    const int fc = surf.face_numbers[ie];
    const element_base_ty& el = element.no[at(e)];
    const element_type_ty& type = element_type_of(el.itype);
    segmentation_face f;
    f.ie = static_cast<int>(ie);
    bool rows = true;
    // The nodes of the face: distance test, then the end flags from their projection points.
    for (std::size_t j = 0; j < el.nodes.size() && rows; ++j) {
      const int p = find_local_node_in_face(type.shape, type.interpolation, fc, static_cast<int>(j));
      if (p < 0) continue;
      const int label = label_of_position(el.nodes[j]);
      for (std::size_t k = 0; k < slave_nodes.size(); ++k) {
        if (slave_nodes[k] != label) continue;
        const contact_node_obj& n = surf.nodes[k];
        double g2 = 0.0;
        for (double g : n.gap) g2 += g * g;
        if (std::sqrt(g2) > checkdist * n.length) {
          rows = false;
          break;
        }
        if (p > 1) continue;  // the middle node cuts nothing
        int& flag = p == 0 ? f.f1 : f.f2;
        if (mesh_node(label).elements.size() >= 2 && n.master_element != e) flag = -1;
        const double x = n.xi.empty() ? 0.0 : n.xi[0];
        if (x < -0.997 || x > 0.997) flag = -1;
        else if (flag == 1) flag = label;
        (p == 0 ? N1 : N2) = label;
      }
    }
    if (!rows) continue;
    f.N1 = N1, f.N2 = N2;
    f.c1 = contact_node_by_label(slave_nodes, slave_surface, N1).connected_node;
    f.c2 = contact_node_by_label(slave_nodes, slave_surface, N2).connected_node;
    const auto row = [&](int kind) { return segment_row{f.N1, f.N2, f.c1, f.c2, kind, f.ie + 1, 1000000000, 1}; };
    if (f.f1 != -1 && f.f2 != -1) {
      if (!is_end_node(f.c1)) {
        segments.push_back(row(4));
      } else if (f.c2 == f.c1) {
        const contact_node_obj& m = contact_node_by_label(master_nodes, master_surface, f.c1);
        if (m.projection_failed == 1 && m.connected_node == f.N2) segments.push_back(row(4));
        else if (m.projection_failed == 1 && m.connected_node == f.N1) segments.push_back(row(3));
      }
      if (f.c1 != f.c2) segments.push_back(row(6));
      if (!is_end_node(f.c2)) segments.push_back(row(3));
    } else if (f.f1 != -1) {
      segments.push_back(row(4));
      segments.push_back(row(5));
    } else if (f.f2 != -1) {
      segments.push_back(row(2));
      if (!is_end_node(f.c2)) segments.push_back(row(3));
    } else {
      sts_segmentation_finer_master(master_nodes, master_surface, f, segments);
    }
  }
  // Rows with a zero entry are no segments.
  std::erase_if(segments, [](const segment_row& r) {
    return std::any_of(r.begin(), r.begin() + 7, [](int v) { return v == 0; });
  });
  if (segments.empty()) segments.push_back({0, 0, 0, 0, 0, 0, 0, 1});
}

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
