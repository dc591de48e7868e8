// Renders the main window as the program shows it at start to a PNG, on the offscreen platform,
// for the documentation:
//   morvane-screenshot docs/screenshot.png
// The ring is given a sample countdown so the picture shows it; everything else is as built.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

#include "app/switcher.h"
#include "gui/countdown_widget.h"
#include "gui/main_window.h"
#include "gui/theme.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qt_app(argc, argv);
    morvane::apply_dark_theme(qt_app);

    // The controller works in the current directory; keep its files out of the caller's.
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());

    morvane::Application app;
    app.window->countdown_widget->set_progress(41.3, 60);
    app.window->show();
    QApplication::processEvents();
    const bool saved = app.window->grab().save(output, "PNG");
    if (!saved) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(output));
    }
    app.window->hide();
    return saved ? 0 : 1;
}
