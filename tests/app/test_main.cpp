// The window tests drive real widgets, so they run inside a QApplication on
// the offscreen platform (also when the test list is read at build time).
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // The set-up window lists the user's benches: the tests name their own.
  qputenv("PHYLAB_BENCH_FILE", "/nonexistent/phylab-test/benches.ini");
  QApplication app(argc, argv);
  // The settings adapter writes below Qt's test folders, never the user's.
  QStandardPaths::setTestModeEnabled(true);
  return RUN_ALL_TESTS();
}
