/*
 * Registers, under one mutex, the pipes that logged runs are reading. Each LiveOutput stores a
 * close-on-exec duplicate of its descriptor under a fresh id and erases it when destroyed.
 * detach_live_outputs raises the flag that live_outputs_detached reports and returns new
 * duplicates of every registered pipe, with each log path once.
 */
#include "exec/live_outputs.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace lomira {

namespace {

struct Entry {
  UniqueFd pipe;
  std::filesystem::path log_path;
};

struct Registry {
  std::mutex mutex;
  std::map<int, Entry> entries;
  int next_id = 0;
  std::atomic<bool> detached{false};
};

// Never destroyed: detached readers may still use it while the process exits.
Registry& registry() {
  static Registry* const r = new Registry;
  return *r;
}

}  // namespace

LiveOutput::LiveOutput(int fd, std::filesystem::path log_path) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  id_ = r.next_id++;
  r.entries.emplace(id_, Entry{UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3)), std::move(log_path)});
}

LiveOutput::~LiveOutput() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries.erase(id_);
}

DetachedOutputs detach_live_outputs() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.detached = true;
  DetachedOutputs out;
  for (auto& [id, entry] : r.entries) {
    // An entry whose duplicate could not be made holds no descriptor and adds no pipe.
    if (entry.pipe.valid()) out.pipes.emplace_back(::fcntl(entry.pipe.get(), F_DUPFD_CLOEXEC, 3));
    if (std::find(out.logs.begin(), out.logs.end(), entry.log_path) == out.logs.end())
      out.logs.push_back(entry.log_path);
  }
  return out;
}

bool live_outputs_detached() { return registry().detached; }

}  // namespace lomira
