#pragma once
// The program's dark look: Fusion with a palette tuned to the countdown ring's colours.

class QApplication;

namespace morvane {

// Call once, right after the QApplication exists and before any window is built.
void apply_dark_theme(QApplication& app);

}  // namespace morvane
