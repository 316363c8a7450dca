/*
 * Checks window labels against a small character set and grants the bridge only to "main" and
 * labels starting with "log-".
 */
#include "shell/window_label.h"

#include <algorithm>

namespace lomira::shell {

bool is_valid_window_label(std::string_view label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

bool window_may_use_bridge(std::string_view label) {
  return label == "main" || label.starts_with("log-");
}

}  // namespace lomira::shell
