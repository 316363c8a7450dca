// Wake events on macOS: no source is watched yet.
#include "platform/wake_events.h"

namespace lomira::platform {

namespace {
class NoWakeEvents final : public WakeEvents {};
}  // namespace

// Unwatched here, a run after sleep is late by at most the scheduler's 60 s cap on its wait.
std::unique_ptr<WakeEvents> watch_wake_events(std::function<void(Wake)>) {
  return std::make_unique<NoWakeEvents>();
}

}  // namespace lomira::platform
