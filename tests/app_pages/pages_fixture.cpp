#include "pages_fixture.h"

#include "app/qt_platform.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace phylab::app::testing {

void PagesOnBench::SetUp() {
  std::string error;
  sim::BenchOptions bench_options;
  bench_options.chassis_port = 0;
  sim_ = start_sim_bench(bench_options, &error);
  ASSERT_TRUE(sim_) << error;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  folder_ = std::filesystem::temp_directory_path() /
            ("phylab-pages-" + std::to_string(::getpid()) + "-" + info->name());
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  SessionOptions options;
  sim_->point_session(options);
  options.data_folder = folder_ / "data";
  options.messages = &messages_;
  session_ = std::make_unique<Session>(options);
  session_->serial().set_reconnect_wait_ms(5);
  // The window program's own pump: a wait lets window events run and blocks
  // in the event loop for at most its time, returning once it handled some.
  app::install_event_pump(*session_->system_clock());
}

void PagesOnBench::TearDown() {
  session_.reset();
  sim_.reset();
  std::filesystem::remove_all(folder_);
}

std::filesystem::path PagesOnBench::write_file(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path path = folder_ / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string PagesOnBench::read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

QWidget* control(QWidget* root, const QString& name, int index) {
  for (QWidget* w : root->findChildren<QWidget*>(name)) {
    const QVariant member = w->property("index");
    if (index < 0 ? !member.isValid() : member.isValid() && member.toInt() == index) return w;
  }
  return nullptr;
}

}  // namespace phylab::app::testing
