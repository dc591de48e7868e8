// Following the speaker: the switcher's audio levels in, each input's microphone read from them,
// the meters fed, and the speaker's cuts sent like any other. The rules themselves live in the
// engine (SpeakerFollower); this is the adapter between them, the window and the link.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "app/gui_call_queue.h"
#include "app/switcher.h"
#include "atem/atem_controller.h"
#include "gui/level_meter.h"
#include "gui/main_window.h"

namespace morvane {

namespace {

// How long levels keep coming after the last GET /audio, so a remote that polls sees them.
constexpr double AUDIO_READ_KEEPS_LEVELS_SECONDS = 10.0;

// A readable name for an audio input of the switcher, for the microphone choice.
QString audio_input_label(const atem::AudioInput& input) {
    // An audio input tied to a video input is named after it, with a media player numbered by its
    // id minus 2000. Any other id is named by the range it falls in, numbered by its offset within
    // that range: 1003 gives "XLR 3" and 1302 gives "Mic 2". An id outside every range falls back
    // to "Audio" with the raw id.
    if (const auto video = input.video_input()) {
        if (input.type == atem::audio_type::MEDIA_PLAYER) {
            return QStringLiteral("Media player %1").arg(input.id - 2000);
        }
        return QStringLiteral("Input %1 audio").arg(*video);
    }
    const int id = input.id;
    if (id == 1301 || id == 1302) return QStringLiteral("Mic %1").arg(id - 1300);
    if (id >= 1001 && id < 1100) return QStringLiteral("XLR %1").arg(id - 1000);
    if (id >= 1101 && id < 1200) return QStringLiteral("AES/EBU %1").arg(id - 1100);
    if (id >= 1201 && id < 1300) return QStringLiteral("RCA %1").arg(id - 1200);
    if (id >= 1401 && id < 1500) return QStringLiteral("TRS %1").arg(id - 1400);
    if (id >= 1501 && id < 1600) return QStringLiteral("MADI %1").arg(id - 1500);
    return QStringLiteral("Audio %1").arg(id);
}

}  // namespace

// Each choice left unset keeps the default SpeakerSettings already holds; following alone defaults
// to off, and an unset wide shot stays unset.
SpeakerSettings Application::speaker_settings() const {
    SpeakerSettings settings;
    settings.enabled = speaker_choices.follow.value_or(false);
    settings.threshold_db = speaker_choices.threshold.value_or(settings.threshold_db);
    settings.attack_seconds = speaker_choices.attack.value_or(settings.attack_seconds);
    settings.wide_input = speaker_choices.wide_input;
    return settings;
}

// Returns early only when the choice is already stored with this value. An unset choice goes on
// even for false, so the preset then writes it to the file.
void Application::set_follow_speaker(bool enabled) {
    const bool was = speaker_choices.follow.value_or(false);
    if (was == enabled && speaker_choices.follow) {
        return;
    }
    // Asked for, even when it changes nothing: from now on the preset says so in the file.
    speaker_choices.follow = enabled;
    if (window->follow_speaker_check->isChecked() != enabled) {
        // The blocker keeps the box from emitting its toggled signal while it is brought in line.
        const QSignalBlocker quiet(window->follow_speaker_check);
        window->follow_speaker_check->setChecked(enabled);
    }
    if (was != enabled) {
        logger->info(enabled ? "Following the speaker" : "No longer following the speaker");
    }
    // Dropping the follower's state and its pending check means no attack begun under the old
    // setting finishes under the new one; following is also one reason to want levels.
    _speaker.reset();
    _speaker_timer->stop();
    _show_levels();
    _update_levels_wanted();
    save_configuration();
}

void Application::set_speaker_threshold(int db) {
    speaker_choices.threshold = db;
    for (const InputRow& row : checkboxes) {
        row.meter->set_threshold(db);
    }
    save_configuration();
}

void Application::set_speaker_attack(double seconds) {
    speaker_choices.attack = seconds;
    save_configuration();
}

void Application::choose_wide_shot(const QVariant& input) {
    // An invalid QVariant clears the wide shot instead of storing 0.
    speaker_choices.wide_input = input.isValid() ? std::optional<int>(input.toInt()) : std::nullopt;
    save_configuration();
}

void Application::choose_microphone(int input_id, const QVariant& audio_id) {
    // Set even when a choice is erased, so the map is written back even once it is empty. An
    // erased input reads its own audio id again in _microphone_level.
    microphones_set = true;
    if (audio_id.isValid()) {
        microphones[input_id] = audio_id.toInt();
    } else {
        microphones.erase(input_id);
    }
    _show_levels();
    save_configuration();
}

// The speaker controls show what the active preset holds.
void Application::_show_speaker_choices() {
    // Each control is set under a QSignalBlocker, so filling them does not come back as a user
    // change that saves the configuration.
    const SpeakerSettings settings = speaker_settings();
    {
        const QSignalBlocker quiet(window->follow_speaker_check);
        window->follow_speaker_check->setChecked(settings.enabled);
    }
    {
        const QSignalBlocker quiet(window->speaker_threshold_spin);
        // The spin box holds whole decibels: a stored -32.6 shows as -33, while the meters below
        // keep the unrounded value.
        window->speaker_threshold_spin->setValue(static_cast<int>(std::lround(settings.threshold_db)));
    }
    {
        const QSignalBlocker quiet(window->speaker_attack_spin);
        window->speaker_attack_spin->setValue(settings.attack_seconds);
    }
    std::vector<std::pair<int, QString>> inputs;
    for (const InputRow& row : checkboxes) {
        inputs.emplace_back(row.value, row.name);
    }
    window->fill_wide_shot_choice(inputs, settings.wide_input);
    for (const InputRow& row : checkboxes) {
        row.meter->set_threshold(settings.threshold_db);
    }
    _speaker.reset();
    _update_levels_wanted();
}

void Application::_read_audio_inputs() {
    // Cleared first, so that with no controller the list of choices is empty rather than stale.
    microphone_choices.clear();
    if (!atem_controller) return;
    for (const atem::AudioInput& input : atem_controller->audio_inputs()) {
        microphone_choices.emplace_back(input.id, audio_input_label(input));
    }
}

void Application::_update_levels_wanted(bool tell_anew) {
    // Levels are wanted while following, while the window is visible and not minimized, or within
    // 10 s of the last GET /audio: a read at 100.0 keeps them until the clock reaches 110.0.
    const bool meters_seen = window && window->isVisible() && !window->isMinimized();
    const bool read_lately =
        _audio_read_at && _options.clock() - *_audio_read_at < AUDIO_READ_KEEPS_LEVELS_SECONDS;
    const bool wanted = speaker_settings().enabled || meters_seen || read_lately;
    // With no controller the wish is only recorded. Otherwise the link is told only when the wish
    // changes, unless tell_anew is set, which connect_to_atem uses so a fresh controller hears it.
    if (!atem_controller || (wanted == _levels_wanted && !tell_anew)) {
        _levels_wanted = wanted;
        return;
    }
    _levels_wanted = wanted;
    atem_controller->set_levels_wanted(wanted);
    // Once levels stop coming, the old ones are dropped so the meters go blank instead of
    // freezing.
    if (!wanted) {
        _audio_levels.clear();
        _show_levels();
    }
}

std::optional<double> Application::_microphone_level(int input_id) const {
    const auto chosen = microphones.find(input_id);
    // An input without a chosen microphone reads the level whose id equals its own. The result is
    // empty when no level with that id is held, for example after the levels were cleared.
    const int audio_id = chosen == microphones.end() ? input_id : chosen->second;
    const auto found =
        std::find_if(_audio_levels.begin(), _audio_levels.end(),
                     [audio_id](const atem::AudioLevel& level) { return level.id == audio_id; });
    return found == _audio_levels.end() ? std::nullopt : std::optional<double>(found->db);
}

void Application::_show_levels_soon() {
    // While the ring animates, the meters change in its next frame: one paint for both.
    if (_display_timer->isActive()) {
        _meters_behind = true;
    } else {
        _show_levels();
    }
}

void Application::_show_levels() {
    // The speaker is marked only while following. Otherwise no meter is marked, even if the
    // follower still names one.
    _meters_behind = false;
    const std::optional<int> speaker = speaker_settings().enabled ? _speaker.speaker() : std::nullopt;
    for (const InputRow& row : checkboxes) {
        row.meter->set_level(_microphone_level(row.value));
        row.meter->set_speaker(speaker && *speaker == row.value);
    }
}

void Application::_on_audio_levels(std::vector<atem::AudioLevel> levels) {
    _audio_levels = std::move(levels);
    const SpeakerSettings settings = speaker_settings();
    // The meters are fed even when nothing is followed; cuts come only while following and
    // connected.
    if (settings.enabled && _connected) {
        _follow_speaker(settings);
    }
    _show_levels_soon();
}

void Application::_follow_speaker(const SpeakerSettings& settings) {
    std::vector<MicLevel> mics;
    mics.reserve(checkboxes.size());
    for (const InputRow& row : checkboxes) {
        // Inputs with no level are left out, so the follower never sees them as silent.
        if (const auto db = _microphone_level(row.value)) mics.push_back({row.value, *db});
    }
    const std::shared_ptr<atem::AtemClient> client = _client();
    SpeakerView view;
    view.connected = client && client->connected();
    view.live = _get_current_input();
    view.live_since = _live_since;
    view.held = _engine.held();
    const CutSettings cuts = _cut_settings(view.live);
    // What the switcher says, not our own flag: a cut whose programme change never comes must not
    // hold the speaker off for good (the follower asks again after a second by itself).
    view.in_transition = view.connected && cuts.auto_mode && client->in_transition(0);
    const double now = _options.clock();
    const SpeakerActions actions = _speaker.levels(now, mics, settings, cuts, view);
    // The follower's next check is turned into a delay clamped to 0 through 3600 s and rounded up
    // to whole milliseconds: a check due 0.0304 s from now starts the timer at 31 ms.
    if (const auto check_at = _speaker.next_check_at()) {
        _speaker_timer->start(static_cast<int>(std::ceil(std::clamp(*check_at - now, 0.0, 3600.0) * 1000.0)));
    } else {
        _speaker_timer->stop();
    }
    _log_lines(actions.lines);
    // The follower's lines are logged even when the link is down, but no cut is sent then.
    if (!actions.cut_to || !view.connected) return;
    // A plain cut carries no style and a rate of 0; only an auto transition takes the current
    // style and rate.
    const CutCommand cut{cuts.auto_mode, *actions.cut_to,
                         cuts.auto_mode ? cuts.transition_style : std::string{},
                         cuts.auto_mode ? cuts.transition_rate : 0};
    // Our own cut, like the countdown's: the programme change it brings does not end a burst.
    _auto_cut_in_progress = true;
    _log_lines(_send_cut(*client, cut));
}

std::optional<AudioState> Application::get_audio(std::chrono::milliseconds timeout,
                                                 const std::atomic<bool>* abort) {
    // Runs on the GUI thread through the call queue, bounded by timeout and abort. The read time
    // is stamped first, so levels keep coming for the next 10 s for a remote that polls.
    return _gui_calls->ask<AudioState>(
        [this] {
            _audio_read_at = _options.clock();
            _update_levels_wanted();
            const SpeakerSettings settings = speaker_settings();
            AudioState state;
            state.follow = settings.enabled;
            state.threshold = settings.threshold_db;
            for (const InputRow& row : checkboxes) {
                state.levels.emplace_back(row.value, _microphone_level(row.value));
            }
            // As on the meters, a speaker is reported only while following.
            state.speaker = settings.enabled ? _speaker.speaker() : std::nullopt;
            return state;
        },
        timeout, abort);
}

}  // namespace morvane
