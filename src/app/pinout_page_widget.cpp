#include "app/pinout_page_widget.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/control_array.h"

namespace phylab::app {

namespace {

constexpr int kLabelGap = 3;       // between a button and its name
constexpr int kLabelLength = 170;  // room for the longest name

QRect page_rect(const TwipsRect& r) {
  return QRect(twips_to_pixels(r.left), twips_to_pixels(r.top) - kTabStripPixels, twips_to_pixels(r.width),
               twips_to_pixels(r.height));
}

QFont pin_name_font() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(12);
  font.setBold(true);
  font.setStyleHint(QFont::SansSerif);
  font.setStretch(QFont::SemiCondensed);
  return font;
}

// The label beside a pin's button, on the side away from the package.
QRect label_rect(const PinInfo& pin, const QRect& button, int thickness) {
  const QPoint c = button.center();
  switch (pin.edge) {
    case PinEdge::Bottom:
      return QRect(c.x() - thickness / 2, button.bottom() + 1 + kLabelGap, thickness, kLabelLength - 60);
    case PinEdge::Top:
      return QRect(c.x() - thickness / 2, button.top() - kLabelGap - kLabelLength, thickness, kLabelLength);
    case PinEdge::Right:
      return QRect(button.right() + 1 + kLabelGap, c.y() - thickness / 2, kLabelLength, thickness);
    case PinEdge::Left:
      return QRect(button.left() - kLabelGap - kLabelLength, c.y() - thickness / 2, kLabelLength, thickness);
  }
  return {};
}

Qt::Alignment label_alignment(PinEdge edge) {
  // Names start next to their pin.  A vertical label reads upwards, so the
  // bottom row's names start at the top of their label and the top row's at
  // its bottom.
  switch (edge) {
    case PinEdge::Bottom: return Qt::AlignRight | Qt::AlignVCenter;
    case PinEdge::Top: return Qt::AlignLeft | Qt::AlignVCenter;
    case PinEdge::Right: return Qt::AlignLeft | Qt::AlignVCenter;
    case PinEdge::Left: return Qt::AlignRight | Qt::AlignVCenter;
  }
  return Qt::AlignLeft;
}

}  // namespace

RotatedLabel::RotatedLabel(const QString& text, bool vertical, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(text), vertical_(vertical), alignment_(alignment) {
  setFont(pin_name_font());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RotatedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(palette().color(QPalette::WindowText));
  if (!vertical_) {
    painter.drawText(rect(), static_cast<int>(alignment_), text_);
    return;
  }
  // Turned a quarter to the left: the text's run is the widget's height.
  painter.translate(0, height());
  painter.rotate(-90);
  painter.drawText(QRect(0, 0, height(), width()), static_cast<int>(alignment_), text_);
}

PackageDrawing::PackageDrawing(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void PackageDrawing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF body = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  // A moulded body with one chamfered corner at pin 1 (bottom left).
  QPainterPath outline;
  const qreal chamfer = 14;
  outline.moveTo(body.left() + chamfer, body.bottom());
  outline.lineTo(body.right(), body.bottom());
  outline.lineTo(body.right(), body.top());
  outline.lineTo(body.left(), body.top());
  outline.lineTo(body.left(), body.bottom() - chamfer);
  outline.closeSubpath();
  painter.setPen(QPen(QColor(20, 20, 20), 2));
  painter.setBrush(QColor(58, 58, 62));
  painter.drawPath(outline);
  // The exposed pad and the pin-1 dimple.
  painter.setPen(QPen(QColor(90, 90, 96), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(body.adjusted(22, 22, -22, -22));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(200, 200, 205));
  painter.drawEllipse(QPointF(body.left() + 24, body.bottom() - 24), 6, 6);
}

PinoutPageWidget::PinoutPageWidget(QWidget* parent) : QWidget(parent) {
  // The drawing keeps the places of the window's design on a canvas of its
  // own; a page smaller than it scrolls, and the pin information below
  // takes the page's width.
  auto* root = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("pinout_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  root->addWidget(scroll, 1);
  auto* canvas = new QWidget(scroll);
  canvas->setObjectName(QStringLiteral("pinout_canvas"));

  auto* image = new PackageDrawing(canvas);
  image->setObjectName(QStringLiteral("Image1"));
  image->setGeometry(page_rect(kPackageImageRect));

  QFont title_font(QStringLiteral("Arial"));
  title_font.setPointSize(18);
  title_font.setBold(true);
  title_font.setItalic(true);
  const QRect body = image->geometry();
  const QString titles[] = {QStringLiteral("QX410"), QStringLiteral("QX411")};
  for (int k = 0; k < 2; ++k) {
    auto* title = new QLabel(titles[k], canvas);
    title->setFont(title_font);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; background-color: black;"));
    title->setGeometry(body.center().x() - 60, body.center().y() - 44 + k * 52, 120, 36);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  const int thickness = QFontMetrics(pin_name_font()).height();
  for (const PinInfo& pin : pin_table()) {
    const int i = pin.pin - 1;
    auto* button = new QPushButton(canvas);
    button->setObjectName(QStringLiteral("pin_descr"));
    set_control_index(button, i);
    button->setGeometry(page_rect(pin.button));
    button->setToolTip(QString::fromStdString(pin.label));
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QPushButton::clicked, this, [this, i] { pin_clicked(i); });
    buttons_[static_cast<size_t>(i)] = button;

    auto* label = new RotatedLabel(QString::fromStdString(pin.label), pin.label_vertical(), label_alignment(pin.edge), canvas);
    label->setObjectName(QStringLiteral("RotateLabelVer21"));
    set_control_index(label, i);
    label->setGeometry(label_rect(pin, button->geometry(), thickness));
  }

  // The design's empty band above the top row's names is left out.
  const QRect drawn = canvas->childrenRect();
  const int unused = std::max(0, drawn.top() - 8);
  for (QWidget* child : canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->move(child->pos() - QPoint(0, unused));
  }
  canvas->setFixedSize(drawn.right() + 8, drawn.bottom() - unused + 8);
  scroll->setWidget(canvas);

  auto* frame = new QGroupBox(QStringLiteral("pin information"), this);
  frame->setFixedHeight(page_rect(kPinInformationFrameRect).height() + 30);
  auto* info = new QVBoxLayout(frame);
  pin_info_ = new QPlainTextEdit(frame);
  pin_info_->setObjectName(QStringLiteral("pin_info"));
  info->addWidget(pin_info_);
  root->addWidget(frame);
  pin_info_->setPlainText(QStringLiteral("select a pin for information"));
  show_colours();
}

QPushButton* PinoutPageWidget::pin_button(int i) const {
  return i >= 0 && i < kPinCount ? buttons_[static_cast<size_t>(i)] : nullptr;
}

void PinoutPageWidget::pin_clicked(int i) {
  const std::string description = selection_.click(i);
  show_colours();
  pin_info_->setPlainText(QString::fromStdString(description));
}

void PinoutPageWidget::show_colours() {
  const QColor system = palette().color(QPalette::Base);
  for (int i = 0; i < kPinCount; ++i) {
    QColor colour = system;
    switch (selection_.colour(i)) {
      case PinButtonColour::System: break;
      case PinButtonColour::White: colour = Qt::white; break;
      case PinButtonColour::Red: colour = vb_colour(0x000000FF); break;
    }
    set_back_colour(buttons_[static_cast<size_t>(i)], colour);
  }
}

}  // namespace phylab::app
