// Following the speaker end to end: the simulator's meters play a conversation, the real
// Application reads the levels over the link and the cuts arrive at the simulator.
#include <QCheckBox>
#include <QComboBox>
#include <QVariant>

#include <map>
#include <string>

#include "engine_fixture.h"
#include "gui/level_meter.h"

namespace morvane::test {
namespace {

class SpeakerFollow : public EngineTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        sim::SimulatorConfig config = sim->config();
        config.model = GetParam();
        config.port = 0;
        sim = std::make_unique<sim::Simulator>(config);
        sim->start();
    }

    const InputRow& row(int id) const { return app->checkboxes.at(static_cast<std::size_t>(id - 1)); }

    // Sets the meters at the switcher and waits until the window shows them all.
    void levels(const std::map<int, double>& db) {
        for (const auto& [input, level] : db) sim->set_audio_level(static_cast<uint16_t>(input), level);
        ASSERT_TRUE(eventually_pumping([&] {
            for (const auto& [input, level] : db) {
                const auto shown = row(input).meter->level();
                if (!shown || std::abs(*shown - level) > 0.5) return false;
            }
            return true;
        })) << sink.text();
    }

    // Lets `seconds` pass on the program's clock, then waits for the next levels to be read.
    void talk_for(double seconds) {
        now += seconds;
        pump(250ms);  // more than one period of the switcher's meters
    }

    bool programme_becomes(int input) {
        return eventually_pumping([&] { return live_everywhere(input); });
    }
};

TEST_P(SpeakerFollow, CutsToWhoeverTalksThenTheWideShotThenRandomAgain) {
    connect_app();
    EXPECT_NE(sim->mixer(), atem::MixerKind::None);
    app->set_follow_speaker(true);
    ASSERT_TRUE(eventually_pumping([&] { return sim->level_clients() == 1; }));
    app->window->wide_shot_combo->setCurrentIndex(app->window->wide_shot_combo->findData(4));
    app->choose_wide_shot(QVariant(4));
    ASSERT_EQ(sim->program(), 1);
    now += 10;  // the first shot has been up long enough

    levels({{1, -100}, {2, -18}, {3, -100}, {4, -100}});  // A talks
    talk_for(1.0);
    ASSERT_TRUE(programme_becomes(2)) << sink.text();
    EXPECT_EQ(sink.count("Speaker on input 2 (-18 dB): switching"), 1);
    EXPECT_TRUE(row(2).meter->speaker());

    levels({{2, -100}, {3, -20}});  // then B
    talk_for(1.0);
    EXPECT_EQ(sim->program(), 2) << "A's shot keeps its minimum";
    talk_for(3.0);
    ASSERT_TRUE(programme_becomes(3)) << sink.text();
    EXPECT_EQ(sink.count("Speaker on input 3 (-20 dB): switching"), 1);

    levels({{2, -19}, {3, -20}});  // both at once
    talk_for(4.0);
    ASSERT_TRUE(programme_becomes(4)) << sink.text();
    EXPECT_EQ(sink.count("Several speakers (inputs 2, 3): switching to the wide shot on input 4"), 1);

    levels({{2, -100}, {3, -100}});  // silence: the random cuts carry on
    talk_for(5.0);
    EXPECT_EQ(sim->program(), 4);
    for (int cut = 0; cut < 3; ++cut) {
        const int from = sim->program();
        app->on_timer_expired();
        ASSERT_TRUE(eventually_pumping([&] { return moved_from(from); })) << "random cut " << cut;
    }
    EXPECT_EQ(sink.count(": switching"), 3) << "no speaker cut in the silence";
}

TEST_P(SpeakerFollow, LevelsAreAskedForOnlyWhileSomethingUsesThem) {
    connect_app();
    pump();
    EXPECT_EQ(sim->level_clients(), 0) << "no meter on screen, nobody follows";
    app->window->show();
    EXPECT_TRUE(eventually_pumping([&] { return sim->level_clients() == 1; })) << "the meters on screen";
    app->window->showMinimized();
    EXPECT_TRUE(eventually_pumping([&] { return sim->level_clients() == 0; }));
    app->set_follow_speaker(true);
    EXPECT_TRUE(eventually_pumping([&] { return sim->level_clients() == 1; }));
    app->set_follow_speaker(false);
    EXPECT_TRUE(eventually_pumping([&] { return sim->level_clients() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Mixers, SpeakerFollow, ::testing::Values("ATEM Mini", "ATEM Television Studio HD"),
                         [](const auto& info) {
                             return std::string(info.param).find("Mini") != std::string::npos
                                        ? std::string("Fairlight")
                                        : std::string("Classic");
                         });

}  // namespace
}  // namespace morvane::test
