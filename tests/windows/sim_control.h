#pragma once
// The morvane-sim program that tests/windows/with_sim.sh started beside this test: its
// switcher address (MORVANE_SIM) and its line commands over the loopback control port
// (MORVANE_SIM_CONTROL). A program of its own, so that a Windows build under Wine talks
// to the native simulator across the loopback network.

#include <gtest/gtest.h>
#include <asio.hpp>

#include <cstdlib>
#include <regex>
#include <string>

namespace morvane::test {

class SimControl {
public:
    SimControl() {
        const char* address = std::getenv("MORVANE_SIM");
        const char* control = std::getenv("MORVANE_SIM_CONTROL");
        if (address == nullptr || control == nullptr) {
            throw std::runtime_error("MORVANE_SIM and MORVANE_SIM_CONTROL are unset: run under with_sim.sh");
        }
        _address = address;
        _socket.connect({asio::ip::address_v4::loopback(), static_cast<uint16_t>(std::stoi(control))});
    }

    // 127.0.0.1:PORT of the simulated switcher.
    const std::string& address() const { return _address; }

    // Sends one command and returns the first line of its answer.
    std::string command(const std::string& line) {
        asio::write(_socket, asio::buffer(line + "\n"));
        const std::size_t n = asio::read_until(_socket, asio::dynamic_buffer(_input), '\n');
        std::string reply = _input.substr(0, n - 1);
        _input.erase(0, n);
        return reply;
    }

    // A number or a quoted text of the simulator's "state" JSON, e.g. value("program").
    std::string state_value(const std::string& key) {
        const std::string state = command("state");
        std::smatch m;
        const std::regex pattern("\"" + key + "\":(\"([^\"]*)\"|[0-9]+)");
        if (!std::regex_search(state, m, pattern)) return "";
        return m[2].matched ? m[2].str() : m[1].str();
    }

private:
    asio::io_context _context;
    asio::ip::tcp::socket _socket{_context};
    std::string _address;
    std::string _input;
};

}  // namespace morvane::test
