#include "app/control_array.h"
#include "app/page_scripting.h"

#include <algorithm>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop_opener.h"
#include "app/page_scripting_help.h"
#include "app/shell_widget.h"
#include "session/session.h"

namespace phylab::app {

namespace {

// Colours as the window system writes them, &H00BBGGRR.
QColor from_bgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

const QColor kIdleRunColour = from_bgr(0x00C0C0C0);
const QColor kStopColour = from_bgr(0x00FF80FF);
const QColor kEditColour = from_bgr(0x00E0E0E0);

// A file name box whose tool tip always shows its whole text.
QLineEdit* file_name_box(QWidget* parent, const char* name) {
  auto* box = named(new QLineEdit(parent), name);
  QObject::connect(box, &QLineEdit::textChanged, box, [box](const QString& text) { box->setToolTip(text); });
  return box;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = named(new QPushButton(caption, parent), name);
  b->setMinimumWidth(64);
  return b;
}

QPlainTextEdit* help_view(QWidget* parent, int index, const QString& text) {
  auto* view = named(new QPlainTextEdit(text, parent), "OLE1");
  view->setProperty("index", index);
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(std::max(7, font.pointSize() - 1));
  view->setFont(font);
  return view;
}

std::string file_name(const QLineEdit* box) { return QFile::encodeName(box->text()).toStdString(); }

// Starts the user's editor on one file: $VISUAL, else $EDITOR, else the
// desktop's opener.  The variable may hold a program with its own
// arguments; no shell sees it, and the file name (an absolute path) is one
// argument whatever it contains.  False with the reason when nothing could be started.
bool start_editor(const QString& file, QString* why) {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const QString setting = qEnvironmentVariable(variable).trimmed();
    if (setting.isEmpty()) continue;
    QStringList command = QProcess::splitCommand(setting);
    if (command.isEmpty()) continue;
    const QString program = command.takeFirst();
    command << file;
    if (QProcess::startDetached(program, command)) return true;
    *why = QStringLiteral("the editor \"%1\" (from $%2) could not be started").arg(program, QLatin1String(variable));
    return false;
  }
  if (open_with_desktop(file)) return true;
  *why = QStringLiteral("no editor is set (set VISUAL or EDITOR) and the desktop could not open the file");
  return false;
}

}  // namespace

ScriptingPage::ScriptingPage(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
  Controls& c = controls_;
  auto* root = new QVBoxLayout(this);

  auto* files = new QHBoxLayout;
  root->addLayout(files);

  auto* script = named(new QGroupBox(QStringLiteral("Script"), this), "Frame_Script");
  auto* script_grid = new QGridLayout(script);
  c.txtScriptFile = file_name_box(script, "txtScriptFile");
  c.cmdScriptFile = named(new QPushButton(QStringLiteral("..."), script), "cmdScriptFile");
  c.cmdScriptFile->setFixedWidth(32);
  c.cmdRunScript = button(script, "cmdRunScript", QStringLiteral("Run"));
  set_back_colour(c.cmdRunScript, kIdleRunColour);
  c.cmdEditScript = button(script, "cmdEditScript", QStringLiteral("Edit"));
  set_back_colour(c.cmdEditScript, kEditColour);
  script_grid->addWidget(c.txtScriptFile, 0, 0, 1, 3);
  script_grid->addWidget(c.cmdScriptFile, 0, 3);
  script_grid->addWidget(c.cmdRunScript, 1, 0);
  script_grid->addWidget(c.cmdEditScript, 1, 1);
  c.lf_ends_line = named(new QCheckBox(QStringLiteral("LF ends a line"), script), "lf_ends_line");
  c.lf_ends_line->setToolTip(
      QStringLiteral("A script line ends at CR LF or CR; tick this for a script written with LF line ends"));
  script_grid->addWidget(c.lf_ends_line, 1, 2);
  script_grid->setColumnStretch(2, 1);
  files->addWidget(script, 1);

  auto* output = named(new QGroupBox(QStringLiteral("Output file"), this), "Frame_Output");
  auto* output_grid = new QGridLayout(output);
  c.txtOutputFile = file_name_box(output, "txtOutputFile");
  c.cmdOutputFile = named(new QPushButton(QStringLiteral("..."), output), "cmdOutputFile");
  c.cmdOutputFile->setFixedWidth(32);
  c.open_output_file = button(output, "open_output_file", QStringLiteral("Open"));
  set_back_colour(c.open_output_file, kEditColour);
  output_grid->addWidget(c.txtOutputFile, 0, 0, 1, 2);
  output_grid->addWidget(c.cmdOutputFile, 0, 2);
  output_grid->addWidget(c.open_output_file, 1, 0);
  output_grid->setColumnStretch(1, 1);
  files->addWidget(output, 1);

  auto* console = new QHBoxLayout;
  root->addLayout(console, 1);
  c.txtShell = new ShellWidget(session_.transcript(), session_.scripts(), this);
  c.txtShell->set_output_file_source([box = QPointer<QLineEdit>(c.txtOutputFile)] {
    return box ? file_name(box) : std::string();
  });
  console->addWidget(c.txtShell, 1);
  // Both help documents take the same place; the set-up shows the one of
  // the chassis interface.
  auto* help = new QGridLayout;
  c.OLE1[0] = help_view(this, 0, board_script_help());
  c.OLE1[1] = help_view(this, 1, smartbits_script_help());
  c.OLE1[1]->hide();
  c.OLE1[1]->setToolTip(
      QStringLiteral("A loop ends at the first line holding endloop in lower case.\n"
                     "Every command, the board's and the shell's: phylab-cli run --help,\n"
                     "or docs/script-commands.md of the installed documentation."));
  help->addWidget(c.OLE1[0], 0, 0);
  help->addWidget(c.OLE1[1], 0, 0);
  console->addLayout(help, 1);

  // The choice holds for Run and for a runscript typed into the shell.
  ScriptEngine& engine = session_.scripts();
  engine.lf_ends_line = false;
  engine.lf_advice = [](const std::string&) {
    return std::string("Tick \"LF ends a line\" on the Scripting page and run it again.");
  };
  connect(c.lf_ends_line, &QCheckBox::toggled, this, [&engine](bool on) { engine.lf_ends_line = on; });

  connect(c.cmdRunScript, &QPushButton::clicked, this, &ScriptingPage::run_or_stop);
  connect(c.cmdScriptFile, &QPushButton::clicked, this, &ScriptingPage::choose_script_file);
  connect(c.cmdOutputFile, &QPushButton::clicked, this, &ScriptingPage::choose_output_file);
  connect(c.cmdEditScript, &QPushButton::clicked, this, [this] { open_in_editor(controls_.txtScriptFile); });
  connect(c.open_output_file, &QPushButton::clicked, this, [this] { open_in_editor(controls_.txtOutputFile); });
}

ScriptingPage::~ScriptingPage() {
  // A run started here is still on the stack below us: let it end.
  if (running_here_) session_.scripts().request_stop();
}

void ScriptingPage::initial_setup() {
  controls_.OLE1[0]->hide();
  controls_.OLE1[1]->show();
  ShellTranscript& transcript = session_.transcript();
  transcript.enable_shell_timer();
  // The transcript's change handling: keep it inside its limit, caret at the end.
  if (transcript.text().size() > kTranscriptLimit)
    transcript.set_text(transcript.text().substr(transcript.text().size() - kTranscriptKeep));
  transcript.caret_to_end();
  controls_.txtShell->show_transcript();
}

void ScriptingPage::shell_timer_tick() {
  session_.transcript().shell_timer_tick();
  controls_.txtShell->show_transcript();
}

bool ScriptingPage::run_action() {
  if (!controls_.cmdRunScript->isEnabled()) return false;
  controls_.cmdRunScript->click();
  return true;
}

void ScriptingPage::run_or_stop() {
  ScriptEngine& engine = session_.scripts();
  // Stop works whatever the name box holds by now.
  if (running_here_) {
    engine.request_stop();
    return;
  }
  const std::string script = file_name(controls_.txtScriptFile);
  if (script.find_first_not_of(' ') == std::string::npos) return;

  running_here_ = true;
  controls_.cmdRunScript->setText(QStringLiteral("Stop"));
  set_back_colour(controls_.cmdRunScript, kStopColour);
  controls_.cmdEditScript->setEnabled(false);

  // The run lets window events run between its lines; this page may be
  // gone when it returns.
  QPointer<ScriptingPage> self(this);
  TickClock& clock = session_.clock();
  engine.lf_ends_line = controls_.lf_ends_line->isChecked();
  engine.run_script(script, file_name(controls_.txtOutputFile), false);
  if (!self) return;

  running_here_ = false;
  show_idle_run_button();
  controls_.cmdEditScript->setEnabled(true);
  clock.process_events();
}

void ScriptingPage::show_idle_run_button() {
  controls_.cmdRunScript->setText(QStringLiteral("Run"));
  set_back_colour(controls_.cmdRunScript, kIdleRunColour);
}

void ScriptingPage::choose_script_file() {
  const QString chosen =
      QFileDialog::getOpenFileName(this, QStringLiteral("Script Files"), controls_.txtScriptFile->text(),
                                   QStringLiteral("Script (*.txt);;Script (*.scr)"));
  if (chosen.isEmpty()) return;
  controls_.txtScriptFile->setText(chosen);
  // Relative names typed later are taken from the folder last chosen.
  QDir::setCurrent(QFileInfo(chosen).absolutePath());
}

void ScriptingPage::choose_output_file() {
  const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Output Script Files"),
                                                      controls_.txtOutputFile->text(), QStringLiteral("Text (*.txt)"));
  if (chosen.isEmpty()) return;
  controls_.txtOutputFile->setText(chosen);
  QDir::setCurrent(QFileInfo(chosen).absolutePath());
}

void ScriptingPage::open_in_editor(QLineEdit* name_box) {
  const QString name = name_box->text();
  if (name.isEmpty() || !QFileInfo(name).isFile()) return;
  QString why;
  // As an absolute path: a name as typed, such as "-R.txt" or "+10", would
  // reach the editor as one of its options.
  if (!start_editor(QFileInfo(name).absoluteFilePath(), &why)) {
    session_.transcript().append_to_shell(("Cannot open " + name + ": " + why).toLatin1().toStdString(), false);
  }
}

}  // namespace phylab::app
