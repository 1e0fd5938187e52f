/*
 * Sums storage into three tables: model database, system of equations and whole run. The first two
 * charge fixed bits per entry, while the run table measures element and contact records by the
 * capacity of their vectors. Sizes come from the globals mdb, element and soe as they stand at the
 * call. The tables share memory_obj: the database estimate and record_program_image have to fill
 * it before the run table reads it, otherwise those terms count from zero. Each table also passes
 * its total to note_memory_estimate in its own argument, with zeros in the other two.
 */
#include "analysis/memory_estimate.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "contacts/contact_segments.h"
#include "database/contact_records.h"
#include "database/element_records.h"
#include "report/out_of_memory.h"
#include "database/model_database.h"
#include "soe/soe.h"
#include "tools/strings.h"
#include "workload/workload.h"

namespace radide {

namespace {

constexpr const char* rule = "   - - - - - - - - - - - - - - - - - - - - - - - - - ";

void line(std::FILE* u, const std::string& text) { std::fprintf(u, "%s\n", text.c_str()); }

// Writes one item line of the given megabytes and returns them.
int item_mb(std::FILE* u, const char* label, int mb) {
  // Takes a value already in megabytes; a size in bits goes through item, which converts it first.
  line(u, std::string("      ") + label + integer4_to_string(mb) + " [MB]");
  return mb;
}

// Writes one item line and returns its megabytes.
int item(std::FILE* u, const char* label, std::int64_t bits) { return item_mb(u, label, bits_to_mb(bits)); }

void head(std::FILE* u, const char* title) {
  line(u, "    ");
  line(u, rule);
  line(u, std::string("   ") + title);
  line(u, rule);
}

void tail(std::FILE* u, int total) {
  line(u, rule);
  line(u, "   Total estimate: " + integer4_to_string(total) + " [MB]");
  line(u, rule);
  // Flushing hands the finished table to the system, so it stays in the log if the run ends
  // abruptly later.
  std::fflush(u);
}

// Signed 64-bit length, so that products with bits per entry are not formed in 32-bit integers and
// sums do not mix signed and unsigned types.
template <class T, class A>
std::int64_t len(const std::vector<T, A>& v) {
  return static_cast<std::int64_t>(v.size());
}

std::int64_t set_bits(const std::vector<set_ty>& sets) {
  std::int64_t b = 0;
  // A set with 1000 members gives 32 * 1000 + 2048 = 34048 bits; an empty set still counts its
  // 2048.
  for (const set_ty& s : sets) b += 32 * len(s.members) + 2048;
  return b;
}

// A heap block of a vector: its capacity and the allocator's header.
template <class T, class A>
std::int64_t heap(const std::vector<T, A>& v) {
  constexpr std::int64_t allocator_header = 16;
  // A vector without capacity owns no block and is charged no header; ten doubles of capacity give
  // 80 + 16 = 96 bytes. sizeof(T) covers the entries themselves but not blocks they own, so nested
  // vectors have to be added by the caller.
  return v.capacity() == 0 ? 0 : static_cast<std::int64_t>(v.capacity() * sizeof(T)) + allocator_header;
}

// Counts just the blocks that the point's vectors own; the point object itself is already part of
// heap() of the vector holding it. A new vector member of the point has to be added here to be
// counted.
std::int64_t point_bytes(const integration_point_obj& p) {
  return heap(p.stress) + heap(p.strain) + heap(p.stress_phantom) + heap(p.stress_viscous) + heap(p.statev) +
         heap(p.svars);
}

std::int64_t aux_bytes(const element_aux_state_ty& p) { return heap(p.strain) + heap(p.svars); }

// Bytes the element records hold: each record with its current and converged point states.
std::int64_t element_record_bytes() {
  const std::int64_t n_el = len(element.no);
  // The reduction adds the threads' partial sums to this starting value, so the array of records
  // is counted once.
  std::int64_t b = heap(element.no);
#pragma omp parallel for schedule(static) reduction(+ : b)
  for (std::int64_t i = 0; i < n_el; ++i) {
    const element_base_ty& el = element.no[static_cast<std::size_t>(i)];
    b += heap(el.nodes) + heap(el.dof_map) + heap(el.f_static_conv) + heap(el.f_static) + heap(el.uel_props) +
         heap(el.c) + heap(el.ip) + heap(el.ip_conv) + heap(el.aux) + heap(el.aux_conv);
    // The point objects were counted with heap(el.ip) and heap(el.ip_conv) above; this adds what
    // their own vectors hold.
    for (const auto* points : {&el.ip, &el.ip_conv})
      for (const integration_point_obj& p : *points) b += point_bytes(p);
    for (const auto* points : {&el.aux, &el.aux_conv})
      for (const element_aux_state_ty& p : *points) b += aux_bytes(p);
  }
  return b;
}

// The element term of the model-database table, with its fixed bits per entry.
std::int64_t element_table_bits() {
  const std::int64_t n_el = len(element.no);
  std::int64_t element_bits = 0;
#pragma omp parallel for schedule(static) reduction(+ : element_bits)
  for (std::int64_t i = 0; i < n_el; ++i) {
    const element_base_ty& el = element.no[static_cast<std::size_t>(i)];
    const std::int64_t n = len(el.ip);
    // The first point's sizes stand for all n points of the element. An element without points
    // passes zeros, and element_memory_bits then drops the point term.
    const integration_point_obj* p = el.ip.empty() ? nullptr : &el.ip.front();
    element_bits += element_memory_bits(n, p ? len(p->stress) : 0, p ? len(p->strain) : 0, p ? len(p->statev) : 0,
                                        el.ndof, len(el.nodes));
  }
  return element_bits;
}

}  // namespace

std::int64_t node_memory_bits(std::int64_t c, std::int64_t x, std::int64_t d) {
  // With c = 4, x = 2, d = 2 this is 32 * 6 + 64 * 2 + 16 * 2 = 352 bits; with c = 1 the floor of
  // 3 applies and the result is 320.
  return 32 * (std::max<std::int64_t>(c, 3) + 2) + 64 * std::max<std::int64_t>(x, 2) + 16 * d;
}

std::int64_t element_memory_bits(std::int64_t n, std::int64_t s, std::int64_t e, std::int64_t v, std::int64_t f,
                                 std::int64_t k) {
  // The strain size e enters twice, with floors 4 and 2. For n = 4, s = 4, e = 4, v = 0 the sum is
  // 4 + 4 + 1 + 4 = 13, giving 128 * 4 * 13 = 6656 bits. The floors must not apply without points,
  // hence the test on n.
  const std::int64_t points = n > 0 ? 128 * n *
                                          (std::max<std::int64_t>(s, 4) + std::max<std::int64_t>(e, 4) +
                                           std::max<std::int64_t>(v, 1) + std::max<std::int64_t>(e, 2))
                                    : 0;
  // Continuing with f = 8 and k = 4: 32 * 22 + 128 * 8 = 1728, so the element takes 8384 bits.
  return points + 32 * (f + k + 10) + 128 * f;
}

// 8000000 bits are 10^6 bytes. An item of 12000000 bits gives 1, so three such items total 3
// although their joint bits would give 4.
int bits_to_mb(std::int64_t bits) { return static_cast<int>(bits / 8000000); }

void estimate_memory_requirements_database(memory_obj& m, std::FILE* u, const workload_obj& workload) {
  head(u, "Estimated storage size of the model database");
  int total = 0;

  const std::int64_t n_nodes = len(mdb.nodes);
  std::int64_t node_bits = 0;
#pragma omp parallel for schedule(static) reduction(+ : node_bits)
  for (std::int64_t i = 0; i < n_nodes; ++i) {
    const node_ty& nd = mdb.nodes[static_cast<std::size_t>(i)];
    // The coordinate count is the model's dimension, the same for each node.
    node_bits += node_memory_bits(len(nd.elements), mdb.ndim, len(nd.dof_names));
  }
  total += item(u, "... nodes: ", node_bits);

  total += item(u, "... elements: ", element_table_bits());

  if (!mdb.parts.empty()) {
    std::int64_t b = 0;
    // The + 1 charges one more name per part: 150 labels and 2 surfaces give 32 * 150 + 2048 * 3 =
    // 10944 bits.
    for (const part_ty& p : mdb.parts) b += 32 * (len(p.node_labels) + len(p.element_labels)) + 2048 * (len(p.surface_names) + 1);
    total += item(u, "... parts: ", b);
  }
  total += item(u, "... node sets: ", set_bits(mdb.nsets));
  total += item(u, "... element sets: ", set_bits(mdb.elsets));

  // Coloring takes precedence over partitioning, and with neither set the table has no line for
  // the work split.
  if (workload.coloring != 0) {
    std::int64_t b = 0;
    // Bounded by both the count and the vector's size: entries past ncolors are not counted, and a
    // larger count does not index beyond the vector.
    for (int c = 0; c < workload.ncolors && c < static_cast<int>(workload.colors.size()); ++c)
      b += 32 * len(workload.colors[static_cast<std::size_t>(c)].elements);
    total += item(u, "... coloring (ncpus > 1): ", b);
  } else if (workload.partitioning != 0) {
    std::int64_t b = 0;
    for (int c = 0; c < workload.npartitions && c < static_cast<int>(workload.partitions.size()); ++c)
      b += 32 * len(workload.partitions[static_cast<std::size_t>(c)].elements);
    total += item(u, "... partitioning (ncpus > 1): ", b);
  }

  const degrees_of_freedom& d = mdb.dof;
  // Counts integers, not bits; the factor 32 follows when the line is written. Each label_map
  // entry counts as one integer.
  std::int64_t others = mdb.label_map.size();
  for (const std::vector<int>* l : {&d.u1, &d.u2, &d.u3, &d.pw, &d.pa, &d.u1_nodes, &d.pw_nodes, &d.w1, &d.w2, &d.w3,
                                    &d.w1_nodes})
    others += len(*l);
  total += item(u, "... others: ", 32 * others);

  m.database_total_mb = total;
  note_memory_estimate(total, 0, 0);
  tail(u, total);
}

void estimate_memory_requirements_soe(memory_obj& m, std::FILE* u) {
  head(u, "Estimated storage size of the system of equations");
  const soe_ty& s = soe;
  int total = 0;
  // One printed line and the arrays whose lengths it sums.
  struct row {
    const char* label;
    std::vector<const std::vector<double>*> arrays;
  };
  const row rows[] = {{"... solution (u, u0): ", {&s.u, &s.u0}},
                      {"... solution inc (du): ", {&s.du}},
                      {"... correction (c): ", {&s.c}},
                      {"... solution deriv. (v, v0): ", {&s.v, &s.v0}},
                      {"... solution deriv. (a, a0): ", {&s.a, &s.a0}},
                      {"... residuum (rhs): ", {&s.rhs}},
                      {"... forces (f_bc): ", {&s.f_bc}},
                      {"... forces (f_int): ", {&s.f_int}},
                      {"... forces (f_ext, f_ext0): ", {&s.f_ext, &s.f_ext0}},
                      {"... left-hand-side (lhs): ", {&s.lhs}}};
  for (const row& r : rows) {
    // The first array decides for the whole line: when it is empty, nothing is printed or added.
    if (r.arrays.front()->empty()) continue;
    std::int64_t n = 0;
    for (const auto* a : r.arrays) n += len(*a);
    // One million entries each in u and u0 give 64 * 2000000 bits, printed as 16 MB.
    total += item(u, r.label, 64 * n);
  }
  if (!s.ia.empty()) total += item(u, "... storing scheme (crs/coo): ", 32 * (len(s.ia) + len(s.ja) + len(s.iacoo)));
  const std::int64_t others = 32 * (len(s.prescribed_dofs) + len(s.free_dofs)) +
                              64 * (len(s.rhs_red) + len(s.rhs_bc) + len(s.lhs_red));
  total += item(u, "... others: ", others);
  m.soe_total_mb = total;
  note_memory_estimate(0, total, 0);
  tail(u, total);
}

// The contact surfaces as they stand: their node and face lists, look-ups, contact nodes with
// their arrays and the contact element records with their vectors and matrices.
namespace {

// Returns bytes, which the caller multiplies by 8 before printing.
std::int64_t contact_storage_bytes(const contact_obj& surfaces) {
  std::int64_t b = heap(surfaces.surfaces);
  for (const surface_obj& s : surfaces.surfaces) {
    b += heap(s.node_labels) + heap(s.face_elements) + heap(s.face_numbers) + heap(s.face_nodes) + heap(s.corner_nodes) +
         heap(s.point_shear) + heap(s.point_shear_conv);
    // A hash node per entry and a bucket slot per entry, about.
    b += static_cast<std::int64_t>(s.node_of_position.size()) * 40 +
         static_cast<std::int64_t>(s.entries_of_element.size()) * 64;
    // The array of node objects first, then the blocks that each node's vectors own; the contact
    // element records below follow the same pattern.
    b += heap(s.nodes);
    for (const contact_node_obj& n : s.nodes)
      b += heap(n.gap_conv) + heap(n.gap) + heap(n.stress_conv) + heap(n.stress) + heap(n.stress_iter) +
           heap(n.statev_conv) + heap(n.statev) + heap(n.tangent) + heap(n.normal) + heap(n.kept_normal) +
           heap(n.coords) + heap(n.work) + heap(n.xi) + heap(n.segment_nodes) + heap(n.disp_conv) +
           heap(n.disp_search) + heap(n.perturbed) + heap(n.perturbed_water) + heap(n.face_partners) +
           heap(n.penalties) + heap(n.adjustment) + heap(n.shear_stress) + heap(n.shear_stress_conv) +
           heap(n.stress_output) + heap(n.point_stress) + heap(n.contact_frame) + heap(n.stress_water_conv) +
           heap(n.stress_water) + heap(n.statev_water_conv) + heap(n.statev_water) + heap(n.tangent_water) +
           heap(n.disp_water_search);
    b += heap(s.elements);
    for (const contact_element_base_ty& r : s.elements)
      b += heap(r.rhs_perturbed) + heap(r.rhs) + heap(r.lhs) + heap(r.lhs_perturbed) + heap(r.couplings) +
           heap(r.master_forces) + heap(r.reaction_shares) + heap(r.water_reaction_shares);
  }
  return b;
}

}  // namespace

void record_program_image(memory_obj& m) {
  // The second field of statm: resident pages.
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  // statm counts pages, so 5000 resident pages of 4096 bytes give 20480000 bytes. If either number
  // cannot be read, the field keeps its earlier value, 0 by default.
  if (statm >> size >> resident) m.program_image_bytes = resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

void estimate_memory_requirements_run(memory_obj& m, std::FILE* u, std::int64_t solver_bytes,
                                      const contact_obj& surfaces) {
  // Runs first because it refreshes soe_total_mb, which the run table adds below.
  estimate_memory_requirements_soe(m, u);
  head(u, "Estimated storage size of the run");
  // item expects bits, so byte counts in this table carry a factor 8.
  int total = item(u, "... program image and libraries: ", 8 * m.program_image_bytes);
  // The model database without its element term, whose fixed bits per entry leave out the
  // converged point states and the records' own storage: the element records as they are.
  total += item_mb(u, "... model database without elements: ",
                      std::max(m.database_total_mb - bits_to_mb(element_table_bits()), 0));
  total += item(u, "... element and point records: ", 8 * element_record_bytes());
  // Already truncated to megabytes by the system's own table, so it is added without conversion.
  total += item_mb(u, "... system of equations: ", m.soe_total_mb);
  total += item(u, "... assembly scatter positions: ", 8 * (heap(soe.element_offsets) + heap(soe.element_positions)));
  // Building the pattern lists every entry of every element matrix (a row and a column, or a
  // column in its row's list) before the duplicates go; the heap keeps most of it resident.
  total += item(u, "... sparsity pattern build: ", 8 * 8 * len(soe.element_positions));
  if (!surfaces.surfaces.empty())
    total += item(u, "... contact surfaces, nodes and records: ", 8 * contact_storage_bytes(surfaces));
  // The line appears only when segment_work_bytes reports a positive size.
  if (const std::int64_t segments = segment_work_bytes(surfaces); segments > 0)
    total += item(u, "... segment-to-segment work: ", 8 * segments);
  total += item(u, "... direct solver (matrix copy, factors): ", 8 * solver_bytes);
  note_memory_estimate(0, 0, total);
  tail(u, total);
}

}  // namespace radide
