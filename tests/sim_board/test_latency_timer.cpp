// The USB-serial adapter's latency timer on the board's line: short replies
// wait in the adapter, replies that meet there leave together, and the
// program's reads on the bench pay the timer once each.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "sim/bench/bench.h"
#include "frames.h"

namespace phylab::sim {
namespace {

constexpr int64_t kMs = 1'000'000;

TEST(LatencyTimer, HoldsShortRepliesAndLetsWholePacketsGo) {
  LatencyTimer adapter(16);
  EXPECT_EQ(adapter.release(100 * kMs, 4), 116 * kMs);
  // A reply that reaches the adapter while the first is held leaves with it.
  EXPECT_EQ(adapter.release(110 * kMs, 4), 116 * kMs);
  // After the flush the next one waits its own timer.
  EXPECT_EQ(adapter.release(120 * kMs, 2), 136 * kMs);
  // A full USB packet's worth goes at once.
  EXPECT_EQ(adapter.release(200 * kMs, LatencyTimer::kPacketPayload), 200 * kMs);
  EXPECT_EQ(adapter.release(300 * kMs, 2 * LatencyTimer::kPacketPayload), 300 * kMs);
}

TEST(LatencyTimer, NoTimerNoDelay) {
  LatencyTimer adapter(0);
  EXPECT_EQ(adapter.release(5 * kMs, 4), 5 * kMs);
  EXPECT_EQ(adapter.release(6 * kMs, 1), 6 * kMs);
}

// Round trip of one register read on the bench's line, in milliseconds.
double read_round_trip_ms(int fd) {
  const testing::ByteList request = testing::read_frame(0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  size_t got = 0;
  while (got < 4) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) {
      ADD_FAILURE() << "no reply";
      break;
    }
    uint8_t buffer[16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(LatencyTimerOnTheBench, EveryReadPaysTheTimerOnTopOfThePacing) {
  BenchOptions options;
  options.chassis_port = 0;
  options.pacing = true;
  options.latency_timer_ms = 16;
  Bench bench(options, std::make_unique<ManualSimClock>());
  std::string error;
  ASSERT_TRUE(bench.start(&error)) << error;
  const int fd = ::open(bench.serial_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 3; ++i) EXPECT_GE(read_round_trip_ms(fd), 16.0) << "read " << i;
  ::close(fd);
}

}  // namespace
}  // namespace phylab::sim
