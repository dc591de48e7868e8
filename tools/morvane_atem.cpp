// morvane-atem: talks to one switcher from the command line with the same
// client and scanner the program uses: probe it, dump its state as JSON, cut,
// set preview, run an auto transition, watch the programme source or the audio
// levels, or scan the local /24 network.

#include "atem/atem_client.h"
#include "atem/atem_scanner.h"
#include "atem/transition_styles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using morvane::atem::AtemClient;
using morvane::atem::AtemError;
using Clock = std::chrono::steady_clock;

// Exit status for every failure that is not about the arguments: nothing answered, the switcher
// refused, a command was not confirmed, the link dropped, or an unexpected exception reached main.
constexpr int EXIT_NO_SWITCHER = 1;
constexpr int EXIT_USAGE = 2;

const char* const USAGE = R"(Usage: morvane-atem COMMAND [ARGS] [--timeout SECONDS]
       morvane-atem --help | --version

Commands:
  probe ADDR                 ask whether a switcher answers at ADDR
  info ADDR                  print the switcher's inputs and mix-effect 1 state as JSON
  cut ADDR ID                put input ID on programme at once
  preview ADDR ID            put input ID on preview
  auto ADDR ID [--style Mix|Dip|Wipe] [--rate FRAMES]
                             take input ID to programme with an auto transition
  watch ADDR                 print every programme change until interrupted
  levels ADDR [--seconds N]  print the audio inputs' levels as the switcher meters them,
                             one line per update, until interrupted or N seconds passed
  scan                       look for switchers on the local /24 network

ADDR is an IPv4 address with an optional :PORT (default 9910).
--timeout bounds the wait for an answer (default 5 seconds, 1 for probe).
Exit status: 0 done, 1 no switcher answered or it refused, 2 bad arguments.
)";

// Thrown for anything wrong on the command line; main turns it into exit status 2. It does not
// derive from std::exception, so main's second catch never takes it.
struct UsageError {
    std::string message;
};

// Set only by on_interrupt; the watch and levels loops poll it every 10 ms and leave through their
// normal disconnect path.
std::atomic<bool> g_interrupted{false};

extern "C" void on_interrupt(int) { g_interrupted = true; }

// Accepts 1 to 5 decimal digits with a value of at most 65535. Leading zeros pass, so "007" gives
// 7. The length check runs before std::stoul, so a long digit string is rejected before it could
// overflow. "70000" has five digits but fails the range test.
uint16_t parse_id(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(text) > 65535) {
        throw UsageError{"not an input id: '" + text + "' (a whole number from 0 to 65535)"};
    }
    return static_cast<uint16_t>(std::stoul(text));
}

// A time option's value: more than 0 and at most `most` seconds.
double parse_seconds(const std::string& option, const std::string& text, double most) {
    // std::stod throws std::invalid_argument or std::out_of_range, both std::logic_error; either
    // case falls through to the UsageError below.
    try {
        std::size_t used = 0;
        const double seconds = std::stod(text, &used);
        // `used` must cover the whole text, so "5s" is refused. NaN fails `seconds > 0` and
        // infinity fails `seconds <= most`. For example, "--timeout 0" gives "--timeout takes
        // seconds between 0 and 3600, not '0'".
        if (used == text.size() && seconds > 0 && seconds <= most) return seconds;
    } catch (const std::logic_error&) {
    }
    char range[64];
    std::snprintf(range, sizeof range, " takes seconds between 0 and %g, not '", most);
    throw UsageError{option + range + text + "'"};
}

// The parsed endpoint is discarded and the original text is returned. Only an AtemError from
// parsing counts, and it becomes a usage error (exit 2) rather than a connection failure.
std::string checked_address(const std::string& text) {
    try {
        morvane::atem::parse_endpoint(text);
    } catch (const AtemError& e) {
        throw UsageError{"bad address '" + text + "': " + e.what()};
    }
    return text;
}

using morvane::atem::style_code;

// Null when the switcher has not reported a style, the style's name when style_text knows the
// code, and otherwise the raw code as a number.
QJsonValue style_json(std::optional<uint8_t> code) {
    if (!code) return QJsonValue::Null;
    if (const auto name = morvane::atem::style_text(*code)) {
        return QString::fromLatin1(name->data(), static_cast<qsizetype>(name->size()));
    }
    return static_cast<int>(*code);
}

template <typename T>
QJsonValue number_or_null(const std::optional<T>& value) {
    // Every present value becomes a JSON int, whatever T is; an empty optional becomes JSON null.
    return value ? QJsonValue(static_cast<int>(*value)) : QJsonValue(QJsonValue::Null);
}

// Local wall-clock time as HH:MM:SS.mmm, for example 14:03:07.042. The milliseconds are the epoch
// milliseconds modulo 1000.
std::string clock_text() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    // The reentrant forms fill `local` instead of a shared static. The Windows function takes its
    // arguments in the reverse order.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

// Connects and waits for the initial state; nullptr (with a message) when
// nothing answered or the switcher refused.
std::unique_ptr<AtemClient> open(const std::string& address, double timeout) {
    // When wait_for_connection returns false, the message below is printed. When connect or the
    // wait throws AtemError, for example on a refusal, the error text is printed instead. Either
    // way the client is disconnected before nullptr is returned.
    auto client = std::make_unique<AtemClient>();
    try {
        client->connect(address);
        if (client->wait_for_connection(timeout)) return client;
        std::cerr << "morvane-atem: no switcher answered at " << address << " within " << timeout << " s\n";
    } catch (const AtemError& e) {
        std::cerr << "morvane-atem: " << address << ": " << e.what() << "\n";
    }
    client->disconnect();
    return nullptr;
}

// Polls `done` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The condition is checked before the deadline, so a zero timeout still makes one check, and a
    // condition that holds at the deadline still counts.
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return true;
}

int run_probe(const std::string& address, double timeout) {
    AtemClient client;
    // A probe instead of a full connect. The wait's result is not used; switcher_alive alone
    // decides the exit status.
    client.probe(address);
    client.wait_for_connection(timeout);
    const bool alive = client.switcher_alive();
    client.disconnect();
    if (!alive) {
        std::cerr << "morvane-atem: no switcher answered at " << address << "\n";
        return EXIT_NO_SWITCHER;
    }
    std::cout << "switcher answered at " << address << "\n";
    return 0;
}

int run_info(const std::string& address, double timeout) {
    const auto client = open(address, timeout);
    if (!client) return EXIT_NO_SWITCHER;
    using morvane::atem::style::DIP;
    using morvane::atem::style::MIX;
    using morvane::atem::style::WIPE;

    // Every field below is read from the state the client holds after the handshake. Values the
    // switcher has not sent come out as null.
    QJsonObject info;
    info["model"] = QString::fromStdString(client->model_name().value_or(""));
    const auto version = client->protocol_version();
    info["protocol_version"] =
        version ? QJsonValue(QString("%1.%2").arg(version->major).arg(version->minor)) : QJsonValue::Null;
    QJsonArray inputs;
    for (const auto& source : client->input_properties()) {
        QJsonObject input;
        input["id"] = source.id;
        input["long_name"] = QString::fromStdString(source.long_name);
        input["short_name"] = QString::fromStdString(source.short_name);
        input["port_type"] = source.port_type;
        input["external"] = source.is_external();
        input["me1_fill"] = source.me1_fill();
        inputs.append(input);
    }
    info["inputs"] = inputs;
    // Mix-effect 0 is the first mix-effect block, which the usage text calls mix-effect 1.
    info["program"] = number_or_null(client->program_input(0));
    info["preview"] = number_or_null(client->preview_input(0));
    info["transition_style"] = style_json(client->transition_style(0));
    QJsonObject rates;
    rates["mix"] = number_or_null(client->transition_rate(0, MIX));
    rates["dip"] = number_or_null(client->transition_rate(0, DIP));
    rates["wipe"] = number_or_null(client->transition_rate(0, WIPE));
    info["rates"] = rates;
    info["mixer"] = morvane::atem::mixer_name(client->mixer());
    QJsonArray audio;
    for (const auto& in : client->audio_inputs()) {
        QJsonObject input;
        input["id"] = in.id;
        input["type"] = in.type;
        input["port"] = in.port_type;
        input["video_input"] = number_or_null(in.video_input());
        audio.append(input);
    }
    info["audio_inputs"] = audio;
    // The link is closed before the JSON is printed, so a slow stdout does not hold the session
    // open.
    client->disconnect();
    std::cout << QJsonDocument(info).toJson(QJsonDocument::Indented).toStdString();
    return 0;
}

// Sends a command and waits until the switcher reports `reached`.
int run_and_confirm(const std::string& address, double timeout, const std::function<void(AtemClient&)>& send,
                    const std::function<bool(AtemClient&)>& reached, std::chrono::milliseconds allowed,
                    const std::string& done_text, const std::string& failed_text) {
    // `send` runs once, then `reached` is polled until it holds or `allowed` passes. Both outcomes
    // disconnect before printing, and a timeout also gives exit status 1.
    const auto client = open(address, timeout);
    if (!client) return EXIT_NO_SWITCHER;
    send(*client);
    const bool ok = wait_until([&] { return reached(*client); }, allowed);
    client->disconnect();
    if (!ok) {
        std::cerr << "morvane-atem: " << failed_text << "\n";
        return EXIT_NO_SWITCHER;
    }
    std::cout << done_text << "\n";
    return 0;
}

int run_watch(const std::string& address, double timeout) {
    const auto client = open(address, timeout);
    if (!client) return EXIT_NO_SWITCHER;
    // The handlers are installed only after a successful connect, so Ctrl-C during the handshake
    // still ends the process in the default way.
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    std::cout << clock_text() << " connected to " << address << " ("
              << client->model_name().value_or("unknown model") << ")" << std::endl;
    std::optional<uint16_t> last;
    int status = 0;
    // An interrupt gives status 0. A dropped link gives 1.
    while (!g_interrupted) {
        if (!client->connected()) {
            std::cerr << clock_text() << " connection lost\n";
            status = EXIT_NO_SWITCHER;
            break;
        }
        const auto source = client->program_input(0);
        // A line is printed only for a known source that differs from the last one printed, so the
        // starting source appears once and repeats are skipped. std::endl flushes, so piped output
        // arrives as it happens.
        if (source && source != last) {
            last = source;
            std::cout << clock_text() << " program " << *source << std::endl;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    client->disconnect();
    return status;
}

// One field per audio input, such as " 3:-12.5". Levels at or below SILENCE_DB print as "-inf".
// The 32-byte buffer fits the longest field, " 65535:-inf".
std::string levels_line(const std::vector<morvane::atem::AudioLevel>& levels) {
    std::string line = clock_text();
    char text[32];
    for (const auto& level : levels) {
        if (level.db <= morvane::atem::SILENCE_DB) {
            std::snprintf(text, sizeof text, " %u:-inf", static_cast<unsigned>(level.id));
        } else {
            std::snprintf(text, sizeof text, " %u:%.1f", static_cast<unsigned>(level.id), level.db);
        }
        line += text;
    }
    return line;
}

int run_levels(const std::string& address, double timeout, std::optional<double> seconds) {
    const auto client = open(address, timeout);
    if (!client) return EXIT_NO_SWITCHER;
    // Without an audio mixer there are no levels to show, so this is treated like a switcher that
    // did not answer.
    if (client->mixer() == morvane::atem::MixerKind::None) {
        client->disconnect();
        std::cerr << "morvane-atem: the switcher at " << address << " reports no audio mixer\n";
        return EXIT_NO_SWITCHER;
    }
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    std::cout << clock_text() << " connected to " << address << " ("
              << client->model_name().value_or("unknown model") << ", "
              << morvane::atem::mixer_name(client->mixer()) << " mixer); levels in dBFS by audio input"
              << std::endl;
    // The listener captures the shared_ptr by value, so the counter lives as long as the client
    // keeps the listener. The loop only compares counts, so several updates between two polls
    // produce one line with the latest levels.
    auto updates = std::make_shared<std::atomic<uint64_t>>(0);
    client->set_levels_listener([updates] { ++*updates; });
    client->set_levels_wanted(true);
    // Without --seconds, `end` stays empty and only an interrupt or a lost link ends the loop.
    // With it, the fractional seconds become a steady-clock deadline.
    const auto end = seconds ? std::optional(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::duration<double>(*seconds)))
                             : std::nullopt;
    uint64_t shown = 0;
    int status = 0;
    while (!g_interrupted && (!end || Clock::now() < *end)) {
        if (!client->connected()) {
            std::cerr << clock_text() << " connection lost\n";
            status = EXIT_NO_SWITCHER;
            break;
        }
        if (const uint64_t now = *updates; now != shown) {
            shown = now;
            std::cout << levels_line(client->audio_levels()) << std::endl;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    // Level reports are switched off before the disconnect.
    client->set_levels_wanted(false);
    client->disconnect();
    return status;
}

// Each result is printed as its label and address, separated by a tab. An empty scan gives exit 1.
int run_scan() {
    const auto results = morvane::atem::_scan();
    if (results.empty()) {
        std::cerr << "morvane-atem: no switcher found on the local network\n";
        return EXIT_NO_SWITCHER;
    }
    for (const auto& [label, address] : results) std::cout << label << "\t" << address << "\n";
    return 0;
}

// Options may come anywhere among the words and are read in order. A repeated option keeps its
// last value, and an invalid option throws as soon as it is reached, even before a later --help.
int run(std::vector<std::string> args) {
    std::optional<double> timeout_option;
    std::optional<std::string> style;
    std::optional<int> rate;
    std::optional<double> seconds;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances `i` past the option's value, so that value is never taken as a word. It throws
        // when the option is the last argument.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        } else if (arg == "--version") {
            std::cout << "morvane-atem " MORVANE_VERSION "\n";
            return 0;
        } else if (arg == "--timeout") {
            timeout_option = parse_seconds(arg, value(), 3600);
        } else if (arg == "--seconds") {
            seconds = parse_seconds(arg, value(), 86400);
        } else if (arg == "--style") {
            style = value();
            if (!style_code(*style)) throw UsageError{"--style takes Mix, Dip or Wipe, not '" + *style + "'"};
        } else if (arg == "--rate") {
            const std::string& text = value();
            // Only 1 to 3 digits are passed to std::stoi, so it cannot overflow. "0" and "251" are
            // refused, and "007" gives 7.
            if (text.empty() || text.size() > 3 ||
                text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1 ||
                std::stoi(text) > 250) {
                throw UsageError{"--rate takes frames from 1 to 250, not '" + text + "'"};
            }
            rate = std::stoi(text);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + arg};
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) throw UsageError{"no command given"};
    // A probe is one short question; a connection waits for the whole handshake.
    const double timeout = timeout_option.value_or(5);
    // When --timeout is given, it replaces both defaults.
    const double probe_timeout = timeout_option.value_or(1);
    const std::string command = words[0];
    // Checks the number of words after the command, for example "cut takes 2 arguments".
    auto expect = [&](std::size_t count) {
        if (words.size() != count + 1) {
            throw UsageError{command + " takes " + std::to_string(count) + " argument" +
                             (count == 1 ? "" : "s")};
        }
    };
    // These checks use the command name before any address is parsed, so a misplaced option is
    // reported first.
    if ((style || rate) && command != "auto") throw UsageError{"--style and --rate belong to auto"};
    if (seconds && command != "levels") throw UsageError{"--seconds belongs to levels"};

    if (command == "scan") {
        expect(0);
        return run_scan();
    }
    if (command == "probe" || command == "info" || command == "watch" || command == "levels") {
        expect(1);
        const std::string address = checked_address(words[1]);
        if (command == "levels") return run_levels(address, timeout, seconds);
        if (command == "probe") return run_probe(address, probe_timeout);
        if (command == "info") return run_info(address, timeout);
        return run_watch(address, timeout);
    }
    if (command == "cut" || command == "preview" || command == "auto") {
        expect(2);
        const std::string address = checked_address(words[1]);
        const uint16_t id = parse_id(words[2]);
        // Built from the parsed value, so "007" is reported as 7.
        const std::string id_text = std::to_string(id);
        if (command == "cut") {
            return run_and_confirm(
                address, timeout, [&](AtemClient& c) { c.set_program_input(0, id); },
                [&](AtemClient& c) { return c.program_input(0) == id; }, std::chrono::seconds{2},
                "program now " + id_text, "the switcher did not put input " + id_text + " on programme");
        }
        if (command == "preview") {
            return run_and_confirm(
                address, timeout, [&](AtemClient& c) { c.set_preview_input(0, id); },
                [&](AtemClient& c) { return c.preview_input(0) == id; }, std::chrono::seconds{2},
                "preview now " + id_text, "the switcher did not put input " + id_text + " on preview");
        }
        // A transition lasts its rate in frames; 250 frames at the slowest
        // common rate (23.98 fps) is under 11 s.
        const auto allowed = std::chrono::seconds{15};
        return run_and_confirm(
            address, timeout,
            [&](AtemClient& c) {
                // With --style, the chosen style is set. Without it, the switcher's current style
                // is used, or code 0 if none was reported, so that --rate applies to the style
                // that will run. Preview is set before the auto transition so that the transition
                // takes input ID.
                const uint8_t code = style ? *style_code(*style) : c.transition_style(0).value_or(0);
                if (style) c.set_transition_style(0, code);
                if (rate) c.set_transition_rate(0, code, static_cast<uint8_t>(*rate));
                c.set_preview_input(0, id);
                c.auto_transition(0);
            },
            [&](AtemClient& c) { return c.program_input(0) == id && !c.in_transition(0); }, allowed,
            "program now " + id_text, "the auto transition to input " + id_text + " did not complete");
    }
    // Reached by any first word that names no command.
    throw UsageError{"unknown command '" + command + "'"};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // argv[0] is left out, so words[0] is the command.
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "morvane-atem: " << e.message << "\n(morvane-atem --help lists the commands)\n";
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        // Any other exception ends with status 1, the same as a switcher that did not answer.
        std::cerr << "morvane-atem: " << e.what() << "\n";
        return EXIT_NO_SWITCHER;
    }
}
