#pragma once
// The switcher's audio mixer, without any network: which mixer the model has,
// its inputs as the initial state describes them, and the meters it sends
// while a client wants levels. Levels are set from outside (tests, the control
// lines, talk scripts); the simulator makes no sound of its own.

#include "atem/protocol/state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::sim {

struct SimulatorConfig;

// The mixer of the real switcher a model name stands for.
atem::MixerKind mixer_of_model(const std::string& model);

struct SimAudioInput {
    atem::AudioInput input;
    double db = atem::SILENCE_DB;  // what the meters show now
    double peak_db = atem::SILENCE_DB;
};

class AudioModel {
public:
    explicit AudioModel(const SimulatorConfig& config);

    atem::MixerKind mixer() const { return _mixer; }
    const std::vector<SimAudioInput>& inputs() const { return _inputs; }

    // Framed commands of the initial state: _AMC and AMIPs, or _FAC, FAIPs and FASPs.
    std::vector<std::vector<uint8_t>> description() const;
    // Framed commands of one round of meters: one AMLv, or FDLv and an FMLv per source.
    std::vector<std::vector<uint8_t>> meters() const;

    // False for an id the mixer lacks. Levels are clamped to SILENCE_DB..0.
    bool set_level(uint16_t id, double db);

private:
    atem::ProtocolVersion _version;
    atem::MixerKind _mixer;
    std::vector<SimAudioInput> _inputs;
};

}  // namespace morvane::sim
