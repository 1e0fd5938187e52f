// The table of user-routine slots: one loaded user library per kind of user routine. The slots
// are filled at start-up, after the deck is read, and only read while threads run; a slot that
// was not opened holds no routine and must not be called.
#pragma once
#include <array>
#include <string>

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

struct user_obj {
  std::array<dll_obj, 9> slots;
};

extern user_obj user;

}  // namespace radide::user_
