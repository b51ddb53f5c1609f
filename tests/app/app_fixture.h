// Sessions for the window tests: one whose chassis library is missing (every
// chassis call fails at once and is only logged), and one on the simulated
// bench with the set-up sequence already run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session/sim_session.h"

namespace phylab::app::testing {

class RecordingMessages final : public MessageSink {
 public:
  void message_box(MessageKind, const std::string& text) override { boxes.push_back(text); }
  std::vector<std::string> boxes;
};

// A fresh folder for the session's files, removed again by the destructor.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  std::filesystem::path path;
};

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

  TempFolder folder_;
  RecordingMessages messages_;
  std::unique_ptr<SimBench> sim_;
  std::unique_ptr<Session> session_;
};

}  // namespace phylab::app::testing
