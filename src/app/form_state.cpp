/*
 * Saves and restores a window's place, size, maximised state and named control values in a
 * settings section named after the window, and closes the program's other registered windows.
 * persist_form_state does both directions: saving writes geometry in twips, then passes each named
 * control to save_control; restoring sets geometry only before the first show, then passes the
 * controls to restore_control in the same walk order. register_form marks the windows that
 * unload_other_forms closes.
 */
#include "app/form_state.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <functional>

#include "pages/pinout_table.h"

namespace phylab::app {

namespace {

constexpr const char* kFormProperty = "phylabForm";
constexpr const char* kDeviceSelect = "device_select";

// Places and sizes are stored in twips: pixels times kTwipsPerPixel.
QString twips_text(int pixels) { return QString::number(pixels * kTwipsPerPixel); }

// Twips text -> pixels; `fallback` when the text is no number.
int pixels_from_twips(const QString& text, int fallback) {
  bool ok = false;
  const double twips = text.trimmed().toDouble(&ok);
  // Values outside plus or minus 1e7 twips also fall back, which keeps the int conversion in
  // range. Rounding goes half away from zero, so a quotient of 2.5 becomes 3 and -2.5 becomes -3.
  if (!ok || twips < -1.0e7 || twips > 1.0e7) return fallback;
  return static_cast<int>(twips / kTwipsPerPixel + (twips >= 0 ? 0.5 : -0.5));
}

// Controls whose insides are parts of the control, not controls of the window.
bool is_leaf_control(const QWidget* w) {
  // walk_controls does not descend into these, so an editor's inner parts are never saved as
  // controls of their own.
  return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QLineEdit*>(w);
}

// Every named control under `parent`, in creation order, depth first.
void walk_controls(const QWidget* parent, const std::function<void(QWidget*)>& visit) {
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Child windows are skipped, so their controls are not saved under this window's section.
    if (!w || w->isWindow()) continue;
    // Qt's own parts (a tab control's page stack, a scroll area's viewport)
    // are no controls, but they hold the window's controls.
    const QString name = w->objectName();
    // An unnamed widget is not visited but is still descended into, so named controls inside an
    // unnamed frame are found.
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) visit(w);
    if (!is_leaf_control(w)) walk_controls(w, visit);
  }
}

QString check_text(Qt::CheckState state) {
  switch (state) {
    case Qt::Checked: return QStringLiteral("1");
    case Qt::PartiallyChecked: return QStringLiteral("2");
    default: return QStringLiteral("0");
  }
}

// "0", "1" or "2"; anything else leaves the box as it was.
void apply_check_text(QCheckBox* box, const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) return;
  // An integer other than 0, 1 or 2 parses but matches no branch and leaves the box unchanged;
  // only 2 also makes the box tristate.
  if (value == 0) box->setCheckState(Qt::Unchecked);
  if (value == 1) box->setCheckState(Qt::Checked);
  if (value == 2) {
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
  }
}

// An option button of an exclusive group cannot be cleared directly; the
// group lets go for a moment so a group can come back with nothing selected.
void set_option(QRadioButton* option, bool on) {
  // Checking an option, or clearing one that is already clear, needs no help; only clearing the
  // checked option needs the group lifted.
  if (on || !option->isChecked()) {
    option->setChecked(on);
    return;
  }
  QButtonGroup* group = option->group();
  const bool group_exclusive = group && group->exclusive();
  const bool auto_exclusive = option->autoExclusive();
  if (group_exclusive) group->setExclusive(false);
  option->setAutoExclusive(false);
  option->setChecked(false);
  // Both exclusivity settings go back to what they were, so the group again allows one checked
  // option.
  option->setAutoExclusive(auto_exclusive);
  if (group_exclusive) group->setExclusive(true);
}

// "True"/"False" (any case); anything else leaves the option as it was.
void apply_option_text(QRadioButton* option, const QString& text) {
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) set_option(option, true);
  if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) set_option(option, false);
}

bool is_locked(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->isReadOnly();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return e->isReadOnly();
  // Any other widget type counts as locked, so save_control and restore_control leave unknown
  // widgets alone, as they do read-only text boxes.
  return true;
}

void save_control(QWidget* w, const QString& section, SettingsStore& store) {
  const QString key = w->objectName();
  if (auto* box = qobject_cast<QCheckBox*>(w)) {
    store.save(section, key, check_text(box->checkState()));
  } else if (auto* option = qobject_cast<QRadioButton*>(w)) {
    store.save(section, key, option->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    store.save(section, key, combo->currentText());
  } else if (auto* button = qobject_cast<QPushButton*>(w)) {
    // Of the push buttons, only the one named device_select has its caption stored.
    if (key == QLatin1String(kDeviceSelect)) store.save(section, key, button->text());
  } else if (!is_locked(w)) {
    // A widget is at most one of these three types, so at most one save happens.
    if (auto* e = qobject_cast<QLineEdit*>(w)) store.save(section, key, e->text());
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) store.save(section, key, e->toPlainText());
    if (auto* e = qobject_cast<QTextEdit*>(w)) store.save(section, key, e->toPlainText());
  }
}

void restore_control(QWidget* w, const QString& section, const SettingsStore& store) {
  const QString key = w->objectName();
  if (auto* box = qobject_cast<QCheckBox*>(w)) {
    // A box never saved reads "0" and is cleared.
    apply_check_text(box, store.get(section, key, QStringLiteral("0")));
  } else if (auto* option = qobject_cast<QRadioButton*>(w)) {
    apply_option_text(option, store.get(section, key, QStringLiteral("False")));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (combo->isEditable()) {
      // An editable list with nothing stored gets empty edit text.
      combo->setEditText(store.get(section, key, QString()));
    } else if (combo->count() > 0) {
      // kAbsentValue means never saved, and the first entry is then chosen. A saved value no
      // longer in the list keeps the current choice.
      const QString value = store.get(section, key, QLatin1String(kAbsentValue));
      if (value == QLatin1String(kAbsentValue)) {
        combo->setCurrentIndex(0);
      } else {
        const int found = combo->findText(value, Qt::MatchExactly);
        if (found >= 0) combo->setCurrentIndex(found);  // an unknown value is ignored
      }
    }
  } else if (auto* button = qobject_cast<QPushButton*>(w)) {
    // With nothing stored, the current caption is the default, so the button keeps it.
    if (key == QLatin1String(kDeviceSelect)) button->setText(store.get(section, key, button->text()));
  } else if (!is_locked(w)) {
    // A missing value clears the text box.
    const QString text = store.get(section, key, QString());
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) e->setPlainText(text);
    if (auto* e = qobject_cast<QTextEdit*>(w)) e->setPlainText(text);
  }
}

// A fixed-size window has equal minimum and maximum sizes; only resizable windows store Height,
// Width and Maximized.
bool is_resizable(const QWidget* window) { return window->minimumSize() != window->maximumSize(); }

QRect screen_area(const QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  // With no screen at all, a 1024 x 768 area at the origin is used for centring.
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

void persist_form_state(QWidget* window, bool save, SettingsStore& store) {
  if (!window) return;
  const QString section = window->objectName();
  const QString maximised_key = QLatin1String(kMaximisedKey);

  if (save) {
    // A maximised or minimised window saves the place and size it has when
    // shown normally, and every control: closing it in either state loses
    // nothing.
    const bool normal = !(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // normalGeometry is the place a maximised or minimised window returns to; its current geometry
    // would save the full-screen size.
    const QRect inner = normal ? window->geometry() : window->normalGeometry();
    if (is_resizable(window)) {
      store.save(section, QStringLiteral("Height"), twips_text(inner.height()));
      store.save(section, QStringLiteral("Width"), twips_text(inner.width()));
      store.save(section, maximised_key,
                 window->windowState() & Qt::WindowMaximized ? QStringLiteral("True") : QStringLiteral("False"));
    }
    // Left and Top name the frame's corner; the frame is as wide as now.
    const QPoint at = normal ? window->pos() : inner.topLeft() - (window->geometry().topLeft() - window->pos());
    store.save(section, QStringLiteral("Left"), twips_text(at.x()));
    store.save(section, QStringLiteral("Top"), twips_text(at.y()));
    walk_controls(window, [&](QWidget* w) { save_control(w, section, store); });
    return;
  }

  // A visible window is never moved or resized here; only its control values are reloaded.
  if (!window->isVisible()) {
    if (is_resizable(window)) {
      // A missing or unreadable size keeps the current one.
      const int height = pixels_from_twips(store.get(section, QStringLiteral("Height"), QString()), window->height());
      const int width = pixels_from_twips(store.get(section, QStringLiteral("Width"), QString()), window->width());
      window->resize(width, height);
    }
    const QRect screen = screen_area(window);
    // Centring uses the size just restored. A 400-pixel-wide window on a 1920-wide screen at x 0
    // gets left (1920 - 400) / 2 = 760.
    const int centred_left = screen.x() + (screen.width() - window->width()) / 2;
    const int centred_top = screen.y() + (screen.height() - window->height()) / 2;
    const int left = pixels_from_twips(store.get(section, QStringLiteral("Left"), QString()), centred_left);
    const int top = pixels_from_twips(store.get(section, QStringLiteral("Top"), QString()), centred_top);
    window->move(left, top);
    // Shown maximised when it was closed so; the normal place stays for
    // when it is restored.
    if (is_resizable(window) &&
        store.get(section, maximised_key, QString()).trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
      // Maximising after move() leaves the moved place as the normal geometry to restore to.
      window->setWindowState(window->windowState() | Qt::WindowMaximized);
    }
  }
  // Controls are restored whether or not the window was placed.
  walk_controls(window, [&](QWidget* w) { restore_control(w, section, store); });
}

void register_form(QWidget* window) { window->setProperty(kFormProperty, true); }

void unload_other_forms(const QWidget* keep) {
  // Matching is by objectName, so every registered window named like keep stays open. A null keep
  // closes every registered window that has a name.
  const QString keep_name = keep ? keep->objectName() : QString();
  // The windows are collected first and held by QPointer, because closing one may delete it or
  // another; a deleted window then reads as null instead of dangling.
  QList<QPointer<QWidget>> forms;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->property(kFormProperty).toBool()) forms.append(w);
  }
  for (const QPointer<QWidget>& form : forms) {
    if (form && form->objectName() != keep_name) form->close();
  }
}

}  // namespace phylab::app
