// txtShell: the console of the Scripting page.
//
// The widget only shows the session's transcript and forwards keys.  Enter
// and the arrow keys go to the shell logic (InteractiveShell), which decides
// what happens to the transcript; every other key edits the text as in any
// text box, and the edit is handed back to the transcript, whose change
// handling then runs (trim, caret to the end).  Whatever changes the
// transcript (a script, the Run button, the shell itself) is shown at once.
//
// The transcript is 8-bit text with CR LF line ends; the widget shows each
// byte as its Latin-1 character and each line end as a line break.  Edits
// are carried over as the smallest changed range, so bytes outside it (a
// lone CR or LF written by a script, for instance) stay as they are.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/interactive_shell.h"

namespace phylab {
class ScriptEngine;
class ShellTranscript;
}  // namespace phylab

namespace phylab::app {

class ShellWidget : public QPlainTextEdit {
  Q_OBJECT

 public:
  ShellWidget(ShellTranscript& transcript, ScriptEngine& engine, QWidget* parent = nullptr);
  ~ShellWidget() override;

  // The output file a shell `runscript` writes to.
  void set_output_file_source(std::function<std::string()> source);

  // Shows the transcript's text and caret again (after code changed the
  // caret without changing the text, e.g. the shell_timer tick).
  void show_transcript();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The widget's rendering of the transcript: the characters shown and, for
  // every position in them (and one past the end), the byte offset in the
  // transcript where it starts.
  struct Rendering {
    QString text;
    std::vector<size_t> offset;
  };
  static Rendering render(const std::string& transcript);

  void take_edit_from_widget();
  void show_caret();

  ShellTranscript& transcript_;
  ScriptEngine& engine_;
  // Shared with a key handler that is still running when the widget goes
  // (a shell runscript lets window events run, the window may close).
  std::shared_ptr<InteractiveShell> shell_;
  Rendering shown_;        // what the widget holds right now
  bool updating_ = false;  // the widget is being changed from the transcript
  int keys_in_progress_ = 0;
};

}  // namespace phylab::app
