// What the controller makes of the switcher's source list and transition
// settings, read through a real connection to the simulator.

#include "atem/atem_controller.h"
#include "atem/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace morvane::atem {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using Inputs = std::vector<std::pair<int, std::string>>;

// Builds one source as the simulator reports it. Only these five fields are set.
InputProperties source(uint16_t id, std::string long_name, std::string short_name, uint8_t port_type,
                       uint8_t me_availability) {
    InputProperties p;
    p.id = id;
    p.long_name = std::move(long_name);
    p.short_name = std::move(short_name);
    p.port_type = port_type;
    p.me_availability = me_availability;
    return p;
}

// Runs on real time, with no manual timers. The 200 ms handshake wait keeps a slow attempt short.
class ConnectedController : public ::testing::Test {
protected:
    void connect(sim::SimulatorConfig config) {
        simulator = test::start_simulator(config);
        ControllerTiming timing;
        timing.handshake_wait = 200ms;
        controller = std::make_unique<ATEMController>(log.logger, timing);
        ASSERT_TRUE(test::connect_and_wait(*controller, simulator->address()));
    }
    // Disconnect only if `connect` got as far as making the controller.
    void TearDown() override {
        if (controller) controller->disconnect();
    }

    test::CapturedLog log;
    std::unique_ptr<sim::Simulator> simulator;
    std::unique_ptr<ATEMController> controller;
};

// Expected: only external sources available on ME1, sorted by id. Source 0 and 1000 have other
// port types and source 4 lacks ME1, so all three are dropped. A blank long name falls back to the
// trimmed short name, as with 5 giving "CB". When both names are blank, "Input N" is used, as for
// 2 and 6.
TEST_F(ConnectedController, ProgramInputsKeepExternalMe1SourcesNamedAndSorted) {
    // BLACK and BARS are this test's names for port types other than PORT_EXTERNAL.
    constexpr uint8_t ME1 = ME_AVAILABILITY_ME1;
    constexpr uint8_t BLACK = 1;
    constexpr uint8_t BARS = 2;
    sim::SimulatorConfig config;
    config.program = 1;
    config.preview = 2;
    // In an order of their own, as a switcher may report them.
    config.sources = {
        source(0, "Black", "BLK", BLACK, ME1),
        source(7, "  Wide Shot  ", "WIDE", PORT_EXTERNAL, ME1),  // trimmed
        source(2, "   ", "  ", PORT_EXTERNAL, ME1),              // both blank
        source(5, "", "  CB ", PORT_EXTERNAL, ME1),              // short name stands in
        source(4, "Only on ME2", "ME2", PORT_EXTERNAL, 0x02),    // not an ME1 fill source
        source(1000, "Color Bars", "BARS", BARS, ME1),           // internal
        source(1, "Camera 1", "CAM1", PORT_EXTERNAL, ME1 | 0x02),
        source(3, "\tDesk\n", "", PORT_EXTERNAL, ME1),
        source(6, "\u00a0\u3000", "\u2003", PORT_EXTERNAL, ME1),  // Unicode blanks only
    };
    // Connects with the sources in the listed order, which isn't sorted.
    connect(config);
    EXPECT_EQ(
        controller->get_program_inputs(),
        (Inputs{{1, "Camera 1"}, {2, "Input 2"}, {3, "Desk"}, {5, "CB"}, {6, "Input 6"}, {7, "Wide Shot"}}));
}

TEST(TrimmedName, DropsEveryUnicodeBlankAroundTheNameAndNothingElse) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    using namespace std::string_view_literals;
    // Each case pairs an input with its trimmed result. Only leading and trailing white space and
    // NUL padding go. Inner blanks, broken sequences and stray continuation bytes stay.
    const Case cases[] = {
        {"", ""},
        {"Cam 1", "Cam 1"},
        {" \t\n\v\f\r Cam 1 \r\n", "Cam 1"},
        {"Cam 1\0\0\0"sv, "Cam 1"},  // fixed-width field
        {"\u00a0\u00a0", ""},        // no-break spaces only
        {"\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000Pulpit\u3000", "Pulpit"},
        {"\u2007Wide\u00a0Shot\u2009", "Wide\u00a0Shot"},  // inner blanks stay
        {"\u200bCam\u200b", "\u200bCam\u200b"},            // zero-width space is not white space
        {"\u00e0\u0105 ", "\u00e0\u0105"},                 // letters whose UTF-8 ends in 0xa0, 0x85
        {"Cam \xe2\x80", "Cam \xe2\x80"},                  // cut-short sequence kept
        {"\xa0"
         "Cam\x85",
         "\xa0"
         "Cam\x85"},                       // lone continuation bytes are not blanks
        {"\u2080\u1e80", "\u2080\u1e80"},  // near misses of the blanks' byte patterns
    };
    // On failure the input is printed escaped, so its invisible bytes show.
    for (const Case& c : cases) {
        EXPECT_EQ(trimmed(c.text), c.expected) << ::testing::PrintToString(std::string(c.text));
    }
}

struct StyleCase {
    uint8_t style;
    const char* expected_style;
    int expected_rate;
};

class TransitionSettingsTest : public ConnectedController, public ::testing::WithParamInterface<StyleCase> {};

// Each style gets its own rate, so the result tells which style's rate was read.
TEST_P(TransitionSettingsTest, MapsTheStyleAndReadsThatStylesRate) {
    connect({});
    simulator->operator_rate(style::MIX, 30);
    simulator->operator_rate(style::DIP, 40);
    simulator->operator_rate(style::WIPE, 50);
    simulator->operator_style(GetParam().style);
    const auto client = controller->switcher();
    // Waits until the client holds the style and all three rates. Without this wait, the settings
    // could be read before the simulator's updates arrive.
    ASSERT_TRUE(eventually([&] {
        return client->transition_style(0) == GetParam().style &&
               client->transition_rate(0, style::MIX) == 30 && client->transition_rate(0, style::DIP) == 40 &&
               client->transition_rate(0, style::WIPE) == 50;
    }));
    EXPECT_EQ(controller->get_transition_settings(),
              (std::pair<std::string, int>{GetParam().expected_style, GetParam().expected_rate}));
}

// DVE and stinger aren't mapped, so they read as Mix with Mix's rate of 30.
INSTANTIATE_TEST_SUITE_P(Styles, TransitionSettingsTest,
                         ::testing::Values(StyleCase{style::MIX, "Mix", 30}, StyleCase{style::DIP, "Dip", 40},
                                           StyleCase{style::WIPE, "Wipe", 50},
                                           StyleCase{style::DVE, "Mix", 30},  // other numbers read as Mix
                                           StyleCase{style::STINGER, "Mix", 30}));

// Before any connect there is no client, so the settings fall back to Mix at 25 and the input list
// is empty.
TEST(ControllerWithoutClient, FallsBackAndListsNothing) {
    test::CapturedLog log;
    ATEMController controller(log.logger);
    EXPECT_EQ(controller.switcher(), nullptr);
    EXPECT_EQ(controller.get_transition_settings(), (std::pair<std::string, int>{"Mix", 25}));
    EXPECT_TRUE(controller.get_program_inputs().empty());
    controller.disconnect();  // nothing to end: no message
    EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace morvane::atem
