// MIDI in the running program: the three handlers of the MidiController's signals, opening and
// closing the port as the settings say, and the MIDI menu.
#include <QCheckBox>

#include <string>
#include <vector>

#include "app/midi_controller.h"
#include "app/switcher.h"
#include "control/midi_mapping.h"
#include "control/midi_port_plan.h"
#include "gui/main_window.h"

namespace morvane {

namespace {

// Names keep the list's order, so an index into them is also an index into the QStringList given
// to the port dialog.
std::vector<std::string> port_names(const QStringList& ports) {
    std::vector<std::string> names;
    names.reserve(std::size_t(ports.size()));
    for (const QString& port : ports) names.push_back(port.toStdString());
    return names;
}

}  // namespace

// With AutoConnection a signal emitted from another thread is queued, so the handlers run on the
// thread of this object.
void Application::_wire_midi_signals() {
    connect(midi_controller.get(), &MidiController::preset_change, this, &Application::_on_midi_preset_change,
            Qt::AutoConnection);
    connect(midi_controller.get(), &MidiController::cc_change, this, &Application::_on_midi_cc_change,
            Qt::AutoConnection);
    connect(midi_controller.get(), &MidiController::note_on, this, &Application::_on_midi_note_on,
            Qt::AutoConnection);
}

// A command from a mapping that matched nothing is ignored. The toggle callback flips the checkbox
// of the row at that position; a negative or too large row does nothing.
void Application::_carry_out_midi(const std::optional<MidiCommand>& command) {
    // Messages heard before the port closed at shutdown may still arrive: the program is done then.
    if (!command || _closed) return;
    carry_out_midi_command(*command, *this, [this](int row) {
        if (row >= 0 && std::size_t(row) < checkboxes.size()) {
            QCheckBox* cb = checkboxes[std::size_t(row)].cb;
            cb->setChecked(!cb->isChecked());
        }
    });
}

// The mapping reads the assignments as they stand at the moment of this message.
void Application::_on_midi_preset_change(int program) {
    _carry_out_midi(map_program_change(_midi_settings(), program));
}

void Application::_on_midi_cc_change(int controller, int value) {
    _carry_out_midi(map_control_change(_midi_settings(), controller, value));
}

void Application::_on_midi_note_on(int note) { _carry_out_midi(map_note_on(_midi_settings(), note)); }

// The four numbers are set by position, so their order must match the declaration of MidiSettings.
MidiSettings Application::_midi_settings() const {
    return MidiSettings{midi_preset_pc, midi_organic_cc, midi_timer_cc, midi_cut_note};
}

// Support stays Ready while MIDI is disabled, and ports are listed only when it is enabled and the
// backend answers. RTMIDI_AVAILABLE decides whether a silent backend is Unreachable or Missing.
void Application::_apply_midi_config() {
    MidiSupport support = MidiSupport::Ready;
    std::vector<std::string> ports;
    if (midi_enabled) {
        if (!midi_controller->backend_available()) {
            support = RTMIDI_AVAILABLE ? MidiSupport::Unreachable : MidiSupport::Missing;
        } else {
            ports = port_names(midi_controller->ports());
        }
    }
    const MidiApplyPlan plan = plan_midi_apply(midi_enabled, support, ports, midi_port.toStdString());
    // The plan decides whether to stop or start the port; a start logs the plan's success or
    // failure text.
    if (plan.step == MidiApplyPlan::Step::Stop) midi_controller->stop();
    if (plan.warning) logger->warning(*plan.warning);
    if (plan.step == MidiApplyPlan::Step::Start) {
        if (midi_controller->start(midi_port)) {
            logger->info(plan.success_info);
        } else {
            logger->warning(plan.failure_warning);
        }
    }
}

// The port is applied before the save, so the saved flag matches the state just applied.
void Application::on_midi_toggled(bool enabled) {
    midi_enabled = enabled;
    _apply_midi_config();
    save_configuration();
}

void Application::on_midi_select_port() {
    const QStringList ports = midi_controller->ports();
    // An empty port list shows a message and leaves the chosen port unchanged.
    if (ports.isEmpty()) {
        _options.dialogs.message_box(window.get(), QString::fromUtf8(MIDI_PORTS_TITLE),
                                     QString::fromStdString(midi_no_ports_text()));
        return;
    }
    // The preselected index is passed to the dialog, which indexes the same list in the same
    // order.
    const auto preselected = midi_port_preselection(port_names(ports), midi_port.toStdString());
    const std::optional<QString> chosen =
        _options.dialogs.list_choice(window.get(), QString::fromUtf8(MIDI_SELECT_PORT_TITLE),
                                     QString::fromUtf8(MIDI_SELECT_PORT_LABEL), ports, int(preselected));
    // The dialog ran an event loop: the program may have been closed meanwhile.
    if (!chosen || chosen->isEmpty() || _closed) return;
    midi_port = *chosen;
    // Read now, not before the dialog: MIDI may have been switched meanwhile.
    if (midi_enabled) {
        const std::string port = midi_port.toStdString();
        if (midi_controller->start(midi_port)) {
            logger->info(midi_switched_info(port));
        } else {
            logger->warning(midi_switch_failed_warning(port));
        }
    }
    save_configuration();
}

// The three numbers are asked in table order, each starting at its current value within 0 to 127.
// A close during any dialog returns without saving, and the values accepted before it stay set in
// the members.
void Application::on_midi_cc_assignments() {
    for (const MidiAssignmentDialog& dialog : MIDI_ASSIGNMENT_DIALOGS) {
        int* field = nullptr;
        switch (dialog.field) {
            case MidiAssignment::CutNote:
                field = &midi_cut_note;
                break;
            case MidiAssignment::OrganicCc:
                field = &midi_organic_cc;
                break;
            case MidiAssignment::TimerCc:
                field = &midi_timer_cc;
                break;
        }
        const std::optional<int> value = _options.dialogs.integer(
            window.get(), QString::fromUtf8(dialog.title), QString::fromUtf8(dialog.label), *field, 0, 127);
        if (_closed) return;
        // Cancel keeps this number and goes on to the next dialog.
        if (value) *field = *value;
    }
    save_configuration();
}

}  // namespace morvane
