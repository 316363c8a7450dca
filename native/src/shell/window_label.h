#pragma once

#include <string_view>

namespace lomira::shell {

// A window label holds only letters, digits, "-", "/", ":" and "_", and at least one.
bool is_valid_window_label(std::string_view label);

// Whether pages in a window with this label may use the command bridge and the shell's
// services: the main window and the log windows ("log-*").
bool window_may_use_bridge(std::string_view label);

}  // namespace lomira::shell
