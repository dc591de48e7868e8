/*
 * Tests LogPanel, which shows the Logger's queued entries in its text area. The fixture sends the
 * logger's standard output to a string stream, fixes its clock at "10:00:00", and parents the
 * panel to a window that owns it. Tests log lines, then call _poll to drain the queue into the
 * text, except one that waits for the panel's own timer. The checks cover per-level colours,
 * multi-line messages, the Clear button, the line limit and the cursor's behaviour when lines
 * arrive. The file has its own main, so a QApplication exists for every test.
 */
#include "gui/log_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/eventually.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Each non-empty block of the text area as (text, colour of its text).
std::vector<std::pair<std::string, std::string>> shown_lines(const QTextEdit& edit) {
    // Only the first fragment's colour is read, so each block is reported with a single colour.
    std::vector<std::pair<std::string, std::string>> lines;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        // The text ends in "\n", which leaves an empty last block; skipping it keeps only real
        // lines.
        if (block.text().isEmpty()) {
            continue;
        }
        const QTextCharFormat format = block.begin().fragment().charFormat();
        lines.emplace_back(block.text().toStdString(), format.foreground().color().name().toStdString());
    }
    return lines;
}

class LogPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Standard output is captured so KeepsOnlyTheNewestLines can count every line written
        // there.
        logger.set_stdout(&out);
        logger.set_clock([] { return std::string("10:00:00"); });
        window = std::make_unique<QWidget>();
        // The window owns the panel as its Qt parent, so the raw pointer is never deleted here;
        // destroying window frees it.
        panel = new LogPanel(window.get(), logger);
    }

    std::ostringstream out;
    Logger logger;
    std::unique_ptr<QWidget> window;
    LogPanel* panel = nullptr;
};

TEST_F(LogPanelTest, EachLineTakesItsLevelColour) {
    logger.set_min_level("DEBUG");
    logger.debug("d");
    logger.info("i");
    logger.warning("w");
    logger.error("e");
    // _log takes a level name outside the four known ones; the line is still shown, in the INFO
    // colour.
    logger._log("NOTICE", "unknown level");
    panel->_poll();

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"[10:00:00] [DEBUG] d", "#888888"},
        {"[10:00:00] [INFO] i", "#d4d4d4"},
        {"[10:00:00] [WARNING] w", "#ffaa00"},
        {"[10:00:00] [ERROR] e", "#ff4444"},
        {"[10:00:00] [NOTICE] unknown level", "#d4d4d4"},
    };
    EXPECT_EQ(shown_lines(*panel->text_edit), expected);
    // _poll drained the whole queue, leaving nothing for a second reader.
    EXPECT_FALSE(logger.take().has_value());
}

TEST_F(LogPanelTest, MultiLineMessageIsShownWhole) {
    // Both lines of one message form two blocks, and the loop below checks that both carry the
    // ERROR colour.
    logger.error("first\nsecond");
    panel->_poll();
    EXPECT_EQ(panel->text_edit->toPlainText().toStdString(), "[10:00:00] [ERROR] first\nsecond\n");
    for (const auto& line : shown_lines(*panel->text_edit)) {
        EXPECT_EQ(line.second, "#ff4444") << line.first;
    }
}

TEST_F(LogPanelTest, ClearEmptiesTheTextButNotTheQueueOrFile) {
    std::random_device rd;
    // A random folder name keeps runs from sharing a log file.
    const fs::path dir = fs::temp_directory_path() / ("morvane_panel_" + std::to_string(rd()));
    fs::create_directories(dir);
    Logger file_logger("INFO", true, (dir / "switcher.log").string());
    file_logger.set_stdout(&out);
    file_logger.set_clock([] { return std::string("10:00:00"); });
    LogPanel file_panel(window.get(), file_logger);

    file_logger.info("one");
    file_logger.info("two");
    file_panel._poll();
    // Logged after the poll, so it is still queued when Clear is pressed and must appear on the
    // next poll.
    file_logger.info("pending");

    QPushButton* clear_button = nullptr;
    for (QPushButton* button : file_panel.findChildren<QPushButton*>()) {
        if (button->text() == "Clear") {
            clear_button = button;
        }
    }
    ASSERT_NE(clear_button, nullptr);
    clear_button->click();
    EXPECT_EQ(file_panel.text_edit->toPlainText(), "");

    file_panel._poll();
    file_logger.warning("after");
    file_panel._poll();
    EXPECT_EQ(file_panel.text_edit->toPlainText().toStdString(),
              "[10:00:00] [INFO] pending\n[10:00:00] [WARNING] after\n");

    file_logger.flush();
    std::ifstream in(dir / "switcher.log", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    in.close();
    // The file still starts with "one", logged before Clear: Clear leaves both the file and the
    // queue alone.
    EXPECT_EQ(content.str().find("[10:00:00] [INFO] one"), 0u);
    EXPECT_NE(content.str().find("[10:00:00] [WARNING] after"), std::string::npos);
    fs::remove_all(dir);
}

// The panel's own timer drains the queue while the panel is hidden.
TEST_F(LogPanelTest, LinesLoggedWhileHiddenAreThereWhenShown) {
    // The window is shown but the panel is hidden, so only a timer that runs while the panel is
    // hidden can fill the text.
    panel->hide();
    window->show();
    ASSERT_FALSE(panel->isVisible());
    logger.info("while hidden");
    logger.warning("also while hidden");

    // Pumps events until the panel's timer has moved the queued lines into the text.
    test::eventually_pumping([&] { return !panel->text_edit->toPlainText().isEmpty(); });
    panel->show();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->text_edit->toPlainText().toStdString(),
              "[10:00:00] [INFO] while hidden\n[10:00:00] [WARNING] also while hidden\n");
}

// The panel keeps at most CONSOLE_MAX_LINES lines, the newest, also after Clear; standard output
// keeps all.
TEST_F(LogPanelTest, KeepsOnlyTheNewestLines) {
    const auto line = [](int n) { return "[10:00:00] [INFO] line " + std::to_string(n); };
    int logged = 0;
    // The first batch overflows the limit by 5. The second adds 3 lines and is followed by Clear.
    // The third overflows the limit by 1 starting from the cleared text.
    for (const int batch : {CONSOLE_MAX_LINES + 5, 3, CONSOLE_MAX_LINES + 1}) {
        SCOPED_TRACE(batch);
        for (int i = 0; i < batch; ++i) {
            logger.info("line " + std::to_string(++logged));
        }
        panel->_poll();
        const auto lines = shown_lines(*panel->text_edit);
        const int shown = int(lines.size());
        EXPECT_LE(shown, CONSOLE_MAX_LINES);
        // Trimming may drop up to CONSOLE_TRIM_LINES lines at once, so the count can fall below
        // the limit but never below limit minus trim.
        EXPECT_GE(shown, CONSOLE_MAX_LINES - CONSOLE_TRIM_LINES);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().first, line(logged - shown + 1));
        EXPECT_EQ(lines.back().first, line(logged));
        EXPECT_TRUE(panel->text_edit->toPlainText().endsWith(QString::fromStdString(line(logged) + "\n")));
        if (batch == 3) {
            panel->clear();
        }
    }
    const std::string all = out.str();
    // Standard output keeps every line, one newline each, including those the panel dropped.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), logged);
    EXPECT_EQ(all.rfind(line(1) + "\n", 0), 0u);
}

TEST_F(LogPanelTest, NewLineDropsTheSelectionAndFollowsTheEnd) {
    logger.info("one");
    logger.info("two");
    panel->_poll();
    // Selects characters 2 to 8 of the first line to check that a new line drops this selection.
    QTextCursor selecting = panel->text_edit->textCursor();
    selecting.setPosition(2);
    selecting.setPosition(8, QTextCursor::KeepAnchor);
    panel->text_edit->setTextCursor(selecting);
    ASSERT_TRUE(panel->text_edit->textCursor().hasSelection());

    logger.info("three");
    panel->_poll();
    const QTextCursor cursor = panel->text_edit->textCursor();
    EXPECT_FALSE(cursor.hasSelection());
    // characterCount counts the final paragraph separator, so count - 1 is the very end of the
    // text.
    EXPECT_EQ(cursor.position(), panel->text_edit->document()->characterCount() - 1);
    EXPECT_TRUE(panel->text_edit->toPlainText().endsWith("[10:00:00] [INFO] three\n"));
}

}  // namespace
}  // namespace morvane

// One application object for all tests, gone before Qt's own globals are.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
