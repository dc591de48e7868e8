#pragma once
// The controller of the whole program: it owns the logger, the main window and the engine's
// timers, holds the state the other parts share, and receives the window's actions and every
// notification that arrives from another thread. Lives on the GUI thread.

#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/application_options.h"
#include "atem/protocol/state.h"
#include "config/config_manager.h"
#include "control/remote_commands.h"
#include "engine/cut_engine.h"
#include "engine/hold_rules.h"
#include "engine/speaker_follower.h"
#include "gui/input_rows.h"
#include "logging/logger.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QVariant;
class QLineEdit;
class QTimer;

namespace morvane {

class MainWindow;
class GuiRelay;
class GuiCallQueue;
class MidiController;
struct MidiCommand;
struct MidiSettings;
namespace control {
class RestServer;
}  // namespace control
namespace atem {
class ATEMController;
class AtemClient;
}  // namespace atem

// The speaker settings the user has set in the active preset; what is unset keeps its default
// and is not written to the file.
struct SpeakerChoices {
    std::optional<bool> follow;
    std::optional<double> threshold;
    std::optional<double> attack;
    std::optional<int> wide_input;
};

// What a network scan found: (label to show, address) pairs, in display order.
using ScanResults = QList<std::pair<QString, QString>>;

class Application : public QObject, public RemoteCommands {
    Q_OBJECT

public:
    Application();
    explicit Application(ApplicationOptions options);
    ~Application() override;

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // View menu.
    void toggle_console(bool visible);
    void toggle_log_to_file(bool enabled);
    void set_log_level(const QString& level);
    // File menu.
    void toggle_open_at_startup(bool enabled);

    // Runs from the main window's close event, once, just before the window closes.
    void on_close();

    // Presets and the configuration file (switcher_presets.cpp).
    Preset _collect_preset() const;
    void _apply_preset(const Preset& preset);
    void on_preset_changed(int index);
    void load_configuration();
    void save_configuration();
    void load_config_from_file();
    void export_presets();
    void import_presets();

    // Connection workflow (switcher_connection.cpp).
    void toggle_connection();
    void connect_to_atem();
    void disconnect_from_atem();
    void start_scan();
    QString _get_ip() const;
    void _on_heartbeat();

    // Countdown (switcher_countdown.cpp).
    void start_timer();
    void reset_timer();
    void stop_timer();
    void on_timer_interval_changed();
    void _on_tick();
    void _update_countdown_display();
    std::optional<int> _get_current_input() const;
    int _get_dwell_for_current_input() const;
    int _get_organic_interval(int base, std::optional<int> source_input) const;
    bool _is_burst_mode() const;
    int _get_burst_count() const;
    int _get_burst_interval() const;

    // Cuts (switcher_cuts.cpp).
    void on_timer_expired();
    std::vector<int> get_selected_inputs() const;
    void _on_program_changed();
    void update_tally();
    void _update_input_warnings();

    // Remote command facade (switcher_remote.cpp): GUI thread, except post_to_gui and get_status.
    void switch_preset(int n) override;
    void force_cut() override;
    void set_timer_value(int seconds) override;
    void set_organic(int value) override;
    void set_input_enabled(int input_id, bool enabled) override;
    void set_mode(const std::string& mode) override;
    void post_to_gui(std::function<void()> call) override;
    std::optional<StatusSnapshot> get_status(std::chrono::milliseconds timeout,
                                             const std::atomic<bool>* abort) override;
    // The nine values as they are now (GUI thread).
    StatusSnapshot _status_now() const;
    std::optional<std::vector<InputState>> get_inputs(std::chrono::milliseconds timeout,
                                                      const std::atomic<bool>* abort) override;
    std::optional<CountdownState> get_countdown(std::chrono::milliseconds timeout,
                                                const std::atomic<bool>* abort) override;
    void log_warning(const std::string& message) override;

    // Hold (switcher_hold.cpp): GUI thread, except get_hold.
    void set_hold(bool held, HoldSource source) override;
    std::optional<bool> get_hold(std::chrono::milliseconds timeout, const std::atomic<bool>* abort) override;
    void toggle_hold(HoldSource source);
    bool is_held() const { return _engine.held(); }

    // Following the speaker (switcher_audio.cpp): GUI thread, except get_audio.
    SpeakerSettings speaker_settings() const;
    void set_follow_speaker(bool enabled) override;
    void set_speaker_threshold(int db);
    void set_speaker_attack(double seconds);
    void choose_wide_shot(const QVariant& input);                    // an invalid value: no wide shot
    void choose_microphone(int input_id, const QVariant& audio_id);  // invalid: its own audio
    std::optional<AudioState> get_audio(std::chrono::milliseconds timeout,
                                        const std::atomic<bool>* abort) override;
    // Asks the link for levels while something shows or uses them (following, the meters in a
    // window on screen, a remote that read them lately), and stops asking otherwise.
    void _update_levels_wanted(bool tell_anew = false);

    // MIDI (switcher_midi.cpp).
    void _wire_midi_signals();
    void _on_midi_preset_change(int program);
    void _on_midi_cc_change(int controller, int value);
    void _on_midi_note_on(int note);
    void _apply_midi_config();
    void on_midi_toggled(bool enabled);
    void on_midi_select_port();
    void on_midi_cc_assignments();

    // HTTP control interface (switcher_rest.cpp).
    void _apply_rest_config();
    void on_rest_toggled(bool enabled);
    void on_rest_set_port();

    // The options the controller was built with.
    const ApplicationOptions& options() const { return _options; }

    // Set by the constructor, in this order. Shared so that a connection attempt still
    // running when the controller goes away can finish its log lines.
    std::shared_ptr<Logger> logger;
    QString config_file;
    int timer_interval{};
    int _current_interval{};
    InputMap<bool> checkbox_states;
    InputMap<int> priority_states;
    InputMap<int> dwell_times;
    InputMap<int> min_times;
    InputMap<int> max_times;
    InputMap<std::vector<int>> never_cut_to;
    std::map<int, QLineEdit*> input_min_edits;
    std::map<int, QLineEdit*> input_max_edits;
    std::map<int, std::map<int, QCheckBox*>> input_never_cut_widgets;
    std::map<int, QLabel*> input_warn_labels;
    std::vector<InputRow> checkboxes;
    SpeakerChoices speaker_choices;
    InputMap<int> microphones;     // input id -> the audio input that is its microphone
    bool microphones_set = false;  // the preset has the map, even empty: it is written back
    // The switcher's audio inputs as (audio id, label), offered as microphones.
    std::vector<std::pair<int, QString>> microphone_choices;
    std::map<int, QComboBox*> input_microphone_combos;
    // Stops the connection it holds when it goes.
    std::shared_ptr<atem::ATEMController> atem_controller;
    int countdown{};
    bool _connected{};
    int active_preset{};
    std::vector<Preset> presets;
    int _burst_remaining{};
    bool _auto_cut_in_progress{};
    bool midi_enabled{};
    QString midi_port;
    bool midi_preset_pc{};
    int midi_organic_cc{};
    int midi_timer_cc{};
    int midi_cut_note{};
    bool rest_enabled{};
    int rest_port{};
    std::unique_ptr<control::RestServer> rest_server;
    std::unique_ptr<MidiController> midi_controller;
    std::unique_ptr<MainWindow> window;

signals:
    // Emitted from background threads (and the heartbeat); delivered on the GUI thread. Each
    // connection report carries the attempt it belongs to; reports of a replaced attempt are
    // dropped by the slots.
    void _sig_disconnected(quint64 attempt, QPrivateSignal);
    void _sig_reconnected(quint64 attempt, QPrivateSignal);
    void _sig_reconnect_failed(quint64 attempt, QPrivateSignal);
    void _sig_connected(quint64 attempt, QPrivateSignal);
    void _sig_connect_failed(quint64 attempt, QPrivateSignal);
    void _sig_scan_done(const morvane::ScanResults& results, QPrivateSignal);

private:
    friend class GuiRelay;

    // Called through the relay on background threads: they only emit.
    void _on_atem_disconnected(quint64 attempt);
    void _on_atem_reconnected(quint64 attempt);
    void _on_atem_reconnect_failed(quint64 attempt);
    void _emit_connect_result(quint64 attempt, bool connected);
    void _emit_scan_done(const ScanResults& results);

    // The signals above reach their handlers through the GUI call queue (switcher_reports.cpp).
    void _wire_thread_reports();
    void _handle_disconnected(quint64 attempt);
    void _handle_reconnected(quint64 attempt);
    void _handle_reconnect_failed(quint64 attempt);
    void _handle_connected(quint64 attempt);
    void _handle_connect_failed(quint64 attempt);
    void _handle_scan_done(const ScanResults& results);

    // Shared steps of the connection states.
    void _show_connection_state(const QString& status, const QString& color, const QString& button_text,
                                bool button_enabled);
    void _set_connected(bool connected);
    void _load_switcher_state();
    void _start_retry_if_wanted();
    void _on_lost_check();
    void _run_countdown();
    void _show_held_countdown();
    std::shared_ptr<atem::AtemClient> _client() const;
    bool _client_connected() const;
    void _carry_out_midi(const std::optional<MidiCommand>& command);
    MidiSettings _midi_settings() const;
    void _set_rest_url_text(bool enabled);

    ApplicationOptions _options;
    RandomInt _random;
    std::shared_ptr<GuiRelay> _relay;
    // Calls posted by every other thread (the link's, the scan's, HTTP's, MIDI's); a child of
    // this object.
    GuiCallQueue* _gui_calls{};
    quint64 _attempt = 0;
    // Started with --connect and the link is down: a fresh attempt follows each failure.
    bool _keep_trying = false;
    // Set once on_close has run: a modal dialog still open then must not act when it returns.
    bool _closed = false;
    QTimer* _retry_timer{};
    // While the window shows a lost link: looks again whether the link came back unnoticed.
    QTimer* _lost_check_timer{};
    // The client whose connection the window last announced; a connected client other than it
    // is a reconnect that the controller announces itself.
    std::weak_ptr<atem::AtemClient> _announced_link;

    QTimer* _tick_timer{};
    QTimer* _display_timer{};
    QTimer* _heartbeat_timer{};

    // The cut engine and its adapter (switcher_engine.cpp). The engine decides; the figures it
    // keeps are mirrored in the public members above, which others read and set directly, so
    // each event copies them in first and back out after. The hold is never saved: the program
    // always starts with the automatic cuts running.
    CutEngine _engine;
    CutEngine& _engine_in();
    void _engine_out();
    // The engine reads the per-input fields of the live input only: the other rows are left
    // without them, so an event costs the same with 4 inputs or 40.
    CutSettings _cut_settings(std::optional<int> live) const;
    // The countdown's timers and the ring after an event, then its log lines.
    void _carry_out(const CutActions& actions);
    void _log_lines(const std::vector<LogLine>& lines) const;
    // Sends one cut as Cut or Auto; the lines that follow it.
    std::vector<LogLine> _send_cut(atem::AtemClient& client, const CutCommand& cut);

    // Following the speaker (switcher_audio.cpp).
    void _on_audio_levels(std::vector<atem::AudioLevel> levels);
    void _follow_speaker(const SpeakerSettings& settings);
    void _show_levels();
    void _show_levels_soon();
    void _show_speaker_choices();
    void _read_audio_inputs();
    std::optional<double> _microphone_level(int input_id) const;
    SpeakerFollower _speaker;
    QTimer* _speaker_timer{};
    std::vector<atem::AudioLevel> _audio_levels;  // the latest, in the switcher's order
    double _live_since = 0;                       // when the live shot went up
    std::optional<double> _audio_read_at;         // the last GET /audio
    bool _levels_wanted = false;
    bool _meters_behind = false;  // levels came that the meters do not show yet
};

}  // namespace morvane
