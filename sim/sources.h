#pragma once
// Names and source lists of the simulated switcher.

#include <string>

namespace morvane::sim {

// Up to four bytes of a long name, cut at a character boundary: what a panel
// shows when only the long name was given.
std::string derive_short_name(const std::string& long_name);

}  // namespace morvane::sim
