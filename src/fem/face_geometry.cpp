/*
 * Computes unit normals, tangents, the derivative of the normal by the node coordinates, and the
 * size of element faces, which are edges for plane elements. All of these start from base_vectors,
 * which sums shape function derivatives times node coordinates at one point; cross products and
 * lengths of its vectors give the rest. The three vector routines work on face coordinates and
 * points handed in by the caller and fill flat arrays point by point, whereas calc_face_area
 * extracts the face nodes and picks its own integration rule.
 */
#include "fem/face_geometry.h"

#include <cmath>
#include <string>

#include "fem/faces.h"
#include "fem/integration_rules.h"
#include "fem/kernel_stop.h"
#include "fem/shape_functions.h"
#include "math/tensor_ops.h"

namespace radide::fem {

namespace {

// Shape of the face of an element shape.
element_shape face_shape(element_shape shape, const char* caller) {
  // Solids have surfaces as faces and plane shapes have lines; a beam has no face here and stops
  // the run.
  switch (shape) {
    case element_shape::hexahedral: return element_shape::rectangular;
    case element_shape::tetrahedral: return element_shape::triangular;
    case element_shape::rectangular:
    case element_shape::triangular: return element_shape::beam;
    default:
      kernel_stop({caller, "got unknown element shape:", shape_name(shape)});
  }
}

// Edges leave the third component 0, so one function serves both plane and solid elements.
double norm(const vec3& v) { return std::hypot(v[0], v[1], v[2]); }

// Covariant base vectors of the face at one point: t1 (and t2 for faces). Edges: t has the
// ndim components of the coordinates and a third component 0.
void base_vectors(element_shape fshape, int ndim, int nnodes_face, std::span<const double> face_coords,
                  std::span<const double> xi, vec3& t1, vec3& t2, double* dn) {
  // dn is scratch space from the caller and holds fdim entries per node; 2 * max_nodes covers the
  // largest case.
  const int fdim = shape_dim(fshape);
  shape_function_derivative(std::span<double>(dn, fdim * nnodes_face), xi, fdim, nnodes_face, fshape);
  // Both vectors are sums and must start at zero. For edges t2 stays zero, and so does the third
  // component when ndim is 2.
  t1 = {0, 0, 0};
  t2 = {0, 0, 0};
  for (int k = 0; k < nnodes_face; ++k)
    for (int i = 0; i < ndim; ++i) {
      t1[i] += dn[k * fdim] * face_coords[k * ndim + i];
      if (fdim == 2) t2[i] += dn[k * fdim + 1] * face_coords[k * ndim + i];
    }
}

// [v]x, the matrix of w -> v x w.
mat33 skew(const vec3& v) { return {{{0, -v[2], v[1]}, {v[2], 0, -v[0]}, {-v[1], v[0], 0}}}; }

}  // namespace

// Surfaces get -(t1 x t2) / |t1 x t2|, edges get t1 turned by 90 degrees counter-clockwise. A
// square numbered counter-clockwise in the x-y plane thus has the normal (0, 0, -1), and an edge
// from (0, 0) to (2, 0) has t1 = (1, 0) and the normal (0, 1).
void get_normal_vector_of_face(const face_kind& face, std::span<const double> face_coords,
                               std::span<const double> xi_face, std::span<double> normal) {
  const element_shape fshape = face_shape(face.shape, "get_normal_vector_of_face");
  for (int i = 0; i < face.npoints * face.ndim; ++i) normal[i] = 0.0;
  double dn[2 * max_nodes];
  for (int ip = 0; ip < face.npoints; ++ip) {
    vec3 t1, t2;
    base_vectors(fshape, face.ndim, face.nnodes_face, face_coords, xi_face.subspan(ip * face.ndim_face, face.ndim_face),
                 t1, t2, dn);
    if (shape_dim(fshape) == 2) {
      const vec3 c = cross_r8(t1, t2);
      const double l = norm(c);
      // Written as a negation so that a NaN length stops the run as well.
      if (!(l > 0.0)) kernel_stop({"Subroutine \"get_normal_vector_of_face\": the face has zero size"});
      for (int i = 0; i < 3; ++i) normal[ip * face.ndim + i] = -c[i] / l;
    } else {
      const double l = norm(t1);
      const double n[2] = {-t1[1] / l, t1[0] / l};
      // An edge of zero length divides 0 by 0; the NaN fails the comparison, and the negation
      // turns that into a stop.
      if (!(std::abs(1.0 - std::hypot(n[0], n[1])) < 1e-6))
        kernel_stop({"Subroutine \"get_normal_vector_of_face\": length of normal vector is not equal to one or "
                     "greater than the defined tolerance of 10e-6"});
      normal[ip * face.ndim] = n[0];
      normal[ip * face.ndim + 1] = n[1];
    }
  }
}

void get_tangential_vector_of_face(const face_kind& face, std::span<const double> face_coords,
                                   std::span<const double> xi_face, std::span<double> tangent) {
  const element_shape fshape = face_shape(face.shape, "get_tangential_vector_of_face");
  // There is one tangent per edge and two per surface, stored side by side for each component: at
  // ip = 1, i = 2, the second tangent of a surface is entry (1 * 3 + 2) * 2 + 1 = 11.
  const int nt = face.ndim - 1;
  for (int i = 0; i < face.npoints * face.ndim * nt; ++i) tangent[i] = 0.0;
  double dn[2 * max_nodes];
  for (int ip = 0; ip < face.npoints; ++ip) {
    vec3 t1, t2;
    base_vectors(fshape, face.ndim, face.nnodes_face, face_coords, xi_face.subspan(ip * face.ndim_face, face.ndim_face),
                 t1, t2, dn);
    const double l1 = norm(t1);
    if (shape_dim(fshape) == 2) {
      const double l2 = norm(t2);
      for (int i = 0; i < 3; ++i) {
        // Each tangent is scaled by its own length and not made orthogonal to the other, so on a
        // skewed face the two are not perpendicular.
        tangent[(ip * face.ndim + i) * nt] = t1[i] / l1;
        tangent[(ip * face.ndim + i) * nt + 1] = t2[i] / l2;
      }
    } else {
      for (int i = 0; i < 2; ++i) tangent[(ip * face.ndim + i) * nt] = t1[i] / l1;
      if (!(std::abs(1.0 - std::hypot(tangent[ip * face.ndim * nt], tangent[(ip * face.ndim + 1) * nt])) < 1e-6))
        kernel_stop({"Subroutine \"get_tangential_vector_of_face\": length of normal vector is not equal to one "
                     "or greater than the defined tolerance of 1e-6"});
    }
  }
}

// Entry ((ip * nnodes_face + k) * ndim + i) * ndim + j of dnormal is the derivative of normal
// component i at point ip by coordinate j of face node k. The normal is the one from
// get_normal_vector_of_face, so the signs of both routines must change together.
void get_derivation_of_normal_vector_of_face(const face_kind& face, std::span<const double> face_coords,
                                             std::span<const double> xi_face, std::span<double> dnormal) {
  const element_shape fshape = face_shape(face.shape, "get_derivation_of_normal_vector_of_face");
  const bool is_face = shape_dim(fshape) == 2;
  // Only surfaces are refused here; quadratic edges go through.
  if (is_face && face.interpolation == element_interpolation::quadratic)
    kernel_stop({"get_derivation_of_normal_vector_of_face: quadratic interpolation not covered"});
  for (int i = 0; i < face.npoints * face.nnodes_face * face.ndim * face.ndim; ++i) dnormal[i] = 0.0;
  const int fdim = shape_dim(fshape);
  double dn[2 * max_nodes];
  for (int ip = 0; ip < face.npoints; ++ip) {
    vec3 t1, t2;
    base_vectors(fshape, face.ndim, face.nnodes_face, face_coords, xi_face.subspan(ip * face.ndim_face, face.ndim_face),
                 t1, t2, dn);
    // Unnormalised normal n and its derivative A_k = dn/dx_k by the coordinates of node k.
    const vec3 e3{0, 0, 1};
    // For an edge, e3 x t1 = (-t1[1], t1[0], 0), the same direction as its normal above, so no
    // sign change is needed later.
    const vec3 n = is_face ? cross_r8(t1, t2) : cross_r8(e3, t1);
    const double l = norm(n);
    const mat33 s1 = skew(t1), s2 = skew(t2), s3 = skew(e3);
    for (int k = 0; k < face.nnodes_face; ++k) {
      // Moving node k by d changes t1 by dN/dxi_1 * d and t2 by dN/dxi_2 * d. The change of t1 x
      // t2 is therefore dN/dxi_2 [t1]x d - dN/dxi_1 [t2]x d, the minus coming from swapping the
      // factors of d x t2.
      mat33 A;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          A[i][j] = is_face ? dn[k * fdim + 1] * s1[i][j] - dn[k * fdim] * s2[i][j] : dn[k * fdim] * s3[i][j];
      // d(n/|n|) = A/|n| - n (n^T A)/|n|^3; faces carry the sign of their inward normal.
      double nA[3];
      // n^T A serves to take out the part of the change along n, since a unit vector can only turn
      // and not lengthen.
      for (int j = 0; j < 3; ++j) nA[j] = n[0] * A[0][j] + n[1] * A[1][j] + n[2] * A[2][j];
      const double sign = is_face ? -1.0 : 1.0;
      for (int i = 0; i < face.ndim; ++i)
        for (int j = 0; j < face.ndim; ++j)
          dnormal[((ip * face.nnodes_face + k) * face.ndim + i) * face.ndim + j] =
              sign * (A[i][j] / l - n[i] * nA[j] / (l * l * l));
    }
  }
}

// For plane elements the result is the length of the edge.
double calc_face_area(element_shape shape, element_interpolation interpolation, int iface, int ndim,
                      std::span<const double> element_coords) {
  const element_shape fshape = face_shape(shape, "calc_face_area");
  const int nnodes_face = face_node_count(shape, interpolation);
  int ngp = 0;
  switch (shape) {
    // Faces with more than four nodes take the 9-point rule.
    case element_shape::hexahedral: ngp = nnodes_face == 4 ? 4 : 9; break;
    case element_shape::tetrahedral: ngp = nnodes_face == 3 ? 1 : 3; break;
    default: ngp = nnodes_face; break;
  }
  // Sized for a nine-node face in space; fc narrows it to the entries in use.
  double face_coords[3 * 9];
  const std::span<double> fc(face_coords, ndim * nnodes_face);
  if (ndim == 3)
    transform_brick_to_face(iface, shape, interpolation, element_coords, 3, fc);
  else
    transform_face_to_beam(iface, shape, interpolation, element_coords, 2, fc);
  const quadrature_rule& rule = integration_rule(fshape, ngp);
  double area = 0.0, dn[2 * max_nodes];
  for (int p = 0; p < ngp; ++p) {
    vec3 t1, t2;
    base_vectors(fshape, ndim, nnodes_face, fc, rule.xi.subspan(p * rule.dim, rule.dim), t1, t2, dn);
    // Sums weight times local surface scale. A flat 2 x 2 square has |t1 x t2| = 1 at its four
    // points of weight 1, giving 4.
    area += rule.weights[p] * (rule.dim == 2 ? norm(cross_r8(t1, t2)) : norm(t1));
  }
  // On a flat three-node triangle t1 and t2 are two of its sides and span a parallelogram of twice
  // its area. The factor presumes triangle weights that sum to 1.
  return shape == element_shape::tetrahedral ? 0.5 * area : area;
}

// Only the first n components count, so both spans need at least n entries; n = 0 gives 0.
double distance_point_to_point(std::span<const double> point_a, std::span<const double> point_b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += (point_a[i] - point_b[i]) * (point_a[i] - point_b[i]);
  return std::sqrt(s);
}

}  // namespace radide::fem
