#pragma once
// Collects what a MidiController emits, as text lines, together with whether each signal
// arrived on the thread that owns the log (the GUI thread in the tests).

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../support/eventually.h"
#include "app/midi_controller.h"

namespace morvane::testing {

class MidiSignalLog : public QObject {
public:
    explicit MidiSignalLog(MidiController& controller) {
        connect(&controller, &MidiController::preset_change, this,
                [this](int program) { add("preset " + std::to_string(program)); });
        connect(&controller, &MidiController::cc_change, this, [this](int controller_number, int value) {
            add("cc " + std::to_string(controller_number) + " " + std::to_string(value));
        });
        connect(&controller, &MidiController::note_on, this,
                [this](int note) { add("note " + std::to_string(note)); });
    }

    std::vector<std::string> lines;
    int off_thread = 0;  // signals that ran on another thread than this object's

    // Runs the event loop until `count` lines arrived or the deadline passed.
    bool wait_for(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        return test::eventually_pumping([&] { return lines.size() >= count; }, deadline);
    }
    // Runs the event loop until `line` arrived or the deadline passed.
    bool wait_for_line(const std::string& line,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        return test::eventually_pumping(
            [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); }, deadline);
    }

private:
    void add(std::string line) {
        if (QThread::currentThread() != thread()) ++off_thread;
        lines.push_back(std::move(line));
    }
};

}  // namespace morvane::testing
