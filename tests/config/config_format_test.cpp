// The text of the two files, byte for byte, and what survives a write and a read.
#include <gtest/gtest.h>

#include "config/config_manager.h"
#include "config/preset_json.h"
#include "scratch_dir.h"

namespace morvane {
namespace {

using test::read_bytes;
using test::ScratchDir;

std::string golden(const char* name) { return read_bytes(std::filesystem::path(GOLDEN_DIR) / name); }

// The golden files have the line ends of Linux and macOS; the files are written with the
// platform's own.
std::string with_line_ends(const std::string& text, std::string_view line_end) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string(line_end) : std::string(1, c);
    }
    return out;
}

std::string native_golden(const char* name) { return with_line_ends(golden(name), NATIVE_LINE_END); }

Preset full_preset() {
    Preset p;
    p.name = "Show";
    p.timer_interval = 45;
    p.organic = 4;
    p.timer_mode = "Burst";
    p.burst_count = 5;
    p.burst_interval = 2;
    p.checkbox_states = {{1, true}, {2, false}, {10, true}};
    p.priority_states = {{1, 8}, {2, 1}, {10, 10}};
    p.dwell_times = {{2, 30}};
    p.min_times = {{1, 5}, {10, 12}};
    p.max_times = {{1, 60}};
    p.never_cut_to = {{1, {10, 2}}, {10, {1}}};
    p.switch_mode = "Auto";
    p.transition_type = "Wipe";
    p.transition_rate = 50;
    return p;
}

// The golden files were written by an independent JSON writer (Python's json.dumps with
// indent=2), which produces the same form: compare every byte.
TEST(ConfigFormat, WrittenTextMatchesGoldenFiles) {
    ScratchDir dir;
    save_config(dir / "defaults.json", default_presets());
    EXPECT_EQ(read_bytes(dir / "defaults.json"), native_golden("defaults.json"));

    save_presets_only(dir / "full.json", {full_preset()});
    EXPECT_EQ(read_bytes(dir / "full.json"), native_golden("full_preset.json"));

    Preset escaped;
    escaped.name = "Caf\u00e9\t\"Live\" \U0001F3AC \\ \x7f\x01/";
    save_presets_only(dir / "escaped.json", {escaped});
    EXPECT_EQ(read_bytes(dir / "escaped.json"), native_golden("escaped_name.json"));
}

// A file read and written back unchanged comes out byte for byte, also when a hand edit left
// the inputs of its per-input maps out of numeric order (hand_ordered.json, where the second
// preset's are in order).
TEST(ConfigFormat, AFileReadAndWrittenBackUnchangedKeepsEveryByte) {
    for (const char* name : {"defaults.json", "hand_ordered.json"}) {
        SCOPED_TRACE(name);
        const std::string text = native_golden(name);
        const AppConfig config = config_from_text(text);
        EXPECT_EQ(config_text(config.presets, config), text);

        ScratchDir dir;
        save_config(dir / "in.json", config.presets, config);
        const AppConfig loaded = load_config(dir / "in.json");
        save_config(dir / "out.json", loaded.presets, loaded);
        EXPECT_EQ(read_bytes(dir / "out.json"), text);
    }
}

// The speaker settings come after the others, and only those set: a value equal to the show's
// default (-30 dB) and a microphone map left empty are still the user's. speaker_preset.json was
// written by json.dumps too; its microphones are out of numeric order.
TEST(ConfigFormat, SpeakerSettingsAreWrittenOnlyWhenSetAndReadBackAsWritten) {
    Preset talk;
    talk.name = "Talk";
    talk.follow_speaker = true;
    talk.speaker_threshold = -30.0;
    talk.speaker_attack = 0.45;
    talk.wide_shot_input = 5;
    talk.microphones = InputMap<int>{{2, 1302}, {1, 1301}};
    Preset listening;
    listening.name = "Preset 2";
    listening.microphones.emplace();
    const std::vector<Preset> presets{talk, listening};

    EXPECT_EQ(presets_text(presets), native_golden("speaker_preset.json"));
    std::vector<Preset> read = presets_from_text(native_golden("speaker_preset.json"));
    read.resize(presets.size());
    EXPECT_EQ(read, presets);
    EXPECT_EQ(presets_text(read), native_golden("speaker_preset.json"));

    // A file from before these settings, read and written back, gains none of them.
    std::vector<Preset> before = presets_from_text(native_golden("full_preset.json"));
    before.resize(1);
    EXPECT_EQ(presets_text(before), native_golden("full_preset.json"));
}

TEST(ConfigFormat, WindowsLineEndsAreCarriageReturnLineFeedWithNoneAfterTheLastBrace) {
    nlohmann::ordered_json doc = {
        {"presets", nlohmann::ordered_json::array({_serialize_preset(full_preset())})}};
    EXPECT_EQ(to_file_text(doc, "\r\n"), with_line_ends(golden("full_preset.json"), "\r\n"));
    EXPECT_TRUE(to_file_text(doc, "\n").ends_with("]\n}"));
}

TEST(ConfigFormat, FourPresetsAndEverySettingSurviveAWriteAndARead) {
    ScratchDir dir;
    std::vector<Preset> presets = default_presets();
    presets[0] = full_preset();
    presets[1].name = "Caf\u00e9 \U0001F3AC \u2014 \"night\"";
    presets[1].never_cut_to = {{3, {}}, {-1, {7, 7, 2}}};
    presets[2].priority_states = {{4, 15}, {5, 0}};  // out of the slider's range: kept as stored
    presets[3].timer_mode = "Burst";
    presets[3].burst_count = 50;
    GlobalSettings settings;
    settings.ip_address = "192.168.1.240";
    settings.active_preset = 2;
    settings.log_to_file = true;
    settings.log_level = "DEBUG";
    settings.show_timer = false;
    settings.show_console = true;
    settings.midi_enabled = true;
    settings.midi_port = "nanoKONTROL2 \u00e9";
    settings.midi_preset_pc = false;
    settings.midi_organic_cc = 21;
    settings.midi_timer_cc = 22;
    settings.midi_cut_note = 36;
    settings.rest_enabled = true;
    settings.rest_port = 9000;

    save_config(dir / "config.json", presets, settings);
    const AppConfig loaded = load_config(dir / "config.json");
    EXPECT_EQ(static_cast<const GlobalSettings&>(loaded), settings);
    EXPECT_EQ(loaded.presets, presets);
    EXPECT_EQ(load_presets_only(dir / "config.json"), presets) << "the configuration file imports as presets";

    save_presets_only(dir / "presets.json", presets);
    EXPECT_EQ(load_presets_only(dir / "presets.json"), presets);
}

}  // namespace
}  // namespace morvane
