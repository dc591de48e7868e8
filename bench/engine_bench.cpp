// The switching engine against the simulator, on the offscreen platform:
//   latency  countdown expiry -> the cut command's datagram read by the simulator, and
//            programme change sent by the simulator -> countdown restarted on the GUI thread
//   soak     cuts at a 1 s interval with 2 % packet loss for a while: cuts commanded and seen,
//            forbidden targets, interval spread, resident memory at start and end
//   cost     CPU share and resident memory while connected to an 8-input simulator with the
//            ring animating (the in-process simulator's thread is counted too)
// Usage: bench_engine latency [cuts] | soak [seconds] | cost [seconds]
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <sys/resource.h>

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
using Clock = std::chrono::steady_clock;

using bench::print_spread;
using bench::pump_for;
using bench::pump_until;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
    }
    return -1;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Setup {
    // Declared first so they outlive the program's last log lines.
    QTemporaryFile log_lines;
    std::ofstream log_stream;
    QTemporaryDir config_dir;  // the program saves its settings; never over the user's
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<Application> app;
};

// Filled in place: the log stream must stay where the logger was given it.
void connect(Setup& s, int inputs) {
    sim::SimulatorConfig config;
    config.listen_address = "127.0.0.1";
    config.port = 0;
    config.inputs = inputs;
    s.sim = std::make_unique<sim::Simulator>(config);
    s.sim->start();
    ApplicationOptions options;
    options.config_path = s.config_dir.filePath(QStringLiteral("switcher_config.json"));
    s.app = std::make_unique<Application>(std::move(options));
    // The program's own level, its lines written to a file as a redirected standard output
    // would have them: writing a line is part of what an expiry costs.
    if (!s.log_lines.open()) {
        std::fprintf(stderr, "no temporary file for the log lines\n");
        std::exit(1);
    }
    s.log_stream.open(s.log_lines.fileName().toStdString());
    s.app->logger->set_stdout(&s.log_stream);
    s.app->window->show();
    s.app->window->ip_entry->setEditText(QString::fromStdString(s.sim->address()));
    s.app->window->connect_button->click();
    if (!pump_until([&] { return s.app->_connected; })) {
        std::fprintf(stderr, "could not connect\n");
        std::exit(1);
    }
    pump_for(std::chrono::milliseconds{300});
}

int latency(int cuts) {
    Setup s;
    connect(s, 4);
    Application& app = *s.app;
    std::vector<double> cut_ms;
    std::vector<double> reaction_ms;
    for (int i = 0; i < cuts; ++i) {
        const auto before = s.sim->received_count();
        const int from = s.sim->program();
        app.countdown = 1;
        const auto expiry = Clock::now();
        app._on_tick();
        if (!pump_until([&] { return s.sim->received_count() > before; })) return 1;
        cut_ms.push_back(ms(s.sim->received_commands().back().received_at - expiry));
        if (!pump_until([&] { return s.sim->program() != from && !app._auto_cut_in_progress; })) return 1;
    }
    // Reaction: an operator's cut at the simulator; the restart lights the new tally lamp right after.
    for (int i = 0; i < cuts; ++i) {
        const int live = s.sim->program();
        const int next = live % 4 + 1;
        QLabel* lamp = app.checkboxes[static_cast<std::size_t>(next - 1)].tally;
        lamp->setStyleSheet(QString());
        Clock::time_point restarted{};
        s.sim->operator_cut(static_cast<uint16_t>(next));
        if (!pump_until([&] {
                if (lamp->styleSheet() == TALLY_LIT_STYLE && restarted == Clock::time_point{})
                    restarted = Clock::now();
                return restarted != Clock::time_point{};
            })) {
            return 1;
        }
        reaction_ms.push_back(ms(restarted - *s.sim->last_update_sent_at()));
    }
    print_spread("cut latency (expiry -> command datagram read by the simulator)", cut_ms);
    print_spread("reaction (programme change sent -> countdown restarted on the GUI thread)", reaction_ms);
    return 0;
}

int soak(int seconds) {
    Setup s;
    connect(s, 4);
    Application& app = *s.app;
    // Input 4 disabled; input 1 never cuts to 3.
    app.checkboxes[3].cb->setChecked(false);
    app.input_never_cut_widgets.at(1).at(3)->setChecked(true);
    app.window->timer_entry->setText(QStringLiteral("1"));
    app.on_timer_interval_changed();
    s.sim->clear_received_commands();
    s.sim->set_loss_percent(2.0);
    const long rss_start = rss_kib();
    int commanded = 0;
    QObject::connect(app.findChild<QTimer*>("_tick_timer"), &QTimer::timeout, [&] {
        if (app.countdown == app._current_interval) ++commanded;  // this tick expired and cut
    });
    app.start_timer();
    pump_for(std::chrono::seconds{seconds});
    app.stop_timer();
    pump_for(std::chrono::seconds{2});
    const long rss_end = rss_kib();
    int seen = 0;
    int forbidden = 0;
    int previous = 0;
    std::vector<double> gaps;
    Clock::time_point last{};
    for (const auto& command : s.sim->received_commands()) {
        if (command.name != "CPgI") continue;
        ++seen;
        const int target = (command.body[2] << 8) | command.body[3];
        if (target == 4 || (previous == 1 && target == 3)) ++forbidden;
        previous = target;
        if (last != Clock::time_point{}) gaps.push_back(ms(command.received_at - last));
        last = command.received_at;
    }
    const auto faults = s.sim->fault_counts();
    std::printf(
        "soak %d s at 1 s, 2 %% loss (%llu datagrams dropped): cuts commanded %d, seen by the simulator %d, "
        "to a disabled or never-cut-to target %d\n",
        seconds, static_cast<unsigned long long>(faults.dropped), commanded, seen, forbidden);
    print_spread("interval between cuts at the simulator", gaps);
    std::printf("resident memory: start %ld KiB, end %ld KiB\n", rss_start, rss_end);
    return commanded == seen && forbidden == 0 ? 0 : 1;
}

int cost(int seconds) {
    Setup s;
    connect(s, 8);
    Application& app = *s.app;
    app.window->timer_entry->setText(QStringLiteral("100000"));
    app.on_timer_interval_changed();
    app.start_timer();
    pump_for(std::chrono::seconds{2});
    const double cpu0 = cpu_seconds();
    const auto wall0 = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double share = (cpu_seconds() - cpu0) / std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf(
        "connected to an 8-input simulator, ring animating, %d s: CPU %.2f %% of one core, RSS %ld KiB\n",
        seconds, share * 100, rss_kib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "latency";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "latency") return latency(n > 0 ? n : 200);
    if (mode == "soak") return soak(n > 0 ? n : 600);
    if (mode == "cost") return cost(n > 0 ? n : 30);
    std::fprintf(stderr, "usage: bench_engine latency [cuts] | soak [seconds] | cost [seconds]\n");
    return 2;
}
