// Contact arrays of a result file, written as point data: CONTACT (status, stresses, distances
// and the pore-water contact stress), CONTACT_DIAGNOSTIC (projection, convective coordinates,
// connected node, penalty factors and the segments of segment-to-segment pairs) and CONTACT_SDV
// (state of the soil-interface laws). Points that carry no contact node hold zeros.
//
// All three visit the contact nodes the same way: pairings in order, skipping merged ones (and,
// for CONTACT_SDV, pairings of other laws); in each surface pair the slave's nodes, then the
// master's, in list order. A point visited twice keeps the later visit's values. Ghost nodes
// have no point of their own and are not written.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "contacts/contact_output_reach.h"
#include "database/contact_records.h"
#include "database/element_library.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "output/vtk.h"
#include "output/vtk_internal.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr int per_line = 6;

// Calls visit(pairing, surface A, surface B, node, point) for every written contact node of the
// pairings that `keep` accepts.
template <class Keep, class Visit>
void walk_contact_nodes(Keep keep, Visit visit) {
  const int n_points = vtk_number_of_points();
  for (std::size_t p = 0; p < contact.pairings.size(); ++p) {
    if (contact_pairing_deleted(static_cast<int>(p)) || !keep(contact.pairings[p])) continue;
    const std::vector<std::string>& names = contact.pairings[p].surface_names;
    for (std::size_t k = 0; k + 1 < names.size(); k += 2) {
      const int a = contact_surface_index(names[k]);
      const int b = contact_surface_index(names[k + 1]);
      if (a < 0 || b < 0) continue;
      for (const int x : {a, b}) {
        const surface_obj& surf = contact.surfaces[at(x)];
        for (std::size_t i = 0; i < surf.nodes.size() && i < surf.node_labels.size(); ++i) {
          const contact_node_obj& node = surf.nodes[i];
          const int point = surf.node_labels[i];
          if (node.ghost != 0 || point < 0 || point >= n_points) continue;
          visit(contact.pairings[p], contact.surfaces[at(a)], contact.surfaces[at(b)], node, point);
        }
      }
    }
  }
}

bool every_pairing(const surface_pairing_obj&) { return true; }

// An Int32 array in the file's encoding: inline or staged for the appended block.
void write_integer_array(vtk_obj& w, std::string_view name, std::vector<std::int32_t>&& values) {
  if (vtk_is_ascii(w)) {
    vtk_write_dataarray_ascii_i4(w, name, per_line, values);
  } else if (vtk_is_binary(w)) {
    const std::int64_t offset = w.appended.stage_integer(std::move(values));
    vtk_write_dataarray_raw(w, "Int32", name, offset);
  }
}

void write_real_array(vtk_obj& w, std::string_view name, std::vector<double>&& values) {
  vtk_write_real_array(w, name, per_line, std::move(values));
}

// Column c of a row-major N x m table.
template <class T>
std::vector<T> column(const std::vector<T>& table, std::size_t n, std::size_t m, std::size_t c) {
  std::vector<T> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = table[i * m + c];
  return out;
}

template <class T>
T entry(const std::vector<T>& v, std::size_t i) {
  return i < v.size() ? v[i] : T{};
}

const interaction_obj* pairing_interaction(const surface_pairing_obj& pairing) {
  const int i = contact_interaction_index(pairing.interaction);
  return i < 0 ? nullptr : &contact.interactions[at(i)];
}

}  // namespace

void vtk_write_contact_to_nodes(vtk_obj& w, int /*threads*/, std::span<const double> u) {
  const std::size_t n = at(vtk_number_of_points());
  const std::size_t ndim = at(mdb.ndim);
  const std::size_t ns = ndim + 1;
  const bool fluid = !contact.fluid_interactions.empty();
  std::vector<std::int32_t> status(n, 0);
  std::vector<double> stress(n * ns, 0.0), distance(n * ndim, 0.0), water(n, 0.0);
  bool water_due = false;
  for (std::size_t p = 0; p < contact.pairings.size(); ++p)
    if (!contact_pairing_deleted(static_cast<int>(p)) && contact.pairings[p].has_water_dofs != 0) water_due = true;

  walk_contact_nodes(every_pairing, [&](const surface_pairing_obj& pairing, const surface_obj& a, const surface_obj& b,
                                        const contact_node_obj& node, int point) {
    // The converged state: the same as the current one after an increment is saved, and the
    // start state in the results of increment 0, which are written once the first increment has
    // converged but before it is saved.
    const std::size_t q = at(point);
    if (!contact_node_shows_stress({mdb, element, lib, contact}, pairing, a, b, node, point, u)) {
      status[q] = 0;
      std::fill_n(stress.begin() + static_cast<std::ptrdiff_t>(q * ns), ns, 0.0);
      for (std::size_t i = 0; i < ndim; ++i) distance[q * ndim + i] = entry(node.gap_conv, i);
      water[q] = 0.0;
      return;
    }
    status[q] = node.status_conv;
    for (std::size_t c = 0; c < ns; ++c) stress[q * ns + c] = contact_node_result_stress(node, c);
    for (std::size_t i = 0; i < ndim; ++i) distance[q * ndim + i] = entry(node.gap_conv, i);
    if (fluid && (a.has_water_dofs != 0 || b.has_water_dofs != 0)) water[q] = entry(node.stress_water_conv, 0);
  });

  static constexpr std::string_view stress_names[] = {"contact-Normal stress ", "contact-Shear stress x",
                                                      "contact-Shear stress y", "contact-Shear stress z"};
  static constexpr std::string_view distance_names[] = {"contact-Normal distance ", "contact-Shear distance 1",
                                                        "contact-Shear distance 2"};
  write_integer_array(w, "contact-Status        ", std::move(status));
  for (std::size_t c = 0; c < ns; ++c) write_real_array(w, stress_names[c], column(stress, n, ns, c));
  for (std::size_t c = 0; c < ndim; ++c) write_real_array(w, distance_names[c], column(distance, n, ndim, c));
  if (water_due) write_real_array(w, "contact-Normal stress water", std::move(water));
}

void vtk_write_contact_diagnostic_to_nodes(vtk_obj& w, int /*threads*/) {
  const std::size_t n = at(vtk_number_of_points());
  const std::size_t ndim = at(mdb.ndim);
  const std::size_t nseg = ndim + 1;
  // The nodes keep the coordinates of three segments in x and y only.
  constexpr std::size_t kept_segments = 3, kept_directions = 2, segment_nodes = 3;
  const std::size_t ndir = std::min(ndim, kept_directions);
  const std::size_t ncoords = nseg * ndir * segment_nodes;
  std::vector<std::int32_t> failed(n, 0), connected(n, 0), segment_types(n * nseg, 0);
  std::vector<double> xi(n, 0.0), eta(n, 0.0), penalty(n, 0.0), tangential(n, 0.0);
  std::vector<double> coords(n * ncoords, 0.0);

  walk_contact_nodes(every_pairing, [&](const surface_pairing_obj& pairing, const surface_obj&, const surface_obj&,
                                        const contact_node_obj& node, int point) {
    const std::size_t q = at(point);
    failed[q] = node.projection_failed;
    if (pairing.discretisation == contact_discretisation_kind::sts) {
      for (std::size_t s = 0; s < nseg && s < node.segment_nodes.size(); ++s)
        segment_types[q * nseg + s] = node.segment_nodes[s];
      for (std::size_t s = 0; s < std::min(nseg, kept_segments); ++s)
        for (std::size_t d = 0; d < ndir; ++d)
          for (std::size_t j = 0; j < segment_nodes; ++j)
            coords[q * ncoords + (s * ndir + d) * segment_nodes + j] =
                node.segment_points[s + kept_segments * d + kept_segments * kept_directions * j];
    }
    xi[q] = entry(node.xi, 0);
    if (ndim == 3) eta[q] = entry(node.xi, 1);
    connected[q] = node.connected_node;
    penalty[q] = node.penalties.empty() ? 0.0 : node.penalties.back();
    tangential[q] = node.tangential_penalty;
  });

  // Both encodings carry the same arrays.
  write_integer_array(w, "Contact projection failed", std::move(failed));
  if (ndim == 3) {
    write_real_array(w, "Convective coordinate Xi ", std::move(xi));
    write_real_array(w, "Convective coordinate Eta", std::move(eta));
  } else {
    write_real_array(w, "Convective coordinate    ", std::move(xi));
  }
  const bool segments =
      !contact.pairings.empty() && contact.pairings.front().discretisation == contact_discretisation_kind::sts;
  if (segments) {
    static constexpr std::string_view axis[] = {" x n", " y n"};
    for (std::size_t s = 0; s < nseg; ++s) {
      const std::string segment = "Segment " + std::to_string(s + 1);
      write_integer_array(w, segment, column(segment_types, n, nseg, s));
      for (std::size_t d = 0; d < ndir; ++d)
        for (std::size_t j = 0; j < segment_nodes; ++j)
          write_real_array(w, segment + std::string(axis[d]) + std::to_string(j + 1),
                           column(coords, n, ncoords, (s * ndir + d) * segment_nodes + j));
    }
  }
  write_integer_array(w, "Connected node   ", std::move(connected));
  write_real_array(w, "Penalty factor", std::move(penalty));
  write_real_array(w, "Tangential penalty factor", std::move(tangential));
}

void vtk_write_contact_solution_to_nodes(vtk_obj& w, int /*threads*/) {
  const std::size_t n = at(vtk_number_of_points());
  constexpr std::size_t nh = 6, nt = 2;
  std::vector<std::int32_t> interaction(n, 0);
  std::vector<double> void_ratio(n, 0.0), h(n * nh, 0.0), t(n * nt, 0.0);

  auto keep = [](const surface_pairing_obj& pairing) {
    const interaction_obj* i = pairing_interaction(pairing);
    return i != nullptr && i->law != nullptr && i->law->writes_state_variables;
  };
  walk_contact_nodes(keep, [&](const surface_pairing_obj& pairing, const surface_obj&, const surface_obj&,
                               const contact_node_obj& node, int point) {
    const std::size_t q = at(point);
    const interaction_obj& inter = *pairing_interaction(pairing);
    const std::vector<double>& sv = node.statev_conv;
    if (contact_law_kind_of(inter) == contact_law_kind::hypoplasticity) {
      void_ratio[q] = entry(sv, 1);
      for (std::size_t c = 0; c < nh; ++c) h[q * nh + c] = entry(sv, 2 + c);
    } else {
      const int k = inter.void_ratio_index;
      if (k >= 0) {
        void_ratio[q] = entry(sv, at(k));
        for (std::size_t c = 0; c < nh; ++c) h[q * nh + c] = entry(sv, at(k) + 1 + c);
      }
      t[q * nt] = entry(sv, 7);
      t[q * nt + 1] = entry(sv, 8);
    }
    interaction[q] = contact_interaction_index(node.interaction) + 1;
  });

  static constexpr std::string_view h_names[] = {"Contact h_11", "Contact h_22", "Contact h_33",
                                                 "Contact h_12", "Contact h_23", "Contact h_13"};
  write_integer_array(w, "Interaction no.", std::move(interaction));
  write_real_array(w, "Contact void ratio", std::move(void_ratio));
  for (std::size_t c = 0; c < nh; ++c) write_real_array(w, h_names[c], column(h, n, nh, c));
  write_real_array(w, "Stress t_p1", column(t, n, nt, 0));
  write_real_array(w, "Stress t_p2", column(t, n, nt, 1));
}

}  // namespace radide
