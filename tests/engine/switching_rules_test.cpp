// The engine's decisions, case by case: number fields, countdown lengths, the weighted draw,
// the burst count and the warning marks.
#include "engine/switching_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace morvane::rules {
namespace {

// Always the lowest value, or always the highest: the two ends of every draw.
int lowest(int low, int /*high*/) { return low; }
int highest(int /*low*/, int high) { return high; }

TEST(SwitchingRules, IntegerText) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    for (const Case& c : {Case{"10", 10},
                          {"  42\t", 42},
                          {"+7", 7},
                          {"-3", -3},
                          {"0", 0},
                          {"2147483647", 2147483647},
                          {"-2147483648", -2147483647 - 1},
                          {"2147483648", std::nullopt},
                          {"99999999999999999999", std::nullopt},
                          {"", std::nullopt},
                          {"   ", std::nullopt},
                          {"1.5", std::nullopt},
                          {"1 0", std::nullopt},
                          {"abc", std::nullopt},
                          {"12a", std::nullopt},
                          {"+-1", std::nullopt},
                          {"--1", std::nullopt},
                          {"-", std::nullopt},
                          {"0x10", std::nullopt}}) {
        EXPECT_EQ(parse_int(c.text), c.value) << '"' << c.text << '"';
    }
}

// The seconds fields read as parse_int does, but a whole number past int's range is held at its
// limit: a dwell typed as 9999999999 means "stay here", not "not set".
TEST(SwitchingRules, SecondsText) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    for (const Case& c : {Case{" 10 ", 10},
                          {"2147483647", 2147483647},
                          {"2147483648", 2147483647},
                          {"3000000000", 2147483647},
                          {"9999999999", 2147483647},
                          {"+99999999999999999999999", 2147483647},
                          {"-2147483649", -2147483647 - 1},
                          {"-99999999999999999999999", -2147483647 - 1},
                          {"", std::nullopt},
                          {"9999999999.5", std::nullopt},
                          {"99999999999999999999x", std::nullopt},
                          {"1e12", std::nullopt},
                          {"+-9999999999", std::nullopt}}) {
        EXPECT_EQ(parse_seconds(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(SwitchingRules, OrganicDrawRangeRoundsHalfToEven) {
    const std::map<int, std::vector<DrawRange>> table{
        {1, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 2}}},
        {2, {{2, 2}, {2, 2}, {2, 2}, {2, 2}, {1, 3}, {1, 3}}},
        {10, {{10, 10}, {9, 11}, {8, 12}, {8, 12}, {6, 14}, {5, 15}}},
        {30, {{28, 32}, {27, 33}, {26, 34}, {22, 38}, {19, 40}, {15, 45}}},
        {100, {{95, 105}, {90, 110}, {85, 115}, {75, 125}, {65, 135}, {50, 150}}},
    };
    const int organics[] = {1, 2, 3, 5, 7, 10};
    for (const auto& [base, ranges] : table) {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const DrawRange got = organic_range(base, organics[i]);
            EXPECT_EQ(got, ranges[i])
                << "base " << base << " organic " << organics[i] << ": " << got.low << "–" << got.high;
        }
    }
    // Ties go to the even neighbour: 7.5 and 25.5 up, 8.5 and 12.5 down.
    EXPECT_EQ(organic_range(5, 10).high, 8);
    EXPECT_EQ(organic_range(17, 10), (DrawRange{8, 26}));
    EXPECT_EQ(organic_range(25, 10).low, 12);
}

TEST(SwitchingRules, IntervalClampsAndFloors) {
    struct Case {
        const char* what;
        int base;
        int organic;
        std::optional<int> min;
        std::optional<int> max;
        int low_end;   // with the lowest draw
        int high_end;  // with the highest draw
    };
    const auto none = std::nullopt;
    for (const Case& c : {
             Case{"organic 0 is the base", 10, 0, none, none, 10, 10},
             {"organic 1 on 10 is always 10", 10, 1, none, none, 10, 10},
             {"organic 10 on 10", 10, 10, none, none, 5, 15},
             {"minimum lifts", 10, 10, 12, none, 12, 15},
             {"maximum lowers", 10, 10, none, 8, 5, 8},
             {"maximum below minimum wins", 10, 0, 20, 10, 10, 10},
             {"maximum 0 gives 1", 10, 5, none, 0, 1, 1},
             {"negative maximum gives 1", 10, 0, none, -4, 1, 1},
             {"base 0 without organic gives 1", 0, 0, none, none, 1, 1},
             {"base 0 with organic gives 1", 0, 5, none, none, 1, 1},
             {"negative base with organic gives 1", -20, 10, none, none, 1, 1},
             {"empty range still clamped", 0, 5, 4, none, 4, 4},
             {"huge base does not overflow", 2147483647, 10, none, none, 1073741824, 2147483647},
         }) {
        EXPECT_EQ(organic_interval(c.base, c.organic, c.min, c.max, lowest), c.low_end) << c.what;
        EXPECT_EQ(organic_interval(c.base, c.organic, c.min, c.max, highest), c.high_end) << c.what;
    }
}

TEST(SwitchingRules, BurstIntervalAndRestartBase) {
    EXPECT_EQ(burst_interval(std::nullopt), 3);
    EXPECT_EQ(burst_interval(5), 5);
    EXPECT_EQ(burst_interval(0), 1);
    EXPECT_EQ(burst_interval(-2), 1);
    EXPECT_EQ(restart_base(2, 3, 100), 3);
    EXPECT_EQ(restart_base(0, 3, 100), 100);
}

TEST(SwitchingRules, PoolAndCandidates) {
    const std::vector<InputChoice> rows{{1, true, 2}, {2, false, 9}, {3, true, 1}, {4, true, 3}};
    const std::vector<int> pool = weighted_pool(rows);
    EXPECT_EQ(pool, (std::vector<int>{1, 1, 3, 4, 4, 4}));
    EXPECT_TRUE(weighted_pool({{1, false, 5}}).empty());

    EXPECT_EQ(cut_candidates(pool, {}), pool);
    EXPECT_EQ(cut_candidates(pool, {4, 9}), (std::vector<int>{1, 1, 3}));
    // Everything excluded: the constraint is dropped for this cut.
    EXPECT_EQ(cut_candidates(pool, {1, 3, 4}), pool);
}

TEST(SwitchingRules, DrawNeverPicksTheLiveInput) {
    const std::vector<int> candidates{1, 2, 2, 3};
    // Each index of the draw among the others, in turn.
    for (int index = 0; index < 3; ++index) {
        const auto pick = draw_next(candidates, 2, [index](int low, int high) {
            EXPECT_EQ(low, 0);
            EXPECT_EQ(high, 1);
            return std::min(index, high);
        });
        ASSERT_TRUE(pick.has_value());
        EXPECT_NE(*pick, 2);
    }
    // The live input alone: nothing to cut to.
    EXPECT_EQ(draw_next({5, 5, 5}, 5, lowest), std::nullopt);
    // No live input (no row, no connection): every candidate counts.
    EXPECT_EQ(draw_next({5}, std::nullopt, lowest), 5);
    // A live input without a row: any candidate.
    EXPECT_EQ(draw_next({1, 2}, 9, highest), 2);
}

TEST(SwitchingRules, DrawFollowsTheWeights) {
    // A live, B weight 8, C weight 1: B comes eight times as often as C, A never.
    const std::vector<int> pool = weighted_pool({{1, true, 5}, {2, true, 8}, {3, true, 1}});
    std::mt19937 engine(20240501);
    const RandomInt random = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine);
    };
    constexpr int draws = 90000;
    std::map<int, int> seen;
    for (int i = 0; i < draws; ++i) seen[*draw_next(pool, 1, random)]++;
    EXPECT_EQ(seen.count(1), 0U);
    // Binomial with p = 8/9: the standard deviation is sqrt(n p (1-p)) ≈ 94; allow five of them.
    const double expected_b = draws * 8.0 / 9.0;
    EXPECT_NEAR(seen[2], expected_b, 5 * std::sqrt(draws * (8.0 / 9.0) * (1.0 / 9.0)));
    EXPECT_EQ(seen[2] + seen[3], draws);
}

TEST(SwitchingRules, BurstSteps) {
    // Burst of 3: the cut that starts it, one in between, the last.
    EXPECT_EQ(burst_step(0, 3), (BurstStep{2, true, false}));
    EXPECT_EQ(burst_step(2, 3), (BurstStep{1, false, false}));
    EXPECT_EQ(burst_step(1, 3), (BurstStep{0, false, true}));
    // The count of a running burst no longer matters.
    EXPECT_EQ(burst_step(2, 20), (BurstStep{1, false, false}));
    EXPECT_EQ(burst_step(0, 0), (BurstStep{0, true, false}));
}

TEST(SwitchingRules, WarningMarks) {
    struct Case {
        const char* what;
        int id;
        std::vector<int> enabled;
        std::set<int> checked;
        bool shown;
    };
    for (const Case& c : {
             Case{"disabled row never", 1, {2, 3}, {2, 3}, false},
             {"all others excluded", 1, {1, 2, 3}, {2, 3}, true},
             {"one other still allowed", 1, {1, 2, 3}, {2}, false},
             {"disabled targets do not count", 1, {1, 2}, {2, 3}, true},
             {"alone enabled", 1, {1}, {}, false},
             {"alone enabled with checks", 1, {1}, {2}, false},
         }) {
        EXPECT_EQ(warning_shown(c.id, c.enabled, c.checked), c.shown) << c.what;
    }
}

TEST(SwitchingRules, ExcludedText) {
    EXPECT_EQ(excluded_text({}), "set()");
    EXPECT_EQ(excluded_text({3}), "{3}");
    EXPECT_EQ(excluded_text({3, 1}), "{1, 3}");
}

}  // namespace
}  // namespace morvane::rules
