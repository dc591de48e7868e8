// morvane-sim: a simulated ATEM switcher on the command line. Prints one line
// when ready, then one line per event; takes line commands on standard input
// and, optionally, on a loopback TCP control port. Runs until "quit", SIGINT or
// SIGTERM; a closed standard input (as under CI) only ends the reading.
#include <asio.hpp>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control.h"
#include "simulator.h"
#include "talk_script.h"

namespace {

using morvane::sim::Simulator;
using morvane::sim::SimulatorConfig;

// Printed in full by --help, followed by the control command list, and after any option error,
// when the process then exits with status 2.
constexpr const char* USAGE =
    "usage: morvane-sim [--listen ADDR[:PORT]] [--model NAME] [--inputs N] [--input ID=NAME ...]\n"
    "                   [--max-clients N] [--version MAJOR.MINOR] [--control PORT]\n"
    "                   [--mixer classic|fairlight|none] [--talk FILE]\n"
    "       morvane-sim --help | --version\n"
    "\n"
    "A simulated ATEM switcher (default 127.0.0.1:9910, four cameras). Prints one line when\n"
    "ready, then what happens. Type commands on standard input (\"help\" lists them), or\n"
    "connect to the loopback control port given with --control. --version MAJOR.MINOR sets the\n"
    "protocol version the simulator reports; --version alone prints the program's version.\n"
    "The audio mixer is the one the real model has (Fairlight on the Minis, the Television\n"
    "Studio HD8 and the Constellations, classic otherwise) unless --mixer says otherwise;\n"
    "--talk plays a talk script (lines of SECONDS INPUT DB) once the simulator is ready.\n";

// Keeps whole lines together on standard output: print_line is reached both from the simulator's
// event sink and from the main thread, so without the lock two lines could interleave.
std::mutex output_mutex;

// std::endl flushes each line, so a process reading the pipe sees each event as it happens rather
// than when the buffer fills.
void print_line(const std::string& text) {
    std::lock_guard lock(output_mutex);
    std::cout << text << std::endl;
}

// Succeeds only when the whole text is one number that fits T: "12a" fails because parsing stops
// before the end, "" fails with an error code, and "70000" into a uint16_t fails as out of range.
template <typename T>
bool parse_number(const std::string& text, T& value) {
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

struct Options {
    SimulatorConfig config;
    std::optional<uint16_t> control_port;
    std::optional<std::string> talk_file;
};

// Throws std::invalid_argument with a readable reason.
Options parse_options(int argc, char** argv) {
    Options o;
    // Advances i past the value so the loop does not read it as an option; an option given last,
    // with nothing after it, throws.
    const auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--listen") {
            const std::string v = value(i);
            const auto colon = v.rfind(':');
            o.config.listen_address = v.substr(0, colon);
            if (colon != std::string::npos && !parse_number(v.substr(colon + 1), o.config.port)) {
                throw std::invalid_argument("bad port in --listen " + v);
            }
        } else if (arg == "--model") {
            o.config.model = value(i);
        } else if (arg == "--inputs") {
            if (!parse_number(value(i), o.config.inputs) || o.config.inputs < 1 || o.config.inputs > 40) {
                throw std::invalid_argument("--inputs takes 1 to 40");
            }
        } else if (arg == "--input") {
            const std::string v = value(i);
            const auto eq = v.find('=');
            uint16_t id = 0;
            // "3=Studio" names input 3 "Studio"; the name is everything after the first '=' and
            // may be empty.
            if (eq == std::string::npos || !parse_number(v.substr(0, eq), id)) {
                throw std::invalid_argument("--input takes ID=NAME, not " + v);
            }
            // A repeated ID overwrites the earlier name; IDs outside 1 to the input count are
            // removed after the loop.
            o.config.names[id] = v.substr(eq + 1);
        } else if (arg == "--max-clients") {
            if (!parse_number(value(i), o.config.max_clients) || o.config.max_clients < 0) {
                throw std::invalid_argument("--max-clients takes a count");
            }
        } else if (arg == "--version") {
            // Only a value that does not start with '-' gets here, since main answers a bare
            // --version first; "2.30" gives major 2 and minor 30, while "2" (no dot) and "2.30.1"
            // (minor not a whole number) are refused.
            const std::string v = value(i);
            const auto dot = v.find('.');
            if (dot == std::string::npos || !parse_number(v.substr(0, dot), o.config.version.major) ||
                !parse_number(v.substr(dot + 1), o.config.version.minor)) {
                throw std::invalid_argument("--version takes MAJOR.MINOR, e.g. 2.30");
            }
        } else if (arg == "--mixer") {
            const std::string v = value(i);
            if (v == "classic") {
                o.config.mixer = morvane::atem::MixerKind::Classic;
            } else if (v == "fairlight") {
                o.config.mixer = morvane::atem::MixerKind::Fairlight;
            } else if (v == "none") {
                o.config.mixer = morvane::atem::MixerKind::None;
            } else {
                throw std::invalid_argument("--mixer takes classic, fairlight or none");
            }
        } else if (arg == "--talk") {
            o.talk_file = value(i);
        } else if (arg == "--control") {
            // Port 0 parses; the acceptor then gets a free port chosen by the system, and the
            // ready line reports the port actually bound.
            uint16_t port = 0;
            if (!parse_number(value(i), port)) throw std::invalid_argument("--control takes a port");
            o.control_port = port;
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    // The configured names only apply to inputs the switcher has.
    std::erase_if(o.config.names, [&](const auto& kv) { return kv.first < 1 || kv.first > o.config.inputs; });
    return o;
}

// One client of the control port: reads lines, answers each.
class ControlConnection : public std::enable_shared_from_this<ControlConnection> {
public:
    ControlConnection(asio::ip::tcp::socket socket, Simulator& sim, asio::io_context& io)
        : _socket(std::move(socket)), _sim(sim), _io(io) {}

    // Reads and answers alternate: the next read is queued only once a reply is written, so
    // replies come back in the order of the lines.
    void start() { read(); }

private:
    void read() {
        // Each pending handler holds a shared_ptr, and that is what keeps the connection alive.
        // async_read_until may read past the newline, so only the first n bytes (the line with its
        // '\n') are taken and the rest stays in _input for the next read.
        asio::async_read_until(_socket, asio::dynamic_buffer(_input), '\n',
                               [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                   // On any error, such as the client closing, nothing more is
                                   // queued, so the last shared_ptr goes and the socket closes
                                   // with the object.
                                   if (ec) return;
                                   std::string line = self->_input.substr(0, n);
                                   self->_input.erase(0, n);
                                   self->answer(line);
                               });
    }

    void answer(const std::string& line) {
        const auto reply = morvane::sim::run_control_line(_sim, line);
        // An empty reply becomes "ok" so that every line gets an answer; the text lives in a
        // shared_ptr held by the write handler because async_write needs the buffer until it
        // completes.
        auto text = std::make_shared<std::string>(reply.text.empty() ? "ok\n" : reply.text + "\n");
        asio::async_write(
            _socket, asio::buffer(*text),
            [self = shared_from_this(), text, quit = reply.quit](const asio::error_code& ec, std::size_t) {
                // Stopping only after the write completes lets the client receive the answer to
                // "quit" before the process ends.
                if (quit) self->_io.stop();
                if (!ec) self->read();
            });
    }

    asio::ip::tcp::socket _socket;
    Simulator& _sim;
    asio::io_context& _io;
    std::string _input;
};

// Re-arms itself after every accept, so several clients may be connected at once; the handler
// captures acceptor, sim and io by reference, so they must outlive it. An accept error ends
// accepting.
void accept_control(asio::ip::tcp::acceptor& acceptor, Simulator& sim, asio::io_context& io) {
    acceptor.async_accept([&](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (ec) return;
        // Control-port commands run on the thread inside io.run, the same one that carries out
        // standard-input lines, so no two commands overlap.
        std::make_shared<ControlConnection>(std::move(socket), sim, io)->start();
        accept_control(acceptor, sim, io);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Looks for --help and a bare --version before full parsing, so both work even when other
    // options on the line are bad.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE << "\n" << morvane::sim::control_help() << std::endl;
            return 0;
        }
        // --version with a value sets the protocol version the simulator reports; alone, or
        // followed by another option, it asks for this program's version.
        if (arg == "--version" && (i + 1 == argc || argv[i + 1][0] == '-')) {
            std::cout << "morvane-sim " MORVANE_VERSION << std::endl;
            return 0;
        }
    }
    Options options;
    try {
        options = parse_options(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "morvane-sim: " << e.what() << "\n" << USAGE;
        return 2;
    }

    std::vector<std::string> talk;
    if (options.talk_file) {
        try {
            talk = morvane::sim::read_talk_file(*options.talk_file);
            morvane::sim::parse_talk_script(talk);  // a bad script stops us before the port opens
        } catch (const std::exception& e) {
            std::cerr << "morvane-sim: " << e.what() << std::endl;
            return 2;
        }
    }

    Simulator sim(options.config);
    // Set before start, because flush_events throws away pending lines while no sink is set.
    sim.set_event_sink(print_line);
    try {
        sim.start();
    } catch (const std::exception& e) {
        std::cerr << "morvane-sim: " << e.what() << std::endl;
        return 1;
    }

    asio::io_context io;
    // Keeps io.run from returning merely because no work is queued, for instance before the reader
    // has posted a line.
    auto work = asio::make_work_guard(io);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code& ec, int) {
        if (!ec) io.stop();
    });

    std::optional<asio::ip::tcp::acceptor> control;
    if (options.control_port) {
        try {
            // Binds only the IPv4 loopback address, so the control port is reachable from this
            // machine alone.
            control.emplace(io,
                            asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), *options.control_port));
        } catch (const std::exception& e) {
            std::cerr << "morvane-sim: cannot open control port " << *options.control_port << ": " << e.what()
                      << std::endl;
            return 1;
        }
        accept_control(*control, sim, io);
    }

    const auto& c = options.config;
    // Printed only once the UDP socket and the control port are open, so anything waiting for this
    // line can connect at once.
    print_line(
        "morvane-sim ready on " + sim.address() + " (" + c.model + ", " + std::to_string(c.inputs) +
        " inputs)" +
        (control ? ", control port " + std::to_string(control->local_endpoint().port()) : std::string()));

    // The lines were checked above; play_talk_script parses them again and starts the steps on the
    // simulator's thread.
    if (options.talk_file) sim.play_talk_script(talk);

    // Standard input is read on a thread of its own, since reading it blocks;
    // each line is carried out on the main thread. At end of input the
    // simulator keeps running.
    std::thread reader([&io, &sim] {
        for (std::string line; std::getline(std::cin, line);) {
            // The line is captured by value because the loop variable is overwritten by the next
            // read while this handler waits in the queue.
            asio::post(io, [&io, &sim, line] {
                const auto reply = morvane::sim::run_control_line(sim, line);
                if (!reply.text.empty()) print_line(reply.text);
                if (reply.quit) io.stop();
            });
        }
    });
    reader.detach();

    // Returns after "quit" from either source or after a signal; sim.stop then closes the socket
    // and joins the network thread.
    io.run();
    sim.stop();
    print_line("morvane-sim stopped");
    // The reader may still be blocked in a read, holding references to io and
    // sim; end the process here rather than destroy them under it.
    std::_Exit(0);
}
