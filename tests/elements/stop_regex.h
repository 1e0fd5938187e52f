// Regular expression that finds an error-stop message on the screen: the stop breaks a message
// every 70 characters with "-", a line end and three blanks, so any two characters of the
// message may be separated by such a break.
#pragma once
#include <string>
#include <string_view>

inline std::string stop_regex(std::string_view message) {
  std::string re;
  for (std::size_t k = 0; k < message.size(); ++k) {
    if (k > 0) re += "(-\n   )?";
    const char c = message[k];
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) re += '\\';
    re += c;
  }
  return re;
}
