/*
 * Shows the logger's queued lines in a read-only, dark text area, each line coloured by its level
 * name. A timer started in the constructor calls _poll every 100 ms. _poll takes each pending
 * entry, appends it at the end and scrolls to it, and calls _drop_oldest_lines once the line count
 * passes CONSOLE_MAX_LINES. clear empties only the view.
 */
#include "gui/log_panel.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace morvane {

namespace {

constexpr int POLL_INTERVAL_MS = 100;

const char* const TEXT_EDIT_STYLE =
    "QTextEdit {"
    " background-color: #1e1e1e;"
    " color: #d4d4d4;"
    " font-family: Courier, monospace;"
    " font-size: 9pt;"
    " border: 1px solid #444;"
    " border-radius: 4px;"
    " }";

}  // namespace

// A linear search over LEVEL_COLORS with an exact match, so a lower-case or unknown name falls
// back to the INFO grey.
std::string_view level_color(std::string_view level) {
    for (const LevelColor& entry : LEVEL_COLORS) {
        if (entry.level == level) {
            return entry.color;
        }
    }
    return "#d4d4d4";
}

LogPanel::LogPanel(QWidget* parent, Logger& logger) : QWidget(parent), logger(logger) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(2);

    auto* header = new QHBoxLayout();
    header->addWidget(new QLabel("Console", this));
    header->addStretch();
    auto* clear_button = new QPushButton("Clear", this);
    clear_button->setFixedSize(50, 22);
    connect(clear_button, &QPushButton::clicked, this, &LogPanel::clear);
    header->addWidget(clear_button);
    layout->addLayout(header);

    text_edit = new QTextEdit(this);
    text_edit->setReadOnly(true);
    text_edit->setMinimumHeight(150);
    text_edit->setStyleSheet(TEXT_EDIT_STYLE);
    // A read-only view needs no undo history, which would keep every line ever shown.
    text_edit->setUndoRedoEnabled(false);
    layout->addWidget(text_edit);

    _timer = new QTimer(this);
    _timer->setInterval(POLL_INTERVAL_MS);
    connect(_timer, &QTimer::timeout, this, &LogPanel::_poll);
    _timer->start();
}

void LogPanel::clear() { text_edit->clear(); }

void LogPanel::_poll() {
    // Loops until take returns nothing, so every line logged between two ticks appears in the same
    // tick.
    while (auto entry = logger.take()) {
        const std::string_view color = level_color(entry->level);
        QTextCharFormat format;
        format.setForeground(QColor(QString::fromUtf8(color.data(), static_cast<qsizetype>(color.size()))));

        // Moves to the end even if the user clicked elsewhere in the text, so a new line never
        // lands inside older ones.
        QTextCursor cursor = text_edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QString::fromStdString(entry->line) + '\n', format);
        text_edit->setTextCursor(cursor);
        text_edit->ensureCursorVisible();
        // Every line ends in a newline: the last block is the empty one after it.
        if (text_edit->document()->blockCount() - 1 > CONSOLE_MAX_LINES) {
            _drop_oldest_lines();
        }
    }
}

void LogPanel::_drop_oldest_lines() {
    const int excess = text_edit->document()->blockCount() - 1 - (CONSOLE_MAX_LINES - CONSOLE_TRIM_LINES);
    if (excess <= 0) {
        return;
    }
    QTextCursor oldest(text_edit->document());
    oldest.movePosition(QTextCursor::Start);
    // Selecting from the start across `excess` block boundaries takes whole lines with their
    // newlines, so the first kept line begins the document.
    oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    oldest.removeSelectedText();
}

}  // namespace morvane
