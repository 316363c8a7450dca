/*
 * Checks that a one-worker pool still runs a later job after earlier jobs throw a standard
 * exception or a plain int.
 */
#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace lomira {
namespace {

TEST(WorkerPool, AJobThatThrowsLeavesThePoolWorking) {
  WorkerPool pool(1);
  std::promise<void> after;
  pool.run([] { throw std::runtime_error("disk on fire"); });
  pool.run([] { throw 42; });
  pool.run([&after] { after.set_value(); });
  // The sixty-second bound makes a stalled pool fail the test rather than hang it.
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

}  // namespace
}  // namespace lomira
