#pragma once
// What an `Application` is built with. The program uses the defaults; tests replace the
// pieces that would otherwise touch the file system, the network, real time or a modal dialog.

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "atem/atem_scanner.h"
#include "control/rest_server.h"
#include "engine/switching_rules.h"

class QWidget;

namespace morvane {

class Logger;
class MidiBackend;

namespace atem {
class ATEMController;
}

// The modal dialogs the controller opens. Each defaults to Qt's own dialog; a test puts a
// function that answers at once in its place.
struct Dialogs {
    // QFileDialog::getOpenFileName / getSaveFileName: the chosen path, or empty when cancelled.
    using FileDialog = std::function<QString(QWidget* parent, const QString& caption, const QString& dir,
                                             const QString& filter)>;
    // QInputDialog::getItem (not editable): the chosen item, or nothing when cancelled.
    using ListChoice = std::function<std::optional<QString>(
        QWidget* parent, const QString& title, const QString& label, const QStringList& items, int current)>;
    // QInputDialog::getInt: the entered value, or nothing when cancelled.
    using Integer = std::function<std::optional<int>(QWidget* parent, const QString& title,
                                                     const QString& label, int value, int min, int max)>;
    // QMessageBox::information with one OK button.
    using Message = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    FileDialog open_file;
    FileDialog save_file;
    ListChoice list_choice;
    Integer integer;
    Message message_box;

    // Qt's dialogs.
    static Dialogs qt();
};

struct ApplicationOptions {
    // The configuration file, relative to the working directory unless absolute.
    QString config_path = QStringLiteral("switcher_config.json");
    // Monotonic clock in fractional seconds; drives the ring's smooth fall within a second.
    std::function<double()> clock = steady_seconds;
    // Uniform integer in [low, high]; seeded from the system when left empty.
    RandomInt random;
    // Makes the controller of each connection attempt; tests pass short timings here.
    std::function<std::shared_ptr<atem::ATEMController>(Logger&)> controller_factory;
    // How the Scan button scans; `scanner` defaults to atem::scan_for_atems with these options.
    atem::ScanOptions scan_options;
    std::function<void(std::function<void(atem::ScanResult)>, const atem::ScanOptions&)> scanner;
    Dialogs dialogs = Dialogs::qt();
    // The MIDI library; RtMidi when left empty.
    std::shared_ptr<MidiBackend> midi_backend;
    // Time-outs and limits of the HTTP control server.
    control::RestServerSettings rest_settings;

    // Started with --connect: connect as soon as the event loop runs, to `connect_address` when
    // it is not empty (it then replaces the address field), else to the configured address.
    bool connect_at_start = false;
    QString connect_address;
    // After the reconnect cycle of a --connect start gives up: a fresh attempt this often.
    std::chrono::milliseconds retry_interval{30000};

    // The monotonic clock of the standard library, in seconds.
    static double steady_seconds();
};

}  // namespace morvane
