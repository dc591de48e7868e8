/*
 * Implements the switching engine's decisions as plain functions. A countdown's length goes from
 * organic_range through one random draw into clamp_interval. A cut's target goes from
 * weighted_pool through cut_candidates, which applies the never-cut-to exclusions, into draw_next,
 * which skips the live input. The only state is the random engine behind system_random, which
 * every copy of the returned function shares.
 */
#include "engine/switching_rules.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <random>

namespace morvane {

RandomInt system_random() {
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy()};
    // The engine is held by shared_ptr inside the lambda, so copies of the RandomInt draw from one
    // sequence and each call advances it, rather than each copy replaying its own.
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](int low, int high) { return std::uniform_int_distribution<int>(low, high)(*engine); };
}

namespace rules {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Rounded half to even under the default rounding mode, then held within int.
int to_int_half_even(double value) {
    // Under the default rounding mode nearbyint rounds ties to even: 0.5 gives 0, 1.5 gives 2, 2.5
    // gives 2. The limits are checked on the double before the cast, because casting a double
    // beyond int is undefined.
    const double rounded = std::nearbyint(value);
    if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(rounded);
}

}  // namespace

namespace {

// An optional sign and decimal digits, white space around them ignored. Beyond int the value is
// held at the nearest limit when `saturate`, otherwise it is not a number.
std::optional<int> parse_integer(std::string_view text, bool saturate) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // The sign is taken by hand and only the magnitude goes to from_chars, which refuses a plus.
    // Parsing into long long lets "-2147483648" through: magnitude 2147483648, negated to exactly
    // INT_MIN.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a leading minus itself but not a plus, nor a sign after the sign.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Text after the digits, as in "12a" or "1 2", makes the whole field not a number.
    if (end != text.data() + text.size()) return std::nullopt;
    // Digits beyond even long long, such as twenty nines, saturate by the sign taken above.
    if (error == std::errc::result_out_of_range && saturate) return negative ? INT_MIN : INT_MAX;
    if (error != std::errc{}) return std::nullopt;
    const long long value = negative ? -magnitude : magnitude;
    // "9999999999" fits long long but not int: parse_seconds gives INT_MAX, parse_int gives
    // nothing.
    if (value < INT_MIN || value > INT_MAX) {
        if (!saturate) return std::nullopt;
        return value < 0 ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(value);
}

}  // namespace

std::optional<int> parse_int(std::string_view text) { return parse_integer(text, false); }

std::optional<int> parse_seconds(std::string_view text) { return parse_integer(text, true); }

DrawRange organic_range(int base, int organic) {
    // At organic 2 the variance is 0.1, so base 10 gives 9 to 11. Base 1 at organic 10 gives low
    // max(1, round(0.5) = 0) = 1 and high round(1.5) = 2. At base 0, low is held at 1 while high
    // is 0.
    const double variance = organic * 0.05;
    const int low = std::max(1, to_int_half_even(base * (1.0 - variance)));
    const int high = to_int_half_even(base * (1.0 + variance));
    return {low, high};
}

int clamp_interval(int value, std::optional<int> min, std::optional<int> max) {
    if (min) value = std::max(value, *min);
    if (max) value = std::min(value, *max);
    // The final floor means a minimum of 0, or a maximum of 0 or less, still yields 1.
    return std::max(1, value);
}

int organic_interval(int base, int organic, std::optional<int> min, std::optional<int> max,
                     const RandomInt& random) {
    int value = base;
    if (organic > 0) {
        const DrawRange range = organic_range(base, organic);
        // An empty range never reaches the random source, which requires low <= high. The clamps
        // below still apply to the 1.
        value = range.high < range.low ? 1 : random(range.low, range.high);
    }
    return clamp_interval(value, min, max);
}

int burst_interval(std::optional<int> field) { return field ? std::max(1, *field) : 3; }

int restart_base(int burst_remaining, int burst_interval, int dwell_base) {
    return burst_remaining > 0 ? burst_interval : dwell_base;
}

// Weight 3 for input 2 adds 2, 2, 2, while a weight of 0 or below adds nothing, so a pool can be
// empty even with enabled rows.
std::vector<int> weighted_pool(const std::vector<InputChoice>& rows) {
    std::vector<int> pool;
    for (const InputChoice& row : rows) {
        if (!row.enabled) continue;
        pool.insert(pool.end(), static_cast<std::size_t>(std::max(0, row.weight)), row.id);
    }
    return pool;
}

std::vector<int> cut_candidates(const std::vector<int>& pool, const std::set<int>& excluded) {
    std::vector<int> candidates;
    std::copy_if(pool.begin(), pool.end(), std::back_inserter(candidates),
                 [&](int id) { return excluded.count(id) == 0; });
    return candidates.empty() ? pool : candidates;
}

std::optional<int> draw_next(const std::vector<int>& candidates, std::optional<int> live,
                             const RandomInt& random) {
    // Drawing among the others is the same as drawing again while the live input comes up,
    // without a loop whose length depends on luck.
    std::vector<int> others;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(others),
                 [&](int id) { return !live || id != *live; });
    if (others.empty()) return std::nullopt;
    // The pool [1, 1, 2, 3] with 1 live leaves [2, 3], each drawn with chance one half.
    const int index = random(0, static_cast<int>(others.size()) - 1);
    return others[static_cast<std::size_t>(index)];
}

BurstStep burst_step(int burst_remaining, int burst_count) {
    // A remaining count of 0 means this cut starts a burst and is its first shot. With a count of
    // 3 the steps are {2, started}, {1}, then {0, completed}. A count of 1 starts a burst with
    // nothing left and never reports it completed.
    if (burst_remaining == 0) return {std::max(0, burst_count - 1), true, false};
    const int remaining = burst_remaining - 1;
    return {remaining, false, remaining == 0};
}

bool warning_shown(int id, const std::vector<int>& enabled_ids, const std::set<int>& never_cut_checked) {
    if (std::find(enabled_ids.begin(), enabled_ids.end(), id) == enabled_ids.end()) return false;
    // Stays false when the row is the only enabled input, so a lone input shows no mark.
    bool any_other = false;
    for (int other : enabled_ids) {
        if (other == id) continue;
        any_other = true;
        if (never_cut_checked.count(other) == 0) return false;
    }
    return any_other;
}

std::string excluded_text(const std::set<int>& excluded) {
    if (excluded.empty()) return "set()";
    std::string text = "{";
    for (int id : excluded) {
        if (text.size() > 1) text += ", ";
        text += std::to_string(id);
    }
    return text + "}";
}

}  // namespace rules
}  // namespace morvane
