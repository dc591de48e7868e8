// Draws the program's icon, graphics/icon.png: the countdown ring around a red tally lamp, on
// the dark tile of the theme. Run by hand when the design changes:
//   morvane-make-icon graphics/icon.png
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    constexpr int SIZE = 256;
    QImage image(SIZE, SIZE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Tile.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, SIZE - 16, SIZE - 16), 48, 48);
    QLinearGradient shade(0, 8, 0, SIZE - 8);
    shade.setColorAt(0.0, QColor(58, 58, 58));
    shade.setColorAt(1.0, QColor(32, 32, 32));
    painter.fillPath(tile, shade);
    painter.setPen(QPen(QColor(76, 80, 82), 3));
    painter.drawPath(tile);

    // Countdown ring: track, then three quarters of arc from 12 o'clock.
    const QRectF ring(48, 48, 160, 160);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(60, 63, 65), 22));
    painter.drawEllipse(ring);
    QPen arc(QColor(76, 158, 222), 22);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(ring, 90 * 16, 270 * 16);

    // Tally lamp: the input that is on air.
    QRadialGradient lamp(QPointF(120, 118), 40);
    lamp.setColorAt(0.0, QColor(255, 138, 128));
    lamp.setColorAt(0.6, QColor(229, 57, 53));
    lamp.setColorAt(1.0, QColor(183, 28, 28));
    painter.setPen(Qt::NoPen);
    painter.setBrush(lamp);
    painter.drawEllipse(QPointF(128, 128), 34, 34);
    painter.end();

    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
