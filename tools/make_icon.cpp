// Draws the program's icon: the countdown ring around a red tally lamp, on the dark tile of the
// theme. Run by hand when the design changes; the results are kept in the repository:
//   morvane-make-icon graphics/icon.png                 the window's icon, 256 px
//   morvane-make-icon --sizes packaging/icons           morvane-N.png for the desktop's icon theme
//   morvane-make-icon --ico packaging/windows/morvane.ico   the Windows executable's icon
//   morvane-make-icon --iconset DIR.iconset             the set iconutil turns into the macOS .icns
// Every size is drawn, not scaled, so the small ones stay sharp.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The design is drawn on a 256-unit square and scaled to the size asked for.
QImage draw(int size) {
    constexpr int SIZE = 256;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / double(SIZE), size / double(SIZE));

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

    return image;
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void put_u16(QByteArray& out, unsigned value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void put_u32(QByteArray& out, unsigned value) {
    put_u16(out, value & 0xffff);
    put_u16(out, value >> 16);
}

// An .ico file whose images are PNG streams (read by Windows Vista and later, and by windres).
bool write_ico(const QString& path, const std::vector<int>& sizes) {
    std::vector<QByteArray> images;
    for (int size : sizes) images.push_back(png_bytes(draw(size)));
    QByteArray out;
    put_u16(out, 0);  // reserved
    put_u16(out, 1);  // icon
    put_u16(out, unsigned(sizes.size()));
    unsigned offset = 6 + 16 * unsigned(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        out.append(char(sizes[i] >= 256 ? 0 : sizes[i]));  // 0 means 256
        out.append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append(char(0));  // no palette
        out.append(char(0));  // reserved
        put_u16(out, 1);      // colour planes
        put_u16(out, 32);     // bits per pixel
        put_u32(out, unsigned(images[i].size()));
        put_u32(out, offset);
        offset += unsigned(images[i].size());
    }
    for (const QByteArray& image : images) out.append(image);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s OUTPUT.png | --sizes DIR | --ico FILE.ico | --iconset DIR\n", program);
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && argv[1][0] != '-') {
        return draw(256).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
    }
    if (argc != 3) return usage(argv[0]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "--sizes") == 0) {
        // The sizes desktops look for in the hicolor theme.
        if (!QDir().mkpath(out)) return 1;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            if (!draw(size).save(QDir(out).filePath(QStringLiteral("morvane-%1.png").arg(size)), "PNG"))
                return 1;
        }
        return 0;
    }
    if (std::strcmp(argv[1], "--ico") == 0) {
        return write_ico(out, {16, 20, 24, 32, 40, 48, 64, 256}) ? 0 : 1;
    }
    if (std::strcmp(argv[1], "--iconset") == 0) {
        // The names iconutil expects: each size at 1x and 2x.
        if (!QDir().mkpath(out)) return 1;
        for (int size : {16, 32, 128, 256, 512}) {
            const QString base = QDir(out).filePath(QStringLiteral("icon_%1x%1").arg(size));
            if (!draw(size).save(base + QStringLiteral(".png"), "PNG") ||
                !draw(size * 2).save(base + QStringLiteral("@2x.png"), "PNG")) {
                return 1;
            }
        }
        return 0;
    }
    return usage(argv[0]);
}
