// Our client against the simulator's audio mixers, Fairlight and classic: what
// the initial state describes, no meters before the client asks, meters about
// ten times a second after, and levels set by hand, by control line and by talk script.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>

#include "atem/protocol/commands.h"
#include "control.h"
#include "sim_fixture.h"

namespace morvane::sim::testing {
namespace {

using atem::AudioInput;
using atem::MixerKind;
namespace audio_type = atem::audio_type;

// One case per mixer kind: the model to simulate, the mixer and audio inputs the client must
// report, and the command name that subscribes to levels.
struct MixerCase {
    const char* model;
    MixerKind mixer;
    std::vector<AudioInput> inputs;
    const char* subscribe;  // the command that asks for levels
};

std::vector<MixerCase> mixer_cases() {
    constexpr auto E = audio_type::EMBEDDED;
    constexpr auto X = audio_type::EXTERNAL;
    return {
        {"ATEM Mini",
         MixerKind::Fairlight,
         {{1, E, 2, {-65280}},
          {2, E, 2, {-65280}},
          {3, E, 2, {-65280}},
          {4, E, 2, {-65280}},
          {1301, X, 512, {-256}},
          {1302, X, 512, {-256}}},
         "SFLN"},
        {"ATEM Television Studio HD",
         MixerKind::Classic,
         {{1, E, 1, {}}, {2, E, 1, {}}, {3, E, 1, {}}, {4, E, 1, {}}, {1001, X, 32, {}}, {1201, X, 128, {}}},
         "SALN"},
    };
}

// Counts level reports and keeps when they came.
struct LevelCalls {
    // The listener runs on the client's thread while the test reads the times, so every access to
    // at takes this mutex.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> at;
    std::size_t count() {
        std::lock_guard lock(mutex);
        return at.size();
    }
};

// The client's latest dB for one input, or nullopt while that id has no entry in audio_levels.
std::optional<double> level_of(const atem::AtemClient& client, uint16_t id) {
    for (const auto& l : client.audio_levels()) {
        if (l.id == id) return l.db;
    }
    return std::nullopt;
}

// Levels match within 0.01 dB, which absorbs rounding on the way through the protocol.
bool level_near(const atem::AtemClient& client, uint16_t id, double db) {
    const auto level = level_of(client, id);
    return level && std::abs(*level - db) < 0.01;
}

class AudioSimTest : public ClientSimTest, public ::testing::WithParamInterface<MixerCase> {};

// One run per mixer kind: the client must see the model's mixer and inputs and get no meters
// before subscribing. After subscribing, meters arrive with spaced reports that follow simulator
// changes, and they stop once it unsubscribes.
TEST_P(AudioSimTest, DescribesTheMixerAndSendsMetersOnlyWhileAsked) {
    const MixerCase& c = GetParam();
    auto config = loopback_config();
    config.model = c.model;
    start(config);
    EXPECT_EQ(sim->mixer(), c.mixer);
    auto client = connected_client();
    EXPECT_EQ(client->mixer(), c.mixer);
    EXPECT_EQ(client->audio_inputs(), c.inputs);
    auto calls = std::make_shared<LevelCalls>();
    client->set_levels_listener([calls] {
        std::lock_guard lock(calls->mutex);
        calls->at.push_back(std::chrono::steady_clock::now());
    });

    // Not asked: a full round trip passes and no meters come.
    sim->set_audio_level(1, -20);
    // The cut, and waiting until the client sees program 3, serve as the round trip: any meters
    // sent before it would have arrived by then.
    sim->operator_cut(3);
    ASSERT_TRUE(eventually([&] { return client->program_input() == 3; }));
    EXPECT_EQ(sim->level_clients(), 0);
    EXPECT_EQ(calls->count(), 0u);
    EXPECT_TRUE(client->audio_levels().empty());

    client->set_levels_wanted(true);
    // Six reports give the five intervals used for the mean below.
    ASSERT_TRUE(eventually([&] { return calls->count() >= 6; }));
    const auto received = sim->received_commands();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().name, c.subscribe);
    // A body of 1,0,0,0 turns levels on; 0,0,0,0 turns them off again.
    EXPECT_EQ(received.back().body, (std::vector<uint8_t>{1, 0, 0, 0}));
    {
        std::lock_guard lock(calls->mutex);
        // The mean of the five gaps must be at least 50 ms, so no more than about twenty reports a
        // second.
        const auto mean = (calls->at[5] - calls->at[0]) / 5;
        EXPECT_GE(mean, std::chrono::milliseconds(50)) << "about ten a second, not a flood";
    }
    EXPECT_TRUE(level_near(*client, 1, -20));
    // One level per audio input of the model, none missing or extra.
    EXPECT_EQ(client->audio_levels().size(), c.inputs.size());

    sim->set_audio_level(c.inputs.back().id, -12.5);
    EXPECT_TRUE(eventually([&] { return level_near(*client, c.inputs.back().id, -12.5); }));

    // Unsubscribing must free the simulator's level slot, which level_clients counts.
    client->set_levels_wanted(false);
    ASSERT_TRUE(eventually([&] { return sim->level_clients() == 0; }));
    EXPECT_EQ(sim->received_commands().back().body, (std::vector<uint8_t>{0, 0, 0, 0}));
}

// Test names come from the mixer kind, so each case must use a different kind or the names would
// collide.
INSTANTIATE_TEST_SUITE_P(Mixers, AudioSimTest, ::testing::ValuesIn(mixer_cases()), [](const auto& info) {
    return std::string(info.param.mixer == MixerKind::Classic ? "Classic" : "Fairlight");
});

// A configured mixer overrides the one the model implies; None leaves no audio inputs at all.
TEST(AudioSimModels, MixerFollowsTheModelUnlessConfigured) {
    struct Case {
        const char* model;
        std::optional<MixerKind> configured;
        MixerKind mixer;
        std::size_t inputs;  // with four video inputs
    } const cases[] = {
        {"ATEM Mini Pro", std::nullopt, MixerKind::Fairlight, 6},
        {"ATEM Television Studio HD8", std::nullopt, MixerKind::Fairlight, 5},
        {"ATEM 2 M/E Constellation HD", std::nullopt, MixerKind::Fairlight, 5},
        {"ATEM Production Studio 4K", std::nullopt, MixerKind::Classic, 6},
        {"ATEM Mini", MixerKind::Classic, MixerKind::Classic, 6},
        {"ATEM Mini", MixerKind::None, MixerKind::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        SimulatorConfig config;
        config.model = c.model;
        config.mixer = c.configured;
        const AudioModel audio(config);
        EXPECT_EQ(audio.mixer(), c.mixer);
        EXPECT_EQ(audio.inputs().size(), c.inputs);
    }
}

TEST_F(ClientSimTest, NoMixerNoAudioAndNothingAskedFor) {
    auto config = loopback_config();
    config.mixer = MixerKind::None;
    start(config);
    auto client = connected_client();
    EXPECT_EQ(client->mixer(), MixerKind::None);
    EXPECT_TRUE(client->audio_inputs().empty());
    // The program change that follows shows the client has sent everything queued since asking for
    // levels, so the absence of any "S" command below is conclusive.
    client->set_levels_wanted(true);
    client->set_program_input(0, 2);
    ASSERT_TRUE(eventually([&] { return sim->program() == 2; }));
    // Both subscribe commands, SFLN and SALN, begin with "S".
    for (const auto& r : sim->received_commands()) EXPECT_NE(r.name.substr(0, 1), "S") << r.name;
}

TEST_F(ClientSimTest, LevelAndTalkLinesSetTheMeters) {
    auto config = loopback_config();
    config.model = "ATEM Mini";
    start(config);
    auto client = connected_client();
    client->set_levels_wanted(true);

    struct Line {
        std::string text;
        bool error;
    } const lines[] = {{"level 1301 -18", false}, {"level 2 silence", false},
                       {"level 3 -inf", false},   {"level 1301 loud", true},
                       {"level x -3", true},      {"talk /nonexistent/file", true}};
    for (const auto& l : lines) {
        SCOPED_TRACE(l.text);
        const auto reply = run_control_line(*sim, l.text);
        // Replies that start with "error: " are failures. A number, "silence" and "-inf" are
        // accepted as levels; a word level, a non-numeric id and an unreadable talk file are
        // rejected.
        EXPECT_EQ(reply.text.rfind("error: ", 0) == 0, l.error) << reply.text;
    }
    EXPECT_TRUE(eventually([&] { return level_near(*client, 1301, -18); }));
    // "silence" sets the level to atem::SILENCE_DB.
    EXPECT_TRUE(level_near(*client, 2, atem::SILENCE_DB));
    const auto json = state_json(*sim);
    EXPECT_NE(json.find("\"mixer\":\"fairlight\""), std::string::npos) << json;
    // The state JSON names the mixer and prints the -18 dB level without decimals.
    EXPECT_NE(json.find("{\"id\":1301,\"db\":-18}"), std::string::npos) << json;

    // A script: the first mic speaks, then the first camera's mic, in order on the simulator's clock.
    const std::string path = ::testing::TempDir() + "talk.txt";
    // Each script line holds a delay, an input id and a level. Lines starting with '#', blank
    // lines and trailing '#' comments are ignored.
    std::ofstream(path) << "# who talks\n0 1301 silence\n0.02 1 -12\n0.01 1302 -24  # a laugh\n\n";
    // A talk line that loads its script replies with empty text.
    EXPECT_EQ(run_control_line(*sim, "talk " + path).text, "");
    ASSERT_TRUE(eventually([&] { return !sim->talk_playing() && level_near(*client, 1, -12); }));
    EXPECT_TRUE(eventually(
        [&] { return level_near(*client, 1302, -24) && level_near(*client, 1301, atem::SILENCE_DB); }));
    const auto rose = sim->level_set_at(1, -30);
    const auto laughed = sim->level_set_at(1302, -30);
    ASSERT_TRUE(rose && laughed);
    // level_set_at gives the time at which each input was at the -30 dB level; 1302 got there
    // before input 1.
    EXPECT_LT(*laughed, *rose);
    EXPECT_FALSE(sim->level_set_at(1301, -10)) << "1301 never reached -10 dB";

    // A script with any bad line, here a non-numeric delay or a line missing its level, is
    // rejected with invalid_argument, even when its first line is valid.
    EXPECT_THROW(sim->play_talk_script({"0 1301 -10", "soon 1 -3"}), std::invalid_argument);
    EXPECT_THROW(sim->play_talk_script({"0 1301"}), std::invalid_argument);
}

}  // namespace
}  // namespace morvane::sim::testing
