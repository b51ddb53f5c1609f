// Control arrays and colours of the windows.
//
// A control array member such as Speed(1) is a widget with objectName
// "Speed" and its index in the property "index"; the settings store keeps
// one key per array.  Colours written &H00BBGGRR are the window system's BGR
// form; vb_colour() turns them into a QColor.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QAbstractButton;
class QKeySequence;
class QLabel;

namespace phylab::app {

inline constexpr const char* kControlIndexProperty = "index";

inline void set_control_index(QWidget* control, int index) { control->setProperty(kControlIndexProperty, index); }

// The member's index, or -1 for a control that is not in an array.
inline int control_index(const QObject* control) {
  const QVariant value = control->property(kControlIndexProperty);
  bool ok = false;
  const int index = value.toInt(&ok);
  return value.isValid() && ok ? index : -1;
}

// Member `index` of the control array `name` under `root`; -1 finds a
// control that is not in an array.  Null when there is none.
template <typename W = QWidget>
W* find_control(const QWidget* root, const QString& name, int index = -1) {
  const QList<W*> found = root->findChildren<W*>(name);
  for (W* w : found) {
    if (control_index(w) == index) return w;
  }
  return nullptr;
}

// &H00BBGGRR -> colour.
inline QColor vb_colour(unsigned bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
// 0xRRGGBB -> colour.
inline QColor rgb_colour(unsigned rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The back colour of a control (button face, label or window background).
void set_back_colour(QWidget* control, const QColor& colour);

// Gives a new control its objectName and hands it back.
template <typename W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Gives a button a key that presses it, named in its tool tip; the caption
// stays as designed.  The key works while the button is visible.
void give_shortcut(QAbstractButton* button, const QKeySequence& keys);

// A page's centred bold heading, `enlarge` points above the default size.
QLabel* page_heading(const QString& text, QWidget* parent, int enlarge = 3);
QColor back_colour(const QWidget* control);

}  // namespace phylab::app
