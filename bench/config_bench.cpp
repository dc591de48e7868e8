// Time of the controller's load_configuration and save_configuration with four full presets of
// 40 inputs each (rows built, so the save captures from them), and the size of that file.
// Prints medians; run: build/bin/bench_config [runs]
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/switcher.h"
#include "config/config_manager.h"
#include "gui/main_window.h"

namespace {

constexpr int INPUTS = 40;

// Starts from the defaults and fills every preset with INPUTS entries per map; for id 4 that gives
// unchecked (4 % 4 == 0), priority 5, dwell 24 and never-cut-to {5, 12}, and for id 40
// never-cut-to {1, 8}, so every target stays within 1..40.
std::vector<morvane::Preset> full_presets() {
    std::vector<morvane::Preset> presets = morvane::default_presets();
    for (int i = 0; i < morvane::NUM_PRESETS; ++i) {
        morvane::Preset& p = presets[i];
        p.name = "Show " + std::to_string(i + 1);
        for (int id = 1; id <= INPUTS; ++id) {
            p.checkbox_states[id] = id % 4 != 0;
            p.priority_states[id] = 1 + id % 10;
            p.dwell_times[id] = 20 + id;
            p.min_times[id] = 5;
            p.max_times[id] = 120;
            p.never_cut_to[id] = {id % INPUTS + 1, (id + 7) % INPUTS + 1};
        }
    }
    return presets;
}

// Runs the work `runs` times and returns the sorted time at index size / 2, the upper middle for
// an even count (50 runs give index 25); `runs` must be at least 1.
template <typename Work>
double median_ms(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    // Set before the QApplication is built, since the platform is chosen in its constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    // A missing or non-numeric count gives 0 from atoi, clamped to 1 so median_ms never indexes an
    // empty vector.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    QTemporaryDir dir;
    const QString path = dir.filePath("switcher_config.json");
    morvane::save_config(morvane::path_from_utf8(path.toStdString()), full_presets());

    morvane::ApplicationOptions options;
    options.config_path = path;
    morvane::Application app(std::move(options));
    std::vector<std::pair<int, QString>> inputs;
    for (int id = 1; id <= INPUTS; ++id) {
        inputs.emplace_back(id, QStringLiteral("Camera %1").arg(id));
    }
    // Builds the 40 rows the save captures from; posted deferred deletions are then run so widgets
    // queued for deletion are gone before the timing.
    app.window->populate_inputs(inputs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const double load = median_ms(runs, [&] { app.load_configuration(); });
    const double save = median_ms(runs, [&] { app.save_configuration(); });
    // The same save without the file: what is left of the save's time is the disk (two flushes).
    const double text = median_ms(runs, [&] { (void)morvane::config_text(app.presets); });
    // Read after the timed saves, so this is the size of the file those saves wrote.
    const auto size = std::filesystem::file_size(morvane::path_from_utf8(path.toStdString()));
    std::printf("config: 4 presets x %d inputs, rows built, %d runs\n", INPUTS, runs);
    std::printf("load_configuration median %.3f ms\n", load);
    std::printf("save_configuration median %.3f ms\n", save);
    std::printf("  of which building the text %.3f ms (the rest: writing and flushing to disk)\n", text);
    std::printf("file size %ju bytes\n", static_cast<std::uintmax_t>(size));
    return 0;
}
