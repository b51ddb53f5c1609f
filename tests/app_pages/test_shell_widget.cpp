// txtShell and the transcript stay in step both ways: what code writes is
// shown, what the user edits (or a restore puts in) reaches the transcript,
// and bytes outside an edit are left as they are.
#include <QTest>

#include "app/shell_widget.h"
#include "pages_fixture.h"

namespace phylab::app::testing {
namespace {

class AppPagesShell : public PagesOnBench {
 protected:
  void SetUp() override {
    PagesOnBench::SetUp();
    if (HasFatalFailure()) return;
    shell_ = std::make_unique<ShellWidget>(session().transcript(), session().scripts());
    shell_->resize(400, 300);
    shell_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell_.get()));
    shell_->setFocus();
  }
  void TearDown() override {
    shell_.reset();
    PagesOnBench::TearDown();
  }
  ShellTranscript& transcript() { return session().transcript(); }

  std::unique_ptr<ShellWidget> shell_;
};

TEST_F(AppPagesShell, TextSetOnTheWidgetReachesTheTranscript) {
  struct Case {
    const char* what;
    QString shown;
    std::string transcript;
  };
  const QString long_text = QString(29990, QLatin1Char('a')) + "\n>0123456789";
  const Case cases[] = {
      {"line breaks become CR LF", "a\nb\n>", "a\r\nb\r\n>"},
      {"Latin-1 characters are kept as bytes", QString::fromLatin1("\xB5s \xE9t\xE9"), "\xB5s \xE9t\xE9"},
      {"characters outside Latin-1 become ?", QString::fromUtf8("\xE2\x82\xAC 5"), "? 5"},
      {"a text beyond the limit keeps its last 15000", long_text,
       std::string(15000 - 13, 'a') + "\r\n>0123456789"},
  };
  for (const Case& c : cases) {
    shell_->setPlainText(c.shown);  // as a restore of the window state does
    EXPECT_EQ(transcript().text(), c.transcript) << c.what;
    EXPECT_EQ(shell_->toPlainText(),
              QString::fromLatin1(c.transcript).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
        << c.what;
  }
}

TEST_F(AppPagesShell, TypingChangesOnlyWhatWasTyped) {
  // A lone LF and a lone CR from a script stay as they are.
  transcript().set_text("x\ny\rz\r\n>");
  QTest::keyClicks(shell_.get(), "rd 1");
  EXPECT_EQ(transcript().text(), "x\ny\rz\r\n>rd 1");
  QTest::keyClick(shell_.get(), Qt::Key_Backspace);
  EXPECT_EQ(transcript().text(), "x\ny\rz\r\n>rd ");
  // Typing at a caret moved into the text: the character lands there, then
  // the caret goes back to the end.
  QTextCursor cursor = shell_->textCursor();
  cursor.setPosition(1);
  shell_->setTextCursor(cursor);
  QTest::keyClicks(shell_.get(), "Q");
  EXPECT_EQ(transcript().text(), "xQ\ny\rz\r\n>rd ");
  EXPECT_EQ(shell_->textCursor().position(), shell_->document()->characterCount() - 1);
}

TEST_F(AppPagesShell, ArrowKeysKeepTheCaretAtTheEnd) {
  transcript().set_text(">rd 1\r\n>");
  for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right}) {
    QTextCursor cursor = shell_->textCursor();
    cursor.setPosition(2);
    shell_->setTextCursor(cursor);
    QTest::keyClick(shell_.get(), key);
    EXPECT_EQ(shell_->textCursor().position(), shell_->document()->characterCount() - 1) << key;
    EXPECT_EQ(transcript().text(), ">rd 1\r\n>");
  }
}

TEST_F(AppPagesShell, WrongCommandsAreAnsweredOnTheirOwnLine) {
  transcript().set_text(">");
  for (const char* line : {"rd  1", "bogus"}) {
    QTest::keyClicks(shell_.get(), line);
    QTest::keyClick(shell_.get(), Qt::Key_Return);
  }
  EXPECT_EQ(transcript().text(), ">rd  1\r\nWrong command format\r\n>bogus\r\nCommand not found\r\n>");
  EXPECT_EQ(transcript().shell_history()[0], "bogus");
  EXPECT_EQ(transcript().shell_history()[1], "rd  1");
  // Enter on a bare prompt runs nothing.
  QTest::keyClick(shell_.get(), Qt::Key_Return);
  EXPECT_EQ(transcript().text(), ">rd  1\r\nWrong command format\r\n>bogus\r\nCommand not found\r\n>");
  EXPECT_EQ(transcript().shell_history()[0], "bogus");
}

}  // namespace
}  // namespace phylab::app::testing
