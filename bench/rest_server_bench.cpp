// The HTTP control server on loopback, with a stand-in application served by a real Qt event loop
// on the main thread (commands and status snapshots go through it as they would in the program).
//
//   bench_rest_server serve [PORT]   listen (0 or no PORT: a free port), print "listening PORT",
//                                    serve until stdin closes; wrk drives it (rest_status_bench.sh)
//   bench_rest_server stall          how long one stalled client delays the next request, against
//                                    the server's read time-out
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "control/rest_server.h"

using namespace morvane;
using namespace std::chrono;

namespace {

class QtLoopApp : public RemoteCommands {
public:
    void switch_preset(int) override {}
    void force_cut() override {}
    void set_timer_value(int) override {}
    void set_organic(int) override {}
    void set_input_enabled(int, bool) override {}
    void set_mode(const std::string&) override {}
    void set_hold(bool, HoldSource) override {}
    std::optional<bool> get_hold(milliseconds, const std::atomic<bool>*) override { return false; }
    void post_to_gui(std::function<void()> call) override {
        QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
    }
    std::optional<StatusSnapshot> get_status(milliseconds timeout, const std::atomic<bool>* abort) override {
        auto reply = std::make_shared<std::promise<StatusSnapshot>>();
        auto future = reply->get_future();
        post_to_gui([reply] {
            reply->set_value(StatusSnapshot{true, 1, "Show", 2, 30, 12, "Cut", 4, {1, 2, 3, 4}});
        });
        const auto deadline = steady_clock::now() + timeout;
        while (!abort->load() && steady_clock::now() < deadline) {
            if (future.wait_for(milliseconds(1)) == std::future_status::ready) return future.get();
        }
        return std::nullopt;
    }
};

// One GET /status; seconds until the server closed the connection after answering.
double timed_status(uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    const auto start = steady_clock::now();
    socket.connect({asio::ip::address_v4::loopback(), port});
    asio::write(socket, asio::buffer(std::string("GET /status HTTP/1.0\r\n\r\n")));
    std::error_code ec;
    std::array<char, 1024> buffer{};
    while (!ec) socket.read_some(asio::buffer(buffer), ec);
    return duration<double>(steady_clock::now() - start).count();
}

int stall(QCoreApplication& app, QtLoopApp& target) {
    control::RestServer server;  // the default settings, as the program runs it
    server.start_on_any_port(target);
    const uint16_t port = server.port();
    std::thread client([&] {
        const double alone = timed_status(port);
        asio::io_context io;
        asio::ip::tcp::socket stalled(io);
        stalled.connect({asio::ip::address_v4::loopback(), port});
        asio::write(stalled, asio::buffer(std::string("GET /sta")));  // and nothing more
        std::this_thread::sleep_for(milliseconds(50));                // let it be accepted first
        const double behind = timed_status(port);
        std::printf("read time-out %.3f s\nstatus alone %.3f ms\nstatus behind a stalled client %.3f s\n",
                    duration<double>(control::RestServerSettings{}.read_timeout).count(), alone * 1000,
                    behind);
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    const int rc = QCoreApplication::exec();
    client.join();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QtLoopApp target;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "stall") return stall(app, target);
    if (mode != "serve") {
        std::cerr << "usage: bench_rest_server serve [PORT] | stall\n";
        return 2;
    }
    control::RestServer server;
    server.start(target, argc > 2 ? std::stoi(argv[2]) : 0);
    std::cout << "listening " << server.port() << std::endl;
    // Serve until stdin closes.
    std::thread watch([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    const int rc = QCoreApplication::exec();
    server.stop();
    watch.join();
    return rc;
}
