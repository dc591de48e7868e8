// The audio side of the state cache: the inputs a mixer described and the
// levels it last measured for them.
#include "atem/protocol/state.h"

#include <algorithm>
#include <limits>

namespace morvane::atem {

namespace {

// Media player audio ids start at 2001 and their video ids at 3010, ten apart.
constexpr uint16_t FIRST_MEDIA_PLAYER_AUDIO = 2001;
constexpr uint16_t FIRST_MEDIA_PLAYER_VIDEO = 3010;
constexpr uint16_t MEDIA_PLAYER_VIDEO_STEP = 10;
// More media players than any switcher has; keeps the video id in range.
constexpr uint16_t MAX_MEDIA_PLAYERS = 64;

}  // namespace

const char* mixer_name(MixerKind kind) {
    switch (kind) {
        case MixerKind::Classic:
            return "classic";
        case MixerKind::Fairlight:
            return "fairlight";
        case MixerKind::None:
            break;
    }
    return "none";
}

std::optional<uint16_t> AudioInput::video_input() const {
    if (type == audio_type::EMBEDDED) return id;
    if (type == audio_type::MEDIA_PLAYER && id >= FIRST_MEDIA_PLAYER_AUDIO &&
        id < FIRST_MEDIA_PLAYER_AUDIO + MAX_MEDIA_PLAYERS) {
        // For example, audio 2003 gives 3010 + 2 × 10 = 3030; ids 2001 to 2064 map to 3010 to
        // 3640, and any other media player id gives nothing.
        return static_cast<uint16_t>(FIRST_MEDIA_PLAYER_VIDEO +
                                     (id - FIRST_MEDIA_PLAYER_AUDIO) * MEDIA_PLAYER_VIDEO_STEP);
    }
    return std::nullopt;
}

AudioInput* SwitcherState::find_audio_input(uint16_t id) {
    const auto it =
        std::find_if(audio_inputs.begin(), audio_inputs.end(), [id](const auto& in) { return in.id == id; });
    return it == audio_inputs.end() ? nullptr : &*it;
}

AudioInput* SwitcherState::audio_input_slot(uint16_t id) {
    if (auto* known = find_audio_input(id)) return known;
    // Once MAX_INPUTS (1024) are known, existing inputs are still found but a new id gets null.
    if (audio_inputs.size() >= MAX_INPUTS) return nullptr;
    AudioInput& added = audio_inputs.emplace_back();
    added.id = id;
    return &added;
}

std::vector<AudioLevel> SwitcherState::audio_levels() const {
    std::vector<AudioLevel> out;
    for (const auto& in : audio_inputs) {
        // Classic keeps one level per audio id, so it is copied as it is.
        if (mixer == MixerKind::Classic) {
            if (const auto it = classic_levels.find(in.id); it != classic_levels.end()) {
                out.push_back({in.id, it->second});
            }
            continue;
        }
        std::optional<double> loudest;
        // The map is ordered by (index, source), so lower_bound with the smallest source id lands
        // on this input's first entry, and the loop stops at the next index.
        for (auto it = fairlight_levels.lower_bound({in.id, std::numeric_limits<int64_t>::min()});
             it != fairlight_levels.end() && it->first.first == in.id; ++it) {
            // The fold starts from SILENCE_DB, so a reading below -100 comes out as -100.
            loudest = std::max(loudest.value_or(SILENCE_DB), it->second);
        }
        // An input with no stored level is left out.
        if (loudest) out.push_back({in.id, *loudest});
    }
    return out;
}

// The levels go with the inputs because they are keyed by the old mixer's ids.
void SwitcherState::reset_mixer(MixerKind kind) {
    mixer = kind;
    audio_inputs.clear();
    classic_levels.clear();
    fairlight_levels.clear();
    master_level.reset();
}

}  // namespace morvane::atem
