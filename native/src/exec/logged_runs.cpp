/*
 * Tracks logged runs in one registry that is never destroyed. begin_logged_run makes a shared
 * RunOutput and counts the run under way. An OutputToken that still holds its RunOutput marks it
 * drained when destroyed, and a CompletionToken uncounts the run when destroyed. Each change wakes
 * the one condition variable, on which the completion waiter waits for drainage and
 * finish_logged_runs waits until no run is under way.
 */
#include "exec/logged_runs.h"

#include <condition_variable>
#include <mutex>

namespace lomira {

struct RunOutput {
  bool drained = false;  // guarded by the registry's mutex
};

namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned under_way = 0;
  unsigned finishing = 0;  // callers waiting in finish_logged_runs
};

// Never destroyed: detached readers may still use it while the process exits.
Registry& registry() {
  static Registry* const r = new Registry;
  return *r;
}

}  // namespace

OutputToken::~OutputToken() {
  if (!output_) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  output_->drained = true;
  r.changed.notify_all();
}

CompletionToken::CompletionToken(std::shared_ptr<RunOutput> output) : output_(std::move(output)) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  ++r.under_way;
}

CompletionToken::~CompletionToken() {
  if (!output_) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  --r.under_way;
  r.changed.notify_all();
}

void CompletionToken::wait_for_output(std::chrono::steady_clock::time_point script_ended) const {
  Registry& r = registry();
  const auto given_up = script_ended + kOutputGraceAfterScript;
  std::unique_lock lock(r.mutex);
  while (!output_->drained) {
    // A waiter parked here without a deadline is woken by finish_logged_runs' notify, and on its
    // next loop it waits only until kOutputGraceAfterScript after the script ended.
    if (r.finishing == 0) r.changed.wait(lock);
    else if (r.changed.wait_until(lock, given_up) == std::cv_status::timeout) return;
  }
}

LoggedRunTokens begin_logged_run() {
  auto output = std::make_shared<RunOutput>();
  return {OutputToken(output), CompletionToken(output)};
}

unsigned logged_runs_under_way() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.under_way;
}

void finish_logged_runs() {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  ++r.finishing;
  r.changed.notify_all();
  r.changed.wait(lock, [&r] { return r.under_way == 0; });
  --r.finishing;
}

}  // namespace lomira
