#pragma once
// A MIDI back-end without a MIDI system: the ports are a list, and an open port plays a script
// of messages from a thread of its own, as the MIDI library's input thread would, or one message
// at a time from whichever thread calls play(). Destroying the input stops and joins that thread,
// and waits for a play() under way, which is the contract of the real back-end.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "control/midi_backend.h"

namespace morvane::testing {

using MidiBytes = std::vector<unsigned char>;

struct FakeMidiSystem {
    bool usable = true;
    std::vector<std::string> ports;
    std::vector<MidiBytes> script;  // played once on open, or over and over with `repeat`
    bool repeat = false;
    bool fail_open = false;
    std::atomic<int> opened{-1};     // index of the last port opened
    std::atomic<long> delivered{0};  // messages handed to the controller
    std::atomic<int> open_inputs{0};

    // Hands `message` to the open port's handler on the calling thread; false when none is open.
    bool play(const MidiBytes& message) {
        const std::lock_guard lock(live_mutex);
        if (!live) return false;
        live(message.data(), message.size());
        return true;
    }
    std::mutex live_mutex;
    morvane::MidiMessageHandler live;  // guarded by live_mutex
};

class FakeMidiInput final : public morvane::MidiInput {
public:
    explicit FakeMidiInput(std::shared_ptr<FakeMidiSystem> system) : _system(std::move(system)) {
        ++_system->open_inputs;
    }
    ~FakeMidiInput() override {
        if (_opened) {
            const std::lock_guard lock(_system->live_mutex);
            _system->live = nullptr;
        }
        _stop = true;
        if (_thread.joinable()) _thread.join();
        --_system->open_inputs;
    }
    std::vector<std::string> port_names() const override { return _system->ports; }
    bool open(std::size_t index, morvane::MidiMessageHandler handler) override {
        if (_system->fail_open || index >= _system->ports.size()) return false;
        _system->opened = static_cast<int>(index);
        {
            const std::lock_guard lock(_system->live_mutex);
            _system->live = handler;
        }
        _opened = true;
        _thread = std::thread([this, handler = std::move(handler)] {
            do {
                for (const auto& message : _system->script) {
                    if (_stop) return;
                    handler(message.data(), message.size());
                    ++_system->delivered;
                }
            } while (_system->repeat && !_stop);
        });
        return true;
    }

private:
    std::shared_ptr<FakeMidiSystem> _system;
    std::atomic<bool> _stop{false};
    bool _opened = false;
    std::thread _thread;
};

class FakeMidiBackend final : public morvane::MidiBackend {
public:
    explicit FakeMidiBackend(std::shared_ptr<FakeMidiSystem> system) : _system(std::move(system)) {}
    std::unique_ptr<morvane::MidiInput> create_input() override {
        if (!_system->usable) return nullptr;
        return std::make_unique<FakeMidiInput>(_system);
    }

private:
    std::shared_ptr<FakeMidiSystem> _system;
};

}  // namespace morvane::testing
