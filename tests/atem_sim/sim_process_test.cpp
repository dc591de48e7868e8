// The morvane-sim program itself: its ready line, a client connecting to it,
// the commands on standard input and on the control port, running on after
// standard input closes, and how it ends.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <asio.hpp>

#include "atem/atem_client.h"
#include "sim_fixture.h"
#include "sim_process.h"

namespace morvane::sim {
namespace {

using testing::eventually;
using testing::SimProcess;
using namespace std::chrono_literals;

// Gives the long name of the input with `id` as the client currently knows it, or nullopt when the
// client lists no such input, as for input 7 on a six-input switcher.
std::optional<std::string> name_of(const atem::AtemClient& client, uint16_t id) {
    for (const auto& p : client.input_properties()) {
        if (p.id == id) return p.long_name;
    }
    return std::nullopt;
}

// One request line on the control port, and its one answer line.
std::string ask_control_port(uint16_t port, const std::string& line) {
    // Each question gets its own io_context and socket, so the connection closes when the function
    // returns.
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    asio::write(socket, asio::buffer(line + "\n"));
    std::string answer;
    asio::read_until(socket, asio::dynamic_buffer(answer), '\n');
    // read_until can leave more than one line in `answer`; only the text before the first newline
    // is kept, without the newline.
    return answer.substr(0, answer.find('\n'));
}

TEST(SimProcess, ServesClientsAndTakesCommandsUntilTerminated) {
    // "--control 0" lets the system pick the control port, as port 0 does for the listen address;
    // its number is read back from the ready line further down.
    SimProcess sim({"--listen", "127.0.0.1:0", "--model", "ATEM Mini Pro", "--inputs", "6", "--input",
                    "2=Stage Left", "--control", "0"});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    // rfind at position 0 returning 0 is a prefix test: the ready line must begin with the
    // address, model and input count, and it may carry more text after them, such as the control
    // port.
    EXPECT_EQ(
        sim.ready_line().rfind("morvane-sim ready on " + sim.address() + " (ATEM Mini Pro, 6 inputs)", 0), 0u)
        << sim.ready_line();

    atem::AtemClient client;
    client.connect(sim.address());
    ASSERT_TRUE(client.wait_for_connection(10));
    EXPECT_EQ(client.model_name(), "ATEM Mini Pro");
    EXPECT_EQ(name_of(client, 2), "Stage Left");
    EXPECT_EQ(name_of(client, 6), "Camera 6");
    EXPECT_FALSE(name_of(client, 7).has_value());
    // Lines skipped while waiting stay in seen(), and later waits only look at lines that come
    // after this one.
    EXPECT_TRUE(sim.wait_for_line(
        [](const std::string& l) { return l.rfind("client 1 connected from 127.0.0.1:", 0) == 0; }, 10s));

    // Commands typed on standard input reach the client, and changes the client sends are printed
    // back as lines such as "preview now 5".
    sim.send_line("cut 3");
    EXPECT_TRUE(eventually([&] { return client.program_input() == 3; }));
    EXPECT_TRUE(sim.wait_for_line([](const std::string& l) { return l == "program now 3"; }, 10s));
    client.set_preview_input(0, 5);
    EXPECT_TRUE(sim.wait_for_line([](const std::string& l) { return l == "preview now 5"; }, 10s));
    sim.send_line("rename 4 Pulpit");
    EXPECT_TRUE(eventually([&] { return name_of(client, 4) == "Pulpit"; }));

    sim.send_line("state");
    // "state" prints one JSON line, found by its leading brace; the check below needs "program":3
    // to be directly followed by "preview":5.
    const auto state = sim.wait_for_line([](const std::string& l) { return !l.empty() && l[0] == '{'; }, 10s);
    ASSERT_TRUE(state);
    EXPECT_NE(state->find("\"program\":3,\"preview\":5"), std::string::npos) << *state;
    EXPECT_NE(state->find("{\"id\":4,\"name\":\"Pulpit\""), std::string::npos) << *state;

    std::smatch m;
    // The control port is taken from the ready line because "--control 0" let the system choose
    // it.
    ASSERT_TRUE(std::regex_search(sim.ready_line(), m, std::regex("control port ([0-9]+)")));
    const auto control_port = static_cast<uint16_t>(std::stoi(m[1]));
    EXPECT_EQ(ask_control_port(control_port, "preview 1"), "ok");
    EXPECT_TRUE(eventually([&] { return client.preview_input() == 1; }));
    EXPECT_EQ(ask_control_port(control_port, "bogus"), "error: unknown command: bogus (try help)");

    // Without standard input (as under CI) it keeps serving. The answer to a last line without
    // its newline shows the simulator has met the end of its input; a client served and a
    // question answered after that show it carried on.
    sim.close_stdin_after("state");
    // "state" was written without a newline, so its JSON answer can only come once the simulator
    // has reached the end of its input; everything after this line therefore runs with standard
    // input closed.
    ASSERT_TRUE(sim.wait_for_line([](const std::string& l) { return !l.empty() && l[0] == '{'; }, 10s));
    atem::AtemClient second;
    second.connect(sim.address());
    EXPECT_TRUE(second.wait_for_connection(10));
    // The cut to 3 made earlier on standard input is still in place for a new client.
    EXPECT_EQ(second.program_input(), 3);
    EXPECT_EQ(ask_control_port(control_port, "preview 2"), "ok");
    EXPECT_TRUE(sim.running());

    // terminate reads the lines left after exit, so seen().back() is the last line printed.
    EXPECT_EQ(sim.terminate(), 0);
    EXPECT_EQ(sim.seen().back(), "morvane-sim stopped");
}

TEST(SimProcess, QuitsOnRequestAndRejectsBadArguments) {
    {
        // With no options the defaults give a Television Studio HD with 4 inputs.
        SimProcess sim({"--listen", "127.0.0.1:0"});
        ASSERT_TRUE(sim.ready()) << sim.errors();
        EXPECT_NE(sim.ready_line().find("(ATEM Television Studio HD, 4 inputs)"), std::string::npos);
        sim.send_line("quit");
        ASSERT_TRUE(sim.wait_for_exit(10s));
        EXPECT_EQ(sim.exit_code(), 0);

        // The same address twice: the second cannot listen.
        SimProcess holder({"--listen", "127.0.0.1:0"});
        ASSERT_TRUE(holder.ready());
        // holder keeps the address bound, so clash cannot listen on it; failing to listen ends
        // with exit code 1, set apart from the code 2 given for bad arguments below.
        SimProcess clash({"--listen", QString::fromStdString(holder.address())});
        EXPECT_FALSE(clash.ready());
        ASSERT_TRUE(clash.wait_for_exit(10s));
        EXPECT_EQ(clash.exit_code(), 1);
        EXPECT_NE(clash.errors().find("cannot listen on " + holder.address()), std::string::npos);
    }
    // Each list is malformed: zero inputs, a missing value, an unknown option, a non-numeric input
    // id, a port above 65535 and an unknown mixer kind; every one must end with code 2 and the
    // usage text.
    for (const QStringList& args :
         {QStringList{"--inputs", "0"}, QStringList{"--listen"}, QStringList{"--frobnicate"},
          QStringList{"--input", "x=Name"}, QStringList{"--listen", "127.0.0.1:99999"},
          QStringList{"--mixer", "analogue"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        SimProcess bad(args);
        EXPECT_FALSE(bad.ready());
        ASSERT_TRUE(bad.wait_for_exit(10s));
        EXPECT_EQ(bad.exit_code(), 2);
        EXPECT_NE(bad.errors().find("usage: morvane-sim"), std::string::npos);
    }
}

TEST(SimProcess, MixerOptionAndTalkScriptSetWhatTheMetersShow) {
    const std::string script = ::testing::TempDir() + "sim_process_talk.txt";
    // After the comment line, each script line holds a first number, a source id and a level in
    // dB; the expected meters below are {1, -12} and {1001, -40}.
    std::ofstream(script) << "# the camera 1 speaker, then the XLR mic\n0 1 -12\n0.05 1001 -40\n";
    SimProcess sim({"--listen", "127.0.0.1:0", "--model", "ATEM Mini", "--mixer", "classic", "--talk",
                    QString::fromStdString(script)});
    ASSERT_TRUE(sim.ready()) << sim.errors();
    // Waiting for the script to finish means both scripted levels are set before the client looks.
    EXPECT_TRUE(sim.wait_for_line([](const std::string& l) { return l == "talk script done"; }, 10s));

    atem::AtemClient client;
    client.connect(sim.address());
    ASSERT_TRUE(client.wait_for_connection(10));
    EXPECT_EQ(client.mixer(), atem::MixerKind::Classic) << "--mixer overrides the Mini's Fairlight";
    // Meters only arrive after the client asks for them.
    client.set_levels_wanted(true);
    sim.send_line("level 2 -6");
    // Sources at or below SILENCE_DB are dropped and each level is rounded to one decimal, so
    // -6.04 becomes -6.0; the vector comparison also depends on the order in which audio_levels
    // lists the sources.
    const auto levels_are = [&](std::vector<atem::AudioLevel> want) {
        auto got = client.audio_levels();
        std::erase_if(got, [](const auto& l) { return l.db <= atem::SILENCE_DB; });
        for (auto& l : got) l.db = std::round(l.db * 10) / 10;
        return got == want;
    };
    EXPECT_TRUE(eventually([&] {
        return levels_are({{1, -12}, {2, -6}, {1001, -40}});
    })) << ::testing::PrintToString(client.audio_levels().size());
    EXPECT_EQ(sim.terminate(), 0);

    // A talk script that cannot be read counts as a bad argument and ends with exit code 2.
    SimProcess missing({"--listen", "127.0.0.1:0", "--talk", "/nonexistent/talk.txt"});
    EXPECT_FALSE(missing.ready());
    ASSERT_TRUE(missing.wait_for_exit(10s));
    EXPECT_EQ(missing.exit_code(), 2);
    EXPECT_NE(missing.errors().find("cannot read talk script"), std::string::npos) << missing.errors();
}

}  // namespace
}  // namespace morvane::sim
