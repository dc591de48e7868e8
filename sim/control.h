#pragma once
// The line commands of morvane-sim ("cut 3", "loss 5", "state", ...), shared by
// its standard input and its control port.

#include <string>

#include "simulator.h"

namespace morvane::sim {

struct ControlReply {
    std::string text;  // lines to print, without a final line end; may be empty
    bool quit = false;
};

ControlReply run_control_line(Simulator& sim, const std::string& line);
std::string control_help();

// The simulator's state as one line of JSON: model, protocol version,
// programme, preview, transition style and rates, clients, the mixer, the external
// inputs and the audio inputs' levels (null for silence).
std::string state_json(const Simulator& sim);

}  // namespace morvane::sim
