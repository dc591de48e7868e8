/*
 * Runs the simulator's text console. `run_control_line` splits a line into words, matches the
 * first word against the commands, checks the arguments and calls the matching `Simulator` method.
 * It returns a `ControlReply` holding text and a flag that asks the caller to stop. Commands that
 * succeed return an empty reply, and failures return text starting with "error: ". `control_help`
 * and `state_json` build the texts for "help" and "state".
 */
#include "control.h"

#include "talk_script.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace morvane::sim {

namespace {

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// Splits on runs of whitespace, so repeated spaces never produce empty words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

template <typename T>
bool parse_number(const std::string& text, T& value) {
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Besides the names, any raw code from 0 to 255 is accepted.
std::optional<uint8_t> parse_style(const std::string& text) {
    if (text == "mix") return atem::style::MIX;
    if (text == "dip") return atem::style::DIP;
    if (text == "wipe") return atem::style::WIPE;
    if (text == "dve") return atem::style::DVE;
    if (text == "stinger") return atem::style::STINGER;
    unsigned value = 0;
    if (parse_number(text, value) && value <= 255) return static_cast<uint8_t>(value);
    return std::nullopt;
}

// What follows the first `n` words of the line, trimmed.
std::string rest_after(const std::string& line, int n) {
    // Returns empty when the line has n or fewer words. Inner spacing is kept, so "rename 3 Camera
    // Two" with n=2 gives "Camera  Two".
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) return {};
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) return {};
    }
    const auto begin = line.find_first_not_of(" \t", at);
    if (begin == std::string::npos) return {};
    const auto end = line.find_last_not_of(" \t\r\n");
    return line.substr(begin, end - begin + 1);
}

// The stop flag is false, so an error never ends the console.
ControlReply error(const std::string& text) { return {"error: " + text, false}; }

std::string level_text(double db) {
    // Silence is written as JSON null rather than as a number.
    if (db <= atem::SILENCE_DB) return "null";
    std::ostringstream out;
    out << db;
    return out.str();
}

}  // namespace

std::string control_help() {
    return "commands:\n"
           "  cut ID             put ID on programme (an operator at the panel)\n"
           "  preview ID         put ID on preview\n"
           "  auto               run an auto transition\n"
           "  style mix|dip|wipe set the next transition style\n"
           "  rate mix|dip|wipe FRAMES\n"
           "  rename ID NAME     rename an input\n"
           "  loss PERCENT       drop datagrams (both directions)\n"
           "  dup PERCENT        duplicate datagrams\n"
           "  reorder PERCENT    hold datagrams back 1-20 ms\n"
           "  delay MS           delay every outgoing datagram\n"
           "  silent SECONDS     send and read nothing for a while\n"
           "  restart            forget every session (a reboot)\n"
           "  refuse on|off      answer every hello \"full\"\n"
           "  level INPUT DB     set an audio input's level (DB a number, -inf or silence)\n"
           "  talk FILE          play a talk script: lines of SECONDS INPUT DB, # comments\n"
           "  state              the state as one line of JSON\n"
           "  quit               stop the simulator";
}

std::string state_json(const Simulator& sim) {
    // Taken once, so every field of the JSON comes from the same snapshot.
    const SimulatorState s = sim.state();
    const SimulatorConfig& c = sim.config();
    std::ostringstream out;
    out << "{\"model\":" << json_string(c.model) << ",\"version\":\"" << c.version.major << "."
        << c.version.minor << "\",\"program\":" << s.program << ",\"preview\":" << s.preview
        << ",\"style\":" << json_string(style_name(s.next_style)) << ",\"style_code\":" << int{s.next_style}
        << ",\"rates\":{\"mix\":" << int{s.mix_rate} << ",\"dip\":" << int{s.dip_rate}
        << ",\"wipe\":" << int{s.wipe_rate} << "},\"in_transition\":" << (s.in_transition ? "true" : "false")
        << ",\"clients\":" << sim.client_count() << ",\"mixer\":\"" << atem::mixer_name(sim.mixer())
        << "\",\"inputs\":[";
    bool first = true;
    for (const auto& p : s.sources) {
        // Only external sources appear under "inputs"; every audio input appears under "audio".
        if (!p.is_external()) continue;
        out << (first ? "" : ",") << "{\"id\":" << p.id << ",\"name\":" << json_string(p.long_name)
            << ",\"short\":" << json_string(p.short_name) << "}";
        first = false;
    }
    out << "],\"audio\":[";
    first = true;
    for (const auto& a : sim.audio_inputs()) {
        out << (first ? "" : ",") << "{\"id\":" << a.input.id << ",\"db\":" << level_text(a.db) << "}";
        first = false;
    }
    out << "]}";
    return out.str();
}

ControlReply run_control_line(Simulator& sim, const std::string& raw_line) {
    const auto end = raw_line.find_last_not_of(" \t\r\n");
    // Trailing spaces, tabs, CR and LF are dropped, so CRLF lines parse; a blank line yields an
    // empty reply.
    const std::string line = end == std::string::npos ? std::string() : raw_line.substr(0, end + 1);
    const auto w = words(line);
    if (w.empty()) return {};
    const std::string& cmd = w[0];
    // True only when exactly n arguments follow the command. A wrong count falls through to the
    // "unknown command" reply.
    const auto need = [&](std::size_t n) { return w.size() == n + 1; };

    // help, quit and state ignore any extra words.
    if (cmd == "help" || cmd == "?") return {control_help(), false};
    if (cmd == "quit" || cmd == "exit") return {"bye", true};
    if (cmd == "state") return {state_json(sim), false};
    if (cmd == "auto" && need(0)) {
        sim.operator_auto();
        return {};
    }
    if (cmd == "restart" && need(0)) {
        sim.restart();
        return {};
    }
    if ((cmd == "cut" || cmd == "preview") && need(1)) {
        uint16_t id = 0;
        if (!parse_number(w[1], id)) return error("not a source id: " + w[1]);
        if (cmd == "cut") {
            sim.operator_cut(id);
        } else {
            sim.operator_preview(id);
        }
        return {};
    }
    if (cmd == "style" && need(1)) {
        const auto style = parse_style(w[1]);
        if (!style) return error("unknown style: " + w[1]);
        sim.operator_style(*style);
        return {};
    }
    if (cmd == "rate" && need(2)) {
        const auto style = parse_style(w[1]);
        unsigned frames = 0;
        // Only codes at or below WIPE are accepted, so dve, stinger and any raw code above WIPE
        // are refused.
        if (!style || *style > atem::style::WIPE) return error("rate of mix, dip or wipe");
        if (!parse_number(w[2], frames) || frames > 255) return error("not a frame count: " + w[2]);
        sim.operator_rate(*style, static_cast<uint8_t>(frames));
        return {};
    }
    // The name is the rest of the line: it may contain spaces, and it is empty when only the id is
    // given.
    if (cmd == "rename" && w.size() >= 2) {
        uint16_t id = 0;
        if (!parse_number(w[1], id)) return error("not a source id: " + w[1]);
        sim.rename_input(id, rest_after(line, 2));
        return {};
    }
    if ((cmd == "loss" || cmd == "dup" || cmd == "reorder") && need(1)) {
        double percent = 0;
        if (!parse_number(w[1], percent) || percent < 0 || percent > 100)
            return error("not a percentage: " + w[1]);
        if (cmd == "loss") sim.set_loss_percent(percent);
        if (cmd == "dup") sim.set_duplicate_percent(percent);
        if (cmd == "reorder") sim.set_reorder_percent(percent);
        return {};
    }
    if (cmd == "delay" && need(1)) {
        unsigned ms = 0;
        // Delays are capped at 60 000 ms.
        if (!parse_number(w[1], ms) || ms > 60'000) return error("not a delay in ms: " + w[1]);
        sim.set_delay(std::chrono::milliseconds(ms));
        return {};
    }
    if (cmd == "silent" && need(1)) {
        double seconds = 0;
        if (!parse_number(w[1], seconds) || seconds < 0 || seconds > 3600)
            return error("not seconds: " + w[1]);
        // Seconds become whole milliseconds by truncation: 1.5 gives 1500 and 0.0004 gives 0.
        sim.go_silent(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
        return {};
    }
    if (cmd == "level" && need(2)) {
        uint16_t id = 0;
        if (!parse_number(w[1], id)) return error("not an audio input id: " + w[1]);
        const auto db = parse_level_db(w[2]);
        if (!db) return error("not a level in dB: " + w[2]);
        sim.set_audio_level(id, *db);
        return {};
    }
    if (cmd == "talk" && w.size() >= 2) {
        try {
            // The file name is the rest of the line, so it may contain spaces. Only
            // `std::invalid_argument` is turned into an error reply.
            sim.play_talk_script(read_talk_file(rest_after(line, 1)));
        } catch (const std::invalid_argument& e) {
            return error(e.what());
        }
        return {};
    }
    // Any argument other than on or off falls through to "unknown command".
    if (cmd == "refuse" && need(1) && (w[1] == "on" || w[1] == "off")) {
        sim.set_refuse(w[1] == "on");
        return {};
    }
    // The message echoes the trimmed line.
    return error("unknown command: " + line + " (try help)");
}

}  // namespace morvane::sim
