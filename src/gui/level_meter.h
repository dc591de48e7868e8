#pragma once
// A small bar that shows one input's microphone level, so the operator sees at a glance who
// is talking and whom the program takes for the speaker: that input's bar is drawn outlined.
// It only stores what it was last given; the controller feeds it as levels arrive.

#include <optional>
#include <utility>

#include <QWidget>

namespace morvane {

class LevelMeter : public QWidget {
    Q_OBJECT

public:
    // The range the bar spans; quieter levels show an empty bar.
    static constexpr double FLOOR_DB = -60.0;

    explicit LevelMeter(QWidget* parent = nullptr);

    // Nothing: no level is known (not connected, or the switcher has no such audio input).
    void set_level(std::optional<double> db);
    void set_speaker(bool speaker);
    // The threshold's mark on the bar.
    void set_threshold(double db);

    std::optional<double> level() const { return _level; }
    bool speaker() const { return _speaker; }
    // How much of the bar is lit, 0 to 1.
    double fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What a paint would show: the lit width in pixels and its colour band. Levels arrive ten
    // times a second for every row; only a change the eye can see costs a paint.
    std::pair<int, int> _look() const;

    std::optional<double> _level;
    double _threshold = -30.0;
    bool _speaker = false;
};

}  // namespace morvane
