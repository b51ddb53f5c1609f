// Sessions for the window tests: one whose chassis library is missing (every
// chassis call fails at once and is only logged), and one on the simulated
// bench with the set-up sequence already run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bench_session.h"
#include "fakes.h"
#include "session/sim_session.h"
#include "temp_folder.h"

namespace phylab::app::testing {

using phylab::testing::RecordingMessages;
using phylab::testing::TempFolder;

class OfflineSessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TempFolder folder_;
  RecordingMessages messages_;
  std::unique_ptr<Session> session_;
};

class BenchSessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  sim::ChassisModel& chassis() { return sim_->bench->chassis(); }
  // The MII writes the chassis card made since the log was last cleared.
  std::vector<sim::MiiTransaction> mii_writes() const;
  std::vector<sim::MiiTransaction> mii_reads() const;

  std::unique_ptr<phylab::testing::BenchSession> bench_;
  SimBench* sim_ = nullptr;
  Session* session_ = nullptr;
};

}  // namespace phylab::app::testing
