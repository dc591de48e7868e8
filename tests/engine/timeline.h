#pragma once
// What the engine tests' timelines share: each step's actions are written as one line of text,
// checked against the text the step expects.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "engine/cut_engine.h"

namespace morvane::test {

inline const char* level_mark(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "D ";
        case LogLevel::Info:
            return "I ";
        case LogLevel::Warning:
            return "W ";
        case LogLevel::Error:
            return "E ";
    }
    return "? ";
}

// Runs `steps` on `rig`, each against its `expected` text.
template <typename Rig, typename Step>
void run_steps(Rig& rig, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(rig.run(steps[i]), steps[i].expected) << "step " << i;
    }
}

}  // namespace morvane::test
