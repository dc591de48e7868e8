#pragma once
// The decisions of the switching engine, free of Qt and of widgets: how number fields are read,
// how long a countdown lasts, which input the next cut goes to, how a burst is counted and when
// an input row carries its warning mark. The `Application` reads its controls and hands the
// values in; everything here is a plain function of its arguments (and of the random source).

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// A uniform random integer from `low` to `high`, both included (low <= high).
using RandomInt = std::function<int(int low, int high)>;

// A Mersenne Twister seeded from the system's entropy source; never a fixed seed.
RandomInt system_random();

namespace rules {

// White space around the text is ignored; the rest must be an optional sign followed by
// decimal digits that fit an int. Anything else, the empty text included, is not a number.
std::optional<int> parse_int(std::string_view text);

// The timer, dwell, minimum and maximum fields: as parse_int, but a whole number beyond int is
// held at INT_MAX (or INT_MIN), about 68 years of seconds. A dwell of 9999999999 typed to mean
// "stay here" then stays, where refusing it fell back to the main timer. Every use of these
// values counts whole seconds or works in double precision, so the limit itself is safe.
std::optional<int> parse_seconds(std::string_view text);

// The range an organic countdown is drawn from, for an organic value of 1 to 10. Computed in
// double precision in a fixed order and rounded half to even, so a base of 30 at organic 7
// gives 19 to 40. `high` is below `low` when `base` is 0 or less.
struct DrawRange {
    int low = 0;
    int high = 0;
    bool operator==(const DrawRange&) const = default;
};
DrawRange organic_range(int base, int organic);

// The minimum clamp first, then the maximum (so a maximum below the minimum wins), then at
// least 1 second.
int clamp_interval(int value, std::optional<int> min, std::optional<int> max);

// A countdown's length: `base` itself at organic 0 (or below), otherwise a draw from the
// organic range, then the clamps. An empty range (base of 0 or less) draws 1.
int organic_interval(int base, int organic, std::optional<int> min, std::optional<int> max,
                     const RandomInt& random);

// The burst interval field: 3 when it is not a number, otherwise at least 1.
int burst_interval(std::optional<int> field);

// What a restart counts down from: the burst interval while cuts of a burst remain.
int restart_base(int burst_remaining, int burst_interval, int dwell_base);

// One input row as the cut sees it.
struct InputChoice {
    int id = 0;
    bool enabled = false;
    int weight = 1;  // the priority slider, 1 to 10
};

// Each enabled input's id as many times as its weight, in row order.
std::vector<int> weighted_pool(const std::vector<InputChoice>& rows);

// The pool without the excluded ids (order and repeats kept). When that leaves nothing, the
// whole pool: the never-cut-to constraint is dropped for this cut.
std::vector<int> cut_candidates(const std::vector<int>& pool, const std::set<int>& excluded);

// An element of `candidates` drawn uniformly among those that are not the live input, so
// each id's chance is its weight over the weight of all ids but the live one. Nothing when
// the live input is the only candidate left.
std::optional<int> draw_next(const std::vector<int>& candidates, std::optional<int> live,
                             const RandomInt& random);

// Burst bookkeeping of one cut in burst mode.
struct BurstStep {
    int remaining = 0;
    bool started = false;    // this cut began a burst of `burst_count` shots
    bool completed = false;  // this cut was the burst's last
    bool operator==(const BurstStep&) const = default;
};
BurstStep burst_step(int burst_remaining, int burst_count);

// Whether an input row shows its warning mark: the row is enabled, some other input is
// enabled, and every other enabled input is checked in the row's never-cut-to list.
bool warning_shown(int id, const std::vector<int>& enabled_ids, const std::set<int>& never_cut_checked);

// The excluded ids as the cut's log line writes them: "{1, 2}", or "set()" when empty.
std::string excluded_text(const std::set<int>& excluded);

}  // namespace rules
}  // namespace morvane
