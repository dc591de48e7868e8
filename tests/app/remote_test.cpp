// Remote control of the running program: the command facade, the HTTP interface against a
// program connected to the simulator, the MIDI and REST API menus with answered dialogs, and
// shutdown while clients hold the server.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

#include <deque>
#include <future>
#include <thread>

#include "../control/fake_midi_backend.h"
#include "../control/http_client.h"
#include "app/log_text.h"
#include "app/midi_controller.h"
#include "control/rest_server.h"
#include "engine_fixture.h"
#include "gui/preset_tab_bar.h"

namespace morvane::test {
namespace {

using test_support::http_exchange;
using test_support::RawHttpConnection;

struct DialogCall {
    QString title;
    QString label;
    int value, min, max;
};

class RemoteTest : public EngineTest {
protected:
    ApplicationOptions remote_options() {
        ApplicationOptions o = options();
        o.midi_backend = std::make_shared<testing::FakeMidiBackend>(midi);
        o.dialogs.integer = [this](QWidget*, const QString& title, const QString& label, int value, int min,
                                   int max) -> std::optional<int> {
            dialogs.push_back({title, label, value, min, max});
            if (answers.empty()) return std::nullopt;
            const auto answer = answers.front();
            answers.pop_front();
            return answer;
        };
        o.dialogs.message_box = [this](QWidget*, const QString& title, const QString& text) {
            messages.push_back(title + "|" + text);
        };
        o.dialogs.list_choice = [this](QWidget*, const QString& title, const QString& label,
                                       const QStringList& items, int current) -> std::optional<QString> {
            choices.push_back(title + "|" + label + "|" + items.join(',') + "|" + QString::number(current));
            return choice;
        };
        return o;
    }

    // Turns the API on from the menu, on a port nobody listens on.
    uint16_t enable_rest() {
        app->rest_port = test_support::free_tcp_port();
        app->window->rest_enable_action->setChecked(true);
        EXPECT_TRUE(app->rest_server->is_listening()) << sink.text();
        return app->rest_server->port();
    }

    // One exchange over loopback while the GUI thread goes on running its event loop.
    static std::string http(uint16_t port, const std::string& request) {
        auto answer = std::async(std::launch::async, [=] { return http_exchange(port, request); });
        eventually_pumping([&] { return answer.wait_for(0s) == std::future_status::ready; }, 30s);
        return answer.get();
    }
    static std::string put(uint16_t port, const std::string& path, const std::string& body) {
        return http(port, "PUT " + path + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body);
    }
    static QJsonObject status_of(uint16_t port) {
        const std::string answer = http(port, "GET /status HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(answer.find("\r\n\r\n") + 4)))
            .object();
    }
    QByteArray saved() const {
        QFile file(dir.filePath(QStringLiteral("switcher_config.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static uint16_t free_port() { return test_support::free_tcp_port(); }

    std::shared_ptr<testing::FakeMidiSystem> midi = std::make_shared<testing::FakeMidiSystem>();
    std::vector<DialogCall> dialogs;
    std::deque<std::optional<int>> answers;
    std::vector<QString> messages;
    std::vector<QString> choices;
    std::optional<QString> choice;
};

TEST_F(RemoteTest, FacadeBeforeAnyConnection) {
    make_app(remote_options());
    MainWindow& w = *app->window;

    StatusSnapshot expected;
    expected.connected = false;
    expected.active_preset = 0;
    expected.preset_name = "Preset 1";
    expected.timer_interval = 100;
    expected.countdown = 100;
    expected.switch_mode = "Cut";
    expected.organic = w.organic_dial->value();
    EXPECT_EQ(app->_status_now(), expected);

    const struct { int asked, shown; } organic[] = {{15, 10}, {-4, 0}, {7, 7}, {10, 10}, {0, 0}};
    for (const auto& c : organic) {
        app->set_organic(c.asked);
        EXPECT_EQ(w.organic_dial->value(), c.shown) << c.asked;
    }

    for (const char* ignored : {"auto", "Wipe", "", "Cut "}) {
        app->set_mode(ignored);
        EXPECT_EQ(w.switch_mode_combo->currentText(), "Cut") << ignored;
    }
    app->set_mode("Auto");
    EXPECT_EQ(w.switch_mode_combo->currentText(), "Auto");
    EXPECT_TRUE(w.transition_type_combo->isEnabled());

    // The timer already in force: the field shows it again and nothing is logged.
    w.timer_entry->setText("12x");
    app->set_timer_value(100);
    EXPECT_EQ(w.timer_entry->text(), "100");
    EXPECT_EQ(sink.count("Timer interval updated"), 0);
    // A new one is taken and logged; the stopped countdown stays stopped.
    app->set_timer_value(30);
    EXPECT_EQ(app->timer_interval, 30);
    EXPECT_EQ(sink.count("Timer interval updated to 30s"), 1);
    EXPECT_FALSE(ticking());

    // The current preset or one that does not exist: nothing happens, nothing is written.
    app->switch_preset(0);
    app->switch_preset(4);
    app->switch_preset(-1);
    EXPECT_EQ(app->active_preset, 0);
    EXPECT_TRUE(saved().isEmpty());
    app->switch_preset(2);
    EXPECT_EQ(app->active_preset, 2);
    EXPECT_EQ(w.preset_tab_bar->currentIndex(), 2);
    EXPECT_FALSE(saved().isEmpty());

    app->set_input_enabled(1, true);  // no rows yet
    EXPECT_TRUE(app->_status_now().enabled_inputs.empty());

    app->force_cut();
    EXPECT_EQ(sink.count("Timer expired, switching input"), 1);
    EXPECT_TRUE(ticking());
}

TEST_F(RemoteTest, HttpDrivesTheConnectedProgramInOrder) {
    make_app(remote_options());
    connect_app();
    const uint16_t port = enable_rest();
    ASSERT_NE(port, 0);
    EXPECT_EQ(sink.count(log_text("REST API listening on http://localhost:%1", int(port))), 1);

    QJsonObject s = status_of(port);
    EXPECT_EQ(s.keys().size(), 9);
    EXPECT_TRUE(s["connected"].toBool());
    EXPECT_EQ(s["current_input"].toInt(), sim->program());
    QJsonArray rows;
    for (const InputRow& row : app->checkboxes) {
        if (row.cb->isChecked()) rows.append(row.value);
    }
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(s["enabled_inputs"].toArray(), rows);

    // Each later command undoes part of what the preset change would set, so only running them
    // in posting order gives this end state.
    const int live = sim->program();
    const int dropped =
        app->checkboxes.front().value == live ? app->checkboxes[1].value : app->checkboxes.front().value;
    const std::vector<std::string> requests = {
        "POST /preset/1 HTTP/1.0\r\n\r\n",
        "PUT /timer HTTP/1.0\r\nContent-Length: 13\r\n\r\n{\"value\": 45}",
        "PUT /organic HTTP/1.0\r\nContent-Length: 12\r\n\r\n{\"value\": 0}",
        "PUT /input/" + std::to_string(dropped) +
            "/enabled HTTP/1.0\r\nContent-Length: 18\r\n\r\n{\"enabled\": false}",
        "PUT /mode HTTP/1.0\r\nContent-Length: 16\r\n\r\n{\"mode\": \"Auto\"}",
        "POST /cut HTTP/1.0\r\n\r\n",
    };
    for (const auto& request : requests) {
        const std::string answer = http_exchange(port, request);  // GUI thread not running meanwhile
        EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << request << "\n" << answer;
    }
    ASSERT_TRUE(eventually_pumping([&] { return sim->program() != live; })) << sink.text();
    EXPECT_NE(sim->program(), dropped);
    EXPECT_TRUE(eventually_pumping([&] { return app->_get_current_input() == sim->program(); }));

    s = status_of(port);
    EXPECT_EQ(s["active_preset"].toInt(), 1);
    EXPECT_EQ(s["preset_name"].toString(), "Preset 2");
    EXPECT_EQ(s["timer_interval"].toInt(), 45);
    EXPECT_EQ(s["organic"].toInt(), 0);
    EXPECT_EQ(s["switch_mode"].toString(), "Auto");
    EXPECT_EQ(s["current_input"].toInt(), sim->program());
    EXPECT_FALSE(s["enabled_inputs"].toArray().contains(dropped));
    EXPECT_EQ(sink.count("Timer interval updated to 45s"), 1);

    // After a disconnect the rows stay and the live input is unknown.
    app->window->connect_button->click();
    ASSERT_TRUE(eventually_pumping([&] { return !app->_connected; }));
    s = status_of(port);
    EXPECT_FALSE(s["connected"].toBool());
    EXPECT_TRUE(s["current_input"].isNull());
    EXPECT_FALSE(s["enabled_inputs"].toArray().isEmpty());
}

// The speaker over HTTP: a remote that reads the levels gets them asked for, and switching
// following on and off acts on the window and the preset.
TEST_F(RemoteTest, AudioRoutesReadTheLevelsAndSwitchFollowing) {
    make_app(remote_options());
    connect_app();
    const uint16_t port = enable_rest();
    const auto audio = [&] {
        const std::string answer = http(port, "GET /audio HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(answer.find("\r\n\r\n") + 4)))
            .object();
    };
    QJsonObject a = audio();
    EXPECT_EQ(a.keys(), QStringList({"follow", "levels", "speaker", "threshold"}));
    EXPECT_FALSE(a["follow"].toBool());
    EXPECT_EQ(a["threshold"].toDouble(), -30.0);
    EXPECT_TRUE(a["speaker"].isNull());
    EXPECT_EQ(a["levels"].toObject().keys(), QStringList({"1", "2", "3", "4"}));
    // The read asked the switcher for levels; they come within a meter period or two.
    ASSERT_TRUE(eventually_pumping([&] { return sim->level_clients() == 1; }));
    sim->set_audio_level(3, -21.0);
    ASSERT_TRUE(eventually_pumping([&] { return audio()["levels"].toObject()["3"].toDouble() == -21.0; }));
    EXPECT_EQ(audio()["levels"].toObject()["1"].toDouble(), -100.0);

    EXPECT_EQ(put(port, "/audio/follow", R"({"enabled": true})").substr(0, 15), "HTTP/1.0 200 OK");
    EXPECT_TRUE(eventually_pumping([&] { return app->window->follow_speaker_check->isChecked(); }));
    EXPECT_TRUE(audio()["follow"].toBool());
    EXPECT_EQ(sink.count("Following the speaker"), 1);
    EXPECT_EQ(put(port, "/audio/follow", R"({"enabled": "yes"})").substr(0, 24), "HTTP/1.0 400 Bad Request");
    put(port, "/audio/follow", R"({"enabled": false})");
    EXPECT_TRUE(eventually_pumping([&] { return !app->window->follow_speaker_check->isChecked(); }));
    EXPECT_EQ(sink.count("No longer following the speaker"), 1);
}

TEST_F(RemoteTest, RestMenuPortChangesAndABusyPort) {
    make_app(remote_options());
    QAction* url = app->window->rest_url_action;

    // Disabled: only the address entry and the setting change.
    answers = {9123};
    app->on_rest_set_port();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "REST API Port");
    EXPECT_EQ(dialogs[0].label, "TCP port for REST API (requires restart to take effect):");
    EXPECT_EQ(dialogs[0].value, 8765);
    EXPECT_EQ(dialogs[0].min, 1024);
    EXPECT_EQ(dialogs[0].max, 65535);
    EXPECT_EQ(url->text(), "URL: http://localhost:9123");
    EXPECT_FALSE(app->rest_server->is_listening());
    EXPECT_TRUE(saved().contains("\"rest_port\": 9123"));

    // Cancelled: nothing changes.
    app->on_rest_set_port();
    EXPECT_EQ(app->rest_port, 9123);

    // Enabled: a new port restarts the server there, and the old port is let go.
    const uint16_t first = enable_rest();
    const uint16_t second = free_port();
    answers = {second};
    app->on_rest_set_port();
    EXPECT_EQ(app->rest_server->port(), second);
    EXPECT_EQ(sink.count(log_text("REST API restarted on port %1", int(second))), 1);
    EXPECT_EQ(url->text(), QStringLiteral("URL: http://localhost:%1").arg(second));
    EXPECT_TRUE(status_of(second)["timer_interval"].isDouble());
    EXPECT_THROW(RawHttpConnection{first}, std::system_error);

    // Switching off stops the server and says so in the entry.
    app->window->rest_enable_action->setChecked(false);
    EXPECT_FALSE(app->rest_server->is_listening());
    EXPECT_EQ(url->text(), "REST API disabled");
    EXPECT_TRUE(saved().contains("\"rest_enabled\": false"));

    // Another program holds the port: logged, the check mark and the setting stay.
    asio::io_context io;
    asio::ip::tcp::acceptor holder(io, {asio::ip::address_v4::any(), 0});
    app->rest_port = holder.local_endpoint().port();
    app->window->rest_enable_action->setChecked(true);
    EXPECT_EQ(sink.count("[ERROR] REST API failed to start: "), 1) << sink.text();
    EXPECT_FALSE(app->rest_server->is_listening());
    EXPECT_TRUE(app->window->rest_enable_action->isChecked());
    EXPECT_TRUE(app->rest_enabled);
    EXPECT_TRUE(saved().contains("\"rest_enabled\": true"));
    answers = {int(holder.local_endpoint().port())};
    app->on_rest_set_port();
    EXPECT_EQ(sink.count("[ERROR] REST API failed to restart: "), 1) << sink.text();

    // Port 0, which only a configuration file can hold, is no port: nothing listens.
    app->window->rest_enable_action->setChecked(false);
    app->rest_port = 0;
    app->window->rest_enable_action->setChecked(true);
    EXPECT_EQ(sink.count("[ERROR] REST API failed to start: not a valid port number"), 1) << sink.text();
    EXPECT_FALSE(app->rest_server->is_listening());
}

// Requests as a browser sends them for a page of another site, or for a page whose name has been
// pointed at this computer (DNS rebinding), change nothing; curl's and a local HTML plug-in's do.
TEST_F(RemoteTest, WebPagesCannotDriveTheProgram) {
    make_app(remote_options());
    connect_app();
    const uint16_t port = enable_rest();
    const int live = sim->program();
    const std::string self = "127.0.0.1:" + std::to_string(port);
    const std::string rebound = "evil.example:" + std::to_string(port);
    const std::string browser = "Sec-Fetch-Site: cross-site\r\nUser-Agent: Mozilla/5.0\r\n";
    const std::vector<std::string> attacks = {
        "POST /cut HTTP/1.1\r\nHost: " + self + "\r\nOrigin: http://evil.example\r\n" + browser +
            "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi",
        "POST /preset/2 HTTP/1.1\r\nHost: " + self + "\r\nOrigin: http://evil.example\r\n" + browser +
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1",
        "POST /hold HTTP/1.1\r\nHost: " + self + "\r\nOrigin: null\r\n" + browser + "\r\n",
        "PUT /mode HTTP/1.1\r\nHost: " + rebound + "\r\nOrigin: http://" + rebound +
            "\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"mode\": \"Auto\"}",
        "GET /status HTTP/1.1\r\nHost: " + rebound + "\r\n\r\n",
    };
    for (const auto& request : attacks) {
        EXPECT_EQ(http(port, request).rfind("HTTP/1.0 403 Forbidden\r\n", 0), 0u) << request;
    }
    pump(300ms);
    EXPECT_EQ(sim->program(), live);
    EXPECT_EQ(app->active_preset, 0);
    EXPECT_FALSE(app->is_held());
    EXPECT_EQ(app->window->switch_mode_combo->currentText(), "Cut");
    EXPECT_EQ(sink.count("[WARNING] HTTP request refused ("), 5) << sink.text();

    EXPECT_EQ(http(port, "POST /preset/2 HTTP/1.1\r\nHost: " + self +
                             "\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n")
                  .rfind("HTTP/1.0 200 OK\r\n", 0),
              0u);
    EXPECT_TRUE(eventually_pumping([&] { return app->active_preset == 2; }));
    EXPECT_EQ(
        http(port, "POST /hold HTTP/1.1\r\nHost: " + self + "\r\nOrigin: file://\r\n" + browser + "\r\n"),
        test_support::json_answer("HTTP/1.0 200 OK", R"({"status": "ok", "hold": true})"));
    EXPECT_TRUE(app->is_held());
    EXPECT_EQ(sink.count("[WARNING] HTTP request refused ("), 5);
}

TEST_F(RemoteTest, MidiMenu) {
    make_app(remote_options());

    // Cancel keeps a number and the next dialog still comes; the configuration is saved anyway.
    answers = {std::nullopt, 20, std::nullopt};
    app->on_midi_cc_assignments();
    ASSERT_EQ(dialogs.size(), 3u);
    const struct {
        const char* title;
        const char* label;
        int value;
    } expected[] = {
        {"MIDI: Force Cut Note", "Note number that triggers Force Cut (0–127):", 60},
        {"MIDI: Organic Dial CC", "CC number that controls Organic dial (0–127):", 1},
        {"MIDI: Timer Interval CC", "CC number that controls Timer interval (0–127 maps to 1–120s):", 7},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dialogs[i].title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(dialogs[i].label, QString::fromUtf8(expected[i].label));
        EXPECT_EQ(dialogs[i].value, expected[i].value);
        EXPECT_EQ(dialogs[i].min, 0);
        EXPECT_EQ(dialogs[i].max, 127);
    }
    EXPECT_EQ(app->midi_cut_note, 60);
    EXPECT_EQ(app->midi_organic_cc, 20);
    EXPECT_EQ(app->midi_timer_cc, 7);
    EXPECT_TRUE(saved().contains("\"midi_organic_cc\": 20"));
    QFile::remove(dir.filePath(QStringLiteral("switcher_config.json")));
    answers = {};
    app->on_midi_cc_assignments();
    EXPECT_TRUE(saved().contains("\"midi_cut_note\": 60"));

    // No port: an information box, nothing stored.
    app->on_midi_select_port();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("MIDI Ports|No MIDI ports found.\n"));
    EXPECT_TRUE(choices.empty());

    // Enabling with no device: warned, still checked, saved as enabled.
    app->window->midi_enable_action->setChecked(true);
    EXPECT_EQ(sink.count("MIDI is enabled but no MIDI devices are connected. Plug in a MIDI device and "
                         "re-enable MIDI from the menu."),
              1);
    EXPECT_TRUE(saved().contains("\"midi_enabled\": true"));

    // The stored port is preselected; the choice opens at once while enabled.
    midi->ports = {"Desk A", "Desk B"};
    app->midi_port = "Desk B";
    choice = "Desk A";
    app->on_midi_select_port();
    EXPECT_EQ(choices.back(), "Select MIDI Port|Available ports:|Desk A,Desk B|1");
    EXPECT_EQ(app->midi_controller->port_name(), "Desk A");
    EXPECT_EQ(sink.count("MIDI: switched to port 'Desk A'"), 1);
    EXPECT_TRUE(saved().contains("\"midi_port\": \"Desk A\""));

    // A stored port that is gone: the first port is used and the stored name kept.
    app->midi_port = "Gone";
    app->_apply_midi_config();
    EXPECT_EQ(sink.count("MIDI port 'Gone' not found. Available: Desk A, Desk B. Select a port via MIDI > "
                         "Select Port..."),
              1);
    EXPECT_EQ(sink.count("MIDI enabled on port: Desk A"), 1);
    EXPECT_EQ(app->midi_port, "Gone");

    // Disabled: the port closes; a choice is only stored.
    app->window->midi_enable_action->setChecked(false);
    EXPECT_FALSE(app->midi_controller->is_open());
    choice = "Desk B";
    app->on_midi_select_port();
    EXPECT_FALSE(app->midi_controller->is_open());
    EXPECT_EQ(app->midi_port, "Desk B");
}

TEST_F(RemoteTest, MidiEventsActOnTheProgram) {
    make_app(remote_options());
    connect_app();
    ASSERT_GE(app->checkboxes.size(), 2u);
    const bool first_row = app->checkboxes[0].cb->isChecked();
    const int live = sim->program();

    // Through the handlers, as the MidiController's signals reach them.
    app->_on_midi_preset_change(4);  // no such preset
    EXPECT_EQ(app->active_preset, 0);
    app->_on_midi_preset_change(2);
    EXPECT_EQ(app->active_preset, 2);
    app->_on_midi_cc_change(1, 126);
    EXPECT_EQ(app->window->organic_dial->value(), 9);
    app->_on_midi_cc_change(7, 64);
    EXPECT_EQ(app->timer_interval, 60);
    app->_on_midi_note_on(61);
    EXPECT_NE(app->checkboxes[0].cb->isChecked(), first_row);
    app->_on_midi_note_on(61 + int(app->checkboxes.size()));  // no such row
    app->midi_cut_note = 61;
    app->_on_midi_note_on(61);  // now the cut note: the row stays
    EXPECT_NE(app->checkboxes[0].cb->isChecked(), first_row);
    EXPECT_TRUE(eventually_pumping([&] { return sim->program() != live; }));

    app->midi_preset_pc = false;
    app->_on_midi_preset_change(0);
    EXPECT_EQ(app->active_preset, 2);
    app->midi_timer_cc = 1;  // both on 1: the organic dial wins
    app->_on_midi_cc_change(1, 0);
    EXPECT_EQ(app->window->organic_dial->value(), 0);
    EXPECT_EQ(app->timer_interval, 60);
}

// A desk and show control at once: each command acts in the order it came, whichever way it came.
TEST_F(RemoteTest, MidiAndHttpCommandsActInTheOrderTheyCame) {
    midi->ports = {"Desk"};
    make_app(remote_options());
    app->window->midi_enable_action->setChecked(true);
    ASSERT_TRUE(app->midi_controller->is_open());
    const uint16_t port = enable_rest();
    const auto program_change = [this](int program) {
        const testing::MidiBytes message{0xC0, static_cast<unsigned char>(program)};
        // From a thread of its own, as the MIDI library's input thread; the GUI thread is not
        // running its loop meanwhile.
        EXPECT_TRUE(std::async(std::launch::async, [&] { return midi->play(message); }).get());
    };

    program_change(1);
    EXPECT_EQ(http_exchange(port, "POST /preset/2 HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0), 0u);
    program_change(3);
    // Answered after everything posted before it.
    EXPECT_EQ(status_of(port)["active_preset"].toInt(), 3);
    EXPECT_EQ(app->active_preset, 3);
}

TEST_F(RemoteTest, ConfigurationStartsTheServerBeforeTheWindowShows) {
    const uint16_t port = free_port();
    {
        QFile file(dir.filePath(QStringLiteral("switcher_config.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        GlobalSettings settings;
        settings.rest_enabled = true;
        settings.rest_port = port;
        settings.midi_enabled = true;
        file.write(QByteArray::fromStdString(config_text(default_presets(), settings)));
    }
    midi->ports = {"Desk"};
    make_app(remote_options());
    EXPECT_TRUE(app->rest_server->is_listening());
    EXPECT_EQ(app->rest_server->port(), port);
    EXPECT_EQ(app->window->rest_url_action->text(), QStringLiteral("URL: http://localhost:%1").arg(port));
    EXPECT_TRUE(app->midi_controller->is_open());

    // Posted before the event loop runs, carried out once it does.
    EXPECT_EQ(http_exchange(port, "POST /preset/3 HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0), 0u);
    EXPECT_TRUE(eventually_pumping([&] { return app->active_preset == 3; }));

    // A load that turns them off stops both.
    QFile file(dir.filePath(QStringLiteral("other.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(config_text(default_presets())));
    file.close();
    app->config_file = file.fileName();
    app->load_configuration();
    EXPECT_FALSE(app->rest_server->is_listening());
    EXPECT_FALSE(app->midi_controller->is_open());
}

// Closing must not wait on clients: neither one that never finishes its request nor a status
// request that waits for the GUI thread while the GUI thread is stopping the server. Left to
// themselves both would end only at their time-outs; only the stop's own abort ends them well
// before, which is what "at once" is measured against.
TEST_F(RemoteTest, ClosingWithStalledClientsEndsAtOnce) {
    constexpr auto TIME_OUT = std::chrono::seconds(20);
    constexpr auto AT_ONCE = TIME_OUT / 4;
    ApplicationOptions o = remote_options();
    o.rest_settings.read_timeout = TIME_OUT;
    o.rest_settings.status_timeout = TIME_OUT;
    make_app(std::move(o));
    const uint16_t port = enable_rest();

    // A status request reaches the server while the GUI thread is busy, so it is still waiting
    // for the snapshot when the close begins.
    auto waiting = std::async(std::launch::async,
                              [port] { return http_exchange(port, "GET /status HTTP/1.0\r\n\r\n"); });
    std::this_thread::sleep_for(200ms);
    auto begun = std::chrono::steady_clock::now();
    app->window->close();
    EXPECT_FALSE(app->rest_server->is_listening());
    ASSERT_EQ(waiting.wait_until(begun + AT_ONCE), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, AT_ONCE);
    waiting.get();

    // A client that connects and never finishes, while the server runs again.
    app->rest_server->start_on_any_port(*app);
    RawHttpConnection stalled(app->rest_server->port());
    stalled.send("GET /sta");
    auto behind = std::async(std::launch::async, [p = app->rest_server->port()] {
        return http_exchange(p, "GET /status HTTP/1.0\r\n\r\n");
    });
    std::this_thread::sleep_for(100ms);
    begun = std::chrono::steady_clock::now();
    app->rest_server->stop();
    ASSERT_EQ(behind.wait_until(begun + AT_ONCE), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, AT_ONCE);
    behind.get();
}

}  // namespace
}  // namespace morvane::test
