// The client's datagram path fed directly (no socket): real switchers'
// initial state, a fresh dump after _ver, and ids wrapping past 32767.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "atem/atem_client.h"
#include "hex.h"
#include "scripted_peer.h"

namespace morvane::atem {
namespace {

using namespace test;
using namespace proto;

// Feeds switcher payloads straight into AtemClient through inject_datagram_for_test, without a
// socket. Each payload is wrapped in a reliable packet with consecutive ids after a hello accept,
// which exercises packet ordering, the state cache and the connected flag. The capture tests read
// one hex payload per line from a directory found through MORVANE_SOURCE_DIR, and skip when it is
// absent. The other tests use small_dump to show three things: a version command drops the
// connected flag until the next init-complete, incoming ids wrap from 32767 to 0, and a dump
// without init-complete never connects. SESSION goes in every injected header.
constexpr uint16_t SESSION = 0x8001;

// Only ACK_REQUEST is set, so the client handles the payload as a reliable packet. Its id decides
// whether the client takes it as next in order or as old.
Bytes reliable(uint16_t id, const Bytes& payload) {
    PacketHeader h;
    h.flags = flags::ACK_REQUEST;
    h.session_id = SESSION;
    h.packet_id = id;
    return build_packet(h, payload);
}

void accept(AtemClient& client) {
    // Each test calls this before injecting any state packet, so the client has an accepted
    // session first.
    client.inject_datagram_for_test(build_hello(0x1234, hello_op::ACCEPTED, 1));
}

// These are the expected values for one capture file. cameras lists, in report order, the ids of
// inputs that are both external and usable as ME1 fill.
struct Capture {
    const char* file;
    ProtocolVersion version;
    const char* model;
    std::size_t sources;
    std::vector<uint16_t> cameras;  // external and on ME1's buses
    uint16_t program;
    uint8_t mix_rate, dip_rate, wipe_rate;
    uint8_t video_mode;
};

std::optional<std::filesystem::path> captures_dir() {
    const char* root = std::getenv("MORVANE_SOURCE_DIR");
    if (!root) return std::nullopt;
    // The captures live beside the project, one level above MORVANE_SOURCE_DIR. A missing variable
    // or directory returns nullopt, and the tests skip instead of failing.
    auto dir = std::filesystem::path(root) / ".." / "shared" / "atem-captures";
    if (!std::filesystem::is_directory(dir)) return std::nullopt;
    return dir;
}

TEST(ClientDump, RealSwitchersInitialStateParses) {
    const auto dir = captures_dir();
    if (!dir)
        GTEST_SKIP()
            << "no switcher captures: ../shared/atem-captures beside the project (MORVANE_SOURCE_DIR) "
               "is absent";
    const Capture captures[] = {
        {"mini-v8.1.data", {2, 29}, "ATEM Mini", 14, {1, 2, 3, 4}, 1, 30, 30, 30, 27},
        {"ps4k-v7.2.data",
         {2, 22},
         "ATEM Production Studio 4K",
         24,
         {1, 2, 3, 4, 5, 6, 7, 8},
         7,
         25,
         25,
         25,
         4},
        {"tvshd-v8.0.0.data",
         {2, 28},
         "ATEM Television Studio HD",
         24,
         {1, 2, 3, 4, 5, 6, 7, 8},
         6,
         25,
         25,
         25,
         4},
    };
    for (const auto& c : captures) {
        SCOPED_TRACE(c.file);
        std::ifstream in(*dir / c.file);
        ASSERT_TRUE(in) << "cannot read " << c.file;
        AtemClient client;
        accept(client);
        std::string line;
        uint16_t id = 0;
        while (std::getline(in, line)) {
            // Blank lines, including ones holding only a carriage return, are skipped and use up
            // no packet id.
            if (line.find_first_not_of(" \r\n\t") == std::string::npos) continue;
            // This is checked before every injection, so connected may only turn true after the
            // very last packet.
            EXPECT_FALSE(client.connected()) << "connected before the last packet";
            // Ids start at 1 and rise by one per line, so the client sees a sequence with no gaps.
            client.inject_datagram_for_test(reliable(++id, hex(line)));
        }
        EXPECT_TRUE(client.connected());
        EXPECT_EQ(client.protocol_version(), c.version);
        EXPECT_EQ(client.model_name(), c.model);
        const auto inputs = client.input_properties();
        EXPECT_EQ(inputs.size(), c.sources);
        EXPECT_EQ(client.state().num_sources, c.sources);
        std::vector<uint16_t> cameras;
        for (const auto& in : inputs) {
            // The kept order of the input reports is what makes the comparison with c.cameras
            // order-sensitive.
            if (in.is_external() && in.me1_fill()) cameras.push_back(in.id);
        }
        EXPECT_EQ(cameras, c.cameras);
        EXPECT_EQ(client.program_input(0), c.program);
        EXPECT_EQ(client.transition_style(0), style::MIX);
        EXPECT_EQ(client.transition_rate(0, style::MIX), c.mix_rate);
        EXPECT_EQ(client.transition_rate(0, style::DIP), c.dip_rate);
        EXPECT_EQ(client.transition_rate(0, style::WIPE), c.wipe_rate);
        EXPECT_EQ(client.video_mode(), c.video_mode);
        EXPECT_FALSE(client.in_transition(0));
    }
}

// Feeds a capture's datagrams to a fresh client; false when the file cannot be read.
bool feed_capture(AtemClient& client, const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return false;
    // The accept comes before the first data packet, just as in the test above.
    accept(client);
    std::string line;
    uint16_t id = 0;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \r\n\t") == std::string::npos) continue;
        client.inject_datagram_for_test(reliable(++id, hex(line)));
    }
    return true;
}

TEST(ClientDump, RealSwitchersAudioMixersParse) {
    const auto dir = captures_dir();
    if (!dir)
        GTEST_SKIP()
            << "no switcher captures: ../shared/atem-captures beside the project (MORVANE_SOURCE_DIR) "
               "is absent";
    using In = AudioInput;
    constexpr auto E = audio_type::EMBEDDED;
    constexpr auto X = audio_type::EXTERNAL;
    struct Case {
        const char* file;
        MixerKind mixer;
        std::vector<AudioInput> inputs;  // as many as _AMC / _FAC counts
    } const cases[] = {
        {"mini-v8.1.data",
         MixerKind::Fairlight,
         {In{1, E, 2, {-65280}}, In{2, E, 2, {-65280}}, In{3, E, 2, {-65280}}, In{4, E, 2, {-256, -255}},
          In{1301, X, 512, {-65280}}, In{1302, X, 512, {-65280}}}},
        {"ps4k-v7.2.data",
         MixerKind::Classic,
         {In{1, E, 2, {}}, In{2, E, 2, {}}, In{3, E, 2, {}}, In{4, E, 2, {}}, In{5, E, 1, {}},
          In{6, E, 1, {}}, In{7, E, 1, {}}, In{8, E, 1, {}}, In{1201, X, 128, {}}, In{1001, X, 32, {}}}},
        {"tvshd-v8.0.0.data",
         MixerKind::Classic,
         {In{1, E, 2, {}}, In{2, E, 2, {}}, In{3, E, 2, {}}, In{4, E, 2, {}}, In{5, E, 1, {}},
          In{6, E, 1, {}}, In{7, E, 1, {}}, In{8, E, 1, {}}, In{1301, X, 512, {}}, In{1001, X, 32, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        AtemClient client;
        ASSERT_TRUE(feed_capture(client, *dir / c.file)) << "cannot read " << c.file;
        EXPECT_EQ(client.mixer(), c.mixer);
        const auto inputs = client.audio_inputs();
        EXPECT_EQ(inputs, c.inputs);
        std::vector<std::optional<uint16_t>> video, want_video;
        for (const auto& in : inputs) video.push_back(in.video_input());
        for (const auto& in : c.inputs)
            want_video.push_back(in.id < 1000 ? std::optional(in.id) : std::nullopt);
        EXPECT_EQ(video, want_video);
        EXPECT_TRUE(client.audio_levels().empty());  // levels are off until asked for
    }
}

TEST(ClientDump, VersionStartsAFreshStateUntilTheNextInitComplete) {
    AtemClient client;
    accept(client);
    // The argument sets the programme source the small dump reports, here 3.
    const auto dump = small_dump(3);
    uint16_t id = 0;
    for (const auto& p : dump) client.inject_datagram_for_test(reliable(++id, p));
    ASSERT_TRUE(client.connected());
    ASSERT_EQ(client.program_input(), 3);

    const auto again = small_dump(2);
    // The second dump's first packet is enough on its own: connected drops and the programme input
    // is forgotten.
    client.inject_datagram_for_test(reliable(++id, again[0]));
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.program_input(), std::nullopt);
    // The connection returns only once the rest of the dump, ending with init-complete, has been
    // applied.
    client.inject_datagram_for_test(reliable(++id, again[1]));
    client.inject_datagram_for_test(reliable(++id, again[2]));
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(client.program_input(), 2);
}

TEST(ClientDump, SwitcherPacketIdsWrapAfter32767) {
    AtemClient client;
    std::atomic<int> changes{0};
    client.set_change_listener([&] { ++changes; });
    accept(client);
    const auto dump = small_dump(1);
    uint16_t id = 0;
    for (const auto& p : dump) client.inject_datagram_for_test(reliable(++id, p));
    ASSERT_TRUE(client.connected());
    // Keep-alives all the way round, as a switcher sends them over a long show.
    while (id != 32767) client.inject_datagram_for_test(reliable(++id, {}));
    // After 32767 the next expected id is 0, so this packet counts as new and is applied.
    client.inject_datagram_for_test(reliable(0, payload_of(ProgramInputCmd{0, 2})));
    EXPECT_EQ(client.program_input(), 2);
    client.inject_datagram_for_test(reliable(1, payload_of(ProgramInputCmd{0, 3})));
    EXPECT_EQ(client.program_input(), 3);
    // Ids from before the wrap are old now, not new.
    client.inject_datagram_for_test(reliable(32767, payload_of(ProgramInputCmd{0, 9})));
    // 20000 also lies behind the wrap point, so this is stale like 32767 and is not applied.
    client.inject_datagram_for_test(reliable(20000, payload_of(ProgramInputCmd{0, 9})));
    EXPECT_EQ(client.program_input(), 3);
    client.inject_datagram_for_test(reliable(2, payload_of(ProgramInputCmd{0, 1})));
    EXPECT_EQ(client.program_input(), 1);
    EXPECT_TRUE(client.connected());
    // The listener is called from the client's handling; the connect plus the three accepted
    // programme changes should give at least four calls.
    EXPECT_GE(changes, 4);
}

TEST(ClientDump, DumpWithoutInitCompleteNeverConnects) {
    AtemClient client;
    accept(client);
    const auto dump = small_dump();
    // Only the first two dump packets are sent, so init-complete never arrives.
    client.inject_datagram_for_test(reliable(1, dump[0]));
    client.inject_datagram_for_test(reliable(2, dump[1]));
    // The wait times out after 0.2 s and returns false rather than throwing, because nothing
    // refused the link.
    EXPECT_FALSE(client.wait_for_connection(0.2));
    EXPECT_EQ(client.model_name(), "ATEM Test Switcher");  // reads work before the flag, too
}

}  // namespace
}  // namespace morvane::atem
