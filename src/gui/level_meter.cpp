/*
 * Draws one input's microphone level as a bar spanning FLOOR_DB to 0 dB, with a mark at the
 * speaker threshold and an outline that turns blue and thicker while the input is the speaker. The
 * setters store a value and schedule a repaint. set_level repaints only when _look reports a
 * changed lit width in pixels or colour band, so level jitter smaller than a pixel costs no paint.
 * paintEvent draws the background, the lit bar, the threshold mark and the outline, in that order,
 * from the stored state alone.
 */
#include "gui/level_meter.h"

#include <QPainter>

#include <algorithm>

namespace morvane {

namespace {

// Linear map from dB to a fraction of the bar. With FLOOR_DB at -60: -60 dB or quieter gives 0,
// -30 gives 0.5, and 0 dB or louder gives 1.
double position(double db) {
    return std::clamp((db - LevelMeter::FLOOR_DB) / -LevelMeter::FLOOR_DB, 0.0, 1.0);
}

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setFixedSize(40, 10);
    // The bar covers every pixel it owns: nothing behind it needs painting when it changes.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(
        QStringLiteral("Microphone level of this input; outlined while this input's speaker is talking"));
}

void LevelMeter::set_level(std::optional<double> db) {
    // Two equal levels, or two empty ones, change nothing.
    if (db == _level) return;
    const auto before = _look();
    _level = db;
    if (_look() != before) update();
}

void LevelMeter::set_speaker(bool speaker) {
    if (speaker == _speaker) return;
    _speaker = speaker;
    update();
}

void LevelMeter::set_threshold(double db) {
    if (db == _threshold) return;
    _threshold = db;
    update();
}

double LevelMeter::fill() const { return _level ? position(*_level) : 0.0; }

std::pair<int, int> LevelMeter::_look() const {
    // No level gives a width of -1, so its look never equals that of a known level, even a known
    // level at zero width.
    if (!_level) return {-1, 0};
    // The same cut points paintEvent uses for its colours: band 2 (red) from -6 dB, band 1
    // (yellow) from the threshold, band 0 (green) below it.
    const int band = *_level >= -6.0 ? 2 : *_level >= _threshold ? 1 : 0;
    return {static_cast<int>(fill() * width()), band};
}

void LevelMeter::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // A half-pixel inset puts 1-pixel lines on pixel centres, so the outline and mark stay sharp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(frame, QColor(40, 42, 44));
    if (_level) {
        const double lit = fill();
        QColor colour(70, 180, 90);  // green below the threshold's mark
        if (*_level >= _threshold) colour = QColor(230, 190, 60);
        if (*_level >= -6.0) colour = QColor(220, 70, 60);  // close to clipping
        painter.fillRect(QRectF(frame.left(), frame.top(), frame.width() * lit, frame.height()), colour);
    }
    const double mark = frame.left() + frame.width() * position(_threshold);
    painter.setPen(QPen(QColor(200, 200, 200), 1));
    painter.drawLine(QPointF(mark, frame.top()), QPointF(mark, frame.bottom()));
    painter.setPen(_speaker ? QPen(QColor(76, 158, 222), 2) : QPen(QColor(90, 90, 90), 1));
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel speaker pen is inset a further half pixel, so its full width stays inside the
    // widget.
    painter.drawRect(_speaker ? frame.adjusted(0.5, 0.5, -0.5, -0.5) : frame);
}

}  // namespace morvane
