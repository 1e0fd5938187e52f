#include "database/material.h"

#include <algorithm>
#include <cctype>

namespace radide {

namespace {

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return trim_right(s);
}

// Comma-separated names, each trimmed; an empty (or blank) text gives no names.
std::vector<std::string> split_names(std::string_view text) {
  std::vector<std::string> out;
  if (trim(text).empty()) return out;
  for (;;) {
    const auto c = text.find(',');
    out.emplace_back(trim(text.substr(0, c)));
    if (c == std::string_view::npos) break;
    text.remove_prefix(c + 1);
  }
  return out;
}

}  // namespace

material_base_ty make_catalogue_entry(std::string_view name, std::string_view statev_names,
                                      std::vector<int> statev_positions, int nstatev, int nprops,
                                      std::string_view control_names,
                                      std::vector<double> control_defaults) {
  material_base_ty e;
  e.name = std::string(trim(name));
  std::transform(e.name.begin(), e.name.end(), e.name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  e.statev_names = split_names(statev_names);
  e.statev_positions = std::move(statev_positions);
  e.control_names = split_names(control_names);
  e.control_defaults = std::move(control_defaults);
  e.nstatev = nstatev;
  e.nprops = nprops;
  e.ncontrols = static_cast<int>(e.control_names.size());
  return e;
}

int catalogue_index(const std::vector<material_base_ty>& catalogue, std::string_view name) {
  name = trim_right(name);
  for (std::size_t i = 0; i < catalogue.size(); ++i)
    if (catalogue[i].name == name) return static_cast<int>(i);
  return -1;
}

int statev_index(const material_base_ty& entry, std::string_view name) {
  name = trim_right(name);
  const std::size_t n = std::min(entry.statev_names.size(), entry.statev_positions.size());
  for (std::size_t i = 0; i < n; ++i)
    if (entry.statev_names[i] == name) return entry.statev_positions[i];
  return -1;
}

}  // namespace radide
