#include "database/model_database.h"

#include <string>

namespace radide {

model_database mdb;

bool label_map_ty::insert(int label, int position) {
  return positions.try_emplace(label, position).second;
}

int label_map_ty::find(int label) const {
  const auto it = positions.find(label);
  return it == positions.end() ? -1 : it->second;
}

int node_of_equation(int i) {
  for (int n = 0; n < static_cast<int>(mdb.nodes.size()); ++n) {
    const node_ty& node = mdb.nodes[static_cast<std::size_t>(n)];
    if (i >= node.first_dof && i < node.first_dof + static_cast<int>(node.dof_names.size())) return n;
  }
  return -1;
}

std::string equation_text(int i) {
  const int n = node_of_equation(i);
  if (n < 0) return "equation " + std::to_string(i + 1);
  const node_ty& node = mdb.nodes[static_cast<std::size_t>(n)];
  return "node " + std::to_string(node.label) + ", " +
         std::string(dof_name(node.dof_names[static_cast<std::size_t>(i - node.first_dof)]));
}

}  // namespace radide
