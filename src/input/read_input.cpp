#include "input/read_input.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "database/amplitude.h"
#include "database/calculation_database.h"
#include "database/contact_records.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "database/settings.h"
#include "input/internal_input.h"
#include "input/readers.h"
#include "output/restart.h"
#include "report/report.h"

namespace radide {

namespace {

// A progress line of the input phase, straight into the log, indented by three blanks.
void log_line(const std::string& text) {
  if (!report.log_unit) return;
  if (!text.empty()) std::fputs("   ", report.log_unit);
  std::fputs(text.c_str(), report.log_unit);
  std::fputc('\n', report.log_unit);
}

void log_flush() {
  if (report.log_unit) std::fflush(report.log_unit);
}

// ---- Dispatch actions ------------------------------------------------------------------------

void nothing(deck_cursor&, keyword_line&, input_state&) {}

void no_options(deck_cursor&, keyword_line& kw, input_state&) { kw.require_all_taken(); }

void on_assembly(deck_cursor&, keyword_line& kw, input_state&) {
  kw.take("NAME");  // the assembly's name is not used
  kw.require_all_taken();
}

void on_amplitude(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_amplitudes;
  read_amplitude(d, kw, st);
}

void on_boundary(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_boundary_conditions;
  read_boundary_condition(d, kw, st);
}

void on_contact_options(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_contact_options;
  read_contact_options(d, kw, st);
}

void on_contact_pair(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_contact_pairs;
  read_contact_pairing(d, kw, st);
}

void on_elset(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_elsets;
  read_elset(d, kw, st);
}

void on_end_assembly(deck_cursor& d, keyword_line& kw, input_state& st) {
  no_options(d, kw, st);
  // A second relabelling would move the parts and their labels once more.
  if (st.relabel_done != 0) deck_error(d.where(), "*ENDASSEMBLY is given a second time");
  if (st.counts.n_parts >= 1) relabel_parts(st);
  st.relabel_done = 1;
}

void on_end_instance(deck_cursor& d, keyword_line& kw, input_state& st) {
  no_options(d, kw, st);
  if (!mdb.instances.empty() && mdb.instances[0].objects_in_part == 0)
    read_part_objects(st.n_instances, st, d.where());
  st.inside_instance = 0;
}

void on_end_part(deck_cursor& d, keyword_line& kw, input_state& st) {
  no_options(d, kw, st);
  if (!mdb.instances.empty() && mdb.instances[0].objects_in_part != 0)
    read_part_objects(st.n_parts, st, d.where());
  st.inside_part = 0;
}

void on_fluid_interaction(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_fluid_interactions;
  read_fluid_interaction(d, kw, st);
}

void on_fluid_section(deck_cursor& d, keyword_line&, input_state&) {
  deck_error(d.where(), "FLUID SECTION definition not yet available");
}

void on_initial_conditions(deck_cursor& d, keyword_line& kw, input_state& st) {
  if (kw.peek("TYPE") == "STATEVARIABLES") ++st.n_statev_conditions;
  read_initial_condition(d, kw, st);
}

void on_instance(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_instances;
  read_instance_name(d, kw, st);
  st.inside_instance = 1;
}

void on_interaction(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_interactions;
  read_interaction(d, kw, st);
}

void on_material(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_materials;
  read_material(d, kw, st);
}

void on_node(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_node_blocks;
  read_nodes(d, kw, st);
}

void on_nset(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_nsets;
  read_nset(d, kw, st);
}

void on_part(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_parts;
  read_part_name(d, kw, st);
  st.inside_part = 1;
}

void on_solid_section(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_sections;
  read_solid_section(d, kw, st);
}

void on_step(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_steps;
  read_step(d, kw, st);
}

void on_surface(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_surfaces;
  read_surface(d, kw, st);
}

void on_user_element(deck_cursor& d, keyword_line& kw, input_state& st) {
  ++st.n_user_elements;
  read_uel(d, kw, st);
}

// *ENDINPUT is handled by the loop itself.
constexpr model_keyword keyword_table[] = {
    {"*AMPLITUDE", true, true, on_amplitude},
    {"*ASSEMBLY", true, true, on_assembly},
    {"*BOUNDARY", true, true, on_boundary},
    {"*CONTACTOPTIONS", false, true, on_contact_options},
    {"*CONTACTPAIR", false, true, on_contact_pair},
    {"*ELEMENT", true, true, read_elements},
    {"*ELSET", false, true, on_elset},
    {"*ENDASSEMBLY", true, true, on_end_assembly},
    {"*ENDINPUT", true, false, nothing},
    {"*ENDINSTANCE", true, true, on_end_instance},
    {"*ENDPART", true, true, on_end_part},
    {"*FLUIDINTERACTION", false, true, on_fluid_interaction},
    {"*FLUIDSECTION", true, true, on_fluid_section},
    {"*INITIALCONDITIONS", true, true, on_initial_conditions},
    {"*INSTANCE", true, true, on_instance},
    {"*INTERACTION", false, true, on_interaction},
    {"*MATERIAL", true, true, on_material},
    {"*NODE", true, true, on_node},
    {"*NSET", false, true, on_nset},
    {"*PART", true, true, on_part},
    // Restart and particle-method read requests are taken by the counting pass.
    {"*PFEMREAD", true, true, nothing},
    {"*RESTARTREAD", true, true, nothing},
    // Inside a step these are step keywords; at model level they do nothing.
    {"*PFEMWRITE", true, false, no_options},
    {"*RESTARTWRITE", true, false, no_options},
    {"*SOLIDSECTION", true, true, on_solid_section},
    {"*STEP", true, true, on_step},
    {"*SURFACE", false, true, on_surface},
    {"*UELPROPERTY", true, true, read_uel_property},
    {"*USERELEMENT", true, true, on_user_element},
};

const model_keyword* find_keyword(const keyword_line& kw) {
  const bool comma = !kw.token.empty() && kw.token.back() == ',';
  for (const model_keyword& k : keyword_table)
    if (kw.keyword == k.keyword && (comma ? k.comma : k.bare)) return &k;
  return nullptr;
}

// ---- Allocation from the counts ----------------------------------------------------------------

void reset_model() {
  mdb = model_database{};
  element = element_ty{};
  contact = contact_obj{};
  cdb = calculation_database{};
  amplitudes.clear();
  restart.restart_step = 0;
  restart.restart_submodel = 0;
  restart.pfem_read = 0;
}

void allocate_model(const deck_counts& c) {
  mdb.n_instances = c.n_instances;
  mdb.n_parts = c.n_parts;
  mdb.n_nodes = c.n_nodes;
  mdb.n_nodes_input = c.n_nodes_input;
  mdb.n_nsets = c.n_nsets;
  mdb.n_elsets = c.n_elsets;
  mdb.n_elements = c.n_elements;
  mdb.n_sections = c.n_sections;
  mdb.n_surfaces = c.n_surfaces;
  mdb.n_interactions = c.n_interactions;
  mdb.n_fluid_interactions = c.n_fluid_interactions;
  mdb.n_contact_pairs = c.n_contact_pairs;
  mdb.n_user_elements = c.n_user_elements;
  mdb.n_amplitudes = c.n_amplitudes;
  mdb.ndim = c.ndim;
  mdb.n_materials = c.n_materials;
  mdb.n_swrc = c.n_swrc;
  mdb.n_statev_conditions = c.n_statev_conditions;
  mdb.n_converted_elements = c.n_converted_elements;
  mdb.n_added_per_element = c.n_added_per_element;
  mdb.n_rigid_nodes = c.n_rigid_nodes;

  if (c.n_parts >= 1) {
    mdb.parts.resize(static_cast<std::size_t>(c.n_parts));
    mdb.instances.resize(static_cast<std::size_t>(c.n_instances));
    for (int i = 0; i < c.n_parts; ++i) {
      mdb.parts[static_cast<std::size_t>(i)].n_nodes = c.part_nodes[static_cast<std::size_t>(i)];
      mdb.parts[static_cast<std::size_t>(i)].n_elements = c.part_elements[static_cast<std::size_t>(i)];
    }
    for (instance_ty& inst : mdb.instances) inst.objects_in_part = c.objects_in_part;
  }

  for (const deck_counts::step_count& s : c.steps) {
    cdb.append_step();
    step_ty& step = cdb.steps.back();
    step.n_equations = s.n_equations;
    step.n_rigid_bodies = s.n_rigid_bodies;
    step.equations.resize(static_cast<std::size_t>(s.n_equations));
  }
  restart.restart_step = c.restart_step;
  restart.restart_submodel = c.restart_submodel;
  restart.pfem_read = c.pfem_read;

  mdb.nodes.resize(static_cast<std::size_t>(c.n_nodes));
  // Element records are made as their lines are read: no default records to overwrite.
  element.no.reserve(static_cast<std::size_t>(c.n_elements));
  element.label_map.reserve(c.n_elements);
  mdb.nsets.resize(static_cast<std::size_t>(c.n_nsets));
  mdb.elsets.resize(static_cast<std::size_t>(c.n_elsets));
  mdb.sections.resize(static_cast<std::size_t>(c.n_sections));
  mdb.user_elements.resize(static_cast<std::size_t>(c.n_user_elements));
  contact.surfaces.resize(static_cast<std::size_t>(c.n_surfaces));
  contact.interactions.resize(static_cast<std::size_t>(c.n_interactions));
  contact.fluid_interactions.resize(static_cast<std::size_t>(c.n_fluid_interactions));
  contact.options.resize(static_cast<std::size_t>(c.n_interactions));
  contact.pairings.resize(static_cast<std::size_t>(c.n_contact_pairs));
  cdb.initial_state.state_variables.resize(static_cast<std::size_t>(c.n_statev_conditions));
  amplitudes.resize(static_cast<std::size_t>(c.n_amplitudes));
  mdb.materials.resize(static_cast<std::size_t>(c.n_materials));
}

void write_summary(const deck_counts& c) {
  const auto n = [](int v) { return std::to_string(v); };
  log_line("A new internal input file has been created (without comments)");
  log_line(n(c.n_parts) + " parts have been identified");
  log_line(n(c.n_nodes - c.n_added_per_element * c.n_converted_elements) + " nodes have been identified");
  log_line(n(c.n_elements) + " elements have been identified");
  if (c.n_parts >= 2)
    for (int i = 0; i < c.n_parts; ++i)
      log_line("  Part no. " + n(i + 1) + " has " + n(c.part_nodes[static_cast<std::size_t>(i)]) +
               " nodes and " + n(c.part_elements[static_cast<std::size_t>(i)]) + " elements.");
  log_line(n(c.n_nsets) + " node sets have been identified");
  log_line(n(c.n_surfaces) + " surfaces have been identified");
  log_line(n(static_cast<int>(c.steps.size())) + " steps have been identified");
  log_line(n(c.n_sections) + " sections have been identified");
  log_line(n(c.n_materials) + " material definitions have been identified");
  log_line(n(c.n_swrc) + " soil-water-retention curve definitions have been identified");
  log_flush();
}

// The deck being read, for the place of an error stop.
const deck_cursor* reading_deck = nullptr;

// ---- Lines no keyword reads -------------------------------------------------------------------


// ---- End of input --------------------------------------------------------------------------

// Node labels of element node lists, node sets and node-based surfaces become node positions;
// the label maps of nodes and elements are built.
void map_labels_to_positions(const input_state& st) {
  if (st.n_nodes != mdb.n_nodes_input)
    report_error("The deck defines " + std::to_string(mdb.n_nodes_input) + " nodes, but " +
                 std::to_string(st.n_nodes) + " were read. Check the *NODE blocks");
  if (st.n_elements != static_cast<int>(element.no.size())) {
    element.no.resize(static_cast<std::size_t>(st.n_elements));
    mdb.n_elements = st.n_elements;
  }

  mdb.label_map.clear();
  mdb.label_map.reserve(mdb.n_nodes_input);
  for (int i = 0; i < mdb.n_nodes_input; ++i) {
    const int label = mdb.nodes[static_cast<std::size_t>(i)].label;
    if (!mdb.label_map.insert(label, i))
      report_error("Node label no. " + std::to_string(label) + " has already been assigned");
  }
  // The element map is complete when the elements entered themselves as they were read (no
  // parts) or the parts' relabelling built it; else it is built here.
  if (element.label_map.size() != static_cast<int>(element.no.size())) {
    element.label_map.clear();
    element.label_map.reserve(static_cast<int>(element.no.size()));
    for (int e = 0; e < static_cast<int>(element.no.size()); ++e) {
      const int label = element.no[static_cast<std::size_t>(e)].label;
      if (!element.label_map.insert(label, e))
        report_error("Element label no. " + std::to_string(label) + " has already been assigned");
    }
  }

  // An element with an undefined node: the first such element in record order (whatever the
  // threads) is named with its node and its deck line.
  const int n_el = static_cast<int>(element.no.size());
  int undefined_in = INT_MAX;
  int undefined_node = 0;
#pragma omp parallel for schedule(static) num_threads(st.threads)
  for (int e = 0; e < n_el; ++e) {
    element_base_ty& el = element.no[static_cast<std::size_t>(e)];
    for (int& node : el.nodes) {
      const int p = mdb.label_map.find(node);
      if (p < 0) {
#pragma omp critical(radide_undefined_element_node)
        if (e < undefined_in) {
          undefined_in = e;
          undefined_node = node;
        }
        break;
      }
      node = p;
    }
  }
  if (undefined_in != INT_MAX) {
    const std::size_t e = static_cast<std::size_t>(undefined_in);
    const std::string message = "Node nr. " + std::to_string(undefined_node) + " of element " +
                                std::to_string(element.no[e].label) + " is not defined";
    if (st.deck && e < st.element_lines.size()) report_error(message, describe(st.deck->place_at(st.element_lines[e])));
    report_error(message);
  }
  // Ghost rotation nodes of rigid bodies are not in the label map; their sets name them too.
  const auto ghost_position = [](int label) {
    for (int i = std::max(mdb.n_nodes - mdb.n_rigid_nodes, 0); i < mdb.n_nodes; ++i)
      if (label != 0 && mdb.nodes[static_cast<std::size_t>(i)].label == label) return i;
    return -1;
  };
  for (set_ty& set : mdb.nsets) {
    for (int& m : set.members) {
      int p = mdb.label_map.find(m);
      if (p < 0) p = ghost_position(m);
      if (p < 0)
        report_error("Node nr. " + std::to_string(m) + " in node set " + set.name + " is not defined",
                     describe(set.place));
      m = p;
    }
  }
  for (surface_obj& s : contact.surfaces)
    for (int& node : s.face_nodes) node = mdb.label_map.find(node);
}

// Every section's material by name, then every element of its element set gets it; a later
// section overrides an earlier one.
void assign_materials(int threads) {
  for (section_ty& sec : mdb.sections) {
    sec.material = -1;
    for (std::size_t m = 0; m < mdb.materials.size(); ++m)
      if (mdb.materials[m].name == sec.material_name) {
        sec.material = static_cast<int>(m);
        break;
      }
    if (sec.material < 0)
      report_error("The following material was not defined: " + sec.material_name, describe(sec.place));
    const std::vector<int>& members = mdb.elsets[static_cast<std::size_t>(sec.elset)].members;
    const int n = static_cast<int>(members.size());
    const int material = sec.material;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int i = 0; i < n; ++i) element.no[static_cast<std::size_t>(members[static_cast<std::size_t>(i)])].material = material;
  }
}

// With check-material: the first element (lowest position) without material stops the run.
void check_material(input_state& st) {
  const int n = static_cast<int>(element.no.size());
  int first = INT_MAX;
#pragma omp parallel for schedule(static) num_threads(st.threads) reduction(min : first)
  for (int e = 0; e < n; ++e)
    if (element.no[static_cast<std::size_t>(e)].material < 0) first = std::min(first, e);
  if (first == INT_MAX) return;
  st.element_missing_material = 1;
  const int label = element.no[static_cast<std::size_t>(first)].label;
  if (mdb.n_parts == 0)
    report_error("Element " + std::to_string(label) + " was not assigned a material" +
                 " definition. Check that this element is assigned a solid section.");
  // The part that holds the element, and its place among the part's elements.
  int begin = 0;
  for (const part_ty& part : mdb.parts) {
    const int end = begin + static_cast<int>(part.element_labels.size());
    if (first >= begin && first < end)
      report_error("Element " + std::to_string(label) + " (number " + std::to_string(first - begin + 1) +
                   ") of part " + part.name + " was not assigned a material definition. Check that this" +
                   " element is assigned to a solid section. Note that \"number\" does not refer to the " +
                   "element label but the x-th element which was defined for the part");
    begin = end;
  }
  report_error("Element " + std::to_string(label) + " was not assigned a material definition. Check that " +
               "this element is assigned to a solid section.");
}

}  // namespace

// Blocks whose data lines are a list of names that ends at the first line starting with a
// number: such a line may be meant as one more name.
constexpr std::string_view name_list_keywords[] = {"*IMPLICITHCASTEPS", "*RECORDINGHCASTEPS", "*EXPLICITHCASTEPS"};

// A data line that the dispatch meets was taken by no reader: every reader of numeric data
// lines takes all of them, so the line follows a block that takes a fixed number of data lines
// (none, one or a set count), and the results would be those of the deck without it. That stops
// the run. After a list of names the line may be meant as a name; it is ignored with a warning.
void report_unread_line(const deck_cursor& deck) {
  const deck_line& line = deck.current();
  const std::string text(trim(line.raw.empty() ? line.text : line.raw));
  // The keyword line of the block the line follows; the internal deck's own first line (the
  // default amplitude, no file) belongs to no deck.
  const deck_line* block = nullptr;
  bool right_after_keyword = true;  // no data line between the block's keyword line and this one
  for (std::size_t i = deck.position() - 1; i-- > 0;) {
    const std::string_view t = trim(deck.lines()[i].text);
    if (!t.empty() && t[0] == '*') {
      if (!deck.lines()[i].file.empty()) block = &deck.lines()[i];
      break;
    }
    right_after_keyword = false;
  }
  const std::string at = "line " + std::to_string(line.line) + " of " + std::string(line.file);
  deck_place place;
  place.file = std::string(line.file);
  place.line = line.line;
  place.text = text;
  if (!block)
    report_error("No keyword reads this data line: it stands before the first keyword line of the deck.",
                 describe(place));
  const std::string_view block_text = trim(block->text);
  const std::string keyword(block_text.substr(0, block_text.find(',')));
  const std::string block_at = "line " + std::to_string(block->line) + " of " + std::string(block->file);
  const std::string head(keyword.substr(0, keyword.find('=')));
  if (std::ranges::find(name_list_keywords, head) != std::end(name_list_keywords)) {
    report_warning("No keyword reads " + at + ", which is ignored: " + text + ". It follows the " + keyword +
                   " block on " + block_at + ", whose list of names ends at the first line that starts with a number.");
    return;
  }
  // Right after its keyword line, the block takes no data lines at all (its reader would have
  // taken the line otherwise).
  report_error("No keyword reads this data line. It follows the " + keyword + " block on " + block_at + ", which " +
                   (right_after_keyword ? "takes no data lines" : "takes a fixed number of data lines") +
                   ": a keyword line may be missing above it, or the line is one too many.",
               describe(place));
}

std::span<const model_keyword> model_keywords() { return keyword_table; }

void read_model_keywords(deck_cursor& deck, input_state& st) {
  reset_model();
  const int threads = st.threads;
  st = input_state{};
  st.threads = threads;
  st.deck = &deck;
  st.counts = scanning_for_numbers(deck);
  const deck_counts& c = st.counts;
  allocate_model(c);
  st.element_lines.reserve(static_cast<std::size_t>(c.n_elements));
  write_summary(c);
  if (c.n_elsets == 0) report_warning("No element sets have been defined");

  log_line("");
  log_line("Reading input information from internal file: " + deck.internal_name());
  log_line("");
  if (settings.check_sets != 0 || settings.check_material != 0) {
    log_line("Notice: The \"check-sets\" and/or the \"check-material\" flag were/was used,");
    log_line("        when launching radide additional checks will be performed making sure,");
    log_line("        that all members of element and node sets have been defined and that");
    log_line("        every element was assigned a material.");
    log_line("        -> This will take some time for large models,... ;-)");
    log_line("");
  }

  // Every error stop while the deck is read names the line being read.
  struct place_while_reading {
    explicit place_while_reading(const deck_cursor& d) {
      reading_deck = &d;
      report_set_input_place([] { return describe(reading_deck->place()); });
    }
    ~place_while_reading() {
      report_set_input_place(nullptr);
      reading_deck = nullptr;
    }
  } place(deck);
  deck.rewind();
  while (deck.next()) {
    const std::string_view text = deck.current().text;
    if (first_item_is_number(text)) {
      if (!deck.current_read_past()) report_unread_line(deck);
      continue;
    }
    keyword_line kw = parse_keyword_line(deck);
    if (kw.token == "*ENDINPUT") break;
    const model_keyword* k = find_keyword(kw);
    if (!k) {
      std::string padded(text);
      if (padded.size() < 256) padded.resize(256, ' ');
      deck_error(deck.where(), "invalid input statement (read_input_file): " + kw.token + ". In line: " +
                                   padded + " (Careful, blanks were deleted during preprocessing)");
    }
    k->action(deck, kw, st);
  }

  log_line("Reading completed");
  log_flush();
}

void complete_input(input_state& st) {
  map_labels_to_positions(st);
  expand_element_surfaces();
  check_refined_pairings();
  assign_materials(st.threads);
  resolve_interface_soil_materials();
  if (settings.check_material != 0) check_material(st);
}

void read_internal_deck(deck_cursor& deck, int threads) {
  input_state st;
  st.threads = threads;
  read_model_keywords(deck, st);
  complete_input(st);
}

void read_input_file(const std::string& base, const std::string& job, int threads) {
  if (base.size() > 256) report_error("Input file name is too long. Choose a shorter name");
  if (report.log_unit) std::fputs("-> CREATING MODEL *START* \n", report.log_unit);
  log_line("Create internal input file");
  const std::string internal = job.empty() ? base + "_internal.inp" : internal_deck_path(job);
  deck_cursor deck(create_internal_input(base, internal), internal);
  read_internal_deck(deck, threads);
  // A deck that defines a model but no step computes nothing: that is no successful run.
  if (cdb.steps.empty())
    report_error("No steps have been defined: the deck has no *STEP ... *END STEP block, so there is nothing to "
                 "compute. Add a step with its analysis type (*STATIC, *TRANSIENT, *DYNAMIC, ...).");
}

}  // namespace radide
