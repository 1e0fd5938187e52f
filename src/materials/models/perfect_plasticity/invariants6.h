// Stress invariants of a 6-vector (system order 11, 22, 33, 12, 13, 23, plain shears) and their
// first derivatives with respect to the six components, for double or dual6 numbers.
#pragma once
#include <array>

namespace radide::plasticity {

template <class T>
struct invariants6 {
  T p;                    // mean stress, tension positive
  std::array<T, 6> dev;   // deviator (shears are the stress's own)
  T J2, J3;               // J3 = det of the deviator
  std::array<T, 6> dJ3;   // dJ3 / dsigma (shear derivatives count both tensor entries)
};

// Into an existing record (the model's kept evaluations), without a copy.
template <class T>
void invariants_into(const std::array<T, 6>& s, invariants6<T>& r) {
  r.p = (s[0] + s[1] + s[2]) / 3.0;
  r.dev = {s[0] - r.p, s[1] - r.p, s[2] - r.p, s[3], s[4], s[5]};
  const auto& d = r.dev;
  r.J2 = 0.5 * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + d[3] * d[3] + d[4] * d[4] + d[5] * d[5];
  r.J3 = d[0] * d[1] * d[2] + 2.0 * d[3] * d[4] * d[5] - d[0] * d[5] * d[5] - d[1] * d[4] * d[4] -
         d[2] * d[3] * d[3];
  const T third = r.J2 / 3.0;
  r.dJ3 = {d[1] * d[2] - d[5] * d[5] + third, d[0] * d[2] - d[4] * d[4] + third,
           d[0] * d[1] - d[3] * d[3] + third, 2.0 * (d[4] * d[5] - d[2] * d[3]),
           2.0 * (d[3] * d[5] - d[1] * d[4]), 2.0 * (d[3] * d[4] - d[0] * d[5])};
}

template <class T>
invariants6<T> invariants_of(const std::array<T, 6>& s) {
  invariants6<T> r;
  invariants_into(s, r);
  return r;
}

// d sqrt(J2) / dsigma = (s11, s22, s33, 2 s12, 2 s13, 2 s23) / (2 sqrt(J2)).
template <class T>
std::array<T, 6> dsqrtJ2(const invariants6<T>& inv, const T& sqJ2) {
  std::array<T, 6> r;
  const T r1 = 1.0 / sqJ2, r2 = 0.5 * r1;
  for (std::size_t i = 0; i < 3; ++i) r[i] = inv.dev[i] * r2;
  for (std::size_t i = 3; i < 6; ++i) r[i] = inv.dev[i] * r1;
  return r;
}

}  // namespace radide::plasticity
