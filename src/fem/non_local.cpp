/*
 * Works on a single state variable across the integration points of an element set. Smoothing and
 * random fields share the same path: points_with_variable collects the points and their
 * coordinates, a numerical routine computes one value per point in that order, and store writes
 * the values back into the current and converged states. The collected order is therefore the link
 * between values and points and must not change in between. The solution reset is separate and
 * works directly on the vectors and the stored strains.
 */
#include "fem/non_local.h"

#include <cmath>
#include <string>

#include "database/calculation_database.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "fem/gather_scatter.h"
#include "fem/integration_rules.h"
#include "math/lapack.h"
#include "report/report.h"
#include "solver/pardiso.h"

namespace radide {

// The generator keeps its state between calls, so a field depends on how many numbers were drawn
// before it as well as on the seed.
std::mt19937_64& run_random_generator() {
  static std::mt19937_64 generator(random_seed);
  return generator;
}

std::vector<double> ip_coords(int e) {
  const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
  const element_type_ty& type = element_type_of(el.itype);
  std::vector<double> x(static_cast<std::size_t>(type.ndim * type.nnodes));
  gather_coordinates(e, x);
  std::vector<double> points(static_cast<std::size_t>(type.ndim * type.ngp));
  fem::integration_point_position(points, x, type.nnodes, type.ngp, type.ndim, type.shape);
  return points;
}

// The weight falls to 1/e of its peak at a distance of len. The factor in front is the same for
// all pairs with the same len and cancels in the quotient of smooth_values.
double weight_function(std::span<const double> x1, std::span<const double> x2, double len) {
  constexpr double sqrt_pi = 1.7724538509055159;
  double r2 = 0.0;
  for (std::size_t i = 0; i < x1.size(); ++i) r2 += (x1[i] - x2[i]) * (x1[i] - x2[i]);
  return std::exp(-r2 / (len * len)) / (len * sqrt_pi);
}

namespace {

// The points of a set that carry state variable k: element, point and coordinates, in set order
// and point order.
struct set_points {
  int ndim = 0;
  std::vector<int> elem, point;
  std::vector<double> coords;
};

// The set must not mix dimensions: ndim is overwritten by each element and the last one counts for
// the whole coordinate array.
set_points points_with_variable(std::span<const int> elements, int k) {
  set_points p;
  for (int e : elements) {
    const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    p.ndim = element_type_of(el.itype).ndim;
    const std::vector<double> x = ip_coords(e);
    for (std::size_t i = 0; i < el.ip.size(); ++i) {
      // The variable k exists only if statev holds at least k + 1 entries, so k = 2 needs a size
      // of 3.
      if (static_cast<int>(el.ip[i].statev.size()) <= k) continue;
      p.elem.push_back(e);
      p.point.push_back(static_cast<int>(i));
      p.coords.insert(p.coords.end(), x.begin() + static_cast<std::ptrdiff_t>(i) * p.ndim,
                      x.begin() + static_cast<std::ptrdiff_t>(i + 1) * p.ndim);
    }
  }
  return p;
}

// Writing the converged state too keeps the value when the current state is later restored from
// it. A point without a converged counterpart gets the current value only.
void store(const set_points& p, std::size_t i, int k, double value) {
  element_base_ty& el = element.no[static_cast<std::size_t>(p.elem[i])];
  const std::size_t q = static_cast<std::size_t>(p.point[i]);
  el.ip[q].statev[static_cast<std::size_t>(k)] = value;
  if (q < el.ip_conv.size() && static_cast<int>(el.ip_conv[q].statev.size()) > k)
    el.ip_conv[q].statev[static_cast<std::size_t>(k)] = value;
}

}  // namespace

std::vector<double> smooth_values(std::span<const double> coords, int ndim, std::span<const double> values,
                                  double len) {
  const std::size_t n = values.size();
  const std::size_t d = static_cast<std::size_t>(ndim);
  std::vector<double> smoothed(n);
  const long long count = static_cast<long long>(n);
#pragma omp parallel for schedule(static)
  // Every iteration reads the unchanged input and writes only its own smoothed[i], so the threads
  // need no locking. The work grows with the square of the number of points.
  for (long long ii = 0; ii < count; ++ii) {
    const std::size_t i = static_cast<std::size_t>(ii);
    const std::span<const double> xi(coords.data() + i * d, d);
    double num = 0.0, den = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double w = weight_function(xi, coords.subspan(j * d, d), len);
      num += w * values[j];
      // The point itself is among the j, with the largest weight. Dividing by the sum of weights
      // leaves a constant field unchanged, also near the edge of the set.
      den += w;
    }
    smoothed[i] = num / den;
  }
  return smoothed;
}

void smooth_state_variable(std::span<const int> elements, int k, double len) {
  const set_points p = points_with_variable(elements, k);
  std::vector<double> values(p.elem.size());
  // All old values are copied out before any is overwritten; smoothing in place would make the
  // result depend on the point order.
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = element.no[static_cast<std::size_t>(p.elem[i])].ip[static_cast<std::size_t>(p.point[i])]
                    .statev[static_cast<std::size_t>(k)];
  const std::vector<double> smoothed = smooth_values(p.coords, p.ndim, values, len);
  for (std::size_t i = 0; i < smoothed.size(); ++i) store(p, i, k, smoothed[i]);
}

bool non_local_smoothing(int istep, int inc) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  const non_local_ty& n = step.non_local;
  if (n.active == 0 || n.elset < 0) return false;
  if (!non_local_due(n, inc, cdb.time, step.time.dt)) return false;
  // The request counts state variables from 1, whereas the storage index k starts at 0.
  smooth_state_variable(mdb.elsets[static_cast<std::size_t>(n.elset)].members, n.nstatev - 1, n.local_len);
  return true;
}

std::vector<double> random_field(std::span<const double> coords, int ndim, double a, double b, double L,
                                 std::mt19937_64& rng) {
  const int n = ndim > 0 ? static_cast<int>(coords.size()) / ndim : 0;
  std::vector<double> s(static_cast<std::size_t>(n), 0.0);
  if (n == 0) return s;
  // Standard deviation of a uniform distribution on [a, b]; for a = 0 and b = 1 it is about 0.289.
  const double sigma = (b - a) / (2.0 * std::sqrt(3.0));
  const std::size_t nn = static_cast<std::size_t>(n);
  const std::size_t d = static_cast<std::size_t>(ndim);
  std::vector<double> c(nn * nn);
  for (std::size_t q = 0; q < nn; ++q)
    for (std::size_t p = 0; p < nn; ++p) {
      double r2 = 0.0;
      for (std::size_t i = 0; i < d; ++i) r2 += (coords[p * d + i] - coords[q * d + i]) * (coords[p * d + i] - coords[q * d + i]);
      c[p + q * nn] = sigma * sigma * std::exp(-std::sqrt(r2) / L);
    }
  std::vector<double> lambda(nn), work(4 * nn);
  // dsyev requires a workspace of at least 3n - 1 entries, which 4n covers for every n from 1 on.
  const int lwork = 4 * n;
  int info = 0;
  {
    // One BLAS thread: the same deck gives the same field whatever the thread count.
    const serial_blas_scope serial;
    // On return c no longer holds the covariance: its column i is the eigenvector that belongs to
    // lambda[i].
    dsyev_("V", "U", &n, c.data(), &n, lambda.data(), work.data(), &lwork, &info, 1, 1);
  }
  if (info != 0)
    report_error("The eigen-decomposition of the covariance matrix of a random field failed (dsyev status " +
                 std::to_string(info) + ").");
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (std::size_t i = 0; i < nn; ++i) {
    // A covariance matrix has no negative eigenvalues, but rounding can leave tiny ones, for which
    // the square root would give NaN without the absolute value. Exactly one number is drawn per
    // eigenvalue.
    const double f = (uniform(rng) - 0.5) * std::sqrt(std::abs(lambda[i]));
    for (std::size_t p = 0; p < nn; ++p) s[p] += f * c[p + i * nn];
  }
  // The weighted eigenvectors have zero mean, so the shift puts the mean at the middle of [a, b].
  for (double& v : s) v += 0.5 * (a + b);
  return s;
}

void auto_correlation(int entry, int condition) {
  initial_state_set_ty& r =
      cdb.initial_state.state_variables[static_cast<std::size_t>(condition)].sets[static_cast<std::size_t>(entry)];
  const int k = r.variable_index;
  if (r.set_index < 0 || k < 0 || r.values.size() < 3) return;
  // Written as a negated comparison so that a NaN length is refused as well. The three values are
  // the bounds a and b and the correlation length.
  if (!(r.values[2] > 0.0))
    report_error("The correlation length of the FLUCTUATION initial condition of element set " + r.name +
                 " must be positive.");
  const set_points p = points_with_variable(mdb.elsets[static_cast<std::size_t>(r.set_index)].members, k);
  // One draw per analysis: the initial state set up again (the first increment cut back) takes
  // the same field, the one its start state was written with.
  if (r.field.size() != p.elem.size())
    r.field = random_field(p.coords, p.ndim, r.values[0], r.values[1], r.values[2], run_random_generator());
  for (std::size_t i = 0; i < r.field.size(); ++i) store(p, i, k, r.field[i]);
}

void reset_solution(std::string_view option, std::vector<double>& u, std::vector<double>& u0) {
  if (option.find("DISPLACEMENT") != std::string_view::npos) {
    const degrees_of_freedom& d = mdb.dof;
    const std::pair<int, const std::vector<int>*> kinds[] = {{d.has_u1, &d.u1}, {d.has_u2, &d.u2}, {d.has_u3, &d.u3}};
    for (const auto& [present, list] : kinds) {
      if (present == 0) continue;
      for (int eq : *list) {
        // Equation numbers outside the vector are passed over, and u0 is checked separately
        // because it may be shorter than u.
        if (eq < 0 || static_cast<std::size_t>(eq) >= u.size()) continue;
        u[static_cast<std::size_t>(eq)] = 0.0;
        if (static_cast<std::size_t>(eq) < u0.size()) u0[static_cast<std::size_t>(eq)] = 0.0;
      }
    }
  }
  // The two tests are independent, so a text that contains both words resets both.
  if (option.find("STRAIN") != std::string_view::npos) {
    const long long n = static_cast<long long>(element.no.size());
#pragma omp parallel for schedule(static)
    for (long long e = 0; e < n; ++e) {
      element_base_ty& el = element.no[static_cast<std::size_t>(e)];
      for (auto* pts : {&el.ip, &el.ip_conv})
        for (integration_point_obj& ip : *pts) std::fill(ip.strain.begin(), ip.strain.end(), 0.0);
    }
  }
}

}  // namespace radide
