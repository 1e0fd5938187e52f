#include "database/database_teardown.h"

#include <vector>

#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"

namespace radide {

namespace {

// Frees the list and everything its records own (clear() would keep the capacity).
template <class T>
void release(std::vector<T>& list) {
  std::vector<T>{}.swap(list);
}

}  // namespace

void destruct_database() {
  release(mdb.nodes);
  release(mdb.nsets);
  release(mdb.elsets);
  release(mdb.materials);
  release(mdb.user_elements);
  mdb.label_map = label_table{};
  release(element.no);
  release(cdb.steps);
  release(contact.surfaces);
  release(contact.interactions);
  release(contact.pairings);
  release(contact.options);
}

}  // namespace radide
