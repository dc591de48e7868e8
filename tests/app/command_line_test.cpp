// The command line read into what the program does at start, or the usage error it reports.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace morvane {
namespace {

using Answer = CommandLine::Answer;

// Builds the parse expected for a plain start: only connect and address are set, and every other
// field keeps its default, so the EXPECT_EQ below also checks that nothing else was filled in. The
// default address "" gives an empty QString.
CommandLine run(bool connect, const char* address = "") {
    CommandLine line;
    line.connect = connect;
    line.address = QString::fromUtf8(address);
    return line;
}

// Expected parse for --http-host values; the list keeps the order they appeared on the line, so
// "a.lan" then "b.lan" must come back as {"a.lan", "b.lan"}.
CommandLine hosts(QStringList names) {
    CommandLine line;
    line.http_hosts = std::move(names);
    return line;
}

// Expected parse for --help or --version: only the answer is set and no connect or address is
// kept.
CommandLine answer(Answer a) {
    CommandLine line;
    line.answer = a;
    return line;
}

// One table row: expected holds the exact parse, or nullopt when the line must be refused, and
// then error must appear somewhere in the message.
struct Case {
    std::vector<const char*> args;  // after the program name
    std::optional<CommandLine> expected;
    std::string error;  // part of the usage error when nothing is expected
};

// The address may come before or after --connect. --http-host takes "=value" or the next argument
// and may repeat. Help beats version and beats any error later on the line.
TEST(CommandLineTest, ArgumentsAsTheProgramReadsThem) {
    const std::vector<Case> cases = {
        {{}, run(false), {}},
        {{"--connect"}, run(true), {}},
        {{"--connect", "192.168.10.240"}, run(true, "192.168.10.240"), {}},
        {{"192.168.10.240", "--connect"}, run(true, "192.168.10.240"), {}},
        {{"--connect", "sim.local:9910"}, run(true, "sim.local:9910"), {}},
        {{"--http-host", "studio.example.org"}, hosts({"studio.example.org"}), {}},
        {{"--http-host=a.lan", "--http-host", "b.lan"}, hosts({"a.lan", "b.lan"}), {}},
        {{"--http-host"}, std::nullopt, "Missing value after '--http-host'"},
        {{"--help"}, answer(Answer::Help), {}},
        {{"-h"}, answer(Answer::Help), {}},
        {{"--version"}, answer(Answer::Version), {}},
        {{"-v"}, answer(Answer::Version), {}},
        // Help wins over everything else on the line, even an address without --connect.
        {{"--connect", "--help", "a", "b"}, answer(Answer::Help), {}},
        {{"--version", "--help"}, answer(Answer::Help), {}},
        {{"192.168.10.240"}, std::nullopt, "only taken after --connect"},
        {{"--connect", "a", "b"}, std::nullopt, "only one"},
        {{"--conect"}, std::nullopt, "Unknown option 'conect'"},
        {{"-x"}, std::nullopt, "Unknown option 'x'"},
        {{"--connect=10.0.0.1"}, std::nullopt, "Unexpected value after '--connect'"},
    };
    for (const Case& c : cases) {
        // The parser gets the whole list including the program name, so each case starts with
        // "morvane". shown is the same line as text, so SCOPED_TRACE names the case that failed.
        QStringList arguments{QStringLiteral("morvane")};
        std::string shown = "morvane";
        for (const char* arg : c.args) {
            arguments.append(QString::fromUtf8(arg));
            shown += std::string(" ") + arg;
        }
        SCOPED_TRACE(shown);
        QString error;
        // error is only looked at when the case expects a refusal; a successful parse may leave it
        // untouched.
        const std::optional<CommandLine> line = try_parse_command_line(arguments, &error);
        EXPECT_EQ(line, c.expected);
        if (!c.expected) {
            // A substring match, so "only one" passes for any message containing those words.
            EXPECT_NE(error.toStdString().find(c.error), std::string::npos) << error.toStdString();
        }
    }
}

TEST(CommandLineTest, HelpNamesTheProgramAndItsOptions) {
    const std::string help = command_line_help().toStdString();
    // The usage line must carry the real program name, and the check below makes sure no template
    // placeholder is left in the text.
    for (const char* part : {"morvane [options] [ADDRESS]", "--connect", "--http-host", "--help", "--version",
                             "every 30 seconds"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part << " in\n" << help;
    }
    EXPECT_EQ(help.find("<executable_name>"), std::string::npos);
}

}  // namespace
}  // namespace morvane
