// The console panel over a long show: 500,000 lines through the real logger into the panel of a
// shown (offscreen) window, drained as its timer would, with the process's resident memory
// printed every 50,000 lines: once the panel is full it should stay level.
// Run: build/bin/bench_console_soak [lines]
#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "gui/log_panel.h"
#include "logging/logger.h"

namespace {

constexpr int REPORT_EVERY = 50000;
// Lines logged between two drains: a busy show's worth for one 100 ms tick of the panel.
constexpr int LINES_PER_DRAIN = 1000;

// Resident memory in MiB; -1 where /proc is not there to ask.
double rss_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    if (!(statm >> pages >> resident)) {
        return -1;
    }
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    const int total = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500000;

    // Standard output would be flooded; the line still goes through the logger's formatting and
    // its queue, which is what the panel drains.
    std::ostream discard(nullptr);
    morvane::Logger logger("INFO");
    logger.set_stdout(&discard);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new morvane::LogPanel(&window, logger);
    layout->addWidget(panel);
    window.resize(420, 300);
    window.show();
    QCoreApplication::processEvents();

    std::printf("console soak: %d lines, panel keeps at most %d\n", total, morvane::CONSOLE_MAX_LINES);
    std::printf("%10s %10s %12s %10s\n", "lines", "rss_mib", "panel_lines", "seconds");
    std::printf("%10d %10.1f %12d %10.2f\n", 0, rss_mib(), 0, 0.0);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= total; ++n) {
        logger.info("Cut to input " + std::to_string(1 + n % 8) + " (Camera " + std::to_string(1 + n % 8) +
                    "), next cut in " + std::to_string(5 + n % 20) + " s [" + std::to_string(n) + "]");
        if (n % LINES_PER_DRAIN == 0 || n == total) {
            panel->_poll();
            QCoreApplication::processEvents();
        }
        if (n % REPORT_EVERY == 0 || n == total) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The empty block after the last newline is no line.
            std::printf("%10d %10.1f %12d %10.2f\n", n, rss_mib(),
                        panel->text_edit->document()->blockCount() - 1, seconds);
            std::fflush(stdout);
        }
    }
    return 0;
}
