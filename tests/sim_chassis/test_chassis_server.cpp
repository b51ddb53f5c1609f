// The chassis' TCP side against clients the library would never be.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "chassis_fixture.h"

namespace phylab::sim {
namespace {

using testing::ChassisBench;
using testing::LineClient;

TEST(ChassisServerTest, AnswersGarbageWithErrorCodesAndKeepsServing) {
  ChassisBench bench;
  ASSERT_TRUE(bench.server.start(0));
  LineClient client(bench.server.port());
  ASSERT_TRUE(client.connected());

  struct Case {
    std::string line;
    std::string answer;
  };
  const Case cases[] = {
      {"", "-1001"},
      {"hello chassis", "-1001"},
      {std::string("\x01\xff\x00zz", 5), "-1001"},
      {"NSSocketLink", "-5"},                      // missing argument
      {"NSSocketLink x", "-5"},                    // not a number
      {"NSSocketLink 0", "0"},
      {"HTSlotReserve 0 99999999999", "-5"},       // beyond 32 bits
      {"HTSlotReserve 0 0 7", "-5"},               // one too many
      {"HTFillPattern 3 0 0 0 1 2", "-5"},         // count and entries disagree
      {"HTSlotReserve 0 0\r", "0"},                // a CR before the newline is fine
      {"HTReadMII 0 2 0 0 0", "0 8192"},
  };
  for (const Case& c : cases) EXPECT_EQ(client.request(c.line), c.answer) << '"' << c.line << '"';
}

// A chassis across a network: every answer leaves the round-trip time after
// its request, in the order asked, a refused call too; other clients'
// requests are not held behind them.
TEST(ChassisServerTest, LatencyHoldsEachAnswerForTheRoundTrip) {
  constexpr auto kLatency = std::chrono::milliseconds(150);
  ChassisBench bench;
  bench.server.set_latency_ms(static_cast<int>(kLatency.count()));
  bench.server.refuse_call("HTSlotReserve", -17);
  ASSERT_TRUE(bench.server.start(0));
  LineClient client(bench.server.port());
  LineClient other(bench.server.port());
  ASSERT_TRUE(client.connected() && other.connected());

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.send_raw("NSSocketLink 0\nHTSlotReserve 0 0\nETGetController\n"));
  const auto other_sent = std::chrono::steady_clock::now();
  EXPECT_EQ(other.request("NSSocketLink 0"), "0");
  EXPECT_GE(std::chrono::steady_clock::now() - other_sent, kLatency);
  EXPECT_EQ(client.read_line(), "0");
  EXPECT_EQ(client.read_line(), "-17");
  EXPECT_EQ(client.read_line(), "4");
  EXPECT_GE(std::chrono::steady_clock::now() - sent, kLatency);
}

TEST(ChassisServerTest, EndlessLineClosesOnlyThatConnection) {
  ChassisBench bench;
  ASSERT_TRUE(bench.server.start(0));
  LineClient flood(bench.server.port());
  LineClient good(bench.server.port());
  ASSERT_TRUE(good.connected());
  ASSERT_EQ(good.request("NSSocketLink 0"), "0");

  flood.send_raw(std::string(70000, 'A'));
  EXPECT_TRUE(flood.closed_by_peer());
  EXPECT_EQ(good.request("ETGetController"), "4");
}

TEST(ChassisServerTest, RefusesAPortInUseAndStopsCleanly) {
  ChassisBench first;
  ASSERT_TRUE(first.server.start(0));
  ChassisBench second;
  std::string error;
  EXPECT_FALSE(second.server.start(first.server.port(), &error));
  EXPECT_NE(error.find(std::to_string(first.server.port())), std::string::npos) << error;

  LineClient client(first.server.port());
  ASSERT_EQ(client.request("NSSocketLink 0"), "0");
  first.server.stop();
  EXPECT_TRUE(client.closed_by_peer());
  EXPECT_FALSE(first.server.running());
}

}  // namespace
}  // namespace phylab::sim
