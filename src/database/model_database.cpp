/*
 * Holds the global model database and the hash table that turns deck labels into 0-based
 * positions. The table probes linearly from a label's home slot and grows before it is more than
 * half full, so a search always reaches a free slot and ends. The remaining functions trace an
 * equation number back to its node for messages and guard the labels of generated nodes against
 * integer overflow.
 */
#include "database/model_database.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <string>

#include "report/report.h"

namespace radide {

model_database mdb;

std::size_t label_table::home(int label) const {
  // Fibonacci hashing: the top bits of the label times 2^64 / golden ratio.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(label)) *
                                   0x9E3779B97F4A7C15ULL) >> shift_);
}

// n_slots must be a power of two, because the probe mask and the shift both rely on it.
void label_table::rehash(std::size_t n_slots) {
  std::vector<slot> old = std::move(slots_);
  slots_.assign(n_slots, slot{});
  // For 16 slots the shift is 60, leaving the top four bits as a home slot from 0 to 15.
  shift_ = 64 - std::countr_zero(n_slots);
  // Reset first, since insert counts each entry again.
  count_ = 0;
  for (const slot& s : old)
    if (s.position >= 0) insert(s.label, s.position);
}

void label_table::reserve(int n) {
  // For n = 100 this stops at 256, the first power of two not below 200.
  std::size_t need = 16;
  while (need < 2 * static_cast<std::size_t>(std::max(n, 0))) need *= 2;
  if (need > slots_.size()) rehash(need);
}

void label_table::clear() {
  std::fill(slots_.begin(), slots_.end(), slot{});
  count_ = 0;
}

bool label_table::insert(int label, int position) {
  // The ninth entry in 16 slots needs 18 > 16 and doubles the table. An empty table grows here
  // too, before home uses its shift.
  if (2 * (static_cast<std::size_t>(count_) + 1) > slots_.size()) rehash(std::max<std::size_t>(16, 2 * slots_.size()));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(label);; i = (i + 1) & mask) {
    slot& s = slots_[i];
    if (s.position < 0) {
      s = slot{label, position};
      ++count_;
      return true;
    }
    if (s.label == label) return false;
  }
}

int label_table::find(int label) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(label);; i = (i + 1) & mask) {
    const slot& s = slots_[i];
    if (s.position < 0) return -1;
    if (s.label == label) return s.position;
  }
}

int node_of_equation(int i) {
  for (int n = 0; n < static_cast<int>(mdb.nodes.size()); ++n) {
    const node_ty& node = mdb.nodes[static_cast<std::size_t>(n)];
    // A node with first_dof 6 and three dofs matches equations 6 to 8; one without dofs matches
    // none.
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

int label_above(int largest, long long above, std::string_view what) {
  // Widened before adding, so the sum cannot wrap before the check.
  const long long label = static_cast<long long>(largest) + above;
  if (label > INT_MAX)
    report_error("The " + std::string(what) + " needs the label " + std::to_string(label) +
                 ", above the largest node label " + std::to_string(largest) + " of the model, but labels end at " +
                 "2147483647: use smaller node labels.");
  return static_cast<int>(label);
}

}  // namespace radide
