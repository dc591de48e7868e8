// Calls handed to the GUI thread: order across posting threads, answers to questions, and the
// bounds on waiting (abort, time-out, a closed queue) that keep a stopping server from deadlocking.
#include "app/gui_call_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "../support/eventually.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::eventually_pumping;

TEST(GuiCallQueue, CallsFromManyThreadsRunOnTheGuiThreadInEachThreadsOrder) {
    GuiCallQueue queue;
    constexpr int THREADS = 4, CALLS = 500;
    std::vector<std::vector<int>> seen(THREADS);  // GUI thread only
    std::atomic<int> off_thread{0};
    const auto gui = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < CALLS; ++i) {
                queue.post([&, t, i] {
                    if (std::this_thread::get_id() != gui) ++off_thread;
                    seen[std::size_t(t)].push_back(i);
                });
            }
        });
    }
    for (auto& p : posters) p.join();
    ASSERT_TRUE(eventually_pumping([&] {
        for (const auto& s : seen) {
            if (s.size() < CALLS) return false;
        }
        return true;
    }));
    EXPECT_EQ(off_thread, 0);
    for (const auto& s : seen) {
        for (int i = 0; i < CALLS; ++i) ASSERT_EQ(s[std::size_t(i)], i);
    }
}

TEST(GuiCallQueue, AskIsAnsweredBetweenTheGuiThreadsCalls) {
    GuiCallQueue queue;
    int state = 0;  // GUI thread only
    auto answer = std::async(std::launch::async, [&] {
        queue.post([&] { state = 1; });
        auto first = queue.ask<int>([&] { return state; }, 1h, nullptr);
        queue.post([&] { state = 2; });
        auto second = queue.ask<int>([&] { return state; }, 1h, nullptr);
        return std::make_pair(first, second);
    });
    ASSERT_TRUE(eventually_pumping([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    const auto [first, second] = answer.get();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // On the GUI thread itself the answer comes at once.
    EXPECT_EQ(queue.ask<int>([&] { return state; }, 0ms, nullptr), 2);
}

TEST(GuiCallQueue, AWaitingAskEndsOnAbortTimeOutOrClose) {
    GuiCallQueue queue;
    // The GUI thread does not run its loop here, as when it is stopping the server.
    std::atomic<bool> abort{false};
    auto aborted =
        std::async(std::launch::async, [&] { return queue.ask<int>([] { return 1; }, 1h, &abort); });
    auto timed_out =
        std::async(std::launch::async, [&] { return queue.ask<int>([] { return 2; }, 20ms, nullptr); });
    EXPECT_FALSE(timed_out.get());
    abort = true;
    EXPECT_FALSE(aborted.get());

    // Questions left behind are answered later into nothing; a closed queue takes no more.
    QCoreApplication::processEvents();
    queue.close();
    int ran = 0;
    EXPECT_FALSE(queue.post([&] { ++ran; }));
    auto after_close =
        std::async(std::launch::async, [&] { return queue.ask<int>([] { return 3; }, 1h, nullptr); });
    EXPECT_FALSE(after_close.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

TEST(GuiCallQueue, AFullQueueDropsTheNewestCallsAndSaysHowMany) {
    GuiCallQueue queue;
    std::vector<std::size_t> ran;                              // GUI thread only
    std::vector<std::pair<std::size_t, std::size_t>> reports;  // (calls run before, dropped)
    queue.set_overflow_report([&](std::size_t dropped) { reports.emplace_back(ran.size(), dropped); });
    std::vector<bool> accepted;
    std::thread poster([&] {
        const auto post = [&](std::size_t room) {
            const std::size_t n = accepted.size();
            accepted.push_back(queue.post([&ran, n] { ran.push_back(n); }, room));
        };
        // A source held to less room is refused while the others still get in.
        post(2);
        post(2);
        post(2);
        while (accepted.size() < GuiCallQueue::CAPACITY + 1) post(GuiCallQueue::CAPACITY);
        post(GuiCallQueue::CAPACITY);
    });
    poster.join();
    ASSERT_TRUE(eventually_pumping([&] { return ran.size() == GuiCallQueue::CAPACITY; }));
    QCoreApplication::processEvents();

    EXPECT_TRUE(accepted[0] && accepted[1]);
    EXPECT_FALSE(accepted[2]);
    EXPECT_TRUE(accepted[3]);
    EXPECT_FALSE(accepted.back());
    // Reported once, before any call ran; what was taken runs in posting order.
    EXPECT_EQ(reports, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));
    ASSERT_EQ(ran.size(), GuiCallQueue::CAPACITY);
    EXPECT_EQ(ran[1], 1u);
    EXPECT_EQ(ran[2], 3u);
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
}

TEST(GuiCallQueue, CloseDropsWhatIsStillWaiting) {
    GuiCallQueue queue;
    int ran = 0;
    queue.post([&] { ++ran; });
    queue.post([&] { queue.close(); });
    queue.post([&] { ++ran; });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace morvane
