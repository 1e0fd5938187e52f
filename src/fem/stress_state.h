// The stress state of an element type: plane strain, axisymmetric or three-dimensional. It holds
// what the kinematics of the three differ in, so that the element code asks it instead of
// branching on the dimension and the axisymmetry:
//   - the Voigt size: 4 in 2D (11, 22, 33, 12), 6 in 3D (11, 22, 33, 12, 13, 23);
//   - the hoop strain of axisymmetric types, N_k / r in row 33 (zero in plane strain);
//   - the radius weight of axisymmetric types, 2 pi r on the volume factor of a point.
// The radial coordinate of axisymmetric types is the first one.
#pragma once
#include <cstdint>
#include <numbers>
#include <span>

#include "database/element_library.h"

namespace radide::fem {

class stress_state {
 public:
  enum class kind : std::uint8_t { plane_strain, axisymmetric, three_dimensional };

  constexpr stress_state() = default;
  constexpr explicit stress_state(kind k) : k_(k) {}
  // The state of an element of ndim dimensions, axisymmetric or not (2D only). An ndim other than
  // 2 and 3 stops the run.
  static stress_state of(int ndim, bool axisymmetric);
  static stress_state of(const element_type_ty& type) { return of(type.ndim, type.axisymmetric); }

  constexpr kind state() const { return k_; }
  constexpr bool axisymmetric() const { return k_ == kind::axisymmetric; }
  constexpr int ndim() const { return k_ == kind::three_dimensional ? 3 : 2; }
  constexpr int voigt_size() const { return k_ == kind::three_dimensional ? 6 : 4; }

  // Radius of a point at position x (axisymmetric), 0 for the other states, which do not read it.
  constexpr double radius(std::span<const double> x) const { return axisymmetric() ? x[0] : 0.0; }
  // Volume factor of a point from weight * det(J): times 2 pi r in axisymmetry.
  constexpr double volume(double weight_det, double radius) const {
    return axisymmetric() ? weight_det * (2.0 * std::numbers::pi * radius) : weight_det;
  }
  // Entry of node k in the hoop row (33) of B: N_k / r in axisymmetry, 0 otherwise.
  constexpr double hoop(double n_k, double radius) const { return axisymmetric() ? n_k / radius : 0.0; }

 private:
  kind k_ = kind::plane_strain;
};

}  // namespace radide::fem
