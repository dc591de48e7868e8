#pragma once
// Following the speaker: who is talking, from each camera's microphone level over time, and
// when to cut to them (or to the wide shot while several talk at once). Free of Qt and of the
// link: the controller hands in each camera's level with the time and the cut settings it
// already reads for the random cuts, and sends the cut it gets back as Cut or Auto, like any
// other. The random countdown runs on beside it.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
// How long a microphone still counts as talking after its level fell below the threshold: the
// gaps between words, so a sentence does not start the attack again.
inline constexpr double SPEAKER_HANG_SECONDS = 0.3;
// A cut we asked for that the switcher has not shown yet is not asked for again sooner.
inline constexpr double SPEAKER_RESEND_SECONDS = 1.0;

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
    // When the verdict could change with no new levels (an attack or a minimum shot running
    // out), after the last call: the caller asks again then with the levels it last had, so a
    // cut need not wait for the switcher's next meter report.
    std::optional<double> next_check_at() const { return _check_at; }

private:
    // What the microphones say at one moment, or what has held for the attack time.
    enum class Scene { Silence, Lead, Crowd };
    struct Reading {
        Scene scene = Scene::Silence;
        int lead = 0;            // the speaker's input, for Lead
        std::vector<int> crowd;  // the inputs talking at once, ascending, for Crowd
    };
    struct Mic {
        double db = -100.0;  // the latest level at or above the threshold
        double last_loud = 0;
        bool talking = false;
    };
    // Why a cut did not go out; each is logged once per attempt.
    enum class Reason { NotConnected, NoWideShot, NotEnabled, NeverCutTo, Held, InTransition, MinShot };
    struct Sent {
        int target = 0;
        std::optional<int> from;
        double at = 0;
    };

    void _hear(double now, const std::vector<MicLevel>& mics, double threshold_db);
    Reading _read() const;
    void _settle(double now, Reading reading, double attack_seconds);
    double _loud_until(const Reading& reading) const;
    void _follow(double now, const SpeakerSettings& speaker, const CutSettings& cuts, const SpeakerView& view,
                 SpeakerActions& actions);
    std::optional<std::pair<Reason, std::string>> _why_not(double now, int target, const CutSettings& cuts,
                                                           const SpeakerView& view);
    std::string _head() const;

    std::map<int, Mic> _mics;
    Reading _scene;                   // what has held for the attack time
    std::optional<Reading> _pending;  // a different reading, since _pending_since
    double _pending_since = 0;
    std::set<Reason> _told;  // reasons logged since the speaker's onset or our last cut
    std::optional<Sent> _sent;
    std::optional<double> _check_at;
};

}  // namespace morvane
