// Entry point of the morvane program (completed with the application controller).
#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication qt_app(argc, argv);
    return 0;
}
