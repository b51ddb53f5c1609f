// Renders the six states of the toggle-switch control side by side, without
// a display, into a PNG file:
//
//   switch_states_snapshot <file.png>
//
// Every control sits on a tinted panel so its see-through parts show.
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

#include "switch/switch.h"

// Exits with 2 on wrong usage, 1 when the PNG cannot be saved, and 0 otherwise.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Twice the size, so the small pictures stay readable in documents.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    // QApplication strips the Qt options it knows from argc and argv, so this check counts only
    // what is left.
    if (argc != 2) {
        std::fprintf(stderr, "usage: switch_states_snapshot <file.png>\n");
        return 2;
    }

    struct State {
        int style;
        bool on;
    };
    // Each entry becomes one grid column, in this order: off then on, for styles 0, 1 and 2.
    const State states[] = {{0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}};

    QWidget panel;
    // The selectors match the object names "panel" and "cell". Both names are set before show(),
    // so the sheet applies when the widgets are polished.
    panel.setStyleSheet(QStringLiteral("QWidget#panel { background: #f4f5f6; }"
                                       "QFrame#cell { background: #b9cde0; border-radius: 6px; }"
                                       "QLabel { color: #1d2a36; }"));
    panel.setObjectName(QStringLiteral("panel"));
    auto* grid = new QGridLayout(&panel);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);

    int column = 0;
    for (const State& state : states) {
        // The cells, controls and captions get no parent here; adding them to the layouts
        // reparents them into `panel`, which frees them.
        auto* cell = new QFrame;
        cell->setObjectName(QStringLiteral("cell"));
        cell->setFixedSize(78, 84);
        auto* cell_layout = new QVBoxLayout(cell);
        auto* control = new phylab::Switch;
        // An int argument selects the control's own setStyle; the using-declaration keeps
        // QWidget's QStyle* overload reachable as well. The bool result is ignored.
        control->setStyle(state.style);
        control->setIs_On(state.on);
        cell_layout->addWidget(control, 0, Qt::AlignCenter);
        grid->addWidget(cell, 0, column, Qt::AlignCenter);

        // The caption is read after both setters, so it names the picture matching this state.
        auto* caption = new QLabel(QStringLiteral("Style %1, %2\n%3")
                                       .arg(state.style)
                                       .arg(state.on ? QStringLiteral("on") : QStringLiteral("off"))
                                       .arg(control->picture_name()));
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont font = caption->font();
        font.setPointSizeF(7.5);
        caption->setFont(font);
        grid->addWidget(caption, 1, column, Qt::AlignHCenter | Qt::AlignTop);
        ++column;
    }

    panel.show();
    // processEvents runs the pending layout and polish work, so grab() sees the widgets at their
    // final positions.
    QApplication::processEvents();
    const QPixmap shot = panel.grab();
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!shot.save(path, "PNG")) {
        std::fprintf(stderr, "switch_states_snapshot: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
