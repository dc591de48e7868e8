// Built only by the MinGW-w64 check: the Qt-free MIDI units and the broken-pipe guard must
// compile and link for Windows. Never run.
#include <iostream>

#include "control/midi_mapping.h"
#include "control/midi_port_plan.h"
#include "platform/broken_pipe.h"

int main() {
    morvane::ignore_broken_pipe();
    const unsigned char bytes[] = {0x90, 60, 1};
    const auto event = morvane::decode_midi_message(bytes);
    const auto command = event ? morvane::map_midi_event({}, *event) : std::nullopt;
    const auto plan = morvane::plan_midi_apply(true, morvane::MidiSupport::Missing, {}, "");
    std::cout << (command ? command->value : -1) << ' ' << plan.warning.value_or("") << '\n'
              << morvane::midi_enable_tooltip() << '\n';
    return 0;
}
