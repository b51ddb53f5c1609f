#include "app/shell_widget.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "script/script_engine.h"
#include "script/shell_transcript.h"

namespace phylab::app {

namespace {

constexpr QChar kLineBreak = QChar::ParagraphSeparator;  // how the document holds a line end

// The keys the shell logic handles itself; every other key edits the text.
ShellKey shell_key(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ShellKey::Enter;
    case Qt::Key_Up:
      return ShellKey::Up;
    case Qt::Key_Down:
      return ShellKey::Down;
    case Qt::Key_Left:
      return ShellKey::Left;
    case Qt::Key_Right:
      return ShellKey::Right;
    default:
      return ShellKey::Other;
  }
}

// Characters typed or pasted into the widget, back as transcript bytes: a
// line break becomes CR LF, a character outside Latin-1 becomes "?".
std::string to_transcript_bytes(QStringView shown) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(shown.size()));
  for (const QChar c : shown) {
    const char16_t u = c.unicode();
    if (u == kLineBreak.unicode() || u == u'\n' || u == QChar::LineSeparator) {
      bytes += "\r\n";
    } else if (u <= 0xFF) {
      bytes += static_cast<char>(u);
    } else {
      bytes += '?';
    }
  }
  return bytes;
}

// Lengths of the common start and the common end of two texts, not
// overlapping within the shorter one.
std::pair<qsizetype, qsizetype> common_ends(const QString& a, const QString& b) {
  const qsizetype shorter = std::min(a.size(), b.size());
  qsizetype head = 0;
  while (head < shorter && a[head] == b[head]) ++head;
  qsizetype tail = 0;
  while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  return {head, tail};
}

}  // namespace

ShellWidget::ShellWidget(ShellTranscript& transcript, ScriptEngine& engine, QWidget* parent)
    : QPlainTextEdit(parent),
      transcript_(transcript),
      engine_(engine),
      shell_(std::make_shared<InteractiveShell>(engine, transcript)) {
  setObjectName(QStringLiteral("txtShell"));
  setToolTip(QStringLiteral("Shell Window"));
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUndoRedoEnabled(false);  // the transcript is changed by code as much as by typing
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The console's colours: light yellow text on the window-frame colour.
  QPalette colours = palette();
  colours.setColor(QPalette::Base, QColor(Qt::black));
  colours.setColor(QPalette::Text, QColor(0xFF, 0xFF, 0xC0));
  setPalette(colours);

  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!updating_) take_edit_from_widget();
  });
  transcript_.on_changed = [this] { show_transcript(); };
  show_transcript();
}

ShellWidget::~ShellWidget() {
  transcript_.on_changed = nullptr;
  // A script started from this shell is still running below us: end it.
  if (keys_in_progress_ > 0) engine_.request_stop();
}

void ShellWidget::set_output_file_source(std::function<std::string()> source) {
  shell_->output_file_name = std::move(source);
}

ShellWidget::Rendering ShellWidget::render(const std::string& transcript) {
  Rendering r;
  r.text.reserve(static_cast<qsizetype>(transcript.size()));
  r.offset.reserve(transcript.size() + 1);
  size_t i = 0;
  while (i < transcript.size()) {
    const unsigned char byte = static_cast<unsigned char>(transcript[i]);
    r.offset.push_back(i);
    if (byte == '\r' && i + 1 < transcript.size() && transcript[i + 1] == '\n') {
      r.text += kLineBreak;
      i += 2;
    } else if (byte == '\r' || byte == '\n') {
      r.text += kLineBreak;
      ++i;
    } else {
      r.text += QChar(static_cast<char16_t>(byte));
      ++i;
    }
  }
  r.offset.push_back(transcript.size());
  return r;
}

void ShellWidget::show_transcript() {
  Rendering now = render(transcript_.text());
  const auto [head, tail] = common_ends(shown_.text, now.text);
  const qsizetype removed_end = shown_.text.size() - tail;
  const qsizetype added_end = now.text.size() - tail;
  if (head != removed_end || head != added_end) {
    updating_ = true;
    QTextCursor edit(document());
    edit.setPosition(static_cast<int>(head));
    edit.setPosition(static_cast<int>(removed_end), QTextCursor::KeepAnchor);
    edit.insertText(now.text.mid(head, added_end - head));
    updating_ = false;
  }
  shown_ = std::move(now);
  show_caret();
}

void ShellWidget::show_caret() {
  const auto at = std::lower_bound(shown_.offset.begin(), shown_.offset.end(), transcript_.caret());
  const int position = static_cast<int>(at - shown_.offset.begin());
  QTextCursor cursor = textCursor();
  if (cursor.position() != position || cursor.hasSelection()) {
    cursor.setPosition(std::min(position, static_cast<int>(shown_.text.size())));
    updating_ = true;
    setTextCursor(cursor);
    updating_ = false;
  }
  ensureCursorVisible();
}

// The user edited the text: carry the changed range over to the transcript.
void ShellWidget::take_edit_from_widget() {
  const QString text = document()->toRawText();
  const auto [head, tail] = common_ends(shown_.text, text);
  const size_t from = shown_.offset[static_cast<size_t>(head)];
  const size_t to = shown_.offset[static_cast<size_t>(shown_.text.size() - tail)];
  std::string updated = transcript_.text();
  updated.replace(from, to - from, to_transcript_bytes(QStringView(text).mid(head, text.size() - tail - head)));
  // The widget holds its own text now; the transcript's change handling
  // (trim, caret to the end) is shown as a change against that text.
  shown_.text = text;
  transcript_.set_text(std::move(updated));
  show_transcript();
}

void ShellWidget::keyPressEvent(QKeyEvent* event) {
  // The transcript learns where the caret is, the shell handles the key, and
  // the widget shows the outcome before it inserts the key itself, if at all.
  const QTextCursor cursor = textCursor();
  const size_t at = static_cast<size_t>(std::clamp(cursor.position(), 0, static_cast<int>(shown_.text.size())));
  transcript_.set_caret(shown_.offset[at]);
  const std::shared_ptr<InteractiveShell> shell = shell_;
  const QPointer<ShellWidget> self(this);
  ++keys_in_progress_;
  const bool consumed = shell->key_down(shell_key(*event));
  if (!self) return;
  --keys_in_progress_;
  show_transcript();
  if (consumed) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

}  // namespace phylab::app
