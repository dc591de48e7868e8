// The connection as the user sees it, end to end: the real Application on the offscreen
// platform against an in-process simulator.
#include <QCheckBox>
#include <QDial>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>

#include "../support/manual_timers.h"
#include "engine_fixture.h"
#include "gui/countdown_widget.h"

namespace morvane::test {
namespace {

using EngineConnection = EngineTest;

// The simulator is set to Dip at rate 40 before the connect, so the window must take its
// transition controls from the switcher: combo Dip, spin 40, and exactly one log line.
TEST_F(EngineConnection, ConnectBuildsTheRowsAndCutsFollowTheSimulator) {
    sim->operator_style(atem::style::DIP);
    sim->operator_rate(atem::style::DIP, 40);
    connect_app();

    EXPECT_EQ(status(), "Connected successfully!");
    EXPECT_EQ(status_style(), "color: green;");
    EXPECT_EQ(button(), "Disconnect");
    EXPECT_TRUE(app->window->connect_button->isEnabled());
    EXPECT_TRUE(app->findChild<QTimer*>("_heartbeat_timer")->isActive());
    EXPECT_TRUE(ticking());
    EXPECT_EQ(app->window->transition_type_combo->currentText(), "Dip");
    EXPECT_EQ(app->window->transition_rate_spin->value(), 40);
    EXPECT_EQ(sink.count("ATEM transition: Dip @ 40 frames"), 1);

    // The simulator offers four inputs. Rows come in id order, so index i holds input i+1,
    // labelled "Camera i+1".
    ASSERT_EQ(app->checkboxes.size(), 4U);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(app->checkboxes[static_cast<std::size_t>(i)].value, i + 1);
        EXPECT_EQ(app->checkboxes[static_cast<std::size_t>(i)].cb->text(),
                  QStringLiteral("Camera %1").arg(i + 1));
    }
    // Row index id-1 is valid only because rows are in id order. A tally counts as lit when its
    // style sheet equals TALLY_LIT_STYLE.
    const auto lit = [&](int id) {
        return app->checkboxes[static_cast<std::size_t>(id - 1)].tally->styleSheet() == TALLY_LIT_STYLE;
    };
    // After the connect, input 1 is on programme.
    EXPECT_TRUE(lit(1));
    EXPECT_FALSE(lit(2));

    // Inputs 3 and 4 disabled: every cut goes between 1 and 2, and the tally follows.
    app->checkboxes[2].cb->setChecked(false);
    app->checkboxes[3].cb->setChecked(false);
    // With 3 and 4 off, the only target is the other of 1 and 2. Each cut waits until the
    // simulator's programme and both tallies have changed, and the auto-cut flag must clear once
    // the change is seen.
    for (int cut = 0; cut < 6; ++cut) {
        const int from = sim->program();
        const int to = from == 1 ? 2 : 1;
        app->on_timer_expired();
        ASSERT_TRUE(eventually_pumping([&] { return sim->program() == to && lit(to) && !lit(from); }))
            << "cut " << cut << ": programme " << sim->program();
        EXPECT_TRUE(ticking());
        EXPECT_FALSE(app->_auto_cut_in_progress) << "the programme change was seen";
    }
    EXPECT_EQ(sink.count("Switching to input"), 6);
    // The cuts alternate 1→2, 2→1, starting from 1, so three of the six pick input 2 from current
    // 1.
    EXPECT_EQ(sink.count("Picked input 2 (current=1, excluded=set())"), 3);
}

TEST_F(EngineConnection, DisconnectStopsEverythingAndKeepsTheRows) {
    connect_app();
    app->window->connect_button->click();

    EXPECT_EQ(status(), "Disconnected.");
    EXPECT_EQ(status_style(), "color: #ff6b6b;");
    EXPECT_EQ(button(), "Connect");
    EXPECT_TRUE(app->window->connect_button->isEnabled());
    // The controller is released, but the rows and their tally colours stay.
    EXPECT_EQ(app->atem_controller, nullptr);
    EXPECT_FALSE(app->_connected);
    EXPECT_FALSE(ticking());
    EXPECT_FALSE(app->findChild<QTimer*>("_heartbeat_timer")->isActive());
    EXPECT_FALSE(app->window->countdown_widget->active());
    EXPECT_EQ(app->checkboxes.size(), 4U);
    EXPECT_EQ(app->checkboxes[0].tally->styleSheet(), TALLY_LIT_STYLE) << "the tally keeps its colours";
    // The simulator sees its client leave, and a user's disconnect is not logged as a loss.
    EXPECT_TRUE(eventually([&] { return sim->client_count() == 0; }));
    EXPECT_EQ(sink.count("Connection lost."), 0);
}

TEST_F(EngineConnection, AddressErrorsAndFailedAttempts) {
    make_app(options());
    // An address of spaces only counts as empty: the connect is refused and no controller is made.
    app->window->ip_entry->setEditText(QStringLiteral("   "));
    app->window->connect_button->click();
    EXPECT_EQ(status(), "Enter an IP address.");
    EXPECT_EQ(status_style(), "color: red;");
    EXPECT_EQ(app->atem_controller, nullptr);

    // Nothing listens on unused_port, so this attempt can only fail. The button stays disabled
    // while it connects, and up to 30 s is allowed for the attempts to run out.
    app->window->ip_entry->setEditText(QStringLiteral("127.0.0.1:%1").arg(unused_port()));
    app->window->connect_button->click();
    EXPECT_EQ(status(), "Connecting...");
    EXPECT_EQ(status_style(), "color: orange;");
    EXPECT_EQ(button(), "Connecting...");
    EXPECT_FALSE(app->window->connect_button->isEnabled());
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Failed to connect."; }, 30s));
    EXPECT_EQ(status_style(), "color: red;");
    EXPECT_EQ(button(), "Connect");
    EXPECT_TRUE(app->window->connect_button->isEnabled());
    EXPECT_EQ(app->atem_controller, nullptr);
    EXPECT_FALSE(ticking());

    // Not a usable address at all: the controller says why, the window says it failed.
    app->window->ip_entry->setEditText(QStringLiteral("not an address"));
    app->window->connect_button->click();
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Failed to connect."; }, 30s));
}

// Each controller on a clock of its own, which the test moves.
ApplicationOptions with_driven_clocks(ApplicationOptions o,
                                      std::shared_ptr<std::vector<std::shared_ptr<ManualTimers>>> clocks) {
    // The factory runs once per controller. Each controller gets a fresh ManualTimers appended to
    // the shared vector, so clocks->back() is the newest attempt's clock and front() the first.
    // The lambda holds the vector by shared_ptr, keeping it alive as long as the factory.
    o.controller_factory = [clocks](Logger& logger) {
        clocks->push_back(std::make_shared<ManualTimers>());
        atem::ClientOptions client = short_client();
        client.ack_delay = 0ms;  // nothing but the test moves the clock
        client.timers = clocks->back();
        return std::make_shared<atem::ATEMController>(logger, short_timing(), client);
    };
    return o;
}

TEST_F(EngineConnection, AReplacedAttemptEndsAtOnce) {
    auto clocks = std::make_shared<std::vector<std::shared_ptr<ManualTimers>>>();
    make_app(with_driven_clocks(options(), clocks));
    app->window->ip_entry->setEditText(QStringLiteral("127.0.0.1:%1").arg(unused_port()));
    // The first attempt, to a port with no listener, waits on its own manual clock, which nobody
    // moves.
    app->connect_to_atem();
    ASSERT_TRUE(eventually([&] { return sink.count("Connection attempt 1/3") == 1; }));
    // Replaced while it still waits for a handshake that never comes.
    app->window->ip_entry->setEditText(address());
    app->connect_to_atem();
    ASSERT_TRUE(eventually_pumping([&] { return app->_connected; }));
    ASSERT_EQ(clocks->size(), 2U);
    // armed() being 0 shows the replaced attempt cancelled its timers. Advancing its clock 60 s
    // then checks that no late retry or failure reaches the log or undoes the new connection.
    EXPECT_EQ(clocks->front()->armed(), 0U) << "the replaced attempt still waits";
    clocks->front()->advance(60s);
    pump();
    EXPECT_EQ(sink.count("Connection attempt 2/3"), 0);
    EXPECT_EQ(sink.count("Connection failed after all attempts."), 0);
    EXPECT_EQ(status(), "Connected successfully!");
    EXPECT_NE(app->atem_controller, nullptr);
    EXPECT_TRUE(app->_connected);
    EXPECT_TRUE(ticking());
}

// The lost-state check runs while the controller's report of its reconnect waits in the GUI
// thread's queue: the reconnect is still announced once, by that report alone.
TEST_F(EngineConnection, AReconnectIsAnnouncedOnce) {
    auto clocks = std::make_shared<std::vector<std::shared_ptr<ManualTimers>>>();
    make_app(with_driven_clocks(options(), clocks));
    connect_app();
    // Kept to prove later that the reconnect built a new link object.
    const auto first_link = app->atem_controller->switcher();
    ManualTimers& clock = *clocks->back();

    // Moving the clock by dead_after makes the controller treat the link as dead.
    clock.advance(short_client().dead_after);
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Connection lost. Reconnecting..."; }));
    QTimer* check = app->findChild<QTimer*>("_lost_check_timer");
    ASSERT_TRUE(check->isActive());
    // The reconnect completes on the network side. Checking without pumping leaves the
    // controller's report queued for the GUI thread.
    clock.advance(short_timing().reconnect_interval);
    // Not pumping: the report stays queued.
    ASSERT_TRUE(eventually([&] { return sink.count("Reconnected successfully.") == 1; }));
    ASSERT_NE(app->atem_controller->switcher(), first_link);
    // Fires the lost-state check by hand before that queued report is delivered. The check must
    // then stay silent, leaving the announcement to the report alone.
    ASSERT_TRUE(QMetaObject::invokeMethod(check, "timeout"));

    ASSERT_TRUE(eventually_pumping([&] { return status() == "Reconnected!"; }));
    pump(100ms);
    EXPECT_EQ(sink.count("Connection is back without a reconnect"), 0);
    EXPECT_EQ(status(), "Reconnected!");
    EXPECT_FALSE(check->isActive());
    EXPECT_TRUE(app->_connected);
    EXPECT_TRUE(ticking());
}

TEST_F(EngineConnection, LossReconnectAndGivingUp) {
    auto clocks = std::make_shared<std::vector<std::shared_ptr<ManualTimers>>>();
    make_app(with_driven_clocks(options(), clocks));
    connect_app();
    ManualTimers& clock = *clocks->back();
    // After the loss the window shows the reconnecting state: button disabled, countdown stopped,
    // controller still kept.
    clock.advance(short_client().dead_after);
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Connection lost. Reconnecting..."; }));
    EXPECT_EQ(status_style(), "color: orange;");
    EXPECT_EQ(button(), "Reconnecting...");
    EXPECT_FALSE(app->window->connect_button->isEnabled());
    EXPECT_FALSE(ticking());
    EXPECT_FALSE(app->window->countdown_widget->active());
    EXPECT_NE(app->atem_controller, nullptr);

    clock.advance(short_timing().reconnect_interval);
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Reconnected!"; })) << sink.text();
    EXPECT_EQ(status_style(), "color: green;");
    EXPECT_EQ(button(), "Disconnect");
    EXPECT_TRUE(app->window->connect_button->isEnabled());
    EXPECT_TRUE(ticking());
    EXPECT_EQ(app->checkboxes.size(), 4U);

    // Destroying the simulator makes every reconnect fail. The loop is capped at 20 steps of one
    // handshake_wait each and stops as soon as the give-up status shows.
    sim.reset();
    // The loss, then three times a pause and three handshake waits.
    for (int step = 0; step < 20 && status() != "Could not reconnect. Press Connect to retry."; ++step) {
        clock.advance(short_timing().handshake_wait);
        pump(5ms);
    }
    EXPECT_EQ(status(), "Could not reconnect. Press Connect to retry.");
    EXPECT_EQ(status_style(), "color: #ff6b6b;");
    EXPECT_EQ(button(), "Connect");
    EXPECT_TRUE(app->window->connect_button->isEnabled());
    // After giving up, the controller is dropped and the countdown stays stopped.
    EXPECT_EQ(app->atem_controller, nullptr);
    EXPECT_FALSE(ticking());
    EXPECT_EQ(sink.count("[ERROR] Reconnect failed — giving up."), 1);
    EXPECT_EQ(sink.count("Still trying"), 0) << "only a --connect start keeps trying";
}

TEST_F(EngineConnection, LostStateEndsWhenTheLinkIsBackUnnoticed) {
    connect_app();
    // A 50 ms interval lets the lost-state check run quickly. The link is still alive when the
    // check runs, so it must restore the connected state and log once that the connection is back.
    app->findChild<QTimer*>("_lost_check_timer")->setInterval(50);
    // The heartbeat's report of a loss the listener never saw (the first attempt is number 1).
    ASSERT_TRUE(QMetaObject::invokeMethod(app.get(), "_sig_disconnected", Q_ARG(quint64, 1)));
    EXPECT_EQ(status(), "Connection lost. Reconnecting...");
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Reconnected!"; }));
    EXPECT_TRUE(app->window->connect_button->isEnabled());
    EXPECT_TRUE(app->_connected);
    EXPECT_TRUE(ticking());
    EXPECT_EQ(sink.count("Connection is back without a reconnect"), 1);
}

TEST_F(EngineConnection, ConnectAtStartThenKeepsTryingAfterGivingUp) {
    auto o = options();
    o.connect_at_start = true;
    o.connect_address = address();
    o.retry_interval = 200ms;
    make_app(std::move(o));
    // The start address is placed in the field, and the connect happens with no user action.
    EXPECT_EQ(app->window->ip_entry->currentText(), address());
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Connected successfully!"; }))
        << "no key pressed";

    // The port is kept so the later simulator listens where the retries aim.
    const uint16_t port = sim->port();
    sim.reset();
    // After the ordinary reconnect gives up, a --connect start retries every retry_interval, 200
    // ms shown as "0.2 s". The button stays "Disconnect" so the user can stop it.
    ASSERT_TRUE(eventually_pumping([&] { return status() == "No switcher. Trying again in 0.2 s..."; }, 60s));
    EXPECT_EQ(button(), "Disconnect");
    EXPECT_EQ(sink.count("Reconnect failed — giving up."), 1);
    EXPECT_EQ(sink.count("Still trying: a new connection every 0.2 s until one succeeds"), 1);
    // Each try shows itself, then the switcher is back.
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Connecting..."; }));
    // Each retry first shows "Connecting...". A simulator on the old port lets the next retry
    // succeed.
    start_sim(port);
    ASSERT_TRUE(eventually_pumping([&] { return status() == "Connected successfully!"; }, 30s));
    EXPECT_TRUE(ticking());
}

TEST_F(EngineConnection, DisconnectStopsTheTriesOfAConnectStart) {
    auto o = options();
    o.connect_at_start = true;
    o.connect_address = QStringLiteral("127.0.0.1:%1").arg(unused_port());
    o.retry_interval = 100ms;
    make_app(std::move(o));
    // No switcher ever answers, so the first give-up leads straight to the retry status, 100 ms
    // shown as "0.1 s".
    ASSERT_TRUE(eventually_pumping([&] { return button() == "Disconnect"; }, 30s));
    EXPECT_EQ(status(), "No switcher. Trying again in 0.1 s...");
    app->window->connect_button->click();
    EXPECT_EQ(status(), "Disconnected.");
    EXPECT_EQ(button(), "Connect");
    // 300 ms covers three retry intervals, and none may start after the disconnect.
    pump(300ms);
    EXPECT_EQ(status(), "Disconnected.") << "no further try";
}

TEST_F(EngineConnection, ScanFillsTheAddressField) {
    std::function<void(atem::ScanResult)> finish;
    auto o = options();
    // The scanner only stores its done callback, so the test decides when the scan ends and with
    // what result.
    o.scanner = [&](std::function<void(atem::ScanResult)> done, const atem::ScanOptions&) { finish = done; };
    make_app(std::move(o));
    QComboBox* field = app->window->ip_entry;
    // The typed address matches one scan result, so that entry becomes current.
    field->setEditText(QStringLiteral("10.0.0.7"));

    app->window->scan_button->click();
    EXPECT_EQ(app->window->scan_button->text(), "...");
    EXPECT_FALSE(app->window->scan_button->isEnabled());
    // The scan reports from its own thread.
    std::thread([&] {
        finish({{"ATEM Mini (10.0.0.5)", "10.0.0.5"}, {"ATEM 2 M/E (10.0.0.7)", "10.0.0.7"}});
    }).join();
    ASSERT_TRUE(eventually_pumping([&] { return app->window->scan_button->isEnabled(); }));
    EXPECT_EQ(app->window->scan_button->text(), "Scan");
    ASSERT_EQ(field->count(), 2);
    EXPECT_EQ(field->currentText(), "ATEM 2 M/E (10.0.0.7)") << "the address in the field stays current";
    // _get_ip gives the current entry's address, not its label.
    EXPECT_EQ(app->_get_ip(), "10.0.0.7");
    EXPECT_EQ(sink.count("Found 2 ATEM switcher(s): 10.0.0.5, 10.0.0.7"), 1);
    // Typed text is not used while a scanned entry is current.
    field->setEditText(QStringLiteral("192.168.1.1"));
    EXPECT_EQ(app->_get_ip(), "10.0.0.7");

    // An empty result clears the list, and the field keeps showing the text it had.
    app->window->scan_button->click();
    std::thread([&] { finish({}); }).join();
    ASSERT_TRUE(eventually_pumping([&] { return app->window->scan_button->isEnabled(); }));
    EXPECT_EQ(field->count(), 0);
    EXPECT_EQ(field->currentText(), "10.0.0.7");
    EXPECT_EQ(sink.count("No ATEM switchers found on network"), 1);
}

TEST_F(EngineConnection, ScanFinishingAfterTheWindowIsGoneIsDropped) {
    std::function<void(atem::ScanResult)> finish;
    auto o = options();
    o.scanner = [&](std::function<void(atem::ScanResult)> done, const atem::ScanOptions&) { finish = done; };
    make_app(std::move(o));
    // The Application is destroyed while the scan is pending. The test expects nothing: it passes
    // if calling the stored callback and pumping afterwards completes.
    app->start_scan();
    app.reset();
    finish({{"late", "10.0.0.9"}});
    pump();
}

}  // namespace
}  // namespace morvane::test
