/*
 * Picks the element that a projection point moves into by comparing node numbers. The local
 * coordinates tell which edge of the current face was crossed, face_node turns the face positions
 * of that edge into mesh nodes, and first_holding scans the candidates for an element with those
 * nodes. Both entry points fall back on the current element, so a caller sees an unchanged result
 * when nothing matches. Candidate order decides between several matches.
 */
#include "contacts/contact_neighbour_walk.h"

#include <algorithm>
#include <cmath>

#include "contacts/contact_context.h"
#include "contacts/contact_faces.h"
#include "database/element_records.h"
#include "database/model_database.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr double band = 1.02;

// Mesh node at position k of face `face` of element e.
int face_node(const contact_context& ctx, int e, int face, int k) {
  // A negative index wraps to a huge size_t in at(), so the two bounds tests also turn negative
  // positions into -1.
  const element_base_ty& el = ctx.elements.no[at(e)];
  const std::span<const int> row = contact_face_row(element_type_of(el.itype).shape, face);
  return at(k) < row.size() && at(row[at(k)]) < el.nodes.size() ? el.nodes[at(row[at(k)])] : -1;
}

// A missing node (-1) is held by no element, so requiring it rejects every candidate.
bool holds(const contact_context& ctx, int e, int node) {
  const std::vector<int>& nodes = ctx.elements.no[at(e)].nodes;
  return node >= 0 && std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// First candidate other than `current` that holds `a` and `b` (b < 0: a alone) and neither of
// `not1`, `not2` (when given); -1 when none.
int first_holding(const contact_context& ctx, int current, std::span<const int> candidates, int a, int b = -1,
                  int not1 = -1, int not2 = -1) {
  for (int e : candidates) {
    if (e == current) continue;
    if (!holds(ctx, e, a) || (b >= 0 && !holds(ctx, e, b))) continue;
    if ((not1 >= 0 && holds(ctx, e, not1)) || (not2 >= 0 && holds(ctx, e, not2))) continue;
    return e;
  }
  return -1;
}

// The edges of a quadrilateral face: its two corners and its mid-edge position.
struct edge {
  int c1, c2, mid;
};
constexpr edge xi_minus{0, 3, 7}, xi_plus{1, 2, 5}, eta_minus{0, 1, 4}, eta_plus{2, 3, 6};

}  // namespace

int get_next_element_label_triangle(const contact_context& ctx, std::span<const double> xi, int /*start*/, int current,
                                    std::span<const int> candidates, int face) {
  // Lower bound of both coordinates: 1 - 1.02 = -0.02.
  const double t = 1.0 - band;
  const int c1 = face_node(ctx, current, face,
                           0), c2 = face_node(ctx, current, face, 1), c3 = face_node(ctx, current, face, 2);
  int next = -1;
  if (xi[0] > t && xi[1] > t && xi[0] + xi[1] > band) {
    next = first_holding(ctx, current, candidates, c2, c3);
    return next < 0 ? current : next;
  }
  // Past both lower bounds, as at (-0.05, -0.05), the edge c1-c3 is tried first and c1-c2 only if
  // it gives no element.
  if (xi[0] < t) next = first_holding(ctx, current, candidates, c1, c3);
  if (next < 0 && xi[1] < t) next = first_holding(ctx, current, candidates, c1, c2);
  return next < 0 ? current : next;
}

int get_next_element_label(const contact_context& ctx, std::span<const double> xi, int start, int current,
                           std::span<const int> candidates, int face) {
  if (std::abs(xi[0]) == band || std::abs(xi[1]) == band) return current;
  const edge* e1 = xi[0] > band ? &xi_plus : xi[0] < -band ? &xi_minus : nullptr;
  const edge* e2 = xi[1] > band ? &eta_plus : xi[1] < -band ? &eta_minus : nullptr;
  if ((e1 == nullptr && e2 == nullptr) || start < 0 || start > 7) return current;
  const auto node = [&](int k) { return face_node(ctx, current, face, k); };
  int next = -1;
  const auto across = [&](const edge& e) {
    // The candidates are expected to hold the start node already, so from one corner only the
    // edge's other corner is tested. A start node off this edge finds nothing.
    if (start == e.c1) return first_holding(ctx, current, candidates, node(e.c2));
    if (start == e.c2) return first_holding(ctx, current, candidates, node(e.c1));
    if (start == e.mid) return first_holding(ctx, current, candidates, node(start));
    return -1;
  };
  if (e1 == nullptr || e2 == nullptr) {
    next = across(e1 != nullptr ? *e1 : *e2);
  } else {
    // The crossed corner and its two neighbours along the crossed edges.
    const int corner = e1->c1 == e2->c1 || e1->c1 == e2->c2 ? e1->c1 : e1->c2;
    // Example: xi_plus {1, 2} and eta_plus {2, 3} share corner 2, which gives n1 = 1 and n2 = 3.
    const int n1 = e1->c1 == corner ? e1->c2 : e1->c1;
    const int n2 = e2->c1 == corner ? e2->c2 : e2->c1;
    if (start == corner) {
      const int start_node = node(start);
      // With more than two elements at the corner, those holding n1 or n2 are passed over, which
      // leaves the one diagonally across; with fewer, another candidate at the corner is enough.
      const std::size_t connected = start_node >= 0 ? ctx.model.nodes[at(start_node)].elements.size() : 0;
      next = connected > 2 ? first_holding(ctx, current, candidates, start_node, -1, node(n1), node(n2))
                           : first_holding(ctx, current, candidates, start_node);
    } else if (start == n1 || start == e1->mid) {
      next = across(*e1);
    } else if (start == n2 || start == e2->mid) {
      next = across(*e2);
    }
  }
  return next < 0 ? current : next;
}

}  // namespace radide
