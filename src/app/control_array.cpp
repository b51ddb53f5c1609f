/*
 * Colours controls, heads pages and binds keys to buttons. set_back_colour writes one colour into
 * the Button, Window and Base roles, and back_colour reads it back from Button for buttons and
 * from Window for anything else.
 */
#include "app/control_array.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPalette>

namespace phylab::app {

void set_back_colour(QWidget* control, const QColor& colour) {
  QPalette palette = control->palette();
  // Buttons paint their face in Button, labels and frames their ground in
  // Window, text boxes in Base.
  palette.setColor(QPalette::Button, colour);
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::Base, colour);
  control->setPalette(palette);
  // Other widgets draw their Window role only with auto-fill on; without it a label would keep its
  // parent's background.
  if (!qobject_cast<QAbstractButton*>(control)) control->setAutoFillBackground(true);
}

QColor back_colour(const QWidget* control) {
  return control->palette().color(qobject_cast<const QAbstractButton*>(control) ? QPalette::Button : QPalette::Window);
}

QLabel* page_heading(const QString& text, QWidget* parent, int enlarge) {
  auto* heading = new QLabel(text, parent);
  QFont font = heading->font();
  font.setBold(true);
  font.setPointSize(font.pointSize() + enlarge);
  heading->setFont(font);
  heading->setAlignment(Qt::AlignCenter);
  return heading;
}

void give_shortcut(QAbstractButton* button, const QKeySequence& keys) {
  button->setShortcut(keys);
  const QString named = keys.toString(QKeySequence::NativeText);
  const QString tip = button->toolTip();
  // A button with tip "Run" and keys Ctrl+R gets "Run (Ctrl+R)"; a button with no tip gets just
  // "Ctrl+R".
  button->setToolTip(tip.isEmpty() ? named : QStringLiteral("%1 (%2)").arg(tip, named));
}

}  // namespace phylab::app
