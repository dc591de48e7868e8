/*
 * Checks the countdown ring widget three ways: the numbers set_progress derives (fraction,
 * rounded-up label, arc span), the pixels it paints into an offscreen image, and the held state
 * together with its clicked signal. Every test builds its own CountdownWidget, so no state carries
 * from one test to the next. The pixel checks rely on the ring's fixed 100×100 size and on
 * rendering without a window background, so any non-transparent pixel came from the widget's own
 * painting.
 */
#include "gui/countdown_widget.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

// One set_progress call and what the ring must report after it. The span scales with the fraction
// so that a full circle is 5760; for example 0.27 × 5760 = 1555.2 is expected as 1555.
struct RingCase {
    double display_value;
    int total;
    double fraction;
    int label;
    int span;
};

TEST(CountdownWidget, ProgressArithmetic) {
    // The rows cover each rule. The fraction is display_value / total held to 0..1. The label is
    // display_value rounded up. Zero, negative and NaN values give 0 everywhere, and 1e300
    // saturates the label at INT_MAX while the span stays a full circle.
    const RingCase cases[] = {
        {2.7, 10, 0.27, 3, 1555},  // rounded up, not to nearest
        {3.0, 10, 0.3, 3, 1728},   // an exact second stays
        {5.0, 10, 0.5, 5, 2880},
        {12.0, 10, 1.0, 12, 5760},  // fraction limited to a full circle
        {5.0, 0, 1.0, 5, 5760},     // total raised to 1
        {5.0, -3, 1.0, 5, 5760},
        {0.4, 10, 0.04, 1, 230},
        {0.0, 10, 0.0, 0, 0},
        {-1.0, 10, 0.0, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 10, 0.0, 0, 0},
        {1e300, 10, 1.0, std::numeric_limits<int>::max(), 5760},
    };
    for (const RingCase& c : cases) {
        // The case array has no names, so the trace prints the inputs of the failing row.
        SCOPED_TRACE(testing::Message() << "set_progress(" << c.display_value << ", " << c.total << ")");
        CountdownWidget ring;
        EXPECT_FALSE(ring.active());
        ring.set_progress(c.display_value, c.total);
        EXPECT_NEAR(ring.fraction(), c.fraction, 1e-12);
        EXPECT_EQ(ring.label(), c.label);
        EXPECT_EQ(ring.span(), c.span);
        EXPECT_TRUE(ring.active());
        // clear must make the ring inactive again and reset both fraction and label to zero,
        // whatever the case before it set.
        ring.clear();
        EXPECT_FALSE(ring.active());
        EXPECT_EQ(ring.fraction(), 0.0);
        EXPECT_EQ(ring.label(), 0);
    }
}

// Makes a fresh image on every call, filled fully transparent, so nothing from an earlier paint
// survives into the next check.
QImage paint(CountdownWidget& ring) {
    QImage image(ring.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // No window background: only what paintEvent draws lands in the image.
    ring.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Returns true only when every pixel has alpha 0, meaning the widget drew nothing at all; the
// colour channels are ignored.
bool all_transparent(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// These are the exact opaque colours the pixel checks expect. Because the comparison is for
// equality, each sampled point must sit where a stroke is fully opaque, not on an antialiased
// edge.
constexpr QRgb TRACK = qRgb(60, 63, 65);
constexpr QRgb ARC = qRgb(76, 158, 222);
constexpr QRgb LABEL = qRgb(240, 240, 240);

TEST(CountdownWidget, PaintsTrackArcAndLabelOnlyWhileActive) {
    CountdownWidget ring;
    // This is the geometry the coordinates below assume: a fixed 100×100 widget whose centre is
    // (50, 50).
    EXPECT_EQ(ring.size(), QSize(100, 100));
    EXPECT_EQ(ring.minimumSize(), ring.maximumSize());
    EXPECT_TRUE(all_transparent(paint(ring))) << "inactive at construction";

    // Half left: the arc runs counter-clockwise from 12 o'clock over the left half.
    ring.set_progress(5.0, 10);
    QImage image = paint(ring);
    // The stroke is centred on the circle of radius 36 around (50, 50).
    EXPECT_EQ(image.pixel(50, 14), ARC) << "12 o'clock";
    EXPECT_EQ(image.pixel(14, 50), ARC) << "9 o'clock";
    // 50 + 36 = 86 puts this point on the stroke at 3 o'clock, which an arc covering only the left
    // half does not reach.
    EXPECT_EQ(image.pixel(86, 50), TRACK) << "3 o'clock, bare track";
    EXPECT_EQ(image.pixel(50, 3), 0u) << "outside the ring";
    // Counts exact label-coloured pixels in the 30×30 square around the centre. The threshold of
    // 10, rather than an exact count, keeps the check independent of font and glyph shapes.
    int label_pixels = 0;
    for (int y = 35; y < 65; ++y) {
        for (int x = 35; x < 65; ++x) {
            label_pixels += image.pixel(x, y) == LABEL ? 1 : 0;
        }
    }
    EXPECT_GT(label_pixels, 10) << "the label is drawn in the centre";

    // A quarter left: 12 o'clock to 9 o'clock only.
    ring.set_progress(2.5, 10);
    image = paint(ring);
    // (24, 24) is 26 px from the centre on each axis, about 36.8 px away in a straight line, so it
    // lies on the stroke halfway between 12 and 9 o'clock.
    EXPECT_EQ(image.pixel(24, 24), ARC) << "between 12 and 9 o'clock";
    EXPECT_EQ(image.pixel(50, 86), TRACK) << "6 o'clock";

    ring.clear();
    EXPECT_TRUE(all_transparent(paint(ring))) << "nothing at all after clear";

    // Hidden or not, the state is kept and drawn when shown again.
    ring.hide();
    ring.set_progress(5.0, 10);
    ring.show();
    EXPECT_EQ(paint(ring).pixel(50, 14), ARC);
}

// Despite its name, this counts exact colour matches. QRect's right() and bottom() are inclusive,
// hence the <= in the loops, so QRect(35, 35, 30, 25) scans x 35..64 and y 35..59.
int count_near(const QImage& image, QRect area, QRgb color) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += image.pixel(x, y) == color ? 1 : 0;
        }
    }
    return n;
}

TEST(CountdownWidget, HeldRingIsDimmedWithHoldLabelAndClicksAsk) {
    CountdownWidget ring;
    ring.set_progress(5.0, 10);
    ring.set_held(true);
    QImage image = paint(ring);
    // Dimmed: the arc is still there, fainter; the number too.
    EXPECT_GT(qAlpha(image.pixel(14, 50)), 0);
    EXPECT_LT(qAlpha(image.pixel(14, 50)), 255);
    EXPECT_EQ(count_near(image, QRect(35, 35, 30, 25), LABEL), 0) << "no bright number while held";
    // The HOLD text is looked for in the widget's own palette Highlight colour, in a band below
    // the area the seconds use.
    const QRgb hold = ring.palette().color(QPalette::Highlight).rgb();
    EXPECT_GT(count_near(image, QRect(30, 62, 40, 16), hold), 5) << "HOLD under the seconds";

    // Held with nothing to count (cleared): the label alone says so.
    ring.clear();
    image = paint(ring);
    // After clear, a ring that is still held is expected to draw its hold text in a wider central
    // band. Only set_held(false) then leaves it blank.
    EXPECT_GT(count_near(image, QRect(20, 40, 60, 20), hold), 5);
    ring.set_held(false);
    EXPECT_TRUE(all_transparent(paint(ring)));

    int clicks = 0;
    QObject::connect(&ring, &CountdownWidget::clicked, [&] { ++clicks; });
    // The press is always at the centre, so the release point alone decides inside or outside. Its
    // global position is mapped from the ring.
    const auto click = [&](Qt::MouseButton button, QPointF release_at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), button, button, {});
        QMouseEvent release(QEvent::MouseButtonRelease, release_at, ring.mapToGlobal(release_at), button,
                            Qt::NoButton, {});
        QApplication::sendEvent(&ring, &press);
        QApplication::sendEvent(&ring, &release);
    };
    click(Qt::LeftButton, QPointF(50, 50));
    click(Qt::RightButton, QPointF(50, 50));
    click(Qt::LeftButton, QPointF(150, 50));  // dragged off before letting go
    // Only the first of the three clicks counts. The right button is ignored, and a release at
    // (150, 50) falls outside the 100-wide ring.
    EXPECT_EQ(clicks, 1) << "only a left click inside the ring asks";
}

}  // namespace
}  // namespace morvane
