// Set-up of the exchange files for a coupled particle-method program: per section of every
// part, in the exchange directory D, the files D/<part>_<section>_info.dat,
// D/<part>_<section>_nodal_values.dat (with its column header) and
// D/<part>_<section>_mapped_igp_values.dat (with its column header). A section is named by its
// element set. Existing files are kept: the nodal-values and mapped-values files are created
// together, only when the nodal-values file does not exist yet. The created files stay open in
// the registry. No writer of exchange values exists; the set-up stands alone.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace radide {

struct pfem_restart_obj {
  std::string directory;
  std::vector<std::string> names;  // registered files, in the order of creation
  std::vector<std::FILE*> units;

  // Creates the missing files of every section of every part in `dir` (which must exist). A
  // second call, or a file that cannot be created, stops the run.
  void initialize(std::string_view dir);
  void close_files();
};

}  // namespace radide
