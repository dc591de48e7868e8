// The HTTP control server over loopback with raw clients: the wire behaviour, the order of
// commands, start/stop/restart, stalled clients, stopping while a status request waits on a GUI
// thread that does not answer, and a flood of connections.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../support/eventually.h"
#include "control/api_handler.h"
#include "control/rest_server.h"
#include "fake_gui.h"
#include "http_client.h"

namespace morvane::control {
namespace {

using namespace std::chrono_literals;
using test_support::FakeGui;
using test_support::http_exchange;
using test_support::json_answer;
using test_support::RawHttpConnection;

// Fields in the order the body below lists them; the nullopt input and the non-ASCII preset name
// test how the JSON writer handles null and multi-byte UTF-8.
const StatusSnapshot SNAPSHOT{false, 1,     "Sh\xC3\xB4w \xF0\x9F\x8E\xAC", std::nullopt, 60, 42, "Cut",
                              3,     {1, 2}};
const std::string STATUS_BODY =
    R"({"connected": false, "active_preset": 1, "preset_name": "Sh\u00f4w \ud83c\udfac", "current_input": null, )"
    R"("timer_interval": 60, "countdown": 42, "switch_mode": "Cut", "organic": 3, "enabled_inputs": [1, 2]})";

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.0\r\n\r\n"; }
std::string post(const std::string& target) { return "POST " + target + " HTTP/1.0\r\n\r\n"; }
// Content-Length counts bytes of the body, so the 30-byte UTF-16 body below is announced as 30.
std::string put(const std::string& target, const std::string& body) {
    return "PUT " + target +
           " HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string ok(const std::string& body) { return json_answer("HTTP/1.0 200 OK", body); }
std::string bad(const std::string& error) {
    return json_answer("HTTP/1.0 400 Bad Request", R"({"error": ")" + error + R"("})");
}
const std::string NOT_FOUND = json_answer("HTTP/1.0 404 Not Found", R"({"error": "Not found"})");
// An empty expected answer means the connection was closed before any byte came back.
const std::string NO_ANSWER = "";

// Each test starts from a server on a port of the system's choosing; the server sits in a
// unique_ptr so start() can replace it with one built from other settings.
class RestServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui.set_status(SNAPSHOT);
        start();
    }

    void start(RestServerSettings settings = {}) {
        // Assigning the new server destroys the previous one, which also stops it.
        server = std::make_unique<RestServer>(settings);
        server->start_on_any_port(gui);
        port = server->port();
    }

    FakeGui gui;
    std::unique_ptr<RestServer> server;
    uint16_t port = 0;
};

struct WireCase {
    std::string request;
    std::string answer;        // exact bytes; "" = closed without an answer
    // The command as FakeGui records it, compared after each case and then cleared.
    std::string command = "";  // what runs on the GUI thread, if anything
};

// Only the exact path /status is served: a query, a ;parameter, a fragment and an absolute-form
// target are cut off before matching, while a double or trailing slash, another case,
// percent-encoding or another method give 404.
TEST_F(RestServerTest, AnswersEachRequestAsItsRouteSays) {
    // The body {"mode":"Auto"} in UTF-16 little-endian, 15 characters of two bytes each; the
    // explicit length 30 is needed because the literal holds NUL bytes that would end it early,
    // and the case expects it accepted as mode Auto.
    const std::string utf16_auto = std::string("{\0\"\0m\0o\0d\0e\0\"\0:\0\"\0A\0u\0t\0o\0\"\0}\0", 30);
    // Numbers are checked against their range before truncation: timer 1.9 and true become 1 while
    // false, 0.5, the string "30" and 1e12 fail ">= 1"; organic 9.99 becomes 9 but 10.5 fails
    // "0-10"; a chunked or missing body reads as {}.
    const std::vector<WireCase> cases = {
        {get("/status"), ok(STATUS_BODY)},
        {get("/status?x=1"), ok(STATUS_BODY)},
        {get("/status;x"), ok(STATUS_BODY)},
        {get("/status#frag"), ok(STATUS_BODY)},
        {get("http://localhost:8765/status"), ok(STATUS_BODY)},
        {"GET /status HTTP/1.1\r\nHost: localhost:8765\r\nConnection: keep-alive\r\n\r\n", ok(STATUS_BODY)},
        {get("//status"), NOT_FOUND},
        {get("/status/"), NOT_FOUND},
        {get("/Status"), NOT_FOUND},
        {get("/%73tatus"), NOT_FOUND},
        {post("/status"), NOT_FOUND},
        {post("/cut"), ok(R"({"status": "ok"})"), "cut"},
        {"POST /cut HTTP/1.0\r\nContent-Length: 7\r\n\r\ngarbage", ok(R"({"status": "ok"})"), "cut"},
        {get("/cut"), NOT_FOUND},
        {post("/preset/3"), ok(R"({"status": "ok", "preset": 3})"), "preset 3"},
        {post("/preset/+2"), ok(R"({"status": "ok", "preset": 2})"), "preset 2"},
        {post("/preset/4"), bad("Preset must be 0-3")},
        {post("/preset/-1"), bad("Preset must be 0-3")},
        {post("/preset/abc"), bad("Invalid preset")},
        {post("/preset/"), bad("Invalid preset")},
        {post("/preset/1/x"), bad("Invalid preset")},
        {post("/preset"), NOT_FOUND},
        {put("/timer", R"({"value": 0.5})"), bad("value must be >= 1")},
        {put("/timer", R"({"value": 1.9})"), ok(R"({"status": "ok", "value": 1})"), "timer 1"},
        {put("/timer", R"({"value": true})"), ok(R"({"status": "ok", "value": 1})"), "timer 1"},
        {put("/timer", R"({"value": false})"), bad("value must be >= 1")},
        {put("/timer", R"({"value": "30"})"), bad("value must be >= 1")},
        {put("/timer", R"({"value": 1e12})"), bad("value must be >= 1")},
        {put("/organic", R"({"value": 10})"), ok(R"({"status": "ok", "value": 10})"), "organic 10"},
        {put("/organic", R"({"value": 10.5})"), bad("value must be 0-10")},
        {put("/organic", R"({"value": false})"), ok(R"({"status": "ok", "value": 0})"), "organic 0"},
        {put("/organic", R"({"value": 9.99})"), ok(R"({"status": "ok", "value": 9})"), "organic 9"},
        {put("/mode", R"({"mode": "auto"})"), bad("mode must be 'Cut' or 'Auto'")},
        {put("/mode", utf16_auto), ok(R"({"status": "ok", "mode": "Auto"})"), "mode Auto"},
        {put("/input/3/enabled", R"({"enabled": 1})"), bad("enabled must be a boolean")},
        {put("/input/%33/enabled", R"({"enabled": true})"), bad("Invalid input id")},
        {put("/input/enabled", R"({"enabled": true})"), bad("Invalid input id")},
        {put("/input//enabled", R"({"enabled": true})"), bad("Invalid input id")},
        {put("/input/3/x/enabled", R"({"enabled": true})"),
         ok(R"({"status": "ok", "input": 3, "enabled": true})"), "input 3 on"},
        {"PUT /timer HTTP/1.0\r\n\r\n", bad("value must be >= 1")},
        {"PUT /timer HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\nd\r\n{\"value\": 30}\r\n0\r\n\r\n",
         bad("value must be >= 1")},
        {put("/nowhere", "{oops"), bad("Invalid JSON")},
        {put("/timer", "{\"value\": 5,}"), bad("Invalid JSON")},
        {put("/nowhere", R"({"value": 5})"), NOT_FOUND},
        {put("/timer", R"({"value": NaN})"), NO_ANSWER},
        {put("/timer", R"({"value": Infinity})"), NO_ANSWER},
        {put("/timer", "[30]"), NO_ANSWER},
        {put("/mode", "\"Cut\""), NO_ANSWER},
        {put("/mode", "{\"mode\": \"\xFF\"}"), NO_ANSWER},
        {"PUT /timer HTTP/1.0\r\nContent-Length: ten\r\n\r\n{}", NO_ANSWER},
        {"DELETE /status HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented\r\n"},
        {"HEAD /status HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented\r\n"},
        {"OPTIONS * HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented\r\n"},
        {"GET /status\r\n\r\n", "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain"},
        {"GET /status HTTP/1.0\r\nno colon here\r\n\r\n",
         "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain"},
        {"<script>alert(1)</script>\r\n\r\n", "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain"},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.0\r\n\r\n", "HTTP/1.0 414 URI Too Long\r\n"},
        {"PUT /timer HTTP/1.0\r\nContent-Length: 100000\r\n\r\n", "HTTP/1.0 413 Payload Too Large\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 80));
        // Each request goes over a fresh connection and the answer is read until the server closes
        // it.
        const std::string answer = http_exchange(port, c.request);
        // Answers written by the API carry a JSON content type and are compared whole, as are the
        // empty ones.
        const bool json = c.answer.find("application/json") != std::string::npos;
        if (json || c.answer.empty()) {
            EXPECT_EQ(answer, c.answer);
        } else {
            // The server layer's own answers: their status line and headers; the text is ours.
            EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer);
            // A 400 for the <script> request line must not echo any of that text back.
            EXPECT_EQ(answer.find("script"), std::string::npos);
        }
        // Taking the commands clears them, so a command run by one case cannot show up under the
        // next.
        EXPECT_EQ(gui.take_commands(),
                  c.command.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.command});
    }
}

// What a web page in a browser can make it send, beside what real callers send.
TEST_F(RestServerTest, RefusesWhatWebPagesSendAndServesRealCallers) {
    // The Host a browser sends when it reaches the server by its loopback address and port.
    const std::string self = "127.0.0.1:" + std::to_string(port);
    const std::string forbidden = json_answer("HTTP/1.0 403 Forbidden", R"({"error": "Forbidden"})");
    // Builds a cross-site browser request; an empty origin leaves the Origin header out rather
    // than sending it empty, and rest ends the header block, optionally with a body.
    const auto browser = [](const std::string& line, const std::string& origin, const std::string& host,
                            const std::string& rest = "\r\n") {
        return line + " HTTP/1.1\r\nHost: " + host + "\r\n" +
               (origin.empty() ? "" : "Origin: " + origin + "\r\n") +
               "Sec-Fetch-Site: cross-site\r\nUser-Agent: Mozilla/5.0\r\n" + rest;
    };
    // A form post and a text/plain body are among the kinds of request a page can send to another
    // site without a preflight, so they must be refused by their headers alone.
    const std::string form =
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1";
    // Content-Length 12 is the byte length of {"value": 5}.
    const std::string text_body = "Content-Type: text/plain\r\nContent-Length: 12\r\n\r\n{\"value\": 5}";
    struct Case {
        std::string request;
        std::string answer;
        std::string reason;  // in the log line of a refusal
        std::string command = "";
    };
    // POST /hold is refused with 403 although no such route exists, and GET /status is refused
    // too, so the origin check comes before routing and whatever the method.
    const std::vector<Case> cases = {
        {browser("POST /cut", "http://evil.example", self), forbidden, "Origin of another site"},
        {browser("POST /preset/2", "http://evil.example", self, form), forbidden, "Origin of another site"},
        {browser("PUT /timer", "http://evil.example", self, text_body), forbidden, "Origin of another site"},
        {browser("POST /hold", "null", self), forbidden, "Origin null"},
        {browser("GET /status", "http://127.0.0.1:1", self), forbidden, "Origin of another site"},
        // DNS rebinding: the page's own name, now pointing here.
        {browser("POST /cut", "http://evil.example:8765", "evil.example:8765"), forbidden,
         "Host is not this computer"},
        {browser("GET /status", "", "evil.example:8765"), forbidden, "Host is not this computer"},
        // curl, Companion, Node-RED; a Stream Deck plug-in; our own page.
        {"POST /cut HTTP/1.1\r\nHost: " + self + "\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n",
         ok(R"({"status": "ok"})"), "", "cut"},
        {browser("POST /preset/1", "file://", self), ok(R"({"status": "ok", "preset": 1})"), "", "preset 1"},
        {browser("PUT /mode", "http://" + self, self,
                 "Content-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"mode\": \"Auto\"}"),
         ok(R"({"status": "ok", "mode": "Auto"})"), "", "mode Auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, c.request.find("\r\n\r\n")));
        EXPECT_EQ(http_exchange(port, c.request), c.answer);
        EXPECT_EQ(gui.take_commands(),
                  c.command.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.command});
        const auto warnings = gui.take_warnings();
        // A served request must log no warning at all.
        if (c.reason.empty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            // rfind at position 0 is a starts-with test: the line begins with the refusal's
            // reason, and what follows is left unchecked.
            EXPECT_EQ(warnings[0].rfind("HTTP request refused (" + c.reason + "): ", 0), 0u) << warnings[0];
        }
    }
    // A flood of refusals leaves a few lines, then one that counts the rest.
    for (int i = 0; i < 30; ++i) http_exchange(port, browser("POST /cut", "null", self));
    // The limit lets a few lines through; the count of the rest arrives only with the next line
    // after the window ends.
    EXPECT_LT(gui.take_warnings().size(), 10u);
    EXPECT_TRUE(gui.take_commands().empty());
}

TEST_F(RestServerTest, CommandsRunOnTheGuiThreadInTheOrderSent) {
    const std::vector<std::string> requests = {
        post("/cut"),
        post("/preset/2"),
        put("/timer", R"({"value": 30})"),
        put("/organic", R"({"value": 5})"),
        put("/mode", R"({"mode": "Auto"})"),
        put("/input/4/enabled", R"({"enabled": false})"),
        post("/cut"),
    };
    // ASSERT stops at the first failure, since a missing answer would make the order check below
    // meaningless; 15 characters cover "HTTP/1.0 200 OK".
    for (const auto& r : requests) ASSERT_EQ(http_exchange(port, r).substr(0, 15), "HTTP/1.0 200 OK");
    EXPECT_EQ(gui.take_commands(), (std::vector<std::string>{"cut", "preset 2", "timer 30", "organic 5",
                                                             "mode Auto", "input 4 off", "cut"}));
}

TEST_F(RestServerTest, StartsStopsAndRestartsOnTheSamePort) {
    EXPECT_TRUE(server->is_listening());
    // Connections the server closed sit in TIME_WAIT; a restart on the port still binds at once.
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(http_exchange(port, get("/status")), ok(STATUS_BODY));
        server->stop();
        EXPECT_FALSE(server->is_listening());
        // A stopped server reports port 0.
        EXPECT_EQ(server->port(), 0);
        server->stop();  // stopping a stopped server does nothing
        // Binding again to the same port right after the closed connections is what the TIME_WAIT
        // note above is about.
        server->start(gui, port);
        EXPECT_EQ(server->port(), port);
    }
    // start() on a running server restarts it.
    server->start(gui, port);
    EXPECT_EQ(http_exchange(port, get("/status")), ok(STATUS_BODY));
}

TEST_F(RestServerTest, BindFailureReachesTheCallerAndLeavesItStopped) {
    // Another program holds a port (no address reuse on its side).
    asio::io_context io;
    // The last argument turns address reuse off, so the server cannot bind beside this acceptor;
    // port 0 lets the system pick a free one.
    asio::ip::tcp::acceptor holder(io, asio::ip::tcp::endpoint(asio::ip::address_v4::any(), 0), false);
    const uint16_t taken = holder.local_endpoint().port();
    try {
        server->start(gui, taken);
        FAIL() << "start on a port in use did not throw";
    } catch (const std::system_error& e) {
        // The error is passed up as the asio code, not wrapped in another one.
        EXPECT_EQ(e.code(), asio::error::address_in_use) << e.what();
        // The exception text includes the system's message for the code, so a caller can show it
        // as is.
        EXPECT_NE(std::string(e.what()).find(e.code().message()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(server->is_listening());
    // 0 would listen on a port of the system's choosing, which nobody could find.
    for (const int invalid : {0, -1, 70000}) {
        // Starting first checks that a failing start also stops a server that was running.
        server->start_on_any_port(gui);
        EXPECT_THROW(server->start(gui, invalid), std::system_error) << invalid;
        EXPECT_FALSE(server->is_listening()) << invalid;
    }
}

TEST_F(RestServerTest, StalledClientIsCutOffAndTheNextOneServed) {
    RestServerSettings settings;
    // Short enough that both stalled connections are cut off while the test waits for its status
    // request.
    settings.read_timeout = 200ms;
    start(settings);
    RawHttpConnection stalled(port);
    // Not even a full request line.
    stalled.send("GET /sta");
    RawHttpConnection short_body(port);
    // The body announced is 50 bytes but only the 12 of {"value": 5} arrive, so the request never
    // completes.
    short_body.send("PUT /timer HTTP/1.0\r\nContent-Length: 50\r\n\r\n{\"value\": 5}");
    // Served after the two stalled ones have been cut off.
    EXPECT_EQ(http_exchange(port, get("/status")), ok(STATUS_BODY));
    EXPECT_EQ(stalled.read_until_closed(), "");
    EXPECT_EQ(short_body.read_until_closed(), "");
    // The incomplete PUT /timer must never reach the GUI thread.
    EXPECT_TRUE(gui.take_commands().empty());
}

// Many connections are read at once: stalled clients hold up nobody, requests reach the GUI thread
// in the order they were complete, and past the cap the oldest unfinished connection goes.
TEST_F(RestServerTest, SlowClientsHoldUpNobodyButThemselves) {
    RestServerSettings settings;
    // An hour, so no connection in this test is ever closed by the read timeout.
    settings.read_timeout = std::chrono::hours(1);
    start(settings);
    std::vector<std::unique_ptr<RawHttpConnection>> stalled;
    for (int i = 0; i < 40; ++i) {
        stalled.push_back(std::make_unique<RawHttpConnection>(port));
        // Half of the stalled connections sent one byte, the other half nothing.
        if (i % 2 == 0) stalled.back()->send("P");
    }
    RawHttpConnection first(port);
    // Request line only; the blank line that ends the headers comes later.
    first.send("POST /preset/1 HTTP/1.0\r\n");
    EXPECT_EQ(http_exchange(port, post("/preset/2")), ok(R"({"status": "ok", "preset": 2})"));
    EXPECT_EQ(http_exchange(port, get("/status")), ok(STATUS_BODY));
    first.send("\r\n");
    EXPECT_EQ(first.read_until_closed(), ok(R"({"status": "ok", "preset": 1})"));
    // preset 2 runs before preset 1 although its connection was opened later: order follows when a
    // request was complete.
    EXPECT_EQ(gui.take_commands(), (std::vector<std::string>{"preset 2", "preset 1"}));
}

TEST_F(RestServerTest, PastTheCapTheOldestUnfinishedConnectionGoes) {
    RestServerSettings settings;
    settings.read_timeout = std::chrono::hours(1);
    // Four connections against a cap of three, all left unfinished.
    settings.max_connections = 3;
    start(settings);
    std::vector<std::unique_ptr<RawHttpConnection>> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(std::make_unique<RawHttpConnection>(port));
        open.back()->send("POST /cut HTTP/1.0\r\n");
    }
    // The fourth connection pushed the first, oldest unfinished one out, closed with no answer.
    EXPECT_EQ(open[0]->read_until_closed(), "");
    for (int i = 1; i < 4; ++i) open[static_cast<std::size_t>(i)]->send("\r\n");
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(open[static_cast<std::size_t>(i)]->read_until_closed(), ok(R"({"status": "ok"})")) << i;
    }
    // The three that stayed finish their headers and each run one cut.
    EXPECT_EQ(gui.take_commands(), std::vector<std::string>(3, "cut"));
}

TEST_F(RestServerTest, StopEndsWhileAClientStalls) {
    RestServerSettings settings;
    settings.read_timeout = std::chrono::hours(1);
    start(settings);
    RawHttpConnection stalled(port);
    // Headers not finished, and with an hour's read timeout only stop() can end it.
    stalled.send("GET /status HTTP/1.0\r\n");
    RawHttpConnection waiting(port);
    // A complete status request; the test expects it to get no answer either once stop() has run.
    waiting.send(get("/status"));
    server->stop();
    EXPECT_EQ(stalled.read_until_closed(), "");
    EXPECT_EQ(waiting.read_until_closed(), "");
}

TEST_F(RestServerTest, StopEndsWhileAStatusRequestWaitsForAFrozenGuiThread) {
    RestServerSettings settings;
    // An hour, so the only thing that can end the frozen status request is stop().
    settings.status_timeout = std::chrono::hours(1);
    start(settings);
    gui.freeze();
    RawHttpConnection client(port);
    client.send(get("/status"));
    // Waits until the request has reached the GUI thread, so stop() really runs while it is
    // waiting.
    ASSERT_TRUE(test::eventually([&] { return gui.status_requests() > 0; }));
    server->stop();  // must not wait for the GUI thread
    // Thawing only after stop() returned lets the late GUI answer arrive at a stopped server.
    gui.thaw();
    // The abandoned request ends unanswered, or with the answer for a status not to be had.
    const auto answer = client.read_until_closed();
    EXPECT_TRUE(answer == "" || answer == json_answer("HTTP/1.0 503 Service Unavailable",
                                                      R"({"error": "Status unavailable"})"))
        << answer.value_or("<still open>");
}

TEST_F(RestServerTest, StatusAnswers503WhenTheGuiThreadDoesNotAnswerInTime) {
    RestServerSettings settings;
    // 50 ms, so the frozen GUI thread makes the request time out quickly.
    settings.status_timeout = 50ms;
    start(settings);
    gui.freeze();
    EXPECT_EQ(http_exchange(port, get("/status")),
              json_answer("HTTP/1.0 503 Service Unavailable", R"({"error": "Status unavailable"})"));
    gui.thaw();
    // After thawing, the next request is served normally: a timed-out status leaves nothing
    // behind.
    EXPECT_EQ(http_exchange(port, get("/status")), ok(STATUS_BODY));
}

// Hundreds of clients at once, on one asio thread, against a GUI thread that takes its time over
// each command: every client gets its answer, every cut runs, and the GUI thread's queue of posted
// commands stays bounded.
TEST_F(RestServerTest, FloodOfConnections) {
    constexpr int CLIENTS = 300;
    constexpr int CUTS = 250;
    // All connect before any has sent its request, so the server may well have accepted them all
    // first: with the usual cap most would go as the oldest unfinished (see the cap's own test).
    RestServerSettings settings;
    // The cap equals the client count, so no connection is pushed out as the oldest unfinished
    // one.
    settings.max_connections = CLIENTS;
    start(settings);
    // 5 ms a command: the 250 cuts keep the GUI thread busy for at least 1.25 s, long enough for
    // commands to pile up.
    gui.set_command_time(5ms);
    // A separate context for the clients, run on this thread only, so all 300 connect and send at
    // once without 300 threads.
    asio::io_context io;
    // Each client is kept in a unique_ptr so its address stays fixed while the vector grows; the
    // handlers hold a raw pointer to it.
    struct Client {
        explicit Client(asio::io_context& io) : socket(io) {}
        asio::ip::tcp::socket socket;
        std::string request;
        std::string answer;
        std::array<char, 1024> buffer{};
    };
    std::vector<std::unique_ptr<Client>> clients;
    // Keeps reading until an error, end of stream included, so the answer is complete only once
    // the server has closed the connection.
    std::function<void(Client&)> read = [&](Client& c) {
        c.socket.async_read_some(asio::buffer(c.buffer), [&](const std::error_code& ec, std::size_t n) {
            if (ec) return;
            c.answer.append(c.buffer.data(), n);
            read(c);
        });
    };
    for (int i = 0; i < CLIENTS; ++i) {
        auto c = std::make_unique<Client>(io);
        // Cuts first: a status request waits for the GUI thread and so would pace the cuts.
        c->request = i >= CUTS ? get("/status") : post("/cut");
        c->socket.async_connect(
            {asio::ip::address_v4::loopback(), port}, [&, raw = c.get()](const std::error_code& ec) {
                // ASSERT inside a handler only returns from that handler; the failure still marks
                // the test.
                ASSERT_FALSE(ec) << ec.message();
                asio::async_write(raw->socket, asio::buffer(raw->request),
                                  [&, raw](const std::error_code&, std::size_t) { read(*raw); });
            });
        clients.push_back(std::move(c));
    }
    // Returns when every handler has finished, or after 120 s at the latest.
    io.run_for(120s);
    for (int i = 0; i < CLIENTS; ++i) {
        const auto& answer = clients[static_cast<std::size_t>(i)]->answer;
        EXPECT_EQ(answer, i >= CUTS ? ok(STATUS_BODY) : ok(R"({"status": "ok"})")) << "client " << i;
    }
    const auto commands = gui.take_commands();
    // Exactly 250 cuts: none lost or run twice under the load.
    EXPECT_EQ(commands, std::vector<std::string>(CUTS, "cut"));
    // The pending-command bound, plus the one status request that may wait beside it.
    EXPECT_LE(gui.max_queued(), ApiHandler::MAX_PENDING_COMMANDS + 1);
    // The server still answers normally after the flood.
    EXPECT_EQ(http_exchange(port, get("/status")), ok(STATUS_BODY));
}

}  // namespace
}  // namespace morvane::control
