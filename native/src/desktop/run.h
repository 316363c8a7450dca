#pragma once

#include <string_view>

namespace lomira {

// Opens the app's window as a client of its core (`{this program}-core`, started when none
// runs), and runs it until the window closes or the app quits. A second window of the same
// data brings the first forward instead and returns. A fatal start-up error ends the process
// with status 101.
void run();

// `lomira --background` ("background"): starts the core alone and returns once it answers.
// `lomira --quit` ("quit"): asks a running core to quit (which closes the windows) and says
// how many scripts it left running. Returns the exit status.
int run_control(std::string_view what);

}  // namespace lomira
