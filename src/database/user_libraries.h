// The table of user-routine slots: one loaded user library per kind of user routine. The slots
// are filled at start-up, after the deck is read, and only read while threads run; a slot that
// was not opened holds no routine and must not be called.
#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace radide {
struct time_ty;
}

namespace radide::user_ {

// One user library: the dlopen handle and the dlsym address of its entry routine (null when
// not loaded), the library path and the entry symbol.
struct dll_obj {
  void* handle = nullptr;
  void* routine = nullptr;
  std::string file;
  std::string symbol;
};

// Slot positions (0-based) in user_obj::slots, in the table's fixed order.
inline constexpr int slot_initial_stress = 1 - 1;
inline constexpr int slot_initial_pore_water_pressure = 2 - 1;
inline constexpr int slot_initial_state_variables = 3 - 1;
inline constexpr int slot_boundary_conditions = 4 - 1;
inline constexpr int slot_amplitude = 5 - 1;
inline constexpr int slot_contact_properties = 6 - 1;
inline constexpr int slot_load = 7 - 1;
inline constexpr int slot_material = 8 - 1;
inline constexpr int slot_material_unsat = 9 - 1;

// Library base names (user_<x>) of the slots, in slot order; the file is ./<name>.so and the
// entry symbol <name>.
inline constexpr std::array<std::string_view, 9> slot_names = {
    "user_initial_stress", "user_initial_pore_water_pressure", "user_initial_state_variables",
    "user_boundary_conditions", "user_amplitude", "user_contact_properties", "user_load", "user_material",
    "user_material_unsat"};

// Longest library path accepted (the path field's length).
inline constexpr std::size_t max_library_path = 1024;

struct user_obj {
  std::array<dll_obj, 9> slots;
};

extern user_obj user;

// The user amplitude routine: time[0] step time, time[1] increment, time[2] step end time;
// the number of properties and the properties; it writes the value and its first and second
// time derivatives into values[0..2].
using user_amplitude_fn = void (*)(const double* time, const int* nprops, const double* props, double* values);

// Opens the library of one slot whose `file` and `symbol` are set (RTLD_NOW | RTLD_LOCAL) and
// looks up its entry routine. The file must be a regular file. Stops the run, naming the path
// and the loader's own message, on any failure.
void load_dll(dll_obj& slot);

// Resets every slot and opens the library of every slot the model needs: initial stresses
// (TYPE=STRESS, USER or a step with *READSTRESS), initial state variables (a USER block or a
// step with *READSTATE), user boundary conditions, user amplitudes, user contact
// properties, user distributed loads, USER and USER_UNSAT materials. The libraries are taken
// from the working directory. The initial pore-pressure slot is never opened: nothing calls it.
void user_initialize_libraries(user_obj& u);

// Closes the initial-stress and initial-state-variable libraries when the deck's initial
// conditions are of type USER (before user_initialize_libraries opens them again).
void user_destruct_libraries(user_obj& u);

// Calls the user amplitude routine (slot 5) and stops the run when a value is NaN or the routine
// is not loaded. values = value, first and second time derivative.
void amplitude_get_user_value_at_time(std::span<double, 3> values, const time_ty& time, int nprops,
                                      std::span<const double> props);

}  // namespace radide::user_
