// Material error file ERROR_Material_elem_<label>.sta: the state of a constitutive integration
// that failed at an integration point, written in the working directory. Every model writes the
// same frame (title, time, location, message) and then a body of its own.
//
// Line forms: a text line is one blank and the text; a blank line is the text " " written the
// same way; rules are 78 "=" after the blank; arrays are written without a blank, `per_line`
// numbers of E15.7 per line (matrices column by column). A later failure in the same element
// replaces the file. The file is written while the error stop's lock is held, so no other thread
// can stop the run halfway through it; the lock is released when the writer goes out of scope.
// A file that cannot be written costs a warning in the log; the run goes on.
#pragma once
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "math/tensor_types.h"

namespace radide {

std::string material_error_file_name(int elem);

class material_error_file {
 public:
  // Opens the file and writes the frame: rule, title, rule, blank, TIME, blank, LOCATION, blank,
  // then (when `message` is not empty) the message, a blank and a rule, and always one blank.
  material_error_file(int elem, int kstep, int kinc, int point, std::string_view title, std::string_view message);
  // The same frame with a message of several lines (an empty line is written as a blank line).
  material_error_file(int elem, int kstep, int kinc, int point, std::string_view title,
                      std::span<const std::string_view> message);
  // The frame alone: rule, title, rule, blank, TIME, blank, LOCATION, blank.
  material_error_file(int elem, int kstep, int kinc, int point, std::string_view title);
  ~material_error_file();
  material_error_file(const material_error_file&) = delete;
  material_error_file& operator=(const material_error_file&) = delete;

  void text(std::string_view t);
  void blank();
  void rule(char c, int n);
  // `values` in lines of `per_line` E15.7 fields.
  void numbers(std::span<const double> values, int per_line);
  // The leading n x n block of m column by column, n numbers per line.
  void matrix(const mat66& m, int n);
  // One number in free form (one blank, then the list-directed number).
  void free_number(double v);
  // Several numbers in one free-form line.
  void free_numbers(std::span<const double> values);
  // A label line followed by the values in lines of `per_line` numbers.
  void labelled_numbers(std::string_view label, std::span<const double> values, int per_line);
  // label + the value as real8_to_string writes it, on one line.
  void labelled_value(std::string_view label, double v);
  // The opening of the bodies of the subincrement models: a rule of 21 "-", the subincrement
  // counters and the caller's stress and strain increment (ncomp numbers each).
  void subincrement_head(int maxnsub, int nsub, int isub, int k, std::span<const double> stress0,
                         std::span<const double> dstrain);

 private:
  void frame(int elem, int kstep, int kinc, int point, std::string_view title);
  std::ofstream out_;
  std::string name_;
};

// The message of a code known to a writer, or an empty text for any other code.
struct material_error_code {
  std::string_view code;
  std::string_view message;
};
std::string_view material_error_message(std::span<const material_error_code> known, std::string_view code);

}  // namespace radide
