#pragma once
// The countdown ring: an arc over a dark track that empties as the countdown runs, with the
// whole seconds left in its centre. It only stores what it was last given; the engine feeds it.

#include <QWidget>

namespace morvane {

class CountdownWidget : public QWidget {
    Q_OBJECT

public:
    explicit CountdownWidget(QWidget* parent = nullptr);

    // `display_value`: seconds left including the part of the current second;
    // `total`: full length of the countdown in seconds.
    void set_progress(double display_value, int total);
    // Back to drawing nothing at all until the next set_progress.
    void clear();

    double fraction() const { return _fraction; }
    int label() const { return _label; }
    bool active() const { return _active; }
    // Arc length in Qt's sixteenths of a degree.
    int span() const { return static_cast<int>(_fraction * 360 * 16); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _label = 0;
    double _fraction = 0.0;
    bool _active = false;
};

}  // namespace morvane
