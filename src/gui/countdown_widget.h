#pragma once
// The countdown ring: an arc over a dark track that empties as the countdown runs, with the
// whole seconds left in its centre. It only stores what it was last given; the engine feeds it.
// While the automatic cuts are held it is drawn dimmed with "HOLD" under the seconds, and a
// click on it asks to hold or resume.

#include <QWidget>

namespace morvane {

class CountdownWidget : public QWidget {
    Q_OBJECT

public:
    explicit CountdownWidget(QWidget* parent = nullptr);

    // `display_value`: seconds left including the part of the current second;
    // `total`: full length of the countdown in seconds.
    void set_progress(double display_value, int total);
    // Back to drawing nothing at all until the next set_progress (but "HOLD" while held).
    void clear();
    // Dimmed with the "HOLD" label while `held`.
    void set_held(bool held);
    bool held() const { return _held; }

    double fraction() const { return _fraction; }
    int label() const { return _label; }
    bool active() const { return _active; }
    // Arc length in Qt's sixteenths of a degree.
    int span() const { return static_cast<int>(_fraction * 360 * 16); }

signals:
    // A left-button click on the ring: press and release both inside it.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int _label = 0;
    double _fraction = 0.0;
    bool _active = false;
    bool _held = false;
    bool _pressed = false;
};

}  // namespace morvane
