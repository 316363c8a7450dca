// lomira-cli COMMAND [ARGS_JSON]: runs one command of the command table with the same
// start-up as the desktop app, for scripts and integration tests. It must not change
// tasks while the desktop app runs: each process keeps its own copy of the task list.
#include <future>
#include <iostream>
#include <thread>

#include "app/command_table.h"
#include "app/startup.h"
#include "common/strict_json.h"
#include "common/thread_body.h"
#include "exec/logged_runs.h"

namespace {

// The command-line tool has no window to restart: a restart request ends the tool.
class CliHost : public lomira::AppHost {
 public:
  void restart() override {
    std::cout << "[信息] 应用请求重新启动" << std::endl;
    std::exit(0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: lomira-cli COMMAND [ARGS_JSON]" << std::endl;
    return 2;
  }
  lomira::Json args = lomira::Json::object();
  if (argc == 3) {
    auto parsed = lomira::parse_json_strict(argv[2]);
    if (!parsed) {
      std::cerr << "invalid ARGS_JSON: " << parsed.error() << std::endl;
      return 2;
    }
    args = std::move(parsed).value();
  }

  lomira::State state = lomira::start_or_exit(lomira::Clock::system());
#if defined(LOMIRA_TEST_UPDATE_CHECK_URL)
  // The test build asks a loopback server and trusts the tests' own key.
  const lomira::CommandTable table =
      lomira::build_command_table({LOMIRA_TEST_UPDATE_CHECK_URL, LOMIRA_TEST_UPDATE_PUBKEY});
#else
  const lomira::CommandTable table = lomira::build_command_table();
#endif
  CliHost host;
  lomira::CommandContext ctx{state, host};

  std::promise<lomira::CommandResult> answered;
  std::vector<std::thread> workers;
  table.call(
      argv[1], args, ctx, [&workers](std::function<void()> job) {
        workers.emplace_back([job = std::move(job)] { lomira::run_thread_body("后台任务出错", job); });
      },
      [&answered](lomira::CommandResult result) { answered.set_value(std::move(result)); });
  lomira::CommandResult result = answered.get_future().get();
  for (auto& worker : workers) worker.join();

  if (!result) {
    std::cout.flush();
    std::cerr << result.error() << std::endl;
  } else {
    struct Compact {
      std::string operator()(const lomira::Json& json) const {
        return json.dump(-1, ' ', false, lomira::Json::error_handler_t::replace);
      }
      std::string operator()(const lomira::JsonText& text) const { return text.text; }
    };
    std::cout << std::visit(Compact{}, *result) << std::endl;
  }
  // A run this tool started is logged whole before the tool ends; what its script left
  // running is given a short while, not waited for.
  lomira::finish_logged_runs();
  return result ? 0 : 1;
}
