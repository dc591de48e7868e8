// Entry point of the morvane program. It has no options of its own: the arguments go to Qt.
#include <QApplication>

#include "app/shutdown_requests.h"
#include "app/switcher.h"
#include "gui/main_window.h"
#include "gui/theme.h"

int main(int argc, char* argv[]) {
    QApplication qt_app(argc, argv);
    morvane::apply_dark_theme(qt_app);
    morvane::Application app;
    morvane::close_on_shutdown_requests(*app.window);
    app.window->show();
    return QApplication::exec();
}
