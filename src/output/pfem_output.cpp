// Set-up of the particle-method exchange output files.
#include "output/pfem_output.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "database/model_database.h"
#include "output/vtk_internal.h"
#include "report/report.h"
#include "tools/file_failure.h"

namespace radide {

namespace {

// The run's exchange-file registry; no step sets it up yet (see the header).
[[maybe_unused]] pfem_restart_obj pfem_restart;

constexpr std::string_view nodal_header = "X1, X2, X3, U1, U2, U3, V1, V2, V3, A1, A2, A3, PW, PA";
constexpr std::string_view mapped_header =
    "STRESS11, STRESS22, STRESS33, STRESS12, STRESS13, STRESS23, STRAIN11, STRAIN22, STRAIN33, STRAIN12, "
    "STRAIN13, STRAIN23, F11, F12, F13, F21, F22, F23, F31, F32, F33";

}  // namespace

void pfem_restart_obj::initialize(std::string_view dir) {
  // Testing both members catches an earlier call that created no file, since the directory is
  // stored even then. close_files clears neither, so closing does not permit another set-up.
  if (!names.empty() || !directory.empty()) report_error("The particle-method exchange files were set up twice.");
  directory = std::string(trim_right(dir));
  auto create = [this](const std::string& name, std::string_view header) {
    errno = 0;
    // Mode "x" makes the open fail if the file has appeared since the caller's existence check,
    // instead of emptying it.
    std::FILE* f = std::fopen(name.c_str(), "wx");
    if (f == nullptr) file_failure("The particle-method exchange file", name, "created", errno);
    if (!header.empty()) {
      std::fputs(std::string(header).c_str(), f);
      std::fputc('\n', f);
      // The stream stays open, so without the flush the header could sit in its buffer, unseen by
      // another program.
      std::fflush(f);
    }
    // Both lists grow only after a successful open, so one index means the same file in each.
    names.push_back(name);
    units.push_back(f);
  };
  for (const part_ty& part : mdb.parts)
    for (const int s : part.sections) {
      const section_ty& section = mdb.sections[static_cast<std::size_t>(s)];
      // Without an element set the name is empty: part P gives P__info.dat. A second such section
      // of P finds these files present and creates nothing.
      const std::string section_name =
          section.elset >= 0 ? std::string(trim_right(mdb.elsets[static_cast<std::size_t>(section.elset)].name)) : "";
      const std::string base = directory + "/" + std::string(trim_right(part.name)) + "_" + section_name;
      if (!std::filesystem::exists(base + "_info.dat")) create(base + "_info.dat", "");
      if (!std::filesystem::exists(base + "_nodal_values.dat")) {
        create(base + "_nodal_values.dat", nodal_header);
        if (!std::filesystem::exists(base + "_mapped_igp_values.dat"))
          create(base + "_mapped_igp_values.dat", mapped_header);
      }
    }
}

void pfem_restart_obj::close_files() {
  // The reference lets the null reach the registry, so a repeated call closes nothing twice.
  for (std::FILE*& f : units)
    if (f != nullptr) {
      std::fclose(f);
      f = nullptr;
    }
}

}  // namespace radide
