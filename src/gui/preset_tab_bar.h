#pragma once
// The preset tab bar: one tab per preset, renamed by double-clicking it.

#include <QString>
#include <QTabBar>

#include <functional>
#include <optional>

namespace morvane {

class PresetTabBar : public QTabBar {
    Q_OBJECT

public:
    // Asks the user for a new name, pre-filled with `current`; nothing when cancelled.
    using TextPrompt = std::function<std::optional<QString>(QWidget* parent, const QString& current)>;

    explicit PresetTabBar(QWidget* parent = nullptr);

    // Called after a tab has been given a new name; replaces any earlier callback.
    void set_rename_callback(std::function<void()> cb);
    // Replaces the modal name dialog (tests answer it without a user).
    void set_text_prompt(TextPrompt prompt);

    // A preset's name on its tab, shown as given ("&" is no shortcut mark here).
    void set_preset_name(int index, const QString& name);
    QString preset_name(int index) const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<void()> _on_rename;
    TextPrompt _prompt;
};

}  // namespace morvane
