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

#include "logging/logger.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace morvane {

class MainWindow;

// What a network scan found: (label to show, address) pairs, in display order.
using ScanResults = QList<std::pair<QString, QString>>;

class Application : public QObject {
    Q_OBJECT

public:
    Application();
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

    // Set by the constructor, in this order.
    std::unique_ptr<Logger> logger;
    QString config_file;
    int timer_interval{};
    int _current_interval{};
    std::map<int, bool> checkbox_states;
    std::map<int, int> priority_states;
    std::map<int, int> dwell_times;
    std::map<int, int> min_times;
    std::map<int, int> max_times;
    std::map<int, std::vector<int>> never_cut_to;
    std::map<int, QLineEdit*> input_min_edits;
    std::map<int, QLineEdit*> input_max_edits;
    std::map<int, std::map<int, QCheckBox*>> input_never_cut_widgets;
    std::map<int, QLabel*> input_warn_labels;
    int countdown{};
    bool _connected{};
    int active_preset{};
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
    std::unique_ptr<MainWindow> window;

signals:
    // Emitted from background threads (and the heartbeat); delivered on the GUI thread.
    void _sig_disconnected(QPrivateSignal);
    void _sig_reconnected(QPrivateSignal);
    void _sig_reconnect_failed(QPrivateSignal);
    void _sig_connected(QPrivateSignal);
    void _sig_connect_failed(QPrivateSignal);
    void _sig_scan_done(const morvane::ScanResults& results, QPrivateSignal);

private:
    void _handle_disconnected();
    void _handle_reconnected();
    void _handle_reconnect_failed();
    void _handle_connected();
    void _handle_connect_failed();
    void _handle_scan_done(const ScanResults& results);

    QTimer* _tick_timer{};
    std::optional<double> _second_start;
    QTimer* _display_timer{};
    QTimer* _heartbeat_timer{};
};

}  // namespace morvane
