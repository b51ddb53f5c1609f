#include "pages_fixture.h"

#include <fstream>

#include "app/qt_platform.h"
#include "temp_folder.h"

namespace phylab::app::testing {

void PagesOnBench::SetUp() {
  bench_ = std::make_unique<phylab::testing::BenchSession>(options_, set_up_chassis_);
  ASSERT_TRUE(bench_->ok()) << bench_->error();
  // The window program's own pump: a wait lets window events run and blocks
  // in the event loop for at most its time, returning once it handled some.
  app::install_event_pump(*session().system_clock());
}

void PagesOnBench::TearDown() { bench_.reset(); }

std::filesystem::path PagesOnBench::write_file(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path path = folder() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string PagesOnBench::read_file(const std::filesystem::path& path) { return phylab::testing::read_file(path); }

QWidget* control(QWidget* root, const QString& name, int index) {
  for (QWidget* w : root->findChildren<QWidget*>(name)) {
    const QVariant member = w->property("index");
    if (index < 0 ? !member.isValid() : member.isValid() && member.toInt() == index) return w;
  }
  return nullptr;
}

}  // namespace phylab::app::testing
