// A session on the in-process bench, with the window's event pump, for the
// page widgets; files of a test live in a folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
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

class PagesOnBench : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Session& session() { return *session_; }
  sim::Bench& bench() { return *sim_->bench; }
  const std::filesystem::path& folder() const { return folder_; }
  // Writes `bytes` as they are into the test's folder; returns the path.
  std::filesystem::path write_file(const std::string& name, const std::string& bytes) const;
  static std::string read_file(const std::filesystem::path& path);

  RecordingMessages messages_;

 private:
  std::unique_ptr<SimBench> sim_;
  std::unique_ptr<Session> session_;
  std::filesystem::path folder_;
};

// The child of `root` with this objectName and, for a member of a control
// array, this "index" (-1: a control of its own).
QWidget* control(QWidget* root, const QString& name, int index = -1);

}  // namespace phylab::app::testing
