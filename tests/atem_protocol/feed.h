#pragma once
// Applies one command to a state cache the way the client does: framed, split, routed.

#include <gtest/gtest.h>

#include "atem/protocol/commands.h"

namespace morvane::atem::proto {

template <typename Cmd>
ApplyResult feed(SwitcherState& s, const Cmd& cmd) {
    Bytes payload;
    append(payload, cmd);
    const auto split = split_commands(payload);
    EXPECT_EQ(split.size(), 1u);
    return apply_command(s, split.at(0));
}

}  // namespace morvane::atem::proto
