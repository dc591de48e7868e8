#pragma once
// The program's command line: --connect [ADDRESS], --http-host NAME, --help and --version.

#include <QString>
#include <QStringList>

#include <optional>

namespace morvane {

struct CommandLine {
    // --help or --version: the program prints that text and ends; nothing else is read.
    enum class Answer { None, Help, Version };
    Answer answer = Answer::None;
    bool connect = false;
    QString address;  // empty: the configured address
    // Further names the HTTP interface answers to (DNS names of this computer), in order given.
    QStringList http_hosts;

    bool operator==(const CommandLine&) const = default;
};

// Parses the arguments (the program name first). --help and --version print their text and
// end the process with status 0; a usage error prints its message and ends it with status 1.
CommandLine parse_command_line(const QStringList& arguments, const QString& version);

// The same without printing or ending the process: nothing, with `error` set, for a usage error.
std::optional<CommandLine> try_parse_command_line(const QStringList& arguments, QString* error);

// The text --help prints.
QString command_line_help();

}  // namespace morvane
