// Feeds arbitrary bytes to everything that reads an HTTP control request: the request reader (in
// pieces whose sizes the first byte picks), the routes with the body decoding and JSON parser, and
// the body decoder on its own, and the Origin and Host rule on the headers the reader keeps. Every
// answer must be pure ASCII, and every log line of a refusal one line of printable text: request
// bytes never reach either raw.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/api_handler.h"
#include "control/http_request.h"
#include "control/json_body.h"

using namespace morvane;
using namespace morvane::control;

namespace {

void check_ascii(std::string_view answer) {
    for (const char c : answer) {
        if (static_cast<unsigned char>(c) > 0x7E) __builtin_trap();
    }
}

// A log line is one line of printable text, whatever the request held.
void check_log_line(std::string_view line) {
    for (const char c : line) {
        if (c < 0x20 || c > 0x7E) __builtin_trap();
    }
}

class NullCommands : public RemoteCommands {
public:
    void switch_preset(int) override {}
    void force_cut() override {}
    void set_timer_value(int) override {}
    void set_organic(int) override {}
    void set_input_enabled(int, bool) override {}
    void set_mode(const std::string&) override {}
    void set_hold(bool held, HoldSource) override { _held = held; }
    std::optional<bool> get_hold(std::chrono::milliseconds, const std::atomic<bool>*) override {
        return _held;
    }
    std::optional<std::vector<InputState>> get_inputs(std::chrono::milliseconds,
                                                      const std::atomic<bool>*) override {
        return std::vector<InputState>{{1, "Cam\xC3\xA9ra 1", true, false}, {2, "\xFF", false, true}};
    }
    std::optional<CountdownState> get_countdown(std::chrono::milliseconds,
                                                const std::atomic<bool>*) override {
        return CountdownState{4, 10, true, _held};
    }
    void log_warning(const std::string& message) override { check_log_line(message); }
    void post_to_gui(std::function<void()> call) override { call(); }
    std::optional<StatusSnapshot> get_status(std::chrono::milliseconds, const std::atomic<bool>*) override {
        return StatusSnapshot{true, 1, "N\xC3\xA4me", 3, 10, 4, "Cut", 2, {1, 3}};
    }

private:
    bool _held = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t piece = static_cast<std::size_t>(data[0] % 16) + 1;
    const std::string_view input = all.substr(1);

    HttpLimits limits;
    limits.body = 1024;
    HttpRequestReader reader(limits);
    for (std::size_t at = 0; at < input.size() && reader.state() == HttpRequestReader::State::Reading;
         at += piece) {
        reader.feed(input.substr(at, piece));
    }
    if (reader.state() == HttpRequestReader::State::Refused) check_ascii(error_answer(reader.error_status()));
    if (reader.state() == HttpRequestReader::State::Complete) {
        NullCommands app;
        const std::atomic<bool> abort{false};
        ApiHandler handler(app, std::chrono::milliseconds(0), &abort,
                           {"studio-pc.example.org", {"alias.lan"}});
        if (const auto answer = handler.handle(reader.request())) check_ascii(*answer);
    }

    (void)parse_json_body(input);
    return 0;
}
