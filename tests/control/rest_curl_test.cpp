// The HTTP control server as curl sees it: the usual ways scripts call it.
#include <QProcess>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/rest_server.h"
#include "fake_gui.h"
#include "http_client.h"

namespace morvane::control {
namespace {

using test_support::json_answer;

class RestCurlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The /status case in EveryEndpoint expects exactly these values: connected true, active
        // preset 0 named "Main", input 2, timer 30, countdown 17, mode "Auto", organic 5 and
        // inputs 1, 2 and 4 enabled.
        gui.set_status(StatusSnapshot{true, 0, "Main", 2, 30, 17, "Auto", 5, {1, 2, 4}});
        server.start_on_any_port(gui);
    }

    // curl's output with the answer's headers (-i), or "<curl failed>" when it reports an error.
    std::string curl(std::vector<std::string> args, const std::string& path) {
        // -sS hides curl's progress but keeps its error text, -i puts the status line and headers
        // into the output so they can be compared whole, and --max-time 30 makes curl give up well
        // inside the 60 s wait below.
        QStringList list = {"-sS", "-i", "--max-time", "30"};
        for (const auto& a : args) list << QString::fromStdString(a);
        list << QString::fromStdString("http://127.0.0.1:" + std::to_string(server.port()) + path);
        QProcess process;
        process.start("curl", list);
        // A curl that cannot be started, that times out or that exits with an error all give the
        // same marker, which matches no expected answer.
        if (!process.waitForFinished(60000) || process.exitCode() != 0) return "<curl failed>";
        return process.readAllStandardOutput().toStdString();
    }

    // Members are destroyed in reverse order, so the server, which was started with this gui, goes
    // before it.
    test_support::FakeGui gui;
    RestServer server;
};

TEST_F(RestCurlTest, EveryEndpoint) {
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string answer;
    };
    // The answer carries an HTTP/1.0 status line although curl sends HTTP/1.1.
    const auto ok = [](const std::string& body) { return json_answer("HTTP/1.0 200 OK", body); };
    const std::vector<Case> cases = {
        {{},
         "/status",
         ok(R"({"connected": true, "active_preset": 0, "preset_name": "Main", "current_input": 2, )"
            R"("timer_interval": 30, "countdown": 17, "switch_mode": "Auto", "organic": 5, "enabled_inputs": [1, 2, 4]})")},
        {{"-X", "POST"}, "/cut", ok(R"({"status": "ok"})")},
        {{"-X", "POST"}, "/preset/2", ok(R"({"status": "ok", "preset": 2})")},
        {{"-X", "PUT", "-d", R"({"value": 45})"}, "/timer", ok(R"({"status": "ok", "value": 45})")},
        {{"-X", "PUT", "-H", "Content-Type: application/json", "-d", R"({"value": 7})"},
         "/organic",
         ok(R"({"status": "ok", "value": 7})")},
        {{"-X", "PUT", "-d", R"({"mode": "Cut"})"}, "/mode", ok(R"({"status": "ok", "mode": "Cut"})")},
        {{"-X", "PUT", "-d", R"({"enabled": false})"},
         "/input/4/enabled",
         ok(R"({"status": "ok", "input": 4, "enabled": false})")},
        // A chunked body has no Content-Length, so it reads as {}.
        {{"-X", "PUT", "-H", "Transfer-Encoding: chunked", "-d", R"({"value": 45})"},
         "/timer",
         json_answer("HTTP/1.0 400 Bad Request", R"({"error": "value must be >= 1"})")},
        {{"-X", "PUT", "-d", "{"},
         "/nowhere",
         json_answer("HTTP/1.0 400 Bad Request", R"({"error": "Invalid JSON"})")},
        {{"-X", "POST"}, "/preset", json_answer("HTTP/1.0 404 Not Found", R"({"error": "Not found"})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(curl(c.args, c.path), c.answer);
    }
    // Only the first 29 characters, the 501 status line up to its \r, are compared, since the rest
    // is the server layer's own text.
    EXPECT_EQ(curl({"-X", "DELETE"}, "/status").substr(0, 29), "HTTP/1.0 501 Not Implemented\r");
    // Only six commands ran: the chunked timer, the invalid JSON, the 404 and the two GET-like
    // calls run nothing, and "enabled": false shows as "input 4 off".
    EXPECT_EQ(gui.take_commands(), (std::vector<std::string>{"cut", "preset 2", "timer 45", "organic 7",
                                                             "mode Cut", "input 4 off"}));
}

}  // namespace
}  // namespace morvane::control
