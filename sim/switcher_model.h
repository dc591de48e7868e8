#pragma once
// The switcher itself, without any network: its sources and mix-effect block 1.
// Client and operator commands change it and yield the update commands that
// every client is sent, already framed, plus readable event lines.

#include "atem/protocol/commands.h"
#include "audio_model.h"
#include "simulator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::sim {

struct Updates {
    std::vector<std::vector<uint8_t>> commands;  // each one framed command
    std::vector<std::string> events;
    bool transition_started = false;

    bool empty() const { return commands.empty() && events.empty(); }
};

class SwitcherModel {
public:
    explicit SwitcherModel(const SimulatorConfig& config);

    const SimulatorState& state() const { return _state; }
    // The full state as a client is first sent it: _ver first, InCm last.
    std::vector<std::vector<uint8_t>> initial_dump() const;
    double frame_rate() const;

    // One command from a client. Unknown names, undecodable bodies, other
    // M/Es and invalid values are ignored (an event line tells why).
    void handle_client_command(const atem::proto::RawCommand& cmd, Updates& out);

    void set_program(uint16_t source, Updates& out);
    void set_preview(uint16_t source, Updates& out);
    void cut(Updates& out);
    void start_auto(Updates& out);
    void set_next_style(uint8_t style, Updates& out);
    void set_rate(uint8_t style, uint8_t rate, Updates& out);
    void set_dip_source(uint16_t source, Updates& out);
    void set_wipe_pattern(uint8_t pattern, Updates& out);
    bool rename(uint16_t id, const std::string& long_name, const std::string& short_name, Updates& out);

    // Advances a running auto transition by one frame.
    void frame(Updates& out);

    const AudioModel& audio() const { return _audio; }
    // False (with an event line) for an audio input the mixer lacks.
    bool set_audio_level(uint16_t id, double db, Updates& out);

private:
    bool is_bus_source(uint16_t id) const;
    uint8_t rate_of(uint8_t style) const;
    void append_transition_position(Updates& out) const;
    void append_transition_properties(Updates& out) const;

    SimulatorConfig _config;
    SimulatorState _state;
    AudioModel _audio;
};

}  // namespace morvane::sim
