/*
 * Fills Dialogs with thin wrappers around Qt's static dialogs and provides the default clock of
 * ApplicationOptions.
 */
#include "app/application_options.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace morvane {

Dialogs Dialogs::qt() {
    Dialogs d;
    d.open_file = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };
    d.save_file = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    };
    d.list_choice = [](QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                       int current) -> std::optional<QString> {
        bool ok = false;
        // Not editable, so only items from the list can come back; Cancel clears ok and becomes
        // nullopt.
        QString item = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
        if (!ok) {
            return std::nullopt;
        }
        return item;
    };
    d.integer = [](QWidget* parent, const QString& title, const QString& label, int value, int min,
                   int max) -> std::optional<int> {
        bool ok = false;
        // Step 1 between min and max; Cancel becomes nullopt rather than a value.
        const int entered = QInputDialog::getInt(parent, title, label, value, min, max, 1, &ok);
        if (!ok) {
            return std::nullopt;
        }
        return entered;
    };
    d.message_box = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::information(parent, title, text);
    };
    return d;
}

double ApplicationOptions::steady_seconds() {
    using namespace std::chrono;
    // Seconds since the steady clock's own epoch, which is unspecified, so only differences
    // between readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace morvane
