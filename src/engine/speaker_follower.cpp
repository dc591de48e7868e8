/*
 * Follows who speaks from microphone levels. Each `levels` call updates each input's loudness with
 * a hang time, reads the scene (silence, one lead voice, or a crowd of voices within a margin of
 * the loudest), and settles that reading through an attack delay. It then decides whether to cut
 * to the lead's input or to the wide shot. A refusal is logged once per reason until the scene
 * changes or a cut is made (`_told`), and a sent cut is not repeated within
 * `SPEAKER_RESEND_SECONDS` while its target and source input stay the same. `_check_at` holds the
 * earliest moment at which a pending attack or a minimum shot ends.
 */
#include "engine/speaker_follower.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace morvane {

namespace {

// Levels arrive at moments that are sums of tenths; a boundary met to within this counts as met.
constexpr double SLACK = 1e-6;

// `now` 1.2999999999999998, reached by adding tenths, with `since` 0.3 and `seconds` 1 still
// counts as elapsed.
bool elapsed(double now, double since, double seconds) { return now - since + SLACK >= seconds; }

// `lround` rounds halves away from zero: -12.5 dB reads "-13".
std::string whole_db(double db) { return std::to_string(std::lround(db)); }

const InputSettings* row_of(const CutSettings& cuts, std::optional<int> id) {
    if (!id) {
        return nullptr;
    }
    const auto found = std::find_if(cuts.inputs.begin(), cuts.inputs.end(),
                                    [&](const InputSettings& row) { return row.id == *id; });
    return found == cuts.inputs.end() ? nullptr : &*found;
}

std::string staying(const SpeakerView& view) {
    return view.live ? ", staying on input " + std::to_string(*view.live) : ", staying";
}

}  // namespace

SpeakerActions SpeakerFollower::levels(double now, const std::vector<MicLevel>& mics,
                                       const SpeakerSettings& speaker, const CutSettings& cuts,
                                       const SpeakerView& view) {
    SpeakerActions actions;
    // Switching the follower off forgets every microphone, the scene and any pending or sent cut.
    if (!speaker.enabled) {
        reset();
        return actions;
    }
    // Cleared on every call, then set to the end of a pending attack and possibly lowered by
    // `_why_not` to the end of a minimum shot.
    _check_at.reset();
    _hear(now, mics, speaker.threshold_db);
    _settle(now, _read(), speaker.attack_seconds);
    if (_pending) {
        _check_at = _pending_since + speaker.attack_seconds;
    }
    _follow(now, speaker, cuts, view, actions);
    return actions;
}

std::optional<int> SpeakerFollower::speaker() const {
    return _scene.scene == Scene::Lead ? std::optional<int>(_scene.lead) : std::nullopt;
}

bool SpeakerFollower::crosstalk() const { return _scene.scene == Scene::Crowd; }

// Assigning a default-constructed follower clears all state at once.
void SpeakerFollower::reset() { *this = SpeakerFollower(); }

void SpeakerFollower::_hear(double now, const std::vector<MicLevel>& mics, double threshold_db) {
    // A camera with two microphones is as loud as the louder; one missing from this update is silent.
    std::map<int, double> loudest;
    for (const MicLevel& mic : mics) {
        const auto [it, added] = loudest.emplace(mic.input, mic.db);
        if (!added) {
            it->second = std::max(it->second, mic.db);
        }
        _mics.try_emplace(mic.input);
    }
    // A loud input stores its level and time. A quiet or missing one keeps talking, at its last
    // loud level, until more than `SPEAKER_HANG_SECONDS` have passed since it was last loud.
    // Inputs are never removed from `_mics`.
    for (auto& [input, mic] : _mics) {
        const auto level = loudest.find(input);
        if (level != loudest.end() && level->second >= threshold_db) {
            mic.db = level->second;
            mic.last_loud = now;
            mic.talking = true;
        } else if (mic.talking && now - mic.last_loud > SPEAKER_HANG_SECONDS + SLACK) {
            mic.talking = false;
        }
    }
}

SpeakerFollower::Reading SpeakerFollower::_read() const {
    double top = -std::numeric_limits<double>::infinity();
    for (const auto& [input, mic] : _mics) {
        if (mic.talking) {
            top = std::max(top, mic.db);
        }
    }
    Reading reading;
    for (const auto& [input, mic] : _mics) {
        // Every talking input less than `SPEAKER_MARGIN_DB` below the loudest talking one counts
        // as speaking. Exactly one makes a Lead, two or more a Crowd, and none leaves the
        // reading's default scene.
        if (mic.talking && top - mic.db < SPEAKER_MARGIN_DB) {
            reading.crowd.push_back(input);  // the map keeps them ascending
        }
    }
    if (reading.crowd.size() == 1) {
        reading.scene = Scene::Lead;
        reading.lead = reading.crowd.front();
        reading.crowd.clear();
    } else if (!reading.crowd.empty()) {
        reading.scene = Scene::Crowd;
    }
    return reading;
}

void SpeakerFollower::_settle(double now, Reading reading, double attack_seconds) {
    // Who talks at once may change within a crowd without starting its attack again.
    const auto same = [](const Reading& a, const Reading& b) {
        return a.scene == b.scene && (a.scene != Scene::Lead || a.lead == b.lead);
    };
    // The same scene (and, for a Lead, the same input) is taken over at once and drops any pending
    // change. A different reading that flickers back to the current one therefore loses its
    // attack.
    if (same(reading, _scene)) {
        _scene = std::move(reading);
        _pending.reset();
        return;
    }
    // Silence cuts nothing, so it needs no attack; whoever talks next starts theirs afresh.
    if (reading.scene != Scene::Silence) {
        if (!_pending || !same(*_pending, reading)) {
            _pending_since = now;
        }
        _pending = std::move(reading);
        // The attack is measured up to when the pending voices were last heard, not up to `now`,
        // so a voice held only by the hang does not complete it.
        if (!elapsed(_loud_until(*_pending), _pending_since, attack_seconds)) {
            return;
        }
        reading = std::move(*_pending);
    }
    _scene = std::move(reading);
    _pending.reset();
    _told.clear();
}

// The hang keeps a voice that just stopped in the reading, but it must not count towards the
// attack: an interruption is as long as it was heard, not as long as it was remembered.
double SpeakerFollower::_loud_until(const Reading& reading) const {
    if (reading.scene == Scene::Lead) {
        return _mics.at(reading.lead).last_loud;
    }
    // Crosstalk lasts while at least two of them are heard: until the second most recent.
    std::vector<double> times;
    for (const int input : reading.crowd) {
        times.push_back(_mics.at(input).last_loud);
    }
    // A Crowd always has at least two inputs, so `times[1]` exists. Last loud times 5.0, 5.3 and
    // 4.8 sort as 5.3 and 5.0, so crosstalk lasts until 5.0.
    std::partial_sort(times.begin(), times.begin() + 2, times.end(), std::greater<>());
    return times[1];
}

// The lead's figure is its last loud level, which stays in place during the hang.
std::string SpeakerFollower::_head() const {
    if (_scene.scene == Scene::Lead) {
        return "Speaker on input " + std::to_string(_scene.lead) + " (" + whole_db(_mics.at(_scene.lead).db) +
               " dB)";
    }
    std::string inputs;
    for (const int input : _scene.crowd) {
        inputs += (inputs.empty() ? "" : ", ") + std::to_string(input);
    }
    return "Several speakers (inputs " + inputs + ")";
}

void SpeakerFollower::_follow(double now, const SpeakerSettings& speaker, const CutSettings& cuts,
                              const SpeakerView& view, SpeakerActions& actions) {
    if (_scene.scene == Scene::Silence) {
        return;
    }
    const auto tell = [&](Reason reason, LogLevel level, const std::string& why) {
        if (_told.insert(reason).second) {
            actions.lines.push_back({level, _head() + ": " + why});
        }
    };
    const bool crowd = _scene.scene == Scene::Crowd;
    if (crowd && !speaker.wide_input) {
        tell(Reason::NoWideShot, LogLevel::Info, "no wide shot is set" + staying(view));
        return;
    }
    const int target = crowd ? *speaker.wide_input : _scene.lead;
    // The resend guard is only cleared once the target is on air.
    if (view.live == target) {
        // On air: should the programme be taken away, a fresh attempt may say why it waits.
        _told.clear();
        _sent.reset();
        return;
    }
    if (_sent && _sent->target == target && _sent->from == view.live &&
        !elapsed(now, _sent->at, SPEAKER_RESEND_SECONDS)) {
        return;
    }
    if (const auto refusal = _why_not(now, target, cuts, view)) {
        // A running transition and a minimum shot are logged at Debug, and every other refusal at
        // Info; each is logged only once until `_told` is cleared.
        const bool waits = refusal->first == Reason::InTransition || refusal->first == Reason::MinShot;
        tell(refusal->first, waits ? LogLevel::Debug : LogLevel::Info, refusal->second);
        return;
    }
    actions.cut_to = target;
    actions.lines.push_back(
        {LogLevel::Info, _head() + (crowd ? ": switching to the wide shot on input " + std::to_string(target)
                                          : ": switching")});
    _told.clear();
    // Remembers the target, the input that was live and the time, for the resend guard.
    _sent = Sent{target, view.live, now};
}

std::optional<std::pair<SpeakerFollower::Reason, std::string>> SpeakerFollower::_why_not(
    double now, int target, const CutSettings& cuts, const SpeakerView& view) {
    const std::string input = "input " + std::to_string(target);
    if (!view.connected) {
        return std::pair{Reason::NotConnected, "the switcher is not connected, staying"};
    }
    const InputSettings* to = row_of(cuts, target);
    if (to == nullptr || !to->enabled) {
        return std::pair{Reason::NotEnabled, input + " is not enabled" + staying(view)};
    }
    const InputSettings* live = row_of(cuts, view.live);
    if (live != nullptr && live->never_cut_to.contains(target)) {
        return std::pair{Reason::NeverCutTo,
                         "input " + std::to_string(live->id) + " never cuts to " + input + ", staying"};
    }
    if (view.held) {
        return std::pair{Reason::Held, "Hold is on" + staying(view)};
    }
    if (view.in_transition) {
        return std::pair{Reason::InTransition, "a cut is still running, waiting"};
    }
    if (view.live) {
        // The live row's min, or `DEFAULT_MIN_SHOT_SECONDS`; with no live input there is no
        // minimum shot. An input live since 10 with a min of 4 refuses until 14, and 14 is offered
        // to `_check_at`.
        const int min_shot = live != nullptr && live->min ? *live->min : DEFAULT_MIN_SHOT_SECONDS;
        if (!elapsed(now, view.live_since, min_shot)) {
            const double shot_ends = view.live_since + min_shot;
            _check_at = _check_at ? std::min(*_check_at, shot_ends) : shot_ends;
            return std::pair{Reason::MinShot, "input " + std::to_string(*view.live) + " keeps its " +
                                                  std::to_string(min_shot) + " s minimum shot, waiting"};
        }
    }
    return std::nullopt;
}

}  // namespace morvane
