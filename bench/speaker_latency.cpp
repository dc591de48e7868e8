// Following the speaker against the simulator, on the offscreen platform: a voice rises above the
// threshold at the simulated switcher, and the cut arrives back at the simulator. Printed minus
// the attack (the time a voice must last before it is followed), measured
//   - from the level set at the switcher (the switcher's own 10 Hz meters included), and
//   - from the first meter report that carried it leaving the switcher (what the program adds).
// Usage: bench_speaker_latency [cuts] [model]
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/switcher.h"
#include "event_loop_pump.h"
#include "gui/main_window.h"
#include "simulator.h"

using namespace morvane;
using bench::Clock;

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    const int cuts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const std::string model = argc > 2 ? argv[2] : "ATEM Mini";

    sim::SimulatorConfig config;
    config.listen_address = "127.0.0.1";
    config.port = 0;
    config.model = model;
    sim::Simulator sim(config);
    sim.start();

    QTemporaryFile log_lines;
    if (!log_lines.open()) return 1;
    std::ofstream log_stream(log_lines.fileName().toStdString());
    QTemporaryDir config_dir;
    ApplicationOptions options;
    options.config_path = config_dir.filePath(QStringLiteral("switcher_config.json"));
    Application app(std::move(options));
    app.logger->set_stdout(&log_stream);
    app.window->show();
    app.window->ip_entry->setEditText(QString::fromStdString(sim.address()));
    app.window->connect_button->click();
    if (!bench::pump_until([&] { return app._connected; })) {
        std::fprintf(stderr, "could not connect\n");
        return 1;
    }
    // No minimum shot, so that every voice is followed as soon as its attack is over.
    for (const auto& [id, edit] : app.input_min_edits) edit->setText(QStringLiteral("0"));
    app.set_follow_speaker(true);
    const SpeakerSettings settings = app.speaker_settings();
    const auto attack = std::chrono::duration<double>(settings.attack_seconds);
    bench::pump_for(std::chrono::milliseconds{500});

    std::vector<double> from_set;
    std::vector<double> from_report;
    for (int i = 0; i < cuts; ++i) {
        const uint16_t speaker = i % 2 == 0 ? 2 : 3;
        for (uint16_t input = 1; input <= 4; ++input) sim.set_audio_level(input, atem::SILENCE_DB);
        // Longer than the hang that bridges a speaker's pauses: everyone has stopped talking.
        bench::pump_for(std::chrono::milliseconds{600 + 37 * (i % 3)});
        const auto before = sim.received_count();
        sim.set_audio_level(speaker, -12.0);
        const auto set_at = sim.level_set_at(speaker, settings.threshold_db);
        if (!set_at ||
            !bench::pump_until([&] { return sim.program() == speaker && sim.received_count() > before; })) {
            std::fprintf(stderr, "no cut to input %u\n", speaker);
            return 1;
        }
        const auto commands = sim.received_commands();
        const auto cut = std::find_if(commands.rbegin(), commands.rend(),
                                      [](const sim::ReceivedCommand& c) { return c.name == "CPgI"; });
        const auto reported_at = sim.levels_sent_after(*set_at);
        if (cut == commands.rend() || !reported_at) return 1;
        const auto minus_attack = std::chrono::duration_cast<Clock::duration>(attack);
        from_set.push_back(bench::ms(cut->received_at - *set_at - minus_attack));
        from_report.push_back(bench::ms(cut->received_at - *reported_at - minus_attack));
    }
    std::printf("%s, attack %.1f s, %d speaker cuts:\n", model.c_str(), settings.attack_seconds, cuts);
    bench::print_spread("  level set at the switcher -> cut at the switcher, minus the attack", from_set, 1);
    bench::print_spread("  first meter report out -> cut at the switcher, minus the attack", from_report, 1);
    app.window->close();
    return 0;
}
