// Reading the configuration and presets files: defaults, filling up to four presets, the older
// single-preset layout, and files that are broken in every way we could think of.
#include <gtest/gtest.h>

#include <functional>

#include "config/config_manager.h"
#include "scratch_dir.h"

namespace morvane {
namespace {

using test::ScratchDir;
using test::write_bytes;

// Writes the text byte for byte under the configuration file's usual name in a new ScratchDir and
// reads it back with load_config, so each case gets a file of its own.
AppConfig load_text(const std::string& text) {
    ScratchDir dir;
    write_bytes(dir / "switcher_config.json", text);
    return load_config(dir / "switcher_config.json");
}

// With no file present, every preset field and every global setting must take its default.
TEST(ConfigRead, MissingFileGivesTheDefaults) {
    ScratchDir dir;
    const AppConfig config = load_config(dir / "switcher_config.json");
    ASSERT_EQ(config.presets.size(), 4U);
    for (int i = 0; i < 4; ++i) {
        const Preset& p = config.presets[i];
        EXPECT_EQ(p.name, "Preset " + std::to_string(i + 1));
        EXPECT_EQ(p.timer_interval, 100);
        EXPECT_EQ(p.organic, 0);
        EXPECT_EQ(p.timer_mode, "Simple");
        EXPECT_EQ(p.burst_count, 3);
        EXPECT_EQ(p.burst_interval, 3);
        EXPECT_TRUE(p.checkbox_states.empty() && p.priority_states.empty() && p.dwell_times.empty() &&
                    p.min_times.empty() && p.max_times.empty() && p.never_cut_to.empty());
        EXPECT_EQ(p.switch_mode, "Cut");
        EXPECT_EQ(p.transition_type, "Mix");
        EXPECT_EQ(p.transition_rate, 25);
    }
    EXPECT_EQ(config.active_preset, 0);
    EXPECT_EQ(config.ip_address, "");
    EXPECT_EQ(config.log_level, "INFO");
    EXPECT_FALSE(config.log_to_file);
    EXPECT_TRUE(config.show_timer);
    EXPECT_FALSE(config.show_console);
    EXPECT_FALSE(config.midi_enabled);
    EXPECT_EQ(config.midi_port, "");
    EXPECT_TRUE(config.midi_preset_pc);
    EXPECT_EQ(config.midi_organic_cc, 1);
    EXPECT_EQ(config.midi_timer_cc, 7);
    EXPECT_EQ(config.midi_cut_note, 60);
    EXPECT_FALSE(config.rest_enabled);
    EXPECT_EQ(config.rest_port, 8765);
    EXPECT_FALSE(std::filesystem::exists(dir / "switcher_config.json")) << "reading creates nothing";
}

// Presets are matched by position: a preset without a name takes "Preset N" from its index, and
// the active preset is clamped to the four presets that result.
TEST(ConfigRead, PresetsArePaddedOrCutToFourAndTheActivePresetHeldInRange) {
    const auto names = [](const AppConfig& c) {
        std::vector<std::string> out;
        for (const Preset& p : c.presets) out.push_back(p.name);
        return out;
    };
    // Two presets are read and two default ones are added; active_preset 7 is past the last index,
    // so it becomes 3.
    const AppConfig two =
        load_text(R"({"presets": [{"name": "A"}, {"timer_interval": 9}], "active_preset": 7})");
    EXPECT_EQ(names(two), (std::vector<std::string>{"A", "Preset 2", "Preset 3", "Preset 4"}));
    EXPECT_EQ(two.presets[1].timer_interval, 9);
    EXPECT_EQ(two.active_preset, 3);

    // Six presets are cut to the first four. The empty object at index 2 keeps the default name
    // "Preset 3", and "5" and "6" are dropped.
    const AppConfig six = load_text(
        R"({"presets": [{"name": "1"}, {"name": "2"}, {}, {"name": "4"}, {"name": "5"}, {"name": "6"}]})");
    EXPECT_EQ(names(six), (std::vector<std::string>{"1", "2", "Preset 3", "4"}));
    EXPECT_EQ(six.active_preset, 0);

    // The clamp uses the padded count of four, not the empty list that was read. So -2 becomes 0
    // and 2 stays 2.
    EXPECT_EQ(load_text(R"({"presets": [], "active_preset": -2})").active_preset, 0);
    EXPECT_EQ(load_text(R"({"presets": [], "active_preset": 2})").active_preset, 2);
}

// A file with per-preset fields at its top level and no presets member is read into preset 0, and
// the other three stay default.
TEST(ConfigRead, SinglePresetLayoutIsMigrated) {
    const AppConfig config = load_text(R"({
        "ip_address": "10.0.0.9", "log_level": "WARNING", "log_to_file": true,
        "show_timer": false, "show_console": true, "active_preset": 2,
        "timer_interval": 42, "switch_mode": "Auto", "transition_type": "Dip", "transition_rate": 12,
        "checkbox_states": {"1": false, " 2 ": true, "x": true}, "priority_states": {"1": 9},
        "organic": 7, "timer_mode": "Burst", "burst_count": 9, "dwell_times": {"1": 30},
        "never_cut_to": {"1": [2]}, "midi_enabled": true, "rest_port": 9000, "rest_enabled": true,
        "midi_port": "X", "midi_cut_note": 1})");
    Preset first = default_presets()[0];
    // Only these six fields are carried over. The file's organic, timer_mode, burst_count,
    // dwell_times and never_cut_to are left at preset 0's defaults.
    first.timer_interval = 42;
    first.switch_mode = "Auto";
    first.transition_type = "Dip";
    first.transition_rate = 12;
    // The key " 2 " is trimmed to input 2. The key "x" is not a number and is dropped without
    // failing the load.
    first.checkbox_states = {{1, false}, {2, true}};
    first.priority_states = {{1, 9}};
    std::vector<Preset> expected = default_presets();
    expected[0] = first;
    EXPECT_EQ(config.presets, expected);

    GlobalSettings settings;
    settings.ip_address = "10.0.0.9";
    settings.log_level = "WARNING";
    settings.log_to_file = true;
    settings.show_timer = false;
    settings.show_console = true;
    EXPECT_EQ(static_cast<const GlobalSettings&>(config), settings)
        << "active preset, MIDI and HTTP settings are not taken from the old layout";

    // A file with neither a presets member nor any per-preset field still loads as four default
    // presets, and its globals are kept.
    const AppConfig bare = load_text(R"({"ip_address": "1.2.3.4"})");
    EXPECT_EQ(bare.presets, default_presets());
    EXPECT_EQ(bare.ip_address, "1.2.3.4");
}

// Files the program did not write. Each must load without throwing; what it yields is checked.
TEST(ConfigRead, MalformedFilesFallBackPerFileOrPerField) {
    // A default-constructed AppConfig is the result expected when the whole file is unusable.
    const AppConfig defaults;
    // Each case carries its own check. Some breakage discards the whole file, such as bad JSON, a
    // non-object top level, or 100000 nested brackets that must not throw. Other breakage costs
    // only the one field.
    const struct {
        const char* what;
        std::string text;
        std::function<void(const AppConfig&)> check;
    } cases[] = {
        {"empty", "", [&](const AppConfig& c) { EXPECT_EQ(c, defaults); }},
        {"not JSON", "{\"presets\": [", [&](const AppConfig& c) { EXPECT_EQ(c, defaults); }},
        {"cut short", "{\n  \"ip_address\": \"1.2.3.4\",\n  \"presets\": [\n    {\n      \"na",
         [&](const AppConfig& c) { EXPECT_EQ(c, defaults); }},
        {"invalid UTF-8", "{\"ip_address\": \"\xff\xfe\", \"presets\": []}",
         [&](const AppConfig& c) { EXPECT_EQ(c, defaults); }},
        {"top level a list", "[{\"presets\": []}]", [&](const AppConfig& c) { EXPECT_EQ(c, defaults); }},
        {"top level a number", "17", [&](const AppConfig& c) { EXPECT_EQ(c, defaults); }},
        {"byte-order mark", "\xEF\xBB\xBF{\"presets\": [], \"ip_address\": \"1.2.3.4\"}",
         [](const AppConfig& c) { EXPECT_EQ(c.ip_address, "1.2.3.4"); }},
        {"presets not a list", R"({"presets": {"name": "x"}, "rest_port": 9000})",
         [](const AppConfig& c) {
             // The presets member has the wrong type and falls back by itself; rest_port beside it
             // is still read.
             EXPECT_EQ(c.presets, default_presets());
             EXPECT_EQ(c.rest_port, 9000);
         }},
        {"presets null", R"({"presets": null, "ip_address": "a"})",
         [](const AppConfig& c) {
             EXPECT_EQ(c.presets, default_presets());
             EXPECT_EQ(c.ip_address, "a");
         }},
        {"elements not objects", R"({"presets": [3, {"name": "B"}, "x", null]})",
         [](const AppConfig& c) {
             // Elements that are not objects become the default preset for their index, and the
             // object at index 1 is still read.
             EXPECT_EQ(c.presets[0], default_presets()[0]);
             EXPECT_EQ(c.presets[1].name, "B");
             EXPECT_EQ(c.presets[2], default_presets()[2]);
         }},
        {"wrong-typed and null members", R"({"presets": [{"name": 5, "timer_interval": "30", "organic": null,
            "timer_mode": 1, "burst_count": 4.0, "burst_interval": 2.5, "switch_mode": ["Auto"],
            "transition_rate": true, "checkbox_states": [true], "dwell_times": "x"}],
            "ip_address": 10, "active_preset": "2", "log_to_file": "yes", "show_timer": 0,
            "midi_port": null, "rest_port": 1e12, "midi_cut_note": -5, "log_level": "info"})",
         [](const AppConfig& c) {
             // Every member of the wrong type or null keeps its default. That includes
             // burst_interval 2.5 and rest_port 1e12, which stays 8765.
             Preset expected = default_presets()[0];
             expected.burst_count = 4;  // a whole number written as 4.0 is still one
             EXPECT_EQ(c.presets[0], expected);
             GlobalSettings settings;
             // For these two settings, only a value of the wrong JSON type is dropped.
             settings.midi_cut_note = -5;  // of the right type: taken as it stands
             settings.log_level = "info";  // text is text; the logger decides what it means
             EXPECT_EQ(static_cast<const GlobalSettings&>(c), settings);
         }},
        {"map entries that cannot be used", R"({"presets": [{
            "checkbox_states": {"1": true, "one": true, "2": 1, "": false, "3.0": true, " -4 ": false},
            "priority_states": {"1": 7, "2": "8", "99999999999": 3},
            "min_times": {"5": 2.0, "6": null},
            "never_cut_to": {"1": [2, "3", " 4 ", "x", 1.5, null, [5]], "2": 3, "x": [1], "3": []}}]})",
         [](const AppConfig& c) {
             // Keys are trimmed, so " -4 " becomes -4. The keys "one", "", "3.0" and 99999999999,
             // which does not fit an int, are dropped. So are values of the wrong type, such as 1
             // for a bool or "8" for an int. The never-cut-to list keeps numbers and trimmed
             // numeric strings and drops the rest. A list that is not a list, like "2": 3, drops
             // its entry, while an empty list is kept.
             const Preset& p = c.presets[0];
             EXPECT_EQ(p.checkbox_states, (std::map<int, bool>{{1, true}, {-4, false}}));
             EXPECT_EQ(p.priority_states, (std::map<int, int>{{1, 7}}));
             EXPECT_EQ(p.min_times, (std::map<int, int>{{5, 2}}));
             EXPECT_EQ(p.never_cut_to, (std::map<int, std::vector<int>>{{1, {2, 3, 4}}, {3, {}}}));
         }},
        {"speaker settings that cannot be used", R"({"presets": [{
            "follow_speaker": "yes", "speaker_threshold": 5, "speaker_attack": -0.5, "wide_shot_input": 2.5,
            "microphones": {"1": 1301, "2": "1302", "3": 65536, "4": -1, "x": 7, "5": 65535.0}},
            {"follow_speaker": 1, "speaker_threshold": "-30", "speaker_attack": 11, "wide_shot_input": "5",
            "microphones": [1301]}]})",
         [](const AppConfig& c) {
             // Microphone numbers must be whole numbers from 0 to 65535. So 65535.0 is kept, while
             // 65536, -1, "1302" and key "x" are dropped. The rejected threshold 5, attack -0.5
             // and wide shot 2.5 leave their defaults.
             Preset first = default_presets()[0];
             first.microphones = InputMap<int>{{1, 1301}, {5, 65535}};
             EXPECT_EQ(c.presets[0], first);
             // In the second preset each value has the wrong type or range, and microphones is a
             // list, so the whole preset equals the default.
             EXPECT_EQ(c.presets[1], default_presets()[1]);
         }},
        {"deeply nested", std::string(100000, '[') + std::string(100000, ']'),
         [&](const AppConfig& c) { EXPECT_EQ(c, defaults); }},
    };
    // SCOPED_TRACE tags any failure with the case's name, because every case runs inside this one
    // test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(load_text(c.text));
    }
}

// A folder where the file should be is treated like an unreadable file: load_config returns the
// defaults and does not throw.
TEST(ConfigRead, PathThatIsAFolderGivesTheDefaults) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "switcher_config.json");
    EXPECT_EQ(load_config(dir / "switcher_config.json"), AppConfig{});
}

// Importing presets, unlike load_config, reports failure by throwing ConfigError, whose message
// must say what was wrong.
TEST(ConfigRead, PresetsFileFailuresReachTheCallerWithADescription) {
    const struct {
        const char* what;
        std::optional<std::string> text;  // none: no file at all
        const char* in_description;
    } cases[] = {
        {"no such file", std::nullopt, "no such file"},
        {"not JSON", "hello", "not valid JSON"},
        {"empty", "", "not valid JSON"},
        {"invalid UTF-8", "{\"presets\": [{\"name\": \"\xc3\x28\"}]}", "not valid JSON"},
        {"top level a list", "[]", "does not hold a JSON object"},
        {"presets not a list", R"({"presets": 4})", "\"presets\" is not a list"},
        {"element not an object", R"({"presets": [{}, 2]})", "preset 2 is not an object"},
        {"bad map key", R"({"presets": [{"dwell_times": {"cam": 3}}]})", "\"cam\" is not an input number"},
        {"bad microphone key", R"({"presets": [{"microphones": {"cam": 1301}}]})",
         "\"cam\" is not an input number"},
        {"bad never-cut-to element", R"({"presets": [{"never_cut_to": {"1": ["two"]}}]})",
         "\"two\" is not an input number"},
    };
    // Each case gets a new folder, so the "no such file" case finds nothing left over from the one
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.text) {
            write_bytes(dir / "p.json", *c.text);
        }
        // Reaching ADD_FAILURE means the load returned normally, which counts as a failure for
        // these inputs.
        try {
            load_presets_only(dir / "p.json");
            ADD_FAILURE() << "no failure";
        } catch (const ConfigError& e) {
            // Only a fragment of the message is required. The surrounding wording may change, but
            // the offending key or position must appear.
            EXPECT_NE(std::string(e.what()).find(c.in_description), std::string::npos) << e.what();
        }
    }
    // A well-formed object that simply lacks presets is not an error for the import.
    ScratchDir dir;
    write_bytes(dir / "p.json", R"({"ip_address": "x"})");
    EXPECT_EQ(load_presets_only(dir / "p.json"), default_presets()) << "no presets member: four defaults";
}

}  // namespace
}  // namespace morvane
