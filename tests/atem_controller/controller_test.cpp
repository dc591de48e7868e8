// The connection controller against the simulated switcher, on a clock the
// tests move: the handshake and its messages, loss and reconnection, giving
// up, and what follows a stop. Only the loopback handshake takes real time;
// every wait of the controller and of its client passes by `advance`.

#include "../support/manual_timers.h"
#include "atem/atem_controller.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

namespace morvane::atem {
namespace {

using namespace std::chrono_literals;
using test::CapturedLog;
using test::eventually;
using test::Message;

// The tests' times are built on these defaults. For example, 24999 ms below is five handshake
// waits of 5000 ms minus one, and 999 ms is one millisecond short of the refused retry.
static_assert(ControllerTiming{}.handshake_wait == 5000ms && ControllerTiming{}.max_tries == 5 &&
              ControllerTiming{}.reconnect_interval == 5000ms &&
              ControllerTiming{}.reconnect_max_retries == 5 && ControllerTiming{}.refused_retry == 1000ms);
// The class constants must agree with the timing defaults: 5 for the 5000 ms reconnect interval
// and 5 for the retries. Both appear in the expected "1/5" and "in 5s" texts.
static_assert(ATEMController::RECONNECT_INTERVAL == 5 && ATEMController::RECONNECT_MAX_RETRIES == 5);

// Every fixture and every restart of the simulator in this file uses this config, which differs
// from the default only by a 50 ms keepalive.
sim::SimulatorConfig quick_switcher() {
    sim::SimulatorConfig c;
    c.keepalive = 50ms;
    return c;
}

// Counts the callbacks; outlives any controller, so a stray late call is
// counted, not a crash. `closed` marks the moment after which none may come.
struct Calls {
    // These counters are atomic because the test polls them through `eventually` while the
    // callbacks run away from the test's own thread.
    std::atomic<int> results{0}, connected{0}, disconnected{0}, reconnected{0}, reconnect_failed{0},
        program_changed{0};
    std::atomic<bool> closed{false};
    // Counts callbacks that arrived after `closed` was set. Every test that sets `closed` expects
    // this to stay at 0.
    std::atomic<int> late{0};
    // Counts level reports. `last_levels` keeps only the latest list, and `levels_mutex` guards it
    // because a vector can't be read and replaced at once.
    std::atomic<int> levels{0};
    std::mutex levels_mutex;
    std::vector<AudioLevel> last_levels;

    // Returns the dB of source `id` in the latest report. Returns nullopt both before any report
    // and when the latest one lacks that source.
    std::optional<double> level_of(uint16_t id) {
        std::lock_guard lock(levels_mutex);
        for (const auto& l : last_levels) {
            if (l.id == id) return l.db;
        }
        return std::nullopt;
    }

    // Every counted callback passes through here. Its own counter rises first, so a late call
    // shows in both that counter and `late`.
    void note(std::atomic<int>& counter) {
        ++counter;
        if (closed) ++late;
    }
};

// Each lambda captures the shared_ptr by value, so the Calls object lives as long as any copy of
// these callbacks the controller still holds. `results` counts every outcome and `connected` only
// the successes.
ControllerCallbacks counted(const std::shared_ptr<Calls>& calls) {
    ControllerCallbacks c;
    c.on_connect_result = [calls](bool ok) {
        calls->note(calls->results);
        if (ok) ++calls->connected;
    };
    c.on_disconnected = [calls] { calls->note(calls->disconnected); };
    c.on_reconnected = [calls] { calls->note(calls->reconnected); };
    c.on_reconnect_failed = [calls] { calls->note(calls->reconnect_failed); };
    c.on_program_changed = [calls] { calls->note(calls->program_changed); };
    // The list is stored before the counter moves, so a test that sees `levels` rise finds the new
    // values already in place.
    c.on_audio_levels = [calls](std::vector<AudioLevel> levels) {
        {
            std::lock_guard lock(calls->levels_mutex);
            calls->last_levels = std::move(levels);
        }
        calls->note(calls->levels);
    };
    return c;
}

class ControllerTest : public ::testing::Test {
protected:
    // A fresh simulator per test, on an ephemeral port.
    void SetUp() override {
        simulator = test::start_simulator(quick_switcher());
        address = simulator->address();
        // Every ack goes out as its packet arrives: nothing waits for the
        // driven clock but what a test means to reach with it.
        client.ack_delay = 0ms;
        // The client waits on these manual timers, so its waits pass only when a test calls
        // `advance`.
        client.timers = timers;
    }

    // Each controller gets default timing and the client options set in SetUp, including the
    // shared manual timers.
    std::unique_ptr<ATEMController> make_controller() {
        return std::make_unique<ATEMController>(log.logger, ControllerTiming{}, client);
    }

    // Starts a connect and waits for the first programme report.
    void connect_fully(ATEMController& controller) {
        // An ASSERT in a helper returns only from the helper. If it fails, the calling test goes
        // on.
        ASSERT_TRUE(test::connect_and_wait(controller, address, counted(calls)));
        ASSERT_TRUE(eventually([&] { return calls->program_changed == 1; }));
    }

    // Counts the logged texts that begin with `prefix`.
    std::size_t count(const std::string& prefix) {
        return static_cast<std::size_t>(log.count_starting(prefix));
    }

    CapturedLog log;
    std::unique_ptr<sim::Simulator> simulator;
    std::string address;
    std::shared_ptr<test::ManualTimers> timers = std::make_shared<test::ManualTimers>();
    ClientOptions client;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

TEST_F(ControllerTest, ConnectsReportsTheProgrammeOnceAndDisconnectsQuietly) {
    auto controller = make_controller();
    connect_fully(*controller);
    ASSERT_TRUE(controller->switcher());
    EXPECT_TRUE(controller->switcher()->connected());
    // The flag is read as the attempt begins, before any answer can be in.
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Connecting to " + address + "...",
                                        "Connection attempt 1/5 failed. Retrying...",
                                        "Connected to " + address, "Program input changed to 1"}));

    // A second programme report proves that changes keep being reported after the first.
    simulator->operator_cut(3);
    ASSERT_TRUE(eventually([&] { return calls->program_changed == 2; }));
    EXPECT_EQ(log.texts().back(), "Program input changed to 3");

    // `closed` is set right after disconnect, so any callback from here on counts as late.
    controller->disconnect();
    calls->closed = true;
    EXPECT_EQ(log.texts().back(), "Disconnected successfully");
    EXPECT_FALSE(controller->switcher()->connected());
    EXPECT_EQ(timers->armed(), 0u) << "nothing left to move the link on";
    // A minute of driven time would fire any stray keepalive, loss check or reconnect that had
    // been left armed.
    timers->advance(60s);
    EXPECT_EQ(log.texts().back(), "Disconnected successfully");
    EXPECT_EQ(count("Connection lost."), 0u);
    EXPECT_EQ(count("Reconnect"), 0u);
    EXPECT_EQ(calls->connected, 1);
    EXPECT_EQ(calls->disconnected + calls->reconnected + calls->reconnect_failed + calls->late, 0);
}

TEST_F(ControllerTest, NothingAnsweringFailsAfterFiveWaitsOfFiveSeconds) {
    // The port was bound and released at once, so packets sent there get no answer.
    const std::string nowhere = "127.0.0.1:" + std::to_string(test::unused_udp_port());
    auto controller = make_controller();
    controller->connect(nowhere, counted(calls));
    // The first attempt goes out in real time. Only the waits after it are driven.
    ASSERT_TRUE(eventually([&] { return count("Connection attempt 1/5") == 1; }));

    // Each attempt is logged as it begins. Attempt 5 begins at 20000 ms and its wait ends at 25000
    // ms, so at 24999 ms it has been logged but no result has come yet.
    timers->advance(24999ms);
    EXPECT_EQ(count("Connection attempt 5/5"), 1u);
    EXPECT_EQ(calls->results, 0) << "the fifth wait is not over yet";
    timers->advance(1ms);
    EXPECT_EQ(calls->results, 1);
    EXPECT_EQ(calls->connected, 0);

    // Expected log: one INFO line, one WARNING per attempt (five), then one ERROR line.
    std::vector<Message> expected{{"INFO", "Connecting to " + nowhere + "..."}};
    for (int i = 1; i <= 5; ++i) {
        expected.push_back({"WARNING", "Connection attempt " + std::to_string(i) + "/5 failed. Retrying..."});
    }
    expected.push_back({"ERROR", "Connection failed after all attempts."});
    EXPECT_EQ(log.messages(), expected);
    ASSERT_TRUE(controller->switcher());
    EXPECT_FALSE(controller->switcher()->connected());
    // Disconnect after a failed connect must bring no callback of a lost or reconnected link.
    controller->disconnect();
    EXPECT_EQ(calls->disconnected + calls->reconnected + calls->reconnect_failed + calls->program_changed, 0);
}

TEST_F(ControllerTest, FullSwitcherIsAConnectionErrorWithoutFurtherWaits) {
    simulator->set_refuse(true);
    auto controller = make_controller();
    // No timer is advanced, yet the result comes: the refusal ends the connect without any
    // handshake wait.
    EXPECT_FALSE(test::connect_and_wait(*controller, address, counted(calls)));

    const auto& messages = log.messages();
    ASSERT_EQ(messages.size(), 3u) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(messages[1].text, "Connection attempt 1/5 failed. Retrying...");
    EXPECT_EQ(messages[2], (Message{"ERROR", "Connection error: the switcher accepts no more connections"}));
    EXPECT_FALSE(controller->switcher()->connected());
    EXPECT_EQ(calls->results, 1);
}

TEST_F(ControllerTest, DisconnectBeforeAnyConnectLeavesTheControllerUsable) {
    auto controller = make_controller();
    // With nothing to end, disconnect logs nothing. The controller can still connect afterwards.
    controller->disconnect();
    EXPECT_TRUE(log.messages().empty());

    connect_fully(*controller);
    controller->disconnect();
    // A second disconnect logs nothing more, as the count below checks.
    controller->disconnect();
    EXPECT_EQ(log.texts().back(), "Disconnected successfully");
    EXPECT_EQ(count("Disconnected successfully"), 1u);
}

// One way a link can be lost, for the parameterised reconnect test.
struct LossCase {
    const char* name;
    bool cut_during_loss;
    bool refused_for_a_while;  // as a switcher that still holds the lost session's slot
};

class ReconnectTest : public ControllerTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ReconnectTest, ReconnectsWhenTheSwitcherComesBack) {
    const LossCase loss = GetParam();
    auto controller = make_controller();
    connect_fully(*controller);
    const auto first_client = controller->switcher();

    // Five seconds without a word from the switcher, as the client counts them.
    timers->advance(5s);
    // After five seconds of silence the loss is reported once and the first reconnect is announced
    // with its pause.
    EXPECT_EQ(calls->disconnected, 1);
    EXPECT_EQ(log.texts().back(), "Reconnect attempt 1/5 in 5s...");
    // The cut happens while the link is down, so only the new session can learn of it.
    if (loss.cut_during_loss) simulator->operator_cut(3);
    if (loss.refused_for_a_while) simulator->set_refuse(true);

    // One millisecond short of the 5000 ms pause, the only "Connecting to" line is still the first
    // connect's.
    timers->advance(4999ms);
    EXPECT_EQ(count("Connecting to "), 1u) << "the pause is not over yet";
    timers->advance(1ms);
    // A refusal within a reconnect attempt is retried after `refused_retry` (1000 ms). At 999 ms
    // nothing is asked; at 1000 ms the next request goes out.
    if (loss.refused_for_a_while) {
        ASSERT_TRUE(eventually([&] { return count("Connection refused: ") == 1; }));
        simulator->set_refuse(false);
        timers->advance(999ms);
        EXPECT_EQ(calls->reconnected, 0) << "asked again only after a second";
        timers->advance(1ms);
    }
    ASSERT_TRUE(eventually([&] { return calls->reconnected == 1; }));
    // With no cut, the programme after reconnecting equals the old one and isn't reported again,
    // so only the first report counts.
    const int changes = loss.cut_during_loss ? 2 : 1;
    ASSERT_TRUE(eventually([&] { return calls->program_changed == changes; }));

    EXPECT_EQ(calls->disconnected, 1);
    EXPECT_EQ(calls->reconnect_failed, 0);
    // A reconnect puts a new switcher client in place of the one that lost the link.
    EXPECT_NE(controller->switcher(), first_client);
    EXPECT_TRUE(controller->switcher()->connected());

    const auto texts = log.texts();
    // `at` gives the index of `text`, or `texts.size()` when it is absent. The ASSERT_LT checks
    // guard the indexing that follows.
    const auto at = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) - texts.begin();
    };
    ASSERT_LT(at("Connection lost."), static_cast<long>(texts.size()));
    EXPECT_EQ(texts[at("Connection lost.") + 1], "Reconnect attempt 1/5 in 5s...");
    ASSERT_LT(at("Reconnected successfully."), static_cast<long>(texts.size()));
    EXPECT_EQ(texts[at("Reconnected successfully.") - 1], "Connected to " + address);
    if (changes == 2) {
        // The change is told after the reconnection, never before it.
        EXPECT_EQ(texts.back(), "Program input changed to 3");
        EXPECT_EQ(texts[texts.size() - 2], "Reconnected successfully.");
    } else {
        EXPECT_EQ(texts.back(), "Reconnected successfully.");
    }
    EXPECT_EQ(count("Program input changed to"), static_cast<std::size_t>(changes));
    // Told once, and waited out within the attempt that met it.
    EXPECT_EQ(count("Connection refused: "), loss.refused_for_a_while ? 1u : 0u);
    // One attempt was enough, even in the refused case, since the refusal was waited out inside
    // it.
    EXPECT_EQ(count("Reconnect attempt 2/5"), 0u);
    controller->disconnect();
}

// Each test is named after its case's `name`.
INSTANTIATE_TEST_SUITE_P(Programme, ReconnectTest,
                         ::testing::Values(LossCase{"SameProgramme", false, false},
                                           LossCase{"ProgrammeCutMeanwhile", true, false},
                                           LossCase{"RefusedForAWhile", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The SALN bodies the simulator got, as (session, on) pairs.
std::vector<std::pair<int, bool>> level_requests(const sim::Simulator& simulator) {
    // Commands without a body are skipped. The first body byte equal to 1 counts as "on", and
    // `c.client` tells the sessions apart.
    std::vector<std::pair<int, bool>> out;
    for (const auto& c : simulator.received_commands()) {
        if (c.name == "SALN" && !c.body.empty()) out.emplace_back(c.client, c.body[0] == 1);
    }
    return out;
}

TEST_F(ControllerTest, LevelsAreAskedForByEverySessionUntilNoLongerWanted) {
    auto controller = make_controller();
    controller->set_levels_wanted(true);  // before connecting: remembered
    connect_fully(*controller);
    EXPECT_EQ(controller->mixer(), MixerKind::Classic);
    EXPECT_FALSE(controller->audio_inputs().empty());
    // One simulator session has asked for levels.
    ASSERT_TRUE(eventually([&] { return simulator->level_clients() == 1; }));
    simulator->set_audio_level(2, -18);
    // The reported dB is compared within 0.01 of -18.
    ASSERT_TRUE(eventually([&] { return calls->level_of(2) && std::abs(*calls->level_of(2) + 18) < 0.01; }));

    // A lost link: the new session starts with levels off and is asked again.
    timers->advance(5s);
    timers->advance(5s);
    ASSERT_TRUE(eventually([&] { return calls->reconnected == 1; }));
    // Two requests, one from each session, each asking for levels on.
    ASSERT_TRUE(eventually([&] { return level_requests(*simulator).size() == 2; }));
    const auto requests = level_requests(*simulator);
    EXPECT_NE(requests[0].first, requests[1].first);
    EXPECT_TRUE(requests[0].second && requests[1].second);
    simulator->set_audio_level(2, -6);
    ASSERT_TRUE(eventually([&] { return calls->level_of(2) && std::abs(*calls->level_of(2) + 6) < 0.01; }));

    // Turning levels off sends one more request, an "off" from the current session only.
    controller->set_levels_wanted(false);
    ASSERT_TRUE(eventually([&] { return level_requests(*simulator).size() == 3; }));
    EXPECT_EQ(level_requests(*simulator).back(), std::make_pair(requests[1].first, false));
    controller->disconnect();
    calls->closed = true;
    EXPECT_EQ(calls->late, 0);
}

TEST_F(ControllerTest, LinkThatStaysLostGivesUpAfterFiveAttempts) {
    auto controller = make_controller();
    connect_fully(*controller);
    // With the simulator stopped, every reconnect attempt goes unanswered.
    simulator->stop();

    // The loss, then five times a pause and five handshake waits, 5 s each.
    for (int step = 0; step < 1 + 5 * 6 && calls->reconnect_failed == 0; ++step) timers->advance(5s);
    EXPECT_EQ(calls->reconnect_failed, 1);
    timers->advance(60s);  // no sixth attempt

    EXPECT_EQ(calls->reconnect_failed, 1);
    EXPECT_EQ(calls->disconnected, 1);
    EXPECT_EQ(calls->reconnected, 0);
    std::vector<std::string> announced;
    for (const auto& text : log.texts()) {
        if (text.rfind("Reconnect attempt", 0) == 0) announced.push_back(text);
    }
    EXPECT_EQ(announced,
              (std::vector<std::string>{"Reconnect attempt 1/5 in 5s...", "Reconnect attempt 2/5 in 5s...",
                                        "Reconnect attempt 3/5 in 5s...", "Reconnect attempt 4/5 in 5s...",
                                        "Reconnect attempt 5/5 in 5s..."}));
    // Each reconnect attempt runs a full five-try connect and logs its own failure, which gives
    // five such lines.
    EXPECT_EQ(count("Connection failed after all attempts."), 5u);
    EXPECT_EQ(log.messages().back(), (Message{"ERROR", "Failed to reconnect after 5 attempts. Giving up."}));
    EXPECT_FALSE(controller->switcher()->connected());
    // After giving up, nothing is left armed.
    EXPECT_EQ(timers->armed(), 0u);
}

// ---- what follows a stop ----

enum class Phase { FirstAttempt, ReconnectPause, ReconnectAttempt, Connected };
// DisconnectFromCallback calls disconnect from inside the loss report itself.
enum class Ending { Disconnect, Destroy, DisconnectFromCallback };

// One point in the link's life (phase) and one way of ending there.
struct StopCase {
    const char* name;
    Phase phase;
    Ending ending;
};

class StopTest : public ControllerTest, public ::testing::WithParamInterface<StopCase> {};

// Ends the controller in the middle of some work, then lets the switcher come
// back (and cut) and the time run on, so that any attempt or report left
// pending would show. Nothing is left armed, and nothing follows.
TEST_P(StopTest, NothingFollowsTheEnd) {
    const StopCase stop = GetParam();
    auto controller = make_controller();
    // The port is kept so that a restarted simulator answers at the very address a leftover
    // attempt would use.
    const uint16_t port = simulator->port();

    ControllerCallbacks callbacks = counted(calls);
    // This callback captures a raw controller pointer. The controller outlives the callback here,
    // because the test holds it until the end.
    if (stop.ending == Ending::DisconnectFromCallback) {
        // The owner ends the link from inside the report of its loss.
        callbacks.on_disconnected = [calls = calls, raw = controller.get()] {
            calls->note(calls->disconnected);
            raw->disconnect();
            calls->closed = true;
        };
    }
    // The simulator is down before the connect, and 2500 ms lands in the middle of the first 5000
    // ms wait.
    if (stop.phase == Phase::FirstAttempt) {
        simulator->stop();
        controller->connect(address, callbacks);
        ASSERT_TRUE(eventually([&] { return count("Connection attempt 1/5") == 1; }));
        timers->advance(2500ms);
    } else {
        ASSERT_TRUE(test::connect_and_wait(*controller, address, callbacks));
        ASSERT_TRUE(eventually([&] { return calls->program_changed == 1; }));
        if (stop.phase != Phase::Connected) {
            simulator->stop();
            timers->advance(5s);  // lost
            // When the loss report itself disconnects, no reconnect is ever announced.
            ASSERT_EQ(count("Reconnect attempt 1/5"),
                      stop.ending == Ending::DisconnectFromCallback ? 0u : 1u);
            // The 5 s pause ends and the reconnect's own first attempt is logged, the second
            // "Connection attempt 1/5" line. 2500 ms puts it mid-wait.
            if (stop.phase == Phase::ReconnectAttempt) {
                timers->advance(5s);
                ASSERT_EQ(count("Connection attempt 1/5"), 2u);
                timers->advance(2500ms);
            }
        }
    }

    // Lines logged before the ending, to tell how many the ending itself adds.
    const std::size_t lines_before = log.messages().size();
    // The callback ending has already disconnected inside the loss report, so neither branch
    // applies to it.
    if (stop.ending == Ending::Disconnect) {
        controller->disconnect();
    } else if (stop.ending == Ending::Destroy) {
        controller.reset();
    }
    calls->closed = true;
    const std::size_t lines_after = log.messages().size();
    EXPECT_EQ(timers->armed(), 0u) << "a timer of the link is still armed";

    // A switcher that answers again and a new cut would both surface any attempt or report still
    // pending. The minute of driven time fires any timer left behind.
    if (!simulator->running()) simulator = test::start_simulator(quick_switcher(), port);
    simulator->operator_cut(4);
    timers->advance(60s);

    EXPECT_EQ(calls->late, 0);
    EXPECT_EQ(calls->reconnected + calls->reconnect_failed, 0);
    // The first attempt never finished, so it has no result. Every other phase had exactly one,
    // from the first connect.
    EXPECT_EQ(calls->results, stop.phase == Phase::FirstAttempt ? 0 : 1);
    const auto texts = log.texts();
    EXPECT_EQ(texts.size(), lines_after) << "logged after the end: " << texts.back();
    switch (stop.ending) {
        case Ending::Disconnect:
            // An explicit disconnect adds exactly one line. Destroying the controller adds none.
            ASSERT_EQ(lines_after, lines_before + 1);
            EXPECT_EQ(texts.back(), "Disconnected successfully");
            break;
        case Ending::Destroy:
            EXPECT_EQ(lines_after, lines_before);
            break;
        case Ending::DisconnectFromCallback:
            EXPECT_EQ(texts.back(), "Disconnected successfully");
            EXPECT_EQ(texts[texts.size() - 2], "Connection lost.");
            break;
    }
    // The goodbye reaches the simulator on its own thread.
    EXPECT_TRUE(eventually([&] { return simulator->client_count() == 0; })) << simulator->client_count();
}

// Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Stops, StopTest,
    ::testing::Values(
        StopCase{"DisconnectDuringFirstAttempt", Phase::FirstAttempt, Ending::Disconnect},
        StopCase{"DestroyDuringFirstAttempt", Phase::FirstAttempt, Ending::Destroy},
        StopCase{"DisconnectDuringReconnectPause", Phase::ReconnectPause, Ending::Disconnect},
        StopCase{"DestroyDuringReconnectPause", Phase::ReconnectPause, Ending::Destroy},
        StopCase{"DisconnectDuringReconnectAttempt", Phase::ReconnectAttempt, Ending::Disconnect},
        StopCase{"DestroyDuringReconnectAttempt", Phase::ReconnectAttempt, Ending::Destroy},
        StopCase{"DisconnectWhileConnected", Phase::Connected, Ending::Disconnect},
        StopCase{"DestroyWhileConnected", Phase::Connected, Ending::Destroy},
        StopCase{"DisconnectFromTheLossReport", Phase::ReconnectPause, Ending::DisconnectFromCallback}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::atem
