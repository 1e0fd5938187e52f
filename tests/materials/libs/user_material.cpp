// A user material library for the tests. user_material: linear elasticity with Young's modulus
// props[0] and Poisson's ratio props[1]. user_material_unsat: the same plus the volumetric
// stiffness (s / props[3])^props[2] of the suction s on the normal block, with the derivative of
// that stiffness by the suction in dsig_ds. Both count their calls in the first state variable.
// Stresses and strains in the Voigt order 11, 22, 33, 12 (, 13, 23), engineering shears; the
// tangent ncomp x ncomp column by column. With seven state variables or more both also keep what
// they were handed: the point's coordinates in 2-4, the name's length in 5, the length of its buffer
// in 6 and sum_i (i + 1) c_i of its characters in 7.
#include <cmath>
#include <cstddef>

namespace {

void elastic(int n, const double* props, double bulk_extra, const double* dstrain, double* stress, double* tangent) {
  const double E = props[0], nu = props[1];
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu)), G = E / (2.0 * (1.0 + nu));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double d = 0.0;
      if (i < 3 && j < 3) d = lambda + bulk_extra + (i == j ? 2.0 * G : 0.0);
      else if (i == j) d = G;
      tangent[i + j * n] = d;
    }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) stress[i] += tangent[i + j * n] * dstrain[j];
}

void record(const char* name, int name_length, std::size_t name_len, const double* coords, int nstate,
            double* statev) {
  if (nstate < 7) return;
  for (int i = 0; i < 3; ++i) statev[1 + i] = coords[i];
  statev[4] = name_length;
  statev[5] = static_cast<double>(name_len);
  double sum = 0.0;
  for (int i = 0; i < name_length; ++i) sum += (i + 1) * static_cast<unsigned char>(name[i]);
  statev[6] = sum;
}

}  // namespace

extern "C" void user_material(const char* name, const int* name_length, const int* elem, const int* point,
                              const int* kstep, const int* kinc, const int* ncomp, const int* nprops, const int* nstate,
                              const double* strain, const double* dstrain, const double* coords, const double* time,
                              const double* dtime, const double* props, double* statev, double* stress,
                              double* tangent, std::size_t name_len) {
  (void)name, (void)name_length, (void)elem, (void)point, (void)kstep, (void)kinc, (void)nprops, (void)strain;
  (void)coords, (void)time, (void)dtime, (void)name_len;
  elastic(*ncomp, props, 0.0, dstrain, stress, tangent);
  if (*nstate > 0) statev[0] += 1.0;
  record(name, *name_length, name_len, coords, *nstate, statev);
}

extern "C" void user_material_unsat(const char* name, const int* name_length, const int* elem, const int* point,
                                    const int* kstep, const int* kinc, const int* ncomp, const int* nprops,
                                    const int* nstate, const double* strain, const double* dstrain,
                                    const double* coords, const double* time, const double* dtime,
                                    const double* props, double* statev, double* stress, double* tangent,
                                    const void* sat, const double* suction, const double* dsuction,
                                    const double* dSe_ds, const double* dSe_de, double* dsig_ds,
                                    std::size_t name_len) {
  (void)name, (void)name_length, (void)elem, (void)point, (void)kstep, (void)kinc, (void)nprops, (void)strain;
  (void)coords, (void)time, (void)dtime, (void)sat, (void)dsuction, (void)dSe_ds, (void)dSe_de, (void)name_len;
  const double s = *suction, m = props[2], s_ref = props[3];
  const double f_s = s > 0.0 ? std::pow(s / s_ref, m) : 0.0;
  elastic(*ncomp, props, f_s, dstrain, stress, tangent);
  for (int i = 0; i < *ncomp; ++i) dsig_ds[i] = i < 3 && s > 0.0 ? m * f_s / s : 0.0;
  if (*nstate > 0) statev[0] += 1.0;
  record(name, *name_length, name_len, coords, *nstate, statev);
}
