#pragma once
// The transition styles the program names: "Mix", "Dip" and "Wipe", and their protocol codes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "atem/protocol/state.h"

namespace morvane::atem {

// "Mix" 0, "Dip" 1, "Wipe" 2; nothing for any other text.
constexpr std::optional<uint8_t> style_code(std::string_view name) {
    if (name == "Mix") return style::MIX;
    if (name == "Dip") return style::DIP;
    if (name == "Wipe") return style::WIPE;
    return std::nullopt;
}

// The name of a code, or nothing for the styles the program does not name (DVE, stinger).
constexpr std::optional<std::string_view> style_text(uint8_t code) {
    switch (code) {
        case style::MIX:
            return "Mix";
        case style::DIP:
            return "Dip";
        case style::WIPE:
            return "Wipe";
        default:
            return std::nullopt;
    }
}

}  // namespace morvane::atem
