#include "shell/command_bridge.h"

#include "shell/bridge_message.h"

namespace lomira::shell {

namespace {

// The page's reply belongs to the main thread (it holds the web view's objects): wherever its
// last reference goes, it is deleted there.
std::shared_ptr<Reply> owned_by_main(std::unique_ptr<Reply> reply, const PostToMain& post) {
  return std::shared_ptr<Reply>(reply.release(), [post](Reply* r) {
    try {
      post([r] { delete r; });
    } catch (...) {
      // Deleted here it would touch the web view from a worker; kept, it only costs memory.
    }
  });
}

// Owns the page's reply until the answer is known, then hands it to the main thread with
// the answer. If the call is dropped unanswered (a job discarded at shutdown), the reply
// is still answered, with an error.
class PendingReply {
 public:
  PendingReply(std::unique_ptr<Reply> reply, PostToMain post, std::string command)
      : reply_(owned_by_main(std::move(reply), post)), post_(std::move(post)), command_(std::move(command)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_) send(answer_error("Command " + command_ + " ended without an answer"));
  }

  void answer(const CommandResult& result) {
    if (!reply_) return;
    if (!result) return send(answer_error(result.error()));
    send(std::visit([](const auto& value) { return answer_ok(value); }, *result));
  }

 private:
  // The posted job holds the only reference, so the reply goes away with it, on the main thread.
  void send(std::string text) {
    post_([reply = std::move(reply_), text = std::move(text)]() mutable { reply->send(std::move(text)); });
  }

  std::shared_ptr<Reply> reply_;
  PostToMain post_;
  std::string command_;
};

}  // namespace

CommandBridge::CommandBridge(SendCommand send, PostToMain post) : send_(std::move(send)), post_(std::move(post)) {}

void CommandBridge::call(std::string_view command, const Json& args, std::unique_ptr<Reply> reply) const {
  auto pending = std::make_shared<PendingReply>(std::move(reply), post_, std::string(command));
  send_(command, args, [pending](CommandResult result) { pending->answer(result); });
}

}  // namespace lomira::shell
