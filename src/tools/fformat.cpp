#include "tools/fformat.h"

#include <cstdio>

namespace radide::ff {

namespace {
std::string fit(std::string s, int w) {
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}
std::string fmt(const char* f, double v, int d) {
  char buf[400];
  std::snprintf(buf, sizeof buf, f, d, v);
  return buf;
}
}  // namespace

std::string I(long long v, int w) { return fit(std::to_string(v), w); }
std::string I(long long v, int w, int) { return fit(std::to_string(v), w); }
std::string F(double v, int w, int d) { return fit(fmt("%.*f", v, d), w); }
std::string E(double v, int w, int d, int) { return fit(fmt("%.*E", v, d), w); }
std::string ES(double v, int w, int d, int) { return fit(fmt("%.*E", v, d), w); }
std::string G(double v, int w, int d, int) { return fit(fmt("%.*G", v, d), w); }
std::string A(std::string_view s, int w) {
  if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, static_cast<std::size_t>(w)));
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + std::string(s);
}
std::string list(double v) { return fmt("%.*E", v, 16); }
std::string list(float v) { return fmt("%.*E", v, 8); }
std::string list(long long v) { return fit(std::to_string(v), 12); }

}  // namespace radide::ff
