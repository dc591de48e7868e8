// Entry point of the morvane program: morvane [--connect [ADDRESS]] [--http-host NAME] [--help] [--version].
#include <QApplication>
#include <QIcon>
#include <QStringList>

#include "app/command_line.h"
#include "app/shutdown_requests.h"
#include "app/switcher.h"
#include "gui/main_window.h"
#include "gui/theme.h"
#include "platform/parent_console.h"

int main(int argc, char* argv[]) {
    const QString version = QStringLiteral(MORVANE_VERSION);
    // --help and --version answer before Qt starts, so they work without a display; the rest is
    // read after Qt has taken its own options (-platform and the like) out of the arguments.
    QStringList raw;
    for (int i = 0; i < argc; ++i) {
        raw.append(QString::fromLocal8Bit(argv[i]));
    }
    for (const QString& arg : raw) {
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help") || arg == QLatin1String("-v") ||
            arg == QLatin1String("--version")) {
            morvane::attach_parent_console();
            morvane::parse_command_line(raw, version);
        }
    }
    QApplication qt_app(argc, argv);
    // Installed on Linux, the desktop entry and the icon theme carry the program's id: the
    // desktop matches the window to its entry by it, and the icon comes from the theme when no
    // graphics/ folder sits beside the executable (as in /usr/bin).
    QGuiApplication::setDesktopFileName(QStringLiteral(MORVANE_APP_ID));
    if (QIcon::hasThemeIcon(QStringLiteral(MORVANE_APP_ID))) {
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(MORVANE_APP_ID)));
    }
    const morvane::CommandLine line = morvane::parse_command_line(QApplication::arguments(), version);
    morvane::apply_dark_theme(qt_app);
    morvane::ApplicationOptions options;
    options.connect_at_start = line.connect;
    options.connect_address = line.address;
    for (const QString& name : line.http_hosts) {
        options.rest_settings.extra_host_names.push_back(name.toStdString());
    }
    morvane::Application app(std::move(options));
    morvane::close_on_shutdown_requests(*app.window);
    app.window->show();
    return QApplication::exec();
}
