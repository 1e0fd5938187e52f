// Output requests of a step: history tables (print), VTK files (field) and user-routine export.
#pragma once
#include <string>
#include <vector>

namespace radide {

// One request: a set and the output variables asked for it.
struct output_set_ty {
  std::string name;                    // node set (nset) or element set (elset, ip)
  int set = -1;                        // index in mdb.nsets / mdb.elsets
  std::vector<std::string> variables;  // in the order given
  // History output: the *FREQUENCY= of every PRINT block of the step that requests the set (a
  // second request of a set merges into the first); the request is due when any of them is.
  std::vector<int> frequencies = {};
};

// One *OUTPUT block kind.
struct output_field_ty {
  std::string data_type;       // field output: "ASCII " or "BINARY"
  std::string format;          // field output: "VTK"
  int active = 0;              // the step has a block of this kind
  int elements = 0;            // element-set requests were read
  int nodes = 0;               // node-set requests were read
  int integration_points = 0;  // integration-point requests were read
  int flush = 0;               // field output: FLUSH option
  int frequency = 0;           // every n-th increment; <= 1 writes every increment (of history
                               // output: the last PRINT block's, each request keeps its own)
  std::vector<output_set_ty> elset;
  std::vector<output_set_ty> nset;
  std::vector<output_set_ty> ip;

  // Create makes a list with one entry and stops the run when the list exists already;
  // append adds one entry (variables empty) after the existing ones, which keep their
  // contents.
  void append_output_nset();
  void append_output_ip();
  void append_output_elset();
  void create_output_elset();
  void create_output_nset();
  void create_output_ip();
};

struct output_ty {
  output_field_ty print;  // *OUTPUT, PRINT
  output_field_ty field;  // *OUTPUT, FIELD
  output_field_ty user;   // *OUTPUT, USER
};

}  // namespace radide
