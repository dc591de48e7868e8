// The connection controller against the simulated switcher, with its waits
// shortened: the handshake and its messages, loss and reconnection, giving
// up, and the stop and destroy races.

#include "atem/atem_controller.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace morvane::atem {
namespace {

using namespace std::chrono_literals;
using test::CapturedLog;
using test::eventually;
using test::Message;

static_assert(ControllerTiming{}.handshake_wait == 5000ms && ControllerTiming{}.max_tries == 5 &&
              ControllerTiming{}.reconnect_interval == 5000ms &&
              ControllerTiming{}.reconnect_max_retries == 5 && ControllerTiming{}.poll_interval == 100ms &&
              ControllerTiming{}.refused_retry == 1000ms);
static_assert(ATEMController::RECONNECT_INTERVAL == 5 && ATEMController::RECONNECT_MAX_RETRIES == 5);

// Shortened waits, still long enough that a handshake on loopback completes
// within them on a loaded machine under sanitizers.
ControllerTiming fast_timing() {
    ControllerTiming t;
    t.handshake_wait = 300ms;
    t.reconnect_interval = 200ms;
    t.refused_retry = 100ms;
    return t;
}

// The dead time is thirty keep-alive intervals: a thread stalled by load must
// not pass for a lost link. A silence meant as a loss is longer (LOSS).
ClientOptions fast_client() {
    ClientOptions o;
    o.dead_after = 1500ms;
    return o;
}
constexpr auto LOSS = 2500ms;

sim::SimulatorConfig quick_switcher() {
    sim::SimulatorConfig c;
    c.keepalive = 50ms;
    return c;
}

// Counts the callbacks; outlives any controller, so a stray late call is
// counted, not a crash. `closed` marks the moment after which none may come.
struct Calls {
    std::atomic<int> disconnected{0}, reconnected{0}, reconnect_failed{0}, program_changed{0};
    std::atomic<bool> closed{false};
    std::atomic<int> late{0};

    void note(std::atomic<int>& counter) {
        ++counter;
        if (closed) ++late;
    }
};

bool connect_with(ATEMController& controller, const std::string& address,
                  const std::shared_ptr<Calls>& calls) {
    return controller.connect(
        address, [calls] { calls->note(calls->disconnected); }, [calls] { calls->note(calls->reconnected); },
        [calls] { calls->note(calls->reconnect_failed); }, [calls] { calls->note(calls->program_changed); });
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        simulator = test::start_simulator(quick_switcher());
        address = simulator->address();
    }

    CapturedLog log;
    std::unique_ptr<sim::Simulator> simulator;
    std::string address;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

TEST_F(ControllerTest, ConnectsReportsTheProgrammeOnceAndDisconnectsQuietly) {
    ATEMController controller(log.logger, fast_timing(), fast_client());
    ASSERT_TRUE(connect_with(controller, address, calls));
    ASSERT_TRUE(eventually([&] { return calls->program_changed == 1; }));
    ASSERT_TRUE(controller.switcher());
    EXPECT_TRUE(controller.switcher()->connected());

    std::vector<std::string> expected{"Connecting to " + address + "...",
                                      "Connection attempt 1/5 failed. Retrying...", "Connected to " + address,
                                      "Program input changed to 1"};
    auto texts = log.texts();
    // The first look at the flag comes right after Connect returns; only a
    // thread stalled for the whole loopback handshake would miss the one warning.
    if (texts.size() == 3) expected.erase(expected.begin() + 1);
    EXPECT_EQ(texts, expected);

    simulator->operator_cut(3);
    ASSERT_TRUE(eventually([&] { return calls->program_changed == 2; }));
    EXPECT_EQ(log.texts().back(), "Program input changed to 3");

    controller.disconnect();
    calls->closed = true;
    EXPECT_EQ(log.texts().back(), "Disconnected successfully");
    EXPECT_FALSE(controller.switcher()->connected());
    std::this_thread::sleep_for(fast_client().dead_after + 200ms);
    EXPECT_EQ(log.texts().back(), "Disconnected successfully");
    EXPECT_EQ(log.count_starting("Connection lost."), 0);
    EXPECT_EQ(log.count_starting("Reconnect"), 0);
    EXPECT_EQ(calls->disconnected + calls->reconnected + calls->reconnect_failed, 0);
    EXPECT_EQ(calls->late, 0);
}

TEST_F(ControllerTest, NothingAnsweringFailsAfterFiveWaits) {
    const std::string nowhere = "127.0.0.1:" + std::to_string(test::unused_udp_port());
    ATEMController controller(log.logger, fast_timing(), fast_client());
    EXPECT_FALSE(connect_with(controller, nowhere, calls));

    std::vector<Message> expected{{"INFO", "Connecting to " + nowhere + "..."}};
    for (int i = 1; i <= 5; ++i) {
        expected.push_back({"WARNING", "Connection attempt " + std::to_string(i) + "/5 failed. Retrying..."});
    }
    expected.push_back({"ERROR", "Connection failed after all attempts."});
    EXPECT_EQ(log.messages(), expected);
    ASSERT_TRUE(controller.switcher());
    EXPECT_FALSE(controller.switcher()->connected());
    controller.disconnect();
    EXPECT_EQ(calls->disconnected + calls->reconnected + calls->reconnect_failed + calls->program_changed, 0);
}

TEST_F(ControllerTest, FullSwitcherIsAConnectionErrorWithoutFurtherWaits) {
    simulator->set_refuse(true);
    ATEMController controller(log.logger, fast_timing(), fast_client());
    EXPECT_FALSE(connect_with(controller, address, calls));

    const auto& messages = log.messages();
    ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(messages[1].text, "Connection attempt 1/5 failed. Retrying...");
    EXPECT_EQ(messages[2].level, "ERROR");
    const std::string prefix = "Connection error: ";
    ASSERT_EQ(messages[2].text.rfind(prefix, 0), 0u) << messages[2].text;
    EXPECT_GT(messages[2].text.size(), prefix.size() + 3) << "the reason should be readable";
    EXPECT_FALSE(controller.switcher()->connected());
}

TEST_F(ControllerTest, DisconnectBeforeAnyConnectLeavesTheControllerUsable) {
    ATEMController controller(log.logger, fast_timing(), fast_client());
    controller.disconnect();
    EXPECT_TRUE(log.messages().empty());

    ASSERT_TRUE(connect_with(controller, address, calls));
    ASSERT_TRUE(eventually([&] { return calls->program_changed == 1; }));
    EXPECT_TRUE(controller.switcher()->connected());
    controller.disconnect();
    EXPECT_EQ(log.texts().back(), "Disconnected successfully");
    EXPECT_EQ(log.count_starting("Disconnected successfully"), 1);
}

struct LossCase {
    const char* name;
    bool cut_during_loss;
    bool refused_for_a_while;  // as a switcher that still holds the lost session's slot
};

class ReconnectTest : public ControllerTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ReconnectTest, ReconnectsWhenTheSwitcherComesBack) {
    const LossCase loss = GetParam();
    ControllerTiming timing = fast_timing();
    // Long enough that the refusal is lifted within the attempt that met it.
    if (loss.refused_for_a_while) timing.handshake_wait = 3s;
    ATEMController controller(log.logger, timing, fast_client());
    ASSERT_TRUE(connect_with(controller, address, calls));
    ASSERT_TRUE(eventually([&] { return calls->program_changed == 1; }));
    const auto first_client = controller.switcher();

    simulator->go_silent(LOSS);
    if (loss.cut_during_loss) simulator->operator_cut(3);
    if (loss.refused_for_a_while) {
        simulator->set_refuse(true);
        ASSERT_TRUE(eventually([&] { return log.count_starting("Connection refused: ") == 1; }, 20s));
        simulator->set_refuse(false);
    }
    ASSERT_TRUE(eventually([&] { return calls->reconnected == 1; }, 20s));
    const int changes = GetParam().cut_during_loss ? 2 : 1;
    if (changes == 2) {
        ASSERT_TRUE(eventually([&] { return calls->program_changed == 2; }));
    }
    std::this_thread::sleep_for(300ms);

    EXPECT_EQ(calls->disconnected, 1);
    EXPECT_EQ(calls->reconnected, 1);
    EXPECT_EQ(calls->reconnect_failed, 0);
    EXPECT_EQ(calls->program_changed, changes);
    EXPECT_NE(controller.switcher(), first_client);
    EXPECT_TRUE(controller.switcher()->connected());

    const auto texts = log.texts();
    const auto at = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) - texts.begin();
    };
    ASSERT_LT(at("Connection lost."), static_cast<long>(texts.size()));
    EXPECT_EQ(texts[at("Connection lost.") + 1], "Reconnect attempt 1/5 in 0.2s...");
    ASSERT_LT(at("Reconnected successfully."), static_cast<long>(texts.size()));
    EXPECT_EQ(texts[at("Reconnected successfully.") - 1], "Connected to " + address);
    if (changes == 2) {
        // The change is told after the reconnection, never before it.
        EXPECT_EQ(texts.back(), "Program input changed to 3");
        EXPECT_EQ(texts[texts.size() - 2], "Reconnected successfully.");
    } else {
        EXPECT_EQ(texts.back(), "Reconnected successfully.");
    }
    EXPECT_EQ(log.count_starting("Program input changed to"), changes);
    if (loss.refused_for_a_while) {
        // Told once, and waited out within the attempt that met it.
        EXPECT_EQ(log.count_starting("Connection refused: "), 1);
        EXPECT_EQ(log.count_starting("Reconnect attempt 2/5"), 0);
    } else {
        EXPECT_EQ(log.count_starting("Connection refused: "), 0);
    }
    controller.disconnect();
}

INSTANTIATE_TEST_SUITE_P(Programme, ReconnectTest,
                         ::testing::Values(LossCase{"SameProgramme", false, false},
                                           LossCase{"ProgrammeCutMeanwhile", true, false},
                                           LossCase{"RefusedForAWhile", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, LinkThatStaysLostGivesUpAfterFiveAttempts) {
    ATEMController controller(log.logger, fast_timing(), fast_client());
    ASSERT_TRUE(connect_with(controller, address, calls));
    ASSERT_TRUE(eventually([&] { return calls->program_changed == 1; }));
    simulator->stop();

    ASSERT_TRUE(eventually([&] { return calls->reconnect_failed == 1; }, 30s));
    std::this_thread::sleep_for(700ms);  // a sixth attempt would have begun by now

    EXPECT_EQ(calls->reconnect_failed, 1);
    EXPECT_EQ(calls->disconnected, 1);
    EXPECT_EQ(calls->reconnected, 0);
    std::vector<std::string> announced;
    for (const auto& text : log.texts()) {
        if (text.rfind("Reconnect attempt", 0) == 0) announced.push_back(text);
    }
    EXPECT_EQ(announced, (std::vector<std::string>{
                             "Reconnect attempt 1/5 in 0.2s...", "Reconnect attempt 2/5 in 0.2s...",
                             "Reconnect attempt 3/5 in 0.2s...", "Reconnect attempt 4/5 in 0.2s...",
                             "Reconnect attempt 5/5 in 0.2s..."}));
    EXPECT_EQ(log.count_starting("Connection failed after all attempts."), 5);
    EXPECT_EQ(log.messages().back(), (Message{"ERROR", "Failed to reconnect after 5 attempts. Giving up."}));
    EXPECT_FALSE(controller.switcher()->connected());
}

// ---- stop and destroy races ----

enum class Phase { FirstAttempt, ReconnectPause, ReconnectAttempt, Connected };
enum class Ending { Disconnect, Destroy };

struct RaceCase {
    const char* name;
    Phase phase;
    Ending ending;
};

class StopRaceTest : public ControllerTest, public ::testing::WithParamInterface<RaceCase> {};

// Ends the controller in the middle of some work, then lets the switcher come
// back (and cut) so that any attempt or listener left running would report.
TEST_P(StopRaceTest, NothingIsReportedAfterTheEnd) {
    const RaceCase race = GetParam();
    ControllerTiming timing = fast_timing();
    timing.handshake_wait = 600ms;
    timing.reconnect_interval = 500ms;
    auto controller = std::make_unique<ATEMController>(log.logger, timing, fast_client());
    ATEMController* raw = controller.get();

    std::future<bool> first_connect;
    if (race.phase == Phase::FirstAttempt) {
        // Answers only after the end, in time for the attempt's third wait.
        simulator->go_silent(1500ms);
        first_connect = std::async(std::launch::async, [&] { return connect_with(*raw, address, calls); });
        ASSERT_TRUE(eventually([&] { return log.count_starting("Connection attempt 1/5") == 1; }));
    } else {
        ASSERT_TRUE(connect_with(*controller, address, calls));
        ASSERT_TRUE(eventually([&] { return calls->program_changed == 1; }));
        if (race.phase != Phase::Connected) {
            simulator->go_silent(fast_client().dead_after + 1500ms);
            if (race.phase == Phase::ReconnectPause) {
                ASSERT_TRUE(eventually([&] { return log.count_starting("Reconnect attempt 1/5") == 1; }));
            } else {
                // The reconnect attempt's own first warning; its first wait follows.
                ASSERT_TRUE(eventually([&] { return log.count_starting("Connection attempt 1/5") == 2; }));
            }
        }
    }

    const std::size_t lines_before = log.messages().size();
    const auto started = std::chrono::steady_clock::now();
    if (race.ending == Ending::Disconnect) {
        controller->disconnect();
    } else {
        controller.reset();
    }
    calls->closed = true;
    const auto took = std::chrono::steady_clock::now() - started;
    const std::size_t lines_after = log.messages().size();

    simulator->operator_cut(4);
    std::this_thread::sleep_for(2s);  // past the silence and several polls and attempts

    if (first_connect.valid()) {
        EXPECT_FALSE(first_connect.get());
    }
    EXPECT_EQ(calls->late, 0);
    EXPECT_EQ(calls->reconnected, 0);
    EXPECT_EQ(calls->reconnect_failed, 0);
    const auto texts = log.texts();
    EXPECT_EQ(texts.size(), lines_after) << "logged after the end: " << texts.back();
    if (race.ending == Ending::Disconnect) {
        ASSERT_EQ(lines_after, lines_before + 1);
        EXPECT_EQ(texts.back(), "Disconnected successfully");
    } else {
        EXPECT_EQ(lines_after, lines_before);
    }
    std::cout << "[          ] ending took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(
    Races, StopRaceTest,
    ::testing::Values(RaceCase{"DisconnectDuringFirstAttempt", Phase::FirstAttempt, Ending::Disconnect},
                      RaceCase{"DestroyDuringFirstAttempt", Phase::FirstAttempt, Ending::Destroy},
                      RaceCase{"DisconnectDuringReconnectPause", Phase::ReconnectPause, Ending::Disconnect},
                      RaceCase{"DestroyDuringReconnectPause", Phase::ReconnectPause, Ending::Destroy},
                      RaceCase{"DisconnectDuringReconnectAttempt", Phase::ReconnectAttempt,
                               Ending::Disconnect},
                      RaceCase{"DestroyDuringReconnectAttempt", Phase::ReconnectAttempt, Ending::Destroy},
                      RaceCase{"DestroyWhileConnected", Phase::Connected, Ending::Destroy}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::atem
