// The Scripting page against the bench: Run and Stop, the shell on the
// transcript, and the editor started on a file.
#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "app/form_state.h"
#include "app/page_scripting.h"
#include "app/settings_store.h"
#include "app/shell_widget.h"
#include "pages_fixture.h"

namespace phylab::app::testing {
namespace {

const QColor kIdleGrey(0xC0, 0xC0, 0xC0);
const QColor kStopPink(0xFF, 0x80, 0xFF);

// The widget shows one line break for each CR LF of the transcript.
QString as_shown(const std::string& transcript) {
  return QString::fromLatin1(transcript).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Sets an environment variable for as long as it lives.
class EnvironmentSetting {
 public:
  EnvironmentSetting(const char* name, const std::string& value) : name_(name), old_(qgetenv(name)) {
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~EnvironmentSetting() {
    if (old_.isNull()) {
      qunsetenv(name_);
    } else {
      qputenv(name_, old_);
    }
  }

 private:
  const char* name_;
  QByteArray old_;
};

class AppPagesScripting : public PagesOnBench {
 protected:
  void SetUp() override {
    PagesOnBench::SetUp();
    if (HasFatalFailure()) return;
    session().transcript().set_text(">");
    page_ = std::make_unique<ScriptingPage>(session());
    page_->resize(610, 640);
    page_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    page_->initial_setup();
  }
  void TearDown() override {
    page_.reset();
    PagesOnBench::TearDown();
  }
  const ScriptingPage::Controls& c() const { return page_->controls(); }
  const std::string& transcript() { return session().transcript().text(); }
  void click_run() { QTest::mouseClick(c().cmdRunScript, Qt::LeftButton); }

  std::unique_ptr<ScriptingPage> page_;
};

TEST_F(AppPagesScripting, RunWithoutScriptNameDoesNothing) {
  for (const char* name : {"", "   "}) {
    c().txtScriptFile->setText(name);
    click_run();
    EXPECT_EQ(transcript(), ">") << "name '" << name << "'";
    EXPECT_EQ(session().transcript().shell_history().size(), 1u);
    EXPECT_EQ(c().cmdRunScript->text(), "Run");
  }
}

TEST_F(AppPagesScripting, RunShowsItsLineThenTheScriptResults) {
  const std::string script = write_file("board.txt", "wf 123 5A5A\r\nrf 123\r\n").string();
  const std::filesystem::path output = folder() / "out.txt";
  write_file("out.txt", "old results\r\n");
  c().txtScriptFile->setText(QString::fromStdString(script));
  c().txtOutputFile->setText(QString::fromStdString(output.string()));

  click_run();

  const std::string expected = ">RunScript \"" + script + "\"\r\n><rf 123> = 5A5A\r\n>";
  EXPECT_EQ(transcript(), expected);
  EXPECT_EQ(c().txtShell->toPlainText(), as_shown(expected));
  EXPECT_EQ(read_file(output), "<rf 123> = 5A5A\r\n");  // emptied first, then written
  // The run is in the history, so Up recalls it as a shell runscript.
  EXPECT_EQ(session().transcript().shell_history()[1], "RunScript \"" + script + "\"");
  EXPECT_EQ(c().cmdRunScript->text(), "Run");
  EXPECT_EQ(c().cmdRunScript->palette().color(QPalette::Button), kIdleGrey);
  EXPECT_TRUE(c().cmdEditScript->isEnabled());
}

// A script written with LF line ends: without the choice it is one line,
// whose script error says what to tick; ticked, each LF ends a line, for Run
// and for a runscript typed into the shell.  The choice comes back with the
// page's other controls.
TEST_F(AppPagesScripting, LfEndsALineRunsAScriptWrittenWithLfEnds) {
  const std::string script = write_file("lf.txt", "wf 123 5A5A\nrf 123\n").string();
  c().txtScriptFile->setText(QString::fromStdString(script));
  EXPECT_FALSE(c().lf_ends_line->isChecked());
  EXPECT_EQ(c().lf_ends_line->text(), "LF ends a line");

  click_run();
  EXPECT_NE(transcript().find("Script Error: <wf 123 5A5A\\nrf 123\\n>"), std::string::npos) << transcript();
  EXPECT_NE(transcript().find(script + " has LF line ends"), std::string::npos) << transcript();
  EXPECT_NE(transcript().find("Tick \"LF ends a line\""), std::string::npos) << transcript();
  EXPECT_EQ(transcript().find("<rf 123>"), std::string::npos);

  QTest::mouseClick(c().lf_ends_line, Qt::LeftButton);
  ASSERT_TRUE(c().lf_ends_line->isChecked());
  session().transcript().set_text(">");
  click_run();
  EXPECT_EQ(transcript(), ">RunScript \"" + script + "\"\r\n><rf 123> = 5A5A\r\n>");

  session().transcript().set_text(">runscript " + script);
  QTest::keyPress(c().txtShell, Qt::Key_Return);
  EXPECT_NE(transcript().find("<rf 123> = 5A5A"), std::string::npos) << transcript();
  EXPECT_EQ(transcript().find("Script Error"), std::string::npos) << transcript();

  MemorySettingsStore store;
  page_->setObjectName(QStringLiteral("main"));
  persist_form_state(page_.get(), true, store);
  ScriptingPage again(session());
  again.setObjectName(QStringLiteral("main"));
  persist_form_state(&again, false, store);
  EXPECT_TRUE(again.controls().lf_ends_line->isChecked());
  // Unticked again, a run reads the file as one line once more.
  QTest::mouseClick(again.controls().lf_ends_line, Qt::LeftButton);
  session().transcript().set_text(">");
  again.controls().cmdRunScript->click();
  EXPECT_NE(transcript().find("Script Error"), std::string::npos) << transcript();
}

// Stop cuts the delay in progress: the run ends at once, not 20 s later.
TEST_F(AppPagesScripting, StopDuringLongDelayEndsTheRunAtTheNextCheck) {
  const std::string script = write_file("slow.txt", "delay 20000\r\nrf 123\r\n").string();
  c().txtScriptFile->setText(QString::fromStdString(script));

  QString caption_while_running;
  QColor colour_while_running;
  bool edit_enabled_while_running = true;
  QTimer::singleShot(100, page_.get(), [&] {
    caption_while_running = c().cmdRunScript->text();
    colour_while_running = c().cmdRunScript->palette().color(QPalette::Button);
    edit_enabled_while_running = c().cmdEditScript->isEnabled();
    // The name box no longer matters once a run is on.
    c().txtScriptFile->clear();
    click_run();
  });
  const auto started = std::chrono::steady_clock::now();
  click_run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  EXPECT_EQ(caption_while_running, "Stop");
  EXPECT_EQ(colour_while_running, kStopPink);
  EXPECT_FALSE(edit_enabled_while_running);
  EXPECT_EQ(transcript(), ">RunScript \"" + script + "\"\r\n>");  // rf 123 never ran
  EXPECT_EQ(c().cmdRunScript->text(), "Run");
  EXPECT_EQ(c().cmdRunScript->palette().color(QPalette::Button), kIdleGrey);
  EXPECT_TRUE(c().cmdEditScript->isEnabled());
}

// The window may close while a script runs (the run lets window events
// run): the run ends at its next check and nothing touches the gone page.
TEST_F(AppPagesScripting, PageClosedDuringARunEndsTheRun) {
  const std::string script = write_file("slow.txt", "delay 300\r\nrf 123\r\n").string();
  for (const char* how : {"Run button", "shell runscript"}) {
    session().transcript().set_text(">");
    if (!page_) page_ = std::make_unique<ScriptingPage>(session());
    c().txtScriptFile->setText(QString::fromStdString(script));
    QTimer::singleShot(50, [this] { page_.reset(); });
    if (std::string(how) == "Run button") {
      c().cmdRunScript->click();
    } else {
      ShellWidget* shell = c().txtShell;
      session().transcript().set_text(">runscript " + script);
      QTest::keyPress(shell, Qt::Key_Return);
    }
    EXPECT_EQ(page_, nullptr) << how;
    EXPECT_EQ(transcript().find("<rf 123>"), std::string::npos) << how;
    EXPECT_FALSE(session().scripts().is_running()) << how;
  }
}

TEST_F(AppPagesScripting, TypedCommandIsAnsweredAndRecalled) {
  ShellWidget* shell = c().txtShell;
  shell->setFocus();
  QTest::keyClicks(shell, "RD 1");
  EXPECT_EQ(transcript(), ">RD 1");
  QTest::keyClick(shell, Qt::Key_Return);

  const QString text = QString::fromLatin1(transcript());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^>RD 1\r\n[0-9A-F]{1,4}\r\n>$")).match(text).hasMatch())
      << text.toStdString();
  EXPECT_EQ(session().transcript().shell_history()[0], "RD 1");
  EXPECT_EQ(shell->toPlainText(), as_shown(transcript()));

  const std::string answered = transcript();
  QTest::keyClick(shell, Qt::Key_Up);
  EXPECT_EQ(transcript(), answered + "RD 1");
  EXPECT_EQ(shell->toPlainText(), as_shown(transcript()));
  EXPECT_EQ(shell->textCursor().position(), shell->document()->characterCount() - 1);  // caret at the end
}

TEST_F(AppPagesScripting, EditStartsTheEditorWithTheFileAsOneAbsolutePath) {
  // An "editor" that writes the arguments it was given, one per line.
  const std::filesystem::path editor =
      write_file("editor.sh",
                 "#!/bin/sh\n"
                 "out=\"$(dirname \"$0\")/opened\"\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
  ::chmod(editor.c_str(), 0755);
  const EnvironmentSetting visual("VISUAL", editor.string() + " --wait");
  // Names typed relative to the current folder; one that starts like an
  // option must still reach the editor as the file.
  struct CurrentFolderBack {
    QString old = QDir::currentPath();
    ~CurrentFolderBack() { QDir::setCurrent(old); }
  } current_folder_back;
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder().string())));
  struct Case {
    const char* typed;     // what the name box holds
    const char* on_disk;   // the file, in the test folder
  };
  const std::string odd = write_file("my script; rm -rf x $(id).txt", "rd 1\r\n").string();
  for (const Case name : {Case{odd.c_str(), "my script; rm -rf x $(id).txt"}, Case{"-R.txt", "-R.txt"},
                       Case{"+10", "+10"}, Case{"--version", "--version"}}) {
    SCOPED_TRACE(name.typed);
    const std::string script = write_file(name.on_disk, "rd 1\r\n").string();
    const std::filesystem::path opened = folder() / "opened";
    std::filesystem::remove(opened);
    c().txtScriptFile->setText(QString::fromLocal8Bit(name.typed));
    QTest::mouseClick(c().cmdEditScript, Qt::LeftButton);

    for (int waited = 0; waited < 10000 && !std::filesystem::exists(opened); waited += 20) QTest::qWait(20);
    ASSERT_TRUE(std::filesystem::exists(opened)) << "the editor was not started";
    EXPECT_EQ(read_file(opened), "--wait\n" + script + "\n");
  }
}

}  // namespace
}  // namespace phylab::app::testing
