// Feeds arbitrary bytes to everything that reads the switcher's datagrams:
// the packet header, command framing, every codec (checking that what decodes
// also encodes and decodes back to the same bytes), the state cache, and a
// client's datagram path with its ordering, acks and session handling.
// The input is read twice: whole, as one datagram (or bare payload), and as a
// mode byte followed by framed datagrams for a client. fuzz_make_seeds records
// conversations with the simulator in the second form (fuzz/seeds/).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "atem/atem_client.h"
#include "atem/protocol/commands.h"
#include "atem/protocol/packet.h"
#include "datagram_framing.h"

using namespace morvane::atem;
using namespace morvane::atem::proto;

namespace {

template <typename Cmd>
void round_trip(Body body, Version v) {
    const auto first = Cmd::decode(body, v);
    if (!first) return;
    Bytes encoded;
    if constexpr (std::is_same_v<Cmd, TopologyCmd>) {
        encoded = first->encode(v);
    } else {
        encoded = first->encode();
    }
    const auto second = Cmd::decode(encoded, v);
    if (!second) __builtin_trap();
    Bytes again;
    if constexpr (std::is_same_v<Cmd, TopologyCmd>) {
        again = second->encode(v);
    } else {
        again = second->encode();
    }
    if (again != encoded) __builtin_trap();
}

void every_codec(Body body, Version v) {
    round_trip<VersionCmd>(body, v);
    round_trip<ProductIdCmd>(body, v);
    round_trip<TopologyCmd>(body, v);
    round_trip<MeConfigCmd>(body, v);
    round_trip<VideoModeCmd>(body, v);
    round_trip<InputPropertiesCmd>(body, v);
    round_trip<ProgramInputCmd>(body, v);
    round_trip<PreviewInputCmd>(body, v);
    round_trip<TransitionPropertiesCmd>(body, v);
    round_trip<TransitionPositionCmd>(body, v);
    round_trip<MixParamsCmd>(body, v);
    round_trip<DipParamsCmd>(body, v);
    round_trip<WipeParamsCmd>(body, v);
    round_trip<InitCompleteCmd>(body, v);
    round_trip<SetProgramInputCmd>(body, v);
    round_trip<SetPreviewInputCmd>(body, v);
    round_trip<CutCmd>(body, v);
    round_trip<AutoTransitionCmd>(body, v);
    round_trip<SetTransitionStyleCmd>(body, v);
    round_trip<SetMixRateCmd>(body, v);
    round_trip<SetDipParamsCmd>(body, v);
    round_trip<SetWipeParamsCmd>(body, v);
}

void parse_and_apply(std::span<const uint8_t> data) {
    SwitcherState state;
    // Give the state an ME so that ME commands reach their fields.
    Bytes primer;
    append(primer, VersionCmd{{2, static_cast<uint16_t>(data.empty() ? 30 : 22 + data[0] % 12)}});
    append(primer, TopologyCmd{2, 10, 1, 1, 0, 1, 1});
    for (const auto& cmd : split_commands(primer)) apply_command(state, cmd);

    std::span<const uint8_t> payload = data;
    if (const auto packet = parse_packet(data)) payload = packet->payload;
    for (const auto& cmd : split_commands(payload)) {
        apply_command(state, cmd);
        every_codec(cmd.body, state.version);
    }
    if (state.inputs.size() > MAX_INPUTS) __builtin_trap();
    if (state.mes.size() != state.num_mes) __builtin_trap();
}

// The rest of the input as datagrams (framed as in datagram_framing.h), each
// patched according to the mode so that more of them get past the header
// checks. The codecs see each datagram's commands too, so that realistic
// inputs (the seed corpus) reach them with whole command bodies.
void through_a_client(std::span<const uint8_t> data) {
    if (data.empty()) return;
    const uint8_t mode = data[0];
    AtemClient client;
    if (mode & 0x01) client.inject_datagram_for_test(build_hello(0x1234, hello_op::ACCEPTED, 1));
    for (auto& d : morvane::fuzz::split_datagrams(data.subspan(1))) {
        if ((mode & 0x02) && d.size() >= HEADER_SIZE) {  // a length field that tells the truth
            d[0] = static_cast<uint8_t>((d[0] & 0xF8) | ((d.size() >> 8) & 0x07));
            d[1] = static_cast<uint8_t>(d.size() & 0xFF);
        }
        if ((mode & 0x04) && d.size() >= HEADER_SIZE) {  // the session the accept assigned
            d[2] = 0x80;
            d[3] = 0x01;
        }
        parse_and_apply(d);
        client.inject_datagram_for_test(d);
        (void)client.connected();
        (void)client.program_input(0);
        (void)client.input_properties();
    }
    client.disconnect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> input(data, size);
    parse_and_apply(input);
    through_a_client(input);
    return 0;
}
