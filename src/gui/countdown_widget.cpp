#include "gui/countdown_widget.h"

#include <QColor>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <climits>
#include <cmath>

namespace morvane {

namespace {
constexpr int SIZE = 100;
constexpr double MARGIN = 10.0;
constexpr double TRACK_INSET = 4.0;
constexpr int PEN_WIDTH = 8;
constexpr int TWELVE_O_CLOCK = 90 * 16;
// How much of the ring shows through while held: still readable, plainly not running.
constexpr double HELD_OPACITY = 0.35;
constexpr double HOLD_LABEL_HEIGHT = 14.0;
constexpr double HOLD_LABEL_OFFSET = 13.0;  // below the centre, inside the track

void draw_hold_label(QPainter& painter, const QRectF& area, const QColor& color) {
    QFont font;
    font.setPointSize(8);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(area, Qt::AlignCenter, QStringLiteral("HOLD"));
}
}  // namespace

CountdownWidget::CountdownWidget(QWidget* parent) : QWidget(parent) { setFixedSize(SIZE, SIZE); }

void CountdownWidget::set_progress(double display_value, int total) {
    // A NaN would survive the clamp and poison both the arc and the label.
    if (std::isnan(display_value)) {
        display_value = 0.0;
    }
    total = std::max(total, 1);
    _fraction = std::clamp(display_value / total, 0.0, 1.0);
    // Rounded up so the ring reads 1 until the very last moment; bounded so the cast stays defined.
    _label = display_value > 0 ? static_cast<int>(std::ceil(std::min(display_value, double(INT_MAX)))) : 0;
    _active = true;
    update();
}

void CountdownWidget::clear() {
    _fraction = 0.0;
    _label = 0;
    _active = false;
    update();
}

void CountdownWidget::set_held(bool held) {
    if (held != _held) {
        _held = held;
        update();
    }
}

void CountdownWidget::mousePressEvent(QMouseEvent* event) {
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void CountdownWidget::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (click) {
        emit clicked();
    }
}

void CountdownWidget::paintEvent(QPaintEvent* /*event*/) {
    if (!_active && !_held) {
        return;  // no background either: the window shows through
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF outer(MARGIN, MARGIN, width() - 2 * MARGIN, height() - 2 * MARGIN);
    const QColor hold_color = palette().color(QPalette::Highlight);
    if (!_active) {
        // Held with no countdown to show (not connected): the state alone.
        draw_hold_label(painter, outer, hold_color);
        return;
    }
    const QRectF track = outer.adjusted(TRACK_INSET, TRACK_INSET, -TRACK_INSET, -TRACK_INSET);
    if (_held) {
        painter.setOpacity(HELD_OPACITY);
    }

    painter.setPen(QPen(QColor(60, 63, 65), PEN_WIDTH));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(track);

    QPen arc_pen(QColor(76, 158, 222), PEN_WIDTH);
    arc_pen.setCapStyle(Qt::RoundCap);
    painter.setPen(arc_pen);
    painter.drawArc(track, TWELVE_O_CLOCK, span());

    QFont font;
    font.setPointSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(240, 240, 240));
    painter.drawText(outer, Qt::AlignCenter, QString::number(_label));
    if (_held) {
        painter.setOpacity(1.0);
        const QRectF below(outer.left(), outer.center().y() + HOLD_LABEL_OFFSET, outer.width(),
                           HOLD_LABEL_HEIGHT);
        draw_hold_label(painter, below, hold_color);
    }
    painter.end();
}

}  // namespace morvane
