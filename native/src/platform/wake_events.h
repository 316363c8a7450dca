#pragma once

#include <functional>
#include <memory>

namespace lomira::platform {

// Why the scheduler is woken before its own timer.
enum class Wake { resumed, clock_set };

// Watches, on a thread of its own, for the computer resuming from suspend (systemd-logind's
// PrepareForSleep(false) on the system bus, where there is one) and for the wall clock being
// set (a timerfd with TFD_TIMER_CANCEL_ON_SET), and calls `woken` from that thread each time.
// Both watches are in place when watch_wake_events returns. Destroying it stops the watch and
// joins the thread. A missing system bus or logind is not an error: the clock watch still works.
class WakeEvents {
 public:
  virtual ~WakeEvents() = default;
};

std::unique_ptr<WakeEvents> watch_wake_events(std::function<void(Wake)> woken);

}  // namespace lomira::platform
