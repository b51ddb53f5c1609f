/*
 * Draws the program icon with QPainter on a 64-unit grid and gathers several pixel sizes of it
 * into one QIcon, so the window system can choose the size it needs. draw_icon scales the painter
 * once, and phylab_icon calls it once per size.
 */
#include "app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace phylab::app {

namespace {

// The 64 x 64 drawing of phylab.svg, scaled to `size` pixels.
QPixmap draw_icon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Scaling here keeps every later coordinate in the 64 x 64 grid; at size 16 the factor is 0.25,
  // so the board at (2, 2, 60, 60) covers pixels 0.5 to 15.5.
  p.scale(size / 64.0, size / 64.0);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x5f, 0x3a));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 8, 8);

  // The pins, on all four sides.
  QPen pin(QColor(0xd9, 0xc2, 0x7a), 2.5);
  pin.setCapStyle(Qt::RoundCap);
  p.setPen(pin);
  // Four pins above and below and three at each side; each stroke ends at 16 or 48, the edges of
  // the chip drawn over them next.
  for (int x : {20, 28, 36, 44}) {
    p.drawLine(QLineF(x, 10, x, 16));
    p.drawLine(QLineF(x, 48, x, 54));
  }
  for (int y : {24, 32, 40}) {
    p.drawLine(QLineF(10, y, 16, y));
    p.drawLine(QLineF(48, y, 54, y));
  }

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x20, 0x25, 0x2b));
  p.drawRoundedRect(QRectF(16, 16, 32, 32), 3, 3);
  p.setBrush(QColor(0x8a, 0x91, 0x99));
  p.drawEllipse(QPointF(21, 21), 1.8, 1.8);

  // The eye diagram: two S-curves crossing at the middle.
  p.setPen(QPen(QColor(0x5f, 0xe0, 0x8a), 2));
  p.setBrush(Qt::NoBrush);
  // With y growing downward, up = -1 gives the curve that rises first and up = 1 the one that dips
  // first; both pass through (32, 32), which forms the crossing.
  for (int up : {-1, 1}) {
    QPainterPath eye(QPointF(19, 32));
    eye.cubicTo(QPointF(25, 32 + 10 * up), QPointF(31, 32 + 10 * up), QPointF(32, 32));
    eye.cubicTo(QPointF(33, 32 - 10 * up), QPointF(39, 32 - 10 * up), QPointF(45, 32));
    p.drawPath(eye);
  }
  return pixmap;
}

}  // namespace

QIcon phylab_icon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(draw_icon(size));
  return icon;
}

}  // namespace phylab::app
