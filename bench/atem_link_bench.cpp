// Figures of our switcher client on loopback against the simulator:
//   1. connect time (connect() -> connected) beside atem-connection's
//      (connect() -> 'connected'), against the same simulator in one run;
//   2. set-programme call -> its datagram read by the simulator;
//   3. programme-change datagram handed to the simulator's socket -> the
//      client's change listener (an upper bound of "received -> notified": it
//      includes the sendto and the loopback hop).
// Prints figures only; the targets are a connect no slower than
// atem-connection's, < 0.2 ms on the wire and < 0.5 ms to the listener (medians).
//
// Usage: bench_atem_link [ITERATIONS]   (default 1000 for 2 and 3, 1/20 of it for 1)

#include <QProcess>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "atem/atem_client.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

void print_figures(const char* name, const std::vector<double>& ms) {
    if (ms.empty()) {
        std::printf("%-44s no samples\n", name);
        return;
    }
    std::printf("%-44s n=%-5zu median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", name, ms.size(),
                quantile(ms, 0.5), quantile(ms, 0.99), *std::max_element(ms.begin(), ms.end()));
}

// Polls gently: the times are stamped where things happen, not here, and a
// spinning poller would take a core from the threads being measured.
template <typename Pred>
bool poll_until(Pred pred, std::chrono::milliseconds limit = 5s) {
    const auto deadline = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(50us);
    }
    return true;
}

std::vector<double> our_connect_times(const std::string& address, int count) {
    std::vector<double> out;
    for (int i = -1; i < count; ++i) {  // the first round warms up
        morvane::atem::AtemClient client;
        const auto began = Clock::now();
        client.connect(address);
        if (!client.wait_for_connection(10)) {
            std::fprintf(stderr, "our client did not connect\n");
            continue;
        }
        const auto took = ms_between(began, Clock::now());
        if (i >= 0) out.push_back(took);
        client.disconnect();
    }
    return out;
}

std::vector<double> atem_connection_connect_times(const std::string& address, int count) {
    QProcess node;
    node.setWorkingDirectory(QString::fromUtf8(MORVANE_SOURCE_DIR "/tests/peer"));
    node.start(QString::fromUtf8(MORVANE_NODE),
               {"bench_connect.mjs", QString::fromStdString(address), QString::number(count)});
    if (!node.waitForStarted(10000) || !node.waitForFinished(600000) || node.exitCode() != 0) {
        std::fprintf(stderr,
                     "atem-connection run failed (is tests/peer installed? npm ci --prefix tests/peer): %s\n",
                     node.readAllStandardError().constData());
        return {};
    }
    const std::string out = node.readAllStandardOutput().toStdString();
    std::vector<double> times;
    const auto at = out.rfind("{\"times\":[");
    if (at == std::string::npos) return times;
    const char* p = out.c_str() + at + 10;
    while (*p && *p != ']') {
        char* end = nullptr;
        times.push_back(std::strtod(p, &end));
        if (end == p) break;
        p = end;
        if (*p == ',') ++p;
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(20, std::atoi(argv[1])) : 1000;
    const int connects = std::max(5, iterations / 20);

    morvane::sim::SimulatorConfig config;
    config.port = 0;
    // atem-connection never says goodbye; its sessions hold a slot until they time out.
    config.max_clients = 1000;
    morvane::sim::Simulator sim(config);
    sim.start();
    const std::string address = sim.address();
    std::printf("simulator on %s\n", address.c_str());

    // 1. Connect time, both clients against the same simulator.
    const auto ours = our_connect_times(address, connects);
    const auto theirs = atem_connection_connect_times(address, connects);
    print_figures("connect: morvane AtemClient", ours);
    print_figures("connect: atem-connection 3.10.2", theirs);
    if (!ours.empty() && !theirs.empty()) {
        std::printf("connect median ratio (ours / atem-connection): %.2f\n",
                    quantile(ours, 0.5) / quantile(theirs, 0.5));
    }

    // 2. Set-programme call -> datagram read by the simulator.
    morvane::atem::AtemClient client;
    client.connect(address);
    if (!client.wait_for_connection(10)) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    std::vector<double> on_wire;
    for (int i = 0; i < iterations; ++i) {
        const auto source = static_cast<uint16_t>(1 + i % 4);
        sim.clear_received_commands();
        const auto began = Clock::now();
        client.set_program_input(0, source);
        if (!poll_until([&] { return sim.received_count() > 0; })) break;
        on_wire.push_back(ms_between(began, sim.received_commands().front().received_at));
        // Let the update and its ack settle before the next command.
        poll_until([&] { return client.program_input() == source; });
        std::this_thread::sleep_for(1ms);
    }
    print_figures("set_program_input -> datagram at simulator", on_wire);

    // 3. Programme-change datagram -> change listener.
    std::mutex mutex;
    std::condition_variable cv;
    int notified = 0;
    Clock::time_point notified_at;
    client.set_change_listener([&] {
        const auto now = Clock::now();
        {
            std::lock_guard lock(mutex);
            ++notified;
            notified_at = now;
        }
        cv.notify_all();
    });
    std::vector<double> to_listener;
    for (int i = 0; i < iterations; ++i) {
        const auto source = static_cast<uint16_t>(client.program_input().value_or(1) % 4 + 1);
        int before;
        {
            std::lock_guard lock(mutex);
            before = notified;
        }
        sim.operator_cut(source);  // returns after the update was sent
        const auto sent = sim.last_update_sent_at();
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, 5s, [&] { return notified > before; }) || !sent) break;
        to_listener.push_back(ms_between(*sent, notified_at));
        lock.unlock();
        std::this_thread::sleep_for(1ms);
    }
    print_figures("PrgI sendto -> change listener called", to_listener);
    client.disconnect();
    sim.stop();
    return 0;
}
