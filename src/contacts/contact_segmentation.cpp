// Division of the slave faces of a segment-to-segment pair into integration segments.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "contacts/contact_context.h"
#include "contacts/contact_faces.h"
#include "contacts/contact_nodes.h"
#include "contacts/contact_segment_mortar.h"
#include "contacts/contact_segments.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "report/report.h"
#include "soe/soe.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }
std::string text(int v) { return std::to_string(v); }

int find_in(std::span<const int> list, int value) {
  const auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Contact node of a surface whose label is `label`, stopping when the surface lacks it.
contact_node_obj& contact_node_by_label(const contact_context& ctx, std::span<const int> labels, int surface,
                                        int label) {
  const int k = surface_label_position(ctx, labels, surface, label);
  if (label == 0 || k < 0 || at(k) >= ctx.records.surfaces[at(surface)].nodes.size())
    report_error("Node " + text(label) + " was not found in surface " + ctx.records.surfaces[at(surface)].name + ".");
  return ctx.records.surfaces[at(surface)].nodes[at(k)];
}

const node_ty& mesh_node(const contact_context& ctx, int label) {
  const int p = ctx.model.label_map.find(label);
  if (p < 0) report_error("Node " + text(label) + " was not found.");
  return ctx.model.nodes[at(p)];
}

int label_of_position(const contact_context& ctx, int position) { return ctx.model.nodes[at(position)].label; }

// Index of the interaction of a pairing, stopping when the deck does not define it.
int interaction_index(const contact_context& ctx, int pairing) {
  const std::string& name = ctx.records.pairings[at(pairing)].interaction;
  for (std::size_t i = 0; i < ctx.records.interactions.size(); ++i)
    if (ctx.records.interactions[i].name == name) return static_cast<int>(i);
  report_error("Interaction " + name + " of contact pairing " + text(pairing + 1) + " was not found.");
}

// The elements of a node (label) that are faces of a surface, in the node's order; reduced to
// those that hold the node on a surface face when two or more remain.
std::vector<int> surface_elements_of(const contact_context& ctx, int label, int surface) {
  const surface_obj& s = ctx.records.surfaces[at(surface)];
  std::vector<int> L;
  for (int e : mesh_node(ctx, label).elements)
    if (first_face_entry(s, e) >= 0) L.push_back(e);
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
  int mid = 0;         // label of the face's middle node, 0 on a linear face
};

// A master node with a single connected element ends the master mesh.
bool is_end_node(const contact_context& ctx, int label) { return mesh_node(ctx, label).elements.size() == 1; }

// Master element on the side of the closest master node c of the face end N.
int master_element_at(const contact_context& ctx, int c, int N, std::span<const int> master_nodes, int master_surface,
                      bool& stop) {
  const contact_node_obj& m = contact_node_by_label(ctx, master_nodes, master_surface, c);
  stop = false;
  if (m.connected_node == N) return m.master_element;
  if (mesh_node(ctx, c).elements.size() < 2) {
    stop = true;
    return -1;
  }
  const std::vector<int> L = surface_elements_of(ctx, c, master_surface);
  if (L.size() == 1) return L[0];
  if (L.empty()) return -1;
  const std::vector<int> F = check_if_node_in_element_face(ctx, L, c, master_surface);
  return F.size() >= 2 && F[0] == m.master_element ? F[1] : F[0];
}

// Cuts a face whose two end projections lie outside it at a master node between the two master
// elements of its ends; otherwise keeps the whole-face row.
void sts_segmentation_finer_master(const contact_context& ctx, std::span<const int> master_nodes, int master_surface,
                                   const segmentation_face& f, std::vector<segment_row>& rows) {
  const segment_row whole{f.N1, f.N2, f.c1, f.c2, 1, f.ie + 1, 1000000000, 1};
  if (f.f1 != -1 || f.f2 != -1) return;
  bool stop = false;
  const int H = master_element_at(ctx, f.c1, f.N1, master_nodes, master_surface, stop);
  // The side of c2 ends the search when c2 is a master end node.
  const int I = master_element_at(ctx, f.c2, f.N2, master_nodes, master_surface, stop);
  if (stop || H < 0 || I < 0 || H == I) {
    rows.push_back(whole);
    return;
  }
  const element_type_ty& type = element_type_of(ctx.elements.no[at(H)].itype);
  const int corners = type.shape == element_shape::triangular    ? 3
                      : type.shape == element_shape::rectangular ? 4
                                                                 : -1;
  const auto corner_labels = [&](int e) {
    std::vector<int> labels;
    const std::vector<int>& nodes = ctx.elements.no[at(e)].nodes;
    const int n = corners < 0 ? static_cast<int>(nodes.size()) : std::min(corners, static_cast<int>(nodes.size()));
    for (int k = 0; k < n; ++k) labels.push_back(label_of_position(ctx, nodes[at(k)]));
    return labels;
  };
  const std::vector<int> h = corner_labels(H), i = corner_labels(I);
  // The master node the two elements share. Elements that share none leave a whole master face
  // (or more) between them under the slave face: one cut cannot divide it, and a corner of H
  // other than c1 may lie beyond the slave face's end, so the face stays whole.
  int U = 0;
  for (int u : h)
    if (surface_label_position(ctx, master_nodes, master_surface, u) >= 0 && find_in(i, u) >= 0) {
      U = u;
      break;
    }
  const auto closest = [&](int label) {
    return contact_node_by_label(ctx, master_nodes, master_surface, label).connected_node;
  };
  if (U == 0 || !((closest(U) == f.N1 || closest(U) == f.N2) && U != f.c1 && U != f.c2)) {
    rows.push_back(whole);
    return;
  }
  if (closest(U) == f.N2) {
    rows.push_back({f.N1, f.N2, f.c1, U, 2, f.ie + 1, 2, 1});
    if (!is_end_node(ctx, U)) rows.push_back({f.N1, f.N2, f.c1, U, 3, f.ie + 1, 2, 1});
  } else {
    rows.push_back({f.N1, f.N2, U, f.c2, 4, f.ie + 1, 2, 1});
    rows.push_back({f.N1, f.N2, U, f.c2, 5, f.ie + 1, 2, 1});
  }
}

// Current position of a contact node of a surface (its mesh coordinates plus its displacement).
std::array<double, 3> current_position(const contact_context& ctx, int label, const contact_node_obj& n) {
  std::array<double, 3> x{};
  const node_ty& m = mesh_node(ctx, label);
  for (int i = 0; i < ctx.model.ndim && i < 3; ++i) {
    const std::size_t dof = at(n.first_dof + i);
    x[at(i)] = m.coords[at(i)] + (dof < ctx.system.u.size() ? ctx.system.u[dof] : 0.0);
  }
  return x;
}

// A master corner node: its label and current position.
struct master_corner {
  int label = 0;
  int faces = 0;  // master faces that end at it: 1 where the master surface ends
  std::array<double, 3> x{};
};

// The master corner nodes in bins of a regular grid whose cells are about a master face long,
// so that a slave face finds the corners near it among a few cells, not among all of them.
class corner_bins {
 public:
  corner_bins(std::span<const master_corner> corners, double cell) : cell_(cell > 0.0 ? cell : 1.0) {
    for (std::size_t c = 0; c < corners.size(); ++c) bins_[key(cell_of(corners[c].x))].push_back(static_cast<int>(c));
  }
  // The corners in the cells that the box [lo, hi] touches, in the order of the corner list.
  void near(const std::array<double, 3>& lo, const std::array<double, 3>& hi, std::vector<int>& out) const {
    out.clear();
    const std::array<long long, 3> a = cell_of(lo), b = cell_of(hi);
    for (long long i = a[0]; i <= b[0]; ++i)
      for (long long j = a[1]; j <= b[1]; ++j)
        for (long long k = a[2]; k <= b[2]; ++k) {
          const auto it = bins_.find(key({i, j, k}));
          if (it != bins_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  std::array<long long, 3> cell_of(const std::array<double, 3>& x) const {
    std::array<long long, 3> c{};
    for (std::size_t i = 0; i < 3; ++i) c[i] = static_cast<long long>(std::floor(x[i] / cell_));
    return c;
  }
  // Cells a million apart or more share keys, which only adds candidates.
  static long long key(const std::array<long long, 3>& c) {
    const auto part = [](long long v) { return ((v % 2097152) + 2097152) % 2097152; };
    return (part(c[0]) << 42) | (part(c[1]) << 21) | part(c[2]);
  }
  double cell_;
  std::unordered_map<long long, std::vector<int>> bins_;
};

// The end nodes of the master faces, once each, with the number of faces ending at each; the
// mean chord of the master faces in `chord`.
std::vector<master_corner> master_corners(const contact_context& ctx, std::span<const int> master_nodes,
                                          int master_surface, double& chord) {
  const surface_obj& surf = ctx.records.surfaces[at(master_surface)];
  std::vector<master_corner> corners;
  std::unordered_map<int, std::size_t> known;  // label -> its place in corners
  double chords = 0.0;
  int faces = 0;
  for (std::size_t ie = 0; ie < surf.face_elements.size(); ++ie) {
    const element_base_ty& el = ctx.elements.no[at(surf.face_elements[ie])];
    const element_type_ty& type = element_type_of(el.itype);
    std::array<double, 3> ends[2] = {};
    int found = 0;
    for (std::size_t j = 0; j < el.nodes.size(); ++j) {
      const int p = find_local_node_in_face(type.shape, type.interpolation, surf.face_numbers[ie], static_cast<int>(j));
      if (p != 0 && p != 1) continue;
      const int label = label_of_position(ctx, el.nodes[j]);
      const int k = surface_label_position(ctx, master_nodes, master_surface, label);
      if (k < 0 || at(k) >= surf.nodes.size()) continue;
      const auto [it, added] = known.emplace(label, corners.size());
      if (!added) ++corners[it->second].faces;
      else corners.push_back({label, 1, current_position(ctx, label, surf.nodes[at(k)])});
      if (found < 2) ends[found++] = corners[it->second].x;
    }
    if (found == 2) {
      chords += std::sqrt(std::pow(ends[0][0] - ends[1][0], 2) + std::pow(ends[0][1] - ends[1][1], 2) +
                          std::pow(ends[0][2] - ends[1][2], 2));
      ++faces;
    }
  }
  chord = faces > 0 ? chords / faces : 0.0;
  return corners;
}

// Band of a slave face, in its local coordinate, within which a master corner node has to cut
// it; the agreement asked of the cut with the node's position; and the distance from the face,
// in face lengths, up to which a master node counts as touching it (farther, the face is open
// there and carries nothing).
constexpr double cut_band = 0.99, cut_agreement = 0.05, touching_distance = 0.01;

// The rows of one slave face divide it soundly when every master corner node that faces it
// inside its ends cuts it where that node lies: the cuts of the table are made at the projection
// points recorded on the face's end nodes (the projections of their closest master nodes), so
// a master node that is neither end node's closest one, or one whose end node's projection
// lies elsewhere, would leave a part of the face paired with the wrong master face. Such a face
// stops the run: its contact stresses would be wrong.
void check_face_division(const contact_context& ctx, std::span<const segment_row> rows, const segmentation_face& f,
                         std::span<const int> slave_nodes, int slave_surface, std::span<const master_corner> corners,
                         const corner_bins& bins, int element_label) {
  const surface_obj& surf = ctx.records.surfaces[at(slave_surface)];
  const contact_node_obj& n1 = contact_node_by_label(ctx, slave_nodes, slave_surface, f.N1);
  const contact_node_obj& n2 = contact_node_by_label(ctx, slave_nodes, slave_surface, f.N2);
  const std::array<double, 3> a = current_position(ctx, f.N1, n1), b = current_position(ctx, f.N2, n2);
  double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  if (l2 <= 0.0) return;
  std::array<double, 3> c{};
  if (f.mid != 0) c = current_position(ctx, f.mid, contact_node_by_label(ctx, slave_nodes, slave_surface, f.mid));
  const double xi1 = n1.xi.empty() ? -1.0 : n1.xi[0], xi2 = n2.xi.empty() ? 1.0 : n2.xi[0];
  // The face lies within its chord's box widened by its middle node's offset from the chord; the
  // corners that can touch it within that box widened by the touching distance.
  double bow = 0.0;
  if (f.mid != 0)
    for (std::size_t i = 0; i < 3; ++i) bow += std::pow(c[i] - 0.5 * (a[i] + b[i]), 2);
  const double reach = std::sqrt(bow) + 2.0 * touching_distance * std::sqrt(l2);
  std::array<double, 3> lo{}, hi{};
  for (std::size_t i = 0; i < 3; ++i)
    lo[i] = std::min(a[i], b[i]) - reach, hi[i] = std::max(a[i], b[i]) + reach;
  thread_local std::vector<int> near;
  bins.near(lo, hi, near);
  for (const int candidate : near) {
    const master_corner& m = corners[at(candidate)];
    // Where the master surface ends inside the face, the part beyond it has no partner.
    if (m.faces < 2) continue;
    const double am[3] = {m.x[0] - a[0], m.x[1] - a[1], m.x[2] - a[2]};
    const double t = (am[0] * ab[0] + am[1] * ab[1] + am[2] * ab[2]) / l2;
    const double xi = 2.0 * t - 1.0;
    if (std::abs(xi) >= cut_band) continue;
    // Distance from the face at that coordinate (on a quadratic face through its middle node).
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double on_face = f.mid != 0 ? 0.5 * xi * (xi - 1.0) * a[at(i)] + 0.5 * xi * (xi + 1.0) * b[at(i)] +
                                              (1.0 - xi * xi) * c[at(i)]
                                        : a[at(i)] + t * ab[i];
      d2 += (m.x[at(i)] - on_face) * (m.x[at(i)] - on_face);
    }
    if (d2 > touching_distance * touching_distance * l2) continue;
    bool cut = false;
    for (const segment_row& r : rows) {
      const int kind = r[seg_col_kind];
      const bool at_first =
          (kind == 4 || kind == 5 || kind == 6) && f.c1 == m.label && std::abs(xi1 - xi) <= cut_agreement;
      const bool at_second =
          (kind == 2 || kind == 3 || kind == 6) && f.c2 == m.label && std::abs(xi2 - xi) <= cut_agreement;
      if (at_first || at_second) cut = true;
    }
    if (cut) continue;
    report_error("Segment-to-segment contact cannot divide the face of element " + text(element_label) +
                 " of slave surface " + surf.name + " at master node " + text(m.label) +
                 ", which lies inside it: make the finer surface the slave surface of the pair.");
  }
}

}  // namespace

void sts_segmentation(const contact_context& ctx, std::span<const int> slave_nodes, std::span<const int> master_nodes,
                      int slave_surface, int master_surface, int pairing, std::vector<segment_row>& segments) {
  segments.clear();
  const surface_obj& surf = ctx.records.surfaces[at(slave_surface)];
  const double checkdist = ctx.records.options[at(interaction_index(ctx, pairing))].checkdist;
  double chord = 0.0;
  const std::vector<master_corner> corners = master_corners(ctx, master_nodes, master_surface, chord);
  const corner_bins bins(corners, chord);
  int N1 = 0, N2 = 0;
  for (std::size_t ie = 0; ie < surf.face_elements.size(); ++ie) {
    const int e = surf.face_elements[ie];
    const int fc = surf.face_numbers[ie];
    const element_base_ty& el = ctx.elements.no[at(e)];
    const element_type_ty& type = element_type_of(el.itype);
    segmentation_face f;
    f.ie = static_cast<int>(ie);
    bool rows = true;
    // The nodes of the face: distance test, then the end flags from their projection points.
    for (std::size_t j = 0; j < el.nodes.size() && rows; ++j) {
      const int p = find_local_node_in_face(type.shape, type.interpolation, fc, static_cast<int>(j));
      if (p < 0) continue;
      const int label = label_of_position(ctx, el.nodes[j]);
      // The slave contact node of the face node (a label listed once).
      const int k = surface_label_position(ctx, slave_nodes, slave_surface, label);
      if (k >= 0 && at(k) < surf.nodes.size()) {
        const contact_node_obj& n = surf.nodes[at(k)];
        double g2 = 0.0;
        for (double g : n.gap) g2 += g * g;
        if (std::sqrt(g2) > checkdist * n.length) {
          rows = false;
          break;
        }
        if (p > 1) {  // the middle node cuts nothing
          f.mid = label;
          continue;
        }
        int& flag = p == 0 ? f.f1 : f.f2;
        if (mesh_node(ctx, label).elements.size() >= 2 && n.master_element != e) flag = -1;
        const double x = n.xi.empty() ? 0.0 : n.xi[0];
        if (x < -0.997 || x > 0.997) flag = -1;
        else if (flag == 1) flag = label;
        (p == 0 ? N1 : N2) = label;
      }
    }
    if (!rows) continue;
    f.N1 = N1, f.N2 = N2;
    f.c1 = contact_node_by_label(ctx, slave_nodes, slave_surface, N1).connected_node;
    f.c2 = contact_node_by_label(ctx, slave_nodes, slave_surface, N2).connected_node;
    const std::size_t first_row = segments.size();
    const auto row = [&](int kind) { return segment_row{f.N1, f.N2, f.c1, f.c2, kind, f.ie + 1, 1000000000, 1}; };
    if (f.f1 != -1 && f.f2 != -1) {
      if (!is_end_node(ctx, f.c1)) {
        segments.push_back(row(4));
      } else if (f.c2 == f.c1) {
        const contact_node_obj& m = contact_node_by_label(ctx, master_nodes, master_surface, f.c1);
        if (m.projection_failed == 1 && m.connected_node == f.N2) segments.push_back(row(4));
        else if (m.projection_failed == 1 && m.connected_node == f.N1) segments.push_back(row(3));
      }
      if (f.c1 != f.c2) segments.push_back(row(6));
      if (!is_end_node(ctx, f.c2)) segments.push_back(row(3));
    } else if (f.f1 != -1) {
      segments.push_back(row(4));
      segments.push_back(row(5));
    } else if (f.f2 != -1) {
      segments.push_back(row(2));
      if (!is_end_node(ctx, f.c2)) segments.push_back(row(3));
    } else {
      sts_segmentation_finer_master(ctx, master_nodes, master_surface, f, segments);
    }
    std::vector<segment_row> face_rows;
    for (std::size_t r = first_row; r < segments.size(); ++r)
      if (std::none_of(segments[r].begin(), segments[r].begin() + 7, [](int v) { return v == 0; }))
        face_rows.push_back(segments[r]);
    check_face_division(ctx, face_rows, f, slave_nodes, slave_surface, corners, bins, el.label);
  }
  // Rows with a zero entry are no segments.
  std::erase_if(segments, [](const segment_row& r) {
    return std::any_of(r.begin(), r.begin() + 7, [](int v) { return v == 0; });
  });
  if (segments.empty()) segments.push_back({0, 0, 0, 0, 0, 0, 0, 1});
}

}  // namespace radide
