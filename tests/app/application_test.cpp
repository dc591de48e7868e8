// The controller's spine: its state after construction, the shutdown through the window's close,
// and the ways the program is asked to end from outside.
#include "app/switcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include "../support/eventually.h"
#include "../support/golden_file.h"
#include "app/shutdown_requests.h"
#include "gui/countdown_widget.h"
#include "gui/log_panel.h"
#include "gui/main_window.h"

namespace morvane {
namespace {

// findChild also searches deeper children and returns null when no QTimer has that object name.
QTimer* timer(Application& app, const char* name) { return app.findChild<QTimer*>(name); }

// Close events reaching the window: each one runs on_close once.
class CloseCounter : public QObject {
public:
    // Counts every Close event that reaches the window, whether or not the window then accepts it.
    int closes = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        closes += event->type() == QEvent::Close ? 1 : 0;
        // Returning false lets the event through, so the window's own close handling still runs.
        return false;
    }
};

// Starts the three named timers, so a later check can see whether the shutdown stopped them.
void start_all_timers(Application& app) {
    for (const char* name : {"_tick_timer", "_display_timer", "_heartbeat_timer"}) {
        timer(app, name)->start();
    }
}

bool any_timer_running(Application& app) {
    for (const char* name : {"_tick_timer", "_display_timer", "_heartbeat_timer"}) {
        if (timer(app, name)->isActive()) {
            return true;
        }
    }
    return false;
}

TEST(Application, ConstructionLeavesEverythingAtRest) {
    Application app;
    // Every timer of the controller's own, in the order they are made (golden file).
    std::string timers =
        "# The controller's timers after construction: name, interval, state.\n"
        "# Regenerate: MORVANE_UPDATE_GOLDEN=1 ctest --test-dir build -R application_test\n";
    // Direct children only, so timers owned by the window or its widgets stay out of the golden
    // text; the order follows Qt's child list.
    for (const QTimer* t : app.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        timers += t->objectName().toStdString() + " " + std::to_string(t->interval()) + " ms" +
                  (t->isActive() ? " running" : " stopped") +
                  (t->isSingleShot() ? " single-shot" : " repeating") + "\n";
    }
    EXPECT_TRUE(
        test::matches_golden(std::filesystem::path(GUI_GOLDEN_DIR) / "application_timers.txt", timers));
    EXPECT_FALSE(app.window->countdown_widget->active());
    EXPECT_EQ(app.window->status_label->text(), "");
    EXPECT_EQ(app.window->connect_button->text(), "Connect");
    // The window is built hidden, and the log panel starts hidden too.
    EXPECT_FALSE(app.window->isVisible()) << "the entry point shows the window";
    EXPECT_TRUE(app.window->log_panel->isHidden());

    EXPECT_EQ(app.logger->min_level(), "INFO");
    EXPECT_FALSE(app.logger->log_to_file());
    EXPECT_EQ(app.config_file, "switcher_config.json");
    EXPECT_EQ(app.timer_interval, 100);
    EXPECT_EQ(app._current_interval, 100);
    EXPECT_EQ(app.countdown, 100);
    EXPECT_FALSE(app._connected);
    EXPECT_EQ(app.active_preset, 0);
    EXPECT_EQ(app._burst_remaining, 0);
    EXPECT_FALSE(app._auto_cut_in_progress);
    EXPECT_TRUE(app.checkbox_states.empty() && app.priority_states.empty() && app.never_cut_to.empty());
    EXPECT_FALSE(app.midi_enabled);
    EXPECT_EQ(app.midi_port, "");
    EXPECT_TRUE(app.midi_preset_pc);
    EXPECT_EQ(std::vector<int>({app.midi_organic_cc, app.midi_timer_cc, app.midi_cut_note}),
              std::vector<int>({1, 7, 60}));
    EXPECT_FALSE(app.rest_enabled);
    EXPECT_EQ(app.rest_port, 8765);
}

TEST(Application, ClosingTheWindowShutsDownOnceThenCloses) {
    Application app;
    CloseCounter counter;
    app.window->installEventFilter(&counter);
    app.window->show();
    start_all_timers(app);
    // close() returns true only when the close event was accepted.
    EXPECT_TRUE(app.window->close());
    EXPECT_EQ(counter.closes, 1);
    // The close path stops all three timers.
    EXPECT_FALSE(any_timer_running(app));
    EXPECT_FALSE(app.window->isVisible());
}

// Asked to end from outside, the program closes its window the ordinary way, once, whatever
// else asks afterwards.
TEST(Application, TerminationSignalClosesTheWindowOnce) {
    Application app;
    CloseCounter counter;
    app.window->installEventFilter(&counter);
    close_on_shutdown_requests(*app.window);
    app.window->show();
    start_all_timers(app);

    // raise delivers SIGTERM at once, but the window closes only after events are processed, so
    // the check below pumps the loop until it is hidden.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(test::eventually_pumping([&] { return !app.window->isVisible(); }));
    EXPECT_EQ(counter.closes, 1);
    EXPECT_FALSE(any_timer_running(app));

    // Leaving the event loop later must not run the shutdown a second time.
    start_all_timers(app);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // exec returns once the queued quit runs.
    QCoreApplication::exec();
    EXPECT_EQ(counter.closes, 1);
    // Timers still running show that leaving the loop did not run the shutdown again.
    EXPECT_TRUE(any_timer_running(app));
}

TEST(Application, QuittingTheEventLoopClosesAnOpenWindow) {
    Application app;
    CloseCounter counter;
    app.window->installEventFilter(&counter);
    close_on_shutdown_requests(*app.window);
    app.window->show();
    start_all_timers(app);
    // The quit is queued with zero delay, so it runs inside exec while the window is still open.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // Leaving the loop with the window open closes it exactly once and stops the timers.
    EXPECT_EQ(counter.closes, 1);
    EXPECT_FALSE(app.window->isVisible());
    EXPECT_FALSE(any_timer_running(app));
}

}  // namespace
}  // namespace morvane
