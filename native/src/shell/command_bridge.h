#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_table.h"

namespace lomira::shell {

// A page's pending call as the web view backend carries it. Only ever used and destroyed on
// the main thread.
class Reply {
 public:
  virtual ~Reply() = default;
  // `answer` is the answer text the page script unwraps (see bridge_message.h).
  virtual void send(std::string answer) = 0;
};

// Runs a function on the main thread: at once when called there, else soon after.
using PostToMain = std::function<void(std::function<void()>)>;

// Carries page calls to the commands (the app's core). Wherever and whenever the answer
// comes, it reaches the Reply on the main thread, exactly once: a call that ends without an
// answer is answered with an error.
class CommandBridge {
 public:
  CommandBridge(SendCommand send, PostToMain post);

  void call(std::string_view command, const Json& args, std::unique_ptr<Reply> reply) const;

 private:
  SendCommand send_;
  PostToMain post_;
};

}  // namespace lomira::shell
