// Entries of the user material routines (USER and USER_UNSAT), loaded from a user library: the
// arguments go by address, the tangent column by column, the hidden length of the name last.
#include "materials/models/user/user_entries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "database/material.h"
#include "materials/material_master.h"
#include "materials/saturation.h"
#include "report/report.h"
#include "tools/strings.h"
#include "database/user_libraries.h"

namespace radide {

namespace {

// Name handed to the user routines: the trimmed block name and a NUL, in a fixed buffer.
struct user_name {
  // Room for 256 characters and the NUL, with one byte spare. The zero fill leaves NULs behind a
  // shorter name as well.
  std::array<char, 258> text{};
  int length = 0;
  explicit user_name(std::string_view name) {
    name = trim_right(name);
    // Longer names are cut to 256 characters. length leaves out the NUL, so the write at
    // text[length] stays inside the buffer.
    length = static_cast<int>(std::min<std::size_t>(name.size(), 256));
    // An empty view may carry a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (length > 0) std::memcpy(text.data(), name.data(), static_cast<std::size_t>(length));
    text[static_cast<std::size_t>(length)] = '\0';
  }
};

// Column-major ncomp x ncomp copy of a tangent for the user routines, and back.
void to_column_major(const mat66& d, int n, std::array<double, 36>& t) {
  // The n x n block is packed without gaps: with n = 4, component (1,2) goes to 1 + 2*4 = 9.
  // Entries from n*n on keep what t held, zero in both callers.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) t[static_cast<std::size_t>(i + j * n)] = d[i][j];
}
// Writes only the leading n x n block; components of d outside it keep their values.
void from_column_major(const std::array<double, 36>& t, int n, mat66& d) {
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) d[i][j] = t[static_cast<std::size_t>(i + j * n)];
}


// Fetches the routine from its library slot. An empty slot is reported with material, model and
// element before the pointer can be called.
void* user_routine(int slot, const umat_io& io, std::string_view what) {
  void* routine = user_::user.slots[static_cast<std::size_t>(slot)].routine;
  if (routine == nullptr)
    report_error("The user material routine " + std::string(what) + " is not loaded, but the material " +
                 std::string(trim_right(io.mech->name)) + " uses the model " +
                 std::string(trim_right(io.mech->keyword)) + " (element no. " + integer4_to_string(io.elem) +
                 ").");
  return routine;
}

void call_user_material(umat_io& io, voigt6& sig, mat66& d) {
  // The slot holds an untyped pointer, so the compiler cannot check the cast: slot and function
  // type must be changed together.
  auto fn = reinterpret_cast<user_material_fn>(user_routine(user_::slot_material, io, "user_material"));
  const mechanical_ty& m = *io.mech;
  const user_name name(m.name);
  std::array<double, 36> t{};
  to_column_major(d, io.ncomp, t);
  // Stress and state variables are passed in place and the routine updates them directly; only the
  // tangent goes through the copy t. The last argument counts the NUL, unlike name_length: a
  // two-letter name gives 2 and 3. The name buffer lives only until this function returns.
  fn(name.text.data(), &name.length, &io.elem, &io.point, &io.kstep, &io.kinc, &io.ncomp, &m.nprops, &io.nstate,
     io.strain.data(), io.dstrain.data(), io.position.data(), &io.time, &io.dtime, m.props.data(), io.statev.data(),
     sig.data(), t.data(), static_cast<std::size_t>(name.length) + 1);
  from_column_major(t, io.ncomp, d);
}

void call_user_material_unsat(umat_io& io, voigt6& sig, mat66& d, voigt6& scratch) {
  auto fn = reinterpret_cast<user_material_unsat_fn>(
      user_routine(user_::slot_material_unsat, io, "user_material_unsat"));
  const mechanical_ty& m = *io.mech;
  const user_name name(m.name);
  std::array<double, 36> t{};
  to_column_major(d, io.ncomp, t);
  // The unsaturated data count as present only if saturation, suction and dsig_ds are all given.
  // Otherwise the routine gets an empty record and zeros, so it receives valid addresses either
  // way.
  const bool with_data = io.sat != nullptr && io.suction != nullptr && io.dsig_ds != nullptr;
  saturation_ty empty;  // owns nothing: no allocation
  const double zero = 0.0;
  const saturation_ty* sat = with_data ? io.sat : &empty;
  const double* suction = with_data ? io.suction : &zero;
  // The suction increment is optional on its own: if it alone is absent, the routine sees 0 beside
  // the real suction and saturation.
  const double* dsuction = with_data && io.dsuction != nullptr ? io.dsuction : &zero;
  const double* dse_ds = with_data ? &io.sat->dSe_ds : &zero;
  const double* dse_de = with_data ? &io.sat->dSe_de : &zero;
  // Without the data the routine still needs somewhere to write its stress derivative by suction;
  // scratch takes it.
  double* dsig_ds = with_data ? io.dsig_ds->data() : scratch.data();
  fn(name.text.data(), &name.length, &io.elem, &io.point, &io.kstep, &io.kinc, &io.ncomp, &m.nprops, &io.nstate,
     io.strain.data(), io.dstrain.data(), io.position.data(), &io.time, &io.dtime, m.props.data(), io.statev.data(),
     sig.data(), t.data(), sat, suction, dsuction, dse_ds, dse_de, dsig_ds, static_cast<std::size_t>(name.length) + 1);
  from_column_major(t, io.ncomp, d);
}

// The user routine returns void and so has no status to pass on; the outcome is success whenever
// the call comes back.
model_outcome integrate_user(umat_io& io, voigt6& sig, mat66& d, voigt6&) {
  call_user_material(io, sig, d);
  return model_outcome::success;
}

model_outcome integrate_user_unsat(umat_io& io, voigt6& sig, mat66& d, voigt6& scratch) {
  call_user_material_unsat(io, sig, d, scratch);
  return model_outcome::success;
}

}  // namespace

// The slot in traits names the same library routine that integrate_user fetches, so the two must
// agree.
const model_entry user_entry{
    .name = "USER",
    .catalogue = {},
    .integrate = integrate_user,
    .check = check_nothing,
    .parameters = {},
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = false,
    .skip_on_zero = false,
    .stop_reason = "",
    .traits = {.user_library_slot = user_::slot_material},
};

const model_entry user_unsat_entry{
    .name = "USER_UNSAT",
    .catalogue = {},
    .integrate = integrate_user_unsat,
    .check = check_nothing,
    .parameters = {},
    .family = model_family::none,
    .optional_props = 0,
    .receives_error = false,
    .skip_on_zero = false,
    .stop_reason = "",
    .traits = {.user_library_slot = user_::slot_material_unsat},
};

}  // namespace radide
