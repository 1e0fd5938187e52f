// *NSET and *ELSET blocks: member lines or a generated range.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "database/element_records.h"
#include "database/model_database.h"
#include "input/geometric_set.h"
#include "input/readers.h"
#include "report/report.h"

namespace radide {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

struct set_options {
  std::string name;
  std::optional<std::string> instance;
  bool generate = false;
  bool internal = false;
  bool find = false;  // FIND: chosen by position
  bool box = false;   // FIND with BOUNDINGBOX: inside a box; else the nearest to a point
};

// Options of *NSET (name word NSET) and *ELSET (ELSET). FIND selects the choice by position:
// FIND,BOUNDINGBOX or FIND=BOUNDINGBOX a box, FIND or FIND=POINT the nearest to a point.
set_options take_set_options(const deck_cursor& deck, keyword_line& kw, const char* name_word) {
  set_options o;
  const auto name = kw.take(name_word);
  o.generate = kw.take_flag("GENERATE");
  o.internal = kw.take_flag("INTERNAL");
  o.instance = kw.take("INSTANCE");
  const bool find = kw.has("FIND");
  const std::optional<std::string> find_value = kw.peek("FIND");
  bool box = false;
  for (deck_option& opt : kw.list)
    if (opt.name == "FIND" || opt.name == "BOUNDINGBOX") {
      opt.taken = true;
      if (opt.name == "BOUNDINGBOX" && !opt.has_value) box = true;
    }
  if (find_value && *find_value != "BOUNDINGBOX" && *find_value != "POINT")
    deck_error(deck.where(), "Unknown value " + *find_value + " of the option FIND of " + kw.keyword +
                                 ": FIND=BOUNDINGBOX or FIND=POINT");
  if (find_value && *find_value == "BOUNDINGBOX") box = true;
  kw.require_all_taken();
  if (!name || name->empty())
    deck_error(deck.where(), kw.keyword + " needs the name of the set: " + kw.keyword + ", " + name_word + "=<name>");
  o.name = *name;
  o.find = find && !o.generate;
  o.box = box;
  return o;
}

// Number of members of the range start, start + increment, ... up to end, counted in 64 bits
// (a range over all int32 labels has more members than an int32 holds); 0 when empty.
long long generated_count(const int range[3]) {
  const long long n = (static_cast<long long>(range[1]) - range[0]) / range[2] + 1;
  return n > 0 ? n : 0;
}

// members = start, start + increment, ... up to end; filled in parallel, one block per thread.
void generate_set(const int range[3], long long n, int threads, std::vector<int>& members) {
  members.assign(static_cast<std::size_t>(n), 0);
  const long long start = range[0], increment = range[2];
#pragma omp parallel for schedule(static) num_threads(threads)
  for (long long i = 0; i < n; ++i) members[static_cast<std::size_t>(i)] = static_cast<int>(start + i * increment);
}

// The three values of a GENERATE line. Every member of a set must be a node or element of the
// model, so a range with more members than the model has objects is refused before any memory
// is taken for it.
void read_generate_line(deck_cursor& deck, const std::string& name, const char* kind, int model_objects,
                        int threads, std::vector<int>& members) {
  if (!deck.next()) deck_read_error(deck, std::string("the GENERATE line of ") + kind + " " + name + " is missing");
  if (count_fields(deck.current().text) != 3)
    deck_error(deck.where(), std::string("Wrong number of input arguments in ") + kind + " " + name);
  int range[3];
  read_integers(deck, range);
  if (range[2] == 0)
    deck_error(deck.where(), std::string("The increment of the generated ") + kind + " " + name + " must not be 0");
  const long long n = generated_count(range);
  if (n > model_objects)
    deck_error(deck.where(), std::string("The generated ") + kind + " " + name + " has " + std::to_string(n) +
                                 " members, more than the " + std::to_string(model_objects) +
                                 (std::string_view(kind) == "node set" ? " nodes" : " elements") +
                                 " of the model. Check the range " + std::to_string(range[0]) + ", " +
                                 std::to_string(range[1]) + ", " + std::to_string(range[2]));
  generate_set(range, n, threads, members);
}

// Member lines: labels, any number per line, until a line that does not start with a number.
void read_member_lines(deck_cursor& deck, const std::string& name, const char* kind, std::vector<int>& members) {
  while (deck.next()) {
    const std::string_view text = deck.current().text;
    if (!first_item_is_number(text)) break;
    const auto items = free_format_items(text);
    const std::size_t n = static_cast<std::size_t>(count_fields(text));
    for (std::size_t k = 0; k < n; ++k) {
      if (k >= items.size() || !items[k])
        deck_error(deck.where(), std::string("An entry of ") + kind + " " + name + " is empty");
      int label = 0;
      if (!parse_integer(*items[k], label))
        deck_read_error(deck, "the entry " + std::string(*items[k]) + " of " + kind + " " + name +
                                  " is not an integer number");
      members.push_back(label);
    }
  }
  deck.back();
}

// Index of the part that instance `name` places (first instance of that name); stops when
// there is none.
int part_of_instance(const deck_cursor& deck, const std::string& instance, const std::string& set) {
  for (const instance_ty& inst : mdb.instances) {
    if (inst.name != instance) continue;
    for (std::size_t p = 0; p < mdb.parts.size(); ++p)
      if (mdb.parts[p].name == inst.part) return static_cast<int>(p);
    deck_error(deck.where(), "The part " + inst.part + " of instance " + instance + " is not defined");
  }
  deck_error(deck.where(), "The instance " + instance + " of set " + set + " is not defined");
}

// The FIND data line: six box values or three point values.
template <std::size_t N>
std::array<double, N> read_find_line(deck_cursor& deck, const std::string& name, const char* kind, const char* note) {
  if (!deck.next()) deck_read_error(deck, std::string("the FIND line of ") + kind + " " + name + " is missing");
  if (count_fields(deck.current().text) != static_cast<int>(N))
    deck_error(deck.where(), std::string("Wrong number of input arguments in ") + kind + " " + name + note);
  std::array<double, N> v{};
  read_reals(deck, v);
  return v;
}

// Placement condition of a FIND set: with INSTANCE the instances must have been placed.
void check_find_placement(const deck_cursor& deck, const input_state& st, const set_options& o, const char* kind) {
  if (o.instance && st.relabel_done == 0)
    deck_error(deck.where(), std::string(kind) + " " + o.name +
                                 "using the find option has to be defined in the input file after *End Assembly.");
}

constexpr const char* box_note = ". The definition using the find, bounding box option needs 6 coordinates";

}  // namespace

void read_nset(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const set_options o = take_set_options(deck, kw, "NSET");
  set_ty& set = mdb.nsets[at(st.n_nsets - 1)];
  set.place = deck.place();
  set.name = o.name.substr(0, 256);
  set.internal = o.internal ? 1 : 0;
  set.instance = o.instance.value_or("");
  set.members.clear();
  if (o.find) {
    check_find_placement(deck, st, o, "Node set");
    if (o.box) {
      set.members = nodes_in_box(read_find_line<6>(deck, o.name, "node set", box_note), mdb.ndim, st.n_nodes);
      if (set.members.empty())
        deck_error(deck.where(), "No nodes were found for node set " + o.name +
                                     " using the bounding box option. Make sure that all nodes of at least one node "
                                     "lie within the box");
    } else {
      const int label = nearest_node(read_find_line<3>(deck, o.name, "node set", ""), mdb.ndim, st.n_nodes);
      if (label == 0)
        deck_error(deck.where(), "No node was found for node set " + o.name + " using the FIND option.");
      set.members = {label};
    }
    return;  // the labels found are those of the model as it stands
  }
  if (o.generate) read_generate_line(deck, o.name, "node set", mdb.n_nodes, st.threads, set.members);
  else read_member_lines(deck, o.name, "node set", set.members);
  // After *ENDASSEMBLY the labels of a set with INSTANCE= are those of its part.
  if (st.relabel_done != 0 && o.instance && !mdb.parts.empty()) {
    const int offset = st.node_offsets[at(part_of_instance(deck, *o.instance, o.name))];
    for (int& m : set.members) m += offset;
  }
}

void read_elset(deck_cursor& deck, keyword_line& kw, input_state& st) {
  const set_options o = take_set_options(deck, kw, "ELSET");
  set_ty& set = mdb.elsets[at(st.n_elsets - 1)];
  set.place = deck.place();
  set.name = o.name.substr(0, 256);
  set.internal = o.internal ? 1 : 0;
  set.instance = o.instance.value_or("");
  set.members.clear();
  if (o.find) {
    check_find_placement(deck, st, o, "Element set");
    if (st.inside_instance == 0 && !o.instance && mdb.n_parts > 1)
      deck_error(deck.where(), "The definition using the FIND, POINT outside of the instance/part environment requires "
                               "to specify the instance name (INSTANCE=) to which the set should belong.");
    if (o.box) {
      set.members = elements_in_box(read_find_line<6>(deck, o.name, "element set", box_note), mdb.ndim, st.n_nodes,
                                    st.n_elements);
      if (set.members.empty())
        deck_error(deck.where(), "No elements were found for element set " + o.name +
                                     " using the bounding box option. Make sure that all nodes of at least one element "
                                     "lie within the box");
    } else {
      const int e = nearest_element(read_find_line<3>(deck, o.name, "element set", ""), mdb.ndim, st.n_nodes,
                                    st.n_elements, st.threads);
      if (e < 0) deck_error(deck.where(), "No element was found for element set " + o.name + " using the FIND option.");
      set.members = {e};
    }
    // The search gives positions in the element list; within a part before *ENDASSEMBLY they
    // count from the part's first element.
    if (mdb.n_parts >= 1 && st.relabel_done == 0) {
      int begin = 0;
      for (int q = 0; q < st.n_parts - 1; ++q) begin += mdb.parts[at(q)].n_elements;
      for (int& m : set.members) m -= begin;
    }
    return;
  }
  if (o.generate) read_generate_line(deck, o.name, "element set", mdb.n_elements, st.threads, set.members);
  else read_member_lines(deck, o.name, "element set", set.members);

  // Labels become positions: over the whole model, or, before *ENDASSEMBLY in a model of parts,
  // positions within the part that owns the set (the relabelling adds the elements of the
  // parts before it).
  auto not_defined = [&](int label) {
    deck_error(deck.where(), "Element nr. " + std::to_string(label) + " in element set " + o.name + " is not defined");
  };
  if (mdb.n_parts == 0 || st.relabel_done != 0) {
    int offset = 0;
    if (mdb.n_parts >= 1 && o.instance) offset = st.element_offsets[at(part_of_instance(deck, *o.instance, o.name))];
    for (int& m : set.members) {
      const int p = element.label_map.find(m + offset);
      if (p < 0) not_defined(m);
      m = p;
    }
    return;
  }
  int p = st.n_parts - 1;
  if (st.inside_instance != 0) {
    const instance_ty& inst = mdb.instances[at(st.n_instances - 1)];
    p = part_of_instance(deck, inst.name, o.name);
  } else if (o.instance) {
    p = part_of_instance(deck, *o.instance, o.name);
  }
  int begin = 0, end = st.n_elements;
  if (p >= 0) {
    for (int q = 0; q < p; ++q) begin += mdb.parts[at(q)].n_elements;
    end = std::min(begin + mdb.parts[at(p)].n_elements, st.n_elements);
  }
  input_state::label_cache& cache = st.element_labels_of_part;
  if (cache.begin != begin || cache.end != end) {
    cache.positions.clear();
    for (int e = begin; e < end; ++e) cache.positions.try_emplace(element.no[at(e)].label, e - begin);
    cache.begin = begin;
    cache.end = end;
  }
  for (int& m : set.members) {
    const auto it = cache.positions.find(m);
    if (it == cache.positions.end()) not_defined(m);
    m = it->second;
  }
}

}  // namespace radide
