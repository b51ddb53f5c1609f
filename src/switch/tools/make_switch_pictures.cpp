// Draws the six pictures of the toggle-switch control into a folder:
//
//   switch_make_pictures <folder>
//
// Each picture is drawn eight times larger with smooth edges, scaled down to
// its size and then laid on its mask colour with hard edges, so the control's
// see-through colour never blends into the drawing.  The resulting PNG files
// are committed under src/switch/pictures and compiled into the library.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kOversample = 8;

const QColor kYellowMask(255, 255, 0);   // 0x00FFFF in BBGGRR order
const QColor kWhiteMask(255, 255, 255);  // 0xFFFFFF

using Drawing = std::function<void(QPainter&)>;

// Draws `drawing` (in picture pixels) onto `mask`, hard-edged.
QImage render(int width, int height, const QColor& mask, const Drawing& drawing) {
    QImage big(width * kOversample, height * kOversample, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    {
        QPainter painter(&big);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(kOversample, kOversample);
        drawing(painter);
    }
    const QImage small = big.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    QImage out(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor c = QColor::fromRgba(small.pixel(x, y));
            if (c.alpha() < 128) {
                out.setPixel(x, y, mask.rgb());
                continue;
            }
            QColor solid(c.red(), c.green(), c.blue());
            // Only the background may carry the see-through colour.
            if (solid == mask) solid = solid.darker(102);
            out.setPixel(x, y, solid.rgb());
        }
    }
    return out;
}

void draw_led(QPainter& p, QPointF centre, QColor lit, bool on) {
    p.setPen(QPen(QColor(0x30, 0x36, 0x3c), 0.6));
    QRadialGradient g(centre - QPointF(0.6, 0.6), 2.6);
    if (on) {
        g.setColorAt(0, lit.lighter(160));
        g.setColorAt(1, lit);
    } else {
        g.setColorAt(0, QColor(0x8a, 0x90, 0x96));
        g.setColorAt(1, QColor(0x4a, 0x50, 0x56));
    }
    p.setBrush(g);
    p.drawEllipse(centre, 2.2, 2.2);
}

void draw_screw(QPainter& p, QPointF centre) {
    p.setPen(QPen(QColor(0x40, 0x47, 0x4e), 0.5));
    QRadialGradient g(centre - QPointF(0.5, 0.5), 2.2);
    g.setColorAt(0, QColor(0xe8, 0xeb, 0xee));
    g.setColorAt(1, QColor(0x80, 0x88, 0x90));
    p.setBrush(g);
    p.drawEllipse(centre, 1.8, 1.8);
    p.setPen(QPen(QColor(0x40, 0x47, 0x4e), 0.5));
    p.drawLine(centre + QPointF(-1.2, 1.2), centre + QPointF(1.2, -1.2));
}

// A panel-mounted lever switch in a 34 x 50 frame: the lever points up when
// on, down when off; the green lamp shows on, the red lamp off.
void draw_lever_switch(QPainter& p, bool on) {
    const QPointF pivot(17, 25);

    const QRectF plate(2.5, 1.5, 29, 47);
    QLinearGradient plate_fill(plate.topLeft(), plate.bottomRight());
    plate_fill.setColorAt(0, QColor(0xe6, 0xe9, 0xec));
    plate_fill.setColorAt(1, QColor(0x94, 0x9e, 0xa8));
    p.setPen(QPen(QColor(0x3a, 0x42, 0x4a), 1.2));
    p.setBrush(plate_fill);
    p.drawRoundedRect(plate, 5, 5);

    draw_screw(p, QPointF(7.5, 6.5));
    draw_screw(p, QPointF(7.5, 43.5));
    draw_led(p, QPointF(26.5, 6.5), QColor(0x22, 0xc0, 0x3a), on);
    draw_led(p, QPointF(26.5, 43.5), QColor(0xe0, 0x30, 0x28), !on);

    // Hexagonal mounting nut with the threaded collar and the lever's socket.
    QPolygonF nut;
    for (int i = 0; i < 6; ++i) {
        const double a = (60.0 * i + 30.0) * M_PI / 180.0;
        nut << pivot + QPointF(7.6 * std::cos(a), 7.6 * std::sin(a));
    }
    QLinearGradient nut_fill(pivot - QPointF(7, 7), pivot + QPointF(7, 7));
    nut_fill.setColorAt(0, QColor(0x78, 0x80, 0x88));
    nut_fill.setColorAt(1, QColor(0x2a, 0x2f, 0x34));
    p.setPen(QPen(QColor(0x1e, 0x22, 0x26), 0.8));
    p.setBrush(nut_fill);
    p.drawPolygon(nut);
    QLinearGradient collar(pivot - QPointF(4, 4), pivot + QPointF(4, 4));
    collar.setColorAt(0, QColor(0xd4, 0xd8, 0xdc));
    collar.setColorAt(1, QColor(0x5e, 0x66, 0x6e));
    p.setBrush(collar);
    p.drawEllipse(pivot, 4.6, 4.6);
    p.setBrush(QColor(0x1a, 0x1d, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(pivot, 2.4, 2.4);

    // The lever: a tapered shaft with a ball at its end, and its shadow.
    const double dir = on ? -1.0 : 1.0;
    const QPointF tip = pivot + QPointF(0, dir * 16.5);
    auto shaft = [&](QPointF offset) {
        QPolygonF poly;
        poly << pivot + offset + QPointF(-1.5, 0) << tip + offset + QPointF(-2.2, 0)
             << tip + offset + QPointF(2.2, 0) << pivot + offset + QPointF(1.5, 0);
        return poly;
    };
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawPolygon(shaft(QPointF(1.6, 1.2)));
    p.drawEllipse(tip + QPointF(1.6, 1.2), 3.7, 3.7);

    QLinearGradient chrome(QPointF(pivot.x() - 2.5, 0), QPointF(pivot.x() + 2.5, 0));
    chrome.setColorAt(0, QColor(0x8c, 0x94, 0x9c));
    chrome.setColorAt(0.35, QColor(0xf4, 0xf6, 0xf8));
    chrome.setColorAt(1, QColor(0x6a, 0x72, 0x7a));
    p.setPen(QPen(QColor(0x3a, 0x40, 0x46), 0.5));
    p.setBrush(chrome);
    p.drawPolygon(shaft(QPointF()));
    QRadialGradient ball(tip - QPointF(1.2, 1.2), 4.5);
    ball.setColorAt(0, QColor(0xfa, 0xfb, 0xfc));
    ball.setColorAt(1, QColor(0x70, 0x78, 0x80));
    p.setBrush(ball);
    p.drawEllipse(tip, 3.6, 3.6);
}

// The same switch turned a quarter to the right, in a 50 x 34 frame: the
// lever points right when on, left when off.
void draw_lever_switch_sideways(QPainter& p, bool on) {
    p.save();
    p.translate(50, 0);
    p.rotate(90);
    draw_lever_switch(p, on);
    p.restore();
}

// A battery standing upright in a 52 x 64 frame: four green bars when on,
// empty when off.
void draw_battery(QPainter& p, bool on) {
    const QColor outline(0x26, 0x31, 0x3a);

    const QRectF terminal(19.5, 3.5, 13, 7);
    QLinearGradient metal(terminal.topLeft(), terminal.topRight());
    metal.setColorAt(0, QColor(0x7b, 0x84, 0x8c));
    metal.setColorAt(0.4, QColor(0xe2, 0xe6, 0xea));
    metal.setColorAt(1, QColor(0x6a, 0x72, 0x7a));
    p.setPen(QPen(outline, 1.2));
    p.setBrush(metal);
    p.drawRoundedRect(terminal, 2, 2);

    const QRectF body(9.5, 9.5, 33, 51);
    QLinearGradient casing(body.topLeft(), body.topRight());
    casing.setColorAt(0, QColor(0xb4, 0xbc, 0xc4));
    casing.setColorAt(0.3, QColor(0xee, 0xf0, 0xf2));
    casing.setColorAt(1, QColor(0x9c, 0xa5, 0xae));
    p.setPen(QPen(outline, 2.0));
    p.setBrush(casing);
    p.drawRoundedRect(body, 5, 5);

    const double bar_height = 8.6;
    for (int i = 0; i < 4; ++i) {
        const QRectF bar(15, 16 + i * (bar_height + 2.0), 22, bar_height);
        if (on) {
            QLinearGradient green(bar.topLeft(), bar.bottomLeft());
            green.setColorAt(0, QColor(0x6c, 0xde, 0x6a));
            green.setColorAt(1, QColor(0x1c, 0x8c, 0x2c));
            p.setPen(QPen(QColor(0x14, 0x5c, 0x1e), 0.8));
            p.setBrush(green);
        } else {
            p.setPen(QPen(QColor(0x86, 0x8f, 0x98), 0.8, Qt::DashLine));
            p.setBrush(QColor(0xd6, 0xdb, 0xe0));
        }
        p.drawRoundedRect(bar, 1.5, 1.5);
    }
}

struct Picture {
    const char* file;
    int width;
    int height;
    QColor mask;
    Drawing drawing;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: switch_make_pictures <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);

    const Picture pictures[] = {
        {"ImgSwitch0.png", 34, 50, kYellowMask, [](QPainter& p) { draw_lever_switch(p, false); }},
        {"ImgSwitch1.png", 34, 50, kYellowMask, [](QPainter& p) { draw_lever_switch(p, true); }},
        {"ImgSwitch2.png", 50, 34, kYellowMask, [](QPainter& p) { draw_lever_switch_sideways(p, false); }},
        {"ImgSwitch3.png", 50, 34, kYellowMask, [](QPainter& p) { draw_lever_switch_sideways(p, true); }},
        {"ImgBat_Off.png", 52, 64, kWhiteMask, [](QPainter& p) { draw_battery(p, false); }},
        {"ImgBat_On.png", 52, 64, kWhiteMask, [](QPainter& p) { draw_battery(p, true); }},
    };
    int failures = 0;
    for (const Picture& picture : pictures) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(picture.file);
        const QImage image = render(picture.width, picture.height, picture.mask, picture.drawing);
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "switch_make_pictures: cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
