#include "exec/log_writers.h"

#include <atomic>
#include <utility>

namespace lomira {

// Constant-initialised and trivially destructible, so writers that end while the process
// exits never touch a destroyed object.
static constinit std::atomic<unsigned> live_writers{0};

LogWriter::LogWriter() { live_writers.fetch_add(1); }

LogWriter::LogWriter(LogWriter&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}

LogWriter::~LogWriter() {
  if (counted_ && live_writers.fetch_sub(1) == 1) live_writers.notify_all();
}

void wait_for_log_writers() {
  for (unsigned live = live_writers.load(); live != 0; live = live_writers.load()) live_writers.wait(live);
}

}  // namespace lomira
