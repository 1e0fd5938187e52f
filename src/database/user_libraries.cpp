/*
 * Loads user routines from shared libraries and keeps each handle and entry point in a slot of the
 * global `user`. user_initialize_libraries scans the steps, initial conditions, amplitudes,
 * contact interactions and materials, and opens a slot only when one of them asks for it, so these
 * must be read first. open_slot builds the path and load_dll opens the file and finds the routine;
 * a failure in either is reported through report_error. Calls such as
 * amplitude_get_user_value_at_time then go through the stored pointer.
 */
#include "database/user_libraries.h"

#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/model_database.h"
#include "report/report.h"

namespace radide::user_ {

user_obj user;

namespace fs = std::filesystem;

namespace {

std::string loader_message() {
  // dlerror returns null when no error is pending and clears the message it returns, so call this
  // once, directly after the failing call.
  const char* e = dlerror();
  return e != nullptr ? std::string(e) : std::string("no message from the loader");
}

// Sets the slot's file (./<name>.so in the working directory, absolute) and symbol and opens it.
void open_slot(user_obj& u, int slot) {
  dll_obj& d = u.slots[static_cast<std::size_t>(slot)];
  const std::string name(slot_names[static_cast<std::size_t>(slot)]);
  std::error_code ec;
  const fs::path dir = fs::current_path(ec);
  if (ec) report_error("load_dll: The working directory could not be determined: " + ec.message());
  const std::string file = (dir / (name + ".so")).string();
  if (file.size() > max_library_path)
    report_error("load_dll: The path of the user library " + name + ".so is longer than " +
                 std::to_string(max_library_path) + " characters: " + file);
  d.file = file;
  // Library and routine share one name. dlsym needs the exact exported symbol, so a routine
  // written in C++ must be declared extern "C".
  d.symbol = name;
  load_dll(d);
}

}  // namespace

void load_dll(dll_obj& slot) {
  std::error_code ec;
  if (!fs::is_regular_file(slot.file, ec))
    report_error("load_dll: Could not load the user subroutine: " + slot.file +
                 ". The file does not exist or is not a regular file. Filename: " + slot.file);
  // Discards any older loader error, so that loader_message can only report the dlopen below.
  dlerror();
  // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
  // not in mid-run; RTLD_LOCAL keeps its symbols from serving libraries loaded later.
  slot.handle = dlopen(slot.file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (slot.handle == nullptr)
    report_error("load_dll: Could not load the user subroutine: " + slot.file + ". " +
                 "Make sure the file exists and is compiled for Linux and the appropriate 64-bit system. " +
                 "Filename: " + slot.file + ". " + loader_message());
  dlerror();
  slot.routine = dlsym(slot.handle, slot.symbol.c_str());
  if (slot.routine == nullptr)
    report_error("The procedure " + slot.symbol + " in file " + slot.file + " could not be found. " +
                 loader_message());
}

void user_initialize_libraries(user_obj& u) {
  for (dll_obj& d : u.slots) d = dll_obj{};
  const auto& init = cdb.initial_state;
  // Requests are gathered over all steps before opening, so several steps with *READ STRESS still
  // open the library once.
  bool read_stress = false, read_state = false;
  for (const step_ty& s : cdb.steps) {
    if (s.read_stress != 0) read_stress = true;
    if (s.read_state != 0) read_state = true;
  }
  if (read_stress || (init.stress.defined != 0 && init.stress.kind == "USER")) open_slot(u, slot_initial_stress);
  bool user_state = false;
  for (const initial_state_ty& c : init.state_variables)
    if (c.kind == "USER") user_state = true;
  // A step with *READ STATE needs its routine as one with *READ STRESS does, whatever the
  // initial conditions: without it the step would take nothing, silently.
  if (read_state || user_state) open_slot(u, slot_initial_state_variables);
  if (cdb.user_bc != 0) open_slot(u, slot_boundary_conditions);
  for (const amplitude_ty& a : amplitudes)
    if (a.user != 0) {
      open_slot(u, slot_amplitude);
      // One library serves all user amplitudes, so the first match is enough.
      break;
    }
  for (const interaction_obj& i : contact.interactions)
    if (i.user != 0) {
      open_slot(u, slot_contact_properties);
      break;
    }
  // The slot is the outer loop so that a model using both material routines opens both, each once
  // however many materials share it.
  for (const int slot : {slot_material, slot_material_unsat})
    for (const material_ty& m : mdb.materials)
      if (m.mechanical.traits.user_library_slot == slot) {
        open_slot(u, slot);
        break;
      }
  for (const step_ty& s : cdb.steps)
    for (const distributed_load_ty& l : s.dloads)
      if (l.user != 0) {
        // dlopen of an open library returns its handle again with one more reference.
        open_slot(u, slot_load);
        break;
      }
}

void user_destruct_libraries(user_obj& u) {
  const auto& init = cdb.initial_state;
  auto close = [&](int slot) {
    dll_obj& d = u.slots[static_cast<std::size_t>(slot)];
    if (d.handle == nullptr) return;
    if (dlclose(d.handle) != 0) report_error("The dynamic library " + d.file + " could not be freed. " + loader_message());
    // Clearing the handle makes another close of this slot return early, and clearing routine
    // removes a pointer into unloaded code.
    d.handle = nullptr;
    d.routine = nullptr;
  };
  if (init.stress.defined != 0 && init.stress.kind == "USER") close(slot_initial_stress);
  for (const initial_state_ty& c : init.state_variables)
    if (c.kind == "USER") {
      close(slot_initial_state_variables);
      break;
    }
}

void amplitude_get_user_value_at_time(std::span<double, 3> values, const time_ty& time, int nprops,
                                      std::span<const double> props) {
  // Components that the routine does not write stay zero.
  values[0] = values[1] = values[2] = 0.0;
  const dll_obj& d = user.slots[static_cast<std::size_t>(slot_amplitude)];
  if (d.routine == nullptr) report_error("The user amplitude routine user_amplitude is not loaded.");
  const double t[3] = {time.t, time.dt, time.t_end};
  const double none = 0.0;
  // The cast cannot be checked, so the library routine must match user_amplitude_fn exactly.
  // Without properties it receives the address of a single zero, not a null pointer; nprops is
  // passed on as given and must not exceed the size of props.
  reinterpret_cast<user_amplitude_fn>(d.routine)(t, &nprops, props.empty() ? &none : props.data(), values.data());
  if (std::isnan(values[0]) || std::isnan(values[1]) || std::isnan(values[2]))
    report_error("The user defined amplitude values are NAN.");
}

}  // namespace radide::user_
