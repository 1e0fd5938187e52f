// radide: finite-element analysis of geotechnical boundary-value problems.
#include "database/element_library.h"
#include "database/settings.h"
#include "input/command_line.h"
#include "input/read_input.h"
#include "materials/material_library.h"
#include "report/report.h"

int main(int argc, char** argv) {
  using namespace radide;
  read_command_prompt(argc, argv);
  report_construct(report, settings.output_name);
  lib.build_element_library();
  build_material_library();
  read_input_file(settings.input_name);
  report_destruct(report);
  return 0;
}
