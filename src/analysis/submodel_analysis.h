// Submodel analysis: at chosen increments of a step the master model's current state is saved
// as a restart set in <job>_mastermodel_restart, the program runs itself on the submodel deck,
// and the strain amplitude that the submodel computed is read back into the master model.
//
// The submodel program lies next to the running executable; it is started with the argument
// vector {program, inp=<deck>, out=<deck>_<increment>, oldjob=<job>, ncpus=<the run's threads>}
// (the master waits meanwhile, so the submodel uses the master's threads) and its exit status
// is checked. The amplitudes are read from the submodel's restart set of the step after the
// master's step, for every element whose points carry the amplitude state variable.
#pragma once
#include <string>

namespace radide {

struct analysis;

// 1-based index of the state variable that holds the strain amplitude of the high-cycle
// accumulation models; the submodel writes the amplitude it reads back into it.
inline constexpr int statepsampl = 100;
// Largest strain amplitude taken over from a submodel run.
inline constexpr double submodel_amplitude_cap = 0.001;

// Called at the top of every pass of the increment loop of step `istep` (0-based) with the
// driver's increment counter (0 at the first pass): checks the deck and the program, and runs
// the submodel when it is due.
void submodel_analysis(const analysis& run, int istep, int increment);

// Reads the amplitudes of the submodel run of increment `increment` back (the run's job name
// is <deck>_<increment>); exposed for the tests.
void read_submodel_analysis(int istep, int increment);

// The submodel program: the file `program` next to the running executable.
std::string submodel_program_path(const std::string& program);

}  // namespace radide
