// fuzz_make_seeds: writes the seed corpus of fuzz_datagram into a directory.
//
// Each seed is a conversation with the simulator on loopback, recorded on the
// client's side: a bare UDP peer plays the client (hello, acks, commands) and
// everything the simulator sends it is kept in arrival order, then written in
// fuzz_datagram's input form. Without such seeds the fuzzer rarely gets past
// the handshake; with them it starts from a complete state dump, updates,
// keep-alives, resends, a refusal and a close, and mutates from there.
//
// The recordings depend a little on timing (how many keep-alives or resends
// fit a window), which does not matter for seeds. Every seed is replayed
// through a client afterwards and the outcome printed, so a reader sees at
// once whether the seeds still lead where they should.
//
//   fuzz_make_seeds fuzz/seeds/fuzz_datagram

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/udp_peer.h"
#include "atem/atem_client.h"
#include "atem/protocol/commands.h"
#include "atem/protocol/packet.h"
#include "datagram_framing.h"
#include "simulator.h"

namespace {

using namespace std::chrono_literals;
namespace atem = morvane::atem;
namespace proto = morvane::atem::proto;
namespace sim = morvane::sim;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The test script runs the fuzzer with -max_len=4096; libFuzzer cuts longer seeds.
constexpr std::size_t MAX_SEED_SIZE = 4096;
// fuzz_datagram's mode byte: 0x01 injects an accept (session 0x8001) first,
// 0x02 rewrites length fields, 0x04 rewrites session ids to 0x8001.
constexpr uint8_t MODE_PLAIN = 0x00;
constexpr uint8_t MODE_ALL_PATCHES = 0x07;

std::optional<proto::Packet> packet_of(const Bytes& d) { return proto::parse_packet(d); }

bool is_hello(const Bytes& d, uint8_t opcode) {
    const auto p = packet_of(d);
    return p && p->header.has(proto::flags::HELLO) && !p->payload.empty() && p->payload[0] == opcode;
}

bool carries(const Bytes& d, std::string_view name) {
    const auto p = packet_of(d);
    if (!p || p->header.has(proto::flags::HELLO)) return false;
    for (const auto& c : proto::split_commands(p->payload)) {
        if (c.name == name) return true;
    }
    return false;
}

std::optional<uint16_t> reliable_id(const Bytes& d) {
    const auto p = packet_of(d);
    if (!p || p->header.has(proto::flags::HELLO) || !p->header.has(proto::flags::ACK_REQUEST)) {
        return std::nullopt;
    }
    return p->header.packet_id;
}

template <typename Cmd>
Bytes command(const Cmd& cmd) {
    Bytes payload;
    proto::append(payload, cmd);
    return payload;
}

// A bare client on a loopback socket that keeps everything the simulator sends it.
class Peer {
public:
    Peer(uint16_t sim_port, uint16_t client_id) : _udp(sim_port), _client_id(client_id) {}

    std::vector<Bytes> heard;  // in arrival order
    bool auto_ack = true;      // acknowledge every reliable packet on arrival

    uint16_t session() const { return _session; }

    void send(const Bytes& d) { _udp.send(d); }

    // Receives for up to `window`; true as soon as a datagram satisfies `until`.
    bool listen(Clock::duration window, const std::function<bool(const Bytes&)>& until = {}) {
        const auto stop = _udp.receive_until(
            [&](const Bytes& d) {
                heard.push_back(d);
                if (auto_ack) {
                    if (const auto id = reliable_id(d)) ack(*id);
                }
                return until && until(d);
            },
            window);
        return stop.has_value();
    }

    // Hello and accept; the accept is acknowledged after `ack_delay` (the
    // simulator repeats it meanwhile). False when the simulator is full.
    bool open(Clock::duration ack_delay = {}) {
        send(proto::build_hello(_client_id, proto::hello_op::OPEN));
        const bool answered = listen(2s, [](const Bytes& d) {
            return is_hello(d, proto::hello_op::ACCEPTED) || is_hello(d, proto::hello_op::REJECTED);
        });
        if (!answered) throw std::runtime_error("the simulator did not answer the hello");
        const Bytes answer = heard.back();
        if (is_hello(answer, proto::hello_op::REJECTED)) return false;
        const auto p = packet_of(answer);
        _session = static_cast<uint16_t>(0x8000 | (p->payload[2] << 8) | p->payload[3]);
        if (ack_delay > Clock::duration::zero()) listen(ack_delay);
        send_control(proto::flags::ACK_REPLY, _client_id, p->header.packet_id);
        return true;
    }

    // The session from the hello to the end of the state dump.
    void connect() {
        if (!open()) throw std::runtime_error("the simulator refused the session");
        if (!listen(2s, [](const Bytes& d) { return carries(d, proto::InitCompleteCmd::name); }))
            throw std::runtime_error("no InCm after the state dump");
    }

    // A fresh hello from the same socket, as after a restart of the client.
    void new_client_id(uint16_t id) { _client_id = id; }

    void ack(uint16_t id) { send_control(proto::flags::ACK_REPLY, _session, id); }

    void request_resend_from(uint16_t id) { send_control(proto::flags::RETRANSMIT_REQUEST, _session, 0, id); }

    // A reliable packet of ours under `id` (the next one unless given).
    uint16_t send_reliable(const Bytes& payload, std::optional<uint16_t> id = {}) {
        proto::PacketHeader h;
        h.flags = proto::flags::ACK_REQUEST;
        h.session_id = _session;
        h.packet_id = id.value_or(_next_id);
        if (!id) _next_id = proto::next_id(_next_id);
        send(proto::build_packet(h, payload));
        return h.packet_id;
    }

    uint16_t next_id() const { return _next_id; }

    void close() { send(proto::build_hello(_session, proto::hello_op::CLOSING)); }

private:
    // A packet without payload: an ack or a retransmit request.
    void send_control(uint8_t flags, uint16_t session, uint16_t ack_id, uint16_t resend_from = 0) {
        proto::PacketHeader h;
        h.flags = flags;
        h.session_id = session;
        h.ack_id = ack_id;
        h.resend_from = resend_from;
        send(proto::build_packet(h));
    }

    morvane::test_support::UdpPeer _udp;
    uint16_t _client_id;
    uint16_t _session = 0;
    uint16_t _next_id = 1;
};

struct Seed {
    std::string name;
    uint8_t mode = MODE_PLAIN;
    std::vector<Bytes> datagrams;
};

Bytes input_of(const Seed& seed) {
    Bytes out{seed.mode};
    for (const auto& d : seed.datagrams) morvane::fuzz::append_datagram(out, d);
    return out;
}

sim::SimulatorConfig base_config() {
    sim::SimulatorConfig c;
    c.listen_address = "127.0.0.1";
    c.port = 0;
    c.seed = 1;
    c.keepalive = 10s;  // quiet unless a seed is about keep-alives
    return c;
}

// Black, the cameras, bars and the two colours: a dump that leaves room in a seed.
sim::SimulatorConfig small_config(int inputs) {
    sim::SimulatorConfig c = base_config();
    c.inputs = inputs;
    for (const auto& s : sim::default_sources(c)) {
        if (s.id < 3000) c.sources.push_back(s);
    }
    return c;
}

Seed record(std::string name, const sim::SimulatorConfig& config,
            const std::function<void(sim::Simulator&, Peer&)>& script) {
    sim::Simulator simulator(config);
    simulator.start();
    Peer peer(simulator.port(), 0x2A17);
    script(simulator, peer);
    simulator.stop();
    return Seed{std::move(name), MODE_PLAIN, std::move(peer.heard)};
}

// ---- the conversations ----

Seed multi_packet_dump() {
    auto c = base_config();
    c.inputs = 12;  // enough sources for the dump to take two packets
    c.names = {{1, "Pulpit"}, {2, "Choir Loft"}, {5, "Bühne links"}};
    return record("dump_multi_packet", c, [](sim::Simulator& s, Peer& p) {
        p.connect();
        s.operator_cut(5);
        s.operator_preview(6);
        p.listen(80ms);
    });
}

Seed keepalives() {
    auto c = small_config(3);
    c.version = {2, 28};
    c.keepalive = 40ms;
    return record("keepalives", c, [](sim::Simulator&, Peer& p) {
        p.connect();
        p.listen(150ms);
    });
}

Seed operator_changes() {
    auto c = small_config(4);
    return record("operator_changes", c, [](sim::Simulator& s, Peer& p) {
        p.connect();
        s.operator_preview(3);
        s.operator_cut(2);
        s.operator_style(atem::style::DIP);
        s.operator_rate(atem::style::DIP, 50);
        s.operator_style(atem::style::WIPE);
        s.operator_rate(atem::style::WIPE, 30);
        s.operator_rate(atem::style::MIX, 12);
        s.rename_input(3, "Organ", "ORG");
        p.listen(80ms);
    });
}

Seed auto_transition() {
    auto c = small_config(2);
    return record("auto_transition", c, [](sim::Simulator& s, Peer& p) {
        p.connect();
        s.operator_rate(atem::style::MIX, 5);
        s.operator_auto();
        p.listen(450ms);
    });
}

// Commands from our side: acks and updates come back; a repeated packet is
// acknowledged again; a packet after a gap draws a retransmit request (which
// a client that never sent that packet cannot serve: the link ends).
Seed client_commands() {
    auto c = small_config(4);
    return record("client_commands", c, [](sim::Simulator&, Peer& p) {
        p.connect();
        p.send_reliable(command(proto::SetPreviewInputCmd{0, 3}));
        p.send_reliable(command(proto::SetTransitionStyleCmd{0x01, 0, atem::style::DIP, 0}));
        proto::SetDipParamsCmd dip;
        dip.rate = 8;
        p.send_reliable(command(dip));
        p.send_reliable(command(proto::AutoTransitionCmd{0}));
        p.listen(100ms);
        p.send_reliable(command(proto::CutCmd{0}));  // finishes the running transition at once
        Bytes two = command(proto::SetMixRateCmd{0, 40});
        proto::SetWipeParamsCmd wipe;
        wipe.rate = 20;
        proto::append(two, wipe);
        const uint16_t last = p.send_reliable(two);
        p.listen(60ms);
        p.send_reliable(two, last);
        p.listen(40ms);
        p.send_reliable(command(proto::CutCmd{0}), proto::next_id(p.next_id()));
        p.listen(40ms);
    });
}

// The accept and the dump go unacknowledged for a while, so the simulator
// repeats them (retransmission flag); then we ask for the dump again.
Seed resends() {
    auto c = small_config(2);
    c.version = {2, 25};
    c.resend_after = 40ms;
    return record("resends", c, [](sim::Simulator& s, Peer& p) {
        p.auto_ack = false;
        if (!p.open(100ms)) throw std::runtime_error("refused");
        if (!p.listen(2s, [](const Bytes& d) { return carries(d, proto::InitCompleteCmd::name); }))
            throw std::runtime_error("no InCm");
        const uint16_t dump_end = *reliable_id(p.heard.back());
        p.listen(60ms);
        p.request_resend_from(1);
        p.listen(20ms);
        p.ack(dump_end);
        p.auto_ack = true;
        s.operator_cut(2);
        p.listen(60ms);
    });
}

// We stop acknowledging: keep-alives and their resends, then the simulator
// gives up on us and closes the session (twice, as nobody answers).
Seed switcher_closes() {
    auto c = small_config(2);
    c.keepalive = 60ms;
    c.resend_after = 100ms;
    c.session_timeout = 300ms;
    return record("switcher_closes", c, [](sim::Simulator&, Peer& p) {
        p.connect();
        p.auto_ack = false;
        if (!p.listen(2s, [](const Bytes& d) { return is_hello(d, proto::hello_op::CLOSING); }))
            throw std::runtime_error("the simulator did not close the session");
        p.listen(250ms);
    });
}

// Another client holds the only slot: refused; once it leaves, accepted.
Seed refused_then_accepted() {
    auto c = small_config(2);
    c.max_clients = 1;
    return record("refused_then_accepted", c, [](sim::Simulator& s, Peer& p) {
        Peer other(s.port(), 0x0B0B);
        other.connect();
        if (p.open()) throw std::runtime_error("a second client was let in");
        other.close();
        other.listen(50ms);
        p.connect();
    });
}

// The switcher restarts and forgets us; our next hello starts a session under
// a new number.
Seed restart() {
    auto c = small_config(3);
    return record("restart", c, [](sim::Simulator& s, Peer& p) {
        p.connect();
        s.restart();
        p.new_client_id(0x2A18);
        p.connect();
        s.operator_cut(3);
        p.listen(60ms);
    });
}

// Meters asked for and sent a few times, then turned off: AMLv on the classic
// mixer; FDLv and FMLv on the Fairlight one (its dump brings FAIP and FASP).
Seed levels(std::string name, const char* model, atem::MixerKind mixer) {
    auto c = small_config(2);
    c.model = model;
    return record(std::move(name), c, [mixer](sim::Simulator& s, Peer& p) {
        p.connect();
        const bool classic = mixer == atem::MixerKind::Classic;
        const auto wish = [&](bool on) {
            p.send_reliable(classic ? command(proto::SendLevelsCmd{on})
                                    : command(proto::SendFairlightLevelsCmd{on}));
        };
        wish(true);
        s.set_audio_level(1, -12);
        p.listen(120ms);
        s.set_audio_level(classic ? 1201 : 1301, -30);
        s.set_audio_level(1, atem::SILENCE_DB);
        p.listen(120ms);
        wish(false);
        p.listen(40ms);
    });
}

// The same conversation as the network may deliver it: the dump's packets
// swapped and repeated, the updates duplicated.
Seed out_of_order(const Seed& dump) {
    std::vector<Bytes> reliable;
    std::vector<Bytes> out;
    for (const auto& d : dump.datagrams) {
        const auto id = reliable_id(d);
        if (!id) {
            out.push_back(d);
        } else {
            reliable.push_back(d);
        }
    }
    if (reliable.size() < 3) throw std::runtime_error("the multi-packet dump is not in several packets");
    out.push_back(reliable[1]);
    out.push_back(reliable[0]);
    out.push_back(reliable[1]);
    for (std::size_t i = 2; i < reliable.size(); ++i) {
        out.push_back(reliable[i]);
        out.push_back(reliable[i]);
    }
    return Seed{"dump_out_of_order", MODE_PLAIN, std::move(out)};
}

// The first accept, then everything of the session after the restart: as a
// switcher that numbers its packets differently from what its accept said.
Seed renumbered_session(const Seed& restarted) {
    std::vector<Bytes> out;
    int accepts = 0;
    for (const auto& d : restarted.datagrams) {
        if (is_hello(d, proto::hello_op::ACCEPTED) && !(d[0] & proto::flags::RETRANSMISSION)) ++accepts;
        if (accepts == 1 && out.empty()) out.push_back(d);
        if (accepts == 2 && !is_hello(d, proto::hello_op::ACCEPTED)) out.push_back(d);
    }
    if (accepts != 2) throw std::runtime_error("the restart did not lead to a second accept");
    return Seed{"renumbered_session", MODE_PLAIN, std::move(out)};
}

// ---- checking ----

// What a client makes of a seed, fed as fuzz_datagram feeds it (the seeds'
// datagrams are truthful, so the patch bits change nothing but the extra accept).
std::string replay(const Bytes& input) {
    atem::AtemClient client;
    if (input[0] & 0x01)
        client.inject_datagram_for_test(proto::build_hello(0x1234, proto::hello_op::ACCEPTED, 1));
    bool ever_connected = false;
    const auto datagrams = morvane::fuzz::split_datagrams(std::span<const uint8_t>(input).subspan(1));
    for (const auto& d : datagrams) {
        client.inject_datagram_for_test(d);
        ever_connected |= client.connected();
    }
    std::string text = std::to_string(datagrams.size()) + " datagrams; ";
    text += ever_connected ? "connected" : "never connected";
    if (const auto pgm = client.program_input(0)) text += ", programme " + std::to_string(*pgm);
    text += ", " + std::to_string(client.input_properties().size()) + " sources";
    text += ", " + std::string(atem::mixer_name(client.mixer())) + " mixer with " +
            std::to_string(client.audio_inputs().size()) + " inputs, " +
            std::to_string(client.audio_levels().size()) + " levels";
    if (ever_connected && !client.connected()) text += ", link over at the end";
    client.disconnect();
    return text;
}

int run(const std::filesystem::path& dir) {
    std::vector<Seed> seeds;
    seeds.push_back(multi_packet_dump());
    seeds.push_back(out_of_order(seeds.back()));
    seeds.push_back(keepalives());
    seeds.push_back(operator_changes());
    seeds.push_back(seeds.back());
    seeds.back().name = "operator_changes_all_mode_bits";
    seeds.back().mode = MODE_ALL_PATCHES;
    seeds.push_back(auto_transition());
    seeds.push_back(client_commands());
    seeds.push_back(resends());
    seeds.push_back(switcher_closes());
    seeds.push_back(refused_then_accepted());
    seeds.push_back(restart());
    seeds.push_back(renumbered_session(seeds.back()));
    seeds.push_back(levels("levels_classic", "ATEM Television Studio HD", atem::MixerKind::Classic));
    seeds.push_back(levels("levels_fairlight", "ATEM Mini", atem::MixerKind::Fairlight));

    std::filesystem::create_directories(dir);
    for (const auto& seed : seeds) {
        const Bytes input = input_of(seed);
        if (input.size() > MAX_SEED_SIZE) {
            std::fprintf(stderr, "%s: %zu bytes, more than the fuzzer reads (%zu)\n", seed.name.c_str(),
                         input.size(), MAX_SEED_SIZE);
            return 1;
        }
        std::ofstream file(dir / seed.name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).string().c_str());
            return 1;
        }
        std::printf("%-32s %5zu bytes, %s\n", seed.name.c_str(), input.size(), replay(input).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: fuzz_make_seeds <directory>\n");
        return 2;
    }
    try {
        return run(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_make_seeds: %s\n", e.what());
        return 1;
    }
}
