/*
 * Tests the bridge that carries page calls to native commands. Requests are parsed from JSON text,
 * answers are formatted as compact JSON, and window labels are checked before a window may use the
 * bridge. In CommandBridge, commands marked Runs::in_call answer inside call() itself.
 * Runs::background commands go to a job runner, and their answers reach the page through a
 * PostToMain function. The fixture wires these the way the GTK shell does, with a worker pool and
 * the GLib main loop. The tests pin four cases: the answer arrives on the main thread, a throw
 * becomes an error answer, a dropped job still answers exactly once, and the reply object is
 * destroyed on the main thread.
 */
#include "shell/command_bridge.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/state.h"
#include "shell/bridge_message.h"
#include "shell/gtk/main_thread.h"
#include "shell/window_label.h"
#include "common/worker_pool.h"

namespace lomira::shell {
namespace {

// A request needs a kind of "command" or "service" and a string name. A missing args defaults to
// an empty object, and a missing token defaults to empty text.
TEST(BridgeMessage, ParsesCallsAndRefusesMalformedOnes) {
  auto call = parse_bridge_request(R"({"kind":"command","name":"get_tasks","args":{"b":1,"a":2},"token":"t"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->kind, BridgeRequest::Kind::command);
  EXPECT_EQ(call->name, "get_tasks");
  EXPECT_EQ(call->args.dump(), R"({"b":1,"a":2})");  // key order kept
  EXPECT_EQ(call->token, "t");
  auto service = parse_bridge_request(R"({"kind":"service","name":"dialog.message"})");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->args, Json::object());
  EXPECT_EQ(service->token, "");
  for (const char* bad : {"", "[]", "{", R"({"kind":"other","name":"x"})", R"({"kind":"command"})",
                          R"({"kind":"command","name":3})"})
    EXPECT_FALSE(parse_bridge_request(bad)) << bad;
}

TEST(BridgeMessage, AnswersAreCompactJsonText) {
  EXPECT_EQ(answer_ok(Json::parse(R"({"z":1,"a":[true,null]})")), R"({"ok":{"z":1,"a":[true,null]}})");  // key order kept
  EXPECT_EQ(answer_ok(Json(nullptr)), R"({"ok":null})");
  // JsonText is spliced in as it is, without parsing or re-escaping.
  EXPECT_EQ(answer_ok(JsonText{R"([{"a":"中\n"}])"}), R"({"ok":[{"a":"中\n"}]})");  // text a command wrote, as it is
  EXPECT_EQ(answer_error("Task with id \"x\" not found"), R"({"error":"Task with id \"x\" not found"})");
  // A string that is not valid UTF-8 cannot be serialized, so answer_ok returns an error answer
  // instead of throwing; the test checks only that prefix.
  EXPECT_EQ(answer_ok(Json(std::string("\xff"))).substr(0, 9), R"({"error":)");
}

TEST(WindowLabel, AllowedCharactersAndBridgePermission) {
  for (const char* good : {"main", "log-task_1", "a/b:c", "X9"}) EXPECT_TRUE(is_valid_window_label(good)) << good;
  for (const char* bad : {"", "log task", "log-é", "a.b", "log-1?x"}) EXPECT_FALSE(is_valid_window_label(bad)) << bad;
  for (const char* allowed : {"main", "log-task_1", "log-"}) EXPECT_TRUE(window_may_use_bridge(allowed)) << allowed;
  for (const char* refused : {"Main", "main2", "logs", "settings", "xlog-1"})
    EXPECT_FALSE(window_may_use_bridge(refused)) << refused;
}

// A page reply that records its answers and the thread they came on.
struct Recorded {
  // Answers in the order the bridge sent them.
  std::vector<std::string> answers;
  // The sending thread of each answer, at the same index as the answer.
  std::vector<std::thread::id> threads;
};

// Writes into a Recorded owned by the test, which must outlive the reply because the bridge owns
// the reply through a unique_ptr.
class RecordingReply : public Reply {
 public:
  explicit RecordingReply(Recorded& out) : out_(out) {}
  void send(std::string answer) override {
    out_.answers.push_back(std::move(answer));
    out_.threads.push_back(std::this_thread::get_id());
  }

 private:
  Recorded& out_;
};

class NullHost : public AppHost {
 public:
  void restart() override {}
};

// The bridge as the GTK shell wires it: background jobs on a worker pool, answers hopped to
// the GLib main loop of this (the main) thread.
class CommandBridgeTest : public ::testing::Test {
 protected:
  // The two null parts of State are never touched by the commands registered here.
  CommandBridgeTest() : state_{nullptr, nullptr} {
    // As while the shell's event loop runs, this thread owns the main context.
    g_main_context_acquire(nullptr);
    table_.add("get_tasks", Runs::in_call, [](const Json&, const CommandContext&) -> CommandResult {
      return Json::array({"task_1"});
    });
    // Blocks a worker until the test calls release(), which keeps this call pending; it answers
    // with args "x", or 0 when "x" is missing.
    table_.add("slow", Runs::background, [this](const Json& args, const CommandContext&) -> CommandResult {
      release_.wait();
      return Json{{"echo", args.value("x", 0)}};
    });
    table_.add("broken", Runs::background, [](const Json&, const CommandContext&) -> CommandResult {
      throw std::runtime_error("disk on fire");
    });
  }

  // release() must come before the pool is reset. Otherwise the reset would wait forever on a slow
  // job still blocked on release_.
  ~CommandBridgeTest() override {
    release();
    pool_.reset();  // waits for the jobs, which use the table
    g_main_context_release(nullptr);
  }

  // The flag prevents a second set_value, which std::promise answers with an exception.
  void release() {
    if (!released_flag_) released_.set_value();
    released_flag_ = true;
  }

  void call(const char* command, const Json& args, Recorded& out) {
    bridge_.call(command, args, std::make_unique<RecordingReply>(out));
  }

  // Runs the main loop until `done` holds (or a generous time has passed).
  template <class F>
  void run_main_loop_until(F done) {
    // The 30-second cap turns a lost answer into a failed expectation instead of a hung test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  }

  NullHost host_;
  State state_;
  CommandTable table_;
  std::promise<void> released_;
  // Declared after released_, so the promise already exists when the future is taken from it.
  std::shared_future<void> release_ = released_.get_future().share();
  bool released_flag_ = false;
  std::unique_ptr<WorkerPool> pool_ = std::make_unique<WorkerPool>(2);
  // Declared after every member it uses, so table_, state_, host_ and pool_ are already built. Its
  // answers are posted to the main context acquired in the constructor.
  CommandBridge bridge_{send_to_table(table_, CommandContext{state_, host_},
                                      [this](std::function<void()> job) { pool_->run(std::move(job)); }),
                        gtk::post_to_main_thread};
};

TEST_F(CommandBridgeTest, InCallCommandsAnswerAtOnceWhileABackgroundCallIsPending) {
  Recorded slow, tasks, unknown;
  call("slow", {{"x", 7}}, slow);
  call("get_tasks", Json::object(), tasks);
  call("nope", Json::object(), unknown);
  // Answered during call() without any main-loop iteration, even though "slow" is still pending on
  // a worker.
  EXPECT_EQ(tasks.answers, std::vector<std::string>{R"({"ok":["task_1"]})"});
  EXPECT_EQ(unknown.answers, std::vector<std::string>{R"({"error":"Command nope not found"})"});
  EXPECT_TRUE(slow.answers.empty());

  release();
  // The slow answer needs main-loop iterations, because it is posted to the GLib main context
  // rather than sent from the worker.
  run_main_loop_until([&] { return !slow.answers.empty(); });
  EXPECT_EQ(slow.answers, std::vector<std::string>{R"({"ok":{"echo":7}})"});
  EXPECT_EQ(slow.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(CommandBridgeTest, ABackgroundCommandThatThrowsIsAnsweredWithItsText) {
  Recorded broken;
  call("broken", Json::object(), broken);
  run_main_loop_until([&] { return !broken.answers.empty(); });
  EXPECT_EQ(broken.answers, std::vector<std::string>{R"({"error":"disk on fire"})"});
  EXPECT_EQ(broken.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// Jobs are stored and never run, and posts run at once. The bridge is destroyed while the call is
// still pending.
TEST(CommandBridge, ACallDroppedUnansweredIsStillAnsweredOnce) {
  CommandTable table;
  table.add("never", Runs::background, [](const Json&, const CommandContext&) -> CommandResult { return Json(); });
  NullHost host;
  State state{nullptr, nullptr};
  Recorded out;
  std::vector<std::function<void()>> dropped;  // a RunInBackground that never runs its jobs
  {
    CommandBridge bridge(send_to_table(table, CommandContext{state, host},
                                       [&dropped](std::function<void()> job) { dropped.push_back(std::move(job)); }),
                         [](std::function<void()> fn) { fn(); });
    bridge.call("never", Json::object(), std::make_unique<RecordingReply>(out));
  }
  // The bridge's destruction at the end of the block sent nothing.
  EXPECT_TRUE(out.answers.empty());
  dropped.clear();
  // Destroying the stored job produces exactly one fallback answer.
  EXPECT_EQ(out.answers, std::vector<std::string>{R"({"error":"Command never ended without an answer"})"});
}

// A reply that tells which thread destroyed it.
class ReleaseRecordingReply : public Reply {
 public:
  explicit ReleaseRecordingReply(std::promise<std::thread::id>& released) : released_(released) {}
  // set_value throws on a second call, so the test also depends on this reply being destroyed only
  // once.
  ~ReleaseRecordingReply() override { released_.set_value(std::this_thread::get_id()); }
  void send(std::string) override {}

 private:
  std::promise<std::thread::id>& released_;
};

TEST(CommandBridge, TheReplyOfABackgroundCallIsReleasedOnTheMainThread) {
  // This thread is the main one. A worker's post waits until the main thread has run the job
  // and let it go, so whatever the worker still holds afterwards would be the last reference.
  const std::thread::id main_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> queue;
  int posted = 0, served = 0;
  // On the main thread, fn runs inline. A worker instead queues fn and blocks until the main
  // thread has served its ticket, so the worker can drop its own references only after the main
  // thread has run and destroyed the job.
  PostToMain post = [&](std::function<void()> fn) {
    if (std::this_thread::get_id() == main_thread) return fn();
    std::unique_lock lock(mutex);
    queue.push_back(std::move(fn));
    // Tickets count posts: the first post gets ticket 1 and waits until served reaches 1.
    const int ticket = ++posted;
    changed.notify_all();
    changed.wait(lock, [&] { return served >= ticket; });
  };

  CommandTable table;
  table.add("quick", Runs::background, [](const Json&, const CommandContext&) -> CommandResult { return Json(1); });
  NullHost host;
  State state{nullptr, nullptr};
  std::promise<std::thread::id> released;
  auto released_on = released.get_future();
  WorkerPool pool(1);
  CommandBridge bridge(
      send_to_table(table, CommandContext{state, host}, [&pool](std::function<void()> job) { pool.run(std::move(job)); }),
      post);
  bridge.call("quick", Json::object(), std::make_unique<ReleaseRecordingReply>(released));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (released_on.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex);
      // Waits at most 10 ms, so the loop keeps rechecking the future and the deadline.
      if (!changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue.empty(); })) continue;
      job = std::move(queue.front());
      queue.pop_front();
    }
    job();
    // Destroys the callable here, on the main thread, before served is raised. Any reply the
    // callable still holds is therefore let go on this thread.
    job = nullptr;
    std::lock_guard lock(mutex);
    // Raised only after the job is gone, then the waiting worker is woken.
    ++served;
    changed.notify_all();
  }
  ASSERT_EQ(released_on.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(released_on.get(), main_thread);
}

}  // namespace
}  // namespace lomira::shell
