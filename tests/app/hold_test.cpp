// Hold in the real Application against the simulator: no automatic cut while held, while the
// tally follows the operator, forced cuts still go out, and resume brings the cuts back; the
// hold survives a switcher restart; the HTTP routes over loopback.
#include <QAction>
#include <QLineEdit>
#include <QShortcut>

#include <future>

#include "../control/http_client.h"
#include "control/rest_server.h"
#include "engine_fixture.h"
#include "gui/countdown_widget.h"

namespace morvane::test {
namespace {

using HoldTest = EngineTest;

std::optional<int> live_of(const Application& app) { return app._get_current_input(); }

QString lit_row(const Application& app) {
    for (const InputRow& r : app.checkboxes) {
        if (r.tally->styleSheet() == TALLY_LIT_STYLE) return QString::number(r.value);
    }
    return {};
}

TEST_F(HoldTest, NoAutomaticCutWhileHeldButTheOperatorAndForcedCutsGoOn) {
    sim->operator_cut(1);
    connect_app();
    app->window->timer_entry->setText(QStringLiteral("1"));
    app->on_timer_interval_changed();
    ASSERT_TRUE(ticking());

    // The window's click holds; asking again changes nothing and logs nothing.
    emit app->window->countdown_widget->clicked();
    EXPECT_TRUE(app->is_held());
    app->set_hold(true, HoldSource::Http);
    EXPECT_EQ(sink.count("Hold: automatic cuts paused"), 1);
    EXPECT_EQ(sink.count("[INFO] Hold: automatic cuts paused (window)"), 1);
    EXPECT_FALSE(ticking());
    EXPECT_TRUE(app->window->countdown_widget->held());
    EXPECT_TRUE(app->window->countdown_widget->active()) << "the ring stays, showing the seconds left";
    const int frozen = app->countdown;

    // Several 1 s intervals on the real timers, and stray ticks on top: no cut reaches the switcher.
    sim->clear_received_commands();
    pump(3500ms);
    for (int i = 0; i < 5; ++i) app->_on_tick();
    EXPECT_EQ(sink.count("Timer expired"), 0);
    EXPECT_EQ(sim->received_count(), 0u);
    EXPECT_EQ(sim->program(), 1);
    EXPECT_EQ(app->countdown, frozen);

    // The operator's cut is followed, the countdown stays frozen.
    sim->operator_cut(3);
    ASSERT_TRUE(eventually_pumping([&] { return lit_row(*app) == "3"; }));
    EXPECT_EQ(live_of(*app), 3);
    EXPECT_FALSE(ticking());
    EXPECT_EQ(app->countdown, frozen);

    // A forced cut goes out, the countdown stays frozen.
    app->force_cut();
    ASSERT_TRUE(eventually_pumping([&] { return sim->program() != 3 && lit_row(*app) != "3"; }));
    EXPECT_FALSE(ticking());
    EXPECT_EQ(app->countdown, frozen);

    // A preset change and a new timer value start nothing either.
    app->switch_preset(1);
    app->set_timer_value(2);
    app->switch_preset(0);
    EXPECT_FALSE(ticking());

    // Resume: a fresh countdown at the configured pace, then cuts again.
    app->window->hold_shortcut->activated();
    EXPECT_FALSE(app->is_held());
    EXPECT_EQ(sink.count("[INFO] Hold released: automatic cuts resume (key)"), 1);
    EXPECT_TRUE(ticking());
    EXPECT_FALSE(app->window->countdown_widget->held());
    EXPECT_EQ(app->countdown, app->timer_interval);
    const int before = sim->program();
    ASSERT_TRUE(eventually_pumping([&] { return sink.count("Timer expired") >= 2; }, 30s)) << sink.text();
    EXPECT_TRUE(eventually_pumping([&] { return sim->program() != before; }));
    EXPECT_EQ(sink.count("Hold"), 2) << "one line per change";
}

TEST_F(HoldTest, BurstIsAbandonedAndHoldSurvivesASwitcherRestart) {
    sim->operator_cut(1);
    connect_app();
    app->window->timer_mode_combo->setCurrentText(QStringLiteral("Burst"));
    app->on_timer_expired();
    ASSERT_TRUE(
        eventually_pumping([&] { return app->_burst_remaining == 2 && !app->_auto_cut_in_progress; }));
    app->set_hold(true, HoldSource::Midi);
    EXPECT_EQ(app->_burst_remaining, 0);

    const int frozen = app->countdown;
    sim->restart();
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Reconnected!"; }, 30s)) << sink.text();
    pump(200ms);
    EXPECT_TRUE(app->is_held());
    EXPECT_FALSE(ticking());
    EXPECT_EQ(app->countdown, frozen);
    EXPECT_TRUE(app->window->countdown_widget->active()) << "the held figure is shown again";

    // A disconnect while held: nothing to resume into.
    app->disconnect_from_atem();
    app->set_hold(false, HoldSource::Window);
    EXPECT_FALSE(ticking());
    EXPECT_EQ(sink.count("Hold released: automatic cuts resume (window)"), 1);
}

TEST_F(HoldTest, HttpRoutesOverLoopback) {
    connect_app();
    app->rest_port = test_support::free_tcp_port();
    app->window->rest_enable_action->setChecked(true);
    ASSERT_TRUE(app->rest_server->is_listening()) << sink.text();
    const uint16_t port = app->rest_server->port();
    const auto http = [port](const std::string& request) {
        auto answer =
            std::async(std::launch::async, [=] { return test_support::http_exchange(port, request); });
        eventually_pumping([&] { return answer.wait_for(0s) == std::future_status::ready; }, 30s);
        const std::string text = answer.get();
        return text.substr(0, text.find("\r\n")) + " " + text.substr(text.find("\r\n\r\n") + 4);
    };
    EXPECT_EQ(http("GET /hold HTTP/1.0\r\n\r\n"), R"(HTTP/1.0 200 OK {"hold": false})");
    EXPECT_EQ(http("POST /hold HTTP/1.0\r\n\r\n"), R"(HTTP/1.0 200 OK {"status": "ok", "hold": true})");
    // The answer came after the hold took effect on the GUI thread.
    EXPECT_TRUE(app->is_held());
    EXPECT_FALSE(ticking());
    EXPECT_EQ(http("POST /hold HTTP/1.0\r\n\r\n"), R"(HTTP/1.0 200 OK {"status": "ok", "hold": true})");
    EXPECT_EQ(sink.count("Hold: automatic cuts paused (HTTP)"), 1);
    EXPECT_EQ(http("GET /hold HTTP/1.0\r\n\r\n"), R"(HTTP/1.0 200 OK {"hold": true})");
    // The status answer keeps its nine keys.
    const std::string status = http("GET /status HTTP/1.0\r\n\r\n");
    EXPECT_EQ(std::count(status.begin(), status.end(), ':'), 9) << status;
    EXPECT_EQ(http("POST /resume HTTP/1.0\r\n\r\n"), R"(HTTP/1.0 200 OK {"status": "ok", "hold": false})");
    EXPECT_FALSE(app->is_held());
    EXPECT_TRUE(ticking());
    EXPECT_EQ(sink.count("Hold released: automatic cuts resume (HTTP)"), 1);
}

}  // namespace
}  // namespace morvane::test
