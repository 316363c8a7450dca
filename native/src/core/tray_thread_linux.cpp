/*
 * Runs the tray item on its own thread, inside a GLib main loop on the default context. The
 * constructor blocks until that thread has built the item, so set_running_count, which reaches the
 * item under mutex_, sees it. The destructor queues a quit on the default context, joins the
 * thread, which drops the item, and only then unrefs the loop.
 */
#include <glib.h>

#include <future>
#include <mutex>
#include <thread>

#include "common/thread_body.h"
#include "core/tray_thread.h"

namespace lomira {

namespace {

class TrayThread final : public platform::Tray {
 public:
  TrayThread(std::string icon_name, std::string title, platform::TrayActions actions) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, icon_name = std::move(icon_name), title = std::move(title),
                           actions = std::move(actions), &ready]() mutable {
      run_thread_body("托盘线程出错", [&] { run(icon_name, title, std::move(actions), ready); });
    });
    // Waiting here keeps ready alive until set_value, which is why it may be captured by
    // reference, and sets loop_ before the destructor can use it.
    started.wait();
  }

  // The loop ends from its own thread (an idle call queued on its context), which then lets
  // go of the item where it was made.
  ~TrayThread() override {
    g_main_context_invoke(
        nullptr,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    // The loop is released only after the thread that ran it has ended.
    g_main_loop_unref(loop_);
  }

  void set_running_count(unsigned count) override {
    std::lock_guard lock(mutex_);
    // The lock keeps this from racing with the reset when the loop ends, after which tray_ is
    // null.
    if (tray_) tray_->set_running_count(count);
  }

 private:
  void run(const std::string& icon_name, const std::string& title, platform::TrayActions actions,
           std::promise<void>& ready) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    {
      std::lock_guard lock(mutex_);
      tray_ = platform::start_tray(icon_name, title, std::move(actions));
    }
    ready.set_value();
    g_main_loop_run(loop_);
    std::lock_guard lock(mutex_);
    // The item is destroyed on the thread that made it, once the loop has stopped.
    tray_.reset();
  }

  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::unique_ptr<platform::Tray> tray_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<platform::Tray> start_tray_thread(const std::string& icon_name, const std::string& title,
                                                  platform::TrayActions actions) {
  return std::make_unique<TrayThread>(icon_name, title, std::move(actions));
}

}  // namespace lomira
