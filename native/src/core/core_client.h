#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/files.h"
#include "core/core_address.h"
#include "core/wire.h"

namespace lomira {

// The text a call gets when the core goes away before answering it.
inline constexpr const char* kCoreGone = "后台服务已断开连接";

// A connection to the running core, as the window, the command-line tool and `lomira --quit`
// hold it. Answers and events come on the connection's reader thread.
class CoreClient {
 public:
  using OnEvent = std::function<void(const std::string& name, const Json& payload)>;

  // Connects to the core listening at `socket` and says hello; fails when none answers.
  static Result<std::unique_ptr<CoreClient>> connect(const std::filesystem::path& socket, const Hello& hello);
  // Disconnects; calls still waiting are answered with kCoreGone.
  ~CoreClient();
  CoreClient(const CoreClient&) = delete;
  CoreClient& operator=(const CoreClient&) = delete;

  const HelloReply& reply() const { return reply_; }

  // Sends a command of the table; `answer` is called exactly once.
  void call(std::string_view command, const Json& args, Answer answer);
  // Events from the core; those that came before a handler was set are handed to it at once.
  void on_event(OnEvent handler);
  // Called once when the core goes away (not when this side disconnects).
  void on_closed(std::function<void()> closed);
  // Asks the core to quit; the number of runs it left running detached.
  Result<unsigned> quit();

 private:
  CoreClient(UniqueFd fd, HelloReply reply, LineReader lines);
  void read_loop(LineReader lines);
  void take(const std::string& line);
  void close_pending();

  UniqueFd fd_;
  HelloReply reply_;
  std::mutex write_mutex_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Answer> pending_;
  std::optional<std::promise<Result<unsigned>>> quit_answer_;
  OnEvent on_event_;
  std::deque<std::pair<std::string, Json>> early_events_;
  std::function<void()> on_closed_;
  bool closed_ = false;
  bool closing_ = false;
  std::thread reader_;
};

// Connects to the core of `address`, starting `core_program` (its output appended to
// `core_log`) when none answers, and waits for it; an older core that hands over is waited
// out and replaced.
Result<std::unique_ptr<CoreClient>> connect_or_start_core(const CoreAddress& address, const Hello& hello,
                                                          const std::filesystem::path& core_program,
                                                          const std::filesystem::path& core_log);

// The core program beside the running one: `{name}-core` in its folder (`lomira-core` for
// `lomira`).
Result<std::filesystem::path> core_program_beside(const std::filesystem::path& program);

}  // namespace lomira
