// The core's socket with a stand-in handler: calls, answers and events between real sockets
// and threads, many clients at once, and a core that goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/core_client.h"
#include "core/core_server.h"
#include "test_support.h"

namespace lomira {
namespace {

using namespace std::chrono_literals;

// Answers "echo" with its arguments, "list" with text written by hand, "fail" with an error;
// keeps "hang" unanswered until the test lets it go.
class StandIn final : public CoreServer::Handler {
 public:
  // raise is true only for a window that joins while another window is already connected.
  HelloReply hello(const Hello& hello, unsigned other_windows) override {
    return {"9.9.9", hello.role == ClientRole::window && other_windows > 0, false};
  }
  // Each branch answers in a different way: a Json value, prewritten JsonText, an error, or no
  // answer yet.
  void call(std::string_view command, const Json& args, Answer answer) override {
    if (command == "echo") return answer(Json{{"echo", args}});
    // JsonText is passed on as written, so the client must receive exactly these bytes.
    if (command == "list") return answer(JsonText{R"([{"id":"a"},{"id":"b"}])"});
    // The answer is kept, under the lock, for as long as the handler lives, so the call stays
    // pending until the server goes away.
    if (command == "hang") {
      std::lock_guard lock(mutex_);
      hanging_.push_back(std::move(answer));
      return;
    }
    answer(fail("Command " + std::string(command) + " not found"));
  }
  // The client's quit() must return this count.
  unsigned quit() override { return 3; }
  void clients_changed() override { ++changes; }

  // Atomic so that it can be incremented from any thread.
  std::atomic<int> changes{0};

 private:
  std::mutex mutex_;
  std::vector<Answer> hanging_;
};

// Blocks until the callback fulfils the promise. Because get() waits, the local promise outlives
// the callback that refers to it.
CommandResult call(CoreClient& client, std::string_view command, const Json& args = Json::object()) {
  std::promise<CommandResult> answered;
  client.call(command, args, [&answered](CommandResult result) { answered.set_value(std::move(result)); });
  return answered.get_future().get();
}

// Flattens errors, written text and Json into one string, so all three kinds can be compared with
// EXPECT_EQ.
std::string text_of(const CommandResult& result) {
  if (!result) return "error: " + result.error();
  if (const auto* text = std::get_if<JsonText>(&*result)) return text->text;
  return std::get<Json>(*result).dump();
}

class CoreSocket : public ::testing::Test {
 protected:
  // server_ is declared after handler_, so it is destroyed first and never outlives the handler it
  // calls.
  void SetUp() override {
    auto server = CoreServer::listen(socket_, handler_);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(server).value();
  }
  // Records a non-fatal failure and returns nullptr, so callers must check with ASSERT.
  std::unique_ptr<CoreClient> connect(ClientRole role) {
    auto client = CoreClient::connect(socket_, {"1.0.0", role});
    EXPECT_TRUE(client) << (client ? "" : client.error());
    return client ? std::move(client).value() : nullptr;
  }

  test::TempDir dir_;
  // Lives inside the temporary directory, so each test gets its own socket path.
  std::filesystem::path socket_ = dir_.path() / "core.sock";
  StandIn handler_;
  std::unique_ptr<CoreServer> server_;
};

TEST_F(CoreSocket, AnswersCarryResultsErrorsAndWrittenTextAndEventsReachWindowsOnly) {
  auto window = connect(ClientRole::window);
  auto tool = connect(ClientRole::cli);
  ASSERT_TRUE(window && tool);
  EXPECT_EQ(window->reply().version, "9.9.9");
  EXPECT_FALSE(window->reply().raise);

  // A quote, a newline and a literal backslash sequence check that escaping round-trips in both
  // directions.
  const Json args{{"text", "引号 \" 换行 \n 和 \\u0000"}, {"n", 7}};
  EXPECT_EQ(text_of(call(*tool, "echo", args)), Json({{"echo", args}}).dump());
  EXPECT_EQ(text_of(call(*tool, "list")), R"([{"id":"a"},{"id":"b"}])");
  EXPECT_EQ(text_of(call(*window, "nope")), "error: Command nope not found");

  std::promise<std::pair<std::string, Json>> heard;
  window->on_event([&heard](const std::string& name, const Json& payload) { heard.set_value({name, payload}); });
  std::atomic<bool> tool_heard{false};
  tool->on_event([&tool_heard](const std::string&, const Json&) { tool_heard = true; });
  // Published to all clients, but only the window's listener may be called.
  server_->publish("run", Json{{"id", "a"}});
  auto event = heard.get_future();
  ASSERT_EQ(event.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(event.get(), (std::pair<std::string, Json>{"run", Json{{"id", "a"}}}));
  // windows() counts only window-role clients, while clients() counts both.
  EXPECT_EQ(server_->windows(), 1u);
  EXPECT_EQ(server_->clients(), 2u);
  EXPECT_TRUE(call(*tool, "echo"));  // after the event, in order on the same socket
  EXPECT_FALSE(tool_heard);

  auto second = connect(ClientRole::window);
  ASSERT_TRUE(second);
  // Raised because one window is already connected when it joins.
  EXPECT_TRUE(second->reply().raise);
  EXPECT_EQ(*second->quit(), 3u);
}

// Eight threads each make 50 calls, so 400 answers must match their own thread and call numbers.
TEST_F(CoreSocket, ManyClientsCallingAtOnceEachGetTheirOwnAnswers) {
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int c = 0; c < 8; ++c)
    threads.emplace_back([this, c, &right] {
      auto client = connect(ClientRole::cli);
      if (!client) return;
      std::vector<std::future<CommandResult>> answers;
      // Sized up front and never resized, so the references captured by the callbacks stay valid
      // until every answer has been waited on.
      std::vector<std::promise<CommandResult>> promises(50);
      for (int i = 0; i < 50; ++i) {
        answers.push_back(promises[static_cast<std::size_t>(i)].get_future());
        client->call("echo", Json{{"c", c}, {"i", i}}, [&promises, i](CommandResult result) {
          promises[static_cast<std::size_t>(i)].set_value(std::move(result));
        });
      }
      for (int i = 0; i < 50; ++i)
        if (text_of(answers[static_cast<std::size_t>(i)].get()) == Json({{"echo", {{"c", c}, {"i", i}}}}).dump()) ++right;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right, 400);
}

TEST_F(CoreSocket, ACoreThatGoesAwayAnswersWhatWaitsAndSaysItClosed) {
  auto window = connect(ClientRole::window);
  ASSERT_TRUE(window);
  std::promise<void> closed;
  window->on_closed([&closed] { closed.set_value(); });
  std::promise<CommandResult> answered;
  window->call("hang", Json::object(), [&answered](CommandResult result) { answered.set_value(std::move(result)); });
  // Once the call has reached the core, the core ends.
  ASSERT_TRUE(call(*window, "echo"));
  // Destroys the server while the hanging call is still pending.
  server_.reset();
  auto answer = answered.get_future();
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  // The pending call is answered with kCoreGone rather than left waiting.
  EXPECT_EQ(text_of(answer.get()), std::string("error: ") + kCoreGone);
  EXPECT_EQ(closed.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(text_of(call(*window, "echo")), std::string("error: ") + kCoreGone);
  // Nothing listens on the socket any more, so a fresh connection fails.
  EXPECT_FALSE(CoreClient::connect(socket_, {"1.0.0", ClientRole::cli}));
}

}  // namespace
}  // namespace lomira
