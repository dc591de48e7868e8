// Which requests the HTTP interface serves, judged by their Origin and Host headers alone (the
// method does not enter into it: a page that may not send a POST may not read a GET either), and
// how a flood of refusals reaches the log.
#include "control/request_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::control {
namespace {

using namespace std::chrono_literals;

struct Case {
    std::optional<std::string_view> origin;
    std::optional<std::string_view> host;
    std::string_view refusal;  // empty: served
};

constexpr std::string_view SERVED = "";
constexpr std::string_view REBINDING = "Host is not this computer";
constexpr std::string_view MALFORMED_HOST = "malformed Host";
constexpr std::string_view OTHER_SITE = "Origin of another site";

TEST(RequestOriginTest, ServesRealCallersAndRefusesWebPages) {
    const HostNames names{"Studio-PC.example.org", {"show.lan"}};
    const std::vector<Case> cases = {
        // curl, Companion, Node-RED: no Origin; plain HTTP/1.0 clients: no Host either.
        {std::nullopt, std::nullopt, SERVED},
        {std::nullopt, "127.0.0.1:8765", SERVED},
        {std::nullopt, "192.168.1.20", SERVED},
        {std::nullopt, "[::1]:8765", SERVED},
        {std::nullopt, "localhost:8765", SERVED},
        {std::nullopt, "LOCALHOST.:8765", SERVED},
        // The computer's own name, with its domain, without, or with another the network adds.
        {std::nullopt, "studio-pc.example.org:8765", SERVED},
        {std::nullopt, "studio-pc:8765", SERVED},
        {std::nullopt, "studio-pc.local", SERVED},
        {std::nullopt, "show.lan:8765", SERVED},
        // DNS rebinding: the attacker's name now points here.
        {std::nullopt, "evil.example:8765", REBINDING},
        {std::nullopt, "studio-pcx:8765", REBINDING},
        {std::nullopt, "show.lan.evil.example", REBINDING},
        {std::nullopt, "256.1.1.1:8765", REBINDING},
        {std::nullopt, "127.0.0.1.evil.example", REBINDING},
        {std::nullopt, "", MALFORMED_HOST},
        {std::nullopt, "127.0.0.1:87a5", MALFORMED_HOST},
        {std::nullopt, "[::1", MALFORMED_HOST},
        {std::nullopt, "user@127.0.0.1", MALFORMED_HOST},
        // HTML plug-ins running from local files (Stream Deck).
        {"file://", "127.0.0.1:8765", SERVED},
        {"file://", std::nullopt, SERVED},
        // Our own page, however the computer was addressed.
        {"http://127.0.0.1:8765", "127.0.0.1:8765", SERVED},
        {"http://LocalHost:8765", "localhost:8765", SERVED},
        {"http://studio-pc.local:8765", "studio-pc.local:8765", SERVED},
        {"http://[::1]:8765", "[::1]:8765", SERVED},
        {"http://192.168.1.20", "192.168.1.20:80", SERVED},
        // Any other page.
        {"null", "127.0.0.1:8765", "Origin null"},
        {"http://evil.example", "127.0.0.1:8765", OTHER_SITE},
        {"http://127.0.0.1:9000", "127.0.0.1:8765", OTHER_SITE},
        {"http://localhost:8765", "127.0.0.1:8765", OTHER_SITE},
        {"https://127.0.0.1:8765", "127.0.0.1:8765", OTHER_SITE},
        {"chrome-extension://abcdefgh", "127.0.0.1:8765", OTHER_SITE},
        {"http://127.0.0.1:8765/", "127.0.0.1:8765", OTHER_SITE},
        {"", "127.0.0.1:8765", OTHER_SITE},
        {"http://127.0.0.1:8765", std::nullopt, "Origin without Host"},
        // Rebinding with a page that is same-origin by name: the Host gives it away.
        {"http://evil.example:8765", "evil.example:8765", REBINDING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Origin " + std::string(c.origin.value_or("(none)")) + ", Host " +
                     std::string(c.host.value_or("(none)")));
        const OriginVerdict verdict = check_origin(c.origin, c.host, names);
        EXPECT_EQ(verdict.served, c.refusal.empty());
        EXPECT_EQ(verdict.reason, c.refusal);
    }
    // Without a host name from the system only addresses and localhost are this computer.
    EXPECT_FALSE(check_origin(std::nullopt, "studio-pc", HostNames{}).served);
    EXPECT_TRUE(check_origin(std::nullopt, "127.0.0.1", HostNames{}).served);
}

TEST(RequestOriginTest, RefusalLinesAreLimitedAndCountWhatWentUnlogged) {
    LogRateLimit limit(3, 10s);
    const auto t0 = LogRateLimit::Clock::now();
    int unlogged = -1;
    std::vector<bool> logged;
    for (int i = 0; i < 6; ++i) logged.push_back(limit.allow(t0 + std::chrono::milliseconds(i), &unlogged));
    EXPECT_EQ(logged, (std::vector<bool>{true, true, true, false, false, false}));
    EXPECT_EQ(unlogged, 0);
    EXPECT_FALSE(limit.allow(t0 + 9s, &unlogged));
    // A new window: the next line tells how many went unlogged.
    EXPECT_TRUE(limit.allow(t0 + 10s, &unlogged));
    EXPECT_EQ(unlogged, 4);
    EXPECT_TRUE(limit.allow(t0 + 11s, &unlogged));
    EXPECT_EQ(unlogged, 0);
}

TEST(RequestOriginTest, HeaderTextInALogLineIsOnePrintableLine) {
    EXPECT_EQ(log_safe("http://evil.example"), "http://evil.example");
    EXPECT_EQ(log_safe("a\rb\nc\x1b[31m\xC3\xA9"), "a?b?c?[31m??");
    EXPECT_EQ(log_safe(std::string(200, 'x'), 5), "xxxxx...");
}

}  // namespace
}  // namespace morvane::control
