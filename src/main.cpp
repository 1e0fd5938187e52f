// radide: finite-element analysis of geotechnical boundary-value problems.
#include <cstdio>
#include <string>

#include "database/settings.h"
#include "report/report.h"

int main(int argc, char** argv) {
  using namespace radide;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("inp=", 0) == 0 || a.rfind("INP=", 0) == 0) settings.input_name = a.substr(4);
    if (a.rfind("out=", 0) == 0 || a.rfind("OUT=", 0) == 0) settings.output_name = a.substr(4);
  }
  if (settings.output_name.empty()) settings.output_name = settings.input_name;
  if (settings.output_name.empty()) settings.output_name = "radide";
  report_construct(report, settings.output_name);
  report_destruct(report);
  return 0;
}
