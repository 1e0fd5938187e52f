// Fortran edit descriptors for every fixed report, error-file and VTK number format.
// I w[.m], F w.d, E w.d[Ee], ES w.d[Ee], G w.d[Ee], A w and list-directed (free) output,
// rendered as gfortran does: right-aligned in w characters, the leading zero dropped when the
// field is one character short, w asterisks when the value does not fit.
#pragma once
#include <string>
#include <string_view>

namespace radide::ff {

std::string I(long long v, int w);
std::string I(long long v, int w, int m);
std::string F(double v, int w, int d);
std::string E(double v, int w, int d, int e = 0);
std::string ES(double v, int w, int d, int e = 0);
std::string G(double v, int w, int d, int e = 0);
// Aw: a longer text is cut to its first w characters, a shorter one is right-aligned.
std::string A(std::string_view s, int w);

// List-directed output of one item as gfortran writes it (no leading record blank).
std::string list(double v);
std::string list(float v);
std::string list(long long v);
inline std::string list(int v) { return list(static_cast<long long>(v)); }

}  // namespace radide::ff
