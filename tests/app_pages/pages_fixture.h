// A session on the in-process bench, with the window's event pump, for the
// page widgets; files of a test live in a folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "bench_session.h"
#include "session/sim_session.h"

namespace phylab::app::testing {

class PagesOnBench : public ::testing::Test {
 protected:
  // With `set_up_chassis`, the set-up window's chassis set-up (slot 4) has
  // run, and succeeded, before the test starts.
  explicit PagesOnBench(bool set_up_chassis = false, sim::BenchOptions options = {})
      : set_up_chassis_(set_up_chassis), options_(std::move(options)) {}
  void SetUp() override;
  void TearDown() override;

  Session& session() { return bench_->session(); }
  sim::Bench& bench() { return bench_->bench(); }
  const std::filesystem::path& folder() const { return bench_->folder(); }
  // The DUT's link is up (see BenchSession::wait_for_link).
  bool wait_for_link() { return bench_->wait_for_link(); }
  // Writes `bytes` as they are into the test's folder; returns the path.
  std::filesystem::path write_file(const std::string& name, const std::string& bytes) const;
  static std::string read_file(const std::filesystem::path& path);

 private:
  const bool set_up_chassis_;
  const sim::BenchOptions options_;
  std::unique_ptr<phylab::testing::BenchSession> bench_;
};

// The child of `root` with this objectName and, for a member of a control
// array, this "index" (-1: a control of its own).
QWidget* control(QWidget* root, const QString& name, int index = -1);

}  // namespace phylab::app::testing
