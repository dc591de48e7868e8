#pragma once
// The console panel: shows the logger's lines inside the main window, each in
// the colour of its level. It drains the logger's queue on the GUI thread every
// 100 ms, shown or hidden, so nothing logged while it is hidden is lost.

#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <array>
#include <string_view>

#include "logging/logger.h"

namespace morvane {

struct LevelColor {
    std::string_view level;
    std::string_view color;
};

inline constexpr std::array<LevelColor, 4> LEVEL_COLORS{{
    {"DEBUG", "#888888"},
    {"INFO", "#d4d4d4"},
    {"WARNING", "#ffaa00"},
    {"ERROR", "#ff4444"},
}};

// The most lines the panel keeps: beyond them the oldest leave the view (standard output and the
// log file keep every line). A long show logs hundreds of thousands, and a text area keeps
// every one it is given for as long as it lives.
inline constexpr int CONSOLE_MAX_LINES = 20000;
// How many of the oldest go at once when the panel is full. Taking lines off the top makes the
// text area lay out every line again, so it is done now and then rather than for each new line.
inline constexpr int CONSOLE_TRIM_LINES = 2000;

// The text colour of a level; names outside LEVEL_COLORS get the colour of INFO.
std::string_view level_color(std::string_view level);

class LogPanel : public QWidget {
    Q_OBJECT

public:
    LogPanel(QWidget* parent, Logger& logger);

    // Empties the text area only; the logger's queue and the log file are untouched.
    void clear();
    // The timer's slot: appends every pending line at the end and follows it.
    void _poll();
    // Takes the oldest lines off so that CONSOLE_MAX_LINES - CONSOLE_TRIM_LINES are left.
    void _drop_oldest_lines();

    Logger& logger;
    QTextEdit* text_edit;
    QTimer* _timer;
};

}  // namespace morvane
