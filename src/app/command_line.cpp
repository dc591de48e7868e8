#include "app/command_line.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace morvane {

namespace {

void describe(QCommandLineParser& parser, const QCommandLineOption& connect) {
    parser.setApplicationDescription(
        QStringLiteral("Morvane cuts an ATEM switcher's programme output between its inputs by itself.\n"
                       "With --connect it connects at start, as if Connect had been pressed, and keeps\n"
                       "trying every 30 seconds should the switcher stay out of reach."));
    parser.addOption(connect);
    parser.addPositionalArgument(QStringLiteral("ADDRESS"),
                                 QStringLiteral("With --connect: the switcher's address, in place of the "
                                                "configured one."),
                                 QStringLiteral("[ADDRESS]"));
}

std::optional<CommandLine> read(const QCommandLineParser& parser, const QCommandLineOption& connect,
                                QString* error) {
    CommandLine line;
    line.connect = parser.isSet(connect);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1 || (!positional.isEmpty() && !line.connect)) {
        *error = QStringLiteral("An address is only taken after --connect, and only one.");
        return std::nullopt;
    }
    if (!positional.isEmpty()) {
        line.address = positional.first();
    }
    return line;
}

QCommandLineOption connect_option() {
    return QCommandLineOption(QStringLiteral("connect"),
                              QStringLiteral("Connect at start, to ADDRESS or to the configured address."));
}

}  // namespace

std::optional<CommandLine> try_parse_command_line(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    const QCommandLineOption connect = connect_option();
    describe(parser, connect);
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    return read(parser, connect, error);
}

CommandLine parse_command_line(const QStringList& arguments, const QString& version) {
    // Runs before the Qt application object exists, so that --help and --version work with no
    // display at all.
    QCommandLineParser parser;
    const QCommandLineOption connect = connect_option();
    describe(parser, connect);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version_option = parser.addVersionOption();
    QString error;
    std::optional<CommandLine> line;
    if (parser.parse(arguments)) {
        if (parser.isSet(help)) {
            QString text = parser.helpText();
            text.replace(QStringLiteral("<executable_name>"), QStringLiteral("morvane"));
            std::fputs(qPrintable(text), stdout);
            std::exit(0);
        }
        if (parser.isSet(version_option)) {
            std::printf("morvane %s\n", qPrintable(version));
            std::exit(0);
        }
        line = read(parser, connect, &error);
    } else {
        error = parser.errorText();
    }
    if (!line) {
        std::fprintf(stderr, "morvane: %s\nTry morvane --help.\n", qPrintable(error));
        std::exit(1);
    }
    return *line;
}

}  // namespace morvane
