#include "database/model_database.h"

namespace radide {

model_database mdb;

bool label_map_ty::insert(int label, int position) {
  return positions.try_emplace(label, position).second;
}

int label_map_ty::find(int label) const {
  const auto it = positions.find(label);
  return it == positions.end() ? -1 : it->second;
}

}  // namespace radide
