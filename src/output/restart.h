// Restart settings of the run: which step a restart (or a particle-method exchange) reads, and
// which variant the restart writer produces.
#pragma once

namespace radide {

struct restart_obj {
  int restart_step = 0;      // STEP= of *RESTARTREAD or *PFEMREAD; 0 when the deck has none
  int restart_submodel = 0;  // SUBMODEL given on that line
  int pfem_read = 0;         // 1 when that line is *PFEMREAD
  int pfem_write = 0;        // 1 after *PFEMWRITE, 0 after *RESTARTWRITE
};

extern restart_obj restart;

}  // namespace radide
