// User-routine export: Fortran sources of the boundary-condition, initial-stress and initial
// state-variable routines holding the current state.
#include "output/user_export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/calculation_database.h"
#include "database/database_completion.h"
#include "database/element_records.h"
#include "database/model_database.h"
#include "output/vtk_internal.h"
#include "report/report.h"
#include "soe/soe.h"
#include "tools/file_failure.h"
#include "tools/strings.h"

namespace radide {

namespace {

namespace fs = std::filesystem;

// The kind suffix keeps the constant in double precision when the generated source is compiled; a
// plain Fortran literal such as 0.1 would be read in default real precision. Fortran allows no
// kind suffix after a D exponent, so real8_to_string must give an E exponent or none.
std::string literal(double v) { return real8_to_string(v) + "_c_double"; }
std::string num(long v) { return integer8_to_string(v); }

// A generated source file: replaced on open; every failed write stops the run naming it.
struct source_file {
  std::string name;
  // Null means that there is nothing left to close: the open failed, or line() has already closed
  // the file after a failed write.
  std::FILE* f = nullptr;

  explicit source_file(std::string file) : name(std::move(file)) {
    std::error_code ec;
    // The names are those of the user routines a deck loads: a file this run did not write may
    // be a user's own routine, which is never replaced without a word.
    static std::vector<std::string> written;
    // The list lives as long as the run, so a name is checked only at its first opening. Later
    // steps that export again replace the run's own file without a warning.
    if (std::find(written.begin(), written.end(), name) == written.end()) {
      written.push_back(name);
      if (fs::exists(name, ec))
        report_warning("*OUTPUT, USER replaces the file " + fs::absolute(name, ec).string() +
                       ", which this run did not write (a user routine of that name, or the export of an earlier "
                       "run): keep a copy under another name before the run to keep it.");
    }
    // Removing the old entry first means that a link of this name is itself deleted and a new file
    // created; opening with "w" alone would write through the link into its target.
    fs::remove(name, ec);
    // Cleared so that the code passed to file_failure cannot be a leftover from an earlier call.
    errno = 0;
    f = std::fopen(name.c_str(), "w");
    if (f == nullptr) file_failure("The user routine file", name, "created", errno);
  }
  void line(const std::string& text) {
    if (std::fputs(text.c_str(), f) < 0 || std::fputc('\n', f) == EOF) {
      // errno is saved before fclose, which may change it. Setting f to null afterwards keeps the
      // destructor from closing the same stream twice.
      const int err = errno;
      std::fclose(f);
      f = nullptr;
      file_failure("The user routine file", name, "written", err, name);
    }
  }
  // Output is buffered, so a full disk may show only when the stream is flushed at closing. The
  // close is therefore checked like a write, and the file is complete only once this object has
  // gone out of scope.
  ~source_file() {
    int err = 0;
    if (f != nullptr && !close_checked(f, err)) file_failure("The user routine file", name, "written", err, name);
  }
};

// Stored names may carry trailing blanks, which are dropped before comparing; the match is
// otherwise exact and case-sensitive, so "S" does not match "S_IGP".
bool listed(const std::vector<std::string>& v, std::string_view key) {
  return std::any_of(v.begin(), v.end(), [key](const std::string& n) { return trim_right(n) == key; });
}

// Both spellings ask for the same export; write_element_files makes no difference between them.
bool names_stress(const output_set_ty& r) { return listed(r.variables, "S") || listed(r.variables, "S_IGP"); }

// The state-variable number of a name of an element request: the text after its first "V".
int statev_number(std::string_view name) {
  // For "STATEV12" the first V is at index 5 and the text becomes "12". A name without a V gives
  // an empty text.
  const std::size_t v = name.find('V');
  std::string text(v == std::string_view::npos ? std::string_view{} : name.substr(v + 1));
  // With nothing but blanks, find_first_not_of returns npos; the min turns this into the text's
  // length, so the whole text is erased.
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  // The digits test comes on top of is_numeric because a number may also have a sign, a decimal
  // point or an exponent, and none of these can be part of a variable number.
  if (!is_numeric(text) || text.find_first_not_of("0123456789") != std::string::npos)
    report_error("Error in print user file. Given statev number is not available (output variable \"" +
                 std::string(name) + "\" of the *OUTPUT, USER request).");
  const int n = std::atoi(text.c_str());
  // Numbers are 1-based: the export later reads entry n - 1, so 0 would point before the first
  // variable.
  if (n < 1)
    report_error("Error in print user file. Given statev number is not available (output variable \"" +
                 std::string(name) + "\" of the *OUTPUT, USER request).");
  return n;
}

// The node's columns: U, V, A (ndim each), PW, PA, in this order, each once. The mid-side nodes
// of mixed-order elements show the elements' interpolation of the pressures.
std::vector<double> node_columns(const step_ty& step, const output_set_ty& r, int position) {
  // `position` is the 0-based place in mdb.nodes, not the node's label; the generated tables are
  // indexed by label.
  const node_ty& node = mdb.nodes[static_cast<std::size_t>(position)];
  const std::vector<std::string>& v = r.variables;
  const soe_ty& s = soe;
  const auto d = static_cast<std::size_t>(node.first_dof);
  std::vector<double> out;
  // The order is fixed here and not by the request: "PW, U" in 3D still gives U in columns 1 to 3
  // and PW in column 4. node_column_starts must follow the same order, or the generated routine
  // returns the wrong quantity. V is recognised by the address of its vector and goes through
  // velocity_at_solution_time instead of being read directly.
  for (const auto& [key, x] : {std::pair{"U", &s.u}, std::pair{"V", &s.v}, std::pair{"A", &s.a}})
    if (listed(v, key))
      for (int i = 0; i < mdb.ndim; ++i)
        out.push_back(x == &s.v ? s.velocity_at_solution_time(d + static_cast<std::size_t>(i), false) : (*x)[d + i]);
  for (const char* key : {"PW", "PA"}) {
    if (!listed(v, key)) continue;
    // An empty result means that the node has no such pressure. The request is then refused, and
    // the dereference below relies on report_error not returning.
    const std::optional<double> p = node_pressure(s.u, position, key, element.no);
    if (!p)
      report_error("Output user variable " + std::string(key) + " in step " + std::string(trim_right(step.name)) +
                   " is not available for node number " + integer4_to_string(node.label) + ".");
    out.push_back(*p);
  }
  return out;
}

// Where the node's exported quantities start in its row (1-based column, 0 when absent): U, V, A,
// PW, PA, in the order node_columns writes them.
std::array<int, 5> node_column_starts(const output_set_ty& r, int position) {
  // Entry k belongs to `kind` k + 1 of the generated routine, which is why k advances for absent
  // quantities too. In 3D with U, A and PW requested, the result is 1, 0, 4, 7, 0.
  std::array<int, 5> first{};
  int column = 1;
  std::size_t k = 0;
  for (const char* key : {"U", "V", "A"}) {
    if (listed(r.variables, key)) {
      first[k] = column;
      column += mdb.ndim;
    }
    ++k;
  }
  for (const char* key : {"PW", "PA"}) {
    // A pressure takes a single column, so its start is stored and the counter moves on by one.
    if (listed(r.variables, key) && node_pressure(soe.u, position, key, element.no)) first[k] = column++;
    ++k;
  }
  return first;
}

void write_boundary_conditions(const step_ty& step) {
  const output_field_ty& o = step.output.user;
  // A first pass sizes the table. Rows are indexed by node label, so the largest exported label
  // sets their number, even when only a few nodes are in the sets. Calling node_columns here also
  // lets a missing pressure stop the run before the existing file is replaced.
  int rows = 0;
  std::size_t columns = 0;
  for (const output_set_ty& r : o.nset)
    for (const int m : mdb.nsets[static_cast<std::size_t>(r.set)].members) {
      const node_ty& node = mdb.nodes[static_cast<std::size_t>(m)];
      rows = std::max(rows, node.label);
      columns = std::max(columns, node_columns(step, r, m).size());
    }
  // With empty node sets the routine still gets one row, whose first_column entries stay 0, so a
  // call for any node ends in its error stop.
  rows = std::max(rows, 1);
  source_file out("user_boundary_conditions.f90");
  out.line(
      "subroutine user_boundary_conditions(dof,inode,istep,time,coords,bc_value) "
      "bind(c,name=\"user_boundary_conditions\")");
  out.line("  use, intrinsic :: iso_c_binding");
  out.line("  use, intrinsic :: iso_fortran_env, only: error_unit");
  out.line("  implicit none");
  // The program passes the degree of freedom's name in three characters ("U1 ", "PW "), then NUL.
  out.line("  character(c_char), dimension(3), intent(in) :: dof");
  out.line("  integer(c_int)              , intent(in)    :: inode");
  out.line("  integer(c_int)              , intent(in)    :: istep");
  out.line("  real(c_double)              , intent(in)    :: time");
  out.line("  real(c_double), dimension(3), intent(in)    :: coords");
  // Declared inout because entries 2 and 3 are set only when velocity or acceleration was
  // exported; otherwise they keep what the caller passed.
  out.line("  real(c_double), dimension(3), intent(inout) :: bc_value");
  out.line("  real(c_double), dimension(" + num(rows) + "," + num(std::max<long>(static_cast<long>(columns), 1)) +
           ") :: node_value");
  // Per node the first column of U, V, A, PW and PA in its row; 0 where the node has none.
  out.line("  integer(c_int), dimension(" + num(rows) + ",5) :: first_column");
  out.line("  character(len=3) :: name");
  out.line("  integer(c_int) :: kind, component");
  // Both tables are cleared and filled by executable statements, so they are rebuilt at each call
  // of the routine.
  out.line("  node_value = 0.0_c_double");
  out.line("  first_column = 0");
  for (const output_set_ty& r : o.nset)
    for (const int m : mdb.nsets[static_cast<std::size_t>(r.set)].members) {
      const node_ty& node = mdb.nodes[static_cast<std::size_t>(m)];
      const std::vector<double> v = node_columns(step, r, m);
      // The second pass writes one assignment per value; c is 0-based while Fortran columns start
      // at 1.
      for (std::size_t c = 0; c < v.size(); ++c)
        out.line("  node_value(" + num(node.label) + "," + num(static_cast<long>(c) + 1) + ")=" + literal(v[c]));
      const std::array<int, 5> first = node_column_starts(r, m);
      for (std::size_t k = 0; k < first.size(); ++k)
        if (first[k] > 0)
          out.line("  first_column(" + num(node.label) + "," + num(static_cast<long>(k) + 1) + ")=" + num(first[k]));
    }
  // The name picks the quantity (1 = U, 4 = PW, 5 = PA) and its component; U also returns the
  // exported velocity and acceleration of that component when they were exported.
  out.line("  name = dof(1)//dof(2)//dof(3)");
  // trim drops the padding blank, so "U1 " matches the case 'U1'.
  out.line("  select case (trim(name))");
  std::string u_names, listed_names;
  for (int i = 1; i <= mdb.ndim; ++i) {
    // Only the displacement names of the model's dimension are accepted: in 2D the list is
    // 'U1','U2', and U3 falls to the default case and stops.
    u_names += std::string(i > 1 ? "," : "") + "'U" + num(i) + "'";
    listed_names += "U" + num(i) + ", ";
  }
  out.line("  case (" + u_names + ")");
  out.line("    kind = 1");
  // The second character is turned into its digit, so U2 gives component 2.
  out.line("    component = ichar(name(2:2)) - ichar('0')");
  out.line("  case ('PW')");
  out.line("    kind = 4");
  out.line("    component = 1");
  out.line("  case ('PA')");
  out.line("    kind = 5");
  out.line("    component = 1");
  out.line("  case default");
  out.line("    write (error_unit, '(a)') 'user_boundary_conditions: the degree of freedom \"'//trim(name)// &");
  out.line("      '\" is none of the names it holds values for (" + listed_names + "PW, PA).'");
  out.line("    error stop 1");
  out.line("  end select");
  // This range test needs its own block ahead of the next one: Fortran does not promise to skip
  // the second half of an .or., so a combined condition could index first_column out of bounds.
  out.line("  if (inode < 1 .or. inode > size(first_column, 1)) then");
  out.line("    write (error_unit, '(a,i0,a)') 'user_boundary_conditions: node ', inode, ' was not exported.'");
  out.line("    error stop 1");
  out.line("  end if");
  out.line("  if (first_column(inode,kind) == 0) then");
  out.line("    write (error_unit, '(a,i0,a)') 'user_boundary_conditions: '//trim(name)//' of node ', inode, &");
  out.line("      ' was not exported.'");
  out.line("    error stop 1");
  out.line("  end if");
  // For U2 of a 3D node with U and V exported, U starts at column 1 and V at column 4: entry 1
  // comes from column 1+2-1 = 2 and, on the next line, entry 2 from column 4+2-1 = 5.
  out.line("  bc_value(1) = node_value(inode,first_column(inode,kind)+component-1)");
  out.line("  if (kind == 1 .and. first_column(inode,2) > 0) bc_value(2) = node_value(inode,first_column(inode,2)+component-1)");
  out.line("  if (kind == 1 .and. first_column(inode,3) > 0) bc_value(3) = node_value(inode,first_column(inode,3)+component-1)");
  out.line("end subroutine user_boundary_conditions");
}

// Lines of a generated element routine that stop it, naming the point it was asked about, when
// the Fortran `condition` holds.
constexpr const char* outside_table = "ie < 1 .or. ie > size(exported, 1) .or. igp < 1 .or. igp > size(exported, 2)";

// The condition is pasted unchanged into the generated source, so it may use only names declared
// there. The routine must also import error_unit and have the arguments ie and igp.
void stop_unless_exported(source_file& out, const std::string& condition, const std::string& routine) {
  out.line("  if (" + condition + ") then");
  out.line("    write (error_unit, '(a,i0,a,i0,a)') '" + routine + ": point ', igp, ' of element ', ie, &");
  out.line("      ' was not exported.'");
  out.line("    error stop 1");
  out.line("  end if");
}

void write_element_files(const step_ty& step) {
  const output_field_ty& o = step.output.user;
  // Bounds of both tables over everything exported.
  int max_label = 1, max_ngp = 1, max_ntens = 1, max_statev = 1;
  bool stress = false, statev = false;
  for (const output_set_ty& r : o.elset) {
    // Requests are scanned before either element file is opened, because the declarations at the
    // top of a routine need the final bounds and only the kinds really asked for get a file.
    const bool s = names_stress(r);
    stress = stress || s;
    bool any_statev = false;
    for (const std::string& name : r.variables) {
      const std::string_view n = trim_right(name);
      if (n == "S" || n == "S_IGP") continue;
      // Runs for each name other than the stress names, ahead of the STATEV test, so a name
      // without a usable number stops the run before an element file is replaced.
      const int k = statev_number(n);
      if (n.find("STATEV") != std::string_view::npos) {
        any_statev = true;
        max_statev = std::max(max_statev, k);
      }
    }
    statev = statev || any_statev;
    // A request that exports neither kind must not enlarge the tables.
    if (!s && !any_statev) continue;
    for (const int e : mdb.elsets[static_cast<std::size_t>(r.set)].members) {
      const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
      const element_type_ty& t = element_type_of(el.itype);
      max_label = std::max(max_label, el.label);
      // The bounds come from the element type, while the loops below run over the stored points
      // and stress components; those must not outnumber ngp and ntens, or the generated
      // assignments would leave the table.
      max_ngp = std::max(max_ngp, t.ngp);
      max_ntens = std::max(max_ntens, t.ntens);
    }
  }
  if (stress) {
    source_file out("user_initial_stress.f90");
    out.line(
        "subroutine user_initial_stress(ie,igp,ndim,ntens,nchar,material,coords,stress)"
        "bind(c,name=\"user_initial_stress\")");
    out.line("  use, intrinsic :: iso_c_binding");
    out.line("  use, intrinsic :: iso_fortran_env, only: error_unit");
    out.line("  implicit none");
    out.line("  integer(c_int)                  , intent(in)    :: ie");
    out.line("  integer(c_int)                  , intent(in)    :: igp");
    out.line("  integer(c_int)                  , intent(in)    :: ndim");
    out.line("  integer(c_int)                  , intent(in)    :: ntens");
    out.line("  integer(c_int)                  , intent(in)    :: nchar");
    out.line("  character(c_char)               , intent(in)    :: material(*)");
    out.line("  real(c_double), dimension(3)    , intent(in)    :: coords");
    out.line("  real(c_double), dimension(ntens), intent(inout) :: stress");
    out.line("  real(c_double), dimension(" + num(max_label) + "," + num(max_ngp) + "," + num(max_ntens) +
             ") :: stress_igp");
    // Per element and point the number of stress components exported; 0 where nothing was.
    out.line("  integer(c_int), dimension(" + num(max_label) + "," + num(max_ngp) + ") :: exported");
    out.line("  stress_igp = 0.0d0");
    out.line("  exported = 0");
    for (const output_set_ty& r : o.elset) {
      if (!names_stress(r)) continue;
      for (const int e : mdb.elsets[static_cast<std::size_t>(r.set)].members) {
        const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
        for (std::size_t p = 0; p < el.ip_conv.size(); ++p) {
          for (std::size_t k = 0; k < el.ip_conv[p].stress.size(); ++k)
            out.line("  stress_igp(" + num(el.label) + "," + num(static_cast<long>(p) + 1) + "," +
                     num(static_cast<long>(k) + 1) + ")=" + literal(el.ip_conv[p].stress[k]));
          // The count is stored and not just a flag, because elements of different types can share
          // the table: a point with 4 components in a table 6 wide leaves its last two at 0, and
          // they must not be taken for exported stresses.
          out.line("  exported(" + num(el.label) + "," + num(static_cast<long>(p) + 1) + ")=" +
                   num(static_cast<long>(el.ip_conv[p].stress.size())));
        }
      }
    }
    // A point the export holds nothing for stops the run: its stress is none of the exported state.
    stop_unless_exported(out, outside_table, "user_initial_stress");
    // Kept apart from the range test before it, since exported(ie,igp) may be read only once both
    // indices are known to be in range.
    stop_unless_exported(out, "exported(ie,igp) == 0", "user_initial_stress");
    // Copies no more than both sides hold. With 4 exported components and ntens = 6, components 5
    // and 6 keep the values the caller passed.
    out.line("  stress(1:min(ntens,exported(ie,igp))) = stress_igp(ie,igp,1:min(ntens,exported(ie,igp)))");
    out.line("end subroutine user_initial_stress");
  }
  if (statev) {
    source_file out("user_initial_state_variables.f90");
    out.line("subroutine user_initial_state_variables(ie,igp,ndim,nstatev,nchar,material,   &");
    out.line("  coords, statev)   bind(c,name=\"user_initial_state_variables\")");
    out.line("  use, intrinsic :: iso_c_binding");
    out.line("  use, intrinsic :: iso_fortran_env, only: error_unit");
    out.line("  implicit none");
    out.line("  integer(c_int)                    , intent(in)    :: ie");
    out.line("  integer(c_int)                    , intent(in)    :: igp");
    out.line("  integer(c_int)                    , intent(in)    :: ndim");
    out.line("  integer(c_int)                    , intent(in)    :: nstatev");
    out.line("  integer(c_int)                    , intent(in)    :: nchar");
    out.line("  character(c_char)                 , intent(in)    :: material(*)");
    out.line("  real(c_double), dimension(3)      , intent(in)    :: coords");
    out.line("  real(c_double), dimension(nstatev), intent(inout) :: statev");
    // The last dimension is the highest number requested, not the count of requests: STATEV3 and
    // STATEV7 together need 7.
    out.line("  real(c_double), dimension(" + num(max_label) + "," + num(max_ngp) + "," + num(max_statev) +
             ") :: statev_igp");
    // Which variables of which point were exported: the others keep the values the routine is
    // handed (those the deck gives).
    out.line("  logical, dimension(" + num(max_label) + "," + num(max_ngp) + "," + num(max_statev) + ") :: exported");
    out.line("  integer(c_int) :: k");
    out.line("  statev_igp = 0.0d0");
    out.line("  exported = .false.");
    for (const output_set_ty& r : o.elset)
      for (const std::string& name : r.variables) {
        const std::string_view n = trim_right(name);
        if (n.find("STATEV") == std::string_view::npos) continue;
        const int k = statev_number(n);
        for (const int e : mdb.elsets[static_cast<std::size_t>(r.set)].members) {
          const element_base_ty& el = element.no[static_cast<std::size_t>(e)];
          for (std::size_t p = 0; p < el.ip_conv.size(); ++p) {
            const std::vector<double>& x = el.ip_conv[p].statev;
            // The number is valid up to and including the size: with 5 variables, STATEV5 reads
            // x[4] and STATEV6 stops the run. The check is made per point because elements of one
            // set may hold different numbers of variables.
            if (static_cast<std::size_t>(k) > x.size())
              report_error("Error in print user file. Given statev number is not available: element " +
                           integer4_to_string(el.label) + " has " + std::to_string(x.size()) +
                           " state variables, the *OUTPUT, USER request asks for " + std::string(n) + ".");
            const std::string at = "(" + num(el.label) + "," + num(static_cast<long>(p) + 1) + "," + num(k) + ")";
            out.line("  statev_igp" + at + "=" + literal(x[static_cast<std::size_t>(k - 1)]));
            out.line("  exported" + at + "=.true.");
          }
        }
      }
    // A point the export holds no variable for stops the run, as an element of another set would
    // otherwise start from nothing without a word.
    stop_unless_exported(out, outside_table, "user_initial_state_variables");
    // One exported variable is enough for a point to pass; the loop that follows then leaves its
    // unexported ones alone.
    stop_unless_exported(out, ".not. any(exported(ie,igp,:))", "user_initial_state_variables");
    // Both limits are needed: with nstatev = 10 and a table of 7, variables 8 to 10 are not
    // touched, and with nstatev = 5 the loop does not run past the caller's array.
    out.line("  do k = 1, min(nstatev, size(statev_igp, 3))");
    out.line("    if (exported(ie,igp,k)) statev(k) = statev_igp(ie,igp,k)");
    out.line("  end do");
    out.line("end subroutine user_initial_state_variables");
  }
}

}  // namespace

// `istep` is the 0-based index into cdb.steps. The file names are the same for all steps, so after
// several exporting steps each file holds the state of the last step that wrote it.
void user_write_results(int istep) {
  const step_ty& step = cdb.steps[static_cast<std::size_t>(istep)];
  if (step.output.user.nodes != 0) write_boundary_conditions(step);
  if (step.output.user.elements != 0) write_element_files(step);
}

}  // namespace radide
