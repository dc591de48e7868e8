/*
 * Tab bar whose double-click asks for a new name for the tab under the pointer, stores the trimmed
 * answer as that tab's text, then calls the rename callback. The prompt is the modal dialog below
 * unless set_text_prompt replaces it. Names pass through shown_literally on the way in and
 * name_shown on the way out.
 */
#include "gui/preset_tab_bar.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMouseEvent>

#include <utility>

#include "gui/literal_text.h"

namespace morvane {

namespace {

// Returns the text exactly as typed, which may be empty or padded; the caller trims it and rejects
// an empty result.
std::optional<QString> ask_for_name(QWidget* parent, const QString& current) {
    bool accepted = false;
    // Modal: the dialog's own event loop keeps timers and queued work running meanwhile.
    const QString text =
        QInputDialog::getText(parent, QStringLiteral("Rename Preset"), QStringLiteral("Preset name:"),
                              QLineEdit::Normal, current, &accepted);
    if (!accepted) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

PresetTabBar::PresetTabBar(QWidget* parent) : QTabBar(parent), _prompt(ask_for_name) {}

void PresetTabBar::set_rename_callback(std::function<void()> cb) { _on_rename = std::move(cb); }

void PresetTabBar::set_text_prompt(TextPrompt prompt) { _prompt = std::move(prompt); }

void PresetTabBar::set_preset_name(int index, const QString& name) {
    setTabText(index, shown_literally(name));
}

QString PresetTabBar::preset_name(int index) const { return name_shown(tabText(index)); }

void PresetTabBar::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = tabAt(event->position().toPoint());
    if (index >= 0) {
        const std::optional<QString> answer = _prompt(this, preset_name(index));
        // A cancel and an all-blank answer both become an empty name, which leaves the tab as it
        // was and skips the callback.
        const QString name = answer ? answer->trimmed() : QString();
        // The tab may have gone while the dialog was open.
        if (!name.isEmpty() && index < count()) {
            set_preset_name(index, name);
            if (_on_rename) {
                _on_rename();
            }
        }
    }
    QTabBar::mouseDoubleClickEvent(event);
}

}  // namespace morvane
