// What the audio commands do to the state cache: which mixer, its inputs, and
// one level per input, measured where a speaker shows (before the fader).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "atem/protocol/commands.h"
#include "feed.h"
#include "hex.h"

namespace morvane::atem::proto {
namespace {

// Checks how audio commands fill the mixer part of SwitcherState: which mixer kind the last config
// command chose, the audio input list in description order, and one level per input from
// audio_levels(). input() and meter() build input descriptions and per-source meter readings.
// Conversion is pinned both ways, with SILENCE_DB as the floor and clamping at 0 dB. A
// MixerKind::Fairlight input's level is the loudest input-side channel of its sources, read before
// the fader. A new mixer config clears the old inputs and levels. Inputs, sources and levels stop
// growing at MAX_INPUTS and MAX_AUDIO_SOURCES.
template <typename Cmd>
Cmd input(uint16_t id, uint8_t type, uint16_t port) {
    Cmd c;
    c.id = id;
    c.type = type;
    c.port_type = port;
    return c;
}
// One template serves both input command types, because both expose id, type and port_type.
const auto classic_input = input<AudioInputCmd>;
const auto fairlight_input = input<FairlightInputCmd>;

FairlightSourceLevelsCmd meter(uint16_t input, int64_t source, int16_t in_left, int16_t in_right,
                               int16_t after_fader) {
    FairlightSourceLevelsCmd c;
    c.input = input;
    c.source = source;
    c.input_left = in_left;
    c.input_right = in_right;
    // Both after-fader channels get the same value. The tests set it to silence or full scale to
    // show it never drives the reported level.
    c.left = c.right = after_fader;
    return c;
}

TEST(AudioLevelConversion, ClassicAndFairlightRawValuesReadAsDbfs) {
    struct Case {
        uint32_t classic_raw;
        double db;
    } const classic[] = {
        {0x00800000, 0.0}, {0x00400000, -6.0206}, {0x0003F273, -30.22}, {0, SILENCE_DB}, {1, SILENCE_DB}};
    // Raw 0x00800000 reads as 0 dBFS, and halving it to 0x00400000 loses 6.02 dB, so the raw word
    // scales linearly with amplitude. Both 0 and 1 fall to SILENCE_DB.
    for (const auto& c : classic) {
        SCOPED_TRACE(c.classic_raw);
        EXPECT_NEAR(classic_level_db(c.classic_raw), c.db, 0.01);
    }
    // The reverse mapping rounds back to the same raw words, and minus infinity maps to 0.
    EXPECT_EQ(classic_level_raw(0.0), 0x00800000u);
    EXPECT_EQ(classic_level_raw(-6.0206), 0x00400000u);
    EXPECT_EQ(classic_level_raw(-std::numeric_limits<double>::infinity()), 0u);

    struct FCase {
        int16_t raw;
        double db;
    } const fairlight[] = {{-1850, -18.5}, {0, 0.0}, {-10000, SILENCE_DB}, {-32768, SILENCE_DB}, {250, 0.0}};
    // Fairlight raw values are hundredths of a dB, so -1850 reads as -18.5 dB. Both -10000 and
    // -32768 read as silence, and a positive 250 clamps to 0.
    for (const auto& c : fairlight) {
        SCOPED_TRACE(c.raw);
        EXPECT_DOUBLE_EQ(fairlight_level_db(c.raw), c.db);
    }
    EXPECT_EQ(fairlight_level_raw(-18.5), -1850);
    // Going back, minus infinity and NaN both map to the -10000 floor, and +3 dB clamps to 0.
    EXPECT_EQ(fairlight_level_raw(-std::numeric_limits<double>::infinity()), -10000);
    EXPECT_EQ(fairlight_level_raw(std::nan("")), -10000);
    EXPECT_EQ(fairlight_level_raw(3.0), 0);
}

TEST(AudioInputs, VideoInputOfEachKindOfAudioInput) {
    struct Case {
        uint16_t id;
        uint8_t type;
        std::optional<uint16_t> video;
    } const cases[] = {
        {3, audio_type::EMBEDDED, 3},
        {40, audio_type::EMBEDDED, 40},
        {2001, audio_type::MEDIA_PLAYER, 3010},
        {2002, audio_type::MEDIA_PLAYER, 3020},
        {1301, audio_type::EXTERNAL, std::nullopt},
        {1001, audio_type::EXTERNAL, std::nullopt},
        {1501, audio_type::MADI, std::nullopt},
        {65535, audio_type::MEDIA_PLAYER, std::nullopt},
    };
    // An embedded input maps to the video input with its own id. Media-player ids 2001 and 2002
    // map to 3010 and 3020. External and MADI inputs, and an id like 65535, have no video input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        AudioInput in;
        in.id = c.id;
        in.type = c.type;
        EXPECT_EQ(in.video_input(), c.video);
    }
}

TEST(AudioState, ClassicInputsAndTheirLevelsInDescriptionOrder) {
    SwitcherState s;
    // This config selects MixerKind::Classic. The three inputs fed next are kept in arrival order
    // (2, 1, 1301), not sorted by id.
    EXPECT_EQ(feed(s, AudioMixerConfigCmd{3, 0, 1}).known, true);
    feed(s, classic_input(2, audio_type::EMBEDDED, 2));
    feed(s, classic_input(1, audio_type::EMBEDDED, 1));
    feed(s, classic_input(1301, audio_type::EXTERNAL, 512));
    EXPECT_EQ(s.mixer, MixerKind::Classic);
    ASSERT_EQ(s.audio_inputs.size(), 3u);
    EXPECT_EQ(s.audio_inputs[2], (AudioInput{1301, audio_type::EXTERNAL, 512, {}}));
    // A described input has no level until a levels command arrives.
    EXPECT_TRUE(s.audio_levels().empty());

    AudioLevelsCmd levels;
    levels.master = {0x0003F273, 0, 0, 0};
    levels.ids = {1, 2, 1301, 999};  // 999 was never described
    levels.inputs = {
        {0, 0x00400000, 0x00800000, 0x00800000}, {0, 0, 0, 0}, {0x00080000, 0, 0, 0}, {1, 1, 1, 1}};
    const auto result = feed(s, levels);
    EXPECT_TRUE(result.levels);
    // The louder channel counts; a peak does not.
    const std::vector<AudioLevel> want = {
        {2, SILENCE_DB}, {1, classic_level_db(0x00400000)}, {1301, classic_level_db(0x00080000)}};
    // Results come in description order (2, 1, 1301), not in the command's id order. Input 1's row
    // yields the 0x00400000 channel, and input 1301 gets its 0x00080000 first word.
    EXPECT_EQ(s.audio_levels(), want);
    // The master's first word, 0x0003F273, gives about -30.22 dB, the same value as in the
    // conversion test.
    EXPECT_NEAR(s.master_level.value_or(0), -30.22, 0.01);
    EXPECT_FALSE(s.classic_levels.contains(999));
}

TEST(AudioState, FairlightLevelIsTheLoudestSourceBeforeDynamicsAndFader) {
    SwitcherState s;
    feed(s, FairlightConfigCmd{2, 0});
    feed(s, fairlight_input(1, audio_type::EMBEDDED, 2));
    feed(s, fairlight_input(1301, audio_type::EXTERNAL, 512));
    FairlightSourceCmd strip;
    strip.input = 1;
    strip.source = -256;
    feed(s, strip);
    strip.source = -255;
    feed(s, strip);
    // Source -255 was announced a second time here, but the source list holds it once.
    feed(s, strip);  // announced twice, kept once
    EXPECT_EQ(s.mixer, MixerKind::Fairlight);
    EXPECT_EQ(s.audio_inputs[0].sources, (std::vector<int64_t>{-256, -255}));

    // Fader pulled down to silence: the input level still shows the speaker.
    EXPECT_TRUE(feed(s, meter(1, -256, -4000, -3500, -10000)).levels);
    feed(s, meter(1, -255, -2000, -6000, -10000));
    feed(s, meter(1301, -256, -10000, -10000, 0));
    feed(s, meter(77, -256, 0, 0, 0));  // an input never described
    FairlightMasterLevelsCmd master;
    master.left = -900;
    master.right = -1100;
    EXPECT_TRUE(feed(s, master).levels);

    // Input 1's source -256 reads max(-40, -35) = -35 dB and source -255 reads max(-20, -60) = -20
    // dB, so the louder -20 wins. Input 1301 is silent despite its 0 after-fader reading. Input 77
    // was never described and so has no entry.
    const std::vector<AudioLevel> want = {{1, -20.0}, {1301, SILENCE_DB}};
    EXPECT_EQ(s.audio_levels(), want);
    // The master level is the louder of -9.0 and -11.0.
    EXPECT_EQ(s.master_level, -9.0);

    // A split undone: the second channel's strip goes, and its level with it.
    feed(s, FairlightSourceDeleteCmd{1, -255});
    EXPECT_EQ(s.audio_inputs[0].sources, (std::vector<int64_t>{-256}));
    // With -255 gone, input 1 falls back to its one remaining source, which reads -35 dB.
    EXPECT_EQ(s.audio_levels().at(0), (AudioLevel{1, -35.0}));
}

TEST(AudioState, ANewMixerDescriptionForgetsTheOldOne) {
    SwitcherState s;
    feed(s, AudioMixerConfigCmd{1, 0, 0});
    feed(s, classic_input(1, audio_type::EMBEDDED, 1));
    AudioLevelsCmd levels;
    levels.ids = {1};
    levels.inputs = {{0x00800000, 0, 0, 0}};
    feed(s, levels);
    // Switching the mixer kind clears the inputs and levels that came from the classic
    // description.
    feed(s, FairlightConfigCmd{1, 0});
    EXPECT_EQ(s.mixer, MixerKind::Fairlight);
    EXPECT_TRUE(s.audio_inputs.empty());
    EXPECT_TRUE(s.audio_levels().empty());
    feed(s, levels);  // classic meters on a Fairlight switcher mean nothing
    EXPECT_TRUE(s.classic_levels.empty());
}

TEST(AudioState, AHostileSwitcherCannotGrowTheCache) {
    SwitcherState s;
    // The config announces 255 inputs, and the loop offers MAX_INPUTS + 50 ids, but the cache
    // stops at MAX_INPUTS either way.
    feed(s, FairlightConfigCmd{255, 0});
    for (uint32_t id = 0; id < MAX_INPUTS + 50; ++id)
        feed(s, fairlight_input(static_cast<uint16_t>(id), 0, 1));
    EXPECT_EQ(s.audio_inputs.size(), MAX_INPUTS);
    FairlightSourceCmd strip;
    strip.input = 5;
    // Each round announces a strip on input 5 and meters a source that was never announced. Both
    // the strip list and fairlight_levels stop at MAX_AUDIO_SOURCES.
    for (int64_t source = 0; source < 100; ++source) {
        strip.source = source;
        feed(s, strip);
        feed(s, meter(5, source + 1000, -100, -100, 0));  // meters of sources never announced
    }
    EXPECT_EQ(s.audio_inputs[5].sources.size(), MAX_AUDIO_SOURCES);
    EXPECT_EQ(s.fairlight_levels.size(), MAX_AUDIO_SOURCES);

    // An AMLv whose count promises more than its body holds, and one cut short.
    SwitcherState c;
    feed(c, AudioMixerConfigCmd{1, 0, 0});
    // The leading ff bytes stand for the count, far beyond the few entries this body holds.
    // Decoding fails, so nothing is applied.
    const Bytes huge = test::hex("ff ff ff ff" + std::string(32 * 3, '0') + "00 01 00 02");
    EXPECT_FALSE(apply_command(c, RawCommand{"AMLv", huge}).applied);
    AudioLevelsCmd two;
    two.ids = {1, 2};
    two.inputs = {{1, 1, 1, 1}, {2, 2, 2, 2}};
    const Bytes body = two.encode();
    // One byte short of a valid encoding is rejected, while the full encoding applies, so the
    // length check holds exactly at the boundary.
    EXPECT_FALSE(apply_command(c, RawCommand{"AMLv", Body(body).first(body.size() - 1)}).applied);
    EXPECT_TRUE(apply_command(c, RawCommand{"AMLv", body}).applied);
}

}  // namespace
}  // namespace morvane::atem::proto
