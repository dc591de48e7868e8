/*
 * Parses the program's arguments with Qt's parser into a CommandLine. A Parser holds every option.
 * try_parse_command_line parses into one, and read() turns the result into a CommandLine or an
 * error text. parse_command_line prints that outcome, or the help or version, and exits by itself
 * whenever the program should not go on.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace morvane {

namespace {

QCommandLineOption connect_option() {
    return QCommandLineOption(QStringLiteral("connect"),
                              QStringLiteral("Connect at start, to ADDRESS or to the configured address."));
}

QCommandLineOption http_host_option() {
    return QCommandLineOption(
        QStringLiteral("http-host"),
        QStringLiteral("Let the HTTP interface answer requests addressed to NAME, a DNS name\n"
                       "of this computer (IP addresses, localhost and the computer's own\n"
                       "name are always answered). May be given more than once."),
        QStringLiteral("NAME"));
}

// The parser with every option of the program.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption connect = connect_option();
    QCommandLineOption http_host = http_host_option();

    Parser();
};

// Qt adds the help and version options. The ADDRESS positional only shapes the help text, as
// read() checks positional arguments by hand.
Parser::Parser() {
    parser.setApplicationDescription(
        QStringLiteral("Morvane cuts an ATEM switcher's programme output between its inputs by itself.\n"
                       "With --connect it connects at start, as if Connect had been pressed, and keeps\n"
                       "trying every 30 seconds should the switcher stay out of reach."));
    parser.addOption(connect);
    parser.addOption(http_host);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("ADDRESS"),
                                 QStringLiteral("With --connect: the switcher's address, in place of the "
                                                "configured one."),
                                 QStringLiteral("[ADDRESS]"));
}

std::optional<CommandLine> read(const Parser& p, QString* error) {
    CommandLine line;
    // Help wins over version, and both win over every other option, which is then not checked.
    if (p.parser.isSet(QStringLiteral("help"))) {
        line.answer = CommandLine::Answer::Help;
        return line;
    }
    if (p.parser.isSet(QStringLiteral("version"))) {
        line.answer = CommandLine::Answer::Version;
        return line;
    }
    line.connect = p.parser.isSet(p.connect);
    line.http_hosts = p.parser.values(p.http_host);
    const QStringList positional = p.parser.positionalArguments();
    // At most one positional argument, and only with --connect: "morvane HOST" and "morvane
    // --connect A B" are both errors.
    if (positional.size() > 1 || (!positional.isEmpty() && !line.connect)) {
        *error = QStringLiteral("An address is only taken after --connect, and only one.");
        return std::nullopt;
    }
    if (!positional.isEmpty()) {
        line.address = positional.first();
    }
    return line;
}

}  // namespace

std::optional<CommandLine> try_parse_command_line(const QStringList& arguments, QString* error) {
    Parser p;
    if (!p.parser.parse(arguments)) {
        *error = p.parser.errorText();
        return std::nullopt;
    }
    return read(p, error);
}

QString command_line_help() {
    Parser p;
    QString text = p.parser.helpText();
    // Without a Qt application object, the usage line shows "<executable_name>", which is replaced
    // here.
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("morvane"));
    return text;
}

CommandLine parse_command_line(const QStringList& arguments, const QString& version) {
    // Runs before the Qt application object exists, so that --help and --version work with no
    // display at all.
    QString error;
    const std::optional<CommandLine> line = try_parse_command_line(arguments, &error);
    if (!line) {
        // Errors go to stderr with status 1; help and version go to stdout with status 0, so only
        // a plain run returns.
        std::fprintf(stderr, "morvane: %s\nTry morvane --help.\n", qPrintable(error));
        std::exit(1);
    }
    switch (line->answer) {
        case CommandLine::Answer::Help:
            std::fputs(qPrintable(command_line_help()), stdout);
            std::exit(0);
        case CommandLine::Answer::Version:
            std::printf("morvane %s\n", qPrintable(version));
            std::exit(0);
        case CommandLine::Answer::None:
            break;
    }
    return *line;
}

}  // namespace morvane
