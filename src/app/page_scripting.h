// Page 3 of SSTab1, "Scripting": a script file and an output file, the Run
// / Stop button, Edit and Open in the user's text editor, the choice "LF ends
// a line" for scripts written with LF line ends, the shell txtShell and the
// command help beside it.
//
// The window's shell_timer is the main window's; it calls shell_timer_tick()
// while the transcript says the timer is enabled.
#pragma once

#include <QWidget>
#include <array>

#include "app/page_interface.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace phylab {
class Session;
}

namespace phylab::app {

class ShellWidget;

class ScriptingPage : public QWidget, public PageOperations {
  Q_OBJECT

 public:
  explicit ScriptingPage(Session& session, QWidget* parent = nullptr);
  ~ScriptingPage() override;

  // Shows the help for the chassis interface in place of the board's, arms
  // the shell_timer and runs the transcript's change handling once.
  void initial_setup() override;
  // One tick of shell_timer: the caret goes to the end and the timer stops.
  void shell_timer_tick();
  // Ctrl+R: Run (or Stop) as the button would.
  bool run_action() override;

  struct Controls {
    QLineEdit* txtScriptFile = nullptr;
    QPushButton* cmdScriptFile = nullptr;
    QPushButton* cmdRunScript = nullptr;
    QPushButton* cmdEditScript = nullptr;
    // Ticked, a lone LF ends a script line too (Run and the shell's
    // runscript); remembered with the page's other controls.
    QCheckBox* lf_ends_line = nullptr;
    QLineEdit* txtOutputFile = nullptr;
    QPushButton* cmdOutputFile = nullptr;
    QPushButton* open_output_file = nullptr;
    ShellWidget* txtShell = nullptr;
    // OLE1(0): the board's script commands; OLE1(1): the commands of the
    // chassis interface and the shell.
    std::array<QPlainTextEdit*, 2> OLE1{};
  };
  const Controls& controls() const { return controls_; }

 private:
  void run_or_stop();
  void choose_script_file();
  void choose_output_file();
  void open_in_editor(QLineEdit* name_box);
  void show_idle_run_button();

  Session& session_;
  Controls controls_;
  bool running_here_ = false;  // a run started by this page's button is in progress
};

}  // namespace phylab::app
