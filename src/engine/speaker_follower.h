#pragma once
// Following the speaker: who is talking, from each camera's microphone level over time, and
// when to cut to them (or to the wide shot while several talk at once). Free of Qt and of the
// link: the controller hands in each camera's level with the time and the cut settings it
// already reads for the random cuts, and sends the cut it gets back as Cut or Auto, like any
// other. The random countdown runs on beside it.

#include <optional>
#include <vector>

#include "engine/cut_engine.h"

namespace morvane {

// The speaker settings of the show.
struct SpeakerSettings {
    bool enabled = false;
    double threshold_db = -30.0;  // a microphone at or above this is "talking"
    double attack_seconds = 0.6;  // how long someone must talk before a cut
    std::optional<int> wide_input;
};

// How much louder than every other talking microphone a speaker must be.
inline constexpr double SPEAKER_MARGIN_DB = 6.0;
// The shortest shot before a speaker cut, when the live input sets no minimum of its own.
inline constexpr int DEFAULT_MIN_SHOT_SECONDS = 3;

// One camera's microphone level at a moment, in dBFS.
struct MicLevel {
    int input = 0;
    double db = -100.0;
    bool operator==(const MicLevel&) const = default;
};

// The switcher and the show around a level update.
struct SpeakerView {
    bool connected = false;
    std::optional<int> live;
    double live_since = 0;  // when the live shot went up
    bool held = false;
    bool in_transition = false;  // a cut of ours is still running
};

struct SpeakerActions {
    std::optional<int> cut_to;  // take this input, as Cut or Auto like any cut
    std::vector<LogLine> lines;
};

class SpeakerFollower {
public:
    // The levels of every camera's microphone at `now` (seconds, steady).
    SpeakerActions levels(double now, const std::vector<MicLevel>& mics, const SpeakerSettings& speaker,
                          const CutSettings& cuts, const SpeakerView& view);
    // The camera of the one person talking now, once they have talked for the attack time.
    std::optional<int> speaker() const;
    // Several people have been talking at once for the attack time.
    bool crosstalk() const;
    // Forgets who was talking: the link was lost or following was switched off.
    void reset();
};

}  // namespace morvane
