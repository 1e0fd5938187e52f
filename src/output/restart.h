// Restart settings of the run and the restart files: which step a restart (or a particle-method
// exchange) reads, which variant the restart writer produces, and the writer and reader of the
// plain-text restart set of a step.
//
// A restart set of step s lies in one directory: one file per node (_node_<n>_step_<s>.dat),
// one per element (_element_<e>_step_<s>.dat), the right-hand side (_RHS_step_<s>.dat), the
// dynamic forces (_F_DYN_step_<s>.dat), the external forces of the last accepted increment
// (_F_EXT_step_<s>.dat), the penalty constraints' forces of the last accepted iteration
// (_constraint_forces_step_<s>.dat), the model the set belongs to (_model_step_<s>.dat: node
// labels, coordinates, equations and degrees of freedom, element labels, types and nodes, set
// members), the elements' static forces and selective-point states
// (_element_states_step_<s>.dat), with contact pairings the contact points
// (_contact_points_step_<s>.dat) and, when a step up to s saves reaction forces, the saved
// reaction forces (_reaction_forces_step_<s>.dat); n and e are 1-based positions in the node and
// element lists. The mark _complete_step_<s>.dat (the time) is removed before the set is written
// and written after all its other files: a set without it is incomplete and is not read. The master state of a submodel analysis uses the suffix "_submodel.dat" in place of
// ".dat". Every file holds one value per line: E18.8 in node and element files, E18.10 in the
// right-hand-side and dynamic-forces files.
//
// Node file: time, x, y, z (0 in 2D), then u, v and a at the node's ndim displacement dofs,
// then u at its PW and PA dofs when it has them, v and a at those dofs, and u, v and a at its
// water displacements W1 .. Wndim when it has them; then its contact block (contact nodes).
// Element file: time, model number (1-based catalogue position of the material's mechanical
// model, 0 for a user model), per point the stress and strain (ntens each), per point the void
// ratio, per point the deformation gradient column by column, the state variables and element
// variables (variable by variable, all points each), then per point the phantom-elasticity and
// phantom-viscosity stresses (zeros when the point has none).
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radide {

struct restart_obj {
  std::string directory;         // <job>_restart, set by initialize
  std::string master_directory;  // <job>_mastermodel_restart, set by initialize in master mode
  int restart_step = 0;      // STEP= of *RESTARTREAD or *PFEMREAD; 0 when the deck has none
  int restart_submodel = 0;  // SUBMODEL given on that line
  int pfem_read = 0;         // 1 when that line is *PFEMREAD
  int pfem_write = 0;        // 1 after *PFEMWRITE, 0 after *RESTARTWRITE (last one of the deck)

  // Sets the directory of this run (master = false) or of the master state (master = true) and
  // creates it empty. The directory that a restart of this run reads is kept as it is.
  void initialize(std::string_view job, bool master);
  // Writes the restart set of step `step` (1-based) at total time `time`: into `directory`, or
  // into `master_directory` with the submodel names. With `exchange` the particle-method exchange
  // files (output/pfem_exchange.h) take the place of the node, element and global files; the
  // dynamic-forces file is written in both cases. Existing files of the step are replaced. A file
  // that cannot be written stops the run, naming it.
  // `constraint_forces` are the penalty constraints' forces of the last accepted iteration (from
  // which the first increment after a restart measures what its constraints changed).
  void write_results(int step, double time, bool submodel, bool exchange,
                     std::span<const double> constraint_forces) const;
  // Reads the restart set of step `step` from `dir` into the solution, its converged copy, the
  // elements' point states (current and converged), the total time, the converged right-hand
  // side, the converged dynamic and external forces, the converged constraint forces, the
  // elements' static forces and the reaction forces saved by the steps up to `step`; with
  // pfem_read from the particle-method exchange files instead (output/pfem_exchange.h). The
  // saved state goes to the nodes and elements of the same labels; a model whose mesh differs
  // from the saved one stops the run, naming the difference. A set without its completion mark,
  // or a missing, short, long or unreadable file stops the run, naming it.
  // `constraint_forces` receives the saved constraint forces.
  void read_results(int step, const std::string& dir, bool submodel, std::vector<double>& constraint_forces) const;
};

extern restart_obj restart;

// File of kind `kind` ("node", "element", "RHS", "F_DYN", ...) of the set of step `step` in
// `dir`; `number` is the 1-based node or element position (unused for the other kinds).
std::string restart_file_name(const std::string& dir, std::string_view kind, int number, int step, bool submodel);

// All values of a restart file, one number per line. A missing or empty file, or a line that
// is not one number, stops the run naming the file.
std::vector<double> restart_read_values(const std::string& name);

// 0-based position in an element file of state variable j (0-based) of point k (0-based), for an
// element of nip points and ntens stress components.
std::size_t restart_element_statev_position(int nip, int ntens, int j, int k);

// The directory a restarted run reads: <oldjob>_restart, or <oldjob>_mastermodel_restart with
// SUBMODEL.
std::string restart_reading_directory(std::string_view old_job, bool submodel);

// Restart set-up of the run: creates the run's restart directory when a step writes restart
// data. Called once before the first step.
void restart_initialize_run(std::string_view job);

}  // namespace radide
