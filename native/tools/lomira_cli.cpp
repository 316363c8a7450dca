// lomira-cli COMMAND [ARGS_JSON]: runs one command of the command table, for scripts and
// integration tests. While the app's core runs, the command goes to it (the one writer of
// the data); otherwise the tool runs it itself with the same start-up, holding the core's
// lock meanwhile so that no core starts writing beside it.
#include <algorithm>
#include <chrono>
#include <optional>
#include <future>
#include <iostream>
#include <string_view>
#include <thread>

#include "app/command_table.h"
#include "app/startup.h"
#include "build_settings.h"
#include "common/strict_json.h"
#include "common/thread_body.h"
#include "core/core_client.h"
#include "core/core_lock.h"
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

// The command list is written from the table itself, so it names what this build can run.
std::string help_text(const lomira::CommandTable& table) {
  std::string text =
      "Usage: lomira-cli COMMAND [ARGS_JSON]\n"
      "       lomira-cli --help | --version\n"
      "\n"
      "Runs one command of the lomira desktop app with its start-up and its data directory\n"
      "($XDG_DATA_HOME/lomira, or ~/.local/share/lomira). ARGS_JSON is the command's argument\n"
      "object (default {}). The JSON result is the last line of standard output (exit status 0);\n"
      "a failure is the last line of standard error (exit status 1). A usage error exits with 2,\n"
      "a fatal start-up error with 101. While the app runs, the command is run by the app.\n"
      "\n"
      "Commands and their argument keys:\n";
  std::size_t width = 0;
  for (const auto& entry : table.commands()) width = std::max(width, entry.first.size());
  for (const auto& [name, command] : table.commands()) {
    std::string line = "  " + name;
    if (!command.args.empty()) line += std::string(width - name.size() + 2, ' ');
    for (std::size_t i = 0; i < command.args.size(); ++i) line += (i ? ", " : "") + command.args[i];
    text += line + "\n";
  }
  return text + "\nExample: lomira-cli toggle_task_status '{\"id\":\"task_1765432100\"}'\n";
}

// The last line says how the command went: its result on standard output, or its failure
// on standard error. The exit status is 0 or 1 accordingly.
int print_result(const lomira::CommandResult& result) {
  if (!result) {
    std::cout.flush();
    std::cerr << result.error() << std::endl;
    return 1;
  }
  struct Compact {
    std::string operator()(const lomira::Json& json) const {
      return json.dump(-1, ' ', false, lomira::Json::error_handler_t::replace);
    }
    std::string operator()(const lomira::JsonText& text) const { return text.text; }
  };
  std::cout << std::visit(Compact{}, *result) << std::endl;
  return 0;
}

int through_core(lomira::CoreClient& core, const char* command, const lomira::Json& args) {
  std::promise<lomira::CommandResult> answered;
  core.call(command, args, [&answered](lomira::CommandResult result) { answered.set_value(std::move(result)); });
  return print_result(answered.get_future().get());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << help_text(lomira::build_command_table());
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "lomira-cli " << lomira::build::version << std::endl;
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: lomira-cli COMMAND [ARGS_JSON] (lomira-cli --help lists the commands)" << std::endl;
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

  auto data_dir = lomira::app_data_dir();
  if (!data_dir) lomira::exit_fatal(data_dir.error());
  auto address = lomira::core_address(*data_dir);
  if (!address) lomira::exit_fatal(address.error());
  std::optional<lomira::CoreLock> lock;
  // The core's lock, or the core itself: whichever comes first.
  for (int attempt = 0; !lock; ++attempt) {
    if (auto client = lomira::CoreClient::connect(address->socket, {lomira::build::version, lomira::ClientRole::cli});
        client && !(*client)->reply().hand_over)
      return through_core(**client, argv[1], args);
    // Without a folder for the lock the tool goes on alone: the start-up says what is wrong
    // with the data directory, if anything.
    if (!lomira::prepare_core_dir(*address)) break;
    lock = lomira::CoreLock::try_take(address->lock);
    if (!lock && attempt > 300) lomira::exit_fatal("the app's core holds the data directory and does not answer");
    if (!lock) std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
  lock.reset();  // the data is written; a run's log goes on below

  const int status = print_result(result);
  // A run this tool started is logged whole before the tool ends; what its script left
  // running is given a short while, not waited for.
  lomira::finish_logged_runs();
  return status;
}
